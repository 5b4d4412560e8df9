#include "timing/Timecode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace marlune {
namespace {

constexpr const char* kProgram = "marlune-bench-generate";

const char* HelpText()
{
    return "Usage: marlune-bench-generate [--seed N] [--words english|polish] [--styles]\n"
           "                              pair COUNT SRT_FILE SUB_FILE\n"
           "       marlune-bench-generate [--seed N] [--words english|polish]\n"
           "                              bracketed COUNT FILE\n"
           "       marlune-bench-generate [--seed N] [--words english|polish]\n"
           "                              mpl2|tmplayer|subviewer2|vtt COUNT FILE\n"
           "       marlune-bench-generate [--seed N] [--words english|polish] [--bytes SIZE]\n"
           "                              [--format srt|sub] files COUNT FOLDER\n"
           "Write made-up subtitles for timing marlune-convert. The same seed always gives\n"
           "the same bytes.\n"
           "\n"
           "  pair COUNT SRT_FILE SUB_FILE\n"
           "                   write COUNT subtitles to SRT_FILE as SubRip and the same\n"
           "                   subtitles to SUB_FILE as MicroDVD at 23.976 frames per second\n"
           "  bracketed COUNT FILE\n"
           "                   write COUNT subtitles to FILE in the .sub dialect with\n"
           "                   bracketed times: a few header lines, then for each subtitle\n"
           "                   its start as [hh:mm:ss], its text on one line (two lines\n"
           "                   joined with |), its end as [hh:mm:ss] and a blank line;\n"
           "                   times are whole seconds that never go back, and every\n"
           "                   subtitle ends at least a second after it starts\n"
           "  mpl2 COUNT FILE  write COUNT subtitles to FILE as MPL2: for each subtitle a\n"
           "                   line [start][end]text, times in tenths of a second cut\n"
           "                   down, two lines of text joined with |\n"
           "  tmplayer COUNT FILE\n"
           "                   write COUNT subtitles to FILE as TMPlayer: for each subtitle\n"
           "                   a line hh:mm:ss:text, two lines of text joined with |; the\n"
           "                   start is cut down to whole seconds and put a second after\n"
           "                   the one before when it would not come after it, so no two\n"
           "                   subtitles share a time (the last must start before 100 hours)\n"
           "  subviewer2 COUNT FILE\n"
           "                   write COUNT subtitles to FILE as SubViewer 2: a header from\n"
           "                   [INFORMATION] to [SUBTITLE] and a style line, then for each\n"
           "                   subtitle its times as hh:mm:ss.cc,hh:mm:ss.cc in hundredths\n"
           "                   cut down, its text on one line (two lines joined with [br])\n"
           "                   and a blank line\n"
           "  vtt COUNT FILE   write COUNT subtitles to FILE as WebVTT: WEBVTT and a blank\n"
           "                   line, then for each subtitle its times as hh:mm:ss.mmm -->\n"
           "                   hh:mm:ss.mmm, the pair's SubRip times, its text lines as in\n"
           "                   SubRip and a blank line\n"
           "  files COUNT FOLDER\n"
           "                   write COUNT small files 0001.srt, 0002.srt, ... into FOLDER,\n"
           "                   which must exist; each holds whole subtitles up to SIZE bytes\n"
           "                   of SubRip (with --format sub the MicroDVD twins of those\n"
           "                   subtitles are written instead, as 0001.sub, ...)\n"
           "\n"
           "  --seed N         start the random sequence from N (default 1)\n"
           "  --bytes SIZE     size of each small file's SubRip text (default 5000)\n"
           "  --format srt|sub format of the small files (default srt)\n"
           "  --words english|polish\n"
           "                   language of the subtitles' words (default english); Polish\n"
           "                   words have letters past ASCII, small and capital, in UTF-8,\n"
           "                   which iconv turns into an 8-bit or multi-byte file\n"
           "  --styles         mark a quarter of a pair's subtitles up: every line in\n"
           "                   italics, the first line bold or every line red, as SubRip\n"
           "                   tags and as the MicroDVD codes the converter writes for them\n"
           "  -h, --help       show this help and exit\n"
           "\n"
           "Every subtitle has one or two lines of 20 to 45 characters of ordinary words,\n"
           "and in SubRip an index and a time line too; every line ends in CR LF. Times\n"
           "only ever increase, except that whole seconds may repeat.\n"
           "Exit status: 0 on success, 1 when a file cannot be written, 2 for a usage error.\n";
}

/// A subtitle as both formats see it: its times in milliseconds and its text lines.
/// The markup of a subtitle: a quarter of them have one with --styles, the same in SubRip
/// tags and in MicroDVD codes.
enum class Markup
{
    None,
    /// Every line in italics: <i> / {Y:i}.
    Italic,
    /// The first line bold: <b> / {y:b}, or {Y:b} for a subtitle of one line.
    BoldFirstLine,
    /// Every line red: <font color="#ff0000"> / {C:$0000FF}.
    Red,
};

struct Subtitle
{
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::array<std::string, 2> lines;
    std::size_t lineCount = 0;
    /// What marks it up, with --styles.
    Markup markup = Markup::None;
};

/// Returns the next number of a SplitMix64 sequence, advancing `state`.
std::uint64_t NextRandom(std::uint64_t& state)
{
    // Written out rather than taken from <random>: the standard distributions may differ
    // between libraries, and the files must be the same bytes everywhere.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

/// Returns a number from `low` to `high`, both included.
std::int64_t RandomBetween(std::uint64_t& state, std::int64_t low, std::int64_t high)
{
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(NextRandom(state) % span);
}

/// The words a language's subtitles are made of.
using Words = std::array<std::string_view, 96>;

constexpr Words kWords = {
    "about",   "after",  "again",   "always",  "and",     "another", "around",  "away",   "back",
    "because", "before", "better",  "bring",   "brother", "but",     "call",    "can",    "come",
    "could",   "day",    "did",     "door",    "down",    "every",   "father",  "find",   "for",
    "friend",  "from",   "get",     "give",    "going",   "good",    "got",     "have",   "here",
    "home",    "house",  "how",     "just",    "keep",    "know",    "last",    "leave",  "let",
    "little",  "long",   "look",    "make",    "maybe",   "money",   "morning", "mother", "much",
    "need",    "never",  "night",   "nothing", "now",     "off",     "old",     "one",    "only",
    "other",   "over",   "people",  "place",   "please",  "right",   "said",    "see",    "should",
    "some",    "still",  "take",    "tell",    "than",    "that",    "the",     "there",  "think",
    "time",    "told",   "tonight", "town",    "very",    "wait",    "want",    "water",  "way",
    "what",    "when",   "where",   "why",     "with",    "you",
};

// Words of Polish film dialogue. In the text made of them 13 % of the letters are one of
// ą ć ę ł ń ó ś ź ż, and words start with ć ł ó ś ź ż too, so their capitals come up as well.
constexpr Words kPolishWords = {
    "ale",       "bardzo",  "będzie", "bo",     "był",    "była",   "było",   "chcę",     "chodź",
    "cię",       "coś",     "cześć",  "czas",   "często", "dalej",  "dobrze", "dom",      "dziś",
    "dzięki",    "dzień",   "gdzie",  "głowa",  "idź",    "jak",    "jakiś",  "jest",     "jeszcze",
    "jeśli",     "już",     "każdy",  "kiedy",  "kto",    "który",  "ludzie", "lepiej",   "mam",
    "matka",     "mąż",     "mi",     "miasto", "miłość", "mnie",   "może",   "mówię",    "muszę",
    "na",        "nic",     "nie",    "noc",    "nigdy",  "ojciec", "oczy",   "pan",      "pani",
    "pieniądze", "po",      "pójdę",  "proszę", "przed",  "przez",  "ręce",   "rzeczy",   "są",
    "się",       "siostra", "ślub",   "środa",  "świat",  "tak",    "teraz",  "tu",       "tutaj",
    "twój",      "tylko",   "wiem",   "więc",   "woda",   "wracaj", "wróć",   "wszystko", "wszyscy",
    "wtedy",     "za",      "zawsze", "źle",    "żaden",  "żona",   "życie",  "żyć",      "łóżko",
    "ćma",       "ósmy",    "brat",   "drzwi",  "gość",   "jutro",
};

constexpr std::array<char, 6> kEndings = {'.', '.', '.', '?', '!', ','};

/// Returns whether any of `words` holds &, < or >, which WebVTT text writes as entities.
constexpr bool HoldsEntityCharacter(const Words& words)
{
    return std::any_of(words.begin(), words.end(), [](std::string_view word) {
        return word.find_first_of("&<>") != std::string_view::npos;
    });
}

// The WebVTT file takes the text as it is, as SubRip does, so its SubRip is the pair's again.
static_assert(!HoldsEntityCharacter(kWords) && !HoldsEntityCharacter(kPolishWords),
              "a word would need an entity in WebVTT");

/// Returns how many characters the UTF-8 `text` holds.
std::size_t CharacterCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

/// Makes the first letter of `line`, a small letter of kWords or kPolishWords, a capital.
void Capitalise(std::string& line)
{
    const auto first = static_cast<unsigned char>(line[0]);
    if (first < 0x80)
        line[0] = static_cast<char>(first - 'a' + 'A');
    else if (first == 0xC3)
        // ó, C3 B3, is in Latin-1, whose capitals are 0x20 below the small letters.
        line[1] = static_cast<char>(line[1] - 0x20);
    else
        // ć ł ś ź ż are in Latin Extended-A, where each capital comes just before its letter.
        line[1] = static_cast<char>(line[1] - 1);
}

/// Fills `line` with `words`, a capital first letter and an ending, 20 to 45 characters long.
void MakeTextLine(std::uint64_t& state, const Words& words, std::string& line)
{
    constexpr std::size_t kShortest = 20;
    constexpr std::size_t kLongest = 45;
    // One character is kept for the ending.
    const auto target = static_cast<std::size_t>(RandomBetween(state, kShortest - 1, kLongest - 1));
    // No word is longer than 9 letters, so the first always fits, and a line stopped below is
    // long enough already.
    line.assign(words[NextRandom(state) % words.size()]);
    std::size_t length = CharacterCount(line);
    while (length < target) {
        const std::string_view word = words[NextRandom(state) % words.size()];
        const std::size_t wordLength = CharacterCount(word);
        if (length + 1 + wordLength > kLongest - 1)
            break;
        line.push_back(' ');
        line.append(word);
        length += 1 + wordLength;
    }
    Capitalise(line);
    line.push_back(kEndings[NextRandom(state) % kEndings.size()]);
}

/// Produces subtitles one after another, each later than the one before.
class SubtitleSource
{
public:
    /// Spreads about `count` subtitles of `words` over the time a film of them would take, or
    /// less.
    SubtitleSource(std::uint64_t seed, std::int64_t count, const Words& words, bool styled = false)
        : state_(seed), words_(&words), styled_(styled)
    {
        // SubRip hours have two digits, so a long file is packed into 99 hours rather than
        // running past them.
        constexpr std::int64_t kUsualStepMs = 4000;
        constexpr std::int64_t kLastMs = 99LL * 3600 * 1000;
        const std::int64_t wanted = count > 0 ? count : 1;
        averageStepMs_ = std::min(kUsualStepMs, kLastMs / wanted);
        if (averageStepMs_ < 10)
            throw std::invalid_argument("too many subtitles to fit in 99 hours");
        nextStartMs_ = averageStepMs_;
    }

    /// Fills `subtitle` with the next subtitle.
    void Next(Subtitle& subtitle)
    {
        const std::int64_t step = RandomBetween(state_, averageStepMs_ / 2, averageStepMs_ * 3 / 2);
        subtitle.startMs = nextStartMs_;
        subtitle.endMs = nextStartMs_ + step * RandomBetween(state_, 60, 90) / 100;
        nextStartMs_ += step;
        subtitle.lineCount = static_cast<std::size_t>(RandomBetween(state_, 1, 2));
        for (std::size_t i = 0; i < subtitle.lineCount; ++i)
            MakeTextLine(state_, *words_, subtitle.lines[i]);
        subtitle.markup = Markup::None;
        if (styled_ && NextRandom(state_) % 4 == 0)
            subtitle.markup = static_cast<Markup>(1 + NextRandom(state_) % 3);
    }

private:
    std::uint64_t state_;
    const Words* words_;
    bool styled_;
    std::int64_t averageStepMs_;
    std::int64_t nextStartMs_;
};

/// Appends the decimal text of `n`, with zeros in front up to `width` digits.
void AppendNumber(std::string& out, std::int64_t n, int width = 1)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    const auto length = static_cast<int>(result.ptr - digits);
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, result.ptr);
}

