/*
 * Draws the ellipse with QPainter as a 37-point polygon on the bitmap, filling first so the
 * outline is painted over the fill.
 */
#include "heightfield/map/circle.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace o4 {

void DrawCircle(QImage& bitmap, QRgb outlineColor, QRgb fillColor, float centreX, float centreY,
                float radiusX, float radiusY, bool filled, bool outlined, bool antialiasOutline,
                bool antialiasFill) {
    if (bitmap.isNull()) return;
    QPolygonF points;
    points.reserve(37);
    for (int k = 0; k <= 36; ++k) {
        // 6.28 rather than 2 pi: the last point stops just short of the first.
        const double angle = k * 6.28 / 36;
        points << QPointF(centreX + radiusX * std::cos(angle), centreY + radiusY * std::sin(angle));
    }
    QPainter painter(&bitmap);
    // The fill is skipped entirely for a fill colour of alpha 0.
    if (filled && qAlpha(fillColor) != 0) {
        painter.setRenderHint(QPainter::Antialiasing, antialiasFill);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(fillColor));
        painter.drawPolygon(points);
    }
    // Returning here also skips the points-only case, so with neither flag set and a transparent
    // outline nothing is drawn at all.
    if (qAlpha(outlineColor) == 0) return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(outlineColor), 1));
    painter.setRenderHint(QPainter::Antialiasing, antialiasOutline);
    if (outlined) painter.drawPolygon(points);
    else if (!filled) painter.drawPoints(points);
}

} // namespace o4
