#include "conversion/SrtToMicroDvd.h"

#include "conversion/ConversionError.h"
#include "conversion/FullTime.h"
#include "conversion/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace marlune {

namespace {

/// Returns whether `line` holds "-->"; `arrowHead` is false only when it holds no ">".
bool IsTimeLine(std::string_view line, bool arrowHead)
{
    // Most time lines hold their arrow right after a start time written in full.
    if (line.size() >= 16 && line[13] == '-' && line[14] == '-' && line[15] == '>')
        return true;
    return arrowHead && line.size() >= 3 && line.find("-->") != std::string_view::npos;
}

/// The characters an integer text may start with, as a table: a line of text nearly always
/// starts with a letter or a mark that no integer text does.
constexpr std::array<bool, 256> kNumberStarts = [] {
    std::array<bool, 256> starts{};
    for (const char c : std::string_view("0123456789+-$xX"))
        starts[static_cast<unsigned char>(c)] = true;
    return starts;
}();

// The rest of IsIndexLine(), for a line whose first character may start a number.
bool ReadsAsIndex(std::string_view trimmed)
{
    // Up to nine digits are always a number, and never -1.
    if (trimmed.size() <= 9) {
        std::size_t digits = 0;
        while (digits < trimmed.size() && IsDigit(trimmed[digits]))
            ++digits;
        if (digits == trimmed.size())
            return true;
    }
    return IntOrDefault(trimmed, -1) != -1;
}

// Whether a trimmed, non-empty line reads as an index number; -1 cannot be told from "no
// number", so it stays text.
inline bool IsIndexLine(std::string_view trimmed)
{
    return kNumberStarts[static_cast<unsigned char>(trimmed[0])] && ReadsAsIndex(trimmed);
}

/// The MicroDVD line "{start}{end}text" of the subtitle being gathered: the frames are laid
/// out when its time line comes, and each piece of text is appended as it comes. The two go
/// out together, joined only where the line is written.
class PendingLine
{
public:
    PendingLine() { Start({}); }

    /// Starts the line of a subtitle at `frames`, with no text yet.
    void Start(const FramePair& frames)
    {
        char* at = head_;
        *at++ = '{';
        at = PutDecimal(at, frames.start);
        *at++ = '}';
        *at++ = '{';
        at = PutDecimal(at, frames.end);
        *at++ = '}';
        headSize_ = static_cast<std::size_t>(at - head_);
        size_ = 0;
        tentative_ = kNone;
    }

    /// Appends a trimmed, non-empty piece of text, after "|" when there is text already.
    /// A tentative piece is taken back should TakeBackTentative() follow before the next one.
    void Gather(std::string_view text, bool tentative = false)
    {
        const std::size_t before = size_;
        const std::size_t bar = size_ != 0 ? 1 : 0;
        if (size_ + bar + text.size() > text_.size())
            Grow(size_ + bar + text.size());
        char* const at = text_.data() + size_;
        at[0] = '|';
        std::memcpy(at + bar, text.data(), text.size());
        size_ += bar + text.size();
        tentative_ = tentative ? before : kNone;
    }

    /// Keeps the last piece for good, tentative or not.
    void Confirm() { tentative_ = kNone; }

    /// Removes the last piece if it was gathered as tentative.
    void TakeBackTentative()
    {
        if (tentative_ != kNone)
            size_ = tentative_;
        tentative_ = kNone;
    }

    /// Appends the line to `output`, unless it has no text.
    void Emit(LineSink& output) const
    {
        if (size_ == 0)
            return;
        // Laid out where it is to be written, where the output has such room.
        if (char* const room = output.Room(Room())) {
            output.AppendLaidOut(static_cast<std::size_t>(Put(room) - room));
            return;
        }
        output.Append(std::string_view(head_, headSize_), std::string_view(text_.data(), size_));
    }

    /// Returns the room Put() takes.
    std::size_t Room() const { return sizeof head_ + size_ + 2; }

