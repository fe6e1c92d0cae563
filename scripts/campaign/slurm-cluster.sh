#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for the campaign test: munged, slurmctld and slurmd
# on localhost with every file under DIR, on ports of their own.
#
#   scripts/campaign/slurm-cluster.sh start DIR     (prints the SLURM_CONF to export)
#   scripts/campaign/slurm-cluster.sh stop DIR
#
# Needs root (the daemons run as root; nothing is installed or left in the system's folders).
set -euo pipefail
usage() { echo "slurm-cluster.sh: usage: slurm-cluster.sh start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1 dir=$2
case "$cmd" in start|stop) ;; *) usage ;; esac

stop() {
  for d in slurmd slurmctld munged; do
    if [ -f "$dir/$d.pid" ]; then
      pid=$(cat "$dir/$d.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$dir/$d.pid"
    fi
  done
}

if [ "$cmd" = stop ]; then stop; exit 0; fi

[ "$(id -u)" -eq 0 ] || { echo "slurm-cluster.sh: needs root" >&2; exit 2; }
for x in munged slurmctld slurmd sbatch; do
  command -v "$x" >/dev/null || [ -x "/usr/sbin/$x" ] ||
    { echo "slurm-cluster.sh: $x is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
chmod 700 "$dir/munge"
host=$(hostname -s)
cpus=$(nproc)
# Ports of their own, so that a cluster already on the machine is left alone.
base=$(( 20000 + ($$ % 2000) * 4 ))
dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge/munge.key"
cat >"$dir/slurm.conf" <<CONF
ClusterName=lcccampaign
SlurmctldHost=$host
SlurmctldPort=$base
SlurmdPort=$(( base + 1 ))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobRequeue=1
ReturnToService=2
SlurmdTimeout=30
MinJobAge=600
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=campaign Nodes=$host Default=YES MaxTime=INFINITE State=UP OverSubscribe=YES
CONF
/usr/sbin/munged --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
  --pid-file="$dir/munged.pid" --seed-file="$dir/munge/seed" --log-file="$dir/munged.log" \
  --force
export SLURM_CONF="$dir/slurm.conf"
/usr/sbin/slurmctld -f "$SLURM_CONF"
/usr/sbin/slurmd -f "$SLURM_CONF"
for _ in $(seq 150); do
  if sinfo -h -o '%T' 2>/dev/null | grep -qx 'idle'; then echo "$SLURM_CONF"; exit 0; fi
  sleep 0.2
done
echo "slurm-cluster.sh: the node did not come up; logs in $dir" >&2
tail -n 5 "$dir"/*.log >&2 || true
stop
exit 1
