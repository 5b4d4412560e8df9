#include "text/TextForm.h"

namespace marlune {

TextForm FormOf(std::string_view head)
{
    if (head.starts_with(kUtf8Mark))
        return TextForm::Utf8Marked;
    using namespace std::string_view_literals;
    // FF FE is UTF-16 too, but then the text would start with U+0000, and no text does.
    if (head.starts_with("\xFF\xFE\0\0"sv))
        return TextForm::Utf32Le;
    if (head.starts_with("\0\0\xFE\xFF"sv))
        return TextForm::Utf32Be;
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
    case TextForm::Utf32Le:
    case TextForm::Utf32Be:
        return 4;
    }
    return 0;
}

} // namespace marlune
