#!/usr/bin/env bash
# A longer run of the random edit sequences than the test suite's: builds the Release test in
# build/ and runs SEQUENCES seeded sequences of STEPS gestures from FIRST_SEED:
#   scripts/edit-sequences.sh [SEQUENCES=2000] [STEPS=400] [FIRST_SEED=1]
# A failing seed prints its shortest failing sequence; ZRTEST_EDIT_LOG=1 prints every sequence.
# The test program runs directly (the suite's time limit would stop a long run); the last 20 MB of
# what the editor writes on its standard error go to build/edit-sequences.log (a whole 1,000 x 300
# run writes about 700 MB), the test's verdict to the terminal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
"$top/scripts/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zravedit-ccache}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target editmodel_tests
cd "$build/tests"
QT_QPA_PLATFORM=offscreen ZRAVEDIT_BUILD_DIR="$build" \
    ZRAVEDIT_MODULE_DIR="$build/lib/zravedit/modules" ZRAVEDIT_PLUGIN_DIR="$build/lib/zravedit/plugins" \
    ZRTEST_EDIT_SEQUENCES=${1:-2000} ZRTEST_EDIT_STEPS=${2:-400} ZRTEST_EDIT_FIRST_SEED=${3:-1} \
    "$build/tests/editmodel_tests" --gtest_filter='*.RandomEdits*' 2> >(tail -c 20000000 >"$build/edit-sequences.log")
