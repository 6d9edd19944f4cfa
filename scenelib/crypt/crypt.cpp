/*
 * Passes Crypt's Base64 and AES calls straight to libavutil and its MD5 calls to the zr_std
 * helpers; only the xor scramble is computed here. No state is kept between calls, and the caller
 * owns the AES context from aes_alloc until aes_free.
 */
#include "scenelib/crypt/crypt.h"

#include "scenelib/crypt/md5.h"

extern "C" {
#include <libavutil/aes.h>
#include <libavutil/base64.h>
#include <libavutil/mem.h>
}

namespace zra {

namespace {
unsigned char xorKey(unsigned char seed)
{
    // The key is the seed plus 2 below 250 and the seed plus 8 from 250 up, wrapping at 256: seed
    // 10 gives 12, and seed 252 gives 4.
    return static_cast<unsigned char>(seed < 250 ? seed + 2 : seed + 8);
}
} // namespace

void Crypt::xor_sum_enc(unsigned char* buf, int len, unsigned char seed)
{
    const unsigned char k = xorKey(seed);
    for (int i = 0; i < len; ++i)
        buf[i] = static_cast<unsigned char>((buf[i] ^ k) + k);
}

void Crypt::xor_sum_dec(unsigned char* buf, int len, unsigned char seed)
{
    const unsigned char k = xorKey(seed);
    for (int i = 0; i < len; ++i)
        buf[i] = static_cast<unsigned char>(static_cast<unsigned char>(buf[i] - k) ^ k);
}

char* Crypt::base64_encode(char* out, int outSize, const uint8_t* in, int inSize)
{
    return av_base64_encode(out, outSize, in, inSize);
}

int Crypt::base64_decode(uint8_t* out, const char* in, int outSize)
{
    return av_base64_decode(out, in, outSize);
}

AVAES* Crypt::aes_alloc()
{
    return av_aes_alloc();
}

int Crypt::aes_init(AVAES* ctx, const uint8_t* key, int keyBits, int decrypt)
{
    return av_aes_init(ctx, key, keyBits, decrypt);
}

void Crypt::aes_crypt(AVAES* ctx, uint8_t* dst, const uint8_t* src, int blockCount, uint8_t* iv, int decrypt)
{
    av_aes_crypt(ctx, dst, src, blockCount, iv, decrypt);
}

void Crypt::aes_free(AVAES** ctx)
{
    // av_freep frees the context and sets *ctx to null, so a second call does nothing.
    av_freep(ctx);
}

char* Crypt::md5_string(const char* text) { return zr_std::MD5String(text); }
char* Crypt::md5_string_dova(const char* text) { return zr_std::MD5String_DoVa(text); }
char* Crypt::md5_rawdata(const void* data, size_t len) { return zr_std::MD5BinData(data, len); }
char* Crypt::md5_file(const char* path) { return zr_std::MD5File(path); }
char* Crypt::md5_32_to_16(char* hex) { return zr_std::MD5_32_to_16(hex); }

} // namespace zra
