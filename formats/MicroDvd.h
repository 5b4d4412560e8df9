#pragma once

#include "formats/Cue.h"
#include "formats/CueWriter.h"
#include "formats/FileKind.h"
#include "text/ByteSource.h"
#include "text/Digits.h"
#include "text/LineEnd.h"
#include "text/LineReader.h"
#include "text/Text.h"
#include "text/TextEncoding.h"
#include "timing/Timecode.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

// MicroDVD, "{start}{end}text": how a line is read, the general rule and its quick form side
// by side, and how its head is laid out; the reader of its cues and their writer.

/// A MicroDVD line's frames and its text.
struct MicroDvdLine
{
    FramePair frames;
    std::string_view text;
};

/// Reads a frame of one to nine digits from `at` up to the brace that closes it, moving `at`
/// onto that brace; returns false for anything else.
[[gnu::always_inline]] inline bool ReadPlainFrame(const char*& at, const char* end,
                                                  std::int32_t& frame)
{
    // Up to seven digits with the brace in the eight bytes from `at`, as nearly every frame
    // is, are read as one word.
    if (end - at >= 8) {
        const std::uint64_t x = LoadLittle(at) ^ kZeroDigits;
        const std::uint64_t others = NonDigitBytes(x);
        if (others != 0) {
            const int count = std::countr_zero(others) / 8;
            if (count == 0 || at[count] != '}')
                return false;
            frame = static_cast<std::int32_t>(DigitsValue(x, count));
            at += count;
            return true;
        }
    }
    const char* const first = at;
    // Nine digits at most, which no 32-bit value overflows; a tenth is left to the general
    // reading.
    const char* const limit = end - at > 9 ? at + 9 : end;
    std::int32_t value = 0;
    for (; at < limit; ++at) {
        const auto digit = static_cast<unsigned char>(*at - '0');
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    if (at == first || at == end || *at != '}')
        return false;
    frame = value;
    return true;
}

/// Reads the head "{start}{end}" of the line at `line`, which goes on up to `end` at least,
/// when both frames are plain, as nearly every line writes them: sets `frames` and returns
/// where the text starts. Returns nullptr for any other line, which ReadMicroDvdLine() reads
/// the same. The quick form of that reading.
[[gnu::always_inline]] inline const char* ReadPlainHead(const char* line, const char* end,
                                                        FramePair& frames)
{
    const char* at = line + 1;
    if (end - line < 6 || !ReadPlainFrame(at, end, frames.start) || end - at < 2 || at[1] != '{')
        return nullptr;
    at += 2;
    if (!ReadPlainFrame(at, end, frames.end))
        return nullptr;
    return at + 1;
}

/// How long a first line that declares a rate may be: a page, room for blanks around it.
inline constexpr std::size_t kLongestDeclaration = 4096;

/// Returns the frame rate the file at `path` declares in a first line such as "{1}{1}25" or
/// "{0}{0}25" (after any byte-order mark, blanks allowed around the rate, kLongestDeclaration
/// bytes at most), its text read as `reading` says, or nothing when it declares none or
/// cannot be read.
std::optional<Extended> DeclaredFrameRate(const std::string& path, const TextReading& reading = {});

/// DeclaredFrameRate() of the regular file open as `file`.
std::optional<Extended> DeclaredFrameRate(RegularFile file, const TextReading& reading = {});

/// Returns the frame rate a first line of text `line` declares, as DeclaredFrameRate() reads
/// it: for a file whose first line has been read already.
std::optional<Extended> DeclaredRateOfLine(std::string_view line);

/// Returns the frames and text of `line`, its pieces found by position alone: the first
/// character is never looked at, and whatever follows the end frame's brace, further style
/// codes included, is text. Throws "'%s' is not a valid integer value" for a frame that is
/// no integer text.
MicroDvdLine ReadMicroDvdLine(std::string_view line);

/// Returns whether ReadMicroDvdLine() reads `line` without failing, and so whether it is a
/// MicroDVD line.
bool IsMicroDvdLine(std::string_view line);

/// Returns whether `line` has the shape of a MicroDVD line, "{start}{end}", whether or not
/// its frames read as numbers: a line ReadMicroDvdLine() splits into its pieces.
inline bool HasMicroDvdShape(std::string_view line)
{
    return line.starts_with('{') && line.find("}{") != std::string_view::npos;
}

/// Returns whether `line` shows a MicroDVD file: it is a MicroDVD line, or has the shape of
/// one.
inline bool ShowsMicroDvd(std::string_view line)
{
    return IsMicroDvdLine(line) || HasMicroDvdShape(line);
}

/// The most characters PutMicroDvdHead() writes: two frames of at most 11 characters each,
/// and four braces.
inline constexpr std::size_t kMicroDvdHeadRoom = 26;

/// Writes the head "{start}{end}" of `frames` at `out`, which has room for kMicroDvdHeadRoom
/// characters; returns its end.
inline char* PutMicroDvdHead(char* out, const FramePair& frames)
{
    *out++ = '{';
    out = PutDecimal(out, frames.start);
    *out++ = '}';
    *out++ = '{';
    out = PutDecimal(out, frames.end);
    *out++ = '}';
    return out;
}

/// Returns `text` without blanks and "|" at either end: the text of a MicroDVD line, trimmed
/// as its lines are once each "|" is a line break.
[[gnu::always_inline]] inline std::string_view TrimWithBreaks(std::string_view text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && (IsBlank(*begin) || *begin == '|'))
        ++begin;
    while (end > begin && (IsBlank(end[-1]) || end[-1] == '|'))
        --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

/// Returns the lines of the text `text` of a MicroDVD line, its two ends trimmed; `bar`
/// false says it holds no "|".
[[gnu::always_inline]] inline CueText MicroDvdText(std::string_view text, bool bar = true)
{
    if (!bar)
        return {Trim(text), '|', false, std::string_view::npos, {}};
    return {TrimWithBreaks(text), '|', false, 0, {}};
}

/// Reads the style codes at the start of each line of a MicroDVD text (each piece between
/// "|") into the neutral form, as FFmpeg's MicroDVD decoder reads them: a code is "{", one
/// letter of y Y c C f F s S P H o, ":", a value and "}", one or several in a row; a "/"
/// before or after them makes the line italic. A lower-case code applies to its own line,
/// an upper-case one from its line to the end of the subtitle. "{P:0}" puts the subtitle at
/// the top; "{P:1}", "{H:...}" and "{o:...}" have no other form and are left out, counted.
class MicroDvdCodes
{
public:
    /// Returns whether `text` may hold codes: a line of it starts with "{" or "/".
    static bool MayHold(const CueText& text);

    /// Returns `text` with its codes read: its lines without them, their styles (each over
    /// its whole line) and the top mark. What it returns points into `text` and into room
    /// of this reader's own until the next call.
    CueText Read(const CueText& text);

    /// Returns what was left out so far.
    const LeftOut& Left() const { return left_; }

private:
    std::string lines_;
    std::vector<StyleSpan> styles_;
    LeftOut left_;
};

/// Reads the subtitles of a MicroDVD file as cues timed in frames: one for each line that
/// is not blank, numbered by its line, its text's pieces between "|" its lines. Unless codes
/// are kept, a first line that declares the rate is no subtitle, and each text's codes are
/// read (MicroDvdCodes).
class MicroDvdReader
{
public:
    using Time = FrameNumber;
    static constexpr FileKind kKind = FileKind::MicroDvd;
    static constexpr BarFollows kBar = BarFollows::LineIndex;
    static constexpr std::int64_t kCountBefore = -1;
    static constexpr bool kPumps = false;
    static constexpr bool kQuickForm = true;

    /// Reads at `frameRate` until the rate changes, its markup as `options` say.
    explicit MicroDvdReader(const FrameClock& frameRate, CueOptions options = {})
        : options_(options)
    {
        static_cast<void>(frameRate);
    }

    /// Returns the codes left out so far.
    const LeftOut& Left() const { return codes_.Left(); }

    // The position and the count are both the index of the line just handled, not a count:
    // 120 lines end on 119.

    /// Returns the progress position: the index of the line just handled.
    std::int64_t Position() const { return static_cast<std::int64_t>(lines_) - 1; }

    /// Returns the count shown: the index of the line just handled too.
    std::int64_t Count() const { return Position(); }

    /// Returns how many lines were handled.
    std::size_t LinesRead() const { return lines_; }

    /// Takes the next line of `source` by the general rules, handing `writer` its subtitle;
    /// returns false when there is none. Throws "'%s' is not a valid integer value", as
    /// coming from the line, for a frame that is no integer text.
    template <typename Writer>
    bool TakeLine(LineReader& source, const FrameClock& frameRate, Writer& writer)
    {
        std::string_view line;
        if (!source.Next(line))
            return false;
        const std::size_t index = lines_++;
        if (Trim(line).empty())
            return true;
        // The rate line is the file's header, not a subtitle.
        if (index == 0 && !options_.keepCodes && DeclaredRateOfLine(line))
            return true;
        const MicroDvdLine read = RunOnLine(index, [&] { return ReadMicroDvdLine(line); });
        CueText text = MicroDvdText(read.text);
        if (!options_.keepCodes && MicroDvdCodes::MayHold(text))
            text = codes_.Read(text);
        writer.Write(Cue<FrameNumber>{read.frames.start, read.frames.end, text,
                                      static_cast<std::int64_t>(lines_), index, &frameRate});
        return true;
    }

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF: "{start}{end}text" with plain frames, or an empty line. Stops at the first
    /// other line, kQuickRoom bytes before the end, after `most` lines, and at a subtitle
    /// that does not fit in what is left of the writer's block.
    // Never inlined into the one loop, for the same reason as SubRip's.
    template <typename Writer>
    [[gnu::noinline]] LinesTaken TakePlainLines(std::string_view bytes, std::size_t most,
                                                const FrameClock& frameRate, Writer& writer)
    {
        // The first line, which may declare the rate, goes by the general rules.
        if (lines_ == 0 && !options_.keepCodes)
            return {};
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        const char* at = begin;
        std::size_t taken = 0;
        while (taken < most && static_cast<std::size_t>(end - at) >= kQuickRoom) {
            if (const std::size_t blank = LineEndLength(at)) {
                // A blank line has a number, but no subtitle.
                at += blank;
                ++taken;
                continue;
            }
            // A lone CR, or a NUL that ends the text, is left to TakeLine().
            if (IsLineEnd(at[0]))
                break;
            FramePair frames;
            const char* const text = ReadPlainHead(at, end, frames);
            if (text == nullptr)
                break;
            // The line's end is looked for before the last byte at hand, which is one only
            // when it is an LF: a CR there may be half of CR LF.
            MarkPlaces bars;
            const char* const stop = FindLineEnd<'|'>(text, end - 1, &bars);
            const bool bar = bars.first != nullptr;
            const std::size_t lineEnd = LineEndLength(stop, end);
            if (lineEnd == 0)
                break;
            const std::size_t index = lines_ + taken;
            const std::string_view shown(text, static_cast<std::size_t>(stop - text));
            const CueText cueText = MicroDvdText(shown, bar);
            // A text with codes goes by the general rules.
            if (!options_.keepCodes && MayHoldCodes(cueText, bars))
                break;
            if (!writer.Put(Cue<FrameNumber>{frames.start, frames.end, cueText,
                                             static_cast<std::int64_t>(index) + 1, index,
                                             &frameRate}))
                break;
            at = stop + lineEnd;
            ++taken;
        }
        lines_ += taken;
        return {static_cast<std::size_t>(at - begin), taken};
    }

    /// Does nothing: every subtitle went out with its line; returns true.
    template <typename Writer> bool Finish(Writer&) { return true; }

private:
    /// Returns whether a text, `text` once trimmed, whose "|" stand at `bars` in the line,
    /// may hold codes: where its first line, the piece after its one "|", or any piece of a
    /// text of three lines or more starts with "{" or "/".
    [[gnu::always_inline]] static bool MayHoldCodes(const CueText& text, const MarkPlaces& bars)
    {
        const auto opens = [](char c) { return c == '{' || c == '/'; };
        if (text.lines.empty())
            return false;
        if (opens(text.lines.front()))
            return true;
        if (bars.first == nullptr)
            return false;
        // A "|" is never the line's last byte at hand: the byte after it can be read.
        return (bars.first == bars.last && opens(bars.first[1])) ||
               (bars.first != bars.last && MicroDvdCodes::MayHold(text));
    }

    CueOptions options_;
    MicroDvdCodes codes_;
    std::size_t lines_ = 0;
};

/// Returns the first line of a MicroDVD file at `rate`, "{1}{1}23.976": the rate as its
/// shortest decimal with a "." and three decimals at most.
std::string MicroDvdRateLine(Extended rate);

/// Appends the MicroDVD line of `frames` and `text` to `out`: its lines joined by "|", its
/// styles as MicroDVD codes at the start of its lines: a style over every line once, in upper case,
/// at the start; one over a whole line in lower case at its start; "{P:0}" first for the top; codes
/// in the order colour, face, size, style, letters b, i, u, s in one code. A style over part of a
/// line has no MicroDVD form: it is counted in `left`, its text kept.
void AppendMicroDvdLine(std::string& out, const FramePair& frames, const CueText& text,
                        LeftOut& left);

/// Writes cues as the lines of a MicroDVD file, "{start}{end}text" with the text's lines
/// joined by "|", each ending in CR LF; a cue without text is left out.
class MicroDvdWriter : public CueWriter<MicroDvdWriter>
{
public:
    static constexpr std::string_view kExtension = ".sub";
    static constexpr char kLineBreak = '|';
    static constexpr bool kByteOrderMark = true;

    /// Writes to `output`, markup as `options` say.
    explicit MicroDvdWriter(LineSink& output, CueOptions options = {})
        : CueWriter(output), options_(options), rateWritten_(options.keepCodes)
    {
    }

    /// Returns the styles left out so far: those over part of a line.
    const LeftOut& Left() const { return left_; }

    /// Lays `cue` out in the open block and returns true; returns false, having done
    /// nothing, when it does not fit in what is left.
    // CueWriter's own, but with the frames worked out before the block's place is read: so
    // the line takes five instructions fewer.
    template <typename Time> [[gnu::always_inline]] bool Put(const Cue<Time>& cue)
    {
        LaidOutBlock& block = Block();
        // The first line goes out by Write(), after the rate line.
        if (!block.Fits(CueRoom(cue.text)) || (!rateWritten_ && !cue.text.lines.empty()))
            return false;
        block.At() = PutLine(block.At(), CueFrames(cue), cue.text);
        return true;
    }

    /// Writes the line of `cue`.
    template <typename Time> void Write(const Cue<Time>& cue)
    {
        // The frames are worked out, and fail, whether or not the cue has text.
        if (cue.text.lines.empty()) {
            static_cast<void>(CueFrames(cue));
            return;
        }
        if (!rateWritten_) {
            // Players, and this converter, read the file at the rate its first line says.
            static_cast<void>(CueFrames(cue));
            Output().Append(MicroDvdRateLine(cue.rate->Rate()));
            rateWritten_ = true;
        }
        if (cue.text.Styled()) {
            const FramePair frames = CueFrames(cue);
            lastEnd_ = frames.end;
            styled_.clear();
            AppendMicroDvdLine(styled_, frames, cue.text, left_);
            Output().Append(styled_);
            return;
        }
        // Laid out where it is to be written, where the output has such room; a text longer
        // than that goes out in its two pieces, never copied whole once more.
        if (WriteInRoom(cue))
            return;
        const FramePair frames = CueFrames(cue);
        lastEnd_ = frames.end;
        char head[kMicroDvdHeadRoom];
        const std::string_view headText(
            head, static_cast<std::size_t>(PutMicroDvdHead(head, frames) - head));
        if (cue.text.lineBreak == kLineBreak) {
            Output().Append(headText, cue.text.lines);
            return;
        }
        std::string text(cue.text.lines.size(), '\0');
        text.resize(
            static_cast<std::size_t>(PutCueLines(text.data(), cue.text, "|") - text.data()));
        Output().Append(headText, text);
    }

    /// Returns when the last line written ends, in seconds, frames at `frameRate`.
    std::optional<Extended> LastEnd(const FrameClock& frameRate) const
    {
        if (!lastEnd_)
            return std::nullopt;
        return FramesToSeconds(*lastEnd_, frameRate.Divisor());
    }

private:
    friend class CueWriter<MicroDvdWriter>;

    /// Returns the room the line of a cue with `text` takes.
    static std::size_t CueRoom(const CueText& text)
    {
        return kMicroDvdHeadRoom + text.lines.size() + 2;
    }

    /// Writes the line of `cue` with its CR LF at `out`, which has CueRoom() of it, unless
    /// it has no text; returns the end.
    template <typename Time> char* LayOut(char* out, const Cue<Time>& cue)
    {
        return PutLine(out, CueFrames(cue), cue.text);
    }

    /// Writes the line of `frames` and `text` with its CR LF at `out`, which has CueRoom()
    /// of it, unless the text is empty; returns the end.
    [[gnu::always_inline]] char* PutLine(char* out, const FramePair& frames, const CueText& text)
    {
        if (text.lines.empty())
            return out;
        lastEnd_ = frames.end;
        out = PutMicroDvdHead(out, frames);
        if (text.lineBreak == kLineBreak) {
            std::memcpy(out, text.lines.data(), text.lines.size());
            out += text.lines.size();
        } else {
            out = PutCueLines(out, text, "|");
        }
        return PutLineEnd(out);
    }

    CueOptions options_;
    bool rateWritten_;
    std::optional<FrameNumber> lastEnd_;
    std::string styled_;
    LeftOut left_;
};

} // namespace marlune
