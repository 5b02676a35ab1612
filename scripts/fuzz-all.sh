#!/usr/bin/env bash
# Builds the fuzzers into build-fuzz/ (clang with address and undefined-
# behaviour sanitizers) and fuzzes every one, about a minute in all
# (PELLUMAR_FUZZ_SECONDS, 0 for none) with every core busy. Each fuzzer has
# its share of that time: on two cores the house reader, the slowest per
# input, gets most of one, and the others share the other. Fails when a
# fuzzer finds something (scripts/fuzz.sh says where).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

fuzz_seconds=${PELLUMAR_FUZZ_SECONDS:-60}
fuzz_shares=(fuzz_house_reader:50 fuzz_runs_folder:10 fuzz_config:15 fuzz_experiment:15 fuzz_output_table:15
  fuzz_observed:15)
if ! command -v clang++ >/dev/null || [ "$fuzz_seconds" -le 0 ]; then
  echo "No fuzzing (no clang++, or PELLUMAR_FUZZ_SECONDS is 0)"
  exit 0
fi
# Built after the main build rather than beside it: beside it, even at the
# lowest priority, both took longer than one after the other.
configure build-fuzz -DPELLUMAR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j"$(nproc)"
# Each core is a lane that runs its fuzzers one after another; a fuzzer goes
# to the lane with the least share so far, the largest first, and the shares
# are scaled so that the fullest lane takes the minute.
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
exit "$failed"
