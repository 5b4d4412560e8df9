#include "formats/FileKind.h"

#include "base/AsciiCase.h"
#include "text/ByteSource.h"
#include "text/TextForm.h"
#include "text/Trim.h"

#include <algorithm>

namespace marlune {

namespace {

/// Returns whether the text `head` starts as an HTML page: "<!DOCTYPE" or "<html" after
/// blanks and comments.
bool IsHtmlHead(std::string_view head)
{
    if (head.starts_with(kUtf8Mark))
        head.remove_prefix(kUtf8Mark.size());
    for (;;) {
        while (!head.empty() && IsBlank(head.front()))
            head.remove_prefix(1);
        if (!head.starts_with("<!--"))
            break;
        const std::size_t end = head.find("-->", 4);
        if (end == std::string_view::npos)
            return false;
        head.remove_prefix(end + 3);
    }
    return StartsWithAnyCase(head, "<!doctype") || StartsWithAnyCase(head, "<html");
}

} // namespace

std::optional<FileKind> KindOfHead(std::string_view head)
{
    // An MPEG program stream starts with a pack header, as every VobSub .sub does.
    if (head.starts_with(std::string_view("\x00\x00\x01\xBA", 4)))
        return FileKind::VobSub;
    const TextForm form = FormOf(head.substr(0, 4));
    // In UTF-16 and UTF-32 text, NUL bytes are half of every ASCII character.
    if ((form == TextForm::Bytes || form == TextForm::Utf8Marked) &&
        head.find('\0') != std::string_view::npos)
        return FileKind::Binary;
    if (IsHtmlHead(head))
        return FileKind::Html;
    return std::nullopt;
}

} // namespace marlune
