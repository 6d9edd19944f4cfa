#!/usr/bin/env bash
# Writes a project of N movie clips as the editor saves one: each clip a file of its own (a link to
# MOVIE in clips/ beside the project), its library tile, its canvas half over the whole 1080p
# picture and its timeline bar, a new clip every quarter of the movie's length over four lanes.
# Seconds for 10,000 clips, where placing them through the window takes longer than a bench run.
# Usage: movies_project.sh N MOVIE OUT.zrproj
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 N MOVIE OUT.zrproj" >&2; exit 2; }
n=$1 movie=$(realpath "$2") out=$3
dir=$(dirname "$out")
mkdir -p "$dir/clips"
ext=${movie##*.}
# The movie's length in milliseconds, as the clip's user data stores it.
ms=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie" | awk '{ printf "%d", $1 * 1000 + 0.5 }')
perl -e 'my ($movie, $name, $n) = @ARGV;
    for (0 .. $n - 1) { my $link = sprintf $name, $_; unlink $link; symlink $movie, $link or die "$link: $!\n" }' \
    "$movie" "$dir/clips/clip%d.$ext" "$n"



awk -v n="$n" -v ext="$ext" -v ms="$ms" 'BEGIN {
    length_ = int(ms / 10)
    uid = "<uid>{%s-0000-0000-0000-%012d}</uid>"
    head = "<Object><view>%d</view><type>0</type><rect>%s</rect><pos>x:%d;y:%d</pos><rotate>0</rotate>" \
           "<zvalue>0</zvalue><alpha>255</alpha>" uid "<url>clips/clip%d." ext "</url><name>clip%d." ext "</name>"
    timing = "<dobj_user><startPts>%d</startPts><duration>" length_ "</duration><mv_duration>" ms \
             "</mv_duration><mv_cut_pos>0</mv_cut_pos></dobj_user></Object>\n"
    buddy = "<values><buddy_uid>[qstr]" uid "</buddy_uid></values>"
    # No filters, written as the editor writes them: a clip without them gets them on opening.
    filters = "<values><af>[str]Y4uEil2ZjoWMjA==</af><buddy_uid>[qstr]" uid "</buddy_uid><vf>[str]Y4uEil2OhYyM</vf></values>"
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZRAVEditProject version=\"1\">"
    print "<Canvas width=\"1920\" height=\"1080\" fps=\"25\"/>"
    print "<View id=\"3\"><ViewInfo/><ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
    for (i = 0; i < n; ++i)
        printf head "</Object>\n", 3, "x:-48;y:-37;w:96;h:74", 70, 60 + 110 * i, "10000000", i, i, i
    print "</ObjectMgr></ZRSceneModel></ViewModel></View>"
    print "<View id=\"2\"><ViewInfo/><ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
    for (i = 0; i < n; ++i)
        printf head filters timing, 2, "x:-960;y:-540;w:1920;h:1080", 960, 540, "20000000", i, i, i,
               "30000000", i, i * int(length_ / 4)
    print "</ObjectMgr></ZRSceneModel></ViewModel></View>"
    print "<View id=\"1\"><ViewInfo/><ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
    for (i = 0; i < n; ++i)
        printf head buddy timing, 1, "x:-" int(length_ / 2) ";y:-15;w:" length_ ";h:30",
               i * int(length_ / 4) + int(length_ / 2), 20 + (i % 4) * 40, "30000000", i, i, i, "20000000", i,
               i * int(length_ / 4)
    print "</ObjectMgr></ZRSceneModel></ViewModel></View>"
    print "<Timeline>"
    for (lane = 0; lane < 4; ++lane)
        print "<Lane index=\"" lane "\" mute=\"0\" hide=\"0\" lock=\"0\"/>"
    print "</Timeline>\n</ZRAVEditProject>"
}' > "$out"
