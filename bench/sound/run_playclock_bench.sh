#!/usr/bin/env bash
# Picture against sound through the play clock, idle and with both cores busy: flash-and-beep
# offsets, frames shown out of turn, one-frame flashes seen, gaps, and start/pause/seek latency.
# Usage: run_playclock_bench.sh [BUILD_DIR] [LONG_MINUTES]   (a Release build with playclock_bench)
# LONG_MINUTES > 0 adds one flash-and-beep composition of that length (played in real time).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
long_min=${2:-0}
work=$build/bench-media/playclock
mkdir -p "$work"
gen() { [ -s "$work/$1" ] || ffmpeg -nostdin -v error -y "${@:2}" "$work/$1"; }
flash_beep() { # NAME SECONDS: white and a 1 kHz beep for the first 100 ms of every second
    gen "$1" -f lavfi -i "color=c=black:s=320x240:r=25:d=$2" \
        -f lavfi -i "aevalsrc=exprs='if(lt(mod(t,1),0.1),0.8*sin(2*PI*1000*t),0)':s=44100:d=$2" \
        -vf "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.1)'" \
        -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest
}
flash_beep flash_beep_31.mp4 31
# Frames that show their number (mod 256) as eight blocks, and a clip white for one frame a second.
gen index_60.mp4 -f lavfi -i color=black:s=320x240:r=25:d=60 \
    -vf "geq=lum='255*mod(floor(N/pow(2,floor(X/80)+4*floor(Y/120))),2)':cb=128:cr=128" \
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p
gen oneframe_20.mp4 -f lavfi -i color=black:s=640x360:r=25:d=20 \
    -vf "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n,25),0)'" \
    -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p

config=$work/zravedit.ini
printf '[General]\naudio.output=wav:%s\n' "$work/heard.wav" > "$config"
run() { echo "$1: $(ZRAVEDIT_CONFIG=$config "$build/bin/playclock_bench" "${@:2}" 2>/dev/null)"; }
echo "== play clock (25 fps composition, wav: sink; offsets are picture minus sound, ms;"
echo "   out_of_turn counts for index clips, white_onsets for flash clips)"
for load in idle busy; do
    flag=; [ "$load" = busy ] && flag=--busy
    run "flash and beep, 31 s, $load (30 flashes)" "$work/flash_beep_31.mp4" 31 $flag
    run "index clip, 60 s, $load" "$work/index_60.mp4" 60 $flag
    run "one-frame flashes, 20 s, $load (19 to see)" "$work/oneframe_20.mp4" 20 $flag
done
if [ "$long_min" -gt 0 ]; then
    flash_beep "flash_beep_${long_min}m.mp4" $((long_min * 60))
    run "flash and beep, $long_min min" "$work/flash_beep_${long_min}m.mp4" $((long_min * 60))
fi
