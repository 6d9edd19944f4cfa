#pragma once
// A sound's waveform as timeline bars draw it: for every 10 ms of a file's first audio stream, the
// largest sample magnitude and the RMS over all its channels. scanWavePeaks decodes the file and
// hands the values out in runs as they are made, so a long file shows its start at once; the
// peaks file keeps a whole scan on disk, and parsePeaks takes only a complete, intact one (a
// cache file is outside data: any bytes are refused or read, never trusted). Any thread; the
// functions keep no state.

#include "playerlib/playerlib_global.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zr {

struct PLAYERLIB_EXPORT WavePeaks {
    static constexpr int kPerSecond = 100;
    // Full scale: a level of 1.0 (0 dBFS).
    static constexpr int kFull = 65535;

    // Per bucket, in units of full scale / kFull.
    std::vector<uint16_t> peak;
    std::vector<uint16_t> rms;

    size_t size() const { return peak.size(); }
    void append(const WavePeaks& run);
};

// Calls arrived with each run of new buckets, in order; arrived returning false stops the scan.
// False, with why, when the file has no sound that decodes or the scan was stopped; a file damaged
// part way gives what was read before the damage and true.
PLAYERLIB_EXPORT bool scanWavePeaks(const std::string& path, const std::function<bool(const WavePeaks&)>& arrived,
                                    std::string* why);

// The peaks file: "ZRPEAKS1", buckets per second and count (32-bit little endian), the peaks,
// the RMS values (16-bit little endian), and the CRC-32 of everything before it.
PLAYERLIB_EXPORT std::vector<uint8_t> peaksFileBytes(const WavePeaks& peaks);
// False, leaving out untouched, unless data is one whole peaks file.
PLAYERLIB_EXPORT bool parsePeaks(const uint8_t* data, size_t size, WavePeaks* out);
// Written under a temporary name and renamed, so a reader never meets half a file.
PLAYERLIB_EXPORT bool writePeaksFile(const std::string& path, const WavePeaks& peaks);
PLAYERLIB_EXPORT bool readPeaksFile(const std::string& path, WavePeaks* out);

} // namespace zr
