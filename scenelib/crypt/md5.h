#pragma once
// zr_std::md5: the MD5 message digest of RFC 1321, with helpers that return the digest as 32
// lower-case hexadecimal digits. The helpers return buffers from malloc() that the caller frees
// with free(). An md5 object is used by one thread at a time; the helpers are thread-safe.

#include "scenelib/scenelib_global.h"

#include <cstddef>
#include <cstdint>

namespace zr_std {

class SCENELIB_EXPORT md5 {
public:
    md5() { Init(); }

    // Starts a new digest.
    void Init();
    // Adds `len` bytes of the message.
    void Update(const unsigned char* input, size_t len);
    // Pads the message, writes the 16-byte digest and starts over.
    void Finalize(unsigned char digest[16]);

private:
    void Transform(const unsigned char block[64]);
    // Little-endian conversions between 32-bit words and bytes; `len` counts bytes.
    static void Encode(unsigned char* output, const uint32_t* input, size_t len);
    static void Decode(uint32_t* output, const unsigned char* input, size_t len);

    uint32_t m_state[4];
    uint64_t m_bitCount;
    unsigned char m_buffer[64];
};

// Digest of a NUL-terminated string (null counts as "").
SCENELIB_EXPORT char* MD5String(const char* text);
// As MD5String, with every digest byte masked by 0xFC before it is printed.
SCENELIB_EXPORT char* MD5String_DoVa(const char* text);
SCENELIB_EXPORT char* MD5BinData(const void* data, size_t len);
// Digest of a file's contents, or null when it cannot be opened or read.
SCENELIB_EXPORT char* MD5File(const char* path);
// Shortens a 32-digit digest in place to its middle 16 digits (9 to 24) and returns it. Text of
// any other length is returned unchanged.
SCENELIB_EXPORT char* MD5_32_to_16(char* hex);
// The 16 digest bytes as 32 hex digits; the _DoVa form masks each byte with 0xFC first.
SCENELIB_EXPORT char* PrintMD5(const unsigned char digest[16]);
SCENELIB_EXPORT char* PrintMD5_DoVa(const unsigned char digest[16]);

} // namespace zr_std
