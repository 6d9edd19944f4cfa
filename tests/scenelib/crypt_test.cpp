/*
 * Checks the scenelib crypt helpers against known answers and round trips: MD5 digests of strings,
 * raw bytes, files and piecewise engine updates, the masked and shortened digest texts, the XOR
 * scramble and its inverse, Base64 encoding, decoding and buffer sizing, and AES in single-block
 * and CBC use. Each digest call hands back heap text that take() frees and turns into a
 * std::string, with "<null>" for a null result so a failure shows as a mismatch. The AES tests
 * keep the order alloc, init with a direction flag, crypt, then free, which also nulls the
 * caller's pointer.
 */
#include "scenelib/crypt/crypt.h"
#include "scenelib/crypt/md5.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zra::Crypt;

// Takes ownership of a malloc()ed digest text.
std::string take(char* text)
{
    // The deleter runs when take returns, after the std::string has copied the text; a null
    // pointer is never passed to it, and it shows up as "<null>" instead of crashing the
    // std::string constructor.
    std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
    return text ? std::string(text) : std::string("<null>");
}

std::vector<uint8_t> fromHex(const char* hex)
{
    std::vector<uint8_t> out;
    // Reads two hex digits per byte, e.g. "0a1f" gives {0x0a, 0x1f}; the loop stops once fewer
    // than two digits remain, so an odd trailing digit is dropped.
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(std::string(hex + i, 2).c_str(), nullptr, 16)));
    return out;
}

TEST(Md5, TestSuiteOfRfc1321)
{
    const struct {
        const char* text;
        const char* digest;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        // Each vector goes through both the NUL-terminated entry and the raw entry with an
        // explicit length, and the two must agree.
        SCOPED_TRACE(v.text);
        EXPECT_EQ(take(Crypt::md5_string(v.text)), v.digest);
        EXPECT_EQ(take(Crypt::md5_rawdata(v.text, std::strlen(v.text))), v.digest);
    }
}

TEST(Md5, PiecewiseUpdatesMatchOneDigest)
{
    // A million 'a' fed in pieces that straddle every block boundary.
    const std::string million(1000000, 'a');
    zr_std::md5 engine;
    // 997 is not a multiple of MD5's 64-byte block, so piece ends land at shifting offsets inside
    // blocks; the last piece is 1000000 - 1003 * 997 = 9 bytes, which the std::min clamps to.
    for (size_t at = 0; at < million.size(); at += 997)
        engine.Update(reinterpret_cast<const unsigned char*>(million.data()) + at,
                      std::min<size_t>(997, million.size() - at));
    unsigned char digest[16];
    engine.Finalize(digest);
    EXPECT_EQ(take(zr_std::PrintMD5(digest)), "7707d6ae4e027c70eea2a935c2296f21");

    // Finalize starts over.
    engine.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    engine.Finalize(digest);
    EXPECT_EQ(take(zr_std::PrintMD5(digest)), "900150983cd24fb0d6963f7d28e17f72");
    // The masked form of the same digest clears the low two bits of each byte, e.g. 0x01 becomes
    // 0x00 and 0xd2 becomes 0xd0.
    EXPECT_EQ(take(zr_std::PrintMD5_DoVa(digest)), "900050983cd04cb0d4943c7c28e07c70");
}

TEST(Md5, BinaryDataAndMaskedDigests)
{
    const unsigned char bytes[] = {0x00, 0xff, 0x00, 0x10};
    // The bytes include NULs, so the raw entry must honour the length rather than stop at a
    // terminator; digesting just the first byte must give a different 32-character text.
    const std::string withNul = take(Crypt::md5_rawdata(bytes, sizeof(bytes)));
    EXPECT_NE(withNul, take(Crypt::md5_rawdata(bytes, 1)));
    EXPECT_EQ(withNul.size(), 32u);

    // "abc" = 90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72, each byte masked with 0xfc.
    EXPECT_EQ(take(Crypt::md5_string_dova("abc")), "900050983cd04cb0d4943c7c28e07c70");
    EXPECT_EQ(take(zr_std::MD5String_DoVa("abc")), take(Crypt::md5_string_dova("abc")));
}

TEST(Md5, ShortensToTheMiddleSixteenDigits)
{
    // A writable array, because shortening rewrites the text in place and returns the same
    // pointer; characters 8 through 23 of the 32 are kept.
    char digest[] = "d41d8cd98f00b204e9800998ecf8427e";
    EXPECT_EQ(Crypt::md5_32_to_16(digest), digest);
    EXPECT_STREQ(digest, "8f00b204e9800998");

    for (const char* other : {"", "8f00b204e9800998", "d41d8cd98f00b204e9800998ecf8427e0"}) {
        // Texts that are not exactly 32 characters long (empty, 16, 33) come back unchanged; the
        // std::string copy gives the call a writable buffer.
        std::string text = other;
        EXPECT_STREQ(zr_std::MD5_32_to_16(&text[0]), other);
    }
    EXPECT_EQ(Crypt::md5_32_to_16(nullptr), nullptr);
}

