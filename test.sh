#!/usr/bin/env bash
# Sets up, builds and runs every test. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${PELLUMAR_RUN_PACKAGES[@]}" "${PELLUMAR_TEST_PACKAGES[@]}"
ensure_test_locale
configure_and_build

# Fuzzers: clang with address and undefined-behaviour sanitizers, bounded time.
fuzz_seconds=${PELLUMAR_FUZZ_SECONDS:-60}
if command -v clang++ >/dev/null && [ "$fuzz_seconds" -gt 0 ]; then
  mapfile -t fuzz_args < <(cmake_generator_args build-fuzz; cmake_cache_args)
  cmake -S . -B build-fuzz "${fuzz_args[@]}" -DPELLUMAR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUMAR_WERROR="${PELLUMAR_WERROR:-OFF}" >/dev/null
  cmake --build build-fuzz -j"$(nproc)"
  pids=()
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    # The configuration fuzzer builds files from the catalogue's keys and
    # keeps them short; the house fuzzer needs room for counts over padding.
    case "$name" in
      fuzz_config) extra=(-dict=build-fuzz/fuzz/fuzz_config.dict -max_len=1024) ;;
      fuzz_house_reader) extra=(-max_len=16384) ;;
      *) extra=() ;;
    esac
    echo "Fuzzing $name for ${fuzz_seconds}s"
    # A smaller quarantine and shorter allocation stacks keep the sanitizer
    # from touching fresh memory on every input.
    ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=4} \
      "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${extra[@]}" "$corpus" fuzz/seeds >"build-fuzz/$name.log" 2>&1 &
    pids+=("$!:$name")
  done
  for entry in "${pids[@]}"; do
    pid=${entry%%:*}; name=${entry#*:}
    if ! wait "$pid"; then
      echo "Fuzzer $name failed:"; tail -n 60 "build-fuzz/$name.log"; exit 1
    fi
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "build-fuzz/$name.log" | sed "s/^/$name: /" || true
  done
fi

# The SLURM tests need a cluster: as root, a private one of three nodes runs
# for the length of the suite (scripts/slurm-local.sh); elsewhere they skip.
tests=(env QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)")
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
