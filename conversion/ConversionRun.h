#pragma once

#include "conversion/ConversionContext.h"
#include "formats/Cue.h"
#include "text/LineFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

/// What one conversion did.
struct ConversionOutcome
{
    /// Whether there was an input file and its output was written.
    bool written = false;
    /// The output file, beside the input as the input was named when it was written.
    std::string output;
    /// When the last subtitle written ends, in seconds, when any was written.
    std::optional<Extended> lastEnd;
    /// How many bytes of the input were not valid in the encoding it was read from, and
    /// were replaced.
    std::size_t replaced = 0;
    /// Whether the times written were read from frames, and so move with the rate.
    bool fromFrames = false;
    /// How many subtitles started before the one before them, where the output wants its
    /// starts in order (WebVTT).
    std::size_t outOfOrder = 0;
    /// Whether the input's header maps its times to a stream's (WebVTT's X-TIMESTAMP-MAP),
    /// which was not applied: the times are read as they stand.
    bool timestampMap = false;
    /// The markup that had no form in the output's format, and was left out.
    LeftOut leftOut;
};

/// Ends a conversion as every host does: when it wrote its output, hands that file to `open`
/// if `openAfter`, else shows "Completed!" through `show`; does nothing otherwise.
void AnnounceOutcome(const ConversionOutcome& outcome, bool openAfter,
                     const std::function<void(const std::string&)>& open,
                     const std::function<void(const std::string&)>& show);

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
    /// maximum; `ext` is the output's extension; `marked` false says the output never starts
    /// with the byte-order mark, whatever the input's.
    ConversionRun(ConversionContext& ctx, BarFollows bar, std::string_view ext, bool marked = true);
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;
    ~ConversionRun() = default;

    /// Returns whether there was an input file to convert.
    bool Started() const { return started_; }

    /// Returns where the converter appends the output's lines.
    LineSink& Output();

    /// Saves the output beside the input under the run's extension, and says so, with
    /// `lastEnd` as the end of the last subtitle written.
    ConversionOutcome Finish(std::optional<Extended> lastEnd = std::nullopt);

private:
    ConversionContext& ctx_;
    std::string ext_;
    std::unique_ptr<LineWriter> writer_;
    bool started_ = false;
};

} // namespace marlune
