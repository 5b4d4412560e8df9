#include "app/frmMainUnit.h"

#include "app/Application.h"
#include "app/VectorRegisters.h"
#include "app/frmMainContext.h"
#include "base/Files.h"
#include "conversion/ConvertCommand.h"
#include "formats/MicroDvd.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace marlune {

namespace {

/// Returns the rate an entry of the frame-rate list stands for.
std::optional<Extended> ListedFrameRate(QString text)
{
    // Read with "." whatever the user's locale writes, so "29,970" is 29.97 everywhere.
    text.replace(',', '.');
    return ParseFrameRate(text.toStdString());
}

/// How long the window waits after the file's name last changed before it looks for its
/// film: libavformat takes tens of milliseconds to load, too long for every keystroke.
constexpr int kFilmLookupDelayMs = 300;

/// Returns a rate of `millirate` thousandths as the list writes its entries, "59,940".
QString ListText(std::int32_t millirate)
{
    return QString("%1,%2").arg(millirate / 1000).arg(millirate % 1000, 3, 10, QChar('0'));
}

constexpr int kClientWidth = 227;
// Two rows more than the window first had: the encoding list and the status line.
constexpr int kClientHeight = 255;
constexpr int kFontPixels = 11;
constexpr int kSmallFontPixels = 9;
const char* const kSection = "Marlune";

/// The value of the encoding choice in the settings: "" keeps the bytes, "auto" detects.
constexpr const char* kDetectValue = "auto";

/// The encodings the list offers by name, those of most 8-bit and multi-byte subtitle files.
constexpr const char* kListedEncodings[] = {
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1256",
    "ISO-8859-2",   "KOI8-R",       "GB18030",      "BIG5",         "SHIFT_JIS",
};

/// Returns the status line for a conversion that read its text as `resolved` and replaced
/// `replaced` bytes not valid in it: nothing when the bytes were kept.
QString ReadingStatus(const ResolvedReading& resolved, std::size_t replaced,
                      const std::optional<Note>& conversion = std::nullopt)
{
    Notes notes;
    // The window says how the text was read whenever it was not kept, detected or named,
    // unless the byte-order mark overrode the name.
    if (const std::optional<Note> readAs = ReadAsNote(resolved)) {
        const std::optional<Note> mark = MarkWarning(resolved);
        notes.Add(mark ? mark : readAs);
        notes.Add(ReplacedWarning(resolved, replaced));
    }
    notes.Add(conversion);
    QStringList parts;
    for (const Note& note : notes.WarningsFirst())
        parts << QString::fromStdString(note.text);
    return parts.join("; ");
}

QString SettingsValue(const EncodingChoice& choice)
{
    switch (choice.kind) {
    case EncodingChoice::Kind::KeepBytes:
        return {};
    case EncodingChoice::Kind::Detect:
        return kDetectValue;
    case EncodingChoice::Kind::Named:
        return QString::fromStdString(choice.name);
    }
    return {};
}

} // namespace

QString FolderPart(const QString& path)
{
    // "/" separates folders here, as "\" and ":" do in the names the program was made for.
    const qsizetype last =
        std::max({path.lastIndexOf('\\'), path.lastIndexOf(':'), path.lastIndexOf('/')});
    // lastIndexOf gives -1 for a missing separator, so the maximum is negative only when there is
    // none. For "/home/a/film.srt" it is 7, and the first 8 characters, "/home/a/", are returned.
    return last < 0 ? QString() : path.left(last + 1);
}

TfrmMain::TfrmMain(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), OD(this), VI(), arguments_(arguments), anchors_(kClientWidth, kClientHeight),
      context_(std::make_unique<Context>(*this))
{
    setObjectName("frmMain");
    CreateControls();
    try {
        FormCreate(this);
    } catch (const std::exception&) {
        // The rest of FormCreate is skipped; the window is shown and works.
        TApplication::Instance()->HandleException();
    }
}

ConversionProgress& TfrmMain::Progress()
{
    return *context_;
}

TfrmMain::~TfrmMain()
{
    // The handler runs in the destructor's body because it still reads beFile and cbOpen, which
    // QWidget's destructor deletes afterwards. No exception may leave a destructor, so a failure
    // is shown here.
    try {
        FormDestroy(this);
    } catch (const std::exception&) {
        TApplication::Instance()->HandleException();
    }
}

