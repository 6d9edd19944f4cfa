// Arbitrary bytes as a waveform cache file: what is taken must be exactly what the writer makes of
// the values taken, and everything else is refused without a trace in the result.

#include "playerlib/decode/wavepeaks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zr::WavePeaks peaks;
    peaks.peak = {1};
    if (!zr::parsePeaks(data, size, &peaks)) {
        if (peaks.peak != std::vector<uint16_t>{1} || !peaks.rms.empty())
            abort(); // a refused file leaves the result alone
        return 0;
    }
    if (peaks.peak.size() != peaks.rms.size())
        abort();
    const std::vector<uint8_t> again = zr::peaksFileBytes(peaks);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        abort(); // one file form, read and written the same
    return 0;
}
