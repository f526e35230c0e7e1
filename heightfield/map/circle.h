#pragma once
// The ellipse routine of the object, ruler and camera layers.
#include <QImage>
#include <QRgb>

namespace o4 {

// 37 points at angles k x 6.28 / 36 (k = 0 .. 36) around the centre. Filled
// and/or Outlined choose fill and closed outline; neither draws the 37 single
// points in OutlineColor. Colours are ARGB; a colour of alpha 0 is not drawn.
void DrawCircle(QImage& bitmap, QRgb outlineColor, QRgb fillColor, float centreX, float centreY,
                float radiusX, float radiusY, bool filled, bool outlined, bool antialiasOutline,
                bool antialiasFill);

} // namespace o4