void AppendSrtTime(std::string& out, std::int64_t ms)
{
    AppendNumber(out, ms / 3'600'000, 2);
    out.push_back(':');
    AppendNumber(out, ms / 60'000 % 60, 2);
    out.push_back(':');
    AppendNumber(out, ms / 1000 % 60, 2);
    out.push_back(',');
    AppendNumber(out, ms % 1000, 3);
}

/// Appends `subtitle` as SubRip block number `index`, blank line included.
void AppendSrt(std::string& out, const Subtitle& subtitle, std::int64_t index)
{
    AppendNumber(out, index);
    out.append("\r\n");
    AppendSrtTime(out, subtitle.startMs);
    out.append(" --> ");
    AppendSrtTime(out, subtitle.endMs);
    out.append("\r\n");
    for (std::size_t i = 0; i < subtitle.lineCount; ++i) {
        switch (subtitle.markup) {
        case Markup::None:
            out.append(subtitle.lines[i]);
            break;
        case Markup::Italic:
            out.append("<i>").append(subtitle.lines[i]).append("</i>");
            break;
        case Markup::BoldFirstLine:
            if (i == 0)
                out.append("<b>").append(subtitle.lines[i]).append("</b>");
            else
                out.append(subtitle.lines[i]);
            break;
        case Markup::Red:
            out.append("<font color=\"#ff0000\">").append(subtitle.lines[i]).append("</font>");
            break;
        }
        out.append("\r\n");
    }
    out.append("\r\n");
}

/// Returns the frame of a time as the converter defines it: the seconds and the rate with a
/// 64-bit significand, rounded to the nearest frame with ties to even (a time of 312.5 s is
/// frame 7,492, not 7,493), so the MicroDVD twin is what converting the SubRip file writes.
std::int64_t MsToFrame(std::int64_t ms)
{
    const Extended seconds = Extended(ms / 1000) + Extended(ms % 1000) / 1000;
    return *RoundToInteger(seconds * kDefaultFrameRate);
}

/// Appends `subtitle` as one MicroDVD line.
void AppendMicroDvd(std::string& out, const Subtitle& subtitle)
{
    out.push_back('{');
    AppendNumber(out, MsToFrame(subtitle.startMs));
    out.append("}{");
    AppendNumber(out, MsToFrame(subtitle.endMs));
    out.push_back('}');
    for (std::size_t i = 0; i < subtitle.lineCount; ++i) {
        if (i > 0)
            out.push_back('|');
        // As the converter writes them: a style over every line once, in capitals.
        if (i == 0 && subtitle.markup == Markup::Italic)
            out.append("{Y:i}");
        if (i == 0 && subtitle.markup == Markup::Red)
            out.append("{C:$0000FF}");
        if (i == 0 && subtitle.markup == Markup::BoldFirstLine)
            out.append(subtitle.lineCount == 1 ? "{Y:b}" : "{y:b}");
        out.append(subtitle.lines[i]);
    }
    out.append("\r\n");
}

/// Appends `seconds` as hh:mm:ss.
void AppendClock(std::string& out, std::int64_t seconds)
{
    AppendNumber(out, seconds / 3600, 2);
    out.push_back(':');
    AppendNumber(out, seconds / 60 % 60, 2);
    out.push_back(':');
    AppendNumber(out, seconds % 60, 2);
}

/// Appends `seconds` as a bracketed time line, [hh:mm:ss], CR LF included.
void AppendBracketedTime(std::string& out, std::int64_t seconds)
{
    out.push_back('[');
    AppendClock(out, seconds);
    out.append("]\r\n");
}

/// Appends the text lines of `subtitle` joined with `join`, then CR LF.
void AppendJoinedLines(std::string& out, const Subtitle& subtitle, std::string_view join)
{
    for (std::size_t i = 0; i < subtitle.lineCount; ++i) {
        if (i > 0)
            out.append(join);
        out.append(subtitle.lines[i]);
    }
    out.append("\r\n");
}

/// Appends `subtitle` in the bracketed dialect: start, text, end and a blank line.
void AppendBracketed(std::string& out, const Subtitle& subtitle)
{
    // The dialect has whole seconds only. Many subtitles can start in the same second of a
    // long file, but none may end in the second it starts.
    const std::int64_t start = subtitle.startMs / 1000;
    const std::int64_t end = std::max(subtitle.endMs / 1000, start + 1);
    AppendBracketedTime(out, start);
    AppendJoinedLines(out, subtitle, "|");
    AppendBracketedTime(out, end);
    out.append("\r\n");
}

/// Appends `subtitle` as one MPL2 line, [start][end]text, its times in tenths of a second.
void AppendMpl2(std::string& out, const Subtitle& subtitle)
{
    out.push_back('[');
    AppendNumber(out, subtitle.startMs / 100);
    out.append("][");
    AppendNumber(out, subtitle.endMs / 100);
    out.push_back(']');
    AppendJoinedLines(out, subtitle, "|");
}

/// Appends a subtitle starting at `seconds` as one TMPlayer line, hh:mm:ss:text.
void AppendTmPlayer(std::string& out, const Subtitle& subtitle, std::int64_t seconds)
{
    AppendClock(out, seconds);
    out.push_back(':');
    AppendJoinedLines(out, subtitle, "|");
}

/// Appends `ms` as a SubViewer 2 time, hh:mm:ss.cc, in hundredths.
void AppendSubViewer2Time(std::string& out, std::int64_t ms)
{
    AppendClock(out, ms / 1000);
    out.push_back('.');
    AppendNumber(out, ms / 10 % 100, 2);
}

/// Appends `subtitle` in SubViewer 2: its time line, its text with [br] between the lines and
/// a blank line.
void AppendSubViewer2(std::string& out, const Subtitle& subtitle)
{
    AppendSubViewer2Time(out, subtitle.startMs);
    out.push_back(',');
    AppendSubViewer2Time(out, subtitle.endMs);
    out.append("\r\n");
    AppendJoinedLines(out, subtitle, "[br]");
    out.append("\r\n");
}

/// Appends `ms` as a WebVTT time, hh:mm:ss.mmm.
void AppendVttTime(std::string& out, std::int64_t ms)
{
    AppendClock(out, ms / 1000);
    out.push_back('.');
    AppendNumber(out, ms % 1000, 3);
}

/// Appends `subtitle` as a WebVTT cue: its time line, its text lines as SubRip has them and a
/// blank line.
void AppendVtt(std::string& out, const Subtitle& subtitle)
{
    AppendVttTime(out, subtitle.startMs);
    out.append(" --> ");
    AppendVttTime(out, subtitle.endMs);
    out.append("\r\n");
    AppendJoinedLines(out, subtitle, "\r\n");
    out.append("\r\n");
}

/// A file written through a large buffer; throws std::runtime_error naming the file on failure.
class OutputFile
{
public:
    explicit OutputFile(std::string path) : path_(std::move(path))
    {
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr)
            Fail();
        buffer_.reserve(kFlushAt + 4096);
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ~OutputFile()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }

    /// Returns the text still to be written; append to it, then call Written().
    std::string& Buffer() { return buffer_; }

    /// Writes the buffer out once it has grown large.
    void Written()
    {
        if (buffer_.size() >= kFlushAt)
            Flush();
    }

    /// Writes what is left and closes the file.
    void Close()
    {
        Flush();
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0)
            Fail();
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;

    void Flush()
    {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            Fail();
        buffer_.clear();
    }

    [[noreturn]] void Fail() const
    {
        throw std::runtime_error(path_ + ": " + std::strerror(errno));
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
};

/// Writes `count` subtitles to `srtPath` as SubRip and to `subPath` as MicroDVD.
void WritePair(std::uint64_t seed, const Words& words, bool styled, std::int64_t count,
               const std::string& srtPath, const std::string& subPath)
{
    SubtitleSource source(seed, count, words, styled);
    OutputFile srt(srtPath);
    OutputFile sub(subPath);
    Subtitle subtitle;
    for (std::int64_t i = 1; i <= count; ++i) {
        source.Next(subtitle);
        AppendSrt(srt.Buffer(), subtitle, i);
        srt.Written();
        AppendMicroDvd(sub.Buffer(), subtitle);
        sub.Written();
    }
    srt.Close();
    sub.Close();
}

/// Writes `header`, then `count` subtitles to `path`, each as `append` adds it to the text.
template <typename Append>
void WriteSubtitles(std::uint64_t seed, const Words& words, std::int64_t count,
                    const std::string& path, std::string_view header, Append append)
{
    SubtitleSource source(seed, count, words);
    OutputFile file(path);
    file.Buffer().append(header);
    Subtitle subtitle;
    for (std::int64_t i = 1; i <= count; ++i) {
        source.Next(subtitle);
        append(file.Buffer(), subtitle);
        file.Written();
    }
    file.Close();
}

/// Writes `count` subtitles to `path` in the bracketed dialect, after its header lines.
void WriteBracketed(std::uint64_t seed, const Words& words, std::int64_t count,
                    const std::string& path)
{
    WriteSubtitles(seed, words, count, path,
                   "[INFORMATION]\r\n"
                   "[TITLE]Made-up film\r\n"
                   "[AUTHOR]marlune-bench\r\n"
                   "[END INFORMATION]\r\n"
                   "[SUBTITLE]\r\n",
                   &AppendBracketed);
}

/// Writes `count` subtitles to `path` as MPL2.
void WriteMpl2(std::uint64_t seed, const Words& words, std::int64_t count, const std::string& path)
{
    WriteSubtitles(seed, words, count, path, "", &AppendMpl2);
}

/// Writes `count` subtitles to `path` as TMPlayer, each starting a second or more after the
/// one before: a subtitle lasts until the next starts, so two at one time would make one of
/// them last no time at all.
void WriteTmPlayer(std::uint64_t seed, const Words& words, std::int64_t count,
                   const std::string& path)
{
    // Two digits of hours end at 99:59:59.
    constexpr std::int64_t kLastSecond = 100LL * 3600 - 1;
    std::int64_t previous = -1;
    WriteSubtitles(seed, words, count, path, "", [&](std::string& out, const Subtitle& subtitle) {
        const std::int64_t start = std::max(subtitle.startMs / 1000, previous + 1);
        if (start > kLastSecond)
            throw std::invalid_argument("too many subtitles to give each a second of its own in "
                                        "100 hours of TMPlayer");
        AppendTmPlayer(out, subtitle, start);
        previous = start;
    });
}

/// Writes `count` subtitles to `path` as SubViewer 2, after its [INFORMATION] header.
void WriteSubViewer2(std::uint64_t seed, const Words& words, std::int64_t count,
                     const std::string& path)
{
    WriteSubtitles(seed, words, count, path,
                   "[INFORMATION]\r\n"
                   "[TITLE]\r\n"
                   "[AUTHOR]\r\n"
                   "[SOURCE]\r\n"
                   "[PRG]\r\n"
                   "[FILEPATH]\r\n"
                   "[DELAY]0\r\n"
                   "[CD TRACK]0\r\n"
                   "[COMMENT]\r\n"
                   "[END INFORMATION]\r\n"
                   "[SUBTITLE]\r\n"
                   "[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\r\n",
                   &AppendSubViewer2);
}

/// Writes `count` subtitles to `path` as WebVTT, after its WEBVTT line and a blank line.
void WriteVtt(std::uint64_t seed, const Words& words, std::int64_t count, const std::string& path)
{
    WriteSubtitles(seed, words, count, path, "WEBVTT\r\n\r\n", &AppendVtt);
}

/// Writes `count` files of whole subtitles, each up to `bytes` of SubRip, into `folder`.
void WriteSmallFiles(std::uint64_t seed, const Words& words, std::int64_t count, std::int64_t bytes,
                     bool microDvd, const std::string& folder)
{
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw std::runtime_error(folder + ": no such folder");
    std::uint64_t state = seed;
    const auto limit = static_cast<std::size_t>(bytes);
    std::string srtText;
    std::string block;
    std::string subText;
    Subtitle subtitle;
    for (std::int64_t file = 1; file <= count; ++file) {
        // Each file gets a seed of its own, so its content does not hang on the others' sizes.
        // No SubRip block is under 58 bytes, which bounds the subtitles a file can hold.
        SubtitleSource source(NextRandom(state), static_cast<std::int64_t>(limit / 58) + 1, words);
        srtText.clear();
        subText.clear();
        for (std::int64_t index = 1;; ++index) {
            source.Next(subtitle);
            block.clear();
            AppendSrt(block, subtitle, index);
            if (srtText.size() + block.size() > limit && index > 1)
                break;
            srtText.append(block);
            AppendMicroDvd(subText, subtitle);
        }
        std::string name = folder + "/";
        AppendNumber(name, file, 4);
        name.append(microDvd ? ".sub" : ".srt");
        OutputFile output(name);
        output.Buffer() = microDvd ? subText : srtText;
        output.Close();
    }
}

/// Returns the value of `text` when it is a whole number from `low` to `high`.
std::int64_t ParseCount(std::string_view what, std::string_view text, std::int64_t low,
                        std::int64_t high)
{
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < low ||
        value > high)
        throw std::invalid_argument(std::string(what) + " takes a whole number from " +
                                    std::to_string(low) + " to " + std::to_string(high) +
                                    ", not '" + std::string(text) + "'");
    return value;
}

