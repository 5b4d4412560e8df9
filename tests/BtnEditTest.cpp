/*
 * Drives TBtnEdit, a line edit with a button at its right end, with mouse events in a small window
 * and checks its clicks, dragging, hover state, painting and geometry. The fixture shows the
 * window, gives the focus to another widget and records each call of the click handler in
 * `senders`. Most tests then compare State(), the pair of ButtonDown and MouseOverButton, after
 * every step. The creation tests build their own window, because they need to act before it is
 * shown or while it is hidden.
 */
#include "components/BtnEdit.h"
#include "tests/PaintCounter.h"
#include "tests/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::PaintCounter;

/// A small window holding the field where the main window puts it, and a button that has
/// the keyboard focus at the start.
class BtnEditTest : public ::testing::Test
{
protected:
    // The caret at 3 and the focus on the other button are the values that tests compare with
    // later, so that a click which moves either one shows up. The window must be exposed first,
    // since the field sets its text margin when its own window is created.
    void SetUp() override
    {
        form.resize(235, 120);
        other = new QPushButton("other", &form);
        other->setGeometry(14, 80, 75, 21);
        field = new TBtnEdit(&form);
        field->setGeometry(14, 28, 198, 21);
        field->setText("C:\\films\\movie.srt");
        field->setCursorPosition(3);
        field->SetOnButtonClick([this](QObject* sender) {
            senders.push_back(sender);
            // The field still holds the mouse while its handler runs.
            grabbedDuringClick = QWidget::mouseGrabber() == field;
        });
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        other->setFocus();
        QApplication::processEvents();
    }

    /// Returns the widget point of client point (x, y); x counted from the client's right
    /// edge when negative.
    QPoint At(int x, int y = 10) const
    {
        const QRect client = field->ClientRect();
        // Negative x counts back from the right edge: -1 is the last client column, and -10 lies
        // inside the default button, which covers -19 to -1. The client's corner is added because
        // mouse events use widget coordinates, which include the frame.
        return client.topLeft() + QPoint(x < 0 ? client.width() + x : x, y);
    }

    /// Returns the widget point in the middle of the button.
    QPoint OnButton() const { return At(-10); }

    void Press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(field, Qt::LeftButton, modifiers, at);
    }
    void Release(QPoint at) { QTest::mouseRelease(field, Qt::LeftButton, Qt::NoModifier, at); }
    void DragTo(QPoint at) { QTest::mouseMove(field, at); }

    /// Moves the pointer without a button held, as tracking reports it.
    void Hover(QPoint at)
    {
        // Built by hand so that the move reports no held button; DragTo serves for moves during a
        // press.
        QMouseEvent move(QEvent::MouseMove, at, field->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(field, &move);
    }

    /// Returns the state as (ButtonDown, MouseOverButton).
    std::pair<bool, bool> State() const { return {field->ButtonDown(), field->MouseOverButton()}; }

    QImage ButtonImage() const
    {
        // Lets pending repaints happen before the picture is taken. ButtonRect counts from the
        // client's corner, hence the offset, and its right and bottom lie one past the last pixel,
        // so plain differences give width and height.
        QApplication::processEvents();
        const TRect r = field->ButtonRect();
        const QRect client = field->ClientRect();
        return field
            ->grab(QRect(client.left() + r.left, client.top() + r.top, r.right - r.left,
                         r.bottom - r.top))
            .toImage();
    }

    QWidget form;
    QPushButton* other = nullptr;
    TBtnEdit* field = nullptr;
    std::vector<QObject*> senders;
    bool grabbedDuringClick = false;
};

// These pairs follow the order of State(): button held first, pointer over it second.
const std::pair<bool, bool> kIdle{false, false};
const std::pair<bool, bool> kHover{false, true};
const std::pair<bool, bool> kHeld{true, true};
const std::pair<bool, bool> kHeldAway{true, false};

TEST_F(BtnEditTest, StartsWithNineteenPixelButtonAndMatchingMargin)
{
    EXPECT_EQ(field->BtnCaption(), "...");
    EXPECT_EQ(field->ButtonWidth(), 19);
    // The margin equals the button's width, which is what keeps the text from running beneath it.
    EXPECT_EQ(field->textMargins().right(), 19);
    const QRect client = field->ClientRect();
    EXPECT_EQ(field->ButtonRect(),
              (TRect{client.width() - 19, 0, client.width(), client.height()}));
    EXPECT_EQ(State(), kIdle);
}

TEST_F(BtnEditTest, ClickOnButtonCallsHandlerOnceAndLeavesTextAndFocusAlone)
{
    QSignalSpy cursorMoves(field, &QLineEdit::cursorPositionChanged);
    QSignalSpy selections(field, &QLineEdit::selectionChanged);
    // The hover has to come first: a press alone sets ButtonDown but not MouseOverButton.
    Hover(OnButton());
    Press(OnButton());
    EXPECT_EQ(State(), kHeld);
    EXPECT_EQ(QWidget::mouseGrabber(), field);
    Release(OnButton());
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], field);
    EXPECT_TRUE(grabbedDuringClick);
    // The grab lasts through the handler, as the flag above shows, and is gone once the release
    // has been handled.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(State(), kHover);
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(cursorMoves.count(), 0);
    EXPECT_EQ(selections.count(), 0);
}

