#include "conversion/EncodingChoice.h"

#include "base/ConversionError.h"
#include "base/SharedLibrary.h"
#include "base/Unicode.h"
#include "formats/Bracketed.h"
#include "formats/FileKind.h"
#include "formats/MicroDvd.h"
#include "formats/SubRip.h"
#include "text/ByteSource.h"
#include "text/LineReader.h"
#include "text/Trim.h"

#include <algorithm>
#include <memory>
#include <optional>
#ifndef MARLUNE_NO_ENCODINGS
#include <uchardet/uchardet.h>
#endif

namespace marlune {

namespace {

bool HasByteAboveAscii(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = ReadUtf8(text, at);
        if (!sequence.valid)
            return false;
        at += sequence.length;
    }
    return true;
}

bool HasC1Byte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte <= 0x9F;
    });
}

/// An encoding uchardet may name, and the windows-125x one that has the same letters.
struct WindowsTwin
{
    const char* other;
    const char* windows;
};

/// The ISO-8859 encodings, whose control characters 80 to 9F are letters and quotes in their
/// windows-125x twins.
constexpr WindowsTwin kIsoTwins[] = {
    {"ISO-8859-1", "WINDOWS-1252"},  {"ISO-8859-2", "WINDOWS-1250"},
    {"ISO-8859-5", "WINDOWS-1251"},  {"ISO-8859-6", "WINDOWS-1256"},
    {"ISO-8859-7", "WINDOWS-1253"},  {"ISO-8859-8", "WINDOWS-1255"},
    {"ISO-8859-9", "WINDOWS-1254"},  {"ISO-8859-13", "WINDOWS-1257"},
    {"ISO-8859-15", "WINDOWS-1252"},
};

/// The Mac encodings uchardet names.
constexpr WindowsTwin kMacTwins[] = {
    {"MAC-CENTRALEUROPE", "WINDOWS-1250"},
    {"MAC-CYRILLIC", "WINDOWS-1251"},
};

/// Returns the windows-125x twin of `name` in `twins`, or nullptr when it has none there.
template <std::size_t N> const char* TwinOf(const WindowsTwin (&twins)[N], const std::string& name)
{
    for (const WindowsTwin& twin : twins) {
        if (name == twin.other)
            return twin.windows;
    }
    return nullptr;
}

/// Returns `text` read in the encoding `name`, as UTF-8, or nothing when a byte of it is not
/// valid there.
std::optional<std::string> ReadWhole(const std::string& name, std::string_view text)
{
    if (!IsKnownEncoding(name))
        return std::nullopt;
    const std::unique_ptr<TextDecoder> decoder = MakeDecoder(name);
    std::string utf8(decoder->Limit(text.size()), '\0');
    const char* const end = decoder->Decode(text.data(), text.size(), true, utf8.data());
    if (decoder->Replaced() != 0)
        return std::nullopt;
    utf8.resize(static_cast<std::size_t>(end - utf8.data()));
    return utf8;
}

/// Returns whether `text` reads as Japanese in CP932: each byte past ASCII in a character of
/// two bytes, none of them from the rows left to users, and nine in ten of those characters
/// beside another one, as the kana and kanji of Japanese words stand.
bool ReadsAsJapanese(std::string_view text)
{
    const std::optional<std::string> utf8 = ReadWhole("CP932", text);
    if (!utf8)
        return false;
    std::size_t wide = 0;
    std::size_t inRuns = 0;
    std::size_t run = 0;
    const auto endRun = [&] {
        wide += run;
        inRuns += run >= 2 ? run : 0;
        run = 0;
    };
    for (std::size_t at = 0; at < utf8->size();) {
        const Utf8Sequence sequence = ReadUtf8(*utf8, at);
        at += sequence.length;
        const char32_t c = sequence.value;
        if (c < 0x80) {
            endRun();
            continue;
        }
        // The half-width katakana are the single bytes A1 to DF, where 8-bit encodings have
        // letters; no language is written in the user-defined rows.
        if ((c >= 0xFF61 && c <= 0xFF9F) || (c >= 0xE000 && c <= 0xF8FF))
            return false;
        ++run;
    }
    endRun();
    return wide != 0 && inRuns * 10 >= wide * 9;
}

