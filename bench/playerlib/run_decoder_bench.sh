#!/usr/bin/env bash
# Runs the decoder benchmarks and FFmpeg's own tools on the same generated 1080p input, and prints
# each figure with its ratio. Usage: run_decoder_bench.sh [BUILD_DIR] [PLAYER_SECONDS]
# BUILD_DIR should be a Release build with decoder_bench built (default: build).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-60}
bench=$build/bin/decoder_bench
work=$build/bench-media
mkdir -p "$work"
clip=$work/bench_1080p25.mp4

# 20 s of 1920x1080 at 25 fps, H.264 with B-frames and a keyframe every 2 s.
if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=20 \
        -c:v libx264 -preset veryfast -g 50 -keyint_min 50 -pix_fmt yuv420p "$clip"
fi
for i in 1 2 3 4; do
    [ -s "$work/player$i.mp4" ] || cp "$clip" "$work/player$i.mp4"
done

now() { date +%s.%N; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

frames=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$clip")

# The machine may be shared: each pair runs three times, alternating, and the best of each side counts.
best() { sort -g | head -1; }
rounds="1 2 3"

echo "== sequential playback, getVideoFrame(t, 1), memory mode unset (best of 3)"
ff_all="" ; our_all=""
for r in $rounds; do
    t0=$(now)
    ffmpeg -nostdin -v error -threads auto -i "$clip" -pix_fmt bgra -f null -
    t1=$(now)
    ff_all="$ff_all $(awk -v n="$frames" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n / (b - a) }')"
    our_all="$our_all $("$bench" seq "$clip" | field fps)"
done
ff_fps=$(echo $ff_all | tr ' ' '\n' | sort -g | tail -1)
our_fps=$(echo $our_all | tr ' ' '\n' | sort -g | tail -1)
echo "ffmpeg -pix_fmt bgra -f null: fps$ff_all; zravedit: fps$our_all"
echo "best: ffmpeg $ff_fps fps, zravedit $our_fps fps, ratio $(ratio "$our_fps" "$ff_fps") (target >= 1.0)"

echo "== random access, 50 seeded times (best of 3)"
our_med="" ; our_p95="" ; fl_med="" ; fl_p95=""
for r in $rounds; do
    ours=$("$bench" random "$clip" 50 7)
    floor=$("$bench" floor "$clip" 50 7)
    echo "zravedit: $ours | bare FFmpeg seek+decode: $floor"
    our_med="$our_med $(echo "$ours" | field median_ms)"; our_p95="$our_p95 $(echo "$ours" | field p95_ms)"
    fl_med="$fl_med $(echo "$floor" | field median_ms)"; fl_p95="$fl_p95 $(echo "$floor" | field p95_ms)"
done
m1=$(echo $our_med | tr ' ' '\n' | best); m2=$(echo $fl_med | tr ' ' '\n' | best)
p1=$(echo $our_p95 | tr ' ' '\n' | best); p2=$(echo $fl_p95 | tr ' ' '\n' | best)
echo "best: median $m1 ms vs $m2 ms, ratio $(ratio "$m1" "$m2") (target <= 1.2); p95 $p1 ms vs $p2 ms, ratio $(ratio "$p1" "$p2")"

echo "== four real-time players, preview mode, $seconds s"
"$bench" players "$seconds" "$work"/player1.mp4 "$work"/player2.mp4 "$work"/player3.mp4 "$work"/player4.mp4

echo "== thumbnails, getMovieImage(path, pos, 160, -1), 10 positions"
ours=$("$bench" thumbs "$clip" 10)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")
t0=$(now)
for i in 0 1 2 3 4 5 6 7 8 9; do
    pos=$(awk -v d="$duration" -v i="$i" 'BEGIN { printf "%.3f", d * (2 * i + 1) / 20 }')
    ffmpeg -nostdin -v error -y -ss "$pos" -i "$clip" -frames:v 1 -vf scale=160:-2 "$work/thumb.png"
done
t1=$(now)
ff_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 100 }')
echo "zravedit: $ours"
echo "ffmpeg -ss POS -frames:v 1 -vf scale=160:-2 (one process each): mean_ms=$ff_ms;" \
    "ratio $(ratio "$(echo "$ours" | field mean_ms)" "$ff_ms")"
