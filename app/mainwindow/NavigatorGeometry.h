#pragma once
// Where the navigator draws the map's visible part and the camera, and where
// a drag of its rectangle scrolls the map. Pure arithmetic, so it can be
// checked without a window.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace o4nav {

struct TNavigatorGeometry {
    QSize Navigator; // the paint box
    QSize Viewport;  // the visible part of the scroll box
    QSize Map;       // the painted map (GetBitmapSize)
    QSize Range;     // the scroll box's range: the whole scrollable content
};

// The visible part of the map at Offset, in navigator pixels (each edge the
// integer part of its fraction of the navigator). An empty range or map
// gives an empty rectangle.
QRect NavigatorRectAt(const TNavigatorGeometry& g, QPoint Offset);

// The rectangle's top-left while it is dragged: pointer minus the grab point,
// at least 0, and pulled back when its far edge reaches the navigator's. A
// rectangle as wide (or high) as the navigator or wider stays at 0.
QPoint ClampNavigatorTopLeft(const TNavigatorGeometry& g, QPoint Pointer, QPoint Grab);

// The map's scroll offset for a rectangle whose top-left is TopLeft.
QPoint MapOffsetFor(const TNavigatorGeometry& g, QPoint TopLeft);

// The offset that keeps the same part of the map in view after the map's
// size changed from OldSize to NewSize: nearest pixel, at least 0.
QPoint ScaledOffset(QPoint Old, QSize OldSize, QSize NewSize);

// The camera cross in navigator pixels for a camera at map fractions (fx, fy).
QPoint CameraCrossAt(QSize Navigator, double fx, double fy);

// The navigator's height for its width and the grid's points.
int NavigatorHeightFor(int Width, int NetSizeX, int NetSizeY);

} // namespace o4nav
