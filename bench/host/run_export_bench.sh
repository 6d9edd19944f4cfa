#!/usr/bin/env bash
# The export against FFmpeg's own filter graph on the same composition: clip A 0-10 s, clip B's
# first 5 s after it, an RGBA still over the bottom-right quarter, 1920x1080 at 25 fps, libx264
# preset veryfast CRF 23 and AAC 160 kb/s. zrrender and ffmpeg run alternately, RUNS times each;
# wall time, frames per second, CPU use (of all cores) and peak memory of each, and the ratio.
# Then the same composition with every clip keyed (moving 100 px right over its span, turning 5
# degrees, fading in over its first second) against the still one and against ffmpeg doing the
# same motion with rotate, fade and overlay x expressions, and x264 alone encoding the pictures of
# each. Then a long export (MINUTES, default 10) in one process: its memory at the start, every
# tenth and at the end.
# Usage: run_export_bench.sh [BUILD_DIR] [RUNS] [MINUTES]   (BUILD_DIR: a Release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-3}
minutes=${3:-10}
work=$build/bench-media/export
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ZRAVEDIT_CONFIG=$work/zravedit.ini XDG_DATA_HOME=$work/data ZRAVEDIT_LOG_LEVEL=2

media() { [ -s "$work/$1" ] || ffmpeg -nostdin -v error -y "${@:2}" "$work/$1"; }
media a.mp4 -f lavfi -i testsrc2=s=1920x1080:r=25:d=10 -f lavfi -i sine=frequency=440:duration=10 \
    -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest
media b.mp4 -f lavfi -i "testsrc2=s=1920x1080:r=25:d=5" -f lavfi -i sine=frequency=660:duration=5 \
    -vf "hue=h=120" -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest
# Half transparent, with an opaque border: the still is blended, not copied.
media still.png -f lavfi -i mandelbrot=s=960x540 -frames:v 1 \
    -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(min(min(X,Y),min(W-X,H-Y)),20),255,128)'"
"$build/bin/export_bench" make "$work/bench.zrproj" "$work/a.mp4" "$work/b.mp4" "$work/still.png" >/dev/null

# Seconds, CPU % and peak kB of one command, as GNU time reports them.
timed() { /usr/bin/time -f "%e %P %M" -o "$work/time.txt" "$@" >/dev/null 2>&1; cat "$work/time.txt"; }
ours() { timed "$build/bin/zrrender" "$work/bench.zrproj" "$work/ours.mp4"; }
theirs() {
    timed ffmpeg -nostdin -y -i "$work/a.mp4" -t 5 -i "$work/b.mp4" -loop 1 -t 15 -framerate 25 -i "$work/still.png" \
        -filter_complex "[0:v][0:a][1:v][1:a]concat=n=2:v=1:a=1[v][a];[v][2:v]overlay=960:540:shortest=1[out]" \
        -map "[out]" -map "[a]" -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p \
        -c:a aac -b:a 160k -ar 44100 -ac 2 "$work/theirs.mp4"
}

frames=375
# Runs COMMAND of run $run once, prints its line under LABEL and adds its seconds to TOTAL (a
# variable's name) and its CPU seconds to TOTAL_cpu: measure LABEL TOTAL COMMAND
measure() {
    local label=$1 total=$2 cpu_total=${2}_cpu s cpu kb
    read -r s cpu kb < <("$3")
    echo "run $run $label: seconds=$s fps=$(echo "$frames / $s" | bc -l | xargs printf %.1f) cpu=$cpu peak_rss_mb=$((kb / 1024))"
    printf -v "$total" %s "$(echo "${!total:-0} + $s" | bc -l)"
    printf -v "$cpu_total" %s "$(echo "${!cpu_total:-0} + $s * ${cpu%\%} / 100" | bc -l)"
}
# A's speed against B's from the totals measure gave them (B's time over A's), by wall time and by
# CPU time; under other load the CPU time is the steadier: ratio A B
ratio() {
    local a=${1}_cpu b=${2}_cpu
    echo "$(echo "${!2} / ${!1}" | bc -l | xargs printf %.2f) by wall, $(echo "${!b} / ${!a}" | bc -l | xargs printf %.2f) by CPU"
}

