#include "conversion/DeclaredFrameRate.h"

#include "base/Files.h"
#include "conversion/Text.h"
#include "conversion/TextForm.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace marlune {

namespace {

constexpr std::string_view kDeclarationStart = "{1}{1}";
// Far more than any rate --fps takes has; a longer one is no rate.
constexpr std::size_t kLongestRate = 40;

bool EndsLine(char32_t c)
{
    return c == '\r' || c == '\n' || c == 0;
}

bool IsRateCharacter(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

/// Takes a first line character by character, keeping only what can still be a declaration:
/// "{1}{1}", blanks, the rate, blanks.
class DeclarationReader
{
public:
    /// Takes the next character before the line's end; returns false once the line can be
    /// no declaration.
    bool Take(char32_t c)
    {
        // No character beyond ASCII has a place in a declaration.
        if (c >= 0x80)
            return false;
        if (matched_ < kDeclarationStart.size()) {
            if (c != static_cast<unsigned char>(kDeclarationStart[matched_]))
                return false;
            ++matched_;
            return true;
        }
        if (IsRateCharacter(c) && !rateEnded_) {
            rate_.push_back(static_cast<char>(c));
            return rate_.size() <= kLongestRate;
        }
        if (!IsBlank(static_cast<char>(c)))
            return false;
        rateEnded_ = !rate_.empty();
        return true;
    }

    /// Returns the rate of a line that has ended after what Take() accepted.
    std::optional<Extended> Rate() const
    {
        if (matched_ < kDeclarationStart.size())
            return std::nullopt;
        return ParseFrameRate(rate_);
    }

private:
    std::size_t matched_ = 0;
    std::string rate_;
    bool rateEnded_ = false;
};

} // namespace

std::optional<Extended> DeclaredFrameRate(const std::string& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return std::nullopt;
    DeclarationReader reader;
    char chunk[4096];
    bool first = true;
    TextForm form = TextForm::Bytes;
    // The first byte of a UTF-16 unit when a read ended between the two.
    int pendingByte = -1;
    std::optional<Extended> rate;
    for (bool reading = true; reading;) {
        ssize_t got = ::read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // An odd byte at the end of UTF-16 text is a character of its own.
            if (got == 0 && pendingByte < 0)
                rate = reader.Rate();
            break;
        }
        std::string_view bytes(chunk, static_cast<std::size_t>(got));
        if (first) {
            // A file too short for a whole mark holds no declaration either.
            form = FormOf(bytes);
            bytes.remove_prefix(MarkSize(form));
            first = false;
        }
        const bool utf16 = form == TextForm::Utf16Le || form == TextForm::Utf16Be;
        for (std::size_t i = 0; i < bytes.size() && reading; ++i) {
            char32_t c = static_cast<unsigned char>(bytes[i]);
            if (utf16) {
                if (pendingByte < 0) {
                    pendingByte = static_cast<int>(c);
                    continue;
                }
                c = Utf16Unit(static_cast<unsigned char>(pendingByte),
                              static_cast<unsigned char>(c), form == TextForm::Utf16Be);
                pendingByte = -1;
            }
            if (EndsLine(c)) {
                rate = reader.Rate();
                reading = false;
            } else if (!reader.Take(c)) {
                reading = false;
            }
        }
    }
    return rate;
}

} // namespace marlune
