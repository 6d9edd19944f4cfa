# Sound for the audio tests. The ramp counts its samples (both channels equal: sample n is
# n % 32767 + 1, never silent), so a test can tell exactly which sample it heard, from a file or
# a movie. The tones are 440 Hz in the formats and rates a user brings. The flash clip turns white
# and beeps (1 kHz) for the first 100 ms of every second.
set(audio_quiet -nostdin -v error -y)

function(zr_audio_media name)
    add_custom_command(OUTPUT ${TEST_MEDIA_DIR}/${name}
        COMMAND ${FFMPEG_PROGRAM} ${audio_quiet} ${ARGN} ${TEST_MEDIA_DIR}/${name}
        VERBATIM)
    set(TEST_MEDIA_OUTPUTS ${TEST_MEDIA_OUTPUTS} ${TEST_MEDIA_DIR}/${name} PARENT_SCOPE)
endfunction()

set(count_sound "aevalsrc=exprs='(mod(n,32767)+1)/32768|(mod(n,32767)+1)/32768':s=44100:d=6")
zr_audio_media(count_44k.wav -f lavfi -i ${count_sound} -c:a pcm_s16le)
# The same sound as a movie's, uncompressed, beside a plain picture, in a container that times
# its sound to the sample.
zr_audio_media(count_movie.mov -f lavfi -i color=gray:s=64x48:r=25:d=6 -f lavfi -i ${count_sound}
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a pcm_s16le)

function(zr_tone name rate channels seconds)
    zr_audio_media(${name} -f lavfi -i "sine=frequency=440:sample_rate=${rate}:duration=${seconds}"
        -af "volume=0.5" -ac ${channels} ${ARGN})
    set(TEST_MEDIA_OUTPUTS ${TEST_MEDIA_OUTPUTS} PARENT_SCOPE)
endfunction()
zr_tone(tone_44k.wav 44100 2 3 -c:a pcm_s16le)
zr_tone(tone_48k_51.wav 48000 6 3 -channel_layout 5.1 -c:a pcm_s16le)
zr_tone(tone_22k_mono.wav 22050 1 3 -c:a pcm_s16le)
zr_tone(tone_44k.mp3 44100 2 3 -c:a libmp3lame -b:a 128k)
zr_tone(tone_96k.flac 96000 2 3 -c:a flac)
zr_tone(tone_32k.ogg 32000 2 3 -c:a libvorbis -q:a 4)
zr_tone(tone_48k_aac.mp4 48000 2 3 -c:a aac -b:a 128k)

zr_audio_media(flash_beep.mp4
    -f lavfi -i "color=c=black:s=320x240:r=25:d=4"
    -f lavfi -i "aevalsrc=exprs='if(lt(mod(t,1),0.1),0.8*sin(2*PI*1000*t),0)':s=44100:d=4"
    -vf "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.1)'"
    -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest -movflags +faststart)

# Large movies for the player item's clip tests: a 4 x 4 grid whose cells differ in red (column)
# and green (row), so a test can tell which part of the movie was drawn.
foreach(size 2560x1440 3840x2160)
    zr_audio_media(grid_${size}.mp4 -f lavfi -i "color=c=black:s=${size}:r=5:d=1"
        -vf "format=rgb24,geq=r='64*floor(4*X/W)':g='64*floor(4*Y/H)':b=128"
        -c:v libx264 -preset ultrafast -crf 10 -pix_fmt yuv420p)
endforeach()

# Onset clips: a second of silence, then a 1 kHz tone from its crest, at 44100 Hz, in the codecs
# that put start padding before the first sample (Vorbis, Opus, AAC, MP3) and as PCM for reference.
set(onset_tone "if(gte(n,44100),0.5*cos(2*PI*1000*t),0)")
foreach(codec wav:pcm_s16le ogg:libvorbis opus:libopus m4a:aac mp3:libmp3lame)
    string(REPLACE ":" ";" pair ${codec})
    list(GET pair 0 ext)
    list(GET pair 1 encoder)
    zr_audio_media(onset.${ext} -f lavfi -i "aevalsrc=exprs='${onset_tone}|${onset_tone}':s=44100:d=2"
        -c:a ${encoder})
endforeach()

# The moving clip of the motion tests: a white 64 x 48 picture and a steady 1 kHz tone (ten whole
# periods in every 10 ms, so each 10 ms has the same level).
zr_audio_media(white_tone.mp4
    -f lavfi -i "color=c=white:s=64x48:r=25:d=4"
    -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=4"
    -af "volume=0.5" -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest)
