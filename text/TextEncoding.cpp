#include "text/TextEncoding.h"

#include "base/AsciiCase.h"
#include "base/ConversionError.h"
#include "base/Unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#ifndef MARLUNE_NO_ENCODINGS
#include <iconv.h>
#endif
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace marlune {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

/// Returns `name` in capitals, without '-', '_' or blanks: "utf-16le" and "UTF_16LE" are one
/// name.
std::string Folded(std::string_view name)
{
    std::string folded;
    for (const char c : name) {
        if (c != '-' && c != '_' && c != ' ')
            folded += UpperAscii(c);
    }
    return folded;
}

bool IsUtf8Name(const std::string& name)
{
    return Folded(name) == "UTF8";
}

#ifndef MARLUNE_NO_ENCODINGS
/// An iconv descriptor that decodes `name` into UTF-8, closed when it goes.
class Iconv
{
public:
    explicit Iconv(const std::string& name) : cd_(::iconv_open("UTF-8", name.c_str())) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv()
    {
        if (Opened())
            ::iconv_close(cd_);
    }

    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open() fails with (iconv_t)-1
    bool Opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    /// Converts as iconv(3) does; `in` and `out` move past what was converted.
    std::size_t Convert(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft)
    {
        return ::iconv(cd_, in, inLeft, out, outLeft);
    }

    /// Writes what a stateful encoding still holds, and starts again from the initial state.
    void Flush(char** out, std::size_t* outLeft) { ::iconv(cd_, nullptr, nullptr, out, outLeft); }

private:
    iconv_t cd_;
};

#endif

[[noreturn]] void ThrowUnknown(const std::string& name)
{
    throw ConversionError("unknown encoding '" + name + "'");
}

char* PutReplacement(char* out)
{
    std::memcpy(out, kReplacementUtf8.data(), kReplacementUtf8.size());
    return out + kReplacementUtf8.size();
}

/// UTF-8, checked: what is no character becomes U+FFFD, one per sequence ReadUtf8() reads.
class Utf8Decoder final : public TextDecoder
{
public:
    // A byte that is no character becomes the three of U+FFFD.
    std::size_t Limit(std::size_t size) const override { return 3 * (size + kMostHeld) + 4; }
    char* Decode(const char* data, std::size_t size, bool last, char* out) override;
    std::unique_ptr<TextDecoder> Fresh() const override { return std::make_unique<Utf8Decoder>(); }

private:
    static constexpr std::size_t kMostHeld = 3;

    char* Copy(const char* data, std::size_t size, bool last, char* out);

    // The start of a sequence the last piece cut short.
    std::string held_;
};

/// Cuts `size` short at the first NUL byte of the `data`, where the text ends; returns
/// whether there was one.
bool EndsAtNul(const char* data, std::size_t& size)
{
    const void* const nul = size == 0 ? nullptr : std::memchr(data, '\0', size);
    if (nul == nullptr)
        return false;
    size = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
    return true;
}

char* Utf8Decoder::Decode(const char* data, std::size_t size, bool last, char* out)
{
    if (ended_)
        return out;
    if (EndsAtNul(data, size)) {
        ended_ = true;
        last = true;
    }
    if (!held_.empty()) {
        // The sequence cut short is completed from the first bytes of this piece.
        const std::size_t heldSize = held_.size();
        const std::string joint =
            held_ + std::string(data, std::min(size, 4 - std::min<std::size_t>(heldSize, 4)));
        held_.clear();
        const Utf8Sequence sequence = ReadUtf8(joint, 0);
        if (!sequence.valid && !last && sequence.length == joint.size()) {
            held_ = joint;
            return out;
        }
        if (sequence.valid) {
            std::memcpy(out, joint.data(), sequence.length);
            out += sequence.length;
        } else {
            out = PutReplacement(out);
            replaced_ += sequence.length;
        }
        // A sequence that is no character ends where the byte that breaks it starts.
        const std::size_t used = std::max(sequence.length, heldSize) - heldSize;
        data += used;
        size -= used;
    }
    return Copy(data, size, last, out);
}

char* Utf8Decoder::Copy(const char* data, std::size_t size, bool last, char* out)
{
    const std::string_view text(data, size);
    std::size_t at = 0;
    std::size_t copied = 0;
    while (at < size) {
        // Runs of ASCII, most of most files, are passed over eight bytes at a time.
        while (at + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + at, sizeof word);
            if ((word & 0x8080808080808080u) != 0)
                break;
            at += 8;
        }
        if (at == size)
            break;
        if (static_cast<unsigned char>(data[at]) < 0x80) {
            ++at;
            continue;
        }
        const Utf8Sequence sequence = ReadUtf8(text, at);
        if (sequence.valid) {
            at += sequence.length;
            continue;
        }
        std::memcpy(out, data + copied, at - copied);
        out += at - copied;
        // A sequence cut short by the end of the piece may go on in the next one.
        if (!last && at + sequence.length == size) {
            held_.assign(data + at, sequence.length);
            return out;
        }
        out = PutReplacement(out);
        replaced_ += sequence.length;
        at += sequence.length;
        copied = at;
    }
    std::memcpy(out, data + copied, size - copied);
    return out + (size - copied);
}

