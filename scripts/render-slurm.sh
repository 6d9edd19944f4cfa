#!/usr/bin/env bash
# Renders one project on a Slurm cluster and joins the parts into one file:
#
#   render-slurm.sh PROJECT OUT.mp4 [--parts N] [--no-wait] [zrrender options]
#
# `zrrender PROJECT --plan N` (N default 8) cuts the composition into parts of about equal work;
# they are submitted as one job array, task K rendering line K of the plan, and the join as a job
# that starts after every task succeeded (afterok). The script waits for them, or with --no-wait
# prints the job ids and leaves. The zrrender options (--size, --fps, --crf, and any other) reach
# the plan and every part.
#
# Everything lives in OUT.mp4.parts/ beside OUT.mp4, a folder every node must see at the same path,
# like the project, its media and zrrender: the plan, part-K.mp4, part-K.node (where task K ran) and
# part-K.log, join.log. A part that fails is named with the node it ran on; the join is cancelled
# and no OUT.mp4 written. The same command again submits only the parts still missing and the join.
# No accounting database is needed: the parts' files and squeue tell what happened.
#
# Environment: ZRRENDER, zrrender (default: the one on PATH, else this checkout's build/bin); the
# SBATCH_* variables of sbatch (SBATCH_PARTITION, SBATCH_TIMELIMIT, ...) for every job.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=render-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/render-common.sh"

usage() {
    echo "usage: render-slurm.sh PROJECT OUT.mp4 [--parts N] [--no-wait] [zrrender options]" >&2
    exit 2
}
fail() {
    echo "render-slurm: $*" >&2
    exit 1
}

parts=8
wait_for_jobs=yes
opts=()
plain=()
while [ $# -gt 0 ]; do
    case $1 in
    --parts) [ $# -ge 2 ] || usage; parts=$2; shift 2 ;;
    --no-wait) wait_for_jobs=; shift ;;
    -h | --help) usage ;;
    --allow-missing) opts+=("$1"); shift ;;
    --plan | --join | --from | --to) fail "$1 is the script's to give" ;;
    --*) [ $# -ge 2 ] || usage; opts+=("$1" "$2"); shift 2 ;;
    *) plain+=("$1"); shift ;;
    esac
