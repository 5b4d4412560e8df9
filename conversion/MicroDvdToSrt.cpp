#include "conversion/MicroDvdToSrt.h"

#include "conversion/ConversionError.h"
#include "conversion/LineRuns.h"
#include "conversion/MicroDvdLines.h"
#include "conversion/SubRipLines.h"

#include <cstring>
#include <optional>
#include <string>

namespace marlune {

namespace {

constexpr std::size_t kLargestKeptItem = std::size_t{64} << 10;

/// The conversion's state as the lines leave it.
struct SubRun
{
    LineSink& output;
    // The lines handled so far; each line's entry has the number of its line.
    std::int64_t lines = 0;
    std::optional<std::int32_t> lastEnd;

    /// Returns the room the entry of `number` for `text` takes.
    static std::size_t EntryRoom(std::string_view text) { return kSrtEntryRoom + 2 * text.size(); }

    /// Appends the entry of `number` (none when it went out already) for `frames` and `text`
    /// by PutSrtEntry(), laid out where it is written where the output has such room.
    void PutEntry(const SrtEntryNumber* number, const FramePair& frames, std::string_view text,
                  const FrameClock& frameRate)
    {
        const std::size_t bar = text.find('|');
        const std::size_t room = EntryRoom(text);
        lastEnd = frames.end;
        if (char* const at = output.Room(room)) {
            output.AppendLaidOut(static_cast<std::size_t>(
                PutSrtEntry(at, number, frames, text, bar, frameRate) - at));
            return;
        }
        // The item only grows, to the longest entry, so that it is filled in place.
        thread_local std::string item;
        if (item.size() < room)
            item.resize(room);
        char* const end = PutSrtEntry(item.data(), number, frames, text, bar, frameRate);
        output.AppendLines({item.data(), static_cast<std::size_t>(end - item.data())});
        // One long text must not keep its size of memory for the rest of the run.
        if (item.capacity() > kLargestKeptItem)
            std::string().swap(item);
    }

    /// Takes one line as the general rules read it: the SubRip entry of the number of its
    /// line, or nothing for a blank line. Throws "'%s' is not a valid integer value" for a
    /// frame that does not parse, once the entry's number has gone out.
    void TakeLine(std::string_view line, const FrameClock& frameRate)
    {
        ++lines;
        if (Trim(line).empty())
            return;
        SrtEntryNumber number;
        number.Set(lines);
        MicroDvdLine read;
        const char* const end = line.data() + line.size();
        if (const char* const text = ReadPlainHead(line.data(), end, read.frames)) {
            read.text = std::string_view(text, static_cast<std::size_t>(end - text));
            PutEntry(&number, read.frames, read.text, frameRate);
            return;
        }
        output.Append(number.View());
        read = ReadMicroDvdLine(line);
        PutEntry(nullptr, read.frames, read.text, frameRate);
    }

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF: "{start}{end}text" with plain frames, or an empty line. The entries are laid
    /// out straight into the output. Stops at the first other line, kQuickRoom bytes before
    /// the end, after `most` lines, or when the output's room is used up.
    LinesTaken TakePlainLines(std::string_view bytes, std::size_t most, const FrameClock& frameRate)
    {
        char* const room = output.Room(kQuickOutput);
        if (room == nullptr)
            return {};
        char* out = room;
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        const char* at = begin;
        std::size_t taken = 0;
        SrtEntryNumber number;
        number.Set(lines + 1);
        while (taken < most && static_cast<std::size_t>(end - at) >= kQuickRoom) {
            if (const std::size_t blank = LineEndLength(at)) {
                // A blank line has a number, but no entry.
                at += blank;
                ++taken;
                number.Next();
                continue;
            }
            // A lone CR, or a NUL that ends the text, is left to TakeLine().
            if (IsLineEnd(at[0]))
                break;
            FramePair frames;
            const char* const text = ReadPlainHead(at, end, frames);
            if (text == nullptr)
                break;
            bool bar = false;
            // The line's end is looked for before the last byte at hand, as for SubRip.
            const char* const stop = FindLineEnd<'|'>(text, end - 1, &bar);
            const std::size_t lineEnd = LineEndLength(stop, end);
            if (lineEnd == 0)
                break;
            const std::string_view shown(text, static_cast<std::size_t>(stop - text));
            if (static_cast<std::size_t>(room + kQuickOutput - out) < EntryRoom(shown))
                break;
            const auto index = [&] { return static_cast<std::size_t>(lines) + taken; };
            out = RunOnLine(index, [&] {
                return PutSrtEntry(out, &number, frames, shown,
                                   bar ? shown.find('|') : std::string_view::npos, frameRate);
            });
            lastEnd = frames.end;
            at = stop + lineEnd;
            ++taken;
            number.Next();
        }
        if (out != room)
            output.AppendLaidOut(static_cast<std::size_t>(out - room));
        lines += static_cast<std::int64_t>(taken);
        return {static_cast<std::size_t>(at - begin), taken};
    }
};

} // namespace

// A function of its own, never inlined into its caller, as the SubRip converter is: inlined
// into the command line's loop over files, its entries took about 25 instructions more each.
[[gnu::noinline]] ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx)
{
    ConversionRun run(ctx, BarFollows::LineIndex, ".srt");
    if (!run.Started())
        return {};
    LineReader& source = ctx.SourceLines().Lines();
    ProgressReports reports(ctx.Progress(), -1, false);
    FollowedRate rate(ctx);
    SubRun sub{run.Output(), 0, std::nullopt};
    std::string_view line;
    for (bool more = true; more;) {
        const FrameClock& frameRate = rate.Follow();
        const auto most = static_cast<std::size_t>(reports.LinesToReport());
        const LinesTaken taken = sub.TakePlainLines(source.Ahead(), most, frameRate);
        source.Skip(taken);
        std::size_t lines = taken.lines;
        if (lines < most) {
            more = source.Next(line);
            if (more) {
                RunOnLine(static_cast<std::size_t>(sub.lines),
                          [&] { sub.TakeLine(line, frameRate); });
                ++lines;
            }
        }
        // The count is the index of the line just handled, not a count: 120 lines end on 119.
        if (lines != 0)
            reports.Lines(static_cast<std::int64_t>(lines), sub.lines - 1, sub.lines - 1);
    }
    if (sub.lines > 0)
        reports.Finish(sub.lines - 1, sub.lines - 1);
    std::optional<Extended> lastEnd;
    if (sub.lastEnd)
        lastEnd = FramesToSeconds(*sub.lastEnd, rate.Clock().Divisor());
    ConversionOutcome outcome = run.Finish(lastEnd);
    outcome.fromFrames = true;
    return outcome;
}

} // namespace marlune