#ifndef MARLUNE_NO_ENCODINGS
/// An 8-bit encoding: each byte is one entry of a table made from iconv.
class ByteTableDecoder final : public TextDecoder
{
public:
    struct Entry
    {
        // The UTF-8 of the byte (a letter iconv gives with a combining mark takes more
        // than one character); a length of 0 for a byte that is not valid.
        std::array<char, 8> utf8{};
        std::uint8_t length = 0;
    };
    struct Table
    {
        std::array<Entry, 256> entries;
        // The longest UTF-8 of a byte, a replacement included.
        std::size_t longest = kReplacementUtf8.size();
        // Whether bytes 00 to 7F are ASCII, as in every encoding but EBCDIC's.
        bool asciiBelow80 = true;
    };

    explicit ByteTableDecoder(std::shared_ptr<const Table> table) : table_(std::move(table)) {}

    // Each entry is copied whole, past its length: room for the last one's tail.
    std::size_t Limit(std::size_t size) const override
    {
        return size * table_->longest + sizeof(Entry::utf8);
    }
    char* Decode(const char* data, std::size_t size, bool last, char* out) override;
    std::unique_ptr<TextDecoder> Fresh() const override
    {
        return std::make_unique<ByteTableDecoder>(table_);
    }

private:
    std::shared_ptr<const Table> table_;
};

/// Returns how many of the eight bytes `word` holds, as they lie in memory, come before the
/// first one that `high` (its bytes past ASCII, each as its top bit) marks.
std::size_t BytesBefore(std::uint64_t high)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(high)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(high)) / 8;
}

char* ByteTableDecoder::Decode(const char* data, std::size_t size, bool, char* put)
{
    // Byte 00 is U+0000 in every 8-bit encoding.
    if (ended_)
        return put;
    ended_ = EndsAtNul(data, size);
    const Table& table = *table_;
    std::size_t at = 0;
    while (at < size) {
        // Eight bytes at a time are copied as they are, and only the letters past ASCII
        // among them go through the table: in most text one word in two holds one.
        if (table.asciiBelow80 && at + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + at, sizeof word);
            std::memcpy(put, &word, sizeof word);
            const std::uint64_t high = word & 0x8080808080808080u;
            const std::size_t ascii = high == 0 ? 8 : BytesBefore(high);
            put += ascii;
            at += ascii;
            if (ascii == 8)
                continue;
        }
        const Entry& entry = table.entries[static_cast<unsigned char>(data[at++])];
        if (entry.length == 0) {
            put = PutReplacement(put);
            ++replaced_;
            continue;
        }
        std::memcpy(put, entry.utf8.data(), entry.utf8.size());
        put += entry.length;
    }
    return put;
}

