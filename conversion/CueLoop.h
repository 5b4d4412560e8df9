#pragma once

#include "conversion/ConversionRun.h"
#include "conversion/Progress.h"
#include "formats/Cue.h"
#include "formats/CueWriter.h"
#include "formats/FileKind.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace marlune {

// The one loop of every conversion: the reader of the input's format turns its lines into
// cues, handed one at a time to the writer of the output's format.
//
// A reader has:
//   - `Time`, the unit its times are read in, `kKind`, its format, and `kBar`, `kCountBefore`
//     and `kPumps`: what the progress bar follows, the count shown before the first line, and
//     whether events run when the count changes;
//   - `kQuickForm`, and when it is true TakePlainLines(bytes, most, rate, writer): the lines
//     of the common shapes taken straight from the bytes at hand, a run at a time;
//   - a constructor that takes the rate to read at before the first line, and CueOptions;
//   - TakeLine(source, rate, writer): the next line by the general rules; false at the end;
//   - Finish(writer), after the last line, false when the text held none of its format's
//     subtitles; Position(), Count() and LinesRead(); Left(), the markup it left out, where
//     it leaves any out.
// A reader owns the bytes its cues point into until it hands on the next one. What a writer
// has is said in formats/CueWriter.h.

/// The context's frame rate, made ready as a FrameClock and worked out afresh only when the
/// rate has changed: the window's list may change it whenever events run.
class FollowedRate
{
public:
    /// Follows the rate of `ctx`.
    explicit FollowedRate(const ConversionContext& ctx)
        : FollowedRate(ctx, FrameClock(ctx.FrameRate()))
    {
    }

    /// Reads the rate again, and returns it made ready. What it returns stays as it is
    /// through the next change of rate: events run only where the count has changed, at
    /// most once between the time line that opens a subtitle and the one that writes it.
    const FrameClock& Follow()
    {
        if (const Extended rate = ctx_.FrameRate(); !(rate == clocks_[current_].Rate())) {
            current_ ^= 1;
            clocks_[current_] = FrameClock(rate);
        }
        return clocks_[current_];
    }

    /// Returns the rate as it was last read.
    const FrameClock& Clock() const { return clocks_[current_]; }

private:
    FollowedRate(const ConversionContext& ctx, const FrameClock& clock)
        : ctx_(ctx), clocks_{clock, clock}
    {
    }

    const ConversionContext& ctx_;
    FrameClock clocks_[2];
    int current_ = 0;
};

/// Hands `writer` the cues of the next lines of `source`, up to `most` of them, as `reader`
/// reads them at `frameRate`: runs of plain lines by its quick form, any other line by its
/// general rules. Returns how many lines it took; sets `more` false when the lines ran out.
template <typename Reader, typename Writer>
std::size_t TakeLines(Reader& reader, LineReader& source, std::size_t most,
                      const FrameClock& frameRate, Writer& writer, bool& more)
{
    std::size_t lines = 0;
    while (lines < most) {
        // The quick form lays its cues out in the output's room; an output without room
        // takes every line by the general rules.
        if constexpr (Reader::kQuickForm) {
            if (writer.OpenBlock()) {
                const LinesTaken taken =
                    reader.TakePlainLines(source.Ahead(), most - lines, frameRate, writer);
                writer.CloseBlock();
                source.Skip(taken);
                lines += taken.lines;
                if (lines == most)
                    break;
            }
        }
        if (!reader.TakeLine(source, frameRate, writer)) {
            more = false;
            break;
        }
        ++lines;
    }
    return lines;
}

/// Adds to `left` the markup `part`, a reader or a writer, left out, where it leaves any out.
template <typename Part> void AddLeftOut(LeftOut& left, const Part& part)
{
    if constexpr (requires { part.Left(); })
        left.Add(part.Left());
}

/// Returns how many cues `writer` wrote out of order, where it wants them in order.
template <typename Writer> std::size_t OutOfOrderOf(const Writer& writer)
{
    if constexpr (requires { writer.OutOfOrder(); })
        return writer.OutOfOrder();
    else
        return 0;
}

/// Returns whether `reader` met a map of its times to a stream's, which it does not apply.
template <typename Reader> bool HasTimestampMap(const Reader& reader)
{
    if constexpr (requires { reader.TimestampMap(); })
        return reader.TimestampMap();
    else
        return false;
}

/// What a conversion does with a file in which its reader found none of its subtitles:
/// throws the message that says what the file at `path` is instead of `expected`.
using RefuseOther = void (*)(const std::string& path, FileKind expected);

/// Converts the input named by `ctx` from the format `Reader` reads into the one `Writer`
/// writes, beside it, and returns what it did; refuses a file of another kind by `refuse`.
template <typename Reader, typename Writer>
ConversionOutcome ConvertCues(ConversionContext& ctx, RefuseOther refuse)
{
    ConversionRun run(ctx, Reader::kBar, Writer::kExtension, Writer::kByteOrderMark);
    if (!run.Started())
        return {};
    LineReader& source = ctx.SourceLines().Lines();
    ProgressReports reports(ctx.Progress(), Reader::kCountBefore, Reader::kPumps);
    FollowedRate rate(ctx);
    const CueOptions options = ctx.Options();
    Reader reader(rate.Clock(), options);
    Writer writer(run.Output(), options);
    for (bool more = true; more;) {
        // The rate changes only where events run, at a report: it is read once up to the next.
        const FrameClock& frameRate = rate.Follow();
        const auto most = static_cast<std::size_t>(reports.LinesToReport());
        const std::size_t lines = TakeLines(reader, source, most, frameRate, writer, more);
        if (lines != 0)
            reports.Lines(static_cast<std::int64_t>(lines), reader.Position(), reader.Count());
    }
    if (reader.LinesRead() != 0)
        reports.Finish(reader.Position(), reader.Count());
    if (!reader.Finish(writer))
        refuse(ctx.InputPath(), Reader::kKind);
    ConversionOutcome outcome = run.Finish(writer.LastEnd(rate.Clock()));
    outcome.fromFrames = std::is_same_v<typename Reader::Time, FrameNumber>;
    AddLeftOut(outcome.leftOut, reader);
    AddLeftOut(outcome.leftOut, writer);
    outcome.outOfOrder = OutOfOrderOf(writer);
    outcome.timestampMap = HasTimestampMap(reader);
    return outcome;
}

} // namespace marlune
