#!/usr/bin/env bash
# A 1080p project of one movie (2 minutes by default) rendered whole by one zrrender, and through
# scripts/render-slurm.sh in 2 and 4 parts on a one-node Slurm cluster of 2 CPUs started here by
# tests/support/cluster.sh (root or a user who may run slurmd and munged). Every zrrender (plan, part,
# join) runs under /usr/bin/time, so the figures are the renders' own: wall time, CPU time, and the
# overhead of scheduling and joining: the run's wall time less the time zrrender ran along the way
# (plan, the parts as they overlapped, the join), per part. Needs a Release build with editor_bench.
# Usage: run_render_slurm_bench.sh [BUILD_DIR] [SECONDS] [PARTS...]   (parts default: 2 4)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$top/build}")
seconds=${2:-120}
shift $(($# < 2 ? $# : 2))
splits=("${@:-2 4}")
read -r -a splits <<<"${splits[*]}"
work=$build/bench-media/render-slurm
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ZRAVEDIT_CONFIG=$work/zravedit.ini XDG_DATA_HOME=$work/data

# shellcheck source-path=SCRIPTDIR source=bench_project.sh
. "$top/bench/host/bench_project.sh"
bench_project "$work" "$seconds" "$build"

farm=$(mktemp -d "${TMPDIR:-/tmp}/zrcluster-bench.XXXXXX")
sleep infinity &
owner=$!
trap 'kill $owner; "$top/tests/support/cluster.sh" stop "$farm"; rm -rf "$farm"' EXIT
while IFS='=' read -r name value; do export "$name=$value"; done < <("$top/tests/support/cluster.sh" start "$farm" $owner)

# Every zrrender, timed: start and end (ns since the epoch), user and system seconds, its arguments.
log=$work/zrrender.log
cat >"$work/zrrender" <<EOF
#!/usr/bin/env bash
start=\$(date +%s%N)
/usr/bin/time -f '%U %S' -o "$work/time.\$\$" "$build/bin/zrrender" "\$@"
status=\$?
echo "\$start \$(date +%s%N) \$(cat "$work/time.\$\$") \$*" >>"$log"
rm -f "$work/time.\$\$"
exit \$status
EOF
chmod +x "$work/zrrender"
export ZRRENDER=$work/zrrender

# figures NAME WALL_NS: from the log of the run's zrrenders.
figures() {
    awk -v name="$1" -v wall="$2" -v parts="$3" '
        { s[NR] = $1; e[NR] = $2; cpu += $3 + $4; kind = ($0 ~ / --plan /) ? "plan" : ($0 ~ / --join /) ? "join" : "part"
          if (kind == "join") join = ($2 - $1) / 1e9; if (kind == "part") { p++; pwall += ($2 - $1) / 1e9 } }
        END {
            # The time some zrrender ran: the union of their intervals.
            n = NR; for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) {
                t = s[i]; s[i] = s[j]; s[j] = t; t = e[i]; e[i] = e[j]; e[j] = t }
            busy = 0; end = 0
            for (i = 1; i <= n; i++) { from = s[i] > end ? s[i] : end; if (e[i] > from) { busy += e[i] - from; end = e[i] } }
            w = wall / 1e9; busy /= 1e9
            printf "%-8s wall %7.1f s  cpu %7.1f s  parts %d (mean %.1f s each)  join %.1f s  not rendering %.1f s = %.1f s per part\n",
                name, w, cpu, p, p ? pwall / p : 0, join, w - busy, parts ? (w - busy) / parts : 0
        }' "$log"
}

echo "== $seconds s of 1920x1080 at 25 fps, $(nproc) cores; $(uptime)"
: >"$log"
start=$(date +%s%N)
"$ZRRENDER" "$project" "$work/whole.mp4" >/dev/null 2>&1
figures whole $(($(date +%s%N) - start)) 0
for parts in "${splits[@]}"; do
    : >"$log"
    rm -rf "$work/slurm$parts.mp4.parts"
    start=$(date +%s%N)
    "$top/scripts/render-slurm.sh" "$project" "$work/slurm$parts.mp4" --parts "$parts" >/dev/null 2>"$work/slurm$parts.err" ||
        { cat "$work/slurm$parts.err" >&2; exit 1; }
    figures "slurm$parts" $(($(date +%s%N) - start)) "$parts"
done
echo "== after: $(uptime)"
for f in whole slurm"${splits[0]}"; do
    echo "$f frames: $(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
        -of csv=p=0 "$work/$f.mp4")"
done
