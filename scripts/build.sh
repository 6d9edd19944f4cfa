#!/usr/bin/env bash
# Configures (once) and builds a tree: build.sh DIR [cmake options...]. Reuses what is there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$dir" "$@"
else
    cmake "$dir" "$@" >/dev/null
fi
cmake --build "$dir" -j "$jobs"