void TfrmMain::CreateControls()
{
    setWindowTitle("Marlune");
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont windowFont = font();
    windowFont.setPixelSize(kFontPixels);
    setFont(windowFont);
    QFont smallFont = windowFont;
    smallFont.setPixelSize(kSmallFontPixels);
    QFont boldFont = windowFont;
    boldFont.setBold(true);

    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);
    setMaximumHeight(kClientHeight);
    setAcceptDrops(true);

    btConv = new QPushButton("Convert", this);
    btConv->setObjectName("btConv");
    btConv->setDefault(true);
    beFile = new TBtnEdit(this);
    beFile->setObjectName("beFile");
    // A file dropped on the field is taken by the window, not pasted as text.
    beFile->setAcceptDrops(false);
    Label1 = new QLabel("File:", this);
    Label1->setObjectName("Label1");
    PB = new QProgressBar(this);
    PB->setObjectName("PB");
    PB->setRange(0, 100);
    PB->setValue(0);
    PB->setTextVisible(false);
    PB->setFocusPolicy(Qt::NoFocus);
    cbRate = new QComboBox(this);
    cbRate->setObjectName("cbRate");
    cbRate->addItems({"23,976", "24,000", "25,000", "29,970", "30,000"});
    cbRate->setCurrentIndex(0);
    Label2 = new QLabel("lines", this);
    Label2->setObjectName("Label2");
    laCnt = new QLabel("0", this);
    laCnt->setObjectName("laCnt");
    laCnt->setFont(boldFont);
    laCnt->setAlignment(Qt::AlignRight | Qt::AlignTop);
    laCopy = new QLabel(this);
    laCopy->setObjectName("laCopy");
    laCopy->setFont(smallFont);
    laCopy->setAlignment(Qt::AlignCenter);
    laWeb = new QLabel(this);
    laWeb->setObjectName("laWeb");
    laWeb->setFont(smallFont);
    laWeb->setAlignment(Qt::AlignCenter);
    laWeb->setCursor(Qt::PointingHandCursor);
    laWeb->setStyleSheet("color: blue");
    laWeb->installEventFilter(this);
    cbOpen = new QCheckBox("open file after conversion", this);
    cbOpen->setObjectName("cbOpen");
    rbS1 = new QRadioButton("Srt -> Sub", this);
    rbS1->setObjectName("rbS1");
    rbS1->setChecked(true);
    rbS2 = new QRadioButton("Sub -> Srt", this);
    rbS2->setObjectName("rbS2");
    cbEncoding = new QComboBox(this);
    cbEncoding->setObjectName("cbEncoding");
    cbEncoding->addItem("Keep the text's bytes", QString());
    cbEncoding->addItem("UTF-8 from the detected encoding", kDetectValue);
    for (const char* name : kListedEncodings) {
        if (IsKnownEncoding(name))
            cbEncoding->addItem(QString("UTF-8 from ") + name, name);
    }
    cbEncoding->setCurrentIndex(0);
    laStatus = new QLabel(this);
    laStatus->setObjectName("laStatus");

    // The desktop's face is wider than the one the window was laid out for: labels size to
    // their text, and buttons grow rather than cut their captions.
    const auto fitted = [](QWidget* control, QRect design, bool exact) {
        const int text = control->sizeHint().width();
        design.setWidth(exact ? text : std::max(design.width(), text));
        return design;
    };
    anchors_.Place(Label1, fitted(Label1, {14, 14, 19, 13}, true), akLeft | akTop);
    anchors_.Place(Label2, fitted(Label2, {190, 14, 21, 13}, true), akTop | akRight);
    anchors_.Place(laCnt, {180, 14, 8, 13}, akTop | akRight);
    anchors_.Place(laCopy, {14, 219, 197, 13}, akLeft | akRight | akBottom);
    anchors_.Place(laWeb, {14, 239, 197, 13}, akLeft | akRight | akBottom);
    anchors_.Place(btConv, {137, 86, 75, 21}, akTop | akRight);
    anchors_.Place(beFile, {14, 28, 198, 21}, akLeft | akTop | akRight);
    anchors_.Place(PB, {14, 186, 197, 21}, akLeft | akRight | akBottom);
    anchors_.Place(cbRate, {14, 86, 109, 21}, akLeft | akTop);
    anchors_.Place(cbEncoding, {14, 116, 198, 21}, akLeft | akTop | akRight);
    anchors_.Place(cbOpen, fitted(cbOpen, {14, 145, 155, 17}, false), akLeft | akTop);
    anchors_.Place(laStatus, {14, 166, 198, 13}, akLeft | akTop | akRight);
    anchors_.Place(rbS1, fitted(rbS1, {14, 60, 69, 17}, false), akLeft | akTop);
    anchors_.Place(rbS2, fitted(rbS2, {142, 60, 71, 17}, false), akLeft | akTop);
    // The count grows to the left from the right edge it was designed with.
    countRightMargin_ = kClientWidth - (180 + 8);
    PlaceCountLabel();

    setTabOrder(btConv, beFile);
    setTabOrder(beFile, cbRate);
    setTabOrder(cbRate, cbEncoding);
    setTabOrder(cbEncoding, cbOpen);
    setTabOrder(cbOpen, rbS1);
    setTabOrder(rbS1, rbS2);
    // Of the two directions only the selected one is a tab stop; Qt would enter the pair at
    // its first button whichever is selected.
    const auto radioTabStops = [this] {
        for (QRadioButton* button : {rbS1, rbS2})
            button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    radioTabStops();
    connect(rbS1, &QRadioButton::toggled, this, radioTabStops);

    OD.SetFilter("Subtitles|*.srt;*.sub;*.txt;*.vtt|All|*.*");

    beFile->SetBtnCaption("...");
    beFile->SetButtonWidth(19);
    const auto dispatch = [](auto handler) { TApplication::Instance()->Dispatch(handler); };
    beFile->SetOnButtonClick(
        [this, dispatch](QObject* sender) { dispatch([&] { beFileButtonClick(sender); }); });
    connect(beFile, &QLineEdit::textChanged, this,
            [this, dispatch] { dispatch([this] { beFileChange(beFile); }); });
    connect(btConv, &QPushButton::clicked, this,
            [this, dispatch] { dispatch([this] { btConvClick(btConv); }); });
    connect(cbRate, &QComboBox::activated, this, [this, dispatch] {
        dispatch([this] {
            // A rate picked by hand holds until another file is named.
            cbRateChange(cbRate);
            handRate_ = FrameRate;
            ApplyRate();
        });
    });
    filmTimer_ = new QTimer(this);
    filmTimer_->setSingleShot(true);
    filmTimer_->setInterval(kFilmLookupDelayMs);
    connect(filmTimer_, &QTimer::timeout, this,
            [this, dispatch] { dispatch([this] { LookUpFilm(); }); });
}

