// The contour tools of the map: the hand-drawn contour and the trace of a
// contour line in the background picture.
#include "heightfield/map/DefNet.h"
#include "heightfield/map/DefNetSupport.h"

#include "common/DelphiMath.h"
#include "common/EventPump.h"
#include "common/Paths.h"
#include "heightfield/map/HeightDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace o4 {
using namespace defnet;

namespace {

// Only the colour bits: each pixel is masked with it, so the alpha byte that QImage::pixel returns
// never takes part in a comparison.
constexpr QRgb White = 0xFFFFFF;
// Caps three things in AutoContourTrace: the branch stack, the traced points and the run of idle
// steps. A trace therefore always ends.
constexpr size_t TraceLimit = 10000;
// The previous point before any has been recorded; every real point compares as different from it.
const QPoint NoPoint(9999, 9999);

// Gives every ContourStep-th visited point the dialog's height.
class TContourWriter {
public:
    // The mode and the height are read once from the dialog. A ContourStep of 0 or less counts as
    // 1, so every differing point is written and the modulus below never divides by zero.
    TContourWriter(TDefineNet& map, TSetHeightDlg& dialog)
        : m_map(map), m_mode(dialog.GetHeightAction()), m_height(dialog.Height()),
          m_step(std::max(map.ContourStep, 1)) {}

    void Visit(QPoint p) {
        // The bounds grow before the early returns, so the redraw also covers points that were
        // visited but not written.
        m_bounds = m_bounds.isNull() ? QRect(p, p) : m_bounds.united(QRect(p, p));
        const double old = m_map.Grid.At(p).Height;
        // A point already at the height is neither counted nor recorded for undo.
        if (old == m_height) return;
        // Only differing visits count: with a step of 3, the 3rd, 6th, 9th and later such visits
        // write their point.
        if (++m_count % m_step != 0) return;
        m_map.AddUndoList({p.x(), p.y(), old});
        m_map.Grid.SetPointHeight(p, m_mode, m_height, 0, 1.0);
    }

    // One point per column or per row from A to B, both ends included.
    void Walk(QPoint a, QPoint b) {
        const int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
        // Equal ends visit nothing; the callers visit B themselves.
        if (a == b) return;
        // The longer axis is stepped one unit at a time and the other is rounded from it. For A =
        // (0,0), B = (3,1) the points are (0,0), (1,0), (2,1), (3,1).
        if (dy < dx) {
            // Walking always from the smaller coordinate makes a pair give the same points in
            // either order.
            const QPoint from = a.x() <= b.x() ? a : b, to = a.x() <= b.x() ? b : a;
            const int sign = to.y() >= from.y() ? 1 : -1;
            for (int m = 0; m <= dx; ++m)
                Visit(QPoint(from.x() + m, from.y() + sign * int(Round(double(dy) * m / dx))));
        } else {
            const QPoint from = a.y() <= b.y() ? a : b, to = a.y() <= b.y() ? b : a;
            const int sign = to.x() >= from.x() ? 1 : -1;
            for (int m = 0; m <= dy; ++m)
                Visit(QPoint(from.x() + sign * int(Round(double(dx) * m / dy)), from.y() + m));
        }
    }

    // Bounds only, for points that need a redraw without being written.
    void Track(QPoint p) { m_bounds = m_bounds.isNull() ? QRect(p, p) : m_bounds.united(QRect(p, p)); }
    QRect Bounds() const { return m_bounds; }

private:
    TDefineNet& m_map;
    THeightAction m_mode;
    double m_height;
    int m_step;
    int m_count = 0;
    QRect m_bounds;
};

// The set-height dialog for one exact contour height.
TSetHeightDlg& PrepareContourDialog(TDefineNet& map) {
    // The one shared dialog is used. Hiding the area group and disabling null, add and subtract
    // leaves exact height as the only action, preset to the grid's LastBaseHeight.
    TSetHeightDlg& d = map.HeightDialog();
    d.GroupBoxArea->hide();
    d.NullRadio->setEnabled(false);
    d.AddRadio->setEnabled(false);
    d.SubtractRadio->setEnabled(false);
    d.CheckAction(d.HeightRadio);
    d.InfoLabel->setText("Set contour height");
    d.SetHeightValue(map.Grid.LastBaseHeight);
    return d;
}

// True only for points one step apart along a row or a column; diagonal neighbours and the same
// point give false.
bool EdgeNeighbours(QPoint a, QPoint b) { return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()) == 1; }

} // namespace

