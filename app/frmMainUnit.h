#pragma once

#include "app/Anchors.h"
#include "app/OpenDialog.h"
#include "components/BtnEdit.h"
#include "conversion/ConversionContext.h"
#include "conversion/ConversionRun.h"
#include "conversion/EncodingChoice.h"
#include "film/FilmRate.h"
#include "film/Films.h"
#include "registry/RegIniFile.h"
#include "versioninfo/VersionInfo.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace marlune {

/// The main window: the file field, the direction, the frame rate and "Convert", with the
/// progress of a running conversion and the maker's lines at its foot.
class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    /// Creates the window from its form description and runs FormCreate with `arguments`,
    /// the command line after Qt's own options and without the program name.
    explicit TfrmMain(const QStringList& arguments, QWidget* parent = nullptr);

    /// Runs FormDestroy, which writes the settings back.
    ~TfrmMain() override;

    QPushButton* btConv;
    TOpenDialog OD;
    TBtnEdit* beFile;
    QLabel* Label1;
    QProgressBar* PB;
    QComboBox* cbRate;
    QLabel* Label2;
    QLabel* laCnt;
    TVerInfo VI;
    QLabel* laCopy;
    QLabel* laWeb;
    QCheckBox* cbOpen;
    QRadioButton* rbS1;
    QRadioButton* rbS2;
    /// How the text is read: its bytes kept, or UTF-8 from the detected or a named encoding.
    QComboBox* cbEncoding;
    /// One line under the controls: how the last conversion read its text.
    QLabel* laStatus;

    std::unique_ptr<LineList> SourceLines;
    std::unique_ptr<LineList> OutputLines;
    Extended FrameRate = 0;
    std::unique_ptr<TRegIniFile> RegSettings;
    /// How the running or last conversion reads its input.
    ResolvedReading Reading;

    /// Returns the encoding choice the list shows.
    EncodingChoice Encoding() const;

    /// Shows the choice `choice` in the list, adding an entry for a named encoding it does
    /// not hold; a name iconv does not know shows the bytes kept.
    void SetEncoding(const EncodingChoice& choice);

    /// Looks up the film of the file named now, and picks its rate unless the file declares
    /// one or a rate was chosen by hand; returns what was found.
    std::optional<Film> LookUpFilm();

    /// Where the rate shown came from: nothing, the file, its film or the user.
    std::optional<RateSource> RateSourceShown() const { return rateSource_; }

    /// Returns the warning a conversion that wrote `outcome` at the rate shown gets, if any.
    std::optional<Note> DriftWarningOf(const ConversionOutcome& outcome);

    /// Returns the progress operations as a conversion sees them.
    ConversionProgress& Progress();

    /// Returns whether a conversion is running.
    bool Converting() const { return converting_; }

public slots:
    void beFileButtonClick(QObject* sender);
    void btConvClick(QObject* sender);
    void FormCreate(QObject* sender);
    void FormDestroy(QObject* sender);
    void cbRateChange(QObject* sender);
    void laWebClick(QObject* sender);
    void beFileChange(QObject* sender);

protected:
    // Anchored controls and the elided foot lines follow the window's size.
    void resizeEvent(QResizeEvent* e) override;
    // A running conversion finishes writing before the window closes.
    void closeEvent(QCloseEvent* e) override;
    // Enter presses "Convert", the default button.
    void keyPressEvent(QKeyEvent* e) override;
    // A click on the web address opens it.
    bool eventFilter(QObject* watched, QEvent* e) override;
    // "Convert" has the focus when the window first shows.
    void showEvent(QShowEvent* e) override;
    // One local file dropped on the window is the file to convert.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    class Context;

    void CreateControls();
    void PlaceCountLabel();
    void SetFootLine(QLabel* label, const QString& text);
    void SetStatus(const QString& text);
    void ShowStatus();
    void PickRate(Extended rate, RateSource source);
    void ApplyRate();
    std::optional<Film> FilmOf(const std::string& name);
    void DropAddedRate();
    void ElideFootLine(QLabel* label);

    QStringList arguments_;
    TAnchors anchors_;
    std::unique_ptr<Context> context_;
    int countRightMargin_ = 0;
    bool converting_ = false;
    bool closeRequested_ = false;
    bool shownOnce_ = false;
    // The films of the files named, and the timer that waits for typing to stop.
    Films films_;
    QTimer* filmTimer_ = nullptr;
    // The file the rate was picked for, the rates it may come from, where the one shown came
    // from and the entry added for it.
    std::string ratePickedFor_;
    std::optional<Extended> handRate_;
    std::optional<Extended> declaredRate_;
    std::optional<Extended> filmRate_;
    std::optional<RateSource> rateSource_;
    QString rateFilm_;
    int addedRate_ = -1;
    // How the last conversion read its text, for the status line.
    QString readingStatus_;
};

/// Returns the folder part of `path`: up to and including its last "\", "/" or ":".
QString FolderPart(const QString& path);

} // namespace marlune