    /// Writes the line with its CR LF at `out`, which has Room(), unless it has no text;
    /// returns the end.
    char* Put(char* out) const
    {
        if (size_ == 0)
            return out;
        // The head is copied whole, as it always fits.
        std::memcpy(out, head_, sizeof head_);
        char* const text = out + headSize_;
        std::memcpy(text, text_.data(), size_);
        text[size_] = '\r';
        text[size_ + 1] = '\n';
        return text + size_ + 2;
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    // Two frames of at most 11 characters each, and four braces.
    void Grow(std::size_t size) { text_.resize(std::max(size, 2 * text_.size())); }

    char head_[32];
    std::size_t headSize_ = 0;
    // The text is the first size_ characters; the rest is room to grow.
    std::string text_ = std::string(256, '\0');
    std::size_t size_ = 0;
    // Where the text ended before its tentative piece, or kNone.
    std::size_t tentative_ = kNone;
};

/// How much output the quick reading below lays out at a time.
constexpr std::size_t kQuickOutput = std::size_t{16} << 10;

/// How many bytes must be at hand before the quick reading below looks at a line: room for an
/// index and a time line in full, with their ends.
constexpr std::size_t kQuickRoom = 64;

/// Returns how many of the eight characters at `at` are digits before the first that is not.
inline int LeadingDigits(const char* at)
{
    const std::uint64_t others = NonDigitBytes(LoadLittle(at) ^ kZeroDigits);
    return others == 0 ? 8 : std::countr_zero(others) / 8;
}

/// The conversion's state as the lines leave it.
struct SrtRun
{
    ConversionContext& ctx;
    LineSink& output;
    PendingLine pending;
    FrameClock frameRate;
    std::int32_t timeLineCount = 0;

    /// Reads the rate again, as it is read for every subtitle: only a new one is worked out
    /// afresh.
    void FollowRate()
    {
        if (const Extended rate = ctx.FrameRate(); !(rate == frameRate.Rate()))
            frameRate = FrameClock(rate);
    }

