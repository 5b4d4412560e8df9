#include "components/BtnEdit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include <algorithm>

namespace marlune {

TBtnEdit::TBtnEdit(QWidget* owner) : QLineEdit(owner)
{
    // The pointer is followed without a button held, so the button knows when it is hovered.
    setMouseTracking(true);
    // Qt gives the focus to a clicked widget before the widget sees the click; a click on the
    // button must leave the focus where it is, so the field takes it itself for the text part.
    setFocusPolicy(Qt::TabFocus);
}

void TBtnEdit::SetBtnCaption(const QString& caption)
{
    if (caption == FBtnCaption)
        return;
    FBtnCaption = caption;
    update();
}

void TBtnEdit::SetButtonWidth(int width)
{
    if (width == FButtonWidth)
        return;
    FButtonWidth = width;
    ApplyRightMargin();
    FButtonRect.left = FButtonRect.right - FButtonWidth;
    update();
}

QRect TBtnEdit::ClientRect() const
{
    if (!hasFrame())
        return rect();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return rect().adjusted(frame, frame, -frame, -frame);
}

bool TBtnEdit::event(QEvent* e)
{
    // A widget's window exists once it is polished, just before it is first shown.
    if (e->type() == QEvent::Polish && !created_) {
        const bool result = QLineEdit::event(e);
        CreateWnd();
        return result;
    }
    return QLineEdit::event(e);
}

void TBtnEdit::CreateWnd()
{
    created_ = true;
    ApplyRightMargin();
    SetButtonRectFromClient();
}

void TBtnEdit::ApplyRightMargin()
{
    // Before the window exists the margin cannot be set; creating the window applies it.
    if (!created_)
        return;
    const QMargins margins = textMargins();
    setTextMargins(margins.left(), margins.top(), FButtonWidth, margins.bottom());
}

void TBtnEdit::SetButtonRectFromClient()
{
    const QRect client = ClientRect();
    FButtonRect = {client.width() - FButtonWidth, 0, client.width(), client.height()};
}

void TBtnEdit::InvalidateButton()
{
    const QRect client = ClientRect();
    update(QRect(client.left() + FButtonRect.left, client.top() + FButtonRect.top,
                 FButtonRect.right - FButtonRect.left, FButtonRect.bottom - FButtonRect.top));
}

QPoint TBtnEdit::ToClient(QPointF widgetPoint) const
{
    return widgetPoint.toPoint() - ClientRect().topLeft();
}

bool TBtnEdit::IsCaptionEvent(const QMouseEvent* e) const
{
    return draggingAsCaption_ || (e->modifiers() & Qt::AltModifier) != 0;
}

void TBtnEdit::mousePressEvent(QMouseEvent* e)
{
    if (IsCaptionEvent(e)) {
        if (e->button() == Qt::LeftButton) {
            draggingAsCaption_ = true;
            dragStartGlobal_ = e->globalPosition().toPoint();
            dragStartPos_ = pos();
        }
        e->accept();
        return;
    }
    const QPoint at = ToClient(e->position());
    if (e->button() == Qt::LeftButton && at.x() >= ClientRect().width() - FButtonWidth) {
        // Only the column counts: a press anywhere above or below it, or on the border to
        // its right, is a press on the button.
        FButtonDown = true;
        update();
        grabMouse();
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    QLineEdit::mousePressEvent(e);
}

void TBtnEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (draggingAsCaption_) {
        if (e->button() == Qt::LeftButton)
            draggingAsCaption_ = false;
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || !FButtonDown) {
        QLineEdit::mouseReleaseEvent(e);
        return;
    }
    FButtonDown = false;
    InvalidateButton();
    const QPoint at = ToClient(e->position());
    // The handler may run a modal dialog; the field still holds the mouse meanwhile.
    if (FButtonRect.Contains(at.x(), at.y()) && FOnButtonClick)
        FOnButtonClick(this);
    releaseMouse();
    e->accept();
}

void TBtnEdit::mouseMoveEvent(QMouseEvent* e)
{
    if (IsCaptionEvent(e)) {
        if (draggingAsCaption_ && parentWidget() != nullptr) {
            const QPoint wanted = dragStartPos_ + e->globalPosition().toPoint() - dragStartGlobal_;
            const QRect room = parentWidget()->rect();
            move(std::clamp(wanted.x(), 0, std::max(0, room.width() - width())),
                 std::clamp(wanted.y(), 0, std::max(0, room.height() - height())));
        }
        e->accept();
        return;
    }
    if (FButtonDown && (e->buttons() & Qt::LeftButton)) {
        // The text never saw this press, so it must not select as the pointer is dragged.
        QMouseEvent unpressed(e->type(), e->position(), e->scenePosition(), e->globalPosition(),
                              Qt::NoButton, e->buttons() & ~Qt::LeftButton, e->modifiers(),
                              e->pointingDevice());
        QLineEdit::mouseMoveEvent(&unpressed);
    } else {
        QLineEdit::mouseMoveEvent(e);
    }

    const QPoint at = ToClient(e->position());
    if (at.x() < ClientRect().width() - FButtonWidth) {
        setCursor(Qt::IBeamCursor);
        if (FMouseOverButton) {
            FMouseOverButton = false;
            if (FButtonDown)
                InvalidateButton();
        }
    } else {
        setCursor(Qt::ArrowCursor);
        if (!FMouseOverButton && FButtonRect.Contains(at.x(), at.y())) {
            FMouseOverButton = true;
            if (FButtonDown)
                InvalidateButton();
        }
    }
    // Qt sends no leave event while the field holds the mouse; a move that has left the
    // field stands for it.
    if (FButtonDown && !rect().contains(e->position().toPoint()))
        PointerLeft();
}

void TBtnEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (IsCaptionEvent(e)) {
        e->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(e);
}

void TBtnEdit::leaveEvent(QEvent* e)
{
    QLineEdit::leaveEvent(e);
    PointerLeft();
}

void TBtnEdit::PointerLeft()
{
    if (!FMouseOverButton)
        return;
    FMouseOverButton = false;
    if (FButtonDown)
        InvalidateButton();
}

void TBtnEdit::paintEvent(QPaintEvent* e)
{
    QLineEdit::paintEvent(e);
    SetButtonRectFromClient();
    const QRect client = ClientRect();
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = QRect(client.left() + FButtonRect.left, client.top() + FButtonRect.top,
                        FButtonRect.right - FButtonRect.left, FButtonRect.bottom - FButtonRect.top);
    // Drawn the same whether the field is enabled or not; pushed in only while held over.
    option.state = QStyle::State_Enabled |
                   (FButtonDown && FMouseOverButton ? QStyle::State_Sunken : QStyle::State_Raised);
    QPainter painter(this);
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
    painter.drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, FBtnCaption);
}

void TBtnEdit::changeEvent(QEvent* e)
{
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        SetButtonRectFromClient();
        update();
    }
}

} // namespace marlune