void TDefineNet::StartManualContour(int32_t x, int32_t y) {
    Guarded("StartManualContour", [&] {
        const QSize painted = GetBitmapSize();
        // Presses below or to the right of the painted bitmap are ignored.
        if (x > painted.width() || y > painted.height()) return;
        // StopManualContour sets this flag, so the first press after a finished contour starts
        // nothing and only clears it.
        if (ContourSkipPress) {
            ContourSkipPress = false;
            return;
        }
        const auto p = CanvasToPointIndex(x, y);
        if (!p) return;
        // A press while a contour is under way extends it. Only the first press clears the old
        // points and the undo list, so the undo list then holds only the new contour's records.
        if (!ContourInProgress) {
            LastContourPoint = *p;
            ContourInProgress = true;
            ClearContourList();
            ClearUndoList();
            ContourList.push_back(*p);
        }
        // Draws the start point at once, through the same path as a move.
        MoveManualContour(x, y);
    });
}

void TDefineNet::MoveManualContour(int32_t x, int32_t y) {
    Guarded("MoveManualContour", [&] {
        const QSize painted = GetBitmapSize();
        if (!ContourInProgress || x > painted.width() || y > painted.height()) return;
        const auto p = CanvasToPointIndex(x, y);
        if (!p) return;
        // Successive canvas positions over one grid point add it only once.
        if (*p != LastContourPoint) {
            ContourList.push_back(*p);
            LastContourPoint = *p;
        }
        // The red line of the contour so far, over all layers until the next repaint.
        QPolygon line;
        for (const QPoint& q : ContourList) line << PointIndexToCanvas(q);
        // A lone point is doubled so the polyline has two vertices.
        if (line.size() == 1) line << line.front();
        SetTransient(tsContour, {line, false, false, Qt::red, 2});
    });
}

void TDefineNet::StopManualContour() {
    // Reset before the guarded part, so a failure inside it still ends the contour.
    ContourInProgress = false;
    ContourSkipPress = true;
    Guarded("StopManualContour", [&] {
        SetHeightMaskEdit();
        TSetHeightDlg& d = PrepareContourDialog(*this);
        // Modal; the red line stays on screen while the height is asked for.
        const bool ok = o4ui::ExecDialog(d) == QDialog::Accepted;
        ClearTransient(tsContour);
        if (!ok) {
            update();
            return;
        }
        TContourWriter writer(*this, d);
        // The first point, and any point whose predecessor is off the grid, is visited once. Every
        // other point gets the walk from its predecessor, which ends on it, plus two more visits.
        // These count toward ContourStep again unless an earlier one already wrote the height.
        for (size_t k = 0; k < ContourList.size(); ++k) {
            const QPoint b = ContourList[k];
            if (!Grid.Contains(b)) continue; // the grid was replaced meanwhile
            if (k > 0 && Grid.Contains(ContourList[k - 1])) {
                writer.Walk(ContourList[k - 1], b);
                writer.Visit(b);
            }
            writer.Visit(b);
        }
        ClearContourList();
        // The bounds stay null when no point was visited, and then nothing is redrawn.
        if (!writer.Bounds().isNull()) DrawTheBitmap(false, writer.Bounds());
        update();
    });
}

void TDefineNet::AutoContourDrawBegin(int32_t x, int32_t y) {
    // The trace runs after the guarded part has finished, and only once both pictures are written.
    bool saved = false;
    Guarded("AutoContourDrawBegin", [&] {
        ClearContourList();
        ClearUndoList();
        const QSize painted = GetBitmapSize();
        if (painted.isEmpty()) return;
        // The scratch picture lives in MaskBitmap: white where there is no background, else the
        // background scaled to the painted size.
        MaskBitmap = QImage(painted, QImage::Format_RGB32);
        MaskBitmap.fill(Qt::white);
        PumpEvents();
        const QImage& background = LayerBitmap(mlBackground);
        if (!background.isNull()) {
            QPainter painter(&MaskBitmap);
            // Without smoothing, the scaled picture holds only colours of the background, none
            // blended between two pixels.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QRect(QPoint(0, 0), painted), background);
        }
        // Both pictures go to the private temporary folder, never the current one.
        const QString folder = PrivateTempDir();
        if (folder.isEmpty()) return;
        // If either picture cannot be saved, the tool stops before any trace.
        if (!background.isNull() && !background.save(folder + "backlayerbitmap.bmp", "BMP")) return;
        if (!MaskBitmap.save(folder + "scratchbitmap.bmp", "BMP")) return;
        saved = true;
    });
    if (saved) AutoContourTrace(x, y);
}

bool TDefineNet::AutoContourTestTolerance(QRgb colour1, QRgb colour2) const {
    // Each channel must be within ContourTolerance on its own. With a tolerance of 10, (100,50,0)
    // matches (108,45,3) but not (111,50,0).
    return std::abs(qRed(colour1) - qRed(colour2)) <= ContourTolerance &&
           std::abs(qGreen(colour1) - qGreen(colour2)) <= ContourTolerance &&
           std::abs(qBlue(colour1) - qBlue(colour2)) <= ContourTolerance;
}

