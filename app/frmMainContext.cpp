#include "app/frmMainContext.h"

#include "app/Application.h"
#include "app/VectorRegisters.h"
#include "base/Error.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace marlune {

std::string TfrmMain::Context::InputPath() const
{
    return QFile::encodeName(form_.beFile->text()).toStdString();
}

void TfrmMain::Context::Announce(const ConversionOutcome& outcome,
                                 const std::optional<Note>& warning)
{
    if (outcome.written && warning) {
        Show();
        TApplication::Instance()->ShowMessage(QString::fromStdString(warning->text));
    }
    AnnounceOutcome(
        outcome, form_.cbOpen->isChecked(),
        [](const std::string& path) {
            // Handed to the desktop without waiting; a failure to open shows nothing.
            const QString name = QFile::decodeName(QByteArray::fromStdString(path));
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()));
        },
        [this, &warning](const std::string& text) {
            if (warning)
                return;
            // The box shows over the final figures.
            Show();
            TApplication::Instance()->ShowMessage(QString::fromUtf8(text));
        });
}

void TfrmMain::Context::SetMax(std::int64_t max)
{
    if (max < 0)
        throw Error("TProgressBar property out of range");
    // A bar counts in int; a longer file moves it in proportion.
    scale_ = max / INT_MAX + 1;
    form_.PB->setMaximum(static_cast<int>(max / scale_));
    // A conversion starts here: its first chance to show itself is taken.
    shown_ = pumped_ = Clock::time_point();
}

void TfrmMain::Context::SetPosition(std::int64_t position)
{
    position_ = position;
    positionDue_ = true;
    if ((++positionCalls_ & kCallsBetweenClockReads) == 0 &&
        Clock::now() - shown_ >= kPaintInterval)
        Repaint();
}

void TfrmMain::Context::Heartbeat()
{
    if (Clock::now() - shown_ >= kPaintInterval)
        Repaint();
}

void TfrmMain::Context::ShowCount(std::int64_t count)
{
    count_ = count;
    countDue_ = true;
}

void TfrmMain::Context::PumpEvents()
{
    // Once a subtitle is far more often than anyone can act or see.
    if ((++pumpCalls_ & kCallsBetweenClockReads) != 0 || Clock::now() - pumped_ < kPumpInterval)
        return;
    Show();
    QApplication::processEvents();
    ClearUpperVectorHalves();
    shown_ = pumped_ = Clock::now();
}

void TfrmMain::Context::Repaint()
{
    Show();
    form_.PB->repaint();
    form_.laCnt->repaint();
    ClearUpperVectorHalves();
    shown_ = Clock::now();
}

void TfrmMain::Context::Show()
{
    if (positionDue_) {
        positionDue_ = false;
        form_.PB->setValue(
            static_cast<int>(std::clamp<std::int64_t>(position_ / scale_, 0, INT_MAX)));
    }
    if (countDue_) {
        countDue_ = false;
        form_.laCnt->setText(QString::number(count_));
        form_.PlaceCountLabel();
    }
}

} // namespace marlune
