#pragma once
// What a list, tree or table shows of the keyboard focus, read from its pixels.
#include <QAbstractItemView>
#include <QImage>
#include <QPalette>

namespace o4test {

inline QRgb ActiveColour(const QWidget* w, QPalette::ColorRole role) {
    return w->palette().color(QPalette::Active, role).rgb() & 0xFFFFFF;
}

// The view's frame is drawn in the highlight colour.
inline bool FrameShowsFocus(QAbstractItemView* view) {
    const QImage image = view->grab().toImage();
    return (image.pixel(0, image.height() / 2) & 0xFFFFFF) == ActiveColour(view, QPalette::Highlight);
}

// The current row is framed: along its top, inside the row, a dotted line in
// the highlight colour (the text colour of a selected row on a selected one).
inline bool CurrentRowMarked(QAbstractItemView* view) {
    const QRect row = view->visualRect(view->currentIndex());
    if (!row.isValid()) return false;
    const QImage image = view->viewport()->grab().toImage();
    const bool selected = view->selectionModel()->isSelected(view->currentIndex());
    const QRgb mark = ActiveColour(view, selected ? QPalette::HighlightedText : QPalette::Highlight);
    int marked = 0;
    for (int x = row.left(); x <= row.right(); ++x) marked += (image.pixel(x, row.top() + 1) & 0xFFFFFF) == mark;
    return marked > row.width() / 4;
}

} // namespace o4test
