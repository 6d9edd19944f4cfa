#pragma once
// The one-line text notation "[tag]payload" shared by every value family of the editor (bg::Value,
// bg::ValueQt and the scene library's Value). A family only names the tag of each of its type
// codes; this codec splits the text, reads and writes the numbers a tag keeps in the payload words,
// and leaves text payloads to the family. Stateless: any thread may call it.
//
// Tags with numbers and their payload slots:
//   i %d word 0    u %u word 0 (written with %d)    f %f word 0    d %lf words 0-1
//   v %p words 0-1    lld %lld words 0-1    b "true"/"false" in the low byte of word 0
//   rectf x,y,w,h doubles words 0-7    rect x,y,w,h words 0-3
//   pointf x,y doubles words 0-3       point x,y words 0-1
//   sizef w,h doubles words 4-7        size w,h words 2-3
// Labelled numbers are read as "label:number" separated by ';'; the labels (at most 63 characters)
// are skipped, so the numbers are taken by position. Every conversion must match.

#include "bridge/bgexport.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace bg {

// The eight 32-bit payload words of a value, seen as each number type.
union PayloadWords {
    int32_t i[8];
    uint32_t u[8];
    float f[8];
    double d[4];
    int64_t ll[4];
    void* p[4];
};

// A real read from any text as an integer: NaN gives 0 and reals beyond the integer's range its
// nearest limit, where a plain cast would be undefined.
template <class Integer>
Integer clampToInteger(double real)
{
    using Limits = std::numeric_limits<Integer>;
    if (std::isnan(real))
        return 0;
    if (real <= static_cast<double>(Limits::min()))
        return Limits::min();
    if (real >= static_cast<double>(Limits::max()))
        return Limits::max();
    return static_cast<Integer>(real);
}

namespace textform {

// The tag of one type code of a value family, e.g. {2, "i"}.
struct TypeTag {
    int type;
    const char* tag;
};

// All the tags of one value family; a view of a static table.
class BG_EXPORT TypeTags {
public:
    template <size_t N>
    constexpr TypeTags(const TypeTag (&table)[N]) : m_table(table), m_size(N)
    {
    }
    // 0 when the family has no such tag.
    int typeOf(const std::string& tag) const;
    // Null when the type has no text form in this family.
    const char* tagOf(int type) const;

private:
    const TypeTag* m_table;
    size_t m_size;
};

// A text "[tag]body" taken apart. The first character opens the tag whatever it is, and the first
// ']' after it closes the tag.
struct Tagged {
    std::string tag;
    const char* body = nullptr;
};

// False for null, for texts of 3 characters or fewer, for "<null>..." and for texts without ']'.
BG_EXPORT bool split(const char* text, Tagged* out);

// The family's type of `tagged.tag`, with the numbers of the tag read into `words`; 0 when the tag
// is not the family's or a conversion did not match (numbers matched before stay in `words`).
// A tag without numbers gives its type at once: its body is the family's to keep.
BG_EXPORT int readPayload(const Tagged& tagged, const TypeTags& family, PayloadWords* words);

// "[tag]" and the numbers of the tag from `words`, or `text` (null counts as "") for a tag without
// numbers; "<null>" for a type the family gives no tag. Reals are written whole, as %f does.
BG_EXPORT std::string write(int type, const TypeTags& family, const PayloadWords& words, const char* text);

// The text buffer of a value: `size` bytes rounded up to a multiple of 32 (into `capacity`), zeroed
// and filled printf-style; released with free(). Null, with capacity 0, when `size` is not positive
// or too large, `fmt` is null, or memory runs out.
BG_EXPORT char* formatText(int size, int* capacity, const char* fmt, va_list args);

} // namespace textform
} // namespace bg
