#include "conversion/MicroDvdToSrt.h"

#include "conversion/ConversionError.h"
#include "conversion/Text.h"

#include <string>

namespace marlune {

namespace {

constexpr std::size_t kLargestKeptItem = std::size_t{64} << 10;

void AppendFrameTime(std::string& out, std::string_view frameText, Extended frameRate)
{
    AppendSrtTime(out, FramesToSeconds(IntOrFail(frameText), frameRate));
}

/// Appends the SubRip entry `number` for one MicroDVD line to `output`: nothing for a blank
/// line; throws "'%s' is not a valid integer value" for a frame that does not parse.
void ConvertMicroDvdLine(LineSink& output, std::string_view line, std::int64_t number,
                         Extended frameRate)
{
    if (Trim(line).empty())
        return;
    // The pieces are found by position alone: the first character is never looked at, and
    // whatever follows the end frame's brace, further style codes included, is text.
    const auto split = static_cast<std::int64_t>(Position("}{", line));
    const std::string_view startText = Substring(line, 2, split - 2);
    const std::size_t endFrom = split == 0 ? 1 : static_cast<std::size_t>(split) + 1;
    std::size_t stop = endFrom < line.size() ? line.find('}', endFrom) : std::string_view::npos;
    if (stop == std::string_view::npos)
        stop = line.size();
    const std::string_view endText =
        endFrom < line.size() ? line.substr(endFrom, stop - endFrom) : std::string_view();
    const std::string_view text = stop < line.size() ? line.substr(stop + 1) : std::string_view();

    thread_local std::string item;
    item.clear();
    AppendDecimal(item, number);
    output.Append(item);

    item.clear();
    AppendFrameTime(item, startText, frameRate);
    item.append(" --> ");
    AppendFrameTime(item, endText, frameRate);
    output.Append(item);

    // Every item of the output is trimmed; only the text can need it.
    if (text.find('|') == std::string_view::npos) {
        output.Append(Trim(text));
    } else {
        item.clear();
        AppendWithLineBreaks(item, text);
        output.Append(Trim(item));
        // One long text must not keep its size of memory for the rest of the run.
        if (item.capacity() > kLargestKeptItem)
            std::string().swap(item);
    }
    output.Append({});
}

} // namespace

ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx)
{
    ConversionRun run(ctx, BarFollows::LineIndex, ".srt");
    if (!run.Started())
        return {};
    const LineList& source = ctx.SourceLines();
    LineSink& output = run.Output();
    ConversionProgress& progress = ctx.Progress();
    for (std::size_t i = 0; i < source.Count(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const std::string_view line = source[i];
        RunOnLine(i, [&] { ConvertMicroDvdLine(output, line, index + 1, ctx.FrameRate()); });
        progress.SetPosition(index);
        // The index of the line just handled, not a count: 120 lines end on 119.
        progress.ShowCount(index);
    }
    return run.Finish();
}

} // namespace marlune
