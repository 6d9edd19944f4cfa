/*
 * Reads arbitrary bytes as a Value's text and checks that writing is stable. A valid value's
 * written text must read back with the same type, write the same again, and come through encrypt
 * then decrypt unchanged. The text of an invalid value must fail to read. Any broken rule prints
 * the text and aborts, which the fuzzer records as a crash.
 */
#include "scenelib/data/value.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
void check(bool ok, const char* what, const std::string& text)
{
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", what, text.c_str());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The copy gives read a NUL-terminated text, so a NUL byte inside the input ends it early.
    const std::string input(reinterpret_cast<const char*>(data), size);
    Value value;
    value.read(input.c_str());
    const std::string written = value.write();

    Value again;
    const int ok = again.read(written.c_str());
    if (value.isValid()) {
        check(ok == 1 && again.type == value.type, "written text does not read back", written);
        check(again.write() == written, "text changes when written again", written);
        const Value unscrambled = Value::decrypt(Value::encrypt(value));
        check(unscrambled.write() == written, "scramble does not round-trip", written);
    } else {
        check(ok == 0, "an invalid value wrote a readable text", written);
    }
    // Stored scrambled text comes from files too.
    Value::decrypt(Value::fromString(input.c_str()));
    return 0;
}