    /// Takes the lines from the start of `bytes` as the line loop would, as long as they
    /// come as nearly every file writes them, each ending in LF or CR LF: blank lines, a
    /// time line in full with or without its index before it, and text without a ">" or a
    /// blank at either end. Stops at the first other line, which it leaves to the loop, and
    /// kQuickRoom bytes before the end, and after `most` lines.
    LinesTaken TakePlainLines(std::string_view bytes, std::size_t most)
    {
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        if (bytes.size() < kQuickRoom)
            return {};
        // Events run only between reports, so no new rate can come before the next.
        FollowRate();
        // The lines made are laid out in a block of the output's room, where it has such.
        char* const room = output.Room(kQuickOutput);
        char* out = room;
        // Each line taken starts at or before `last`.
        const char* const last = end - kQuickRoom;
        const char* at = begin;
        std::size_t left = most;
        while (left != 0 && at <= last) {
            const char first = *at;
            if (static_cast<unsigned char>(first) <= '\r') {
                // A blank line; a lone CR, a NUL and the like are left to the loop.
                const std::size_t blank = LineEndLength(at);
                if (blank == 0)
                    break;
                at += blank;
                --left;
                continue;
            }
            if (IsDigit(first)) {
                // The index before the time line, when it is one: up to seven digits.
                const int digits = LeadingDigits(at);
                const std::size_t indexEnd = digits < 8 ? LineEndLength(at + digits) : 0;
                const std::size_t indexLines = indexEnd != 0 ? 1 : 0;
                const char* const timeLine = indexEnd != 0 ? at + digits + indexEnd : at;
                const std::size_t timeEnd = LineEndLength(timeLine + kFullTimeLine);
                FramePair frames;
                bool full = false;
                if (timeEnd != 0 && indexLines < left) {
                    try {
                        full = ReadFullTimeLine(timeLine, frameRate, frames);
                    } catch (const ConversionError&) {
                        // The loop sends out the subtitle before, then fails on the line.
                        break;
                    }
                }
                if (full) {
                    // A line that does not fit in the room left ends the run.
                    if (room != nullptr &&
                        pending.Room() > kQuickOutput - static_cast<std::size_t>(out - room))
                        break;
                    // An index makes a number before it text for good; without one, that
                    // number was the index.
                    if (indexLines != 0)
                        pending.Confirm();
                    else
                        pending.TakeBackTentative();
                    if (room != nullptr)
                        out = pending.Put(out);
                    else
                        pending.Emit(output);
                    pending.Start(frames);
                    ++timeLineCount;
                    at = timeLine + kFullTimeLine + timeEnd;
                    left -= indexLines + 1;
                    continue;
                }
            }
            // A line of text. Its end is found before the last byte at hand, or is an LF
            // there, which needs no byte after it.
            bool arrowHead = false;
            const char* const stop = FindLineEnd<'>'>(at, end - 1, &arrowHead);
            std::size_t lineEnd = 0;
            if (*stop == '\n')
                lineEnd = 1;
            else if (*stop == '\r' && stop != end - 1 && stop[1] == '\n')
                lineEnd = 2;
            if (lineEnd == 0 || arrowHead || IsBlank(first) || IsBlank(stop[-1]))
                break;
            const std::string_view text(at, static_cast<std::size_t>(stop - at));
            pending.Gather(text, IsIndexLine(text));
            at = stop + lineEnd;
            --left;
        }
        if (out != room)
            output.AppendLaidOut(static_cast<std::size_t>(out - room));
        return {static_cast<std::size_t>(at - begin), most - left};
    }
};

} // namespace

// A function of its own, never inlined into its caller: within this one loop the compiler
// has the room to inline the time line's arithmetic, line after line.
[[gnu::noinline]] ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx)
{
    ConversionRun run(ctx, BarFollows::LinesHandled, ".sub");
    if (!run.Started())
        return {};
    LineReader& source = ctx.SourceLines().Lines();
    ConversionProgress& progress = ctx.Progress();
    ProgressReports reports(progress, 0, true);
    SrtRun srt{ctx, run.Output(), {}, FrameClock(ctx.FrameRate())};
    PendingLine& pending = srt.pending;
    std::string_view line;
    bool arrowHead = false;
    std::size_t i = 0;
    for (;;) {
        // Most lines are taken a run at a time straight from the bytes at hand, up to the
        // next report; a host that hears of every line gets them one by one.
        if (!reports.EveryLine()) {
            if (const LinesTaken taken = srt.TakePlainLines(
                    source.Ahead(), static_cast<std::size_t>(reports.LinesToReport()));
                taken.lines != 0) {
                source.Skip(taken);
                i += taken.lines;
                reports.Lines(static_cast<std::int64_t>(taken.lines), static_cast<std::int64_t>(i),
                              srt.timeLineCount);
                continue;
            }
        }
        if (!source.NextMarked<'>'>(line, arrowHead))
            break;
        if (IsTimeLine(line, arrowHead)) {
            // A number just before the time line was its index, not text.
            pending.TakeBackTentative();
            // The subtitle gathered so far goes out with the frames of the time line before.
            pending.Emit(srt.output);
            srt.FollowRate();
            pending.Start(RunOnLine(i, [&] { return ParseSrtTimeLine(line, srt.frameRate); }));
            ++srt.timeLineCount;
            if (reports.EveryLine()) {
                progress.ShowCount(srt.timeLineCount);
                // Only this converter lets the window's events run, once a subtitle, as the
                // program always has: a frame rate picked meanwhile applies from the next
                // subtitle on. The .sub converters only repaint their figures.
                progress.PumpEvents();
            }
        } else if (const std::string_view text = Trim(line); !text.empty()) {
            // A number line is an index only when a time line is the next line that is not
            // blank; until that line comes, it is text that may be taken back. A subtitle
            // "3", or a second line "2012", stays text.
            pending.Gather(text, IsIndexLine(text));
        }
        ++i;
        if (reports.EveryLine())
            progress.SetPosition(static_cast<std::int64_t>(i));
        else
            reports.Line(static_cast<std::int64_t>(i), srt.timeLineCount);
    }
    if (!reports.EveryLine())
        reports.Finish(static_cast<std::int64_t>(i), srt.timeLineCount);
    pending.Emit(srt.output);
    return run.Finish();
}

} // namespace marlune
