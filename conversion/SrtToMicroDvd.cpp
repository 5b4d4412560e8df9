#include "conversion/SrtToMicroDvd.h"

#include "conversion/Text.h"

#include <algorithm>

namespace marlune {

namespace {

bool IsTimeLine(std::string_view line)
{
    return line.find("-->") != std::string_view::npos;
}

// Index numbers are dropped, whatever their order. A text line that is a whole number
// goes with them; -1 cannot be told from "no number", so it stays as text.
bool IsIndexLine(std::string_view line)
{
    return IntOrDefault(Trim(line), -1) != -1;
}

} // namespace

std::string_view TextJoinSeparator(std::string_view gathered, std::string_view line)
{
    return !Trim(gathered).empty() && !Trim(line).empty() ? "|" : "";
}

void EmitMicroDvdLine(LineList& output, std::string_view text, const FramePair& frames)
{
    if (Trim(text).empty())
        return;
    // The frames are laid out in place and go into the list with the text, joined there: one
    // line per subtitle must not cost an allocation, nor a long text a copy of its own.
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

void ConvertSrtToMicroDvd(ConversionContext& ctx)
{
    ConversionRun run(ctx, 0, ".sub");
    if (!run.Started())
        return;
    LineList& source = ctx.SourceLines();
    ConversionProgress& progress = ctx.Progress();
    std::string pendingText;
    FramePair pendingFrames;
    std::int32_t timeLineCount = 0;
    for (std::size_t i = 0; i < source.Count(); ++i) {
        const std::string_view line = source[i];
        if (IsTimeLine(line)) {
            // The subtitle gathered so far goes out with the frames of the time line before.
            EmitMicroDvdLine(ctx.OutputLines(), pendingText, pendingFrames);
            pendingFrames = ParseSrtTimeLine(line, ctx.FrameRate());
            pendingText.clear();
            ++timeLineCount;
            progress.ShowCount(DecimalDigits(timeLineCount).View());
            progress.PumpEvents();
        } else if (!IsIndexLine(line)) {
            // Both pieces are trimmed already, so the joined text needs no trimming again.
            const std::string_view text = Trim(line);
            pendingText.append(TextJoinSeparator(pendingText, text));
            pendingText.append(text);
        }
        progress.SetPosition(static_cast<std::int64_t>(i) + 1);
    }
    EmitMicroDvdLine(ctx.OutputLines(), pendingText, pendingFrames);
    run.Finish();
}

} // namespace marlune