TEST_F(BtnEditTest, ReleaseAwayFromButtonCallsNothing)
{
    Press(OnButton());
    // Without a hover before it, the press leaves the pointer flag false, so the state is already
    // kHeldAway.
    EXPECT_EQ(State(), kHeldAway);
    const QPoint outside(field->width() + 30, 10);
    DragTo(outside);
    EXPECT_EQ(State(), kHeldAway);
    Release(outside);
    EXPECT_TRUE(senders.empty());
    EXPECT_EQ(State(), kIdle);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(BtnEditTest, LeavingAndComingBackStillClicks)
{
    Hover(OnButton());
    Press(OnButton());
    // Leaving the field and moving into its text part are separate ways off the button. Both must
    // clear the pointer flag, keep the button held and let a return restore kHeld.
    DragTo(QPoint(OnButton().x(), field->height() + 40)); // below the field: the leave notice
    EXPECT_EQ(State(), kHeldAway);
    DragTo(OnButton());
    EXPECT_EQ(State(), kHeld);
    DragTo(At(5)); // into the text part
    EXPECT_EQ(State(), kHeldAway);
    DragTo(OnButton());
    EXPECT_EQ(State(), kHeld);
    Release(OnButton());
    EXPECT_EQ(senders.size(), 1u);
}

TEST_F(BtnEditTest, PressInTextAndReleaseOnButtonIsTextHandling)
{
    Press(At(2));
    EXPECT_EQ(State(), kIdle);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 0);
    // The drag ends on the button, but the press began in the text. It therefore extends the
    // selection and raises no click.
    DragTo(OnButton());
    Release(OnButton());
    EXPECT_TRUE(senders.empty());
    EXPECT_FALSE(field->ButtonDown());
    EXPECT_TRUE(field->hasSelectedText());
}

struct ColumnCase
{
    const char* name;
    // With a button 19 wide, 19 gives x = W - 19, its first column, and 20 gives the last column
    // of the text.
    int fromRight; // client x = W - fromRight
    bool button;
};

const ColumnCase kColumnCases[] = {
    {"firstButtonColumn", 19, true},
    {"lastTextColumn", 20, false},
    {"lastClientColumn", 1, true},
};

class ButtonColumnTest : public BtnEditTest, public ::testing::WithParamInterface<ColumnCase>
{
};