#ifndef MARLUNE_NO_ENCODINGS
/// uchardet, loaded the first time a text's encoding is detected: a converter that is only
/// asked to keep the bytes or to read a named encoding then starts without it and the C++
/// library it brings.
struct Uchardet
{
    decltype(&uchardet_new) make;
    decltype(&uchardet_delete) drop;
    decltype(&uchardet_handle_data) handle;
    decltype(&uchardet_data_end) end;
    decltype(&uchardet_get_charset) charset;
};

/// Returns uchardet's functions, or nullptr when it is not installed.
const Uchardet* LoadUchardet()
{
    static const std::optional<Uchardet> loaded = []() -> std::optional<Uchardet> {
        static const SharedLibrary library(MARLUNE_UCHARDET_LIBRARY);
        const Uchardet functions{
            library.Find<decltype(&uchardet_new)>("uchardet_new"),
            library.Find<decltype(&uchardet_delete)>("uchardet_delete"),
            library.Find<decltype(&uchardet_handle_data)>("uchardet_handle_data"),
            library.Find<decltype(&uchardet_data_end)>("uchardet_data_end"),
            library.Find<decltype(&uchardet_get_charset)>("uchardet_get_charset")};
        if (!functions.make || !functions.drop || !functions.handle || !functions.end ||
            !functions.charset)
            return std::nullopt;
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}
#endif

[[noreturn]] void ThrowCannotTell()
{
    throw ConversionError("cannot tell which encoding the text is in; please name it");
}

} // namespace

std::string DetectedEncoding(std::string_view sample)
{
#ifdef MARLUNE_NO_ENCODINGS
    // A build without uchardet tells UTF-8 alone.
    static_cast<void>(sample);
    return {};
#else
    const Uchardet* const library = LoadUchardet();
    if (library == nullptr)
        throw ConversionError(std::string("cannot tell which encoding the text is in without ") +
                              MARLUNE_UCHARDET_LIBRARY + "; please name it");
    const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(library->make(), library->drop);
    if (detector == nullptr || library->handle(detector.get(), sample.data(), sample.size()) != 0)
        return {};
    library->end(detector.get());
    const char* const charset = library->charset(detector.get());
    return charset != nullptr ? charset : "";
#endif
}

std::string EncodingToRead(const std::string& detected, std::string_view sample)
{
    // A line or two of Japanese among ASCII ones is too little for uchardet to tell Shift_JIS
    // by: it names an 8-bit encoding, or none. Text in an 8-bit encoding seldom reads as
    // CP932 at all (a letter past ASCII before a blank or at the end of a line is no
    // character of it, one from A1 to DF is a half-width katakana), and where it does, its
    // letters past ASCII stand one by one among ASCII ones, not in runs as kana and kanji do.
    if ((detected.empty() || IsByteEncoding(detected)) && ReadsAsJapanese(sample))
        return "CP932";
    // iconv's SHIFT_JIS reads the backslash as a yen sign and '~' as an overline, which breaks
    // markup such as {\an8} and \N; Windows' form of it, CP932, keeps ASCII as it is and has
    // the NEC and IBM rows besides.
    if (detected == "SHIFT_JIS")
        return "CP932";
    // The Mac encodings have letters at 80 to 9F, where windows-125x has its quotes and
    // dashes, and uchardet takes a text full of those for Mac text. Subtitle files are made
    // on Windows and for players that read its code pages, not in the old Mac encodings.
    if (const char* const windows = TwinOf(kMacTwins, detected);
        windows != nullptr && ReadWhole(windows, sample))
        return windows;
    // Where an ISO-8859 encoding has control characters, windows-125x has letters and quotes.
    if (const char* const windows = TwinOf(kIsoTwins, detected);
        windows != nullptr && HasC1Byte(sample))
        return windows;
    return detected;
}

