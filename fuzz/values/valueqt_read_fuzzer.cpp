/*
 * Reads arbitrary bytes as a bg::ValueQt and checks what it writes. The text of a typed value must
 * read back, and any text that reads back must write the identical text again. Each failure prints
 * the text and aborts.
 */
#include "bgvalueqt/bgvalueqt.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    bg::ValueQt value;
    value.read(input.c_str());
    const std::string written = value.write();

    bg::ValueQt again;
    const int ok = again.read(written.c_str());
    // "<variant>" text reads as a plain text without a type of its own.
    if (value.type() != bg::Value::VT_INVALID && ok != 1) {
        std::fprintf(stderr, "written text does not read back: %s\n", written.c_str());
        std::abort();
    }
    if (ok == 1 && again.write() != written) {
        std::fprintf(stderr, "text changes when written again: %s\n", written.c_str());
        std::abort();
    }
    return 0;
}
