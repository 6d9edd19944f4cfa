# A movie for the movie plug-in's crop, fit and sound tests: 320x240 in four coloured quadrants
# (red top left, green top right, blue bottom left, white bottom right) for three seconds, with
# two sound tracks, 440 Hz first and 880 Hz second.
set(quadrant_colours
    "format=rgb24,geq=r='if(lt(Y,H/2),if(lt(X,W/2),255,0),if(lt(X,W/2),0,255))':g='if(lt(X,W/2),0,255)':b='if(lt(Y,H/2),0,255)'")
add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/quadrants.mkv
    COMMAND ${FFMPEG_PROGRAM} -nostdin -v error -y -f lavfi -i color=black:s=320x240:r=25:d=3
        -f lavfi -i sine=frequency=440:duration=3 -f lavfi -i sine=frequency=880:duration=3
        -map 0:v -map 1:a -map 2:a -vf ${quadrant_colours}
        -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -c:a aac ${TEST_MEDIA_DIR}/quadrants.mkv
    VERBATIM)
list(APPEND TEST_MEDIA_OUTPUTS ${TEST_MEDIA_DIR}/quadrants.mkv)
