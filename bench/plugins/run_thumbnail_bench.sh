#!/usr/bin/env bash
# Thumbnails of 100 different 1080p clips: the movie plug-in's manager with an empty cache (cold)
# and with its cache filled (warm), against one ffmpeg process per clip run one after another.
# Usage: run_thumbnail_bench.sh [BUILD_DIR] [CLIPS]   (BUILD_DIR: a Release build with thumbnail_bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
count=${2:-100}
bench=$build/bin/thumbnail_bench
work=$build/bench-media/thumbs
mkdir -p "$work/clips"

# 4 s of 1920x1080 at 25 fps, one keyframe per clip, each clip with its own colours.
clips=()
for i in $(seq 1 "$count"); do
    clip=$work/clips/clip$i.mp4
    if [ ! -s "$clip" ]; then
        ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=4 -vf "hue=h=$((i * 360 / count))" \
            -c:v libx264 -preset ultrafast -g 100 -pix_fmt yuv420p "$clip"
    fi
    clips+=("$clip")
done

now() { date +%s.%N; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "== ffmpeg -ss POS -i CLIP -frames:v 1 -vf scale=160:-2, one process per clip, POS = duration / 5"
out=$work/ffmpeg
rm -rf "$out"; mkdir -p "$out"
t0=$(now)
for clip in "${clips[@]}"; do
    ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" | awk '{ printf "%d", $1 * 1000 / 5 }')
    ffmpeg -nostdin -v error -y -ss "$(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 1000 }')" -i "$clip" \
        -frames:v 1 -vf scale=160:-2 "$out/$(basename "$clip" .mp4).png"
done
t1=$(now)
ff=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
echo "ffmpeg: $(ls "$out" | wc -l) pictures in $ff s"

cache=$work/cache
rm -rf "$cache"
echo "== thumbnail manager, cold (empty cache)"
cold=$("$bench" "$cache" "${clips[@]}" 2>/dev/null)
echo "$cold"
echo "== thumbnail manager, warm (cache filled, new manager)"
warm=$("$bench" "$cache" "${clips[@]}" 2>/dev/null)
echo "$warm"

c=$(echo "$cold" | field seconds); w=$(echo "$warm" | field seconds)
echo "cold $c s vs ffmpeg $ff s: ratio $(ratio "$c" "$ff") (target <= 0.5)"
echo "warm $w s (target <= 1 s)"
echo "longest GUI stall: cold $(echo "$cold" | field max_stall_ms) ms, warm $(echo "$warm" | field max_stall_ms) ms (target <= 16 ms);" \
    "the machine's own before asking: $(echo "$cold" | field idle_stall_ms) ms, $(echo "$warm" | field idle_stall_ms) ms;" \
    "GUI thread's own work between two ticks at most: $(echo "$cold" | field max_busy_ms) ms, $(echo "$warm" | field max_busy_ms) ms"
