#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build in build/, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, and the thread-heavy suites
# under ThreadSanitizer in build-tsan/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zravedit-ccache}
jobs=$(nproc 2>/dev/null || echo 2)

"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZRAVEDIT_BENCH=OFF \
    -DZRAVEDIT_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$top/tests/support/lsan.supp" \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

if ctest --test-dir "$top/build" -N -L threads | grep -q "Total Tests: [1-9]"; then
    "$top/scripts/build.sh" "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DZRAVEDIT_BENCH=OFF \
        -DZRAVEDIT_SANITIZE=thread
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$top/tests/support/tsan.supp" \
        ctest --test-dir "$top/build-tsan" --output-on-failure -j "$jobs" -L threads
fi