void TDefineNet::AutoContourTrace(int32_t x, int32_t y) {
    bool traced = false;
    Guarded("AutoContourTrace", [&] {
        const int w = MaskBitmap.width(), h = MaskBitmap.height();
        if (w <= 0 || h <= 0) return;
        // A release on the map's right or bottom edge starts on the last pixel.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        // A pixel's colour without alpha.
        auto scratch = [this](int c, int d) { return MaskBitmap.pixel(c, d) & White; };
        const QRgb start = scratch(x, y);
        // White is the colour of cleared and empty pixels, so a white start has nothing to trace.
        if (start == White) return;
        TBusyCursor cursor;
        int c = x, d = y;
        QPoint last = NoPoint;
        // The stack holds pixels with more than one matching neighbour, to return to when a path
        // ends.
        TraceStack.assign(1, QPoint(x, y));
        // Steps that neither cleared a pixel nor pushed a branch: a start colour
        // close to white can shuttle between cleared pixels for ever.
        size_t idle = 0;
        bool goOn = true;
        while (goOn && TraceStack.size() < TraceLimit && ContourList.size() < TraceLimit && idle < TraceLimit) {
            const int x0 = c > 0 ? c - 1 : c, x1 = c < w - 3 ? c + 1 : c;
            const int y0 = d > 0 ? d - 1 : d, y1 = d < h - 3 ? d + 1 : d;
            ++idle;
            // A pixel not cleared yet is recorded. Many pixels fall on one grid point, so
            // successive repeats are skipped.
            if (scratch(c, d) != White) {
                idle = 0;
                const auto p = CanvasToPointIndex(c, d);
                if (p && *p != last) ContourList.push_back(*p);
                if (p) last = *p;
            }
            // Clearing to white marks the pixel as visited, so the trace does not come back to it
            // unless the start colour lies within tolerance of white.
            MaskBitmap.setPixel(c, d, 0xFF000000 | White);
            // Every neighbour is compared with the start colour, not with the current pixel. The
            // first match in this order becomes the next pixel.
            const QPoint around[8] = {{x0, d}, {x0, y0}, {x1, d}, {x1, y0}, {c, y0}, {x1, y1}, {x0, y1}, {c, y1}};
            QPoint next(c, d);
            int k = 0;
            for (const QPoint& q : around) {
                if (!AutoContourTestTolerance(scratch(q.x(), q.y()), start)) continue;
                if (k == 0) next = q;
                ++k;
            }
            if (k == 0) goOn = false;
            // With several matches the current pixel is kept for later, so the other branches are
            // reached by backtracking.
            if (k > 1) {
                TraceStack.push_back(QPoint(c, d));
                idle = 0;
            }
            if (goOn) {
                c = next.x();
                d = next.y();
            } else if (!TraceStack.empty()) {
                c = TraceStack.back().x();
                d = TraceStack.back().y();
                TraceStack.pop_back();
                goOn = true;
            }
        }
        // Also set when a limit ended the trace, so the points found so far are still offered.
        traced = true;
    });
    ClearPixelList();
    if (traced) AutoContourDrawEnd();
}

void TDefineNet::AutoContourDrawEnd() {
    Guarded("AutoContourDrawEnd", [&] {
        // The traced line is shown while its height is asked for.
        QPolygon traced;
        for (const QPoint& p : ContourList) traced << PointIndexToCanvas(p);
        // The line width follows the zoom: a PixelsPerPoint of 0.7 gives 2, 5.4 gives 5, and 30
        // gives 16.
        const int width = std::clamp(int(std::lround(PixelsPerPoint)), 2, 16);
        SetTransient(tsContour, {traced, false, false, Qt::red, width, true});
        // Painted at once, before the modal dialog takes over.
        repaint();
        // The height edit keeps the format of its last use.
        TSetHeightDlg& d = PrepareContourDialog(*this);
        const bool ok = o4ui::ExecDialog(d) == QDialog::Accepted;
        ClearTransient(tsContour);
        if (!ok) {
            update();
            return;
        }
        TContourWriter writer(*this, d);
        // The two points most recently given an extra visit.
        QPoint r1 = NoPoint, r2 = NoPoint;
        for (const QPoint& p : ContourList) {
            if (!Grid.Contains(p)) continue;
            writer.Track(p);
            // A point that touches neither of them along a row or column is visited twice, so it
            // counts twice toward ContourStep. Points next to them are visited once.
            if (!EdgeNeighbours(p, r1) && !EdgeNeighbours(p, r2)) {
                writer.Visit(p);
                r2 = r1;
                r1 = p;
            }
            writer.Visit(p);
        }
        ClearContourList();
        if (!writer.Bounds().isNull()) DrawTheBitmap(false, writer.Bounds());
        update();
    });
}

} // namespace o4
