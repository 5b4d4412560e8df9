#pragma once

#include <algorithm>
#include <cstdint>

namespace marlune {

/// How many lines a converter handles between two reports unless its host asks otherwise:
/// as often as a terminal's bar needs them.
inline constexpr std::int64_t kLinesPerReport = 256;

/// What a conversion reports while it runs: a progress bar, a count and a chance for the
/// window to handle its pending events.
class ConversionProgress
{
public:
    virtual ~ConversionProgress() = default;

    /// Sets the progress maximum; the minimum is always 0.
    virtual void SetMax(std::int64_t max) = 0;

    /// Sets the progress position.
    virtual void SetPosition(std::int64_t position) = 0;

    /// Shows `count` as the current count.
    virtual void ShowCount(std::int64_t count) = 0;

    /// Lets every pending event be handled, then returns.
    virtual void PumpEvents() = 0;

    /// Lets what shows the progress repaint during a long read or write; nothing else may
    /// run meanwhile.
    virtual void Heartbeat() {}

    /// Returns how many lines a converter handles between two reports of its count and
    /// position, which it also makes after the last line: kLinesPerReport, as a terminal's
    /// bar takes them, unless the host asks for them more often.
    virtual std::int64_t LinesPerReport() const { return kLinesPerReport; }

    /// Whether the maximum shows anywhere. A host that shows nothing, such as a terminal bar
    /// on a pipe, gets no SetMax(): for a large file the line count takes a reading of its
    /// own.
    virtual bool ShowsMax() const { return true; }
};

/// Reports a converter's count and position every ConversionProgress::LinesPerReport()
/// lines and after the last one, letting events run when the count has changed.
class ProgressReports
{
public:
    /// Reports to `progress`; `countBefore` is the count that needs no showing, and
    /// `pumps` says whether events run when the count changes.
    ProgressReports(ConversionProgress& progress, std::int64_t countBefore, bool pumps)
        : progress_(progress), every_(std::max<std::int64_t>(progress.LinesPerReport(), 1)),
          next_(every_), shown_(countBefore), pumps_(pumps)
    {
    }

    /// Returns how many lines may still be handled before the next report is due.
    std::int64_t LinesToReport() const { return next_; }

    /// Notes that `lines` lines up to `position`, no more than LinesToReport(), were handled,
    /// the count at `count` after them; reports when that makes a report due.
    void Lines(std::int64_t lines, std::int64_t position, std::int64_t count)
    {
        next_ -= lines;
        if (next_ == 0)
            Report(position, count);
    }

    /// Reports the figures after the last line, unless they went out with it.
    void Finish(std::int64_t position, std::int64_t count)
    {
        if (next_ != every_ || count != shown_)
            Report(position, count);
    }

private:
    void Report(std::int64_t position, std::int64_t count)
    {
        next_ = every_;
        if (count != shown_) {
            shown_ = count;
            progress_.ShowCount(count);
            if (pumps_)
                progress_.PumpEvents();
        }
        progress_.SetPosition(position);
    }

    ConversionProgress& progress_;
    std::int64_t every_;
    std::int64_t next_;
    std::int64_t shown_;
    bool pumps_;
};

} // namespace marlune
