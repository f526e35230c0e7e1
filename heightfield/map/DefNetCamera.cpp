// Measuring and viewing aids of the map: the camera marker, the ruler and the
// cross-section line.
#include "heightfield/map/DefNet.h"
#include "heightfield/map/DefNetSupport.h"

#include "common/DelphiMath.h"
#include "heightfield/map/circle.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace o4 {
using namespace defnet;

namespace {
// True when both offsets are within reach, so the hit area is a square of side 2 × reach around
// the point, not a circle: dx = 7, dy = -7 hits at reach 7.
bool Near(double dx, double dy, double reach) { return std::abs(dx) <= reach && std::abs(dy) <= reach; }
} // namespace

// Redraws the camera layer from scratch: the camera marker, the view wedge and a direction arrow.
// It also stores the two drag handles in layer pixels, which LocPaintBoxMouseDown tests on the
// next press.
void TDefineNet::LocPaintDrawTool() {
    Guarded("LocPaintDrawTool", [&] {
        QImage& layer = LayerBitmap(mlCamera);
        if (layer.isNull()) return;
        layer.fill(Qt::transparent);
        const double w = layer.width(), h = layer.height();
        // Positions are fractions of the map, scaled by the layer's size and rounded to whole
        // pixels.
        const QPointF c(Round(w * CameraPosition.X), Round(h * CameraPosition.Y));
        const QPointF t(Round(w * TargetPosition.X), Round(h * TargetPosition.Y));
        const double len = std::hypot(t.x() - c.x(), t.y() - c.y());
        // d is the view direction scaled to 50 pixels. When camera and target share a pixel, d is
        // zero, so the wedge and the arrow collapse onto the camera point.
        const QPointF d = len > 0 ? (t - c) / len * 50 : QPointF(0, 0);
        // The wedge's sides: the view direction turned by half the field of view either way.
        const double half = FieldOfView / 2 * M_PI / 180;
        // Rotates a vector by angle a (radians) with the usual rotation matrix; with y pointing
        // down, a positive angle turns clockwise on screen. Example: FieldOfView 60 gives half =
        // 0.5236, so l and r lie 30° either side of d, each 50 pixels long.
        auto turned = [&d](double a) {
            return QPointF(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
        };
        const QPointF l = turned(-half), r = turned(half);
        const QColor purple(222, 0, 248);
        QColor translucent = purple;
        translucent.setAlpha(224);
        // The camera marker, centred on the camera's pixel, in translucent purple and white.
        DrawCircle(layer, translucent.rgba(), qRgba(255, 255, 255, 224), float(c.x()), float(c.y()), 15, 15, true,
                   true, false, false);
        {
            // The painter is scoped so that painting on the image ends before the handles are
            // stored and update() asks for a repaint.
            QPainter painter(&layer);
            painter.setPen(QPen(purple, 1));
            painter.drawLine(c, c + l);
            painter.drawLine(c, c + r);
            painter.drawLine(c + l, c + r);
            painter.setPen(QPen(translucent, 1));
            painter.setBrush(translucent);
            painter.drawPolygon(QPolygonF({c, c + l, c + r}));
            painter.setPen(QPen(Qt::white, 1));
            // A white arrow along d, from a quarter to three quarters of its length, with two
            // barbs running back towards the wedge's sides.
            painter.drawLine(c + d / 4, c + d * 3 / 4);
            painter.drawLine(c + d * 3 / 4, c + d / 4 + r / 3);
            painter.drawLine(c + d * 3 / 4, c + d / 4 + l / 3);
        }
        // The rotate handle sits at the arrow's tip, 37.5 pixels from the camera. Until the first
        // draw, this handle and FieldOfViewHandle keep their initial values.
        RotateHandle = MakeDoublePoint(c.x() + 0.75 * d.x(), c.y() + 0.75 * d.y());
        // The field of view is dragged at the wedge's corner.
        FieldOfViewHandle = MakeDoublePoint(c.x() + l.x(), c.y() + l.y());
        update();
    });
}

// Tests the press against the camera, then the target, the field-of-view handle and the rotate
// handle, each with a 7-pixel reach; the first match wins. A press on none of them moves the
// camera to the pointer at once and keeps dragging it.
void TDefineNet::LocPaintBoxMouseDown(Qt::MouseButton /*button*/, int32_t x, int32_t y) {
    Guarded("LocPaintBoxMouseDown", [&] {
        const double w = GetBitmapSize().width(), h = GetBitmapSize().height();
        if (Near(x - w * CameraPosition.X, y - h * CameraPosition.Y, 7)) {
            DragCamera = true;
        } else if (Near(x - w * TargetPosition.X, y - h * TargetPosition.Y, 7)) {
            DragTarget = true;
        } else if (Near(x - FieldOfViewHandle.X, y - FieldOfViewHandle.Y, 7)) {
            DragFieldOfView = true;
        } else if (!Near(x - RotateHandle.X, y - RotateHandle.Y, 7)) {
            DragCamera = true;
            LocPaintBoxMouseMove(x, y);
        } else {
            RotateTarget = true;
        }
    });
}

void TDefineNet::LocPaintBoxMouseMove(int32_t x, int32_t y) {
    Guarded("LocPaintBoxMouseMove", [&] {
        if (!DragCamera && !DragTarget && !DragFieldOfView && !RotateTarget) return;
        const double w = GetBitmapSize().width(), h = GetBitmapSize().height();
        if (w <= 0 || h <= 0) return;
        // The pointer is clamped to the painted map, so no position leaves the range 0..1.
        const double px = std::clamp(double(x), 0.0, w), py = std::clamp(double(y), 0.0, h);
        // Moving the camera shifts the target by the same offset, which keeps the view direction
        // and distance unchanged.
        if (DragCamera) {
            const TDoublePoint moved = MakeDoublePoint(px / w, py / h);
            TargetPosition.X += moved.X - CameraPosition.X;
            TargetPosition.Y += moved.Y - CameraPosition.Y;
            CameraPosition = moved;
            SendPositionMsg(ccCamera);
        } else if (DragTarget) {
            TargetPosition = MakeDoublePoint(px / w, py / h);
            SendPositionMsg(ccTarget);
        } else if (DragFieldOfView) {
            const double d = std::hypot(px - w * CameraPosition.X, py - h * CameraPosition.Y);
            if (d > 0) {
                // The angle whose tangent is 50 / distance: a pointer 50 pixels from the camera
                // gives 45°, and 100 pixels gives about 26.6°. A pointer on the camera changes
                // nothing.
                FieldOfView = std::atan(50 / d) * 180 / M_PI;
                SendPositionMsg(ccFieldOfView);
            }
        } else if (RotateTarget) {
            // Keeps the target's distance from the camera and turns it towards the pointer.
            // Example: reach 0.2 and a pointer offset of (0.3, 0.4), which has length 0.5, put the
            // target at the camera + (0.12, 0.16).
            const double pfx = px / w - CameraPosition.X, pfy = py / h - CameraPosition.Y;
            const double pointer = std::hypot(pfx, pfy);
            if (pointer > 0) {
                const double reach = std::hypot(TargetPosition.X - CameraPosition.X, TargetPosition.Y - CameraPosition.Y);
                TargetPosition = MakeDoublePoint(CameraPosition.X + pfx * reach / pointer,
                                                 CameraPosition.Y + pfy * reach / pointer);
                SendPositionMsg(ccTargetRotated);
            }
        }
        LocPaintDrawTool();
    });
}

// Ends every kind of drag.
void TDefineNet::LocPaintBoxMouseUp() { DragCamera = DragTarget = DragFieldOfView = RotateTarget = false; }

// Redraws the ruler layer: dots at both ends and the midpoint, a bar between the ends, and the
// length text at the midpoint. RulerMid is kept in fractions.
void TDefineNet::DrawRuler() {
    QImage& layer = LayerBitmap(mlRuler);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    RulerMid = MakeDoublePoint((RulerStart.X + RulerEnd.X) / 2, (RulerStart.Y + RulerEnd.Y) / 2);
    const QPoint s = FractionToCanvas(RulerStart), e = FractionToCanvas(RulerEnd);
    // Integer halving truncates towards zero: s = (10, 10) and e = (15, 20) give m = (12, 15).
    const QPoint m = s - QPoint((s.x() - e.x()) / 2, (s.y() - e.y()) / 2);
    const QRgb grey = qRgba(68, 68, 68, 204);
    for (const QPoint& p : {s, e, m})
        DrawCircle(layer, grey, grey, float(p.x()), float(p.y()), 5, 5, true, true, false, false);
    QPainter painter(&layer);
    painter.setPen(QPen(QColor::fromRgba(grey), 1));
    painter.setBrush(QColor::fromRgba(grey));
    // Two quadrilaterals, offset one pixel along each diagonal, give a bar about three pixels wide
    // whatever the ruler's direction.
    painter.drawPolygon(QPolygon({s + QPoint(1, 1), s - QPoint(1, 1), e - QPoint(1, 1), e + QPoint(1, 1)}));
    painter.drawPolygon(QPolygon({s + QPoint(-1, 1), s + QPoint(1, -1), e + QPoint(1, -1), e + QPoint(-1, 1)}));
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0, 240));
    painter.drawText(QRect(m, QSize(200, 40)), Qt::AlignLeft | Qt::AlignTop, RulerLengthText());
    update();
}

