#pragma once

#include <QLineEdit>
#include <QPoint>
#include <QString>

#include <functional>

class QObject;

namespace marlune {

/// A handler of a notification: a bound method that takes the object that raised it.
using TNotifyEvent = std::function<void(QObject* sender)>;

/// A rectangle in client pixels whose right and bottom edges lie just outside it.
struct TRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    /// Returns whether (x, y) lies inside: left <= x < right and top <= y < bottom.
    bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }

    friend bool operator==(const TRect&, const TRect&) = default;
};

/// A single-line text field with a push button drawn inside its right-hand end.
///
/// The button is no widget of its own: the field paints it over the right end of its client
/// area after every paint and finds presses on it in its own mouse events. A right text
/// margin as wide as the button keeps typed text clear of it. While Alt is held, the whole
/// field acts as a caption: the mouse moves it within its parent and reaches neither the
/// text nor the button.
class TBtnEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString BtnCaption READ BtnCaption WRITE SetBtnCaption)
    Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE SetButtonWidth)

public:
    /// Creates the field with a 19-pixel button captioned "...".
    explicit TBtnEdit(QWidget* owner = nullptr);

    /// Returns the text written on the button.
    const QString& BtnCaption() const { return FBtnCaption; }

    /// Sets the text written on the button and repaints, unless it is the current one.
    void SetBtnCaption(const QString& caption);

    /// Returns the button's width, which is also the field's right text margin.
    int ButtonWidth() const { return FButtonWidth; }

    /// Sets the button's width and the right text margin and repaints, unless unchanged.
    void SetButtonWidth(int width);

    /// Returns the handler of a completed click on the button.
    const TNotifyEvent& OnButtonClick() const { return FOnButtonClick; }

    /// Sets the handler of a completed click on the button.
    void SetOnButtonClick(TNotifyEvent handler) { FOnButtonClick = std::move(handler); }

    /// Returns whether a press that started on the button awaits its release.
    bool ButtonDown() const { return FButtonDown; }

    /// Returns whether the pointer was last seen over the button.
    bool MouseOverButton() const { return FMouseOverButton; }

    /// Returns where the button is drawn, in client coordinates.
    TRect ButtonRect() const { return FButtonRect; }

    /// Returns the client rectangle: the field inside its frame, in widget coordinates.
    QRect ClientRect() const;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void CreateWnd();
    void ApplyRightMargin();
    void SetButtonRectFromClient();
    void InvalidateButton();
    void PointerLeft();
    QPoint ToClient(QPointF widgetPoint) const;
    bool IsCaptionEvent(const QMouseEvent* e) const;

    int FButtonWidth = 19;
    bool FButtonDown = false;
    bool FMouseOverButton = false;
    TNotifyEvent FOnButtonClick;
    QString FBtnCaption = QStringLiteral("...");
    TRect FButtonRect;

    bool created_ = false;
    // A drag with Alt held moves the field; where it and the pointer started.
    bool draggingAsCaption_ = false;
    QPoint dragStartGlobal_;
    QPoint dragStartPos_;
};

} // namespace marlune
