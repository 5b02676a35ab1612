#!/usr/bin/env bash
# Runs one fuzzer of build-fuzz/ (built as test.sh builds it) for a time:
#
#   scripts/fuzz.sh TARGET [SECONDS]     (default 600 s)
#
# Inputs that reach new code are kept in build-fuzz/corpus/TARGET/ and read
# again by every later run; the seeds come from fuzz/seeds/TARGET/. A
# finding (crash-*, timeout-*, oom-*, leak-*) is written to
# build-fuzz/findings/TARGET/ and makes the script fail; its report is in
# build-fuzz/TARGET.log. Replay one with: build-fuzz/fuzz/TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-600}
case "$seconds" in ''|*[!0-9]*) echo "scripts/fuzz.sh: SECONDS must be a whole number of seconds, not \"$seconds\""; exit 2 ;; esac
# libFuzzer stops only once a whole second more than its limit has passed:
# asked for one second less, it fuzzes for the time given.
limit=$((seconds > 1 ? seconds - 1 : 1))
fuzzer=build-fuzz/fuzz/$target
[ -x "$fuzzer" ] || { echo "$fuzzer is not built (./test.sh builds it, or cmake --build build-fuzz --target $target)"; exit 2; }

# What each fuzzer needs: a dictionary where keys matter, and room for its
# inputs (the house fuzzer's counts stand over padding).
case "$target" in
  fuzz_config) options=(-dict=build-fuzz/fuzz/fuzz_config.dict -max_len=1024) ;;
  fuzz_experiment) options=(-dict=build-fuzz/fuzz/fuzz_experiment.dict -max_len=2048) ;;
  fuzz_house_reader) options=(-max_len=16384) ;;
  fuzz_runs_folder) options=(-dict=fuzz/fuzz_runs_folder.dict -max_len=4096) ;;
  fuzz_output_table) options=(-dict=fuzz/fuzz_output_table.dict -max_len=4096) ;;
  fuzz_observed) options=(-dict=fuzz/fuzz_output_table.dict -max_len=4096) ;;
  *) options=() ;;
esac

corpus=build-fuzz/corpus/$target
findings=build-fuzz/findings/$target
mkdir -p "$corpus" "$findings" "fuzz/seeds/$target"
# Every input of the corpus runs again before the fuzzing starts: a corpus
# grown large (after long runs) is first merged down to the inputs that each
# reach something the others do not, so that a short run still explores.
if [ "$(find "$corpus" -type f | wc -l)" -gt 2000 ]; then
  merged=$(mktemp -d "build-fuzz/corpus/.$target.XXXXXX")
  if ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=4} \
      "$fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2048 "$merged" "$corpus" >"build-fuzz/$target.merge.log" 2>&1; then
    rm -rf "$corpus" && mv "$merged" "$corpus"
  else
    rm -rf "$merged"  # the fuzzing below meets whatever stopped the merge
  fi
fi
# A smaller quarantine and shorter allocation stacks keep the sanitizer
# from touching fresh memory on every input.
ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=4} \
  "$fuzzer" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "${options[@]}" "$corpus" "fuzz/seeds/$target" >"build-fuzz/$target.log" 2>&1 || {
  echo "Fuzzer $target found a fault (in $findings/):"
  tail -n 60 "build-fuzz/$target.log"
  exit 1
}
grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "build-fuzz/$target.log" | sed "s/^/$target: /" || true