void TfrmMain::SetFootLine(QLabel* label, const QString& text)
{
    // The whole text is kept apart from the label's own, which may be cut. Each resize shortens it
    // afresh from here, so a wider window gets the middle back.
    label->setProperty("fullText", text);
    label->setToolTip(text);
    ElideFootLine(label);
}

void TfrmMain::ElideFootLine(QLabel* label)
{
    // A line too long for its fixed width keeps both ends and loses its middle.
    const QString text = label->property("fullText").toString();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width()));
}

void TfrmMain::SetStatus(const QString& text)
{
    readingStatus_ = text;
    ShowStatus();
}

void TfrmMain::ShowStatus()
{
    QStringList parts;
    // The rate the list starts at says nothing of where it came from.
    if (rateSource_ && *rateSource_ != RateSource::Default)
        parts << "rate " + QString::fromStdString(RateSourceText(
                               *rateSource_, rateFilm_.toStdString(), "chosen by hand"));
    if (!readingStatus_.isEmpty())
        parts << readingStatus_;
    // Like the foot lines, a status too long for the line keeps both ends.
    SetFootLine(laStatus, parts.join("; "));
}

void TfrmMain::DropAddedRate()
{
    if (addedRate_ < 0)
        return;
    const bool shown = cbRate->currentIndex() == addedRate_;
    cbRate->removeItem(addedRate_);
    addedRate_ = -1;
    if (shown) {
        cbRate->setCurrentIndex(0);
        cbRateChange(cbRate);
    }
}

void TfrmMain::PickRate(Extended rate, RateSource source)
{
    int index = -1;
    for (int i = 0; i < cbRate->count() && index < 0; ++i) {
        const std::optional<Extended> entry = ListedFrameRate(cbRate->itemText(i));
        if (entry && Abs(*entry - rate) < Extended(1) / 100)
            index = i;
    }
    // A rate the list lacks gets an entry of its own, written like the others, until
    // another file is named.
    if (index < 0) {
        DropAddedRate();
        cbRate->addItem(ListText(RoundToInt32(rate * 1000)));
        index = addedRate_ = cbRate->count() - 1;
    }
    cbRate->setCurrentIndex(index);
    cbRateChange(cbRate);
    // An added entry shows the rate to three decimals; the conversion takes it whole.
    if (index == addedRate_)
        FrameRate = rate;
    rateSource_ = source;
}

