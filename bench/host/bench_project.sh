# shellcheck shell=bash
# Sourced by the render benches: bench_project WORK SECONDS BUILD makes, once, a movie of SECONDS of
# 1920x1080 at 25 fps with a tone in WORK, and a project of it with BUILD's editor_bench; sets project.
bench_project() {
    local work=$1 seconds=$2 build=$3
    local movie=$work/movie$seconds.mp4
    [ -s "$movie" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$seconds" \
        -f lavfi -i "sine=frequency=440:duration=$seconds" -c:v libx264 -preset ultrafast -g 50 \
        -pix_fmt yuv420p -c:a aac -shortest "$movie"
    project=$work/p$seconds/project.zrproj
    [ -s "$project" ] || "$build/bin/editor_bench" make 1 "$movie" "$project" 2>/dev/null | tail -n 1
}
