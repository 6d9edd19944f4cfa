/*
 * Forwards the shared recording's start and stop to the process's one AudioRecorder; microphone()
 * returns the single static recording every item uses.
 */
#include "plugins/record/microphone.h"

#include "plugins/record/audiorecorder.h"

namespace zr {

bool MicrophoneRecording::start(const QString& path)
{
    return AudioRecorder::instance().startRecord(path);
}

void MicrophoneRecording::stop()
{
    AudioRecorder::instance().stopRecord();
}

MicrophoneRecording& microphone()
{
    static MicrophoneRecording recording;
    return recording;
}

} // namespace zr
