#!/usr/bin/env bash
# Starts a private SLURM cluster on this machine for tests, runs a command
# under it, and stops exactly what it started when the command ends.
#
#   scripts/slurm-local.sh [--nodes N] [--max-array-size M] -- COMMAND [ARG...]
#
# Root only. munge gets a key generated into a private temporary folder and
# its own socket; slurmctld and one slurmd per node (n1..nN on ports
# 17001...) get a private slurm.conf named by SLURM_CONF. Nothing under
# /etc/munge or /etc/slurm is read or written and no system service is
# enabled. COMMAND sees SLURM_CONF and PELLUMAR_SLURM_NODES set (and
# PELLUMAR_SLURM_MAX_ARRAY_SIZE with --max-array-size, which makes small
# arrays so that a few runs already need several). The exit code is
# COMMAND's, or 3 when the cluster could not be started.
set -uo pipefail

nodes=1
max_array=
while [ $# -gt 0 ]; do
  case "$1" in
    --nodes) nodes="$2"; shift 2 ;;
    --max-array-size) max_array="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "slurm-local: unknown option $1 (usage: $0 [--nodes N] [--max-array-size M] -- COMMAND...)" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "slurm-local: no command given (usage: $0 [--nodes N] -- COMMAND...)" >&2; exit 2; }
case "$nodes" in ''|*[!0-9]*) echo "slurm-local: --nodes takes a number" >&2; exit 2 ;; esac
[ "$nodes" -ge 1 ] && [ "$nodes" -le 9 ] || { echo "slurm-local: --nodes must be 1 to 9" >&2; exit 2; }
case "$max_array" in *[!0-9]*) echo "slurm-local: --max-array-size takes a number" >&2; exit 2 ;; esac

fail() { echo "slurm-local: $*" >&2; exit 3; }
[ "$(id -u)" -eq 0 ] || fail "needs root (the daemons run as root)"
for p in munged slurmctld slurmd sinfo; do
  command -v "$p" >/dev/null || fail "$p not found: install slurm-wlm and munge"
done
# A cluster already running here is left alone: ours would fight it for ports.
for p in slurmctld slurmd; do
  if pgrep -x "$p" >/dev/null; then fail "a $p is already running on this machine; not starting another cluster"; fi
done

work=$(mktemp -d /tmp/pellumar-slurm.XXXXXX) || fail "cannot make a temporary folder"
chmod 700 "$work"
pids=()
stop_all() {
  local pid
  # Reverse order: nodes, controller, then munge.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

host=$(hostname -s)
cpus=$(nproc)
# Each node offers a share of the memory; the nodes share one machine.
mem_mb=$(awk '/MemTotal/ { printf "%d", $2 / 1024 }' /proc/meminfo)
node_mem=$(( mem_mb / (nodes + 1) ))

mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log"
chmod 700 "$work/munge"
if command -v mungekey >/dev/null; then
  mungekey --create --keyfile="$work/munge/munge.key" || fail "mungekey failed"
else
  dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none || fail "cannot make a munge key"
fi
chmod 600 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" \
  --seed-file="$work/munge/munged.seed" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { cat "$work/log/munged.log" >&2 2>/dev/null; fail "munged did not come up"; }

last_port=$((17000 + nodes))
if [ "$nodes" -eq 1 ]; then names=n1; ports=17001; else names="n[1-$nodes]"; ports="[17001-$last_port]"; fi
cat >"$work/slurm.conf" <<EOF
ClusterName=pellumar-local
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=17000
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd-%n.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd-%n.log
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
SchedulerType=sched/backfill
MailProg=/bin/true
KillWait=5
MinJobAge=30
NodeName=$names NodeHostname=$host NodeAddr=127.0.0.1 Port=$ports CPUs=$cpus RealMemory=$node_mem State=UNKNOWN
PartitionName=local Nodes=$names Default=YES MaxTime=INFINITE State=UP
EOF
if [ -n "$max_array" ]; then
  echo "MaxArraySize=$max_array" >>"$work/slurm.conf"
  export PELLUMAR_SLURM_MAX_ARRAY_SIZE="$max_array"
fi
export SLURM_CONF="$work/slurm.conf"

slurmctld -D -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
for i in $(seq 1 "$nodes"); do
  mkdir -p "$work/spool/n$i"
  slurmd -D -N "n$i" -f "$SLURM_CONF" >"$work/log/slurmd-n$i.out" 2>&1 &
  pids+=($!)
done

# Up when every node is idle.
up=0
for _ in $(seq 120); do
  idle=$(sinfo -h -N -t idle -o '%N' 2>/dev/null | sort -u | wc -l)
  if [ "$idle" -ge "$nodes" ]; then up=1; break; fi
  sleep 0.5
done
if [ "$up" -ne 1 ]; then
  echo "slurm-local: the nodes did not become idle; logs:" >&2
  tail -n 20 "$work"/log/*.log >&2 2>/dev/null
  sinfo -N >&2 2>/dev/null
  exit 3
fi
echo "slurm-local: $nodes node(s) idle (SLURM_CONF=$SLURM_CONF)"

export PELLUMAR_SLURM_NODES="$nodes"
"$@"
