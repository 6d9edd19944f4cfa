#!/usr/bin/env bash
# The recorder's native back end on a wav: capture source: CPU per second of capture and the lag
# from capture to file. Usage: run_record_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-10}
work=$build/bench-media/record
mkdir -p "$work"
source=$work/tone.wav
[ -s "$source" ] || ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$((seconds + 5))" \
    -ac 2 -c:a pcm_s16le "$source"
"$build/bin/record_bench" "wav:$source" "$seconds" "$work/out.wav"
