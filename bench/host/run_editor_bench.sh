#!/usr/bin/env bash
# The editor's start with a 100-, a 1,000- and a 10,000-clip project (a fresh process each), and
# 60 s of playback of four 1080p movies, a picture and two sounds with the flash-and-beep clip at
# 1 s, twice, each time followed by FFmpeg playing the same composition in real time (its CPU
# share is the reference for the editor's).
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

for n in 100 1000 10000; do
    "$top/bench/host/movies_project.sh" "$n" "$work/clip.mp4" "$work/p$n/project.zrproj"
    for run in 1 2 3; do
        echo "start $n clips, run $run: $("$bench" start "$work/p$n/project.zrproj" 2>/dev/null)"
    done
done
# The same composition played by FFmpeg in real time (-re) into nothing: the four movies in the
# quarters, the picture over them, the flash-and-beep clip from 1 s, all sounds mixed.
ffmpeg_play() {
    /usr/bin/time -f "ffmpeg: wall_s=%e cpu=%P" ffmpeg -nostdin -v error -re -t "$seconds" -i "$work/movie1.mp4" \
        -re -t "$seconds" -i "$work/movie2.mp4" -re -t "$seconds" -i "$work/movie3.mp4" \
        -re -t "$seconds" -i "$work/movie4.mp4" -loop 1 -framerate 25 -t "$seconds" -i "$work/picture.png" \
        -re -t "$seconds" -i "$work/sound1.mp3" -re -t "$seconds" -i "$work/sound2.flac" \
        -re -itsoffset 1 -i "$work/flash_beep.mp4" -filter_complex \
        "[0:v]scale=960:540[a];[1:v]scale=960:540[b];[2:v]scale=960:540[c];[3:v]scale=960:540[d];
         [a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[q];[4:v]scale=480:270[p];
         [q][p]overlay=720:405[qp];[qp][7:v]overlay=800:420:eof_action=pass[v];
         [0:a][1:a][2:a][3:a][5:a][6:a][7:a]amix=inputs=7:duration=first[s]" \
        -map "[v]" -map "[s]" -f null - 2>&1 | tail -1
}
for round in 1 2; do
    echo "== playback, $seconds s, round $round: the editor, then FFmpeg"
    "$bench" play "$work/play/project.zrproj" "$seconds" "$work"/movie{1,2,3,4}.mp4 "$work/picture.png" \
        "$work/sound1.mp3" "$work/sound2.flac" "$work/flash_beep.mp4" 2>/dev/null
    ffmpeg_play
done
