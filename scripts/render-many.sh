#!/usr/bin/env bash
# Renders one project on several machines and joins the parts into one file:
#
#   render-many.sh [--parts N] [--work DIR] [--size WxH] [--fps N] [--crf N] [--allow-missing]
#                  PROJECT OUT.mp4 HOST...
#
# `zrrender PROJECT --plan N` cuts the composition into parts of about equal work (N: one per HOST
# unless --parts says otherwise); GNU parallel runs one part at a time on each HOST over ssh (a host
# given twice runs two at once; "localhost" runs here, without ssh); the parts are copied back and
# `zrrender --join` makes OUT.mp4 of them, whose frame count is checked against the plan.
#
# The project and its media must be at the same paths on every host (a shared folder): each host
# plans the project itself before anything is rendered, which fails when it cannot read a media
# file. A host that cannot be reached is left out. A part that fails is tried once more, on
# another host when there is one; when it fails again it is named and no OUT.mp4 is written, and
# the finished parts stay in the work folder (DIR, or a new one in $TMPDIR that is named): the same
# command with --work DIR renders only the parts still missing.
#
# An interrupted run (INT, TERM) stops the renders on every host and removes what they wrote.
#
# Environment: ZRRENDER, zrrender here (default: the one on PATH, else this checkout's build/bin);
# REMOTE_ZRRENDER, zrrender on the hosts (default: zrrender); REMOTE_TMP, where the hosts write
# their parts (default: /tmp).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=render-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/render-common.sh"

usage() {
    sed -n '3,4p' "$0" | sed 's/^#   /usage: /; s/^#       /       /' >&2
    exit 2
}
fail() {
    echo "render-many: $*" >&2
    exit 1
}

parts=0
work=
opts=()
while [ $# -gt 0 ]; do
    case $1 in
    --parts) [ $# -ge 2 ] || usage; parts=$2; shift 2 ;;
    --work) [ $# -ge 2 ] || usage; work=$2; shift 2 ;;
    --size | --fps | --crf) [ $# -ge 2 ] || usage; opts+=("$1" "$2"); shift 2 ;;
    --allow-missing) opts+=("$1"); shift ;;
    -h | --help) usage ;;
    --*) echo "render-many: unknown option $1" >&2; usage ;;
    *) break ;;
    esac
