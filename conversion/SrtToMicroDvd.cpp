#include "conversion/SrtToMicroDvd.h"

#include "conversion/ConversionError.h"
#include "conversion/Text.h"

#include <algorithm>
#include <utility>

namespace marlune {

namespace {

bool IsTimeLine(std::string_view line)
{
    return line.find("-->") != std::string_view::npos;
}

// Whether a trimmed line reads as an index number; -1 cannot be told from "no number", so
// it stays text.
bool IsIndexLine(std::string_view trimmed)
{
    return IntOrDefault(trimmed, -1) != -1;
}

/// Returns "|" when both the gathered text and `line`, trimmed, are non-empty, else "".
std::string_view TextJoinSeparator(std::string_view gathered, std::string_view line)
{
    return !Trim(gathered).empty() && !Trim(line).empty() ? "|" : "";
}

/// Appends the MicroDVD line "{start}{end}text" to `output`, unless `text` is blank.
void EmitMicroDvdLine(LineSink& output, std::string_view text, const FramePair& frames)
{
    if (Trim(text).empty())
        return;
    // The frames are laid out in place and go out with the text, joined only where the line
    // is put: one line per subtitle must not cost an allocation, nor a long text a copy of
    // its own.
    const DecimalDigits start(frames.start);
    const DecimalDigits end(frames.end);
    char head[48];
    char* at = head;
    *at++ = '{';
    at = std::copy(start.View().begin(), start.View().end(), at);
    *at++ = '}';
    *at++ = '{';
    at = std::copy(end.View().begin(), end.View().end(), at);
    *at++ = '}';
    output.Append(std::string_view(head, static_cast<std::size_t>(at - head)), text);
}

} // namespace

ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx)
{
    ConversionRun run(ctx, BarFollows::LinesHandled, ".sub");
    if (!run.Started())
        return {};
    LineList& source = ctx.SourceLines();
    LineSink& output = run.Output();
    ConversionProgress& progress = ctx.Progress();
    std::string pendingText;
    FramePair pendingFrames;
    std::int32_t timeLineCount = 0;
    // A number line is an index only when a time line is the next line that is not blank;
    // until that line comes, it waits here. A subtitle "3", or a second line "2012", is text.
    std::string_view pendingNumber;
    const auto gather = [&pendingText](std::string_view text) {
        pendingText.append(TextJoinSeparator(pendingText, text));
        pendingText.append(text);
    };
    for (std::size_t i = 0; i < source.Count(); ++i) {
        const std::string_view line = source[i];
        if (IsTimeLine(line)) {
            pendingNumber = {};
            // The subtitle gathered so far goes out with the frames of the time line before.
            EmitMicroDvdLine(output, pendingText, pendingFrames);
            pendingFrames = RunOnLine(i, [&] { return ParseSrtTimeLine(line, ctx.FrameRate()); });
            pendingText.clear();
            ++timeLineCount;
            progress.ShowCount(timeLineCount);
            // Only this converter lets the window's events run, once a subtitle, as the
            // program always has: a frame rate picked meanwhile applies from the next
            // subtitle on. The .sub converters only repaint their figures.
            progress.PumpEvents();
        } else if (const std::string_view text = Trim(line); !text.empty()) {
            // Both pieces are trimmed already, so the joined text needs no trimming again.
            if (!pendingNumber.empty())
                gather(std::exchange(pendingNumber, {}));
            if (IsIndexLine(text))
                pendingNumber = text;
            else
                gather(text);
        }
        progress.SetPosition(static_cast<std::int64_t>(i) + 1);
    }
    if (!pendingNumber.empty())
        gather(pendingNumber);
    EmitMicroDvdLine(output, pendingText, pendingFrames);
    return run.Finish();
}

} // namespace marlune
