# shellcheck shell=bash
# Sourced by the render scripts: what render-many.sh and render-slurm.sh do alike.

# find_zrrender NAME: sets zrrender to $ZRRENDER, else the zrrender on PATH, else the one this
# checkout built (build/bin), as an absolute path, and says on standard error which it is. NAME
# starts the messages.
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

# make_plan DIR PROJECT PARTS OPTION...: writes zrrender's plan into DIR/plan (its log into
# DIR/plan.log) and sets frames to the frames the joined file must have. The parts DIR holds from
# an earlier run (DIR/part-*) are kept only when they were made for the same plan and options.
# Calls the script's fail on an error.
make_plan() {
    local dir=$1 project=$2 parts=$3
    shift 3
    if ! "$zrrender" "$project" --plan "$parts" "$@" >"$dir/plan.new" 2>"$dir/plan.log"; then
        cat "$dir/plan.log" >&2
        fail "cannot plan $project"
    fi
    echo "$zrrender $project $*" >>"$dir/plan.new"
    if cmp -s "$dir/plan.new" "$dir/plan"; then
        rm "$dir/plan.new"
    else
        rm -f "$dir"/part-* "$dir/jobs"
        mv "$dir/plan.new" "$dir/plan"
    fi
    # shellcheck disable=SC2034 # for the caller
    frames=$(sed -n 's/^zrrender: [0-9]* parts, \([0-9]*\) frames$/\1/p' "$dir/plan.log")
}
