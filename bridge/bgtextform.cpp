#include "bridge/bgtextform.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bg {
namespace textform {

namespace {

enum class Number { Int32, UInt32, Float, Double, Pointer, Int64, Bool };

// How a tag keeps its numbers in the payload words.
struct NumericForm {
    const char* tag;
    Number number;
    int first;          // slot of the first number, counted in the words seen as that number type
    const char* labels; // one letter per labelled number; "" for a single bare number
};

const NumericForm kForms[] = {
    {"i", Number::Int32, 0, ""},
    {"u", Number::UInt32, 0, ""},
    {"f", Number::Float, 0, ""},
    {"d", Number::Double, 0, ""},
    {"v", Number::Pointer, 0, ""},
    {"lld", Number::Int64, 0, ""},
    {"b", Number::Bool, 0, ""},
    {"rectf", Number::Double, 0, "xywh"},
    {"rect", Number::Int32, 0, "xywh"},
    {"pointf", Number::Double, 0, "xy"},
    {"point", Number::Int32, 0, "xy"},
    // Sizes share the width/height slots of the rectangle of their precision.
    {"sizef", Number::Double, 2, "wh"},
    {"size", Number::Int32, 2, "wh"},
};

const NumericForm* formOf(const std::string& tag)
{
    for (const NumericForm& form : kForms) {
        if (tag == form.tag)
            return &form;
    }
    return nullptr;
}

// Reads one number at `text` into `slot`; the characters it took, or -1 when it does not match.
int scanNumber(const char* text, Number number, int slot, PayloadWords* words)
{
    int used = -1;
    switch (number) {
    case Number::Int32:
        return std::sscanf(text, "%d%n", &words->i[slot], &used) == 1 ? used : -1;
    case Number::UInt32:
        return std::sscanf(text, "%u%n", &words->u[slot], &used) == 1 ? used : -1;
    case Number::Float:
        return std::sscanf(text, "%f%n", &words->f[slot], &used) == 1 ? used : -1;
    case Number::Double:
        return std::sscanf(text, "%lf%n", &words->d[slot], &used) == 1 ? used : -1;
    case Number::Pointer:
        return std::sscanf(text, "%p%n", &words->p[slot], &used) == 1 ? used : -1;
    case Number::Int64: {
        long long value = 0;
        if (std::sscanf(text, "%lld%n", &value, &used) != 1)
            return -1;
        words->ll[slot] = value;
        return used;
    }
    case Number::Bool:
        // Anything but exactly "true" is false, and still a bool.
        words->i[slot] = std::strcmp(text, "true") == 0 ? 1 : 0;
        return static_cast<int>(std::strlen(text));
    }
    return -1;
}

bool scanForm(const NumericForm& form, const char* body, PayloadWords* words)
{
    if (!*form.labels)
        return scanNumber(body, form.number, form.first, words) >= 0;
    const char* pos = body;
    for (int k = 0; form.labels[k]; ++k) {
        // The label is bounded by its scratch buffer, so a long one fails instead of overrunning it.
        char label[64];
        int used = -1;
        if (std::sscanf(pos, k ? ";%63[^:]:%n" : "%63[^:]:%n", label, &used) != 1 || used < 0)
            return false;
        pos += used;
        used = scanNumber(pos, form.number, form.first + k, words);
        if (used < 0)
            return false;
        pos += used;
    }
    return true;
}

std::string numberText(Number number, int slot, const PayloadWords& words)
{
    switch (number) {
    case Number::Int32:
    case Number::UInt32: // unsigned numbers are written with the signed conversion
        return std::to_string(words.i[slot]);
    case Number::Float:
        return std::to_string(static_cast<double>(words.f[slot]));
    case Number::Double:
        // %f of a large real needs hundreds of digits: no fixed scratch buffer.
        return std::to_string(words.d[slot]);
    case Number::Pointer: {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%p", words.p[slot]);
        return buf;
    }
    case Number::Int64:
        return std::to_string(static_cast<long long>(words.ll[slot]));
    case Number::Bool:
        return (words.i[slot] & 0xff) ? "true" : "false";
    }
    return std::string();
}

} // namespace

int TypeTags::typeOf(const std::string& tag) const
{
    for (size_t k = 0; k < m_size; ++k) {
        if (tag == m_table[k].tag)
            return m_table[k].type;
    }
    return 0;
}

const char* TypeTags::tagOf(int type) const
{
    for (size_t k = 0; k < m_size; ++k) {
        if (m_table[k].type == type)
            return m_table[k].tag;
    }
    return nullptr;
}

bool split(const char* text, Tagged* out)
{
    if (!text || std::strlen(text) <= 3 || std::strncmp(text, "<null>", 6) == 0)
        return false;
    // A leading ']' does not close the tag.
    const char* close = std::strchr(text + 1, ']');
    if (!close)
        return false;
    out->tag.assign(text + 1, close);
    out->body = close + 1;
    return true;
}

int readPayload(const Tagged& tagged, const TypeTags& family, PayloadWords* words)
{
    const int type = family.typeOf(tagged.tag);
    if (type == 0)
        return 0;
    const NumericForm* form = formOf(tagged.tag);
    return !form || scanForm(*form, tagged.body, words) ? type : 0;
}

std::string write(int type, const TypeTags& family, const PayloadWords& words, const char* text)
{
    const char* tag = family.tagOf(type);
    if (!tag)
        return "<null>";
    std::string out = std::string("[") + tag + "]";
    const NumericForm* form = formOf(tag);
    if (!form)
        return out + (text ? text : "");
    if (!*form->labels)
        return out + numberText(form->number, form->first, words);
    for (int k = 0; form->labels[k]; ++k) {
        if (k)
            out += ';';
        out += form->labels[k];
        out += ':';
        out += numberText(form->number, form->first + k, words);
    }
    return out;
}

char* formatText(int size, int* capacity, const char* fmt, va_list args)
{
    *capacity = 0;
    if (size <= 0 || !fmt)
        return nullptr;
    const int64_t rounded = (static_cast<int64_t>(size) + 31) / 32 * 32;
    if (rounded > INT_MAX)
        return nullptr;
    char* text = static_cast<char*>(std::calloc(static_cast<size_t>(rounded), 1));
    if (!text)
        return nullptr;
    *capacity = static_cast<int>(rounded);
    std::vsnprintf(text, static_cast<size_t>(rounded), fmt, args);
    return text;
}

} // namespace textform
} // namespace bg
