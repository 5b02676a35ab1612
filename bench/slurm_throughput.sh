#!/usr/bin/env bash
# Many short runs on a SLURM cluster, as a modeller submits them: plan RUNS
# runs of the stand-in engine, submit them with --runs-per-task K, and time
# until every run has ended. Goal: 10,000 runs in under 5 minutes on the
# three-node test cluster.
#
#   scripts/slurm-local.sh --nodes 3 -- bench/slurm_throughput.sh [RUNS] [K] [BUILD]
#
# (root; defaults: 10000 runs, 100 runs per task, ./build). Prints the time
# from submitting to the last run's end, and the runs per second.
set -euo pipefail
runs=${1:-10000}
per_task=${2:-100}
build=$(cd "${3:-build}" && pwd)
cli="$build/pellumar-cli"
engine="$build/engine-standin"
[ -x "$cli" ] && [ -x "$engine" ] || { echo "build pellumar-cli and engine-standin in $build first" >&2; exit 2; }
[ -n "${SLURM_CONF:-}" ] || { echo "no cluster: run under scripts/slurm-local.sh" >&2; exit 2; }

work=$(mktemp -d /tmp/pellumar-bench-slurm.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$0")/../data/Default_Pellumar.setup" "$work/town.setup"
printf 'setup = "town.setup"\nreplicates = %d\n' "$runs" >"$work/short.toml"
"$cli" experiment plan "$work/short.toml" "$work/runs" >/dev/null

start=$(date +%s.%N)
"$cli" experiment submit "$work/runs" --engine "$engine" --runs-per-task "$per_task" --time 0:30
# status exits 0 once every run has finished; any other ended state stops
# the wait as well.
while :; do
  sleep 5
  if "$cli" experiment status "$work/runs" >"$work/status.txt"; then break; fi
  if ! grep -qE '^  (planned|queued|running) ' "$work/status.txt"; then break; fi
done
end=$(date +%s.%N)
cat "$work/status.txt"
awk -v s="$start" -v e="$end" -v n="$runs" -v k="$per_task" 'BEGIN {
  t = e - s
  printf "%d runs, %d per task: %.1f s from submitting to the last run'"'"'s end, %.1f runs/s (goal: 10,000 runs under 300 s)\n", n, k, t, n / t
}'
