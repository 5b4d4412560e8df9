/*
 * Maps a file's leading bytes to a text form, and that form to its mark's length.
 */
#include "conversion/TextForm.h"

namespace marlune {

TextForm FormOf(std::string_view head)
{
    if (head.starts_with(kUtf8Mark))
        return TextForm::Utf8Marked;
    if (head.starts_with("\xFF\xFE"))
        return TextForm::Utf16Le;
    if (head.starts_with("\xFE\xFF"))
        return TextForm::Utf16Be;
    // A missing or cut-off mark, or an empty head, ends up here.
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

} // namespace marlune