std::optional<ResolvedReading> ReadingOfHead(std::string_view head, const EncodingChoice& choice)
{
    if (choice.kind == EncodingChoice::Kind::KeepBytes)
        return ResolvedReading{};
    const TextForm mark = FormOf(head.substr(0, kLongestMark));
    if (choice.kind == EncodingChoice::Kind::Named)
        return ResolvedReading{{choice.name, false}, mark};
    // A mark is certain, and a file of another kind is left for the conversion to refuse.
    if (mark != TextForm::Bytes)
        return ResolvedReading{{"", false}, mark};
    if (const std::optional<FileKind> kind = KindOfHead(head);
        kind == FileKind::Binary || kind == FileKind::VobSub)
        return ResolvedReading{};
    return std::nullopt;
}

void EncodingSample::Take(std::string_view line)
{
    // Most lines of most files are ASCII, and they tell nothing.
    if (Full() || !HasByteAboveAscii(line))
        return;
    // A MicroDVD line's frames are left out, as its converter reads them.
    std::string_view text = Trim(line);
    if (IsMicroDvdLine(text))
        text = Trim(ReadMicroDvdLine(text).text);
    if (!HasByteAboveAscii(text) || IsSrtTimeLine(text) || IsBracketedTimeLine(text))
        return;
    utf8_ = utf8_ && IsUtf8(text);
    text_ += '\n';
    text_ += text;
}

ResolvedReading EncodingSample::Reading() const
{
    // ASCII, and text whose every line past it is UTF-8, is UTF-8.
    if (utf8_)
        return {{"UTF-8", false}, TextForm::Bytes};
    const std::string encoding = EncodingToRead(DetectedEncoding(text_), text_);
    if (encoding.empty() || encoding == "ASCII" || !IsKnownEncoding(encoding))
        ThrowCannotTell();
    return {{encoding, true}, TextForm::Bytes};
}

std::string ReadingName(const ResolvedReading& resolved)
{
    if (resolved.mark != TextForm::Bytes)
        return std::string(FormName(resolved.mark));
    return resolved.reading.encoding.empty() ? std::string()
                                             : EncodingDisplayName(resolved.reading.encoding);
}

std::optional<Note> ReadAsNote(const ResolvedReading& resolved)
{
    const std::string name = ReadingName(resolved);
    if (name.empty())
        return std::nullopt;
    return Note{Severity::Note, NoteStage::Reading, "text read as " + name};
}

std::optional<Note> ReadingNote(const ResolvedReading& resolved)
{
    if (!resolved.reading.detected || resolved.mark != TextForm::Bytes)
        return std::nullopt;
    return ReadAsNote(resolved);
}

std::optional<Note> MarkWarning(const ResolvedReading& resolved)
{
    const std::string& named = resolved.reading.encoding;
    if (named.empty() || resolved.reading.detected || resolved.mark == TextForm::Bytes ||
        NamesForm(named, resolved.mark))
        return std::nullopt;
    const std::string form(FormName(resolved.mark));
    return Note{Severity::Warning, NoteStage::Reading,
                "the byte-order mark says " + form + ": text read as " + form + ", not as " +
                    EncodingDisplayName(named)};
}

std::optional<Note> ReplacedWarning(const ResolvedReading& resolved, std::size_t replaced)
{
    if (replaced == 0)
        return std::nullopt;
    return Note{Severity::Warning, NoteStage::Reading,
                std::to_string(replaced) + (replaced == 1 ? " byte" : " bytes") + " not valid in " +
                    ReadingName(resolved) + (replaced == 1 ? " was" : " were") + " replaced"};
}

} // namespace marlune