done
[ ${#plain[@]} -eq 2 ] || usage
[[ $parts =~ ^[1-9][0-9]*$ ]] || fail "--parts wants a number, not $parts"
project=$(realpath -e -- "${plain[0]}") || fail "no project ${plain[0]}"
out=$(realpath -m -- "${plain[1]}")
[ -d "$(dirname "$out")" ] || fail "no folder for $out"
command -v sbatch >/dev/null || fail "sbatch is not here: run this on a machine of the Slurm cluster"
find_zrrender render-slurm
dir=$out.parts
mkdir -p "$dir" || fail "cannot make $dir"

# Jobs of an earlier run that are still queued own the folder.
if [ -s "$dir/jobs" ]; then
    read -r -a earlier <"$dir/jobs"
    live=$(squeue -h -o %F -j "$(IFS=,; echo "${earlier[*]}")" 2>/dev/null | sort -u | tr '\n' ' ')
    [ -z "$live" ] || fail "jobs $live of an earlier run for $out are still queued: wait for them (squeue -j" \
        "$(IFS=,; echo "${earlier[*]}")) or cancel them (scancel ${earlier[*]})"
fi

# The plan; the parts of an earlier run are kept only when they were made for the same one.
make_plan "$dir" "$project" "$parts" "${opts[@]}"
count=$(grep -c '^--from' "$dir/plan" || true)
if [ -z "$frames" ] || [ "$count" -eq 0 ]; then
    fail "zrrender gave no plan"
fi
missing=()
for ((k = 1; k <= count; k++)); do
    [ -f "$dir/part-$k.mp4" ] || missing+=("$k")
done

# What a task runs: line K of the plan into part-K.mp4, which zrrender names only when it is whole.
# Written with the paths in it, since sbatch copies the script to the node.
q() { [ $# -eq 0 ] || printf '%q ' "$@"; }
cat >"$dir/part.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
cd $(q "$dir")
k=\$SLURM_ARRAY_TASK_ID
echo "\${SLURMD_NODENAME:-\$(hostname)}" >part-\$k.node
read -r -a range < <(sed -n "\${k}p" plan)
$(q "$zrrender" "$project") part-\$k.mp4 $(q "${opts[@]}") "\${range[@]}"
EOF
cat >"$dir/join.sh" <<EOF
#!/usr/bin/env bash
# The joined file must have the plan's $frames frames; it replaces OUT only then.
set -euo pipefail
cd $(q "$dir")
$(q "$zrrender") --join joined.partial.mp4 $(for ((k = 1; k <= count; k++)); do printf 'part-%d.mp4 ' "$k"; done) |
    tee join.out
if ! grep -q '^frames=$frames ' join.out; then
    echo "the joined file does not have the plan's $frames frames" >&2
    rm -f joined.partial.mp4
    exit 1
fi
mv joined.partial.mp4 $(q "$out")
EOF

rm -f "$out"
jobs=()
dependency=()
if [ ${#missing[@]} -gt 0 ]; then
    list=$(IFS=,; echo "${missing[*]}")
    for k in "${missing[@]}"; do rm -f "$dir/part-$k.node" "$dir/part-$k.log"; done
    array=$(sbatch --parsable --job-name=zrrender-part --array="$list" --output="$dir/part-%a.log" \
        "$dir/part.sh") || fail "sbatch refused the parts"
    array=${array%%;*}
    jobs+=("$array")
    dependency=(--dependency=afterok:"$array" --kill-on-invalid-dep=yes)
fi
join=$(sbatch --parsable --job-name=zrrender-join "${dependency[@]}" --output="$dir/join.log" "$dir/join.sh") || {
    [ ${#jobs[@]} -eq 0 ] || scancel "${jobs[@]}"
    fail "sbatch refused the join"
}
join=${join%%;*}
jobs+=("$join")
echo "${jobs[*]}" >"$dir/jobs"
echo "render-slurm: ${#missing[@]} of $count parts to render ($frames frames): parts ${array:-none}" \
    "(tasks ${list:-none}), join $join; progress: squeue -j $(IFS=,; echo "${jobs[*]}")" >&2
if [ -z "$wait_for_jobs" ]; then
    echo "${array:-} $join"
    exit 0
fi

# queued JOB: the lines squeue has for JOB's tasks, "TASK STATE", none once they all left the queue
# (a job long gone is not known at all); "? UNKNOWN" while squeue does not answer.
queued() {
    local out
    for _ in 1 2 3 4 5; do
        if out=$(squeue -h -r -o '%K %T' -j "$1" 2>"$dir/squeue.err"); then
            echo "$out"
            return
        fi
        ! grep -q 'Invalid job id' "$dir/squeue.err" || return 0
        sleep 2
    done
    echo "render-slurm: squeue does not answer: $(cat "$dir/squeue.err")" >&2
    echo "? UNKNOWN"
}
failed=()
# A task that left the queue without its part failed; the join then never starts.
check_parts() {
    local now k
    now=$(queued "$array")
    failed=()
    [[ $now != *UNKNOWN* ]] || return 0
    for k in "${missing[@]}"; do
        if [ ! -f "$dir/part-$k.mp4" ] && ! grep -q "^$k " <<<"$now"; then
            failed+=("$k")
        fi
    done
    [ -n "$now" ]
}
start=$(date +%s%N)
if [ -n "${array:-}" ]; then
    while check_parts; do
        if [ ${#failed[@]} -gt 0 ] && [ -n "$join" ]; then
            scancel "$join" 2>/dev/null || true
            join=
        fi
        sleep 2
    done
    check_parts || true
fi
if [ ${#failed[@]} -gt 0 ]; then
    [ -z "$join" ] || scancel "$join" 2>/dev/null || true
    for k in "${failed[@]}"; do
        node=$(cat "$dir/part-$k.node" 2>/dev/null || echo "no node: it never started")
        echo "render-slurm: range $k ($(sed -n "${k}p" "$dir/plan")) failed on $node; its log: $dir/part-$k.log" >&2
    done
    fail "ranges ${failed[*]} of $count failed and $out was not written; the same command again renders" \
        "only the missing parts and joins"
fi
while [ -n "$(queued "$join")" ]; do
    sleep 1
done
if [ ! -f "$out" ]; then
    tail -n 3 "$dir/join.log" >&2 || true
    fail "the join failed; $out was not written (see $dir/join.log)"
fi
rm -f "$dir/jobs"
ms=$((($(date +%s%N) - start) / 1000000))
printf 'frames=%s parts=%s seconds=%d.%03d\n' "$frames" "$count" $((ms / 1000)) $((ms % 1000))
