/*
 * Draws one bar for the whole run, giving each file an equal share whatever its size. BeginFile
 * selects the share and resets the position and maximum, so it comes before SetMax and SetPosition
 * for that file. Both a position threshold and the last drawn figure keep redraws rare.
 */
#include "cli/TerminalProgress.h"

#include <algorithm>
#include <string>

namespace marlune {

namespace {

constexpr int kBarWidth = 30;

} // namespace

TerminalProgress::TerminalProgress(std::FILE* out, bool enabled, std::size_t fileCount,
                                   std::chrono::milliseconds quietTime)
    : out_(out), enabled_(enabled), fileCount_(std::max<std::size_t>(fileCount, 1)),
      started_(std::chrono::steady_clock::now()), quietTime_(quietTime)
{
}

void TerminalProgress::BeginFile(std::size_t index)
{
    fileIndex_ = index;
    max_ = 0;
    position_ = 0;
    nextUpdate_ = 0;
    Update();
}

void TerminalProgress::Clear()
{
    if (!visible_)
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    visible_ = false;
    // No real figure equals -1, so the next Update that gets this far draws again even at an
    // unchanged percentage.
    shownPermille_ = -1;
}

void TerminalProgress::SetMax(std::int64_t max)
{
    max_ = std::max<std::int64_t>(max, 0);
    // Lets the next SetPosition through to Update, which derives the threshold from the new
    // maximum.
    nextUpdate_ = 0;
}

void TerminalProgress::SetPosition(std::int64_t position)
{
    position_ = position;
    // Called once per line: everything but this comparison waits until the next tenth of
    // a percent is reached.
    if (position >= nextUpdate_)
        Update();
}

void TerminalProgress::Update()
{
    if (!enabled_)
        return;
    const double inFile =
        max_ > 0 ? std::clamp(static_cast<double>(position_) / static_cast<double>(max_), 0.0, 1.0)
                 : 0.0;
    // Halfway through the second of four files this is (1 + 0.5) / 4 = 0.375, shown as 37.5% with
    // 11 of 30 cells filled.
    const double done =
        (static_cast<double>(fileIndex_) + inFile) / static_cast<double>(fileCount_);
    const int permille = static_cast<int>(done * 1000);
    // The last line always draws, so that a finished file shows all of its share.
    nextUpdate_ = max_ > 0 ? std::min(position_ + std::max<std::int64_t>(max_ / 1000, 1), max_)
                           : position_ + 1;
    if (permille == shownPermille_)
        return;
    // Leaves shownPermille_ alone, so the same figure can still be drawn once the quiet time is
    // over.
    if (!visible_ && std::chrono::steady_clock::now() - started_ < quietTime_)
        return;
    shownPermille_ = permille;
    visible_ = true;
    const int filled = permille * kBarWidth / 1000;
    std::string bar = "\r[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    bar.append("] ");
    bar.append(std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%");
    if (fileCount_ > 1)
        bar.append("  file " + std::to_string(fileIndex_ + 1) + " of " +
                   std::to_string(fileCount_));
    bar.append("\033[K");
    std::fputs(bar.c_str(), out_);
    std::fflush(out_);
}

} // namespace marlune