void TfrmMain::ApplyRate()
{
    const RateChoice choice = ChooseRate(handRate_, declaredRate_, filmRate_);
    // Without any of them the list keeps the rate it shows; one picked by hand is shown.
    if (choice.source == RateSource::Default || choice.source == rateSource_)
        return;
    if (choice.source != RateSource::Given)
        PickRate(choice.rate, choice.source);
    rateSource_ = choice.source;
    ShowStatus();
}

std::optional<Film> TfrmMain::FilmOf(const std::string& name)
{
    if (!FileExists(name))
        return std::nullopt;
    return films_.For(name);
}

std::optional<Film> TfrmMain::LookUpFilm()
{
    filmTimer_->stop();
    const std::string name = QFile::encodeName(beFile->text()).toStdString();
    std::optional<Film> film = FilmOf(name);
    if (name == ratePickedFor_ && film && film->millirate) {
        rateFilm_ = QFile::decodeName(QByteArray::fromStdString(film->path));
        rateFilm_ = rateFilm_.mid(rateFilm_.lastIndexOf('/') + 1);
        filmRate_ = MillirateToRate(*film->millirate);
        ApplyRate();
    }
    return film;
}

std::optional<Note> TfrmMain::DriftWarningOf(const ConversionOutcome& outcome)
{
    const std::optional<Film> film = FilmOf(QFile::encodeName(beFile->text()).toStdString());
    if (!film)
        return std::nullopt;
    return marlune::DriftWarningOf(outcome.lastEnd, outcome.fromFrames, film->info.seconds,
                                   FrameRate);
}

EncodingChoice TfrmMain::Encoding() const
{
    const QString value = cbEncoding->currentData().toString();
    if (value.isEmpty())
        return {};
    if (value == kDetectValue)
        return {EncodingChoice::Kind::Detect, {}};
    return {EncodingChoice::Kind::Named, value.toStdString()};
}

void TfrmMain::SetEncoding(const EncodingChoice& choice)
{
    const QString value = SettingsValue(choice);
    if (choice.kind == EncodingChoice::Kind::Named && !IsKnownEncoding(choice.name)) {
        cbEncoding->setCurrentIndex(0);
        return;
    }
    int index = cbEncoding->findData(value);
    if (index < 0) {
        cbEncoding->addItem("UTF-8 from " + value, value);
        index = cbEncoding->count() - 1;
    }
    cbEncoding->setCurrentIndex(index);
}

// Keeps the right edge of the count 39 pixels from the window's edge while its text grows to the
// left: in a window 227 wide, a count 20 pixels wide starts at 168. It must run after each change
// of the text or of the window's size, and the label is sized first because its width decides its
// x. Only y comes from the anchors.
void TfrmMain::PlaceCountLabel()
{
    laCnt->adjustSize();
    const QRect design = anchors_.Current(laCnt);
    laCnt->move(width() - countRightMargin_ - laCnt->width(), design.y());
}

void TfrmMain::FormCreate(QObject*)
{
    setWindowTitle(QString::fromUtf8(VI.ProductName()) + ' ' + QString::fromUtf8(VI.FileVersion()));
    SetFootLine(laCopy, QString::fromUtf8(VI.LegalCopyright()));
    SetFootLine(laWeb, QString::fromUtf8(VI.Comments()));
    SourceLines = std::make_unique<LineList>();
    OutputLines = std::make_unique<LineList>();
    FrameRate = kDefaultFrameRate;
    if (arguments_.size() == 1)
        beFile->setText(arguments_.constFirst());
    RegSettings = std::make_unique<TRegIniFile>("Software");
    OD.SetInitialDir(QString::fromUtf8(RegSettings->ReadString(kSection, "LastPath", "")));
    cbOpen->setChecked(RegSettings->ReadBool(kSection, "OpenFile", false));
    const std::string encoding = RegSettings->ReadString(kSection, "Encoding", "");
    if (encoding == kDetectValue)
        SetEncoding({EncodingChoice::Kind::Detect, {}});
    else if (!encoding.empty())
        SetEncoding({EncodingChoice::Kind::Named, encoding});
}

void TfrmMain::FormDestroy(QObject*)
{
    if (RegSettings) {
        if (!beFile->text().isEmpty())
            RegSettings->WriteString(kSection, "LastPath",
                                     FolderPart(beFile->text()).toStdString());
        RegSettings->WriteBool(kSection, "OpenFile", cbOpen->isChecked());
        RegSettings->WriteString(kSection, "Encoding", SettingsValue(Encoding()).toStdString());
    }
    RegSettings.reset();
    SourceLines.reset();
    OutputLines.reset();
}

