#!/usr/bin/env bash
# Writes a project of N clips of one picture: N timeline bars on ten lanes, each with its canvas
# half, the library's one tile. For timing how opening, closing and rendering grow with N.
# Usage: bars_project.sh N PICTURE OUT.zrproj
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 N PICTURE OUT.zrproj" >&2; exit 2; }
n=$1 picture=$2 out=$3
awk -v n="$n" -v url="$picture" 'BEGIN {
    object = "<Object><view>%d</view><type>2</type><rect>%s</rect><pos>x:%d;y:%d</pos><rotate>0</rotate>" \
             "<zvalue>%d</zvalue><alpha>255</alpha><uid>{%s-0000-0000-0000-%012d}</uid><url>" url "</url>" \
             "<name>p%d</name><values><buddy_uid>[qstr]{%s-0000-0000-0000-%012d}</buddy_uid></values>%s</Object>\n"
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZRAVEditProject version=\"1\">"
    print "<Canvas width=\"640\" height=\"360\" fps=\"25\"/>"
    print "<View id=\"3\"><ViewInfo/><ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
    print "<Object><view>3</view><type>2</type><rect>x:-48;y:-37;w:96;h:74</rect><pos>x:70;y:60</pos>" \
          "<uid>{10000000-0000-0000-0000-000000000000}</uid><url>" url "</url><name>p</name></Object>"
    print "</ObjectMgr></ZRSceneModel></ViewModel></View>"
    print "<View id=\"2\"><ViewInfo/><ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
    for (i = 0; i < n; ++i)
        printf object, 2, "x:-32;y:-24;w:64;h:48", 320, 180, i + 1, "20000000", i, i, "30000000", i,
               "<dobj_user><startPts>" (i * 10) "</startPts><duration>100</duration></dobj_user>"
    print "</ObjectMgr></ZRSceneModel></ViewModel></View>"
    print "<View id=\"1\"><ViewInfo/><ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
    for (i = 0; i < n; ++i)
        printf object, 1, "x:-50;y:-15;w:100;h:30", i * 10 + 50, (i % 10) * 40 + 20, 0, "30000000", i, i,
               "20000000", i, ""
    print "</ObjectMgr></ZRSceneModel></ViewModel></View>\n</ZRAVEditProject>"
}' > "$out"
