// Arbitrary bytes as the WAV file a wav: microphone reads: the reader takes the whole file, and the
// capture device opens it, starts and hands out its first packets.

#include "platform/capturedevice.h"
#include "platform/waveformat.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/fuzz_wav_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        abort();
    close(fd);
    path = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);

    zrp::WavReader reader;
    if (reader.open(path)) {
        std::vector<uint8_t> block(4096);
        uint64_t total = 0;
        while (size_t n = reader.read(block.data(), block.size())) {
            total += n;
            if (total > reader.dataBytes())
                abort(); // never more samples than the header declares
        }
    }

    std::unique_ptr<zrp::CaptureDevice> device = zrp::CaptureDevice::openDefault(("wav:" + path).c_str());
    if (!device)
        return 0;
    if (!zrp::isSupportedPcm(device->mixFormat()))
        abort(); // a device only opens formats it can carry
    if (device->initialize(10) != 0 || device->start() != 0)
        return 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t frames = 0;
        if (device->nextPacketSize(&frames) != 0 || frames == 0)
            break;
        const uint8_t* samples = nullptr;
        bool silent = false;
        if (device->getBuffer(&samples, &frames, &silent) != 0)
            break;
        volatile uint8_t sink = 0;
        const size_t bytes = size_t(frames) * device->mixFormat().blockAlign;
        for (size_t b = 0; b < bytes && samples; b += 64)
            sink = sink ^ samples[b];
        device->releaseBuffer(frames);
    }
    device->stop();
    return 0;
}
