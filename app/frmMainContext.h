#pragma once

#include "app/frmMainUnit.h"
#include "base/Note.h"
#include "conversion/ConversionRun.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace marlune {

/// The window as a conversion sees it: the file field, the frame rate, the two lists, the
/// progress bar, the count label and the event pump.
///
/// A conversion reports every line, millions of them in a film's worth of subtitles, but only
/// what is painted can be seen: the figures wait here until the next paint, which comes at
/// least every kPaintInterval, and events wait at most kPumpInterval.
class TfrmMain::Context : public ConversionContext, public ConversionProgress
{
public:
    explicit Context(TfrmMain& form) : form_(form) {}

    std::string InputPath() const override;
    Extended FrameRate() const override { return form_.FrameRate; }
    TextReading Reading() const override { return form_.Reading.reading; }
    LineList& SourceLines() override { return *form_.SourceLines; }
    LineList& OutputLines() override { return *form_.OutputLines; }
    ConversionProgress& Progress() override { return *this; }

    /// Opens the output or shows "Completed!", as the check box says; a `warning` takes the
    /// place of "Completed!", and is shown before the output opens.
    void Announce(const ConversionOutcome& outcome, const std::optional<Note>& warning);

    void SetMax(std::int64_t max) override;
    void SetPosition(std::int64_t position) override;
    void Heartbeat() override;
    void ShowCount(std::int64_t count) override;
    void PumpEvents() override;
    // The figures are shown when painting, which a report every few lines reaches often
    // enough: the clock is read every kCallsBetweenClockReads reports.
    std::int64_t LinesPerReport() const override { return 16; }

    /// Repaints the two figures alone, without pumping: nothing else may run meanwhile.
    void Repaint();

    /// Puts the figures reported last on the bar and the count label.
    void Show();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kPumpInterval = std::chrono::milliseconds(15);
    static constexpr auto kPaintInterval = std::chrono::milliseconds(40);
    static constexpr std::uint32_t kCallsBetweenClockReads = 15;

    TfrmMain& form_;
    std::int64_t scale_ = 1;
    std::int64_t position_ = 0;
    bool positionDue_ = false;
    std::int64_t count_ = 0;
    bool countDue_ = false;
    std::uint32_t positionCalls_ = 0;
    std::uint32_t pumpCalls_ = 0;
    Clock::time_point shown_;
    Clock::time_point pumped_;
};

} // namespace marlune
