#include "conversion/MicroDvdToSrt.h"

#include "conversion/ConversionError.h"
#include "conversion/Text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string>

namespace marlune {

namespace {

constexpr std::size_t kLargestKeptItem = std::size_t{64} << 10;

/// The pieces of a MicroDVD line, found by position alone: the first character is never
/// looked at, and whatever follows the end frame's brace, further style codes included, is
/// text.
struct MicroDvdPieces
{
    std::string_view startText;
    std::string_view endText;
    std::string_view text;
};

MicroDvdPieces SplitMicroDvdLine(std::string_view line)
{
    const auto split = static_cast<std::int64_t>(Position("}{", line));
    MicroDvdPieces pieces;
    pieces.startText = Substring(line, 2, split - 2);
    const std::size_t endFrom = split == 0 ? 1 : static_cast<std::size_t>(split) + 1;
    std::size_t stop = endFrom < line.size() ? line.find('}', endFrom) : std::string_view::npos;
    if (stop == std::string_view::npos)
        stop = line.size();
    if (endFrom < line.size())
        pieces.endText = line.substr(endFrom, stop - endFrom);
    if (stop < line.size())
        pieces.text = line.substr(stop + 1);
    return pieces;
}

/// Reads a frame of one to nine digits from `at` up to the brace that closes it, moving `at`
/// onto that brace; returns false for anything else.
[[gnu::always_inline]] inline bool ReadPlainFrame(const char*& at, const char* end,
                                                  std::int32_t& frame)
{
    // Up to seven digits with the brace in the eight bytes from `at`, as nearly every frame
    // is, are read as one word.
    if (end - at >= 8) {
        const std::uint64_t x = LoadLittle(at) ^ kZeroDigits;
        // A byte that is no digit is above 9 in its low seven bits, or has its top bit set.
        const std::uint64_t others =
            (((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080;
        if (others != 0) {
            const int count = std::countr_zero(others) / 8;
            if (count == 0 || at[count] != '}')
                return false;
            frame = static_cast<std::int32_t>(DigitsValue(x, count));
            at += count;
            return true;
        }
    }
    const char* const first = at;
    // Nine digits at most, which no 32-bit value overflows; a tenth is left to the rules
    // above.
    const char* const limit = end - at > 9 ? at + 9 : end;
    std::int32_t value = 0;
    for (; at < limit; ++at) {
        const auto digit = static_cast<unsigned char>(*at - '0');
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    if (at == first || at == end || *at != '}')
        return false;
    frame = value;
    return true;
}

/// Reads `line` as SplitMicroDvdLine() and IntOrFail() would when it is "{start}{end}text"
/// with plain frames, as nearly every line is; returns false for any other line.
bool ReadPlainLine(std::string_view line, FramePair& frames, std::string_view& text)
{
    const char* const end = line.data() + line.size();
    const char* at = line.data() + 1;
    if (line.size() < 6 || !ReadPlainFrame(at, end, frames.start) || end - at < 2 || at[1] != '{')
        return false;
    at += 2;
    if (!ReadPlainFrame(at, end, frames.end))
        return false;
    ++at;
    text = std::string_view(at, static_cast<std::size_t>(end - at));
    return true;
}

/// Writes CR LF at `out`; returns its end.
char* PutLineEnd(char* out)
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

/// Writes `text` as its entry shows it at `out`, which has room for twice the text: a line
/// break for each bar from the first, at `bar` (or none at npos), then trimmed, as every
/// item of the output is. Returns the end.
[[gnu::always_inline]] inline char* PutShownText(char* out, std::string_view text, std::size_t bar)
{
    if (bar == std::string_view::npos) {
        const std::string_view shown = Trim(text);
        return std::copy(shown.begin(), shown.end(), out);
    }
    char* const end = PutWithLineBreaks(out, text, bar);
    const std::string_view shown = Trim({out, static_cast<std::size_t>(end - out)});
    std::memmove(out, shown.data(), shown.size());
    return out + shown.size();
}

/// Appends the SubRip entry `number` for one MicroDVD line to `output`: nothing for a blank
/// line; throws "'%s' is not a valid integer value" for a frame that does not parse, once
/// the entry's number has gone out.
void ConvertMicroDvdLine(LineSink& output, std::string_view line, std::int64_t number,
                         const FrameClock& frameRate)
{
    if (Trim(line).empty())
        return;
    char digits[20];
    const std::string_view numberText(
        digits, static_cast<std::size_t>(PutDecimal(digits, number) - digits));
    FramePair frames;
    std::string_view text;
    bool numbered = false;
    if (!ReadPlainLine(line, frames, text)) {
        const MicroDvdPieces pieces = SplitMicroDvdLine(line);
        output.Append(numberText);
        numbered = true;
        frames = {IntOrFail(pieces.startText), IntOrFail(pieces.endText)};
        text = pieces.text;
    }

    const std::size_t bar = text.find('|');
    // Nearly always the whole entry is laid out where it is to be written: the number, the
    // time line, the text with a line break for each bar (two characters for one), trimmed,
    // and the blank line.
    if (!numbered) {
        if (char* const room =
                output.Room(numberText.size() + 2 * kSrtTimeRoom + 5 + 2 * text.size() + 8)) {
            char* at = std::copy(numberText.begin(), numberText.end(), room);
            at = PutLineEnd(at);
            at = PutLineEnd(PutSrtTimeLine(at, frames, frameRate));
            at = PutLineEnd(PutLineEnd(PutShownText(at, text, bar)));
            output.AppendLaidOut(static_cast<std::size_t>(at - room));
            return;
        }
    }

    char times[2 * kSrtTimeRoom + 5];
    const std::string_view timeLine(
        times, static_cast<std::size_t>(PutSrtTimeLine(times, frames, frameRate) - times));

    // The item only grows, to twice the longest text, so that it is filled in place.
    thread_local std::string item;
    if (item.size() < 2 * text.size())
        item.resize(2 * text.size());
    const std::string_view shown(
        item.data(), static_cast<std::size_t>(PutShownText(item.data(), text, bar) - item.data()));
    const std::string_view entry[] = {numberText, timeLine, shown, {}};
    output.AppendEach(std::span(entry).subspan(numbered ? 1 : 0));
    // One long text must not keep its size of memory for the rest of the run.
    if (item.capacity() > kLargestKeptItem)
        std::string().swap(item);
}

} // namespace

ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx)
{
    ConversionRun run(ctx, BarFollows::LineIndex, ".srt");
    if (!run.Started())
        return {};
    LineReader& source = ctx.SourceLines().Lines();
    LineSink& output = run.Output();
    ConversionProgress& progress = ctx.Progress();
    ProgressReports reports(progress, -1, false);
    FrameClock frameRate(ctx.FrameRate());
    std::string_view line;
    std::int64_t index = 0;
    for (; source.Next(line); ++index) {
        // The rate is read for every line; only a new one is worked out afresh.
        if (const Extended rate = ctx.FrameRate(); !(rate == frameRate.Rate()))
            frameRate = FrameClock(rate);
        RunOnLine(static_cast<std::size_t>(index),
                  [&] { ConvertMicroDvdLine(output, line, index + 1, frameRate); });
        // The count is the index of the line just handled, not a count: 120 lines end on 119.
        if (reports.EveryLine()) {
            progress.SetPosition(index);
            progress.ShowCount(index);
        } else {
            reports.Line(index, index);
        }
    }
    if (!reports.EveryLine() && index > 0)
        reports.Finish(index - 1, index - 1);
    return run.Finish();
}

} // namespace marlune
