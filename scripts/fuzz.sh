#!/usr/bin/env bash
# Builds every libFuzzer target with clang under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ and runs each for SECONDS (default 60) from its seed corpus and dictionary:
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs collect in build-fuzz/corpus/<target>/, crashes in build-fuzz/crashes/<target>/.
# The summary line of each run (executions, speed, corpus) is printed at the end; the status is
# that of the first target that failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
"$top/scripts/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zravedit-ccache}
jobs=$(nproc 2>/dev/null || echo 2)
build=$top/build-fuzz

# target, seed corpus, dictionary (relative to fuzz/; empty when none)
all=(
    "fuzz_project project/corpus project/project.dict"
    "fuzz_editor_project editor/corpus editor/editor.dict"
    "fuzz_clips clips/corpus clips/clips.dict"
    "fuzz_wav media/wav_corpus media/wav.dict"
    "fuzz_picture media/picture_corpus media/picture.dict"
    "fuzz_peaks peaks/corpus -"
    "decoder_fuzzer - -"
    "probe_record_fuzzer decoder/probe_record_corpus -"
    "value_read_fuzzer - -"
    "valueqt_read_fuzzer - -"
    "keyframes_fuzzer keyframes/corpus -"
)
chosen=()
for entry in "${all[@]}"; do
    name=${entry%% *}
    if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
        chosen+=("$entry")
    fi
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZRAVEDIT_FUZZ=ON \
        -DZRAVEDIT_SANITIZE=address,undefined -DZRAVEDIT_TESTS=OFF -DZRAVEDIT_BENCH=OFF
else
    cmake "$build" >/dev/null
fi
targets=()
for entry in "${chosen[@]}"; do targets+=(--target "${entry%% *}"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"

status=0
summary=()
for entry in "${chosen[@]}"; do
    read -r name seeds dict <<<"$entry"
    corpus=$build/corpus/$name
    crashes=$build/crashes/$name
    mkdir -p "$corpus" "$crashes"
    args=(-max_total_time="$seconds" -close_fd_mask=2 -artifact_prefix="$crashes/" -print_final_stats=1)
    [ "$dict" != "-" ] && args+=(-dict="$top/fuzz/$dict")
    dirs=("$corpus")
    [ "$seeds" != "-" ] && dirs+=("$top/fuzz/$seeds")
    log=$build/$name.log
    echo "== $name: $seconds s"
    if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=0 \
        "$build/bin/$name" "${args[@]}" "${dirs[@]}" >"$log" 2>&1; then
        echo "!! $name failed; see $log and $crashes"
        tail -n 40 "$log"
        [ $status -ne 0 ] || status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    summary+=("$name: ${runs:-?} executions in $seconds s, corpus $(ls "$corpus" | wc -l) files")
done
printf '%s\n' "${summary[@]}"
exit $status
