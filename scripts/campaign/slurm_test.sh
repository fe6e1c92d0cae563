#!/usr/bin/env bash
# The campaigns on a real scheduler: starts a one-node Slurm cluster on this machine, submits a
# small campaign of each kind as an array of three tasks (one task requeued by hand while it
# runs, as a lost node would have it), and checks that each merged report is complete and does
# the same work as the one-machine run of the campaign; then that the merge of a result folder
# with one shard deleted names that shard and fails. The cluster is stopped on any way out.
#
# Runs when LCC_SLURM_TEST=1 and as root (.ci/run); otherwise it is skipped (exit 77).
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "${LCC_SLURM_TEST:-}" != 1 ]; then
  echo "slurm test: skipped (LCC_SLURM_TEST=1 runs it; it needs root and slurm-wlm)"; exit 77
fi
[ "$(id -u)" -eq 0 ] || { echo "slurm test: needs root to start the daemons" >&2; exit 1; }
tmp=$(mktemp -d /tmp/lcc-slurm.XXXXXX)
cluster="$tmp/cluster"
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  bash "$src/scripts/campaign/slurm-cluster.sh" stop "$cluster" || true
  [ "$rc" -eq 0 ] && rm -rf "$tmp" || echo "slurm test: left $tmp for a look"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The tasks run a clean checkout of one commit: this tree when it is one, else a clone of it.
if [ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  tree=$src
else
  echo "slurm test: the tree has changes; the campaigns run its last commit in a clone"
  tree="$tmp/checkout"
  git clone --quiet "$src" "$tree"
fi
export JOBS="${JOBS:-2}"
export TMPDIR="$tmp/scratch"  # the tasks' clones and mutation trees
mkdir -p "$TMPDIR"
fuzzer=cb58_decode_fuzz
declare -A args=(
  [explore]="--seeds=6 --batch=50"
  [exhaust]="4"
  [fuzz]="--runs=200 --seeds=2 $fuzzer"
  [mutate]="--workers=1 --timeout=120 platform/logging/logcore/level.cpp"
)
export TESTS='^logcore_test$'  # the mutations' tests; the others read only by mutate.sh

SLURM_CONF=$(bash "$src/scripts/campaign/slurm-cluster.sh" start "$cluster")
export SLURM_CONF

status=0
declare -A merge_job
for kind in explore exhaust fuzz mutate; do
  # shellcheck disable=SC2086
  read -r _ array _ merge < <(bash "$tree/scripts/campaign/submit" --shards=3 \
    --results="$tmp/$kind" --checkout="$tree" "$kind" ${args[$kind]})
  merge_job[$kind]=$merge
  if [ "$kind" = explore ]; then
    # Requeue task 1 once it runs, as Slurm does when a node is lost under it.
    for _ in $(seq 600); do
      st=$(squeue -h -j "${array}_1" -o '%T' 2>/dev/null || true)
      [ "$st" = RUNNING ] && break
      sleep 0.1
    done
    scontrol requeue "${array}_1"
    echo "slurm test: requeued task ${array}_1 ($st)"
  fi
done

# The one-machine runs of the same campaigns, while the array runs.
for kind in explore exhaust fuzz mutate; do
  # shellcheck disable=SC2086
  extra=""
  [ "$kind" = mutate ] && extra="--work=$tmp/one-mutate-work"
  "$tree/scripts/$kind.sh" --shard=0/1 --out="$tmp/one-$kind/shard-0.json" $extra ${args[$kind]} \
    >"$tmp/one-$kind.log" 2>&1 || [ $? -eq 1 ] ||
    { echo "slurm test: the one-machine $kind run failed:"; tail -n 20 "$tmp/one-$kind.log"; status=1; }
  # Exit 1 with a finding (the mutations of this small campaign survive the one test it runs).
  bash "$tree/scripts/campaign/merge" --out="$tmp/one-$kind/merged.json" \
    "$tmp/one-$kind/shard-0.json" >/dev/null || [ $? -eq 1 ] || status=1
done

# Every merge job ends (Slurm keeps ended jobs listed for MinJobAge).
deadline=$(( $(date +%s) + 900 ))
for kind in explore exhaust fuzz mutate; do
  while squeue -h -j "${merge_job[$kind]}" -o '%T' 2>/dev/null | grep -qE 'PENDING|RUNNING|CONFIGURING|COMPLETING'; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "slurm test: $kind's merge did not run in time"; squeue; exit 1; }
    sleep 1
  done
done

for kind in explore exhaust fuzz mutate; do
  if ! python3 - "$tmp/$kind/merged.json" "$tmp/one-$kind/merged.json" <<'PY'; then
import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:])
problems = []
if not a["complete"]:
    problems.append("the array's merge is not complete: " + "; ".join(a["problems"]))
if a["shards"] != 3:
    problems.append(f"the array's merge has {a['shards']} shards")
# A walk's catalogue counts its shards; the rest of it must agree.
if a["campaign"] == "exhaust":
    a["catalogue"].pop("count"), b["catalogue"].pop("count")
for key in ("work", "totals", "findings", "catalogue"):
    if a[key] != b[key]:
        problems.append(f"the merged {key} differs from the one-machine run's")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
    echo "slurm test: $kind: the array does not do the one-machine run's work"; status=1
    cat "$tmp/$kind/merge.out" || true
  else
    echo "slurm test: $kind: 3 array tasks merged, the same work as one machine"
  fi
done
if grep -q 'restart 1' "$tmp/explore/task-1.out"; then
  echo "slurm test: the requeued task ran again and its shard is in the merge"
else
  echo "slurm test: task 1 of explore was not requeued:"; cat "$tmp/explore/task-1.out"; status=1
fi

# A shard's result lost: the merge names it and fails.
cp -r "$tmp/exhaust" "$tmp/lost"
rm "$tmp/lost/shard-1.json" "$tmp/lost/merged.json"
out=$(bash "$src/scripts/campaign/merge" "$tmp/lost" --shards=3 2>&1) && {
  echo "slurm test: the merge with shard 1 deleted passed"; status=1; }
grep -q 'missing shards of 3: 1$' <<<"$out" ||
  { echo "slurm test: the merge did not name the missing shard:"; echo "$out"; status=1; }
exit "$status"
