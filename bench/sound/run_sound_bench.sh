#!/usr/bin/env bash
# The cost of sound and of playback, against FFmpeg's own tools on the same generated input.
# Usage: run_sound_bench.sh [BUILD_DIR] [SECONDS]   (a Release build with sound_bench and zrmedia)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-60}
work=$build/bench-media/sound
mkdir -p "$work"
gen() { [ -s "$work/$1" ] || ffmpeg -nostdin -v error -y "${@:2}" "$work/$1"; }
tone() { echo "sine=frequency=$1:sample_rate=$2:duration=$seconds"; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Eight sources of mixed formats and rates.
gen s1.wav -f lavfi -i "$(tone 440 48000)" -ac 6 -c:a pcm_s16le
gen s2.wav -f lavfi -i "$(tone 330 22050)" -ac 1 -c:a pcm_s16le
gen s3.mp3 -f lavfi -i "$(tone 550 44100)" -ac 2 -c:a libmp3lame
gen s4.flac -f lavfi -i "$(tone 660 96000)" -ac 2 -c:a flac
gen s5.ogg -f lavfi -i "$(tone 770 32000)" -ac 2 -c:a libvorbis
gen s6.m4a -f lavfi -i "$(tone 880 48000)" -ac 2 -c:a aac
gen s7.wav -f lavfi -i "$(tone 220 44100)" -ac 2 -c:a pcm_s16le
gen s8.mp3 -f lavfi -i "$(tone 990 48000)" -ac 2 -c:a libmp3lame
sources=("$work"/s1.wav "$work"/s2.wav "$work"/s3.mp3 "$work"/s4.flac "$work"/s5.ogg "$work"/s6.m4a "$work"/s7.wav "$work"/s8.mp3)

echo "== sound: 8 sources read, resampled to 44.1 kHz stereo and mixed, $seconds s of clock"
ours=$("$build/bin/sound_bench" "$seconds" "${sources[@]}")
echo "zravedit: $ours"
inputs=()
for s in "${sources[@]}"; do inputs+=(-i "$s"); done
ff_cpu=$( { /usr/bin/time -f "%U %S" ffmpeg -nostdin -v error "${inputs[@]}" -filter_complex \
    "amix=inputs=8:normalize=0,aresample=44100,aformat=sample_fmts=s16:channel_layouts=stereo" -f null - ; } 2>&1 \
    | tail -1 | awk '{ print $1 + $2 }')
ff_per=$(awk -v c="$ff_cpu" -v s="$seconds" 'BEGIN { printf "%.4f", c / s }')
our_per=$(echo "$ours" | field cpu_per_sound_s)
echo "ffmpeg amix of the same 8: cpu_per_sound_s=$ff_per; ratio $(ratio "$our_per" "$ff_per")" \
    "(target: under 0.05 CPU seconds per second of sound)"

# Playback: 1920x1080 at 25 fps with sound, alone and four at once, into the null sink.
clip_s=20
gen play1080.mp4 -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$clip_s" -f lavfi -i "$(tone 440 48000 | sed "s/$seconds/$clip_s/")" \
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -shortest
# Copies, so that the four players do not share decoding instances of one stream.
for i in 2 3 4; do
    [ -s "$work/play1080_$i.mp4" ] || cp "$work/play1080.mp4" "$work/play1080_$i.mp4"
done
config=$work/zravedit.ini
printf '[General]\naudio.output=null\n' > "$config"
play() {
    local label=$1
    shift
    local out
    out=$( { ZRAVEDIT_CONFIG=$config /usr/bin/time -f "time: %e %U %S %M" "$build/bin/zrmedia" play "$@" 2>&1 >&3 | grep '^time:'; } 3>&1 )
    local summary timing
    summary=$(echo "$out" | grep '^frames=')
    timing=$(echo "$out" | grep '^time:')
    echo "$timing $summary" | awk -v label="$label" '{
        wall = $2; cpu = $3 + $4; rss = $5 / 1024; split($6, f, "=");
        printf "%s: %s %s %s %s %s; achieved %.1f fps, cpu %.0f%% of one core, peak RSS %.0f MB\n",
            label, $6, $7, $8, $9, $10, f[2] / wall, 100 * cpu / wall, rss }'
}
echo "== zrmedia play (preview mode, null sink, $clip_s s of clip; three alternating runs, as the machine's load varies;"
echo "   frames are the pictures shown, each at its time; achieved fps counts them per second of wall time)"
for run in 1 2 3; do
    play "one 1080p clip, run $run" "$work/play1080.mp4"
    play "four 1080p clips, run $run" "$work/play1080.mp4" "$work/play1080_2.mp4" "$work/play1080_3.mp4" "$work/play1080_4.mp4"
done
ff_play=$( { /usr/bin/time -f "%e %U %S" ffmpeg -nostdin -v error -re -i "$work/play1080.mp4" -f null - ; } 2>&1 | tail -1 \
    | awk '{ printf "%.0f", 100 * ($2 + $3) / $1 }')
echo "ffmpeg -re -i clip -f null (real-time decode of picture and sound): cpu ${ff_play}% of one core"
