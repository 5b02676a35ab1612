#!/usr/bin/env bash
# Sets up, builds and runs every test. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages "${PELLUMAR_RUN_PACKAGES[@]}" "${PELLUMAR_TEST_PACKAGES[@]}"
ensure_test_locale
configure_and_build

# Fuzzers: clang with address and undefined-behaviour sanitizers, about a
# minute in all (PELLUMAR_FUZZ_SECONDS) with every core busy. Each fuzzer
# has its share of that time: on two cores the house reader, the slowest
# per input, gets most of one, and the others share the other.
fuzz_seconds=${PELLUMAR_FUZZ_SECONDS:-60}
fuzz_shares=(fuzz_house_reader:50 fuzz_runs_folder:10 fuzz_config:15 fuzz_experiment:15 fuzz_output_table:15
  fuzz_observed:15)
if command -v clang++ >/dev/null && [ "$fuzz_seconds" -gt 0 ]; then
  # Built after the main build rather than beside it: beside it, even at
  # the lowest priority, both took longer than one after the other.
  configure build-fuzz -DPELLUMAR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
  cmake --build build-fuzz -j"$(nproc)"
  # Each core is a lane that runs its fuzzers one after another; a fuzzer
  # goes to the lane with the least share so far, the largest first, and the
  # shares are scaled so that the fullest lane takes the minute.
  lanes=$(nproc)
  declare -a lane_load lane_list
  for ((i = 0; i < lanes; i++)); do lane_load[i]=0; lane_list[i]=""; done
  while read -r share name; do
    best=0
    for ((i = 1; i < lanes; i++)); do [ "${lane_load[i]}" -lt "${lane_load[best]}" ] && best=$i; done
    lane_load[best]=$((lane_load[best] + share))
    lane_list[best]+="$name:$share "
  done < <(for entry in "${fuzz_shares[@]}"; do echo "${entry#*:} ${entry%%:*}"; done | sort -rn)
  fullest=1
  for ((i = 0; i < lanes; i++)); do [ "${lane_load[i]}" -gt "$fullest" ] && fullest=${lane_load[i]}; done
  pids=()
  for ((i = 0; i < lanes; i++)); do
    [ -n "${lane_list[i]}" ] || continue
    (
      for job in ${lane_list[i]}; do
        seconds=$(( (${job#*:} * fuzz_seconds + fullest - 1) / fullest ))
        echo "Fuzzing ${job%%:*} for ${seconds}s"
        scripts/fuzz.sh "${job%%:*}" "$seconds"
      done
    ) &
    pids+=("$!")
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || exit 1
fi

# The SLURM tests need a cluster: as root, a private one of three nodes runs
# for the length of the suite (scripts/slurm-local.sh); elsewhere they skip.
# Two tests a core: many of them wait on engines, schedulers and timeouts
# rather than compute, and one per core leaves half the machine idle.
tests=(env QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j"$(($(nproc) * 2))")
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