// Converts pixel length to metres with the map's x extent alone (WorldSizeX per painted width),
// and gives 0 for a zero width. The text is formatted with two decimals, cut to six characters and
// padded with leading zeros: 12.5 becomes "012.50", while 1234.567 becomes "1234.5".
QString TDefineNet::RulerLengthText() const {
    const QPoint s = FractionToCanvas(RulerStart), e = FractionToCanvas(RulerEnd);
    const double width = GetBitmapSize().width();
    const double metres = width > 0 ? std::hypot(s.x() - e.x(), s.y() - e.y()) * Grid.WorldSizeX / width : 0.0;
    return QString::number(metres, 'f', 2).left(6).rightJustified(6, QLatin1Char('0'));
}

// Grabs the start, the end or the midpoint within 4 pixels. A press on none of them sets mode 0
// and sends no start message. LineAnchor becomes the fixed end, or the midpoint for a whole-ruler
// drag, and the saved ends are the base for that drag.
void TDefineNet::StartRuler(int32_t x, int32_t y) {
    Guarded("StartRuler", [&] {
        const QPoint s = FractionToCanvas(RulerStart), e = FractionToCanvas(RulerEnd);
        const QPoint m = s - QPoint((s.x() - e.x()) / 2, (s.y() - e.y()) / 2);
        if (Near(x - s.x(), y - s.y(), 4)) {
            RulerDragMode = 1;
            LineAnchor = LineEnd = e;
        } else if (Near(x - e.x(), y - e.y(), 4)) {
            RulerDragMode = 2;
            LineAnchor = LineEnd = s;
        } else if (Near(x - m.x(), y - m.y(), 4)) {
            RulerDragMode = 3;
            LineAnchor = LineEnd = m;
        } else {
            RulerDragMode = 0;
            return;
        }
        RulerSavedStart = RulerStart;
        RulerSavedEnd = RulerEnd;
        SendMapMessage(MSG_MAP_RULER_START);
    });
}

