#include "conversion/FileKind.h"

#include "base/Files.h"
#include "conversion/ByteSource.h"
#include "conversion/ConversionError.h"
#include "conversion/Formats.h"
#include "conversion/LineFile.h"
#include "conversion/LineList.h"
#include "conversion/TextForm.h"
#include "conversion/Trim.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace marlune {

namespace {

/// Returns whether `text` starts with `start`, in any case of ASCII letters.
bool StartsWithAnyCase(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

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

/// Returns what a file of `kind` is called in a message.
std::string_view KindName(FileKind kind)
{
    if (const SubtitleFormat* format = FindFormat(kind))
        return format->file;
    switch (kind) {
    case FileKind::VobSub:
        return "a VobSub picture file";
    case FileKind::Html:
        return "an HTML page";
    case FileKind::Binary:
        return "a binary file";
    default:
        return "not a subtitle file";
    }
}

/// Reads up to kHeadToLookAt bytes from the start of the open regular file `fd` of `size`
/// bytes.
std::string ReadHead(int fd, std::uint64_t size)
{
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadToLookAt)), '\0');
    head.resize(ReadFileAt(fd, head.data(), head.size(), 0));
    return head;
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

std::optional<FileKind> KindOfLine(std::string_view line)
{
    for (const SubtitleFormat& format : SubtitleFormats()) {
        if (format.showsFormat(line))
            return format.kind;
    }
    return std::nullopt;
}

FileKind KindOfLines(LineReader& lines)
{
    std::string_view line;
    for (std::size_t looked = 0; looked < kLinesToLookAt && lines.Next(line);) {
        const std::string_view text = Trim(line);
        if (text.empty())
            continue;
        ++looked;
        if (const std::optional<FileKind> kind = KindOfLine(text))
            return *kind;
    }
    return FileKind::NotSubtitles;
}

FileKind KindOfFile(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (file.Get() >= 0 && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode)) {
        if (const std::optional<FileKind> kind =
                KindOfHead(ReadHead(file.Get(), static_cast<std::uint64_t>(status.st_size))))
            return *kind;
    }
    LineList list;
    LoadLines(list, path);
    return KindOfLines(list.Lines());
}

std::string KindMessage(FileKind kind, FileKind expected)
{
    // A file of the very kind expected that could still not be read holds no subtitles.
    if (kind == expected)
        kind = FileKind::NotSubtitles;
    std::string message = "this is " + std::string(KindName(kind));
    switch (kind) {
    case FileKind::NotSubtitles:
        return message;
    case FileKind::VobSub:
    case FileKind::Binary:
        return message + ", not text subtitles";
    case FileKind::Html:
        return message + ", not subtitles";
    default:
        return message + ", not " + std::string(FindFormat(expected)->name);
    }
}

void RefuseNonText(const std::string& path, FileKind expected, const TextReading& reading)
{
    // Only a regular file is looked at: the first bytes of a pipe would be taken from the
    // conversion that follows.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status;
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    const std::optional<FileKind> kind =
        KindOfHead(ReadHead(file.Get(), static_cast<std::uint64_t>(status.st_size)));
    const bool named = !reading.encoding.empty() && !reading.detected;
    if (kind && !(named && *kind == FileKind::Binary))
        throw ConversionError(KindMessage(*kind, expected));
}

} // namespace marlune
