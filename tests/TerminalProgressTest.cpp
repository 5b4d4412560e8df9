/*
 * Checks a progress bar by reading back the exact bytes it sent to a stream. Each test hands the
 * bar a temporary file in place of a terminal, calls BeginFile, SetMax and SetPosition in that
 * order, and compares the text with what a terminal would have received. A zero delay lets drawing
 * start at once, while a long one holds it back.
 */
#include "cli/TerminalProgress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace marlune {
namespace {

using ::testing::EndsWith;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

/// What a progress bar wrote to its stream.
class Screen
{
public:
    Screen() : file_(std::tmpfile()) {}
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() { std::fclose(file_); }

    std::FILE* File() const { return file_; }

    // Reads from the start through to the end, which leaves the position there, so the bar can go
    // on writing after a call.
    std::string Text() const
    {
        std::fflush(file_);
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text.push_back(static_cast<char>(c));
        return text;
    }

private:
    std::FILE* file_;
};

TEST(TerminalProgressTest, DrawsTheShareOfAllFilesAndClearsItsLine)
{
    Screen screen;
    TerminalProgress progress(screen.File(), true, 2, 0ms);
    progress.BeginFile(1);
    progress.SetMax(1000);
    // One finished file and half of the second make 1.5 of 2, hence 75.0%; the zero-based index 1
    // shows as file 2.
    progress.SetPosition(500);
    EXPECT_THAT(screen.Text(),
                EndsWith("\r[######################        ] 75.0%  file 2 of 2\033[K"));
    progress.Clear();
    EXPECT_THAT(screen.Text(), EndsWith("\r\033[K"));
}

TEST(TerminalProgressTest, RedrawsOnlyWhenTheFigureChanges)
{
    Screen screen;
    TerminalProgress progress(screen.File(), true, 1, 0ms);
    progress.BeginFile(0);
    progress.SetMax(1000000);
    for (int line = 1; line <= 1000000; ++line)
        progress.SetPosition(line);
    const std::string text = screen.Text();
    const auto draws = std::count(text.begin(), text.end(), '\r');
    // Tenths from 0.0 to 100.0 give 1001 figures, so a million positions may cost no more than
    // about that many draws.
    EXPECT_LE(draws, 1002);
    EXPECT_THAT(text, EndsWith("] 100.0%\033[K"));
}

TEST(TerminalProgressTest, StaysQuietForShortWorkAndWhenDisabled)
{
    Screen quick;
    TerminalProgress shortWork(quick.File(), true, 1, 60s);
    shortWork.BeginFile(0);
    shortWork.SetMax(10);
    shortWork.SetPosition(10);
    shortWork.Clear();
    EXPECT_THAT(quick.Text(), IsEmpty());

    Screen pipe;
    TerminalProgress disabled(pipe.File(), false, 1, 0ms);
    disabled.BeginFile(0);
    disabled.SetMax(10);
    disabled.SetPosition(5);
    EXPECT_THAT(pipe.Text(), IsEmpty());
    // Nothing shows, so the converters need not count the lines for a maximum.
    EXPECT_FALSE(disabled.ShowsMax());
    EXPECT_TRUE(shortWork.ShowsMax());
}

} // namespace
} // namespace marlune
