#include "conversion/SrtToMicroDvd.h"

#include "base/IntegerText.h"
#include "conversion/ConversionError.h"
#include "conversion/FileKind.h"
#include "conversion/LineRuns.h"
#include "conversion/MicroDvdLines.h"
#include "conversion/SubRipLines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

namespace marlune {

namespace {

/// The MicroDVD line "{start}{end}text" of the subtitle being gathered: the frames are laid
/// out when its time line comes, and each piece of text is appended as it comes. The two go
/// out together, joined only where the line is written. This is where every MicroDVD line
/// is laid out.
class PendingLine
{
public:
    PendingLine() { Start({}); }

    /// Starts the line of a subtitle at `frames`, with no text yet.
    void Start(const FramePair& frames)
    {
        headSize_ = static_cast<std::size_t>(PutMicroDvdHead(head_, frames) - head_);
        end_ = frames.end;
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
    void Emit(LineSink& output)
    {
        if (size_ == 0)
            return;
        // Laid out where it is to be written, where the output has such room; a text longer
        // than that goes out in its two pieces, never copied whole once more.
        if (char* const room = output.Room(Room())) {
            output.AppendLaidOut(static_cast<std::size_t>(Put(room) - room));
            return;
        }
        lastEnd_ = end_;
        output.Append(std::string_view(head_, headSize_), std::string_view(text_.data(), size_));
    }

    /// Returns the room Put() takes.
    std::size_t Room() const { return sizeof head_ + size_ + 2; }

    /// Writes the line with its CR LF at `out`, which has Room(), unless it has no text;
    /// returns the end.
    char* Put(char* out)
    {
        if (size_ == 0)
            return out;
        lastEnd_ = end_;
        // The head is copied whole, as it always fits.
        std::memcpy(out, head_, sizeof head_);
        char* const text = out + headSize_;
        std::memcpy(text, text_.data(), size_);
        text[size_] = '\r';
        text[size_ + 1] = '\n';
        return text + size_ + 2;
    }

    /// Returns the end frame of the last line written, when one was.
    std::optional<std::int32_t> LastEnd() const { return lastEnd_; }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    void Grow(std::size_t size) { text_.resize(std::max(size, 2 * text_.size())); }

    char head_[32];
    static_assert(sizeof head_ >= kMicroDvdHeadRoom);
    std::size_t headSize_ = 0;
    std::int32_t end_ = 0;
    std::optional<std::int32_t> lastEnd_;
    // The text is the first size_ characters; the rest is room to grow.
    std::string text_ = std::string(256, '\0');
    std::size_t size_ = 0;
    // Where the text ended before its tentative piece, or kNone.
    std::size_t tentative_ = kNone;
};

/// Returns how many of the eight characters at `at` are digits before the first that is not.
inline int LeadingDigits(const char* at)
{
    const std::uint64_t others = NonDigitBytes(LoadLittle(at) ^ kZeroDigits);
    return others == 0 ? 8 : std::countr_zero(others) / 8;
}

/// The conversion's state as the lines leave it.
struct SrtRun
{
    LineSink& output;
    PendingLine pending;
    std::int32_t timeLineCount = 0;
    // The lines handled so far.
    std::size_t lines = 0;

    /// Takes one line as the general rules read it; `marked` false says it holds no
    /// kTimeLineMark.
    void TakeLine(std::string_view line, bool marked, const FrameClock& frameRate)
    {
        if (IsSrtTimeLine(line, marked)) {
            // A number just before the time line was its index, not text.
            pending.TakeBackTentative();
            // The subtitle gathered so far goes out with the frames of the time line before.
            pending.Emit(output);
            pending.Start(RunOnLine(lines, [&] { return ParseSrtTimeLine(line, frameRate); }));
            ++timeLineCount;
        } else if (const std::string_view text = Trim(line); !text.empty()) {
            // A number line is an index only when a time line is the next line that is not
            // blank; until that line comes, it is text that may be taken back. A subtitle
            // "3", or a second line "2012", stays text.
            pending.Gather(text, IsIndexLine(text));
        }
        ++lines;
    }

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF: blank lines, a time line in full with or without its index before it, and text
    /// without a kTimeLineMark or a blank at either end. Stops at the first other line,
    /// kQuickRoom bytes before the end, and after `most` lines.
    // Never inlined into the one loop: on its own, the run's state stays in registers from
    // line to line, which saves about twenty instructions a subtitle.
    [[gnu::noinline]] LinesTaken TakePlainLines(std::string_view bytes, std::size_t most,
                                                const FrameClock& frameRate)
    {
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        if (bytes.size() < kQuickRoom)
            return {};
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
                // A blank line; a lone CR, a NUL and the like are left to TakeLine().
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
                FullTimes times;
                if (timeEnd != 0 && indexLines < left && ReadFullTimeLine(timeLine, times)) {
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
                    const auto index = [&] { return lines + (most - left) + indexLines; };
                    pending.Start(
                        RunOnLine(index, [&] { return FullTimeFrames(times, frameRate); }));
                    ++timeLineCount;
                    at = timeLine + kFullTimeLine + timeEnd;
                    left -= indexLines + 1;
                    continue;
                }
            }
            // A line of text. Its end is looked for before the last byte at hand, which is
            // one only when it is an LF: a CR there may be half of CR LF.
            bool marked = false;
            const char* const stop = FindLineEnd<kTimeLineMark>(at, end - 1, &marked);
            const std::size_t lineEnd = LineEndLength(stop, end);
            if (lineEnd == 0 || marked || IsBlank(first) || IsBlank(stop[-1]))
                break;
            const std::string_view text(at, static_cast<std::size_t>(stop - at));
            pending.Gather(text, IsIndexLine(text));
            at = stop + lineEnd;
            --left;
        }
        if (out != room)
            output.AppendLaidOut(static_cast<std::size_t>(out - room));
        lines += most - left;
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
    ProgressReports reports(ctx.Progress(), 0, true);
    FollowedRate rate(ctx);
    SrtRun srt{run.Output(), {}};
    std::string_view line;
    bool marked = false;
    for (bool more = true; more;) {
        // Events run only at the reports, once a subtitle count has changed: a rate picked
        // meanwhile applies from the next subtitle on.
        const FrameClock& frameRate = rate.Follow();
        const auto most = static_cast<std::size_t>(reports.LinesToReport());
        const LinesTaken taken = srt.TakePlainLines(source.Ahead(), most, frameRate);
        source.Skip(taken);
        std::size_t lines = taken.lines;
        if (lines < most) {
            more = source.NextMarked<kTimeLineMark>(line, marked);
            if (more) {
                srt.TakeLine(line, marked, frameRate);
                ++lines;
            }
        }
        if (lines != 0)
            reports.Lines(static_cast<std::int64_t>(lines), static_cast<std::int64_t>(srt.lines),
                          srt.timeLineCount);
    }
    reports.Finish(static_cast<std::int64_t>(srt.lines), srt.timeLineCount);
    srt.pending.Emit(srt.output);
    // Text without a single time line is no SubRip file: its lines would all go out as one
    // subtitle at frame 0.
    if (srt.timeLineCount == 0 && srt.pending.LastEnd())
        throw ConversionError(KindMessage(KindOfFile(ctx.InputPath()), FileKind::SubRip));
    std::optional<Extended> lastEnd;
    if (const std::optional<std::int32_t> end = srt.pending.LastEnd())
        lastEnd = FramesToSeconds(*end, rate.Clock().Divisor());
    return run.Finish(lastEnd);
}

} // namespace marlune
