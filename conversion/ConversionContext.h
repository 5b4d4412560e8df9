#pragma once

#include "conversion/LineFile.h"
#include "conversion/LineList.h"
#include "conversion/Timecode.h"

#include <cstdint>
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

    /// Shows `text` as the current count.
    virtual void ShowCount(std::string_view text) = 0;

    /// Lets every pending event be handled, then returns.
    virtual void PumpEvents() = 0;

    /// Lets what shows the progress repaint during a long read or write; nothing else may
    /// run meanwhile.
    virtual void Heartbeat() {}
};

/// What a converter works on. Each value is read afresh at each use, so a change made while
/// the conversion pumps events applies from the next read on.
class ConversionContext
{
public:
    virtual ~ConversionContext() = default;

    /// Returns the path of the input subtitle file.
    virtual std::string InputPath() const = 0;

    /// Returns whether the output is to be opened once it is written.
    virtual bool OpenAfter() const = 0;

    /// Returns the frames per second.
    virtual Extended FrameRate() const = 0;

    /// Returns the list that holds the input file's lines.
    virtual LineList& SourceLines() = 0;

    /// Returns the list that collects the output file's lines.
    virtual LineList& OutputLines() = 0;

    /// Returns the progress operations.
    virtual ConversionProgress& Progress() = 0;

    /// Hands the file at `path` to the desktop's application for its type, without waiting
    /// and without reporting a failure.
    virtual void OpenDocument(const std::string& path) = 0;

    /// Shows a plain message such as "Completed!" and returns once it has been seen.
    virtual void ShowMessage(const std::string& text) = 0;
};

/// Returns whether `path` names an existing entry that is not a folder.
bool FileExists(const std::string& path);

/// One conversion of the context's input into a file beside it.
///
/// The output goes to its file as the converter appends it, so that it is never held whole;
/// the file takes its name only when Finish() has written every line. A run that ends without
/// Finish(), by a failure, leaves no file behind.
class ConversionRun
{
public:
    /// Loads the input into SourceLines and resets the output and progress; Started() is
    /// false, and nothing is done, when there is no input file. The progress maximum is the
    /// line count less `shortfall`; `ext` is the output's extension.
    ConversionRun(ConversionContext& ctx, std::int64_t shortfall, std::string_view ext);
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;
    ~ConversionRun();

    /// Returns whether there was an input file to convert.
    bool Started() const { return started_; }

    /// Saves the output beside the input under the run's extension, then opens the result or
    /// shows "Completed!".
    void Finish();

private:
    ConversionContext& ctx_;
    std::string ext_;
    std::unique_ptr<LineWriter> writer_;
    bool started_ = false;
};

} // namespace marlune
