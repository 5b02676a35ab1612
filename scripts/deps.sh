# Installs the Debian packages the build needs, only those that are missing.
# Sourced by run.sh and test.sh.
PELLUMAR_PACKAGES=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev qt6-base-dev qt6-svg-dev libgl-dev clang libclang-rt-14-dev xvfb xauth fonts-dejavu-core locales
  help2man dpkg-dev file desktop-file-utils appstream lintian
  libtomlplusplus-dev libsqlite3-dev libboost-dev nettle-dev slurm-wlm munge)

ensure_packages() {
  local missing=()
  for p in "${PELLUMAR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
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

build_dir=build
# PELLUMAR_WERROR=ON (as CI sets it) makes every compiler warning an error.
configure_and_build() {
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLUMAR_WERROR="${PELLUMAR_WERROR:-OFF}" >/dev/null
  cmake --build "$build_dir" -j"$(nproc)"
}
