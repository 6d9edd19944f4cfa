#!/usr/bin/env bash
# Installs what is missing, builds the editor into build/ and starts it with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=Release
exec "$top/build/bin/launcher" "$@"
