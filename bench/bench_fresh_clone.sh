#!/usr/bin/env bash
# Times what a newcomer meets, from a clean clone of this repository's HEAD
# with the packages already installed and an empty build cache:
#   1. ./run.sh up to the editor's first painted window (under xvfb-run),
#   2. ./run.sh again after no change,
#   3. a change to one window file, rebuilt and relinked as ./run.sh does,
#   4. the same change with every target the tests build (built before),
#   5. ./test.sh in another clean clone (fuzzing and the SLURM cluster
#      included when run as root).
# Usage: bench/bench_fresh_clone.sh [--skip-tests]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
skip_tests=0
[ "${1:-}" = "--skip-tests" ] && skip_tests=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/ccache"  # an empty cache: the first build is a first build

seconds() { local s=$1; printf '%d min %02d s' $((s / 60)) $((s % 60)); }
timed() {  # timed LABEL COMMAND...: runs COMMAND, prints its wall time
  local label=$1; shift
  local t0=$SECONDS
  "$@" >"$work/last.log" 2>&1 || { echo "$label failed:"; tail -n 40 "$work/last.log"; exit 1; }
  echo "$label: $(seconds $((SECONDS - t0)))"
}

git clone -q "$repo" "$work/run"
cd "$work/run"
export PELLUMAR_EXIT_AFTER_FIRST_PAINT=1
timed "./run.sh to the first painted window" xvfb-run -a ./run.sh
timed "./run.sh again, nothing changed" xvfb-run -a ./run.sh
# A change the compiler sees (a comment alone would be found in the cache).
echo 'namespace { [[maybe_unused]] const char* kTouched = "once"; }' >> ui/binding.cpp
timed "one window file changed, ./run.sh's targets" cmake --build build -j"$(nproc)" --target pellumar pellumar-cli engine-standin
cmake --build build -j"$(nproc)" >/dev/null
echo 'namespace { [[maybe_unused]] const char* kTouchedAgain = "twice"; }' >> ui/binding.cpp
timed "one window file changed, every target" cmake --build build -j"$(nproc)"
cd "$work"
rm -rf run

if [ "$skip_tests" -eq 0 ]; then
  git clone -q "$repo" "$work/test"
  cd "$work/test"
  timed "./test.sh" ./test.sh
fi