done
[ $# -ge 3 ] || usage
project=$(realpath -e -- "$1") || fail "no project $1"
out=$(realpath -m -- "$2")
shift 2
hosts=("$@")
[[ $parts =~ ^[0-9]+$ ]] || fail "--parts wants a number, not $parts"
[ "$parts" -gt 0 ] || parts=${#hosts[@]}
remote_zrrender=${REMOTE_ZRRENDER:-zrrender}
command -v parallel >/dev/null || fail "GNU parallel is not installed (Debian: apt-get install parallel)"
command -v ffprobe >/dev/null || fail "ffprobe is not installed (Debian: apt-get install ffmpeg)"
[ -d "$(dirname "$out")" ] || fail "no folder for $out"
find_zrrender render-many

if [ -n "$work" ]; then
    mkdir -p "$work" || fail "cannot make the work folder $work"
    work=$(realpath "$work")
    keep_work=yes
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/render-many.XXXXXX")
    keep_work=
fi
joined="$(dirname "$out")/.$(basename "$out").$$.part"
remote_dir="${REMOTE_TMP:-/tmp}/render-many.$(hostname).$$"
declare -A seen=()
parallel_pid=
interrupted=

# ssh_to HOST COMMAND: never with the caller's standard input, which belongs to the caller (a loop
# that reads project names from it, say).
ssh_to() {
    ssh -n -o BatchMode=yes -o ConnectTimeout=15 "$@"
}

# The remote folders go, whatever happened; after an interruption the renders still writing there
# (each left its process id beside its part) are stopped first.
cleanup() {
    local host stop=
    [ -z "$interrupted" ] || stop="kill \$(cat $(printf '%q' "$remote_dir")/*.pid 2>/dev/null) 2>/dev/null; "
    for host in "${!seen[@]}"; do
        if [ "$host" != localhost ] && [ "${seen[$host]}" = ok ]; then
            ssh_to "$host" "${stop}rm -rf $(printf '%q' "$remote_dir")" || true
        fi
    done
    rm -f "$joined"
    [ -n "$keep_work" ] || rm -rf "$work"
}
on_signal() {
    interrupted=yes
    if [ -n "$parallel_pid" ]; then
        kill -TERM "$parallel_pid" 2>/dev/null || true
        wait "$parallel_pid" || true
    fi
    exit 130
}
trap cleanup EXIT
trap on_signal INT TERM

# run_on HOST COMMAND...: the command here for localhost, else over ssh (quoted for the remote shell).
run_on() {
    local host=$1
    shift
    if [ "$host" = localhost ]; then
        "$@"
    else
        ssh_to "$host" "$(printf '%q ' "$@")"
    fi
}

# The plan, made here, and the frames the joined file must have. The parts a work folder holds
# from an earlier run are kept only when they were rendered for the same plan and options.
make_plan "$work" "$project" "$parts" "${opts[@]}"
sed -n '/^--from/p' "$work/plan" >"$work/ranges"
count=$(wc -l <"$work/ranges")
if [ -z "$frames" ] || [ "$count" -eq 0 ]; then
    fail "zrrender gave no plan"
fi

# Every host must see the project and its media as this one does: it plans the project itself.
# One that cannot be reached is left out; one that cannot read the media stops everything.
slots=()
for host in "${hosts[@]}"; do
    if [ -z "${seen[$host]:-}" ]; then
        seen[$host]=ok
        if [ "$host" != localhost ]; then
            status=0
            run_on "$host" "$remote_zrrender" "$project" --plan 1 "${opts[@]}" >/dev/null 2>"$work/check.log" ||
                status=$?
            if [ "$status" -eq 255 ]; then
                echo "render-many: $host cannot be reached; left out: $(tail -n 1 "$work/check.log")" >&2
                seen[$host]=gone
            elif [ "$status" -ne 0 ]; then
                cat "$work/check.log" >&2
                fail "$host does not see $project and its media as this machine does (exit $status)"
            else
                run_on "$host" mkdir -p "$remote_dir" || fail "cannot make $remote_dir on $host"
            fi
        fi
    fi
    [ "${seen[$host]}" = gone ] || slots+=("$host")
done
[ ${#slots[@]} -gt 0 ] || fail "no host can be reached"
todo=0
for ((k = 1; k <= count; k++)); do
    [ -f "$work/part-$k.mp4" ] || todo=$((todo + 1))
done
echo "render-many: $todo of $count parts to render ($frames frames) on ${#slots[@]} slots: ${slots[*]}" >&2

# run_part K SLOT RANGE: renders part K (RANGE is its plan line) on the host of SLOT, and once more
# on the next other host when that fails. Leaves part-K.mp4 in the work folder, or fails; a part
# that is there already is not rendered again.
run_part() {
    local k=$1 slot=$2 range=$3 host tries=() i
    [ ! -f "$RM_WORK/part-$k.mp4" ] || return 0
    local -a slots range_args
    read -r -a slots <<<"$RM_SLOTS"
    read -r -a range_args <<<"$range"
    read -r -a opts <<<"$RM_OPTS"
    host=${slots[slot - 1]}
    tries=("$host")
    for ((i = 1; i < ${#slots[@]}; i++)); do
        if [ "${slots[(slot - 1 + i) % ${#slots[@]}]}" != "$host" ]; then
            tries+=("${slots[(slot - 1 + i) % ${#slots[@]}]}")
            break
        fi
    done
    [ ${#tries[@]} -gt 1 ] || tries+=("$host")
    local part="$RM_WORK/part-$k.partial.mp4" log="$RM_WORK/part-$k.log"
    for host in "${tries[@]}"; do
        echo "== $host" >>"$log"
        rm -f "$part"
        if [ "$host" = localhost ]; then
            "$RM_ZRRENDER" "$RM_PROJECT" "$part" "${opts[@]}" "${range_args[@]}" >>"$log" 2>&1 &&
                mv "$part" "$RM_WORK/part-$k.mp4" && return 0
        else
            local remote="$RM_REMOTE_DIR/part-$k.mp4" pid="$RM_REMOTE_DIR/part-$k.pid"
            # shellcheck disable=SC2029 # the command is quoted for the remote shell on purpose
            ssh_to "$host" "echo \$\$ >$(printf '%q' "$pid") && exec $(printf '%q ' "$RM_REMOTE_ZRRENDER" \
                "$RM_PROJECT" "$remote" "${opts[@]}" "${range_args[@]}")" >>"$log" 2>&1 &&
                scp -q -o BatchMode=yes "$host:$remote" "$part" </dev/null >>"$log" 2>&1 &&
                ssh_to "$host" "rm -f $(printf '%q ' "$remote" "$pid")" >>"$log" 2>&1 &&
                mv "$part" "$RM_WORK/part-$k.mp4" && return 0
        fi
        echo "render-many: range $k ($range) failed on $host" >&2
    done
    rm -f "$part"
    return 1
}
export -f run_part ssh_to
export RM_SLOTS="${slots[*]}" RM_OPTS="${opts[*]}" RM_WORK="$work" RM_PROJECT="$project" \
    RM_ZRRENDER="$zrrender" RM_REMOTE_ZRRENDER="$remote_zrrender" RM_REMOTE_DIR="$remote_dir"

start=$(date +%s%N)
# In the background, so that a signal is handled while it runs.
PARALLEL_SHELL=bash parallel --will-cite --jobs ${#slots[@]} --halt never \
    run_part '{#}' '{%}' '{}' :::: "$work/ranges" </dev/null &
parallel_pid=$!
wait "$parallel_pid" || true
parallel_pid=

failed=()
part_files=()
for ((k = 1; k <= count; k++)); do
    if [ -f "$work/part-$k.mp4" ]; then
        part_files+=("$work/part-$k.mp4")
    else
        failed+=("$k")
        echo "render-many: range $k ($(sed -n "${k}p" "$work/ranges")) failed twice; its last lines:" >&2
        tail -n 3 "$work/part-$k.log" >&2 || true
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    keep_work=yes
    fail "ranges ${failed[*]} of $count failed and $out was not written; the finished parts are in $work:" \
        "the same command with --work $work renders only the missing ones"
fi

if ! "$zrrender" --join "$joined" "${part_files[@]}" >"$work/join.log" 2>&1; then
    cat "$work/join.log" >&2
    fail "the join failed; $out was not written"
fi
got=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$joined")
[ "$got" = "$frames" ] || fail "the joined file has $got frames, the plan $frames; $out was not written"
mv -f "$joined" "$out"
ms=$((($(date +%s%N) - start) / 1000000))
printf 'frames=%s parts=%s seconds=%d.%03d\n' "$frames" "$count" $((ms / 1000)) $((ms % 1000))
