// The height tools of the map: point edits, the box, flood, mask and undo.
#include "heightfield/map/DefNet.h"
#include "heightfield/map/DefNetSupport.h"

#include "common/DelphiMath.h"
#include "heightfield/map/HeightDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <deque>

namespace o4 {
using namespace defnet;

namespace {

// The box of two pixel corners as grid points (smaller corner first).
std::optional<std::pair<QPoint, QPoint>> BoxPoints(const TDefineNet& map, QPoint a, QPoint b) {
    // Both corners come from the smaller and larger canvas coordinates, so the drag direction does
    // not matter. Either corner off the map gives no box.
    const auto tl = map.CanvasToPointIndex(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    const auto br = map.CanvasToPointIndex(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    if (!tl || !br) return std::nullopt;
    return std::make_pair(*tl, *br);
}

// Exact height stays enabled whatever the flag.
void EnableActions(TSetHeightDlg& d, bool enabled) {
    d.NullRadio->setEnabled(enabled);
    d.AddRadio->setEnabled(enabled);
    d.SubtractRadio->setEnabled(enabled);
}

} // namespace

TSetHeightDlg& TDefineNet::HeightDialog() {
    // Created on first use and then reused, so each tool finds the choices left by the last one
    // and must set what it relies on.
    if (!m_heightDlg) m_heightDlg = new TSetHeightDlg(this);
    return *m_heightDlg;
}

void TDefineNet::SetHeightMaskEdit() {
    Guarded("SetHeightMaskEdit", [&] { HeightDialog().SetMaskEdit(8, 3); });
}

QString TDefineNet::GetPointHeight(QPoint p) const {
    QString text;
    // Eight characters with three decimals: 12.5 gives "  12.500". The text stays empty when the
    // guard catches a failure.
    Guarded("GetPointHeight", [&] { text = QString::asprintf("%8.3f", Grid.At(p).Height); });
    return text;
}

void TDefineNet::AddUndoList(const TUndoRecord& record) {
    Guarded("AddUndoList", [&] {
        // The record goes into the grid's own list, and undo is then offered.
        Grid.AddUndoList(record);
        EnableUndo();
    });
}

void TDefineNet::Undo() {
    Guarded("Undo", [&] {
        // The whole bitmap is redrawn, since the undone records may lie anywhere on the grid.
        Grid.Undo();
        DisableUndo();
        DrawTheBitmap(true);
        update();
    });
}

void TDefineNet::DoSpotHeight(int32_t x, int32_t y) {
    Guarded("DoSpotHeight", [&] {
        const auto p = CanvasToPointIndex(x, y);
        if (!p) return;
        TSetHeightDlg& d = HeightDialog();
        EnableActions(d, true);
        // Rows are shown counted from the bottom: in a grid of 100 rows, index 0 is shown as 99.
        d.InfoLabel->setText(QString("Grid Point %1,%2").arg(p->x()).arg(Grid.NetSizeY() - p->y() - 1));
        d.GroupBoxArea->hide();
        SetHeightMaskEdit();
        // A point without height preselects the null action and shows 0 in the edit.
        if (Grid.At(*p).Height != GRID_NULL_HEIGHT) {
            d.CheckAction(d.HeightRadio);
            d.SetHeightValue(Grid.At(*p).Height);
        } else {
            d.CheckAction(d.NullRadio);
            d.SetHeightText("0");
        }
        if (o4ui::ExecDialog(d) != QDialog::Accepted) return;
        // The grid may have been replaced while the dialog was open.
        if (!Grid.Contains(*p)) return;
        const THeightAction mode = d.GetHeightAction();
        const double height = d.Height(), difference = d.Difference();
        // Only this one point can be undone.
        ClearUndoList();
        AddUndoList({p->x(), p->y(), Grid.At(*p).Height});
        Grid.SetPointHeight(*p, mode, height, difference, 1.0);
        DrawTheBitmap(false, QRect(*p, *p));
        update();
    });
}

void TDefineNet::DoDefaultHeight(int32_t x, int32_t y) {
    Guarded("DoDefaultHeight", [&] {
        const auto p = CanvasToPointIndex(x, y);
        if (!p) return;
        ClearUndoList();
        AddUndoList({p->x(), p->y(), Grid.At(*p).Height});
        // Written directly, not through SetPointHeight, so no mode or difference applies.
        Grid.At(*p).Height = Grid.DefaultHeight;
        DrawTheBitmap(false, QRect(*p, *p));
        update();
    });
}

void TDefineNet::StartBox(int32_t x, int32_t y) {
    Guarded("StartBox", [&] {
        // The outline starts as a zero-size box at the press; normalized keeps it valid when
        // dragged up or left.
        BoxActive = true;
        BoxStart = BoxEnd = QPoint(x, y);
        SetTransient(tsBox, {QPolygon(QRect(BoxStart, BoxEnd).normalized()), true, true, Qt::black, 1});
    });
}

void TDefineNet::MoveBox(int32_t x, int32_t y) {
    Guarded("MoveBox", [&] {
        // Moves without a preceding StartBox are ignored.
        if (!BoxActive) return;
        BoxEnd = QPoint(x, y);
        SetTransient(tsBox, {QPolygon(QRect(BoxStart, BoxEnd).normalized()), true, true, Qt::black, 1});
    });
}

void TDefineNet::EndBox(int32_t x, int32_t y) {
    Guarded("EndBox", [&] {
        // Only the end is stored here; DoLevelHeight and DoInterpolation read BoxStart and BoxEnd
        // later.
        BoxActive = false;
        BoxEnd = QPoint(x, y);
        ClearTransient(tsBox);
    });
}

// Returns -1 outside the ellipse in the box of A and B, 0 on its rim and 1 inside.
int TDefineNet::InsideEllipse(QPoint p, QPoint a, QPoint b) {
    const double loX = std::min(a.x(), b.x()), hiX = std::max(a.x(), b.x());
    const double loY = std::min(a.y(), b.y()), hiY = std::max(a.y(), b.y());
    // Boxes of three or fewer points in either direction cut nothing.
    if (hiX - loX <= 2 || hiY - loY <= 2) return -1;
    // Centred on the box, its rim through the middle of each edge, so the
    // ellipse is symmetric and touches all four sides.
    const double rx = (hiX - loX) / 2, ry = (hiY - loY) / 2;
    const double dx = p.x() - (loX + rx), dy = p.y() - (loY + ry);
    auto sq = [](double v) { return v * v; };
    // Points beyond the ellipse widened by 0.55 are outside. Points within it, but not inside the
    // ellipse narrowed by 0.55, are on the rim. For the box 0..10 by 0..10, (11,5) is outside,
    // (10,5) is on the rim and (5,5) is inside.
    if (sq(dx) / sq(rx + 0.55) + sq(dy) / sq(ry + 0.55) > 1) return -1;
    return sq(dx) / sq(rx - 0.55) + sq(dy) / sq(ry - 0.55) < 1 ? 1 : 0;
}

// The position is unused; the box comes from the last StartBox and EndBox.
void TDefineNet::DoLevelHeight(int32_t /*x*/, int32_t /*y*/) {
    Guarded("DoLevelHeight", [&] {
        TSetHeightDlg& d = HeightDialog();
        EnableActions(d, true);
        d.InfoLabel->setText("Set area height");
        d.SetHeightValue(Grid.LastBaseHeight);
        // The area group offers the rectangle or ellipse choice.
        d.GroupBoxArea->show();
        if (o4ui::ExecDialog(d) != QDialog::Accepted) return;
        const auto box = BoxPoints(*this, BoxStart, BoxEnd);
        if (!box) return;
        const auto [tl, br] = *box;
        const THeightAction mode = d.GetHeightAction();
        const double height = d.Height(), difference = d.Difference();
        const bool ellipse = d.RadioButtonEllipse->isChecked();
        ClearUndoList();
        TBusyCursor cursor;
        for (int i = tl.x(); i <= br.x(); ++i)
            for (int j = tl.y(); j <= br.y(); ++j) {
                const QPoint p(i, j);
                // Rim points count as inside. A box too small for an ellipse gives -1 everywhere,
                // so nothing changes.
                if (ellipse && InsideEllipse(p, tl, br) < 0) continue;
                const double old = Grid.At(p).Height;
                AddUndoList({i, j, old});
                // Exact height gets the dialog's height; every other mode is given the point's own
                // height together with the difference.
                Grid.SetPointHeight(p, mode, mode == haExactHeight ? height : old, difference, 1.0);
            }
        DrawTheBitmap(false, QRect(tl, br));
        update();
    });
}

void TDefineNet::DoFlood(int32_t x, int32_t y) {
    Guarded("DoFlood", [&] {
        TBusyCursor cursor;
        const auto start = CanvasToPointIndex(x, y);
        if (!start) return;
        // Every point reached is set to this level, which is the start point's own height.
        const double level = Grid.At(*start).Height;
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        // 0 above the level, 1 at or below it (points without height count as lower), 2 reached.
        std::vector<uint8_t> state(size_t(cols) * rows);
        // Column-major, in the same order as ColumnData.
        auto index = [rows](int c, int r) { return size_t(c) * rows + r; };
        for (int c = 0; c < cols; ++c) {
            const TGridPoint* column = Grid.ColumnData(c);
            for (int r = 0; r < rows; ++r) {
                const double h = column[r].Height;
                state[index(c, r)] = (h == GRID_NULL_HEIGHT || !(h > level)) ? 1 : 0;
            }
        }
        ClearUndoList();
        // Breadth-first over the four edge neighbours. The start is marked reached whatever its
        // state.
        std::deque<QPoint> pending{*start};
        state[index(start->x(), start->y())] = 2;
        while (!pending.empty()) {
            const QPoint p = pending.front();
            pending.pop_front();
            for (const QPoint step : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
                const QPoint n = p + step;
                // Points off the grid, above the level or already reached stop the spread.
                if (!Grid.Contains(n) || state[index(n.x(), n.y())] != 1) continue;
                state[index(n.x(), n.y())] = 2;
                pending.push_back(n);
            }
        }
        // Each reached point is recorded for undo, levelled and marked as water.
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) {
                if (state[index(c, r)] != 2) continue;
                TGridPoint& point = Grid.At(c, r);
                AddUndoList({c, r, point.Height});
                point.Height = level;
                point.Water = true;
            }
        DrawTheBitmap(true);
        EnableUndo();
        update();
    });
}

void TDefineNet::MoveMask(int32_t x, int32_t y) {
    Guarded("MoveMask", [&] {
        // Created on first use; it stays null while the painted bitmap is empty.
        if (MaskBitmap.isNull()) ResetMaskBitmap();
        if (MaskBitmap.isNull()) return;
        // MaskDensity is in thousandths: 100 gives a factor of 0.9 when darkening and 1.1 when
        // brightening.
        const double f = MaskDarken ? 1 - MaskDensity / 1000.0 : 1 + MaskDensity / 1000.0;
        // A negative size becomes 0, which paints only the centre pixel.
        const int64_t size = std::max(MaskSize, 0);
        // The brush is clipped to the mask, which may be smaller than the map after a resize.
        const int x0 = int(std::max<int64_t>(int64_t(x) - size, 0));
        const int x1 = int(std::min<int64_t>(int64_t(x) + size, MaskBitmap.width() - 1));
        const int y0 = int(std::max<int64_t>(int64_t(y) - size, 0));
        const int y1 = int(std::min<int64_t>(int64_t(y) + size, MaskBitmap.height() - 1));
        bool touched = false;
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                const int64_t dx = px - int64_t(x), dy = py - int64_t(y);
                // A round brush: only pixels within the radius change.
                if (dx * dx + dy * dy > size * size) continue;
                const int v = qRed(MaskBitmap.pixel(px, py));
                int w = int(Trunc(v * f));
                // Every stroke moves a pixel by at least one step. With v = 5 and a factor of 1.1,
                // truncation gives 5 again, so it becomes 6; with 0.9 it becomes 4.
                if (w == v) w = MaskDarken ? v - 1 : v + 1;
                // White stays 255 when brightened and black stays 0 when darkened.
                w = std::clamp(w, 0, 255);
                // The mask is kept grey, and only its red channel is read back.
                MaskBitmap.setPixel(px, py, qRgb(w, w, w));
                touched = true;
            }
        // The preview: the heights under the brush drawn darkened by the mask.
        if (touched && CurrentTool == etMask) {
            // The grid points under the brush's corners, widened by one point on each side.
            const auto a = CanvasToPointIndex(x0, y0), b = CanvasToPointIndex(x1, y1);
            if (a && b) DrawHeights(false, QRect(*a, *b).adjusted(-1, -1, 1, 1));
        }
        PumpEvents();
    });
}

void TDefineNet::ApplyMask() {
    // Set before the guard, so the mouse state is released even if the dialog fails.
    MouseHeld = false;
    Guarded("ApplyMask", [&] {
        TSetHeightDlg& d = HeightDialog();
        EnableActions(d, true);
        d.InfoLabel->setText("Change masked area");
        d.GroupBoxArea->hide();
        SetHeightMaskEdit();
        if (o4ui::ExecDialog(d) != QDialog::Accepted) return;
        const THeightAction mode = d.GetHeightAction();
        const double height = d.Height(), difference = d.Difference();
        ClearUndoList();
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        if (!MaskBitmap.isNull()) {
            TBusyCursor cursor;
            for (int i = 0; i < cols; ++i)
                for (int j = 0; j < rows; ++j) {
                    // The mask is sampled by scaling grid indexes to pixels: a 501-pixel-wide mask
                    // over 100 columns maps column 50 to pixel 250.
                    const int mx = Round32(double(MaskBitmap.width() - 1) * i / cols);
                    const int my = Round32(double(MaskBitmap.height() - 1) * j / rows);
                    const int v = qRed(MaskBitmap.pixel(mx, my));
                    // White pixels leave their point untouched.
                    if (v == 255) continue;
                    const QPoint p(i, j);
                    const double old = Grid.At(p).Height;
                    AddUndoList({i, j, old});
                    // Exact height ignores the grey level. Other modes apply with weight (255 - v)
                    // / 255, so black applies fully and mid grey about half.
                    if (mode == haExactHeight) Grid.SetPointHeight(p, haExactHeight, height, difference, 1.0);
                    else Grid.SetPointHeight(p, mode, old, difference, (255 - v) / 255.0);
                }
        }
        // The mask is emptied after use, whether or not one existed.
        ResetMaskBitmap();
        DrawTheBitmap(true);
        update();
    });
}

void TDefineNet::ResetMaskBitmap() {
    const QSize size = GetBitmapSize();
    if (size.isEmpty()) {
        MaskBitmap = QImage();
        return;
    }
    // Reallocated only when the size or format differ; white everywhere means no mask.
    if (MaskBitmap.size() != size || MaskBitmap.format() != QImage::Format_RGB32)
        MaskBitmap = QImage(size, QImage::Format_RGB32);
    MaskBitmap.fill(Qt::white);
}

} // namespace o4