void TDefineNet::MoveRuler(int32_t x, int32_t y) {
    Guarded("MoveRuler", [&] {
        LineEnd = QPoint(x, y);
        // The message is sent in every mode, mode 0 included; the anchor and the pointer travel as
        // 32-bit halves.
        SendMapMessage(MSG_MAP_RULER_MOVE, MakeMapParam(LineAnchor.x(), LineAnchor.y()), MakeMapParam(x, y));
        const double w = GetBitmapSize().width(), h = GetBitmapSize().height();
        if (w > 0 && h > 0) {
            if (RulerDragMode == 1) {
                RulerStart = MakeDoublePoint(x / w, y / h);
            } else if (RulerDragMode == 2) {
                RulerEnd = MakeDoublePoint(x / w, y / h);
            } else if (RulerDragMode == 3) {
                // The pointer's offset from the midpoint grabbed at the press is added to the
                // saved ends, so steps never accumulate rounding.
                const double dx = (x - LineAnchor.x()) / w, dy = (y - LineAnchor.y()) / h;
                RulerStart = MakeDoublePoint(RulerSavedStart.X + dx, RulerSavedStart.Y + dy);
                RulerEnd = MakeDoublePoint(RulerSavedEnd.X + dx, RulerSavedEnd.Y + dy);
            }
        }
        DrawRuler();
    });
}

namespace {
// Turns grid units back into pixels at the current PixelsPerPoint.
QPolygon SectionPolyline(const std::vector<TDoublePoint>& points, double ppp) {
    QPolygon line;
    for (const TDoublePoint& p : points) line << QPoint(Round32(p.X * ppp), Round32(p.Y * ppp));
    return line;
}
} // namespace

