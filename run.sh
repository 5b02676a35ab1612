#!/usr/bin/env bash
# Sets up, builds and opens the editor in a working folder (./run).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${PELLUMAR_RUN_PACKAGES[@]}"
# Only what this opens: the editor, the command-line tool and the stand-in
# engine.
configure_and_build pellumar pellumar-cli engine-standin

mkdir -p run
for f in Default_Pellumar.conf Default_Pellumar.setup; do
  [ -e "run/$f" ] || cp "data/$f" "run/$f"
done
if [ -x "$build_dir/engine-standin" ]; then cp "$build_dir/engine-standin" run/Vantrel.exe; fi

if [ ! -x "$build_dir/pellumar" ]; then
  exec "$build_dir/pellumar-cli" --help
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found; to open the editor on a virtual one run: xvfb-run -a ./run.sh"
  exit 1
fi
cd run
exec ../"$build_dir"/pellumar
