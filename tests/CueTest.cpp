#include "conversion/CueLoop.h"
#include "formats/Bracketed.h"
#include "formats/MicroDvd.h"
#include "formats/Mpl2.h"
#include "formats/SubRip.h"
#include "formats/SubViewer2.h"
#include "formats/TmPlayer.h"
#include "formats/WebVtt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace marlune {
namespace {

using ::testing::ElementsAre;

/// A cue as a writer was handed it: its times as text, its lines, its number and its line.
struct Seen
{
    std::string start;
    std::string end;
    std::string lines;
    std::int64_t number = 0;
    std::size_t line = 0;

    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& seen)
    {
        return out << seen.number << "@" << seen.line << " " << seen.start << "-" << seen.end
                   << " '" << seen.lines << "'";
    }
};

std::string TimeText(const SrtClock& time)
{
    return std::to_string(time.whole) + "s" + std::to_string(time.millis);
}

std::string TimeText(FrameNumber frame)
{
    return "f" + std::to_string(frame);
}

std::string TimeText(const BracketedTime& time)
{
    return std::string(time.text);
}

/// A writer that keeps what it is handed, its lines joined by "/", in blocks of room for
/// `room` cues: the reader's quick form must stop where a cue does not fit, and with no
/// room at all, leave every line to the general rules.
template <typename Time> class SeenCues
{
public:
    static constexpr char kLineBreak = '|';

    explicit SeenCues(std::size_t room = 1000) : room_(room) {}

    bool OpenBlock()
    {
        left_ = room_;
        return room_ != 0;
    }
    void CloseBlock() { left_ = 0; }

    bool Put(const Cue<Time>& cue)
    {
        if (left_ == 0)
            return false;
        --left_;
        Write(cue);
        return true;
    }

    void Write(const Cue<Time>& cue)
    {
        std::string lines(2 * cue.text.lines.size(), '\0');
        lines.resize(
            static_cast<std::size_t>(PutCueLines(lines.data(), cue.text, "/") - lines.data()));
        seen.push_back({TimeText(cue.start), TimeText(cue.end), lines, cue.number, cue.line});
    }

    std::vector<Seen> seen;

private:
    std::size_t room_;
    std::size_t left_ = 0;
};

/// Reads the cues of `text` with `Reader` as the conversion's loop does, a report every
/// `most` lines.
template <typename Reader>
std::vector<Seen> ReadCues(const std::string& text, std::size_t most = 256, std::size_t room = 1000)
{
    LineReader source;
    source.Reset(text.data(), text.size());
    const FrameClock rate(25);
    Reader reader(rate);
    SeenCues<typename Reader::Time> writer(room);
    for (bool more = true; more;)
        TakeLines(reader, source, most, rate, writer, more);
    // A SubRip reader hands on its last subtitle only here.
    EXPECT_TRUE(reader.Finish(writer));
    return std::move(writer.seen);
}

TEST(SubRipCuesTest, KeepTheMillisecondsAsReadAndTheLinesAsGathered)
{
    const std::string text = "Intro\n"
                             "1\n00:00:01,500 --> 00:00:02,250\nHello\n  world  \n\n"
                             "2\n0:0:3.4 --> 00:01:00,000 X1:10\n\n"
                             "3\n00:00:05,000-->00:00:06,000\n42\n2012\n4\n";
    for (const std::size_t most : {1, 2, 256}) {
        // Blocks with room for no cue, one cue and many.
        for (const std::size_t room : {0, 1, 1000}) {
            SCOPED_TRACE(std::to_string(most) + " " + std::to_string(room));
            // A number line is an index only just before a time line; others stay text.
            // Milliseconds are the digits as written: ".4" is 4.
            EXPECT_THAT(ReadCues<SubRipReader<'|'>>(text, most, room),
                        ElementsAre(Seen{"0s0", "0s0", "Intro", 0, 0},
                                    Seen{"1s500", "2s250", "Hello/world", 1, 2},
                                    Seen{"3s4", "60s0", "", 2, 7},
                                    Seen{"5s0", "6s0", "42/2012/4", 3, 10}));
        }
    }
}