echo "== 15 s at 1920x1080 25 fps, libx264 veryfast CRF 23 + AAC; $(nproc) cores"
for run in $(seq "$runs"); do
    measure zrrender total_ours ours
    measure "ffmpeg  " total_theirs theirs
done
echo "speed zrrender/ffmpeg = $(ratio total_ours total_theirs)"
echo "frames: zrrender $(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$work/ours.mp4")," \
    "ffmpeg $(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$work/theirs.mp4")"

echo "== the same with keyed position, rotation and opacity on every clip"
"$build/bin/export_bench" animate "$work/bench.zrproj" "$work/motion.zrproj"
keyed() { timed "$build/bin/zrrender" "$work/motion.zrproj" "$work/motion.mp4"; }
# Each clip as zrrender keys it: x = its left edge moving 100 px over its span, the angle
# 5 degrees over it, alpha rising over its first second; B starts at 10 s on the main clock.
moving() {
    timed ffmpeg -nostdin -y -i "$work/a.mp4" -t 5 -i "$work/b.mp4" -loop 1 -t 15 -framerate 25 -i "$work/still.png" \
        -f lavfi -i color=c=black:s=1920x1080:r=25:d=15 -filter_complex \
        "[0:v]format=rgba,rotate=a='5*PI/180*t/10':c=none,fade=t=in:d=1:alpha=1[a];
         [1:v]format=rgba,rotate=a='5*PI/180*t/5':c=none,fade=t=in:d=1:alpha=1,setpts=PTS+10/TB[b];
         [2:v]format=rgba,rotate=a='5*PI/180*t/15':c=none,fade=t=in:d=1:alpha=1[s];
         [3:v][a]overlay=x='10*t':y=0:eof_action=pass[ma];[ma][b]overlay=x='20*(t-10)':y=0:eof_action=pass[mb];
         [mb][s]overlay=x='960+100*t/15':y=540:shortest=1[out];[0:a][1:a]concat=n=2:v=0:a=1[au]" \
        -map "[out]" -map "[au]" -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p \
        -c:a aac -b:a 160k -ar 44100 -ac 2 "$work/moving.mp4"
}
for run in $(seq "$runs"); do
    measure "zrrender still" total_still ours
    measure "zrrender keyed" total_keyed keyed
    measure "ffmpeg keyed  " total_moving moving
done
echo "speed keyed/still = $(ratio total_keyed total_still)"
echo "speed keyed zrrender/ffmpeg = $(ratio total_keyed total_moving)"

# What the encoder alone makes of the two: the pictures zrrender wrote, decoded again and piped into
# x264 with the same settings. Moving pictures cost it more, whoever draws them, so the ratio of
# these two bounds keyed/still above.
encoded() {
    ffmpeg -nostdin -v error -i "$work/$1" -f rawvideo -pix_fmt yuv420p - |
        timed ffmpeg -nostdin -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 25 -i - \
            -c:v libx264 -preset veryfast -crf 23 -f null -
}
encode_still() { encoded ours.mp4; }
encode_keyed() { encoded motion.mp4; }
for run in $(seq "$runs"); do
    measure "x264 alone still" total_enc_still encode_still
    measure "x264 alone keyed" total_enc_keyed encode_keyed
done
echo "encoder alone keyed/still = $(ratio total_enc_keyed total_enc_still)"

if [ "$minutes" -gt 0 ]; then
    echo "== $minutes min export in one process"
    "$build/bin/export_bench" make "$work/long.zrproj" "$work/a.mp4" "$work/b.mp4" "$work/still.png" $((minutes * 4)) >/dev/null
    "$build/bin/export_bench" render "$work/long.zrproj" "$work/long.mp4" 2>/dev/null
    rm -f "$work/long.mp4"
fi
