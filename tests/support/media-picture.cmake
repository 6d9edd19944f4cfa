# Pictures for the image item: one larger than the cap, one with transparency, one cut short and
# one whose name lies about its format.
set(picture_quiet -nostdin -v error -y)

function(zr_picture name)
    add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/${name}
        COMMAND ${FFMPEG_PROGRAM} ${picture_quiet} ${ARGN} -frames:v 1 ${TEST_MEDIA_DIR}/${name}
        VERBATIM)
    set(TEST_MEDIA_OUTPUTS ${TEST_MEDIA_OUTPUTS} ${TEST_MEDIA_DIR}/${name} PARENT_SCOPE)
endfunction()

# 7680 x 4320, left half red and right half blue, so a decoded copy shows which side is which.
zr_picture(pic_8k.png -f lavfi -i color=c=red:s=3840x4320 -f lavfi -i color=c=blue:s=3840x4320
    -filter_complex hstack)
zr_picture(pic_4k.png -f lavfi -i testsrc=s=3840x2160)
zr_picture(pic_1080.png -f lavfi -i testsrc=s=1920x1080)
# 64 x 32: an opaque red left half, a fully transparent right half.
zr_picture(pic_rgba.png -f lavfi -i color=c=red:s=64x32 -vf "format=rgba,geq=r=255:g=0:b=0:a='if(lt(X,32),255,0)'")
# A green square with a red top-left quarter, to see rotation.
zr_picture(pic_corner.png -f lavfi -i color=c=green:s=40x40
    -vf "drawbox=x=0:y=0:w=20:h=20:color=red:t=fill")
zr_picture(pic_source.png -f lavfi -i testsrc=s=640x480)
# A plain red picture the motion tests dissolve into.
zr_picture(red_64x48.png -f lavfi -i color=c=red:s=64x48)

set(pic_source ${TEST_MEDIA_DIR}/pic_source.png)
# The first third of a PNG: the header reads, the pixel data ends early.
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/pic_truncated.png
    COMMAND sh -c "head -c $(( $(wc -c < \"$0\") / 3 )) \"$0\" > \"$1\"" ${pic_source} ${TEST_MEDIA_DIR}/pic_truncated.png
    DEPENDS ${pic_source} VERBATIM)
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/pic_png_named.jpg
    COMMAND ${CMAKE_COMMAND} -E copy ${pic_source} ${TEST_MEDIA_DIR}/pic_png_named.jpg
    DEPENDS ${pic_source} VERBATIM)
list(APPEND TEST_MEDIA_OUTPUTS ${TEST_MEDIA_DIR}/pic_truncated.png ${TEST_MEDIA_DIR}/pic_png_named.jpg)
