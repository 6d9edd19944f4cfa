#!/usr/bin/env bash
# A 1080p project of one movie (2 minutes by default) rendered whole by one zrrender, and in 2 parts
# by scripts/render-many.sh with this machine given twice, alternating, RUNS times each: wall time,
# the CPU time of the render (user + system, all its processes) and the cores that makes, and how
# busy the machine was with everything else meanwhile (from /proc/stat), since a shared machine
# skews the figures.
# Usage: run_render_many_bench.sh [BUILD_DIR] [SECONDS] [RUNS]   (a Release build with editor_bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
seconds=${2:-120}
runs=${3:-2}
work=$build/bench-media/render-many
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ZRAVEDIT_CONFIG=$work/zravedit.ini XDG_DATA_HOME=$work/data
export ZRRENDER=$build/bin/zrrender

# shellcheck source-path=SCRIPTDIR source=bench_project.sh
. "$top/bench/host/bench_project.sh"
bench_project "$work" "$seconds" "$build"

# Busy and total jiffies of the whole machine.
cpu_jiffies() {
    awk '/^cpu / { busy = $2 + $3 + $4 + $7 + $8; print busy, busy + $5 + $6 }' /proc/stat
}

# measure NAME COMMAND...: one line of figures for one run of the command.
measure() {
    local name=$1 before after wall user sys
    shift
    read -r -a before < <(cpu_jiffies)
    local load_before
    load_before=$(cut -d ' ' -f 1 /proc/loadavg)
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
        echo "$name failed:" >&2
        tail -n 5 "$work/$name.err" >&2
        return 1
    }
    read -r -a after < <(cpu_jiffies)
    read -r wall user sys <"$work/time"
    local hz ncpu
    hz=$(getconf CLK_TCK)
    ncpu=$(nproc)
    awk -v name="$name" -v wall="$wall" -v user="$user" -v sys="$sys" -v hz="$hz" -v ncpu="$ncpu" \
        -v busy=$((after[0] - before[0])) -v total=$((after[1] - before[1])) -v load="$load_before" \
        -v frames="$(tail -n 1 "$work/$name.out" | sed -n 's/^frames=\([0-9]*\).*/\1/p')" 'BEGIN {
        mine = user + sys
        all = busy / hz
        others = all - mine < 0 ? 0 : all - mine
        printf "%-8s wall %7.1f s  fps %6.1f  cpu %7.1f s = %.2f cores  machine busy %.2f of %d cores, others %.2f  load %s\n",
            name, wall, frames / wall, mine, mine / wall, all / wall, ncpu, others / wall, load
    }'
}

echo "== $seconds s of 1920x1080 at 25 fps, $(nproc) cores; load before: $(cat /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
    measure whole "$ZRRENDER" "$project" "$work/whole.mp4"
    measure parts2 "$top/scripts/render-many.sh" "$project" "$work/parts.mp4" localhost localhost
done
echo "frames: whole $(ffprobe -v error -select_streams v:0 -count_packets -show_entries \
    stream=nb_read_packets -of csv=p=0 "$work/whole.mp4"), parts $(ffprobe -v error -select_streams v:0 \
    -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$work/parts.mp4")"
