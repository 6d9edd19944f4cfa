#!/usr/bin/env bash
# Movie items on the canvas: four 1080p items played for SECONDS by a 25 fps clock, and the paused
# canvas sought to 50 random times against the decoder's own random access on the same clip.
# Usage: run_movie_bench.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR: a Release build with movie_bench
# and decoder_bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-60}
work=$build/bench-media/movies
mkdir -p "$work"

# SECONDS of 1920x1080 at 25 fps, H.264 with B-frames and a keyframe every 2 s; four copies, so
# that each item has decoders of its own.
clip=$work/play_1080p25_${seconds}s.mp4
if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$seconds" \
        -c:v libx264 -preset veryfast -g 50 -keyint_min 50 -pix_fmt yuv420p "$clip"
fi
players=()
for i in 1 2 3 4; do
    [ -s "$work/item$i.mp4" ] && [ "$work/item$i.mp4" -nt "$clip" ] || cp "$clip" "$work/item$i.mp4"
    players+=("$work/item$i.mp4")
done

# 20 s at 1080p whose frames show their index (mod 256) in eight big blocks, for checking seeks.
index=$work/index_1080p25.mp4
if [ ! -s "$index" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=320x240:r=25:d=20 \
        -vf "geq=lum='255*mod(floor(mod(N,256)/pow(2,floor(X/80)+4*floor(Y/120))),2)':cb=128:cr=128,scale=1920:1080:flags=neighbor" \
        -c:v libx264 -preset veryfast -bf 3 -g 50 -keyint_min 50 -pix_fmt yuv420p "$index"
fi

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "== four 1080p items, preview memory mode, ${seconds} s at 25 fps through the canvas view"
"$build/bin/movie_bench" play "$seconds" "${players[@]}"

echo "== 50 random seeks of the paused canvas against the decoder's random access (same clip, same run)"
decoder=$("$build/bin/decoder_bench" random "$index" 50 7)
canvas=$("$build/bin/movie_bench" seek "$index" 50 7)
echo "decoder: $decoder"
echo "canvas:  $canvas"
echo "ratio median $(ratio "$(echo "$canvas" | field median_ms)" "$(echo "$decoder" | field median_ms)")" \
     "p95 $(ratio "$(echo "$canvas" | field p95_ms)" "$(echo "$decoder" | field p95_ms)")"
