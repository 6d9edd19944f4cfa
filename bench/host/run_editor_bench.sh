#!/usr/bin/env bash
# The editor's start with a 100-clip and a 1,000-clip project (a fresh process each), and 60 s of
# playback of four 1080p movies, a picture and two sounds with the flash-and-beep clip at 1 s.
# Usage: run_editor_bench.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR: a Release build with editor_bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-60}
bench=$build/bin/editor_bench
work=$build/bench-media/editor
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ZRAVEDIT_CONFIG=$work/zravedit.ini XDG_DATA_HOME=$work/data

media() { [ -s "$work/$1" ] || ffmpeg -nostdin -v error -y "${@:2}" "$work/$1"; }
media clip.mp4 -f lavfi -i testsrc2=s=1920x1080:r=25:d=4 -f lavfi -i sine=frequency=440:duration=4 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest
for i in 1 2 3 4; do
    media movie$i.mp4 -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$((seconds + 2))" \
        -f lavfi -i "sine=frequency=$((200 * i)):duration=$((seconds + 2))" -vf "hue=h=$((i * 90))" \
        -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest
done
media picture.png -f lavfi -i mandelbrot=s=1280x720 -frames:v 1
media sound1.mp3 -f lavfi -i "sine=frequency=330:duration=$((seconds + 2))"
media sound2.flac -f lavfi -i "sine=frequency=550:duration=$((seconds + 2))"
media flash_beep.mp4 -f lavfi -i "color=c=black:s=320x240:r=25:d=$((seconds - 2))" \
    -f lavfi -i "aevalsrc=exprs='if(lt(mod(t,1),0.1),0.8*sin(2*PI*1000*t),0)':s=44100:d=$((seconds - 2))" \
    -vf "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.1)'" \
    -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest

for n in 100 1000; do
    "$bench" make "$n" "$work/clip.mp4" "$work/p$n/project.zrproj" 2>/dev/null | tail -1
    for run in 1 2 3; do
        echo "start $n clips, run $run: $("$bench" start "$work/p$n/project.zrproj" 2>/dev/null)"
    done
done
echo "== playback, $seconds s"
"$bench" play "$work/play/project.zrproj" "$seconds" "$work"/movie{1,2,3,4}.mp4 "$work/picture.png" \
    "$work/sound1.mp3" "$work/sound2.flac" "$work/flash_beep.mp4" 2>/dev/null
