#!/usr/bin/env bash
# Installs the build into a temporary folder (never onto this machine), runs
# the installed programs with a throw-away home, validates the menu entry and
# metainfo, then builds the Debian package and checks what it holds.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
tmp=$(mktemp -d)
editor_pid=
cleanup() {
  [ -n "$editor_pid" ] && kill "$editor_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
usr="$tmp/root/usr"
export HOME="$tmp/home"
mkdir -p "$HOME"
cd "$tmp"  # no default files here, and no build folder beside the programs

for f in bin/pellumar bin/pellumar-cli libexec/pellumar/engine-standin \
  share/pellumar/Default_Pellumar.conf \
  share/pellumar/Default_Pellumar.setup share/applications/org.pellumar.Pellumar.desktop \
  share/metainfo/org.pellumar.Pellumar.metainfo.xml \
  share/icons/hicolor/scalable/apps/org.pellumar.Pellumar.svg \
  share/man/man1/pellumar.1.gz share/man/man1/pellumar-cli.1.gz; do
  [ -e "$usr/$f" ] || fail "$f was not installed"
done
[ -z "$(find "$tmp/root" -name Vantrel.exe)" ] || fail "something is installed under the engine's name"

# The installed programs answer without a display.
[ "$("$usr/bin/pellumar-cli" --version)" = "pellumar-cli $version" ] || fail "pellumar-cli --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/pellumar" --version)" = "pellumar $version" ] ||
  fail "pellumar --version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/pellumar" --help | grep -q -- --workdir ||
  fail "pellumar --help"
"$usr/bin/pellumar-cli" config check "$usr/share/pellumar/Default_Pellumar.conf" >/dev/null ||
  fail "config check of the installed default file"
if ldd "$usr/bin/pellumar-cli" | grep -qi qt; then fail "pellumar-cli links Qt"; fi
# --as-editor needs nothing beside pellumar-cli.
"$usr/bin/pellumar-cli" config resave --as-editor "$usr/share/pellumar/Default_Pellumar.conf" resaved.conf ||
  fail "config resave --as-editor"
[ -s resaved.conf ] || fail "config resave --as-editor wrote nothing"

# Started outside a working folder, the editor makes ~/Pellumar with the
# shipped defaults.
QT_QPA_PLATFORM=offscreen "$usr/bin/pellumar" >editor.log 2>&1 &
editor_pid=$!
for _ in $(seq 100); do
  [ -s "$HOME/Pellumar/Default_Pellumar.setup" ] && break
  sleep 0.2
done
kill "$editor_pid" 2>/dev/null || true
wait "$editor_pid" 2>/dev/null || true
editor_pid=
for f in Default_Pellumar.conf Default_Pellumar.setup; do
  cmp -s "$usr/share/pellumar/$f" "$HOME/Pellumar/$f" || { cat editor.log; fail "~/Pellumar/$f"; }
done

desktop-file-validate "$usr/share/applications/org.pellumar.Pellumar.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/org.pellumar.Pellumar.metainfo.xml"

# The package: built into the temporary folder, listed, never installed.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb" >cpack.log 2>&1 || { cat cpack.log; fail "cpack"; }
deb="$tmp/deb/pellumar_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | tee contents.txt
for f in ./usr/bin/pellumar ./usr/libexec/pellumar/engine-standin ./usr/share/man/man1/pellumar-cli.1.gz \
  ./usr/share/doc/pellumar/copyright; do
  grep -q " $f\$" contents.txt || fail "$f is not in the package"
done
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || fail "run-time dependencies were not found"
lintian "$deb" 2>&1 | grep -v 'running with root privileges' | tee lintian.txt || true
if grep -q '^E:' lintian.txt; then fail "lintian reports errors"; fi
echo "installed, validated and packaged $(basename "$deb")"