int Run(const std::vector<std::string_view>& arguments)
{
    std::uint64_t seed = 1;
    std::int64_t bytes = 5000;
    bool microDvd = false;
    const Words* language = &kWords;
    bool styled = false;
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 == arguments.size())
                throw std::invalid_argument(std::string(argument) + " needs a value");
            return arguments[++i];
        };
        if (argument == "-h" || argument == "--help") {
            std::fputs(HelpText(), stdout);
            return 0;
        }
        if (argument == "--seed") {
            seed = static_cast<std::uint64_t>(ParseCount(argument, value(), 0, INT64_MAX));
        } else if (argument == "--bytes") {
            bytes = ParseCount(argument, value(), 1, 1LL << 30);
        } else if (argument == "--format") {
            const std::string_view format = value();
            if (format != "srt" && format != "sub")
                throw std::invalid_argument("--format takes srt or sub, not '" +
                                            std::string(format) + "'");
            microDvd = format == "sub";
        } else if (argument == "--styles") {
            styled = true;
        } else if (argument == "--words") {
            const std::string_view name = value();
            if (name != "english" && name != "polish")
                throw std::invalid_argument("--words takes english or polish, not '" +
                                            std::string(name) + "'");
            language = name == "polish" ? &kPolishWords : &kWords;
        } else if (argument.size() > 1 && argument.front() == '-') {
            throw std::invalid_argument("unknown option '" + std::string(argument) + "'");
        } else {
            words.push_back(argument);
        }
    }
    if (words.size() == 4 && words[0] == "pair") {
        const std::int64_t count = ParseCount("COUNT", words[1], 0, 100'000'000);
        WritePair(seed, *language, styled, count, std::string(words[2]), std::string(words[3]));
        return 0;
    }
    if (words.size() == 3 && words[0] == "bracketed") {
        const std::int64_t count = ParseCount("COUNT", words[1], 0, 100'000'000);
        WriteBracketed(seed, *language, count, std::string(words[2]));
        return 0;
    }
    if (words.size() == 3 && (words[0] == "mpl2" || words[0] == "tmplayer" ||
                              words[0] == "subviewer2" || words[0] == "vtt")) {
        const std::int64_t count = ParseCount("COUNT", words[1], 0, 100'000'000);
        const std::string path(words[2]);
        if (words[0] == "mpl2")
            WriteMpl2(seed, *language, count, path);
        else if (words[0] == "tmplayer")
            WriteTmPlayer(seed, *language, count, path);
        else if (words[0] == "subviewer2")
            WriteSubViewer2(seed, *language, count, path);
        else
            WriteVtt(seed, *language, count, path);
        return 0;
    }
    if (words.size() == 3 && words[0] == "files") {
        const std::int64_t count = ParseCount("COUNT", words[1], 0, 9999);
        WriteSmallFiles(seed, *language, count, bytes, microDvd, std::string(words[2]));
        return 0;
    }
    throw std::invalid_argument("expected 'pair COUNT SRT_FILE SUB_FILE', 'bracketed COUNT FILE', "
                                "'mpl2 COUNT FILE', 'tmplayer COUNT FILE', "
                                "'subviewer2 COUNT FILE', 'vtt COUNT FILE' or "
                                "'files COUNT FOLDER'");
}

} // namespace
} // namespace marlune

int main(int argc, char** argv)
{
    using namespace marlune;
    try {
        return Run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     error.what(), kProgram);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
        return 1;
    }
}
