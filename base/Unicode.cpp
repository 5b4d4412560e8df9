#include "base/Unicode.h"

namespace marlune {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// Writes what the lone surrogate `unit` stands for.
char* PutLoneSurrogate(char* out, char32_t unit, const Utf16Reading& how)
{
    if (how.escapedBytes && unit >= 0xDC80 && unit <= 0xDCFF) {
        *out++ = static_cast<char>(unit & 0xFF);
        return out;
    }
    return PutUtf8(out, kReplacement);
}

} // namespace

char* PutUtf8(char* out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t c)
{
    char bytes[4];
    out.append(bytes, PutUtf8(bytes, c));
}

char* Utf8FromUtf16(const char* data, std::size_t size, const Utf16Reading& how, char* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + size;
    // Each unit of two bytes gives at most three of UTF-8, which a pair of surrogates (four
    // bytes in, four out) keeps to as well.
    char32_t high = 0;
    for (; end - p >= 2; p += 2) {
        const char32_t unit = Utf16Unit(p[0], p[1], how.bigEndian);
        if (high != 0) {
            if (IsLowSurrogate(unit)) {
                out = PutUtf8(out, FromSurrogates(high, unit));
                high = 0;
                continue;
            }
            out = PutLoneSurrogate(out, high, how);
            high = 0;
        }
        if (IsHighSurrogate(unit))
            high = unit;
        else if (IsLowSurrogate(unit))
            out = PutLoneSurrogate(out, unit, how);
        else if (unit == 0 && how.stopAtZero)
            return out;
        else
            out = PutUtf8(out, unit);
    }
    if (high != 0)
        out = PutLoneSurrogate(out, high, how);
    if (p != end)
        out = PutUtf8(out, kReplacement);
    return out;
}

std::string Utf8FromUtf16(std::string_view data, const Utf16Reading& how)
{
    std::string text(Utf8SizeLimit(data.size()), '\0');
    char* const end = Utf8FromUtf16(data.data(), data.size(), how, text.data());
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

} // namespace marlune
