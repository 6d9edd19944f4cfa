# Movies for the decoder tests. The index clips show their frame number as eight big blocks
# (bit k of the number white in block k: four columns, two rows), so a test reads back from the
# pixels which frame it got. Six seconds at 25 fps, 320x240.
set(index_filter "geq=lum='255*mod(floor(N/pow(2,floor(X/80)+4*floor(Y/120))),2)':cb=128:cr=128")
set(index_source -f lavfi -i color=black:s=320x240:r=25:d=6)
set(quiet -nostdin -v error -y)

function(zr_video_media name)
    add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/${name}
        COMMAND ${FFMPEG_PROGRAM} ${quiet} ${ARGN} ${TEST_MEDIA_DIR}/${name}
        VERBATIM)
    set(TEST_MEDIA_OUTPUTS ${TEST_MEDIA_OUTPUTS} ${TEST_MEDIA_DIR}/${name} PARENT_SCOPE)
endfunction()

# H.264 with B-frames, a keyframe every 2 s; moov first so that a cut file still opens.
zr_video_media(index_h264.mp4 ${index_source} -vf ${index_filter}
    -c:v libx264 -preset veryfast -bf 3 -g 50 -crf 18 -pix_fmt yuv420p -movflags +faststart)
zr_video_media(index_vp9.webm ${index_source} -vf ${index_filter}
    -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 50 -b:v 600k)
# MPEG-2 in MPEG-TS: open groups of pictures and the muxer's start offset of 1.4 s.
zr_video_media(index_mpeg2.ts ${index_source} -vf ${index_filter}
    -c:v mpeg2video -bf 2 -g 15 -q:v 3 -f mpegts)
# First pts at 2.5 s.
zr_video_media(index_offset.mp4 ${index_source} -vf ${index_filter}
    -c:v libx264 -preset veryfast -bf 3 -g 50 -crf 18 -pix_fmt yuv420p -output_ts_offset 2.5)
# A movie with two sound tracks.
zr_video_media(two_tracks.mkv -f lavfi -i testsrc=s=160x120:r=25:d=3
    -f lavfi -i sine=frequency=440:duration=3 -f lavfi -i sine=frequency=880:duration=3
    -map 0:v -map 1:a -map 2:a -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac)
zr_video_media(audio_only.mp3 -f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame)
zr_video_media(still_64x48.png -f lavfi -i testsrc=s=64x48:d=1 -frames:v 1)
# Bytes that are no media at all.
zr_video_media(bad_random.mp4 -f lavfi -i anoisesrc=seed=7:d=0.5 -f u8)

set(index_mp4 ${TEST_MEDIA_DIR}/index_h264.mp4)
# The first 40% of the H.264 clip: it opens, then the data ends.
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/bad_truncated.mp4
    COMMAND sh -c "head -c $(( $(wc -c < \"$0\") * 2 / 5 )) \"$0\" > \"$1\"" ${index_mp4} ${TEST_MEDIA_DIR}/bad_truncated.mp4
    DEPENDS ${index_mp4} VERBATIM)
# The H.264 clip with a stretch of its frame data overwritten.
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/bad_corrupt.mp4
    COMMAND sh -c "cp \"$0\" \"$1\" && yes garbage | head -c 1500 | dd of=\"$1\" bs=1 seek=$(( $(wc -c < \"$0\") / 2 )) conv=notrunc status=none"
        ${index_mp4} ${TEST_MEDIA_DIR}/bad_corrupt.mp4
    DEPENDS ${index_mp4} VERBATIM)
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/bad_empty.mp4
    COMMAND ${CMAKE_COMMAND} -E touch ${TEST_MEDIA_DIR}/bad_empty.mp4 VERBATIM)
list(APPEND TEST_MEDIA_OUTPUTS ${TEST_MEDIA_DIR}/bad_truncated.mp4 ${TEST_MEDIA_DIR}/bad_corrupt.mp4
    ${TEST_MEDIA_DIR}/bad_empty.mp4)
# One second of the index clip at 1920x1080, for the preview-mode reduction.
zr_video_media(index_1080.mp4 -f lavfi -i color=black:s=320x240:r=25:d=1
    -vf "${index_filter},scale=1920:1080:flags=neighbor"
    -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p)
# Pictures that decode straight to BGRA, for the hand-out without a copy.
zr_video_media(index_bgra.mov -f lavfi -i color=black:s=320x240:r=25:d=1
    -vf "${index_filter},scale=160:120:flags=neighbor,format=bgra" -c:v rawvideo)
# Blue, its right half half transparent: a movie with an alpha channel.
zr_video_media(alpha_half.mov -f lavfi -i color=blue:s=64x32:r=25:d=1
    -vf "format=rgba,geq=r=0:g=0:b=255:a='if(lt(X,32),255,128)',format=bgra" -c:v rawvideo)
