#!/usr/bin/env bash
# Runs the decoder benchmarks and FFmpeg's own tools on the same generated 1080p and 2160p input,
# and prints each figure with its ratio. Usage: run_decoder_bench.sh [BUILD_DIR] [PLAYER_SECONDS]
# BUILD_DIR should be a Release build with decoder_bench built (default: build).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-60}
bench=$build/bin/decoder_bench
work=$build/bench-media
mkdir -p "$work"
clip=$work/bench_1080p25_b3.mp4

# 20 s of 1920x1080 at 25 fps, camera-like (moving picture with grain), H.264 at 8 Mb/s with three
# B-frames and a keyframe every 2 s; 8 s of the same at 3840x2160 for the sequential figures.
make_clip() { # OUT SIZE SECONDS RATE
    [ -s "$1" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=$2:r=25:d=$3" -vf "noise=alls=10:allf=t" \
        -c:v libx264 -preset veryfast -g 50 -keyint_min 50 -bf 3 -b:v "$4" -pix_fmt yuv420p "$1"
}
make_clip "$clip" 1920x1080 20 8M
clip4k=$work/bench_2160p25.mp4
make_clip "$clip4k" 3840x2160 8 24M
for i in 1 2 3 4; do
    [ -s "$work/player$i.mp4" ] || cp "$clip" "$work/player$i.mp4"
done

now() { date +%s.%N; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
frames_of() { ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

# The machine may be shared: the programs alternate, five pairs, and the median of the pair ratios counts.
pairs="1 2 3 4 5"

# Frame rate of ffmpeg's own tool converting every frame to BGRA (extra: a filter before it), and
# its CPU time per frame: "fps cpu_ms".
ffmpeg_fps() { # CLIP FRAMES [FILTER]
    local t0 t1 out
    t0=$(now)
    out=$(ffmpeg -nostdin -hide_banner -nostats -benchmark -threads auto -i "$1" ${3:+-vf "$3"} -pix_fmt bgra \
        -f null - 2>&1 | grep '^bench: utime')
    t1=$(now)
    awk -v n="$2" -v a="$t0" -v b="$t1" -v u="$(echo "$out" | field utime)" -v s="$(echo "$out" | field stime)" \
        'BEGIN { printf "%.1f %.2f", n / (b - a), 1000 * (u + s) / n }'
}

sequential() { # TITLE CLIP DIVIDE FILTER
    local n ff ffps ours ratios="" cpu_ratios="" all=""
    n=$(frames_of "$2")
    for r in $pairs; do
        ff=$(ffmpeg_fps "$2" "$n" "$4")
        ffps=${ff% *}
        ours=$("$bench" seq "$2" "$3")
        all="$all $(echo "$ours" | field fps)/$ffps"
        ratios="$ratios $(ratio "$(echo "$ours" | field fps)" "$ffps")"
        cpu_ratios="$cpu_ratios $(ratio "${ff#* }" "$(echo "$ours" | field cpu_ms_per_frame)")"
    done
    echo "$1: zravedit/ffmpeg fps per pair:$all (load $(cut -d' ' -f1-3 /proc/loadavg))"
    echo "$1: median ratio $(echo $ratios | tr ' ' '\n' | median) (target >= 1.2);" \
        "CPU per frame, ffmpeg/zravedit: $(echo $cpu_ratios | tr ' ' '\n' | median)"
}

echo "== sequential to BGRA, getVideoFrame(t, 1) vs ffmpeg -threads auto -pix_fmt bgra -f null -"
sequential "1080p" "$clip" 1 ""
sequential "2160p" "$clip4k" 1 ""
echo "== sequential to the half-size preview, getVideoFrame(t, 2) vs ffmpeg -vf scale=iw/2:ih/2 -pix_fmt bgra"
sequential "1080p half" "$clip" 2 "scale=iw/2:ih/2:flags=fast_bilinear"

echo "== random access, 50 seeded times, vs the floor (seek to the keyframe, decode to t, one conversion)"
echo "   refs: the floor decoding only referenced frames, the bound for any exact seek that skips the rest"
med_ratios="" ; p95_ratios="" ; bound_ratios=""
for r in $pairs; do
    ours=$("$bench" random "$clip" 50 "$r")
    floor=$("$bench" floor "$clip" 50 "$r")
    refs=$("$bench" refs "$clip" 50 "$r")
    echo "seed $r: zravedit $ours | floor $floor | $refs (load $(cut -d' ' -f1-3 /proc/loadavg))"
    med_ratios="$med_ratios $(ratio "$(echo "$ours" | field median_ms)" "$(echo "$floor" | field median_ms)")"
    p95_ratios="$p95_ratios $(ratio "$(echo "$ours" | field p95_ms)" "$(echo "$floor" | field p95_ms)")"
    bound_ratios="$bound_ratios $(ratio "$(echo "$refs" | field median_ms)" "$(echo "$floor" | field median_ms)")"
done
echo "random: median ratio $(echo $med_ratios | tr ' ' '\n' | median) (target <= 0.7)," \
    "p95 ratio $(echo $p95_ratios | tr ' ' '\n' | median) (target <= 0.8);" \
    "refs/floor median $(echo $bound_ratios | tr ' ' '\n' | median)"
full=$(ZRAVEDIT_NO_SEEK_SHORTCUT=1 "$bench" random "$clip" 50 1)
echo "for comparison, seed 1 with every frame decoded on the way: $full"

echo "== scrubbing, 100 requests: backwards 40 ms at a time, and at random inside 4 s"
for how in back window; do
    meds="" ; p95s=""
    for r in $pairs; do
        out=$("$bench" scrub "$clip" "$how" 100 "$r")
        meds="$meds $(echo "$out" | field median_ms)"
        p95s="$p95s $(echo "$out" | field p95_ms)"
    done
    echo "scrub $how: per-run medians$meds ms; median $(echo $meds | tr ' ' '\n' | median) ms," \
        "p95 $(echo $p95s | tr ' ' '\n' | median) ms (target: median <= 10 ms)"
done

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
