#include "app/mainwindow/NavigatorGeometry.h"

#include <algorithm>
#include <cmath>

namespace o4nav {
namespace {
// Integer part of a / b x c; 0 where b is not positive.
int Part(double a, double b, double c) {
    if (b <= 0) return 0;
    const double v = a / b * c;
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

int ClampAxis(int pos, int extent, int limit) {
    pos = std::max(pos, 0);
    if (pos + extent >= limit) pos = std::max(limit - extent - 1, 0);
    return pos;
}
} // namespace

QRect NavigatorRectAt(const TNavigatorGeometry& g, QPoint Offset) {
    if (g.Map.isEmpty() || g.Range.isEmpty()) return QRect();
    return QRect(Part(Offset.x(), g.Range.width(), g.Navigator.width()),
                 Part(Offset.y(), g.Range.height(), g.Navigator.height()),
                 Part(g.Viewport.width(), g.Map.width(), g.Navigator.width()),
                 Part(g.Viewport.height(), g.Map.height(), g.Navigator.height()));
}

QPoint ClampNavigatorTopLeft(const TNavigatorGeometry& g, QPoint Pointer, QPoint Grab) {
    const QRect r = NavigatorRectAt(g, QPoint(0, 0));
    const QPoint p = Pointer - Grab;
    return QPoint(ClampAxis(p.x(), r.width(), g.Navigator.width()), ClampAxis(p.y(), r.height(), g.Navigator.height()));
}

QPoint MapOffsetFor(const TNavigatorGeometry& g, QPoint TopLeft) {
    return QPoint(Part(g.Map.width(), g.Navigator.width(), TopLeft.x()),
                  Part(g.Map.height(), g.Navigator.height(), TopLeft.y()));
}

QPoint ScaledOffset(QPoint Old, QSize OldSize, QSize NewSize) {
    auto axis = [](int old, int from, int to) {
        if (from <= 0) return 0;
        return std::max(0, int(std::nearbyint(double(old) * to / from)));
    };
    return QPoint(axis(Old.x(), OldSize.width(), NewSize.width()), axis(Old.y(), OldSize.height(), NewSize.height()));
}

QPoint CameraCrossAt(QSize Navigator, double fx, double fy) {
    const double x = Navigator.width() * fx, y = Navigator.height() * fy;
    if (!std::isfinite(x) || !std::isfinite(y)) return QPoint(-10, -10);
    return QPoint(int(std::nearbyint(x)), int(std::nearbyint(y)));
}

int NavigatorHeightFor(int Width, int NetSizeX, int NetSizeY) {
    if (NetSizeX <= 0 || NetSizeY <= 0) return Width;
    return int(std::nearbyint(double(Width) * NetSizeY / NetSizeX));
}

} // namespace o4nav