TEST(Md5, FilesAreDigestedByContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string small = (dir.path() + "/small.txt").toStdString();
    const std::string large = (dir.path() + "/large.bin").toStdString();

    FILE* f = std::fopen(small.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("message digest", f);
    std::fclose(f);
    // The file holds the same bytes as the "message digest" vector, so its digest must equal that
    // vector's.
    EXPECT_EQ(take(Crypt::md5_file(small.c_str())), "f96b697d7cb7938d525a2f31aaf161d0");

    // Longer than the reading chunk, with every byte value, CR-LF pairs and a NUL.
    std::vector<unsigned char> data(25000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    data[100] = '\r';
    data[101] = '\n';
    f = std::fopen(large.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    std::fclose(f);
    // The file digest must equal the in-memory digest of the same bytes, so the CR-LF pair and the
    // NULs must be read as they are.
    EXPECT_EQ(take(Crypt::md5_file(large.c_str())), take(Crypt::md5_rawdata(data.data(), data.size())));

    // A missing path, a directory and a null path each give a null result rather than a digest.
    EXPECT_EQ(Crypt::md5_file((dir.path() + "/missing").toStdString().c_str()), nullptr);
    EXPECT_EQ(Crypt::md5_file(dir.path().toStdString().c_str()), nullptr);
    EXPECT_EQ(Crypt::md5_file(nullptr), nullptr);
}

TEST(CryptXor, ScrambleIsUndoneForEveryByteAndSeed)
{
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    // The seeds cover both ends of the range and each side of the key switch between 249 and 250.
    for (int seed : {0, 0x5a, 249, 250, 255}) {
        SCOPED_TRACE(seed);
        std::vector<unsigned char> buf = all;
        Crypt::xor_sum_enc(buf.data(), 256, static_cast<unsigned char>(seed));
        // Checks that the scramble changed something before checking that descrambling undoes it.
        EXPECT_NE(buf, all);
        Crypt::xor_sum_dec(buf.data(), 256, static_cast<unsigned char>(seed));
        EXPECT_EQ(buf, all);
    }
    // The key is seed + 2 below 250 and seed + 8 from there: 0 -> 2, 250 -> 2 (mod 256).
    const struct {
        unsigned char seed, in, out;
    } known[] = {{0, 0x00, 0x04}, {0, 0x41, 0x45}, {250, 0x00, 0x04}, {249, 0x00, 0xf6}, {255, 0x10, 0x1e}};
    for (const auto& k : known) {
        unsigned char b = k.in;
        Crypt::xor_sum_enc(&b, 1, k.seed);
        EXPECT_EQ(b, k.out) << "seed " << int(k.seed);
    }
}

TEST(CryptBase64, VectorsOfRfc4648RoundTrip)
{
    const struct {
        const char* plain;
        const char* encoded;
    } vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.plain);
        const int len = static_cast<int>(std::strlen(v.plain));
        // BASE64_SIZE includes room for the terminating NUL, so the encoded text can be compared
        // as a C string.
        std::vector<char> out(static_cast<size_t>(Crypt::BASE64_SIZE(len)));
        ASSERT_NE(Crypt::base64_encode(out.data(), static_cast<int>(out.size()),
                                       reinterpret_cast<const uint8_t*>(v.plain), len),
                  nullptr);
        EXPECT_STREQ(out.data(), v.encoded);

        const int64_t room = Crypt::BASE64_DECODE_SIZE(static_cast<int64_t>(std::strlen(v.encoded)));
        // One byte larger than the decode size and zeroed; decode returns the number of bytes it
        // wrote, which must be the plain length.
        std::vector<uint8_t> back(static_cast<size_t>(room) + 1, 0);
        ASSERT_EQ(Crypt::base64_decode(back.data(), v.encoded, static_cast<int>(room)), len);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), static_cast<size_t>(len)), v.plain);
    }
    uint8_t sink[16];
    // '!' lies outside the Base64 alphabet, so decoding must report an error with a negative
    // result.
    EXPECT_LT(Crypt::base64_decode(sink, "Zm9v!mFy", sizeof(sink)), 0);
    char tooSmall[4];
    // "foo" needs 4 characters plus the NUL, which is BASE64_SIZE(3) = 5, so a 4-byte buffer is
    // refused with nullptr.
    EXPECT_EQ(Crypt::base64_encode(tooSmall, sizeof(tooSmall), reinterpret_cast<const uint8_t*>("foo"), 3), nullptr);
}

