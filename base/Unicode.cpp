/*
 * Converts text between UTF-8, UTF-16 and UTF-32, going through one code point at a time.
 * ReadUtf8() checks and decodes one UTF-8 sequence and drives Utf16LeFromUtf8(); the two readers
 * the other way assemble units from bytes and write through PutUtf8(). Malformed input never stops
 * a conversion: it turns into U+FFFD or, where escaped bytes are asked for, into lone surrogates
 * that carry the raw bytes. The functions that write through a pointer check no bounds, so the
 * caller provides the room that the size limit functions give.
 */
#include "base/Unicode.h"

namespace marlune {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// Writes what the lone surrogate `unit` stands for.
char* PutLoneSurrogate(char* out, char32_t unit, const Utf16Reading& how)
{
    // The low eight bits are the byte itself: U+DCE9 gives back E9, so the output may again be
    // invalid UTF-8.
    if (how.escapedBytes && unit >= 0xDC80 && unit <= 0xDCFF) {
        *out++ = static_cast<char>(unit & 0xFF);
        return out;
    }
    return PutUtf8(out, kReplacement);
}

void PutUtf16Le(std::string& out, char32_t unit)
{
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8 & 0xFF));
}

} // namespace

// Does not check `c`: a surrogate would come out as three bytes, so callers replace those first.
// U+20AC takes the third branch and gives E2 82 AC.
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

Utf8Sequence ReadUtf8(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    // The range the second byte must lie in, which rules out overlong forms, surrogates and
    // values past U+10FFFF before they are read whole.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    // C0 and C1 could only start overlong forms, so they fall to the last branch with stray
    // continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end of the text reports only the bytes present, so a caller
        // adding `length` never steps past the end.
        if (at + i == text.size())
            return {0, i, false};
        const auto c = static_cast<unsigned char>(text[at + i]);
        // The offending byte is not counted, as it may start a character: E2 82 41 gives length 2,
        // and 41 is then read as "A".
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return {0, i, false};
        value = value << 6 | (c & 0x3Fu);
    }
    return {value, length, true};
}

std::string Utf16LeFromUtf8(std::string_view text, bool escapedBytes)
{
    std::string units;
    // Enough for any input, since no UTF-8 byte gives more than one unit of two bytes.
    units.reserve(2 * text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = ReadUtf8(text, at);
        if (!sequence.valid && escapedBytes) {
            // Only a lead of 80 or more can be invalid, so the unit lies in U+DC80 to U+DCFF. One
            // byte is taken, not `sequence.length`, so that each byte is kept.
            PutUtf16Le(units, 0xDC00 | static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        const char32_t c = sequence.valid ? sequence.value : kReplacement;
        if (c >= 0x10000) {
            // U+1F600 leaves F600 after the subtraction, which splits into D83D and DE00.
            PutUtf16Le(units, 0xD800 + ((c - 0x10000) >> 10));
            PutUtf16Le(units, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            PutUtf16Le(units, c);
        }
        at += sequence.length;
    }
    return units;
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
            // The held unit had no partner; the current one is still handled below, as it may be a
            // character or start a pair: D83D 0041 gives U+FFFD and "A".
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
    // The text ended while a high surrogate still waited for its partner.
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

char* Utf8FromUtf32(const char* data, std::size_t size, bool bigEndian, char* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + size;
    // Each unit of four bytes gives at most four of UTF-8.
    for (; end - p >= 4; p += 4) {
        const char32_t unit = Utf32Unit(p, bigEndian);
        if (unit == 0)
            return out;
        // Surrogates are not paired here: D83D and DE00 as two units give two U+FFFD.
        out = PutUtf8(out, IsScalarValue(unit) ? unit : kReplacement);
    }
    if (p != end)
        out = PutUtf8(out, kReplacement);
    return out;
}

} // namespace marlune
