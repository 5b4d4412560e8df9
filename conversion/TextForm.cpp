#include "conversion/TextForm.h"

#include "base/Unicode.h"

namespace marlune {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

TextForm FormOf(std::string_view head)
{
    if (head.starts_with(kUtf8Mark))
        return TextForm::Utf8Marked;
    if (head.starts_with("\xFF\xFE"))
        return TextForm::Utf16Le;
    if (head.starts_with("\xFE\xFF"))
        return TextForm::Utf16Be;
    return TextForm::Bytes;
}

std::size_t MarkSize(TextForm form)
{
    switch (form) {
    case TextForm::Bytes:
        return 0;
    case TextForm::Utf8Marked:
        return kUtf8Mark.size();
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
        return 2;
    }
    return 0;
}

char* Utf8FromUtf16(const char* data, std::size_t size, bool bigEndian, char* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + size;
    // Each unit of two bytes gives at most three of UTF-8, which a pair of surrogates (four
    // bytes in, four out) keeps to as well.
    char32_t high = 0;
    for (; end - p >= 2; p += 2) {
        const char32_t unit = Utf16Unit(p[0], p[1], bigEndian);
        if (high != 0) {
            if (IsLowSurrogate(unit)) {
                out = PutUtf8(out, FromSurrogates(high, unit));
                high = 0;
                continue;
            }
            out = PutUtf8(out, kReplacement);
            high = 0;
        }
        if (IsHighSurrogate(unit)) {
            high = unit;
        } else if (IsLowSurrogate(unit)) {
            out = PutUtf8(out, kReplacement);
        } else if (unit == 0) {
            *out++ = '\0';
            return out;
        } else {
            out = PutUtf8(out, unit);
        }
    }
    if (high != 0)
        out = PutUtf8(out, kReplacement);
    if (p != end)
        out = PutUtf8(out, kReplacement);
    return out;
}

} // namespace marlune
