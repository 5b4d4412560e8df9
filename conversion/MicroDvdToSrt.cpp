#include "conversion/MicroDvdToSrt.h"

#include "conversion/ConversionError.h"
#include "conversion/FullTime.h"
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
        const std::uint64_t others = NonDigitBytes(x);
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

/// The number of an entry as text, counted up one at a time from where it was set.
class EntryNumber
{
public:
    /// Sets the number to `number`.
    void Set(std::int64_t number)
    {
        number_ = number;
        size_ = static_cast<std::size_t>(PutDecimal(digits_, number) - digits_);
    }

    /// Adds one.
    void Next()
    {
        ++number_;
        char* at = digits_ + size_;
        while (at != digits_ && at[-1] == '9')
            *--at = '0';
        // From all nines, one digit more.
        if (at == digits_)
            Set(number_);
        else
            ++at[-1];
    }

    /// Writes the number at `out`, which has room for kRoom characters; returns its end.
    char* Put(char* out) const
    {
        std::memcpy(out, digits_, kRoom);
        return out + size_;
    }

    static constexpr std::size_t kRoom = 20;

private:
    char digits_[kRoom] = {};
    std::size_t size_ = 0;
    std::int64_t number_ = 0;
};

/// How much output the quick way below lays out at a time, and how many bytes must be at
/// hand before it looks at a line.
constexpr std::size_t kQuickOutput = std::size_t{16} << 10;
constexpr std::size_t kQuickRoom = 64;

/// The most an entry laid out in place takes beyond twice its text: the number and three
/// line ends, the time line, and the blank line.
constexpr std::size_t kEntryRoom = EntryNumber::kRoom + 2 * kSrtTimeRoom + 5 + 8;

/// Converts the lines from the start of `bytes` as ConvertMicroDvdLine() would, numbering
/// them from `number`, as long as they come as nearly every file writes them, each ending
/// in LF or CR LF: "{start}{end}text" with plain frames and a text with no blank and no bar
/// at either end, or an empty line. The entries are laid out straight into the output.
/// Stops at the first other line, which it leaves to the caller, kQuickRoom bytes before
/// the end, after `most` lines, or when the output's room is used up.
LinesTaken TakePlainLines(std::string_view bytes, std::size_t most, std::int64_t number,
                          LineSink& output, const FrameClock& frameRate)
{
    char* const room = output.Room(kQuickOutput);
    if (room == nullptr)
        return {};
    char* out = room;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* at = begin;
    std::size_t lines = 0;
    EntryNumber entry;
    entry.Set(number);
    while (lines < most && static_cast<std::size_t>(end - at) >= kQuickRoom) {
        if (const std::size_t blank = LineEndLength(at)) {
            // A blank line has a number, but no entry.
            at += blank;
            ++lines;
            entry.Next();
            continue;
        }
        // A lone CR, or a NUL that ends the text, is left to the caller.
        if (IsLineEnd(at[0]))
            break;
        // The frames, found by position: the first character is never looked at.
        const char* text = at + 1;
        FramePair frames;
        if (!ReadPlainFrame(text, end, frames.start) || text[1] != '{')
            break;
        text += 2;
        if (!ReadPlainFrame(text, end, frames.end))
            break;
        ++text;
        bool bar = false;
        const char* const stop = FindLineEnd<'|'>(text, end - 1, &bar);
        const std::size_t lineEnd = stop != end - 1 ? LineEndLength(stop) : 0;
        if (lineEnd == 0)
            break;
        const std::string_view shown(text, static_cast<std::size_t>(stop - text));
        if (!shown.empty() && (IsBlank(shown.front()) || IsBlank(shown.back()) ||
                               shown.front() == '|' || shown.back() == '|'))
            break;
        if (static_cast<std::size_t>(room + kQuickOutput - out) < kEntryRoom + 2 * shown.size())
            break;
        out = PutLineEnd(entry.Put(out));
        out = PutLineEnd(PutFullTimeLine(out, frames, frameRate));
        if (bar) {
            out = PutWithLineBreaks(out, shown, shown.find('|'));
        } else {
            std::memcpy(out, shown.data(), shown.size());
            out += shown.size();
        }
        out = PutLineEnd(PutLineEnd(out));
        at = stop + lineEnd;
        ++lines;
        entry.Next();
    }
    if (out != room)
        output.AppendLaidOut(static_cast<std::size_t>(out - room));
    return {static_cast<std::size_t>(at - begin), lines};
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
    for (;;) {
        // The rate is read for every line or run of lines; only a new one is worked out
        // afresh.
        if (const Extended rate = ctx.FrameRate(); !(rate == frameRate.Rate()))
            frameRate = FrameClock(rate);
        // Most lines are converted a run at a time straight from the bytes at hand, up to
        // the next report; a host that hears of every line gets them one by one.
        if (!reports.EveryLine()) {
            const LinesTaken taken =
                TakePlainLines(source.Ahead(), static_cast<std::size_t>(reports.LinesToReport()),
                               index + 1, output, frameRate);
            if (taken.lines != 0) {
                source.Skip(taken);
                index += static_cast<std::int64_t>(taken.lines);
                reports.Lines(static_cast<std::int64_t>(taken.lines), index - 1, index - 1);
                continue;
            }
        }
        if (!source.Next(line))
            break;
        RunOnLine(static_cast<std::size_t>(index),
                  [&] { ConvertMicroDvdLine(output, line, index + 1, frameRate); });
        // The count is the index of the line just handled, not a count: 120 lines end on 119.
        if (reports.EveryLine()) {
            progress.SetPosition(index);
            progress.ShowCount(index);
        } else {
            reports.Line(index, index);
        }
        ++index;
    }
    if (!reports.EveryLine() && index > 0)
        reports.Finish(index - 1, index - 1);
    return run.Finish();
}

} // namespace marlune
