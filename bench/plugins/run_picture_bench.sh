#!/usr/bin/env bash
# 200 pictures (1080p and 4K mixed) in sequence on one timeline played at 25 fps, against the same
# with 5 pictures: memory should follow the window around the playhead, not the project.
# Usage: run_picture_bench.sh [BUILD_DIR] [SPAN_CS]   (SPAN_CS: each picture's length, default 20)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
span=${2:-20}
work=$build/bench-media/pictures
mkdir -p "$work"
pictures=()
for i in 1 2 3 4; do
    for size in 1920x1080 3840x2160; do
        pic=$work/pic_${size}_$i.png
        [ -s "$pic" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=$size" -vf "hue=h=$((i * 90))" \
            -frames:v 1 "$pic"
        pictures+=("$pic")
    done
done
echo "== 5 pictures";   "$build/bin/picture_bench" "$span" 5 "${pictures[@]}"
echo "== 200 pictures"; "$build/bin/picture_bench" "$span" 200 "${pictures[@]}"
