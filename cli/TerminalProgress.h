#pragma once

#include "conversion/ConversionContext.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace marlune {

/// A progress bar on a terminal for work over many files or a large one.
///
/// It stays hidden for the first moments, so a quick conversion prints nothing, and redraws
/// only when the shown figure changes.
class TerminalProgress : public ConversionProgress
{
public:
    /// Draws on `out` when `enabled`, for a run over `fileCount` files, once the run has
    /// lasted `quietTime`.
    TerminalProgress(std::FILE* out, bool enabled, std::size_t fileCount,
                     std::chrono::milliseconds quietTime = std::chrono::milliseconds(400));

    /// Starts the part of the bar that belongs to file `index`, counted from 0.
    void BeginFile(std::size_t index);

    /// Removes the bar from the terminal, so that a message can take its line.
    void Clear();

    void SetMax(std::int64_t max) override;
    void SetPosition(std::int64_t position) override;
    void ShowCount(std::int64_t) override {}
    void PumpEvents() override {}
    bool ShowsMax() const override { return enabled_; }

private:
    void Update();

    std::FILE* out_;
    bool enabled_;
    std::size_t fileCount_;
    std::size_t fileIndex_ = 0;
    std::int64_t max_ = 0;
    std::int64_t position_ = 0;
    std::int64_t nextUpdate_ = 0;
    int shownPermille_ = -1;
    bool visible_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds quietTime_;
};

} // namespace marlune