/// Returns the table of the encoding `name` when each of its bytes stands alone, as in an
/// 8-bit encoding; nothing for one whose bytes may start longer sequences or change a state.
std::optional<ByteTableDecoder::Table> MakeTable(const std::string& name)
{
    Iconv iconv(name);
    if (!iconv.Opened())
        ThrowUnknown(name);
    ByteTableDecoder::Table table;
    for (unsigned byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        char* inAt = &in;
        std::size_t inLeft = 1;
        ByteTableDecoder::Entry& entry = table.entries[byte];
        char* outAt = entry.utf8.data();
        std::size_t outLeft = entry.utf8.size();
        iconv.Flush(nullptr, nullptr);
        if (iconv.Convert(&inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
            if (errno == EILSEQ)
                continue;
            // The byte starts a sequence (EINVAL), or more than a table entry holds (E2BIG).
            return std::nullopt;
        }
        iconv.Flush(&outAt, &outLeft);
        entry.length = static_cast<std::uint8_t>(outAt - entry.utf8.data());
        // A byte that gives nothing by itself only changes the decoder's state.
        if (entry.length == 0)
            return std::nullopt;
        table.longest = std::max<std::size_t>(table.longest, entry.length);
        if (byte < 0x80 && !(entry.length == 1 && entry.utf8[0] == in))
            table.asciiBelow80 = false;
    }
    return table;
}

/// Any encoding iconv decodes, a sequence at a time.
class IconvDecoder final : public TextDecoder
{
public:
    explicit IconvDecoder(std::string name) : name_(std::move(name)), iconv_(name_)
    {
        if (!iconv_.Opened())
            ThrowUnknown(name_);
    }

    // A byte read gives at most a character and the marks iconv composes it with, each of
    // the held bytes a replacement, and a stateful encoding's end a few bytes more.
    std::size_t Limit(std::size_t size) const override { return (held_.size() + size) * 8 + 16; }
    char* Decode(const char* data, std::size_t size, bool last, char* out) override;
    std::unique_ptr<TextDecoder> Fresh() const override
    {
        return std::make_unique<IconvDecoder>(name_);
    }

private:
    std::string name_;
    Iconv iconv_;
    // The start of a sequence the last piece cut short.
    std::string held_;
};

char* IconvDecoder::Decode(const char* data, std::size_t size, bool last, char* put)
{
    if (ended_)
        return put;
    std::size_t outLeft = Limit(size);
    std::string input = std::move(held_);
    held_.clear();
    input.append(data, size);
    char* in = input.data();
    std::size_t inLeft = input.size();
    for (;;) {
        char* const before = put;
        const std::size_t result = iconv_.Convert(&in, &inLeft, &put, &outLeft);
        const int error = errno;
        // A U+0000 ends the text: what comes after it is neither written nor counted.
        if (char* const nul = std::find(before, put, '\0'); nul != put) {
            ended_ = true;
            held_.clear();
            return nul;
        }
        if (result != static_cast<std::size_t>(-1) || inLeft == 0)
            break;
        if (error == EINVAL && !last) {
            held_.assign(in, inLeft);
            break;
        }
        // A byte that is not valid here (EILSEQ), or the cut-short end of the text (EINVAL).
        const std::size_t skipped = error == EINVAL ? inLeft : 1;
        for (std::size_t i = 0; i < skipped; ++i)
            put = PutReplacement(put);
        outLeft -= skipped * kReplacementUtf8.size();
        replaced_ += skipped;
        in += skipped;
        inLeft -= skipped;
    }
    if (last)
        iconv_.Flush(&put, &outLeft);
    return put;
}

#endif

/// UTF-16 or UTF-32 after a byte-order mark.
class UnicodeDecoder final : public TextDecoder
{
public:
    explicit UnicodeDecoder(TextForm form) : form_(form) {}

    std::size_t Limit(std::size_t size) const override
    {
        const std::size_t bytes = held_.size() + size;
        return IsUtf16() ? Utf8SizeLimit(bytes) : Utf8SizeLimitOfUtf32(bytes);
    }
    char* Decode(const char* data, std::size_t size, bool last, char* out) override;
    std::unique_ptr<TextDecoder> Fresh() const override
    {
        return std::make_unique<UnicodeDecoder>(form_);
    }

private:
    bool IsUtf16() const { return form_ == TextForm::Utf16Le || form_ == TextForm::Utf16Be; }

    TextForm form_;
    // Bytes read but not yet decoded: a partial unit, or a high surrogate whose low half may
    // come with the next piece.
    std::string held_;
};

char* UnicodeDecoder::Decode(const char* data, std::size_t size, bool last, char* out)
{
    if (ended_)
        return out;
    std::string raw = std::move(held_);
    held_.clear();
    raw.append(data, size);
    const std::size_t unit = IsUtf16() ? 2 : 4;
    std::size_t take = raw.size();
    if (!last) {
        take -= take % unit;
        if (IsUtf16() && take != 0 &&
            IsHighSurrogate(Utf16Unit(static_cast<unsigned char>(raw[take - 2]),
                                      static_cast<unsigned char>(raw[take - 1]),
                                      form_ == TextForm::Utf16Be)))
            take -= 2;
        held_ = raw.substr(take);
    }
    // A U+0000 ends the text.
    for (std::size_t at = 0; at + unit <= take; at += unit) {
        if (std::all_of(raw.data() + at, raw.data() + at + unit, [](char c) { return c == 0; })) {
            take = at;
            ended_ = true;
            held_.clear();
            break;
        }
    }
    if (IsUtf16())
        return Utf8FromUtf16(raw.data(), take, {.bigEndian = form_ == TextForm::Utf16Be}, out);
    return Utf8FromUtf32(raw.data(), take, form_ == TextForm::Utf32Be, out);
}

#ifndef MARLUNE_NO_ENCODINGS
/// Returns the table of the 8-bit encoding `name`, made once, or nullptr for an encoding
/// that is not one.
std::shared_ptr<const ByteTableDecoder::Table> TableOf(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const ByteTableDecoder::Table>> tables;
    const std::lock_guard lock(mutex);
    const std::string key = Folded(name);
    if (const auto found = tables.find(key); found != tables.end())
        return found->second;
    std::optional<ByteTableDecoder::Table> table = MakeTable(name);
    auto made = table ? std::make_shared<const ByteTableDecoder::Table>(*table) : nullptr;
    tables.emplace(key, made);
    return made;
}

#endif

} // namespace