TEST_P(ButtonColumnTest, PressIsOnTheButtonFromWMinusButtonWidth)
{
    const auto& row = GetParam();
    // Tries the top row, a middle row and the bottom row of the client, so the button must react
    // over its full height. That makes three clicks for a button column and none for a text
    // column.
    for (const int y : {0, 10, field->ClientRect().height() - 1}) {
        Press(At(-row.fromRight, y));
        EXPECT_EQ(field->ButtonDown(), row.button) << "y " << y;
        EXPECT_EQ(field->hasFocus(), !row.button) << "y " << y;
        Release(At(-row.fromRight, y));
        // A press in the text takes the focus, so it is handed back before the next round checks
        // it again.
        other->setFocus();
    }
    EXPECT_EQ(senders.size(), row.button ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(All, ButtonColumnTest, ::testing::ValuesIn(kColumnCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(BtnEditTest, PressOnRightBorderHoldsButRaisesNoClick)
{
    const QRect client = field->ClientRect();
    // The test needs a frame: without one there would be no widget point to the right of the
    // client.
    ASSERT_LT(client.right(), field->width() - 1) << "the style draws no frame";
    // QRect::right() is the last column inside, so one more lands on the frame. A press there
    // holds the button, but the release is outside the button's rectangle and does not count as a
    // click.
    const QPoint border(client.right() + 1, client.center().y());
    Press(border);
    EXPECT_TRUE(field->ButtonDown());
    Release(border);
    EXPECT_TRUE(senders.empty());
    EXPECT_FALSE(field->ButtonDown());
}

TEST_F(BtnEditTest, DoubleClickOnButtonClicksOnceThenGoesToTheText)
{
    field->setText("hello world");
    Hover(OnButton());
    Press(OnButton());
    Release(OnButton());
    // The double click lands on the button but is treated as one in the text, so it selects the
    // last word and adds nothing to the one call already recorded.
    QTest::mouseDClick(field, Qt::LeftButton, Qt::NoModifier, OnButton());
    EXPECT_FALSE(field->ButtonDown());
    Release(OnButton());
    EXPECT_EQ(senders.size(), 1u);
    EXPECT_EQ(field->selectedText(), "world");
}

TEST_F(BtnEditTest, AltDragMovesTheFieldAndNothingElse)
{
    QSignalSpy cursorMoves(field, &QLineEdit::cursorPositionChanged);
    const QPoint start = field->pos();
    Press(OnButton(), Qt::AltModifier);
    // The field's right edge moves to 14 + 20 + 198 = 232 and its bottom to 28 + 15 + 21 = 64,
    // both within the 235 by 120 window, so the full offset must show in the position.
    DragTo(OnButton() + QPoint(20, 15));
    Release(OnButton() + QPoint(20, 15));
    EXPECT_EQ(field->pos(), start + QPoint(20, 15));
    EXPECT_TRUE(senders.empty());
    EXPECT_FALSE(field->ButtonDown());
    // Repeats the press over the text, where one without Alt would move the caret and take the
    // focus.
    Press(At(4), Qt::AltModifier);
    Release(At(4));
    EXPECT_EQ(cursorMoves.count(), 0);
    EXPECT_TRUE(other->hasFocus());
}

TEST_F(BtnEditTest, AltDragKeepsTheFieldInsideItsWindow)
{
    Press(At(4), Qt::AltModifier);
    // Far more than the window has room for, so the field must stop with its right and bottom
    // edges on the window's last column and row, at position (37, 99).
    DragTo(At(4) + QPoint(1000, 1000));
    Release(At(4));
    EXPECT_EQ(field->geometry().right(), form.width() - 1);
    EXPECT_EQ(field->geometry().bottom(), form.height() - 1);
}

TEST_F(BtnEditTest, HoverFollowsTheButtonRectAndSetsTheCursor)
{
    Hover(OnButton());
    EXPECT_EQ(State(), kHover);
    EXPECT_EQ(field->cursor().shape(), Qt::ArrowCursor);
    Hover(At(3));
    EXPECT_EQ(State(), kIdle);
    EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
    Hover(OnButton());
    // The leave event is sent directly, without any move, so it has to clear the hover state by
    // itself.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(field, &leave);
    EXPECT_EQ(State(), kIdle);
}

TEST_F(BtnEditTest, ButtonLooksPushedOnlyWhileHeldOverIt)
{
    const QImage idle = ButtonImage();
    Press(OnButton());
    // The button is held here, but the pointer flag is still false because no hover came first, so
    // the picture must equal the idle one.
    const QImage heldAway = ButtonImage();
    Hover(OnButton());
    DragTo(OnButton());
    ASSERT_EQ(State(), kHeld);
    const QImage held = ButtonImage();
    Release(OnButton());
    EXPECT_EQ(idle, heldAway);
    EXPECT_NE(idle, held);
}

TEST_F(BtnEditTest, LongTextStopsAtTheButton)
{
    // 300 wide letters cannot fit into a field 198 pixels across, so the text has to scroll.
    field->setText(QString(300, QChar('W')));
    field->end(false);
    QApplication::processEvents();
    // The caret stands at the end of the text, which scrolls rather than run under the button.
    const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_LE(caret.center().x(), field->ClientRect().left() + field->ButtonRect().left);
    EXPECT_EQ(field->textMargins().right(), field->ButtonWidth());
}

TEST_F(BtnEditTest, SettersCompareFirst)
{
    PaintCounter counter;
    field->installEventFilter(&counter);
    // Paints still pending from the setup are worked off before the count is reset, otherwise they
    // would be charged to the setters.
    QApplication::processEvents();
    counter.paints = 0;
    // Caption and width are the ones the field already has, so neither call may cause a repaint.
    field->SetBtnCaption("...");
    field->SetButtonWidth(19);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    field->SetButtonWidth(25);
    const TRect moved = field->ButtonRect();
    EXPECT_EQ(moved.right - moved.left, 25);
    EXPECT_EQ(field->textMargins().right(), 25);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);

    counter.paints = 0;
    field->SetBtnCaption("Browse");
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(field->BtnCaption(), "Browse");
}

TEST(BtnEditCreationTest, WidthSetBeforeTheWindowExistsTakesEffectAtCreation)
{
    QWidget form;
    TBtnEdit field(&form);
    field.setGeometry(0, 0, 120, 24);
    field.SetButtonWidth(30);
    // The field has no window yet, so the rectangle is the one for an empty client: 0 - 30 = -30
    // on the left and 0 elsewhere. The margin stays 0 until showing the form creates the window.
    EXPECT_EQ(field.ButtonRect(), (TRect{-30, 0, 0, 0}));
    EXPECT_EQ(field.textMargins().right(), 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect client = field.ClientRect();
    EXPECT_EQ(field.textMargins().right(), 30);
    EXPECT_EQ(field.ButtonRect(), (TRect{client.width() - 30, 0, client.width(), client.height()}));
}

TEST(BtnEditCreationTest, FontChangeSetsTheButtonRectAgain)
{
    QWidget form;
    TBtnEdit field(&form);
    field.setGeometry(0, 0, 120, 24);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Qt holds back the resize event of a hidden widget until it is shown again. The new width of
    // 160 can therefore reach the button's rectangle here only through the font change.
    form.hide();
    field.resize(160, 30);
    QFont bigger = field.font();
    bigger.setPixelSize(20);
    field.setFont(bigger);
    const QRect client = field.ClientRect();
    EXPECT_EQ(field.ButtonRect(), (TRect{client.width() - 19, 0, client.width(), client.height()}));
}

} // namespace
} // namespace marlune
