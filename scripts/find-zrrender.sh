# shellcheck shell=bash
# Sourced by the render scripts: sets zrrender to $ZRRENDER, else the zrrender on PATH, else the one
# this checkout built (build/bin), as an absolute path, and says on standard error which it is.
# $1: the name the messages start with.
find_zrrender() {
    local me=$1 built
    built=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/bin/zrrender
    if [ -n "${ZRRENDER:-}" ]; then
        zrrender=$(command -v -- "$ZRRENDER") || { echo "$me: ZRRENDER=$ZRRENDER is not a program" >&2; exit 1; }
        echo "$me: zrrender: $zrrender (ZRRENDER)" >&2
    elif zrrender=$(command -v zrrender); then
        echo "$me: zrrender: $zrrender (on PATH)" >&2
    elif [ -x "$built" ]; then
        zrrender=$built
        echo "$me: zrrender: $zrrender (this checkout's build)" >&2
    else
        echo "$me: no zrrender: none on PATH, none in $built (scripts/build.sh build), and ZRRENDER is not set" >&2
        exit 1
    fi
    [[ $zrrender == /* ]] || zrrender=$(realpath -- "$zrrender")
}