bool IsKnownEncoding(const std::string& name)
{
#ifdef MARLUNE_NO_ENCODINGS
    return IsUtf8Name(name);
#else
    return !name.empty() && Iconv(name).Opened();
#endif
}

bool IsByteEncoding(const std::string& name)
{
#ifdef MARLUNE_NO_ENCODINGS
    static_cast<void>(name);
    return false;
#else
    return IsKnownEncoding(name) && TableOf(name) != nullptr;
#endif
}

bool KeepsAscii(const std::string& name)
{
    if (IsUtf8Name(name))
        return true;
#ifdef MARLUNE_NO_ENCODINGS
    return false;
#else
    if (!IsKnownEncoding(name))
        return false;
    const std::shared_ptr<const ByteTableDecoder::Table> table = TableOf(name);
    return table != nullptr && table->asciiBelow80 &&
           std::all_of(table->entries.begin() + 0x80, table->entries.end(),
                       [](const ByteTableDecoder::Entry& entry) {
                           return entry.length == 0 ||
                                  static_cast<unsigned char>(entry.utf8[0]) >= 0x80;
                       });
#endif
}

std::string EncodingDisplayName(const std::string& name)
{
    const std::string folded = Folded(name);
    for (const std::string_view prefix : {"WINDOWS", "CP"}) {
        const std::string_view number = std::string_view(folded).substr(
            folded.starts_with(prefix) ? prefix.size() : folded.size());
        if (number.size() == 4 && number.starts_with("125") &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "windows-" + std::string(number);
    }
    return name;
}

std::string_view FormName(TextForm form)
{
    switch (form) {
    case TextForm::Bytes:
        return "";
    case TextForm::Utf8Marked:
        return "UTF-8";
    case TextForm::Utf16Le:
        return "UTF-16LE";
    case TextForm::Utf16Be:
        return "UTF-16BE";
    case TextForm::Utf32Le:
        return "UTF-32LE";
    case TextForm::Utf32Be:
        return "UTF-32BE";
    }
    return "";
}

bool NamesForm(const std::string& name, TextForm form)
{
    const std::string folded = Folded(name);
    const std::string full = Folded(FormName(form));
    if (full.empty())
        return false;
    // "UTF16" names either byte order of UTF-16; "UTF8" has none.
    return folded == full || folded == full.substr(0, 5);
}

std::unique_ptr<TextDecoder> MakeDecoder(const std::string& name)
{
    if (IsUtf8Name(name))
        return std::make_unique<Utf8Decoder>();
#ifdef MARLUNE_NO_ENCODINGS
    ThrowUnknown(name);
#else
    if (std::shared_ptr<const ByteTableDecoder::Table> table = TableOf(name))
        return std::make_unique<ByteTableDecoder>(std::move(table));
    return std::make_unique<IconvDecoder>(name);
#endif
}

std::unique_ptr<TextDecoder> MakeUnicodeDecoder(TextForm form)
{
    return std::make_unique<UnicodeDecoder>(form);
}

} // namespace marlune
