#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build in build/, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, and the thread-heavy suites
# under ThreadSanitizer in build-tsan/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zravedit-ccache}
# Paths below the checkout are hashed relative to it, and debug builds do not hash their folder, so
# every clone of the project shares the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
jobs=$(nproc 2>/dev/null || echo 2)

"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZRAVEDIT_BENCH=OFF \
    -DZRAVEDIT_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$top/tests/support/lsan.supp" \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

# Only the suites labelled "threads" are built and run under ThreadSanitizer.
threaded=$(ctest --test-dir "$top/build" -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ -n "$threaded" ]; then
    targets=()
    for t in $threaded; do targets+=(--target "$t"); done
    if [ ! -f "$top/build-tsan/CMakeCache.txt" ]; then
        cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DZRAVEDIT_BENCH=OFF -DZRAVEDIT_SANITIZE=thread
    else
        # Configured again, so targets added since the last run exist there too.
        cmake "$top/build-tsan" >/dev/null
    fi
    cmake --build "$top/build-tsan" -j "$jobs" "${targets[@]}"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$top/tests/support/tsan.supp" \
        ctest --test-dir "$top/build-tsan" --output-on-failure -j "$jobs" -L threads
fi

# A short fuzz smoke: every libFuzzer target mutates its seeds for a few seconds (clang, ASan+UBSan,
# in build-fuzz/); a crash fails the run and leaves its input in build-fuzz/crashes/.
"$top/scripts/fuzz.sh" "${ZRAVEDIT_FUZZ_SECONDS:-15}"
