#!/usr/bin/env bash
# One array task of a submitted campaign: shard SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT,
# in a checkout of CAMPAIGN_COMMIT, its result written to RESULTS/shard-I.json.
#
#   task.sh KIND RESULTS [ARGS...]      (run by sbatch; see scripts/campaign/submit)
set -euo pipefail
kind=$1 results=$2; shift 2
i=${SLURM_ARRAY_TASK_ID:?not an array task} n=${SLURM_ARRAY_TASK_COUNT:?not an array task}
clean_at() {
  [ -d "$1" ] && [ "$(git -C "$1" rev-parse HEAD 2>/dev/null)" = "$CAMPAIGN_COMMIT" ] &&
    [ -z "$(git -C "$1" status --porcelain --untracked-files=no)" ]
}
if [ -n "${CAMPAIGN_CHECKOUT:-}" ] && clean_at "$CAMPAIGN_CHECKOUT"; then
  tree=$CAMPAIGN_CHECKOUT
else
  tree="${TMPDIR:-/tmp}/campaign-$CAMPAIGN_COMMIT"
  # A requeued task, or another task on this node, may have made it already.
  exec 9>"$tree.lock"
  flock 9
  if ! clean_at "$tree"; then
    rm -rf "$tree"
    git clone --quiet --no-checkout "$CAMPAIGN_REPO" "$tree"
    git -C "$tree" checkout --quiet --detach "$CAMPAIGN_COMMIT"
  fi
  flock -u 9
fi
echo "task $i of $n ($kind) on $(hostname) in $tree, restart ${SLURM_RESTART_COUNT:-0}"
extra=()
[ "$kind" = mutate ] && extra=(--work="${TMPDIR:-/tmp}/campaign-mutate-$CAMPAIGN_COMMIT-$i")
rc=0
"$tree/scripts/$kind.sh" --shard="$i/$n" --out="$results/shard-$i.json" "${extra[@]}" "$@" || rc=$?
# 1 is a finding (a survivor, a counterexample): the shard's work is done and its result says
# so. Anything else leaves the shard for the merge to name.
[ "$rc" -le 1 ] || exit "$rc"
