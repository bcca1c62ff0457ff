#!/usr/bin/env bash
# Runs a command against a single-node SLURM cluster on this machine, made
# for it alone and taken down afterwards.
#
#   scripts/cluster/with-cluster.sh [--keep DIR] -- COMMAND [ARG...]
#
# In a fresh temporary folder it writes a munge key, a slurm.conf for one
# node (this host on 127.0.0.1, as many CPUs as `nproc`, free ports) and
# starts munged, slurmctld and slurmd in the foreground of background jobs,
# so that their process ids are known exactly. Once `sinfo` shows the node
# idle it runs COMMAND with SLURM_CONF pointing at the cluster, so sbatch,
# squeue and sinfo talk to it and to nothing else. However it ends (COMMAND
# done, failed, a signal), every job is cancelled and every daemon started
# here is stopped by its pid; the exit status is COMMAND's.
#
# It needs no systemd and no cgroups: processes are tracked through /proc
# (proctrack/linuxproc), tasks are not confined, nothing is accounted.
# Everything runs as the calling user, root in a container included.
set -euo pipefail

keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--keep DIR] -- COMMAND [ARG...]" >&2
  exit 2
fi
for tool in munged slurmctld slurmd sinfo scontrol squeue scancel python3; do
  command -v "$tool" >/dev/null || { echo "with-cluster: $tool is not installed (scripts/packages/cluster.txt)" >&2; exit 2; }
done

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  dir="$(cd "$keep" && pwd)"
else
  dir="$(mktemp -d "${TMPDIR:-/tmp}/vandrel-cluster.XXXXXX")"
fi
pids=()   # daemons started here, in start order
command_pid=""
log() { echo "with-cluster: $*" >&2; }

stop_cluster() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "${command_pid:-}" ]; then
    kill -TERM "$command_pid" 2>/dev/null || true
    wait "$command_pid" 2>/dev/null || true
  fi
  if [ -n "${SLURM_CONF:-}" ] && [ "${#pids[@]}" -ge 2 ]; then
    # Jobs first, while the controller still runs, so that no job step is
    # left behind the daemons.
    scancel --full --quiet --user="$(id -un)" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  # Daemons in reverse start order: slurmd, slurmctld, munged.
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[i]}"
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ -z "${quiet_logs:-}" ]; then
    for f in "$dir"/*.log; do
      [ -s "$f" ] || continue
      log "--- last lines of $f"
      tail -n 20 "$f" >&2
    done
  fi
  [ -z "$keep" ] && rm -rf "$dir"
  exit "$status"
}
trap stop_cluster EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$dir/munge" "$dir/state" "$dir/spool/$(hostname -s)"
# Clients of other users must reach the socket; the key stays private.
chmod 755 "$dir/munge"
# munged insists on a key only its owner can read.
head -c 1024 /dev/urandom >"$dir/munge/munge.key"
chmod 400 "$dir/munge/munge.key"
socket="$dir/munge/munge.socket"

host="$(hostname -s)"
ctld_port="$(free_port)"
slurmd_port="$(free_port)"
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port="$(free_port)"; done
cpus="$(nproc)"
user="$(id -un)"

cat >"$dir/slurm.conf" <<EOF
ClusterName=vandrel-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
MailProg=/bin/true
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SlurmdParameters=config_overrides
ReturnToService=2
PlugStackConfig=$dir/plugstack.conf
SchedulerTimeSlice=5
MessageTimeout=30
KillWait=5
InactiveLimit=0
MinJobAge=300
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO
EOF
: >"$dir/plugstack.conf"
export SLURM_CONF="$dir/slurm.conf"
# The daemons' job environment must not inherit an outer allocation.
unset SLURM_JOB_ID SLURM_JOBID SLURM_ARRAY_TASK_ID SLURM_CPUS_PER_TASK || true

start=$(date +%s.%N)
munged --foreground --force --socket="$socket" --key-file="$dir/munge/munge.key" \
  --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/munged.seed" \
  --log-file="$dir/munged.log" </dev/null >>"$dir/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -S "$socket" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { log "munged did not start"; exit 1; }
  sleep 0.1
done
[ -S "$socket" ] || { log "munged did not open its socket"; exit 1; }

slurmctld -D -c -f "$SLURM_CONF" </dev/null >>"$dir/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" </dev/null >>"$dir/slurmd.out" 2>&1 &
pids+=($!)

# The node comes up "unknown", then "idle" once slurmd has registered.
state=""
for _ in $(seq 300); do
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || { log "a daemon (pid $pid) exited while starting"; cat "$dir"/*.out >&2 || true; exit 1; }
  done
  state="$(sinfo -h -n "$host" -o %T 2>/dev/null || true)"
  [ "$state" = "idle" ] && break
  sleep 0.1
done
if [ "$state" != "idle" ]; then
  log "the node did not become idle (state: ${state:-none})"
  exit 1
fi
log "node $host idle with $cpus CPUs after $(python3 -c "print(round($(date +%s.%N) - $start, 1))") s (folder $dir)"

# In the background, so that a signal to this script is handled at once
# (bash runs traps only between foreground commands) and stops it too.
"$@" &
command_pid=$!
set +e
wait "$command_pid"
status=$?
set -e
command_pid=""
exit "$status"
