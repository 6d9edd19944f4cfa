#!/usr/bin/env bash
# The waveform of a 1-hour sound file (stereo MP3, 44100 Hz, 128 kb/s, music-like: tones that come
# and go over noise): the waveform manager's first peaks, its whole scan (on its low-priority
# thread) and its cached read, the same scan at the usual priority, against
# `ffmpeg -filter_complex showwavespic` drawing the same file, alternating, RUNS times each.
# Usage: run_waveform_bench.sh [BUILD_DIR] [RUNS]   (BUILD_DIR: a Release build with waveform_bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
runs=${2:-3}
bench=$build/bin/waveform_bench
work=$build/bench-media/waveform
mkdir -p "$work"
sound=$work/hour.mp3
if [ ! -s "$sound" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=220:d=3600:sample_rate=44100" \
        -f lavfi -i "anoisesrc=d=3600:c=pink:a=0.05:r=44100" \
        -filter_complex "[0]volume='0.5+0.4*sin(t/7)':eval=frame[a];[a][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
        -c:a libmp3lame -b:a 128k "$sound"
fi

now() { date +%s.%N; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "== $(basename "$sound"): $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$sound") s"
ours_first=(); ours_total=(); ours_cached=(); ours_scan=(); theirs=()
for i in $(seq 1 "$runs"); do
    line=$("$bench" "$work/cache" "$sound" 2>/dev/null)
    echo "waveform manager, run $i: $line"
    ours_first+=("$(echo "$line" | field first_ms)")
    ours_total+=("$(echo "$line" | field total_ms)")
    ours_cached+=("$(echo "$line" | field cached_ms)")
    ours_scan+=("$(echo "$line" | field scan_ms)")
    t0=$(now)
    ffmpeg -nostdin -v error -y -i "$sound" -filter_complex "showwavespic=s=1920x120:split_channels=0" \
        -frames:v 1 "$work/showwavespic.png"
    t1=$(now)
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    echo "ffmpeg showwavespic, run $i: total_ms=$ms"
    theirs+=("$ms")
done
first=$(printf '%s\n' "${ours_first[@]}" | median)
total=$(printf '%s\n' "${ours_total[@]}" | median)
cached=$(printf '%s\n' "${ours_cached[@]}" | median)
scan=$(printf '%s\n' "${ours_scan[@]}" | median)
ff=$(printf '%s\n' "${theirs[@]}" | median)
echo "median of $runs: first peaks $first ms, all peaks $total ms (niced), from the cache $cached ms," \
    "the scan at the usual priority $scan ms; ffmpeg showwavespic $ff ms (one picture, nothing until the end)"
echo "scan / showwavespic: $(ratio "$scan" "$ff"); all peaks (niced) / showwavespic: $(ratio "$total" "$ff");" \
    "first peaks / showwavespic: $(ratio "$first" "$ff")"
