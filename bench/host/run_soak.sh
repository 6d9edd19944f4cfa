#!/usr/bin/env bash
# The editor over a long session, watched for growth: a composition of MINUTES minutes (30 by
# default) of movies with sound, pictures, sounds and recordings spread along the timeline and
# overlapping, opened in the editor window, played through, sought 1,000 times at random, 10 s
# recorded from a WAV file as the microphone, one minute exported (720p). Every 30 s the process's
# memory, descriptors, threads and the GUI thread's longest stall; at the end a verdict on growth.
# Usage: run_soak.sh [BUILD_DIR] [MINUTES]   (BUILD_DIR: a Release build with editor_soak;
#        SEEKS=N in the environment for fewer seeks)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
minutes=${2:-30}
soak=$build/bin/editor_soak
work=$build/bench-media/soak
mkdir -p "$work/home"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Recordings go to $HOME/ZRAVEdit, thumbnails below XDG_DATA_HOME: both into the work folder.
export ZRAVEDIT_CONFIG=$work/zravedit.ini XDG_DATA_HOME=$work/data HOME=$work/home

media() { [ -s "$work/$1" ] || ffmpeg -nostdin -v error -y "${@:2}" "$work/$1"; }
# 60 s of a test picture with the frame number (mod 256) as eight blocks in the top quarter, and a tone.
movie() {
    local w=${2%x*} h=${2#*x}
    media "$1" -f lavfi -i "testsrc2=s=$2:r=25:d=60" -f lavfi -i "color=black:s=64x16:r=25:d=60" \
        -f lavfi -i "sine=frequency=$3:duration=60" -filter_complex \
        "[1:v]geq=lum='255*mod(floor(N/pow(2,floor(X/16)+4*floor(Y/8))),2)':cb=128:cr=128,scale=$w:$((h / 4)):flags=neighbor[i];[0:v][i]overlay=0:0[v]" \
        -map "[v]" -map 2:a -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest
}
movie movie1.mp4 1280x720 440
movie movie2.mp4 640x360 660
movie movie3.mp4 960x540 880
media picture1.png -f lavfi -i mandelbrot=s=1280x720 -frames:v 1
media picture2.jpg -f lavfi -i testsrc2=s=640x360 -frames:v 1
media sound1.mp3 -f lavfi -i "sine=frequency=330:duration=60"
media sound2.flac -f lavfi -i "sine=frequency=550:duration=60"
# A recording as the microphone plug-in writes one, and the microphone's input.
media voice.wav -f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*220*t)*sin(2*PI*2*t)':s=44100:d=60" -ac 2 -c:a pcm_s16le
media mic.wav -f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*300*t)':s=44100:d=30" -ac 2 -c:a pcm_s16le

project=$work/m$minutes/soak.zrproj
"$soak" make "$project" "$work" --minutes "$minutes" 2>"$work/make.log"
rm -rf "$work/home/ZRAVEdit"
log=$work/soak-m$minutes.out
"$soak" run "$project" "$work" --seeks "${SEEKS:-1000}" 2>"$work/soak-m$minutes.err" | tee "$log"

# The exported minute, as FFmpeg reads it.
range=$(sed -n 's/^export: .*range_s=\([0-9.]*\)-\([0-9.]*\).*/\1 \2/p' "$log")
out=$(dirname "$project")/soak-export.mp4
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out" 2>/dev/null || echo 0)
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
    "$out" 2>/dev/null || echo 0)
echo "exported file: duration_s=$duration video_frames=$frames (range ${range:-none})"
awk -v d="$duration" -v r="$range" 'BEGIN { split(r, a, " "); want = a[2] - a[1];
    ok = want > 0 && d - want < 0.5 && want - d < 0.5
    print "verdict export: " (ok ? "ok" : "FAILED") " (" d " s for a " want " s range)" }'

# Growth: memory at the end (back at the start, paused) against after the first minute of play,
# with a margin of 10% or 32 MB; descriptors and threads at the end against after opening.
awk '/^summary:/ {
        for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        margin = v["rss_played_1min_mb"] * 0.10; if (margin < 32) margin = 32
        grew = v["rss_end_mb"] - v["rss_played_1min_mb"]
        print "verdict rss: " (grew > margin ? "GREW" : "ok") " (end " v["rss_end_mb"] " MB, after the first minute of play " \
            v["rss_played_1min_mb"] " MB, margin " margin " MB; start " v["rss_start_mb"] ", peak " v["rss_hwm_mb"] \
            " MB, end after malloc_trim " v["rss_end_trimmed_mb"] " MB)"
        print "verdict fds: " (v["fds_end"] > v["fds_start"] ? "GREW" : "ok") " (" v["fds_start"] " -> " v["fds_end"] ")"
        print "verdict threads: " (v["threads_end"] > v["threads_start"] ? "GREW" : "ok") " (" v["threads_start"] \
            " -> " v["threads_end"] ")"
    }
    /^gui_stall_max_ms=/ { print "longest GUI stall: " $0 }' "$log"
