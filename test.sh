#!/usr/bin/env bash
# Sets up, builds and runs every test. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${PELLUMAR_RUN_PACKAGES[@]}" "${PELLUMAR_TEST_PACKAGES[@]}"
ensure_test_locale
configure_and_build

# The fuzzers: built and given about a minute (scripts/fuzz-all.sh).
scripts/fuzz-all.sh

# The SLURM tests need a cluster: as root, a private one of three nodes runs
# for the length of the suite (scripts/slurm-local.sh); elsewhere they skip.
# Four tests a core: many of them wait on engines, schedulers and timeouts
# rather than compute. On two cores the suite took 69 s with two a core and
# 60 s with four, the cores then busy nine tenths of the time.
tests=(env QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j"$(($(nproc) * 4))")
if [ "$(id -u)" -eq 0 ] && command -v slurmctld >/dev/null && command -v munged >/dev/null; then
  rc=0
  # Arrays of at most four tasks, so that a few runs already span several.
  scripts/slurm-local.sh --nodes 3 --max-array-size 5 -- "${tests[@]}" || rc=$?
  if [ "$rc" -eq 3 ]; then
    echo "The local SLURM cluster did not start; running the tests without it (the SLURM tests skip)"
    "${tests[@]}"
  elif [ "$rc" -ne 0 ]; then
    exit "$rc"
  fi
else
  echo "Not root: no local SLURM cluster, so the SLURM tests skip"
  "${tests[@]}"
fi
