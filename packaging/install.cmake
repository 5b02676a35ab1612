# Install layout, menu entry, man pages and the Debian package.
# Included from the top-level file, so paths are relative to the source root.

set(PELLUMAR_APP_ID org.pellumar.Pellumar)
# Release date, for the metainfo and the package changelog.
set(PELLUMAR_RELEASE_DATE 2026-12-13)
set(PELLUMAR_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")
set(PELLUMAR_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX licence of the project, for the metainfo")
# A placeholder address until the project has one of its own.
set(PELLUMAR_MAINTAINER "Pellumar developers <pellumar@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(PELLUMAR_HELPER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/pellumar)
# Folders made by the install are 0755 whatever the umask (Debian checks).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS pellumar-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The stand-in keeps its own name: installed as Vantrel.exe on the PATH it
# would be taken for the real engine.
install(TARGETS engine-standin RUNTIME DESTINATION ${PELLUMAR_HELPER_DIR})
install(FILES data/Default_Pellumar.conf data/Default_Pellumar.setup
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pellumar)

if(TARGET pellumar)
  install(TARGETS pellumar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/${PELLUMAR_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(packaging/${PELLUMAR_APP_ID}.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/${PELLUMAR_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${PELLUMAR_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES packaging/${PELLUMAR_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Man pages from each program's own --help and --version, with the sections
# --help has no room for (packaging/NAME.h2m), compressed as Debian wants them.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
  set(pellumar_man_pages "")
  foreach(program pellumar pellumar-cli)
    if(NOT TARGET ${program})
      continue()
    endif()
    if(program STREQUAL "pellumar")
      set(summary "parameter editor and launcher of a mosquito population simulation")
    else()
      set(summary "check, convert and compare Pellumar configuration and house setup files")
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    set(extra ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary}
        --include=${extra} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${program} ${extra}
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND pellumar_man_pages ${page}.gz)
  endforeach()
  add_custom_target(pellumar_man_pages ALL DEPENDS ${pellumar_man_pages})
  install(FILES ${pellumar_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found: the man pages are not built or installed")
endif()

# Debian wants a copyright file and a changelog in the package's doc folder.
set(PELLUMAR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pellumar)
install(FILES packaging/copyright DESTINATION ${PELLUMAR_DOC_DIR})
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9nkf ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(pellumar_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${PELLUMAR_DOC_DIR})

# cpack -G DEB in the build folder gives pellumar_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME pellumar)
set(CPACK_PACKAGE_VENDOR "The Pellumar developers")
set(CPACK_PACKAGE_CONTACT "${PELLUMAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Pellumar is the desktop editor and launcher of a mosquito population simulation\n"
  "engine. Modellers review and change the engine's parameters, edit the starting\n"
  "town of houses, water containers and mosquito cohorts, and press Start, which\n"
  "writes the configuration and the town into the working folder and runs the\n"
  "engine there. The package also holds pellumar-cli, which checks, converts and\n"
  "compares configuration and house setup files without a display.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLUMAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# A source package (cpack --config CPackSourceConfig.cmake) leaves out builds.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/run/")
include(CPack)
