#pragma once
// zra::Crypt: the digests and encodings the editor and its hosts share: MD5 as text, a one-byte
// xor scramble, Base64 and AES (through libavutil). Stateless; any thread may call it.
// The md5_* functions return buffers from malloc() that the caller frees with free().

#include "scenelib/scenelib_global.h"

#include <cstddef>
#include <cstdint>

struct AVAES;

namespace zra {

class SCENELIB_EXPORT Crypt {
public:
    // Every byte b becomes ((b ^ k) + k) mod 256, where k is derived from the seed; _dec undoes it.
    static void xor_sum_enc(unsigned char* buf, int len, unsigned char seed);
    static void xor_sum_dec(unsigned char* buf, int len, unsigned char seed);

    // Room for the Base64 text of n bytes, terminator included.
    static constexpr int64_t BASE64_SIZE(int64_t n) { return (n + 2) / 3 * 4 + 1; }
    // Bytes that n Base64 characters decode to at most.
    static constexpr int64_t BASE64_DECODE_SIZE(int64_t n) { return n / 4 * 3 + n % 4 * 3 / 4; }
    // Standard alphabet with '=' padding; returns out, or null when out is too small.
    static char* base64_encode(char* out, int outSize, const uint8_t* in, int inSize);
    // Returns the number of bytes decoded, or a negative number for text that is not Base64.
    static int base64_decode(uint8_t* out, const char* in, int outSize);

    // AES on 16-byte blocks: ECB when iv is null, else CBC (iv is updated). keyBits 128/192/256.
    static AVAES* aes_alloc();
    static int aes_init(AVAES* ctx, const uint8_t* key, int keyBits, int decrypt);
    static void aes_crypt(AVAES* ctx, uint8_t* dst, const uint8_t* src, int blockCount, uint8_t* iv,
                          int decrypt);
    static void aes_free(AVAES** ctx);

    static char* md5_string(const char* text);
    static char* md5_string_dova(const char* text);
    static char* md5_rawdata(const void* data, size_t len);
    static char* md5_file(const char* path);
    static char* md5_32_to_16(char* hex);
};

} // namespace zra