void TfrmMain::beFileChange(QObject*)
{
    const std::string text = beFile->text().toStdString();
    (DirectionForPath(text) == Direction::SrtToSub ? rbS1 : rbS2)->setChecked(true);
    // Another file: the rate picked for the last one, and its entry, go.
    const std::string name = QFile::encodeName(beFile->text()).toStdString();
    if (name != ratePickedFor_) {
        ratePickedFor_ = name;
        handRate_.reset();
        declaredRate_.reset();
        filmRate_.reset();
        rateSource_.reset();
        DropAddedRate();
        ShowStatus();
        // A film put beside it since the last name is found.
        films_.ForgetFolders();
    }
    // Its film is looked for once the name has stopped changing.
    if (FileExists(name))
        filmTimer_->start();
    else
        filmTimer_->stop();
    // A file that declares its frame rate picks the entry of the list that stands for it,
    // as the extension picks the direction.
    // A named encoding is how the first line is read too; a detected one is found only when
    // converting, and the rate line of every 8-bit or multi-byte encoding reads as ASCII.
    const EncodingChoice choice = Encoding();
    const TextReading reading = choice.kind == EncodingChoice::Kind::Named
                                    ? TextReading{choice.name, false}
                                    : TextReading{};
    declaredRate_ = DeclaredFrameRate(text, reading);
    ApplyRate();
}

void TfrmMain::cbRateChange(QObject*)
{
    if (const auto rate = ListedFrameRate(cbRate->currentText()))
        FrameRate = *rate;
}

void TfrmMain::laWebClick(QObject*)
{
    // fromUserInput also accepts an address written without its scheme.
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromUtf8(VI.Comments())));
}

void TfrmMain::beFileButtonClick(QObject*)
{
    if (OD.Execute())
        beFile->setText(OD.FileName());
}

void TfrmMain::btConvClick(QObject*)
{
    // While a conversion lets events through, a second press must not start another one
    // over the same lists and progress bar.
    if (converting_)
        return;
    converting_ = true;
    const bool hadFocus = btConv->hasFocus();
    btConv->setEnabled(false);
    const auto finish = [&] {
        context_->Show();
        converting_ = false;
        btConv->setEnabled(true);
        if (hadFocus)
            btConv->setFocus();
        if (closeRequested_)
            close();
    };
    ClearUpperVectorHalves();
    try {
        SetStatus({});
        const InputSample sample = SampleInput(
            *context_, Encoding(), rbS1->isChecked() ? Direction::SrtToSub : Direction::SubToSrt);
        Reading = sample.resolved;
        SetStatus(ReadingStatus(Reading, 0));
        // A film named a moment ago is looked for now, for its rate and its length.
        if (filmTimer_->isActive())
            LookUpFilm();
        const ConversionOutcome outcome = Convert(*context_, sample);
        SetStatus(ReadingStatus(Reading, outcome.replaced,
                                LeftOutNote(outcome.leftOut, sample.input,
                                            OutputKind(sample.direction))));
        context_->Announce(outcome, DriftWarningOf(outcome));
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TfrmMain::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The anchors put laCnt back to its design width, so PlaceCountLabel has to follow. The foot
    // lines are cut to the label widths set here.
    anchors_.Resize(width(), height());
    PlaceCountLabel();
    ElideFootLine(laCopy);
    ElideFootLine(laWeb);
}

void TfrmMain::closeEvent(QCloseEvent* e)
{
    // A close asked for during a conversion takes effect when the conversion has written
    // its output.
    if (converting_) {
        // The ignored close is repeated by btConvClick once the conversion ends, whether it
        // succeeded or failed.
        closeRequested_ = true;
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void TfrmMain::keyPressEvent(QKeyEvent* e)
{
    // "Convert" is the default button: Enter anywhere in the window presses it.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && btConv->isEnabled()) {
        // click() emits clicked, so Enter takes the same path through Dispatch as the mouse. While
        // a conversion runs the button is disabled and the key goes to QWidget.
        btConv->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfrmMain::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A window can be shown many times, and later shows must leave the focus where the user put
    // it.
    if (!shownOnce_) {
        shownOnce_ = true;
        btConv->setFocus(Qt::OtherFocusReason);
    }
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
    // A drag that is not accepted here gets no drop. Several files, a remote address or plain text
    // are refused this way.
    if (urls.size() == 1 && urls.constFirst().isLocalFile())
        e->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return;
    // Replacing the text runs beFileChange, so the direction and rate follow the dropped file.
    beFile->setText(urls.constFirst().toLocalFile());
    e->acceptProposedAction();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == laWeb && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        TApplication::Instance()->Dispatch([this] { laWebClick(laWeb); });
        // Stops the handled release from reaching the label; other events go on as usual.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace marlune
