# Movies whose times are easy to get wrong: one-frame time bases, streams that start apart or
# after their start, frames without times, sound with priming or jumps in its time stamps,
# rotated and full-range pictures. 320x180; the pictures carry their frame number as in
# media-video.cmake, the sound is a 440 Hz tone that is silent for the first 40 ms of every
# second, so each onset marks a known time of the source. zr_audio_media comes from
# media-audio.cmake, read before this file.
set(timing_index "geq=lum='255*mod(floor(N/pow(2,floor(X/80)+4*floor(Y/90))),2)':cb=128:cr=128")
set(timing_picture -f lavfi -i color=black:s=320x180:r=25:d=6)
set(timing_tone -f lavfi -i "aevalsrc=exprs='if(lt(mod(t,1),0.04),0,0.5*sin(2*PI*440*t))':s=44100:d=6")
set(timing_quiet -nostdin -v error -y)

# Theora in Ogg: the time base is one frame.
zr_audio_media(timing_theora.ogv ${timing_picture} -vf ${timing_index} -c:v libtheora -g 50)
# MPEG-4 Visual (mpeg4) with B-frames and MP3 in AVI: frame k at (k + 1) x 40 ms, the last frame without a
# time, the sound's time base one MP3 frame.
zr_audio_media(timing_mpeg4_mp3.avi ${timing_picture} ${timing_tone} -vf ${timing_index}
    -c:v mpeg4 -bf 2 -q:v 3 -c:a libmp3lame)
# WMV and WMA: the picture starts at 46 ms, the sound's first frame at 92 ms, its last frame has no time.
zr_audio_media(timing_wmv.wmv ${timing_picture} ${timing_tone} -vf ${timing_index} -c:v wmv2 -c:a wmav2)
# VP8 and Vorbis in WebM.
zr_audio_media(timing_vorbis.webm ${timing_picture} ${timing_tone} -vf ${timing_index}
    -c:v libvpx -deadline realtime -cpu-used 8 -c:a libvorbis)
# The sound starts 0.5 s after the picture.
zr_audio_media(timing_late_sound.mp4 ${timing_picture} -itsoffset 0.5 ${timing_tone} -vf ${timing_index}
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac)
# Fragmented MP4: no edit list, the picture starts at 80 ms, the sound's time stamps jump after its
# first (priming) frame.
zr_audio_media(timing_fragmented.mp4 ${timing_picture} ${timing_tone} -vf ${timing_index}
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -movflags frag_keyframe+empty_moov)
# The sound's time stamps jump 0.3 s forward at 2.5 s (a hole in a recording).
zr_audio_media(timing_sound_hole.mkv ${timing_picture} ${timing_tone} -vf ${timing_index}
    -af "asetpts='PTS+if(gte(T,2.5),0.3/TB,0)'" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac)
# MP3 on its own, for seeks into the middle of its frames.
zr_audio_media(timing_tone.mp3 ${timing_tone} -c:a libmp3lame)

# A phone clip: stored 320x180 with a display matrix that turns it a quarter clockwise, and the
# same second turned by ffmpeg itself (no matrix left), losslessly, as the reference.
zr_audio_media(timing_unturned.mp4 -f lavfi -i color=black:s=320x180:r=25:d=2 -vf ${timing_index}
    -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p)
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/timing_rotated.mp4
    COMMAND ${FFMPEG_PROGRAM} ${timing_quiet} -i ${TEST_MEDIA_DIR}/timing_unturned.mp4 -c copy
        -metadata:s:v:0 rotate=90 ${TEST_MEDIA_DIR}/timing_rotated.mp4
    DEPENDS ${TEST_MEDIA_DIR}/timing_unturned.mp4 VERBATIM)
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/timing_rotated_upright.mp4
    COMMAND ${FFMPEG_PROGRAM} ${timing_quiet} -i ${TEST_MEDIA_DIR}/timing_rotated.mp4
        -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p ${TEST_MEDIA_DIR}/timing_rotated_upright.mp4
    DEPENDS ${TEST_MEDIA_DIR}/timing_rotated.mp4 VERBATIM)
list(APPEND TEST_MEDIA_OUTPUTS ${TEST_MEDIA_DIR}/timing_rotated.mp4 ${TEST_MEDIA_DIR}/timing_rotated_upright.mp4)

# Colour: one lossless frame of known Y, Cb, Cr: grey 40 and 200 flagged full range; a colour
# flagged with each matrix; the same colour unflagged at SD and HD sizes (a preview halves 1080p).
zr_audio_media(colour_full_range.mp4 -f lavfi -i color=black:s=320x180:r=25:d=0.2
    -vf "geq=lum='if(lt(X,160),40,200)':cb=128:cr=128" -c:v libx264 -qp 0 -pix_fmt yuv420p -color_range pc)
foreach(matrix bt709 bt470bg bt2020nc)
    zr_audio_media(colour_${matrix}.mp4 -f lavfi -i color=black:s=320x180:r=25:d=0.2
        -vf "geq=lum=110:cb=80:cr=190" -c:v libx264 -qp 0 -pix_fmt yuv420p -colorspace ${matrix})
endforeach()
zr_audio_media(colour_unflagged_sd.mp4 -f lavfi -i color=black:s=320x180:r=25:d=0.2
    -vf "geq=lum=110:cb=80:cr=190" -c:v libx264 -qp 0 -pix_fmt yuv420p)
zr_audio_media(colour_unflagged_hd.mp4 -f lavfi -i color=black:s=1280x720:r=25:d=0.2
    -vf "geq=lum=110:cb=80:cr=190" -c:v libx264 -qp 0 -pix_fmt yuv420p)
zr_audio_media(colour_unflagged_fullhd.mp4 -f lavfi -i color=black:s=1920x1080:r=25:d=0.2
    -vf "geq=lum=110:cb=80:cr=190" -c:v libx264 -qp 0 -pix_fmt yuv420p)
