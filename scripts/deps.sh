# Installs the Debian packages a build needs (only those that are missing),
# and configures and builds. Sourced by run.sh and test.sh.

# Building and opening the editor.
PELLUMAR_RUN_PACKAGES=(cmake ninja-build g++ pkg-config ccache
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libsqlite3-dev nettle-dev libboost-dev
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core)
# What the tests add: GoogleTest and the benchmarks, the fuzzers' compiler,
# a virtual display, a decimal-comma locale, the package checks and the
# private SLURM cluster.
PELLUMAR_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth locales help2man dpkg-dev file desktop-file-utils appstream lintian
  slurm-wlm munge)

# ensure_packages PACKAGE...
ensure_packages() {
  local missing=() name status
  local -A installed=()
  # One query for them all (it lists only the packages it knows).
  while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null)
  for p in "$@"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Run:"
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
}

# A decimal-comma locale for the tests that check files ignore it.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [ "$(id -u)" -eq 0 ] || { echo "Note: de_DE.UTF-8 locale missing; its tests will be skipped"; return 0; }
  sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
}

# cmake_generator_args DIR: Ninja for a new folder when it is installed; a
# folder configured before keeps its generator.
cmake_generator_args() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    echo "-GNinja"
  fi
}

# ccache keeps a second build after small changes short. The precompiled
# headers are taken from the cache too when their defines and dates agree.
# In depend mode it keys on the compiler's own list of included files: by
# default every file it has not seen is preprocessed once more just to be
# looked up, a third of a second a unit on a first build.
cmake_cache_args() {
  command -v ccache >/dev/null || return 0
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DEPEND=true;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
}

build_dir=build
# configure [DIR [CMAKE ARGUMENT...]]: the main build folder when none given.
# PELLUMAR_WERROR=ON (as CI sets it) makes every compiler warning an error.
configure() {
  local dir=${1:-$build_dir} args=()
  shift || true
  mapfile -t args < <(cmake_generator_args "$dir"; cmake_cache_args)
  cmake -S . -B "$dir" "${args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLUMAR_WERROR="${PELLUMAR_WERROR:-OFF}" "$@" >/dev/null
}

# configure_and_build [TARGET...]: all targets when none are named.
configure_and_build() {
  configure
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
}
