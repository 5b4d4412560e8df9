#pragma once

#include <QRect>

#include <vector>

class QWidget;

namespace marlune {

/// The window edges a control keeps its distance to when the window is resized.
enum Anchor
{
    akLeft = 1,
    akTop = 2,
    akRight = 4,
    akBottom = 8,
};

/// Keeps controls at their distances to the edges of their parent that they are anchored to.
class TAnchors
{
public:
    /// Starts from the parent's design size; controls added later are measured against it.
    TAnchors(int designWidth, int designHeight);

    /// Places `control` at `design` (parent client pixels) and anchors it to `anchors`.
    void Place(QWidget* control, QRect design, int anchors);

    /// Moves and sizes every control for a parent now `width` by `height`.
    void Resize(int width, int height);

    /// Returns `control`'s rectangle for the current parent size, from its design rectangle.
    QRect Current(const QWidget* control) const;

private:
    struct Entry
    {
        QWidget* control;
        QRect design;
        int anchors;
    };

    QRect Layout(const Entry& entry) const;

    int designWidth_;
    int designHeight_;
    int width_;
    int height_;
    std::vector<Entry> entries_;
};

} // namespace marlune