TEST(MicroDvdCuesTest, KeepTheFramesAsReadNumberedByTheirLine)
{
    const std::string text = "{0}{48}Hello|World\n"
                             "\n"
                             "{ 10}{20}| a | b |\n"
                             "{-24}{24}\n";
    for (const std::size_t room : {0, 1, 1000}) {
        SCOPED_TRACE(room);
        // The text's two ends are trimmed as the SubRip entry shows it, bars included.
        EXPECT_THAT(ReadCues<MicroDvdReader>(text, 256, room),
                    ElementsAre(Seen{"f0", "f48", "Hello/World", 1, 0},
                                Seen{"f10", "f20", "a / b", 3, 2}, Seen{"f-24", "f24", "", 4, 3}));
    }
}

/// Returns `text` `times` times over, so that the quick forms have the bytes at hand to run.
std::string Repeated(const std::string& text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

/// Expects the cues of `text` read by `Reader` to be the same whatever the reports and the
/// room: with none, every line goes by the general rules, with some the quick form takes
/// what it can. Returns them.
template <typename Reader> std::vector<Seen> SameByEitherForm(const std::string& text)
{
    std::vector<Seen> general = ReadCues<Reader>(text, 256, 0);
    for (const std::size_t most : {1, 2, 256}) {
        for (const std::size_t room : {1, 1000}) {
            SCOPED_TRACE(std::to_string(most) + " " + std::to_string(room));
            EXPECT_EQ(ReadCues<Reader>(text, most, room), general);
        }
    }
    return general;
}

TEST(TimedCuesTest, QuickAndGeneralFormsReadTmPlayerAlike)
{
    // Plain lines, one break, codes, a blank before the text, a break at the end, numbered
    // lines, a time without text, lines without a time, CR LF and blank lines.
    const std::string text = "00:00:01:Hello there|General Kenobi\n"
                             "00:00:03:{y:i}Italic\n"
                             "00:00:04: Padded \n"
                             "00:00:05:Ends with a break|\n"
                             "00:00:06,1=One\n00:00:06,2=Two\n"
                             "00:00:08:\n"
                             "not a time\r\n\r\n"
                             "0:00:10=Short\n"
                             "00:00:12:A|B|C\n";
    const std::vector<Seen> cues = SameByEitherForm<TmPlayerReader>(Repeated(text, 8));
    ASSERT_EQ(cues.size(), 7u * 8);
    EXPECT_EQ(cues[0], (Seen{"1s0", "3s0", "Hello there/General Kenobi", 1, 0}));
    EXPECT_EQ(cues[2], (Seen{"4s0", "5s0", "Padded", 3, 2}));
    EXPECT_EQ(cues[4], (Seen{"6s0", "7s400", "One/Two", 5, 4}));
    // "One/Two" shows 6 characters, read in 1,400 ms, and "Short" 5, in 1,334 ms.
    EXPECT_EQ(cues[5], (Seen{"10s0", "11s334", "Short", 6, 9}));
}

TEST(TimedCuesTest, QuickAndGeneralFormsReadMpl2Alike)
{
    const std::string text = "[10][25]Plain|Two lines\n"
                             "[30][]Open end\n"
                             "[40][50]/Marked\n"
                             "[50][60]{c:$0000ff}Coded|_Under\n"
                             "Release notes\n\n"
                             "[60][70] Padded|\n"
                             "[70][80]A||B\r\n";
    const std::vector<Seen> cues = SameByEitherForm<Mpl2Reader>(Repeated(text, 8));
    ASSERT_EQ(cues.size(), 6u * 8);
    EXPECT_EQ(cues[0], (Seen{"1s0", "2s500", "Plain/Two lines", 1, 0}));
    EXPECT_EQ(cues[1], (Seen{"3s0", "4s0", "Open end", 2, 1}));
    EXPECT_EQ(cues[4], (Seen{"6s0", "7s0", "Padded", 5, 6}));
    EXPECT_EQ(cues[5], (Seen{"7s0", "8s0", "A/B", 6, 7}));
}

TEST(TimedCuesTest, QuickAndGeneralFormsReadSubViewer2Alike)
{
    const std::string head = "[INFORMATION]\n[TITLE]Film\n[END INFORMATION]\n[SUBTITLE]\n";
    const std::string text = "00:00:01.00,00:00:02.50\nOne[br]Two\n\n"
                             "00:00:03.00,00:00:04.00\nFirst\nSecond\n\n"
                             "00:00:05.005,00:00:06.10\n<i>Tagged</i>\n\n"
                             "00:00:07.00,00:00:08.00\nA [br] B[br]\n\n"
                             "00:00:09.00,00:00:10.00\n\n"
                             "00:00:11.00,00:00:12.00\r\n[Music]\r\n\r\n";
    const std::vector<Seen> cues = SameByEitherForm<SubViewer2Reader>(head + Repeated(text, 8));
    ASSERT_EQ(cues.size(), 5u * 8);
    EXPECT_EQ(cues[0], (Seen{"1s0", "2s500", "One/Two", 1, 4}));
    EXPECT_EQ(cues[1], (Seen{"3s0", "4s0", "First/Second", 2, 7}));
    EXPECT_EQ(cues[3], (Seen{"7s0", "8s0", "A/B", 4, 14}));
    EXPECT_EQ(cues[4], (Seen{"11s0", "12s0", "[Music]", 5, 19}));
}

TEST(TimedCuesTest, QuickAndGeneralFormsReadWebVttAlike)
{
    const std::string head = "WEBVTT\nKind: captions\n\nNOTE made by hand\n\n";
    const std::string text = "1\n00:00:01.000 --> 00:00:02.500 align:start\nOne\nTwo lines\n\n"
                             "00:00:03.000 --> 00:00:04.000\n<i>Tagged</i> &amp; more\n\n"
                             "STYLE\n00:00:05.000 --> 00:00:06.000\nNamed like a block\n\n"
                             "00:00:07.000 --> 00:00:08.000\r\n Padded \r\n\r\n"
                             "00:00:09.000 --> 00:00:10.000\n\n";
    const std::vector<Seen> cues = SameByEitherForm<WebVttReader>(head + Repeated(text, 8));
    ASSERT_EQ(cues.size(), 4u * 8);
    EXPECT_EQ(cues[0], (Seen{"1s0", "2s500", "One/Two lines", 1, 6}));
    EXPECT_EQ(cues[1], (Seen{"3s0", "4s0", "Tagged & more", 2, 10}));
    EXPECT_EQ(cues[2], (Seen{"5s0", "6s0", "Named like a block", 3, 14}));
    EXPECT_EQ(cues[3], (Seen{"7s0", "8s0", "Padded", 4, 17}));
}

TEST(BracketedCuesTest, KeepTheTimeTextsAsReadCountingTheSubtitles)
{
    const std::string text = "[INFORMATION]\n[00:00:01]\n Hello|World \n[00:00:04]\n\n"
                             "[0:00:05]\nSecond\n[00:00:07]\n[00:00:08]\nDropped\n";
    EXPECT_THAT(ReadCues<BracketedReader>(text),
                ElementsAre(Seen{"00:00:01", "00:00:04", " Hello/World ", 1, 1},
                            Seen{"0:00:05]", "00:00:07", "Second", 2, 5}));
}

TEST(BracketedCuesTest, GiveMillisecondsWhereTheFieldsAreDigits)
{
    EXPECT_EQ(BracketedTime{"01:02:03"}.Millis(), 3723000);
    EXPECT_EQ(BracketedTime{"00:00:00"}.Millis(), 0);
    for (const char* text : {"0:00:05]", "NOTE]a:b", "00:00:0", "00-00-01", "0a:00:01"})
        EXPECT_EQ(BracketedTime{text}.Millis(), std::nullopt) << text;
}

} // namespace
} // namespace marlune
