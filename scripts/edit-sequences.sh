#!/usr/bin/env bash
# A longer run of the random edit sequences than the test suite's: builds the Release test in
# build/ and runs SEQUENCES seeded sequences of STEPS gestures from FIRST_SEED:
#   scripts/edit-sequences.sh [SEQUENCES=2000] [STEPS=400] [FIRST_SEED=1]
# A failing seed prints its shortest failing sequence; ZRTEST_EDIT_LOG=1 prints every sequence.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zravedit-ccache}
[ -f "$top/build/CMakeCache.txt" ] || cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$top/build" -j "$(nproc 2>/dev/null || echo 2)" --target editmodel_tests
ZRTEST_EDIT_SEQUENCES=${1:-2000} ZRTEST_EDIT_STEPS=${2:-400} ZRTEST_EDIT_FIRST_SEED=${3:-1} \
    ctest --test-dir "$top/build" -R '^editmodel_tests$' --output-on-failure --timeout 36000