// There are three cases. During a section, the new segment starts at the last end. On a fresh
// start, the old section is cleared and the axis and first point are sent. Right after
// FinishSection, the press only clears SectionFinished, so it is the next press that starts a new
// section.
void TDefineNet::StartSection(int32_t x, int32_t y) {
    Guarded("StartSection", [&] {
        if (!NewSection) {
            LineAnchor = LineEnd;
            LineEnd = QPoint(x, y);
            SetTransient(tsRubberLine, {QPolygon({LineAnchor, LineEnd}), false, true, Qt::black, 1});
        } else if (!SectionFinished) {
            ClearSectionList();
            NewSection = false;
            SectionLength = 0;
            SetSectionYAxis();
            LineAnchor = LineEnd = QPoint(x, y);
            SectionList.push_back(CanvasToGridUnits(QPoint(x, y)));
            // LineAnchor equals LineEnd here, so SetSectionValue returns without sending anything.
            SetSectionValue();
        } else {
            SectionFinished = false;
        }
    });
}

void TDefineNet::MoveSection(int32_t x, int32_t y) {
    Guarded("MoveSection", [&] {
        LineEnd = QPoint(x, y);
        SetTransient(tsRubberLine, {QPolygon({LineAnchor, LineEnd}), false, true, Qt::black, 1});
    });
}

void TDefineNet::EndSection() {
    Guarded("EndSection", [&] {
        // The release after the press that a finished section consumed adds nothing.
        if (NewSection) return;
        // The release point ends the segment, and the whole polyline is drawn again from
        // SectionList.
        SectionList.push_back(CanvasToGridUnits(LineEnd));
        ClearTransient(tsRubberLine);
        SetTransient(tsSection, {SectionPolyline(SectionList, PixelsPerPoint), false, true, Qt::black, 1});
        SetSectionValue();
    });
}

void TDefineNet::FinishSection() {
    SectionFinished = true;
    NewSection = true;
}

// An empty list changes nothing, NewSection included.
void TDefineNet::ClearSectionList() {
    Guarded("ClearSectionList", [&] {
        if (SectionList.empty()) return;
        NewSection = true;
        ClearTransient(tsSection);
        ClearTransient(tsRubberLine);
        SectionList.clear();
    });
}

// Sends the length so far plus this segment, times 1.05, then one height sample every
// PixelsPerPoint pixels along the segment, with its distance from the section's start. Example:
// PixelsPerPoint 4 and SpacingX 10 give f = 2.5 metres per pixel. A 40-pixel first segment sends
// length 105 and 11 samples at 0, 10, …, 100 metres.
void TDefineNet::SetSectionValue() {
    Guarded("SetSectionValue", [&] {
        const double ddx = SectionScaleX * (LineEnd.x() - LineAnchor.x());
        const double ddy = LineEnd.y() - LineAnchor.y();
        const double e = std::sqrt(ddx * ddx + ddy * ddy);
        if (e == 0 || !(PixelsPerPoint > 0)) return;
        const double f = Grid.SpacingX / PixelsPerPoint; // metres per pixel
        SendMapMessage(MSG_MAP_SECTION_LENGTH, 0, Round((e + SectionLength) * 1.05 * f));
        for (double g = 0; g <= e; g += PixelsPerPoint) {
            const double sx = LineAnchor.x() + g / e * (LineEnd.x() - LineAnchor.x());
            const double sy = LineAnchor.y() + g / e * (LineEnd.y() - LineAnchor.y());
            const auto p = CanvasToPointIndex(Round32(sx), Round32(sy));
            // CanvasToPointIndex clamps to the grid, so the loop stops only when the grid is empty
            // or PixelsPerPoint is unusable.
            if (!p) break;
            SendMapMessage(MSG_MAP_SECTION_POINT, Round(Grid.At(*p).Height), Round(f * (g + SectionLength)));
        }
        // Adding the segment's length makes the next segment's distances continue from here.
        SectionLength += e;
    });
}

void TDefineNet::SetSectionYAxis() {
    Guarded("SetSectionYAxis",
            [&] { SendMapMessage(MSG_MAP_SECTION_AXIS, Round(Grid.MaxHeight * 1.1), Round(Grid.MinHeight)); });
}

} // namespace o4