TEST(CryptBase64, SizesDoNotOverflow)
{
    // Four characters for every started group of three bytes, plus one for the NUL: 0 -> 1, 1 and
    // 3 -> 5, 4 -> 9.
    EXPECT_EQ(Crypt::BASE64_SIZE(0), 1);
    EXPECT_EQ(Crypt::BASE64_SIZE(1), 5);
    EXPECT_EQ(Crypt::BASE64_SIZE(3), 5);
    EXPECT_EQ(Crypt::BASE64_SIZE(4), 9);
    EXPECT_EQ(Crypt::BASE64_DECODE_SIZE(8), 6);
    EXPECT_EQ(Crypt::BASE64_DECODE_SIZE(7), 5);
    // The decode sizes expected here equal the floor of 3n / 4, e.g. 7 -> 5; for INT64_MAX that
    // value is written as n / 4 * 3 + 2, so 3n itself never has to fit in 64 bits.
    EXPECT_EQ(Crypt::BASE64_DECODE_SIZE(INT_MAX), 1610612735);
    EXPECT_EQ(Crypt::BASE64_DECODE_SIZE(INT64_MAX), INT64_MAX / 4 * 3 + 2);
}

TEST(CryptAes, KnownAnswersOfFips197)
{
    const struct {
        const char* key;
        const char* cipher;
    } vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},                       // C.1
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"}, // C.3
    };
    const std::vector<uint8_t> plain = fromHex("00112233445566778899aabbccddeeff");
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.key);
        const std::vector<uint8_t> key = fromHex(v.key);
        // The key length picks the key size: 16 bytes give 128 bits and 32 give 256.
        const int bits = static_cast<int>(key.size() * 8);
        AVAES* enc = Crypt::aes_alloc();
        AVAES* dec = Crypt::aes_alloc();
        ASSERT_NE(enc, nullptr);
        ASSERT_NE(dec, nullptr);
        // The last argument picks the direction: 0 for the encrypting context and 1 for the
        // decrypting one.
        ASSERT_EQ(Crypt::aes_init(enc, key.data(), bits, 0), 0);
        ASSERT_EQ(Crypt::aes_init(dec, key.data(), bits, 1), 0);

        std::vector<uint8_t> cipher(16), back(16);
        // One block with a null IV is a single unchained block; the last argument again selects
        // decryption.
        Crypt::aes_crypt(enc, cipher.data(), plain.data(), 1, nullptr, 0);
        EXPECT_EQ(cipher, fromHex(v.cipher));
        Crypt::aes_crypt(dec, back.data(), cipher.data(), 1, nullptr, 1);
        EXPECT_EQ(back, plain);

        // aes_free takes the pointer's address and must leave it null.
        Crypt::aes_free(&enc);
        Crypt::aes_free(&dec);
        EXPECT_EQ(enc, nullptr);
        EXPECT_EQ(dec, nullptr);
    }
}

TEST(CryptAes, CbcChainsBlocksAndRoundTrips)
{
    const std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f");
    const std::vector<uint8_t> iv = fromHex("0f0e0d0c0b0a09080706050403020100");
    std::vector<uint8_t> plain(48);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 13);

    AVAES* enc = Crypt::aes_alloc();
    AVAES* dec = Crypt::aes_alloc();
    ASSERT_EQ(Crypt::aes_init(enc, key.data(), 128, 0), 0);
    ASSERT_EQ(Crypt::aes_init(dec, key.data(), 128, 1), 0);

    std::vector<uint8_t> cipher(48), back(48), ivWork = iv;
    // A working copy of the IV is passed, so iv itself stays untouched for the per-block check and
    // for decryption.
    Crypt::aes_crypt(enc, cipher.data(), plain.data(), 3, ivWork.data(), 0);

    // Block n of CBC is ECB of (plain n XOR cipher n-1), the IV standing in for cipher -1.
    for (int block = 0; block < 3; ++block) {
        uint8_t mixed[16], expected[16];
        const uint8_t* previous = block == 0 ? iv.data() : &cipher[static_cast<size_t>(block - 1) * 16];
        for (int i = 0; i < 16; ++i)
            mixed[i] = plain[static_cast<size_t>(block * 16 + i)] ^ previous[i];
        // Unchained encryption of the mixed block (null IV, one block) must reproduce what the
        // chained call produced for that block.
        Crypt::aes_crypt(enc, expected, mixed, 1, nullptr, 0);
        EXPECT_EQ(std::memcmp(expected, &cipher[static_cast<size_t>(block) * 16], 16), 0) << "block " << block;
    }

    // The working IV is reset before decrypting, so decryption starts from the same IV however the
    // encrypting call left it.
    ivWork = iv;
    Crypt::aes_crypt(dec, back.data(), cipher.data(), 3, ivWork.data(), 1);
    EXPECT_EQ(back, plain);
    Crypt::aes_free(&enc);
    Crypt::aes_free(&dec);
}

} // namespace
