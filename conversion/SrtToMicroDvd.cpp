#include "conversion/SrtToMicroDvd.h"

#include "conversion/ConversionError.h"
#include "conversion/Text.h"

#include <algorithm>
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

// Whether a trimmed, non-empty line reads as an index number; -1 cannot be told from "no
// number", so it stays text.
bool IsIndexLine(std::string_view trimmed)
{
    // A line of text starts with a letter or a mark, which no integer text does.
    const char first = trimmed[0];
    if (!IsDigit(first) && first != '+' && first != '-' && first != '$' && first != 'x' &&
        first != 'X')
        return false;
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
        if (size_ != 0)
            output.Append(std::string_view(head_, headSize_),
                          std::string_view(text_.data(), size_));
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

} // namespace

// A function of its own, never inlined into its caller: within this one loop the compiler
// has the room to inline the time line's arithmetic, line after line.
[[gnu::noinline]] ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx)
{
    ConversionRun run(ctx, BarFollows::LinesHandled, ".sub");
    if (!run.Started())
        return {};
    LineReader& source = ctx.SourceLines().Lines();
    LineSink& output = run.Output();
    ConversionProgress& progress = ctx.Progress();
    ProgressReports reports(progress, 0, true);
    PendingLine pending;
    FrameClock frameRate(ctx.FrameRate());
    std::int32_t timeLineCount = 0;
    std::string_view line;
    bool arrowHead = false;
    std::size_t i = 0;
    for (; source.NextMarked<'>'>(line, arrowHead); ++i) {
        if (IsTimeLine(line, arrowHead)) {
            // A number just before the time line was its index, not text.
            pending.TakeBackTentative();
            // The subtitle gathered so far goes out with the frames of the time line before.
            pending.Emit(output);
            // The rate is read for every subtitle; only a new one is worked out afresh.
            if (const Extended rate = ctx.FrameRate(); !(rate == frameRate.Rate()))
                frameRate = FrameClock(rate);
            pending.Start(RunOnLine(i, [&] { return ParseSrtTimeLine(line, frameRate); }));
            ++timeLineCount;
            if (reports.EveryLine()) {
                progress.ShowCount(timeLineCount);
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
        if (reports.EveryLine())
            progress.SetPosition(static_cast<std::int64_t>(i) + 1);
        else
            reports.Line(static_cast<std::int64_t>(i) + 1, timeLineCount);
    }
    if (!reports.EveryLine())
        reports.Finish(static_cast<std::int64_t>(i), timeLineCount);
    pending.Emit(output);
    return run.Finish();
}

} // namespace marlune
