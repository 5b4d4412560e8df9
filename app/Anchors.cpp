/*
 * Lays controls out for a resized parent by working from each one's design rectangle, not from its
 * present geometry, so repeated resizes add up no error. Place records an entry and positions the
 * control at once, Resize stores the new size and repositions every entry, and both go through
 * Layout. The control pointers are kept but not owned, so a control must outlive later Resize
 * calls.
 */
#include "app/Anchors.h"

#include <QWidget>

#include <algorithm>

namespace marlune {

TAnchors::TAnchors(int designWidth, int designHeight)
    : designWidth_(designWidth), designHeight_(designHeight), width_(designWidth),
      height_(designHeight)
{
}

void TAnchors::Place(QWidget* control, QRect design, int anchors)
{
    entries_.push_back({control, design, anchors});
    control->setGeometry(Layout(entries_.back()));
}

void TAnchors::Resize(int width, int height)
{
    width_ = width;
    height_ = height;
    for (const Entry& entry : entries_)
        entry.control->setGeometry(Layout(entry));
}

QRect TAnchors::Current(const QWidget* control) const
{
    const auto found =
        std::find_if(entries_.begin(), entries_.end(),
                     [control](const Entry& entry) { return entry.control == control; });
    return found == entries_.end() ? QRect() : Layout(*found);
}

QRect TAnchors::Layout(const Entry& entry) const
{
    // Anchored to both edges of a direction, the control stretches; to the far edge only,
    // it moves; to the near edge only (or neither), it stays.
    const auto along = [](int start, int size, int grown, bool nearEdge, bool farEdge) {
        if (nearEdge && farEdge)
            return std::pair{start, std::max(0, size + grown)};
        if (farEdge)
            return std::pair{start + grown, size};
        return std::pair{start, size};
    };
    // At 300 wide instead of 227, a control at 14 and 198 wide becomes 271 wide with both edges,
    // or moves to 87 with akRight alone.
    const auto [x, w] = along(entry.design.x(), entry.design.width(), width_ - designWidth_,
                              entry.anchors & akLeft, entry.anchors & akRight);
    const auto [y, h] = along(entry.design.y(), entry.design.height(), height_ - designHeight_,
                              entry.anchors & akTop, entry.anchors & akBottom);
    return {x, y, w, h};
}

} // namespace marlune
