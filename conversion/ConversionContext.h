#pragma once

#include "conversion/LineFile.h"
#include "conversion/LineList.h"
#include "conversion/Timecode.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace marlune {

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

    /// How many lines a converter may handle between two reports. 1, the default, reports
    /// each line as the converter handles it. A host that shows only the latest figures when
    /// it paints may ask for fewer calls: every so many lines, and after the last one, the
    /// converter then reports its count and position as they stand, letting events run where
    /// it would have.
    virtual std::int64_t LinesPerReport() const { return 1; }

    /// Whether the maximum shows anywhere. A host that shows nothing, such as a terminal bar
    /// on a pipe, gets no SetMax(): for a large file the line count takes a reading of its
    /// own.
    virtual bool ShowsMax() const { return true; }
};

/// Reports a converter's count and position every so many lines, as its host asks for (see
/// ConversionProgress::LinesPerReport); a converter that reports every line calls the
/// progress itself.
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

    /// Returns whether the converter reports every line itself.
    bool EveryLine() const { return every_ == 1; }

    /// Notes that the line at `position` was handled with the count at `count`.
    void Line(std::int64_t position, std::int64_t count) { Lines(1, position, count); }

    /// Returns how many lines may still be handled before the next report is due.
    std::int64_t LinesToReport() const { return next_; }

    /// Notes that `lines` lines up to `position`, no more than LinesToReport(), were handled
    /// at once, the count at `count` after them: the same reports as Line() for each.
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

/// What a converter works on. Each value is read afresh at each use, so a change made while
/// the conversion pumps events applies from the next read on.
class ConversionContext
{
public:
    virtual ~ConversionContext() = default;

    /// Returns the path of the input subtitle file.
    virtual std::string InputPath() const = 0;

    /// Returns the frames per second.
    virtual Extended FrameRate() const = 0;

    /// Returns the list that holds the input file's lines.
    virtual LineList& SourceLines() = 0;

    /// Returns the list that holds the output file's lines when they cannot go to the file
    /// as they come (see ConversionRun).
    virtual LineList& OutputLines() = 0;

    /// Returns the progress operations.
    virtual ConversionProgress& Progress() = 0;
};

/// What one conversion did.
struct ConversionOutcome
{
    /// Whether there was an input file and its output was written.
    bool written = false;
    /// The output file, beside the input as the input was named when it was written.
    std::string output;
};

/// Ends a conversion as every host does: when it wrote its output, hands that file to `open`
/// if `openAfter`, else shows "Completed!" through `show`; does nothing otherwise.
void AnnounceOutcome(const ConversionOutcome& outcome, bool openAfter,
                     const std::function<void(const std::string&)>& open,
                     const std::function<void(const std::string&)>& show);

/// Returns whether `path` names an existing entry that is not a folder.
bool FileExists(const std::string& path);

/// What a conversion's progress bar follows, and so where its maximum lies.
enum class BarFollows
{
    /// The count of lines handled: the maximum is the line count.
    LinesHandled,
    /// The index of the line just handled, from 0 to the last: the maximum is one short of
    /// the line count, as the .sub converters have always set it.
    LineIndex,
};

/// One conversion of the context's input into a file beside it.
///
/// The output goes to its file as the converter appends it to Output(), so that it is never
/// held whole; the file takes its name only when Finish() has written every line. A run that
/// ends without Finish(), by a failure, leaves no file behind. Where the output cannot be
/// written as it comes (a device or a pipe gets nothing until the conversion is through, and a
/// file that cannot be created is reported only then), OutputLines keeps the lines instead.
class ConversionRun
{
public:
    /// Loads the input into SourceLines and resets the output and progress; Started() is
    /// false, and nothing is done, when there is no input file. `bar` sets the progress
    /// maximum; `ext` is the output's extension.
    ConversionRun(ConversionContext& ctx, BarFollows bar, std::string_view ext);
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;
    ~ConversionRun() = default;

    /// Returns whether there was an input file to convert.
    bool Started() const { return started_; }

    /// Returns where the converter appends the output's lines.
    LineSink& Output();

    /// Saves the output beside the input under the run's extension, and says so.
    ConversionOutcome Finish();

private:
    ConversionContext& ctx_;
    std::string ext_;
    std::unique_ptr<LineWriter> writer_;
    bool started_ = false;
};

} // namespace marlune
