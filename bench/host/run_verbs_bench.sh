#!/usr/bin/env bash
# Split, move by a frame and ripple delete of 100 selected clips in a 1,000-clip project, each
# undone, timed through the editor's actions. The clips are 1080p movies, a picture and a sound,
# each lane's cut 40 ms further into its media.
# Usage: run_verbs_bench.sh [BUILD_DIR] [ROUNDS]   (BUILD_DIR: a Release build with verbs_bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
rounds=${2:-5}
work=$build/bench-media/verbs
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ZRAVEDIT_CONFIG=$work/zravedit.ini XDG_DATA_HOME=$work/data
printf '[General]\naudio.output=null\n' > "$ZRAVEDIT_CONFIG"

media() { [ -s "$work/$1" ] || ffmpeg -nostdin -v error -y "${@:2}" "$work/$1"; }
media movie-8s.mp4 -f lavfi -i testsrc2=s=1920x1080:r=25:d=8 -f lavfi -i sine=frequency=440:duration=8 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest
media picture.png -f lavfi -i mandelbrot=s=1280x720 -frames:v 1
media sound-8s.mp3 -f lavfi -i "sine=frequency=330:duration=8"

"$build/bin/verbs_bench" "$work/movie-8s.mp4" "$work/picture.png" "$work/sound-8s.mp3" "$rounds" 2>/dev/null
