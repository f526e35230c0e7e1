/*
 * Shows a height grid as a stack of image layers, painted in their array order with per-layer
 * opacity and stretched over the painted map, with transient shapes drawn on top. SetSize
 * allocates the layers for the grid size times Zoom and lowers the zoom until they fit in memory.
 * DrawTheBitmap is the redraw entry: it recolours the heights, reloads the overlay and redraws the
 * grid, objects and ruler. Conversions link canvas pixels, grid point indices, fractions and world
 * coordinates through PixelsPerPoint and the painted size. Qt mouse and key events become
 * MouseDown, MouseMove, MouseUp and DblClick calls, which go to the current tool, and changes go
 * out as map messages on the message bus. Reentry guards and m_sizing stop drawing and sizing from
 * nesting while PumpEvents runs other handlers in the middle of work.
 */
#include "heightfield/map/DefNet.h"
#include "heightfield/map/DefNetSupport.h"

#include "common/Colors.h"
#include "common/DelphiMath.h"
#include "common/Errors.h"
#include "common/EventPump.h"
#include "common/Parallel.h"
#include "common/Paths.h"
#include "common/WinReg.h"
#include "common/dglerror.h"

#include <cstdlib>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

// Resources of a static library are registered by hand.
static void InitHeightfieldResources() { Q_INIT_RESOURCE(heightfield); }

namespace o4 {

using namespace defnet;

namespace {

// The two special colours of HeightColor: white for heights below -1000 and blue for water points.
constexpr QRgb OpaqueWhite = 0xFFFFFFFFu;
constexpr QRgb OpaqueBlue = 0xFF0000FFu;
// Bounds the loop in DrawGridLayer, so a mesh that is tiny next to the geo extent cannot draw
// lines without end.
constexpr int MaxGridLines = 10000; // per direction

// The conversion truncates as std::trunc does for every channel in range, and
// compiles to one instruction (the map converts millions of channels).
inline uint8_t ChannelOf(double v) { return uint8_t(int(v * 255)); }

// Returns a null image for an empty size. Otherwise it returns a transparent ARGB32 image, or a
// white one in other formats. It throws std::bad_alloc on failure, which SetSize catches so it can
// fall back to a lower zoom.
QImage NewLayer(QSize size, QImage::Format format = QImage::Format_ARGB32) {
    if (size.isEmpty()) return QImage();
    if (format == QImage::Format_ARGB32) {
        // Transparent is all zero: memory fresh from the system is zero already
        // and costs nothing until drawn on, so a large map's layers that stay
        // empty (ruler, grid, selection) are not written at every resize.
        const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
        // For example, a 1000 x 500 layer has 4000 bytes per line and needs 2,000,000 zeroed
        // bytes.
        void* data = std::calloc(size_t(bytesPerLine) * size_t(size.height()), 1);
        if (!data) throw std::bad_alloc();
        // The image uses the buffer in place, and the cleanup function frees it when the last
        // image sharing that data is destroyed.
        QImage image(static_cast<uchar*>(data), size.width(), size.height(), bytesPerLine, format,
                     [](void* p) { std::free(p); }, data);
        // A null image means Qt refused the buffer; this is handled like a failed allocation, and
        // the buffer is released first.
        if (image.isNull()) {
            std::free(data);
            throw std::bad_alloc();
        }
        return image;
    }
    // Other formats are allocated by Qt itself.
    QImage image(size, format);
    if (image.isNull()) throw std::bad_alloc();
    image.fill(format == QImage::Format_ARGB32 ? Qt::transparent : Qt::white);
    return image;
}

} // namespace

// ---------------------------------------------------------------- creation

TDefineNet::TDefineNet(QWidget* parent) : QWidget(parent) {
    // Layer opacities come from the alpha fields, and the grid and camera layers start hidden. The
    // show setters then bring the flags and layer visibility into line.
    try {
        InitHeightfieldResources();
        LoadColorRamp(ProgramDir() + "config.ini");
        // paintEvent draws an opaque layer at full opacity whatever its MasterAlpha.
        m_layers[mlBackground].Opaque = true;
        m_layers[mlHeights].MasterAlpha = HeightsAlpha;
        m_layers[mlOverlay].MasterAlpha = OverlayAlpha;
        m_layers[mlGrid].MasterAlpha = GridAlpha;
        m_layers[mlObjects].MasterAlpha = ObjectAlpha;
        m_layers[mlCamera].MasterAlpha = 255;
        m_layers[mlRuler].MasterAlpha = 240;
        m_layers[mlSelection].MasterAlpha = 240;
        m_layers[mlGrid].Visible = false;
        m_layers[mlCamera].Visible = false;
        DisableUndo();
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
        // The popup menu follows the right-button release, after the tool saw it.
        setContextMenuPolicy(Qt::PreventContextMenu);
        // paintEvent fills its whole region white before the layers, so Qt need not erase the
        // widget first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        SetShowHeights(true);
        SetShowBackground(true);
        SetShowGrid(false);
        SetToolInUse(etSpotHeight, nullptr);
    } catch (const std::exception& e) {
        // Any std::exception during setup, such as a failed allocation, is reported under E0001
        // and shown. The widget keeps whatever state setup had reached.
        ReportError("E0001", "TDefineNet.Create", QString::fromLocal8Bit(e.what()));
        o4ui::ShowMessage("E0001 Memory Allocation Error");
    }
}

TDefineNet::~TDefineNet() = default;

// A resource that cannot be read gives a null image, and the conversion keeps it null.
static QImage LoadIcon(const char* path) {
    QImage icon(QString::fromLatin1(path));
    return icon.convertToFormat(QImage::Format_ARGB32);
}

// Registers the resources before reading, so the resource path resolves wherever this is called
// from.
QImage TDefineNet::DefaultPhotoIcon() {
    InitHeightfieldResources();
    return LoadIcon(":/heightfield/photolink.png");
}

QImage TDefineNet::DefaultMediaIcon() {
    InitHeightfieldResources();
    return LoadIcon(":/heightfield/medialink.png");
}

// ---------------------------------------------------------------- sizing and zoom

QSize TDefineNet::GetBitmapSize() const { return m_paintedSize; }

// Computed in 64 bits so the product cannot overflow. For example, a 4000 x 3000 grid at zoom 4
// gives 16000 x 12000 = 192,000,000 pixels, compared against PaintedPixelLimit. Each side must
// also stay within QWIDGETSIZE_MAX for setFixedSize.
bool TDefineNet::ZoomFits(int zoom) const {
    const int64_t w = int64_t(Grid.NetSizeX()) * zoom, h = int64_t(Grid.NetSizeY()) * zoom;
    return w <= QWIDGETSIZE_MAX && h <= QWIDGETSIZE_MAX && w * h <= PaintedPixelLimit;
}

// Tries the current Zoom first and steps it down by one each time the size does not fit or
// allocation fails. Returns false while drawing, or when even zoom 1 fails.
bool TDefineNet::SetSize() {
    if (Drawing()) return false;
    // m_sizing stays set until return, so the draw methods return early while PumpEvents runs
    // handlers during allocation.
    TReentryGuard running(m_sizing);
    const QSize gridSize(Grid.NetSizeX(), Grid.NetSizeY());
    for (;;) {
        const int64_t w = int64_t(Grid.NetSizeX()) * Zoom;
        const int64_t h = int64_t(Grid.NetSizeY()) * Zoom;
        bool fits = ZoomFits(Zoom);
        if (fits) {
            const QSize painted{int(w), int(h)};
            // The heights layer holds one pixel per grid point and is scaled up when painted. The
            // background, and a loaded overlay, keep their picture's size. All other layers match
            // the painted size.
            auto needs = [&](int layer) -> QSize {
                if (layer == mlHeights) return gridSize;
                if (layer == mlBackground || (layer == mlOverlay && HasOverlay))
                    return m_layers[layer].Bitmap.size(); // a picture keeps its own size
                return painted;
            };
            // A null bitmap whose needed size is empty counts as matching, so an empty grid does
            // not cause endless reallocation.
            bool changed = painted != m_paintedSize || size() != painted;
            for (int layer = 0; layer < MapLayerCount; ++layer)
                if (m_layers[layer].Bitmap.size() != needs(layer) &&
                    !(m_layers[layer].Bitmap.isNull() && needs(layer).isEmpty()))
                    changed = true;
            if (!changed) return true;
            // All new pictures first: a failure leaves every layer as it was.
            std::array<QImage, MapLayerCount> fresh;
            try {
                for (int layer = 0; layer < MapLayerCount; ++layer) {
                    if (m_layers[layer].Bitmap.size() == needs(layer)) continue;
                    fresh[layer] = NewLayer(needs(layer));
                    // Pumps between allocations so painting goes on; m_sizing holds off redraws
                    // meanwhile.
                    PumpEvents();
                }
            } catch (const std::bad_alloc&) {
                // Out of memory at this zoom: drops to the step-down below, and the fresh images
                // are discarded.
                fits = false;
            }
            if (fits) {
                for (int layer = 0; layer < MapLayerCount; ++layer)
                    if (m_layers[layer].Bitmap.size() != needs(layer)) m_layers[layer].Bitmap = fresh[layer];
                m_paintedSize = painted;
                // The fixed size makes the widget exactly the painted map, which the surrounding
                // scroll box then scrolls.
                setFixedSize(painted);
                VectorsChanged = true;
                DisableUndo();
                update();
                return true;
            }
        }
        // At zoom 1 there is nothing smaller to try, so the error is reported and every layer
        // stays as it was.
        if (Zoom <= 1) {
            ReportError("E0001", "TDefineNet.SetSize",
                        QString("Not enough memory for a map of %1 x %2 points").arg(gridSize.width()).arg(gridSize.height()));
            return false;
        }
        --Zoom;
    }
}

// Fits the grid to the painted size along the tighter axis, using one point less half a spacing.
// For example, painting 400 x 300 with 100 x 100 points gives h/ny = 3 and w/nx = 4, so
// PixelsPerPoint = 300 / 99.5, about 3.015. An empty grid leaves the value unchanged.
void TDefineNet::CalculatePixelsPerPoint() {
    const double w = m_paintedSize.width(), h = m_paintedSize.height();
    const double nx = Grid.NetSizeX(), ny = Grid.NetSizeY();
    if (nx <= 0 || ny <= 0) return;
    if (h / ny > w / nx) PixelsPerPoint = w / (nx - 0.5);
    else PixelsPerPoint = h / (ny - 0.5);
}

// Non-positive values are ignored. The new zoom takes effect at the next SetSize.
void TDefineNet::SetZoom(int32_t pixelsPerPoint) {
    if (pixelsPerPoint > 0) Zoom = pixelsPerPoint;
}

// Returns whether Zoom changed; it does not resize, so the caller must run SetSize afterwards.
bool TDefineNet::ChangeZoom(bool zoomIn) {
    if (zoomIn) {
        if (Zoom == std::numeric_limits<int32_t>::max()) return false;
        ++Zoom;
        return true;
    }
    if (Zoom <= 1) return false;
    --Zoom;
    return true;
}

// ---------------------------------------------------------------- coordinates

std::optional<QPoint> TDefineNet::CanvasToPointIndex(int32_t x, int32_t y) const {
    // Returns no value for an empty grid or a PixelsPerPoint that is not positive and finite.
    if (Grid.IsEmpty() || !std::isfinite(PixelsPerPoint) || PixelsPerPoint <= 0) return std::nullopt;
    const double ppp = PixelsPerPoint;
    // Adding half a spacing before truncating picks the nearest point. With 4 pixels per point, x
    // = 5 gives 7/4 = 1.75, so 1, and x = 6 gives 2. Clamping then maps pixels past either edge to
    // the edge points.
    const double cx = std::trunc((x + ppp / 2) / ppp);
    const double cy = std::trunc((y + ppp / 2) / ppp);
    const int32_t column = int32_t(std::clamp(cx, 0.0, double(Grid.NetSizeX() - 1)));
    const int32_t row = int32_t(std::clamp(cy, 0.0, double(Grid.NetSizeY() - 1)));
    return QPoint(column, row);
}

// The inverse of CanvasToPointIndex, rounded to whole pixels.
QPoint TDefineNet::PointIndexToCanvas(QPoint p) const {
    return QPoint(Round32(p.x() * PixelsPerPoint), Round32(p.y() * PixelsPerPoint));
}

// A zero painted width or height gives 0 on that axis.
TDoublePoint TDefineNet::CanvasToFraction(QPoint pixel) const {
    const double w = m_paintedSize.width(), h = m_paintedSize.height();
    return MakeDoublePoint(w > 0 ? pixel.x() / w : 0.0, h > 0 ? pixel.y() / h : 0.0);
}

QPoint TDefineNet::FractionToCanvas(const TDoublePoint& fraction) const {
    return QPoint(Round32(fraction.X * m_paintedSize.width()), Round32(fraction.Y * m_paintedSize.height()));
}

// Linear between the geo reference corners. For example, fraction 0.5 between TopLeftX 100 and
// BottomRightX 300 gives 200.
TDoublePoint TDefineNet::CanvasToWorld(QPoint pixel) const {
    const TDoublePoint f = CanvasToFraction(pixel);
    return MakeDoublePoint(f.X * (Grid.GeoRefBottomRightX - Grid.GeoRefTopLeftX) + Grid.GeoRefTopLeftX,
                           f.Y * (Grid.GeoRefBottomRightY - Grid.GeoRefTopLeftY) + Grid.GeoRefTopLeftY);
}

// Unrounded grid units, unlike the nearest point from CanvasToPointIndex.
TDoublePoint TDefineNet::CanvasToGridUnits(QPoint pixel) const {
    return MakeDoublePoint(pixel.x() / PixelsPerPoint, pixel.y() / PixelsPerPoint);
}

// The far edges count as inside: x equal to the painted width is not outside, and Clamped keeps it
// there as well.
bool TDefineNet::Outside(int32_t x, int32_t y) const {
    return x < 0 || x > m_paintedSize.width() || y < 0 || y > m_paintedSize.height();
}

QPoint TDefineNet::Clamped(int32_t x, int32_t y) const {
    return QPoint(std::clamp(x, 0, m_paintedSize.width()), std::clamp(y, 0, m_paintedSize.height()));
}

// ---------------------------------------------------------------- colouring

bool TDefineNet::Spectrum() const {
    // Read from the registry on each call; DrawHeights reads it once per draw.
    return TWinRegistry().ReadBool("LandscapeDisplay", "RGB", false);
}

// The checks run in order: heights below -1000 are white even on water, then water is blue, then
// the ramp or spectrum applies. A zero height range uses 1000, so a flat map maps to fraction 0.
// For example, min 100, max 300 and height 250 give ramp fraction 0.75. A non-finite channel
// yields 0, which is transparent.
QRgb TDefineNet::HeightColor(const TGridPoint& point, bool spectrum) const {
    const double h = point.Height;
    if (h < -1000) return OpaqueWhite;
    if (point.Water) return OpaqueBlue;
    TRampColor c;
    if (spectrum) {
        c = TColorRamp::SpectrumColor(h, Grid.MinHeight, Grid.MaxHeight);
    } else {
        double range = Grid.MaxHeight - Grid.MinHeight;
        if (range == 0) range = 1000;
        c = ColorRamp.RampColor((h - Grid.MinHeight) / range);
    }
    if (!std::isfinite(c.R) || !std::isfinite(c.G) || !std::isfinite(c.B)) return 0;
    return qRgba(ChannelOf(c.R), ChannelOf(c.G), ChannelOf(c.B), 255);
}

void TDefineNet::PumpEvents() {
    // Paint and timer events keep coming; user input waits until the work is done.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    const qint64 now = clock.elapsed();
    if (now - m_lastPump < 15) return;
    m_lastPump = now;
    TEventPump::Pump();
}

// Sends a range message only when the range differs from the one last sent by UpdateHeightRange.
void TDefineNet::ReportChangedHeightRange() {
    const std::pair<double, double> range{Grid.MinHeight, Grid.MaxHeight};
    if (range != m_reportedRange) UpdateHeightRange();
}

// Returns false while sizing, or when a draw of the heights is already running. The area is given
// in grid point indices.
bool TDefineNet::DrawHeights(bool all, QRect area) {
    if (m_sizing) return false;
    // Every height change is drawn: what shows the range (the editor's spins) follows it here.
    ReportChangedHeightRange();
    TReentryGuard running(m_inHeights);
    if (!running) return false;
    TBusyCursor cursor;
    // Progress is reset to 0 on every exit, including exceptions. Errors raised inside the
    // destructor are swallowed.
    struct TEndProgress {
        TDefineNet* Map;
        ~TEndProgress() {
            try {
                Map->SendMapMessage(MSG_MAP_DRAW_PROGRESS, 0, 0);
            } catch (...) {
            }
        }
    } endProgress{this};
    Guarded("DrawHeights", [&] {
        // Pads for the partial repaint in DrawTheBitmap. For example, 12 pixels per point gives e
        // = 4 + 1 = 5, so the pads are 2 and 3; 3 pixels per point gives e = max(1, 2) + 1 = 3, so
        // the pads are 1 and 2.
        const int e = std::max(int(Trunc32(PixelsPerPoint)) / 3, 2) + 1;
        RedrawPadLow = e / 2;
        RedrawPadHigh = e - e / 2;
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        QImage& layer = m_layers[mlHeights].Bitmap;
        // A new grid size reallocates the layer here, and a failed allocation throws inside
        // Guarded.
        if (layer.size() != QSize(cols, rows)) layer = NewLayer(QSize(cols, rows));
        if (cols == 0 || rows == 0) return;
        int left = 0, top = 0, right = cols - 1, bottom = rows - 1;
        // A partial area is clipped to the grid.
        if (!all) {
            left = std::max(area.left(), 0);
            top = std::max(area.top(), 0);
            right = std::min(area.right(), cols - 1);
            bottom = std::min(area.bottom(), rows - 1);
        }
        const bool spectrum = Spectrum();
        double range = Grid.MaxHeight - Grid.MinHeight;
        if (range == 0) range = 1000;
        // The progress denominator; a single row or column would make it zero.
        double n = double(right - left) * double(bottom - top);
        if (n == 0) n = 1;
        // Darkening by the mask applies only while the mask tool is current and a mask bitmap
        // exists.
        const bool masked = CurrentTool == etMask && !MaskBitmap.isNull();
        const double minHeight = Grid.MinHeight;
        // The plain path colours ordinary points through the ramp directly rather than through
        // HeightColor.
        const bool plain = !spectrum && !masked;
        const auto rampPixel = [&](const TGridPoint& p) {
            const TRampColor c = ColorRamp.RampColor((p.Height - minHeight) / range);
            return std::isfinite(c.R) ? qRgba(ChannelOf(c.R), ChannelOf(c.G), ChannelOf(c.B), 255) : QRgb(0);
        };
        // A mask red value of 255 leaves the pixel as it is, and 0 turns it black. For example,
        // red 127 gives d of about 0.502, so a channel of 200 becomes (0.784 - 0.502) * 255, about
        // 71. The mask is sampled scaled to its own size.
        const auto pixelOf = [&](const TGridPoint& p, int maskX, int j) {
            if (plain && p.Height >= -1000 && !p.Water) return rampPixel(p);
            QRgb pixel = HeightColor(p, spectrum);
            if (masked && p.Height >= -1000 && !p.Water && pixel != 0) {
                const int maskY = Round32(double(MaskBitmap.height() - 1) * j / rows);
                const double d = (255 - qRed(MaskBitmap.pixel(maskX, maskY))) / 255.0;
                auto darken = [d](int v) { return ChannelOf(std::clamp(v / 255.0 - d, 0.0, 1.0)); };
                pixel = qRgba(darken(qRed(pixel)), darken(qGreen(pixel)), darken(qBlue(pixel)), 255);
            }
            return pixel;
        };
        // Bands of about a million points: within a band, blocks of rows are
        // coloured on every core (each pixel is written by one thread from the
        // grid alone); between bands the progress moves and events are pumped,
        // never while other threads read the grid.
        const int bandColumns = int(std::clamp<int64_t>((int64_t(1) << 20) / (bottom - top + 1), 16, cols));
        constexpr int BlockRows = 32;
        // Blocks of rows rounded up; rows 0 to 99 give (99 + 32) / 32 = 4 blocks.
        const int64_t blocks = (bottom - top + BlockRows) / BlockRows;
        int lastPercent = -1;
        for (int first = left; first <= right; first += bandColumns) {
            // A handler run by the pump may have replaced the grid or the layer.
            if (Grid.NetSizeX() != cols || Grid.NetSizeY() != rows || layer.size() != QSize(cols, rows))
                break;
            const int last = std::min(right, first + bandColumns - 1);
            for (int i = first; i <= last; ++i) {
                // This works out to the share of columns done across the area. A message goes out
                // only when the percent changes, and since its handlers may run, the grid is
                // checked again below.
                const int percent = int(Round((i - left) * 100.0 * (bottom - top) / n));
                if (percent != lastPercent) {
                    SendMapMessage(MSG_MAP_DRAW_PROGRESS, percent, 0);
                    lastPercent = percent;
                }
            }
            if (Grid.NetSizeX() != cols || Grid.NetSizeY() != rows || layer.size() != QSize(cols, rows))
                break;
            // Taken for each band after the checks, since a handler may have replaced the layer's
            // image.
            uchar* bits = layer.bits();
            const qsizetype stride = layer.bytesPerLine();
            const THeightGrid& grid = Grid;
            // Each block owns rows j0 to j1 of the band's columns, so no two workers write the
            // same pixel.
            ParallelFor(blocks, WorkerCount(), [&](int64_t block, int) {
                const int j0 = top + int(block) * BlockRows, j1 = std::min(bottom, j0 + BlockRows - 1);
                for (int i = first; i <= last; ++i) {
                    // Grid data is per column, indexed by row j.
                    const TGridPoint* column = grid.ColumnData(i);
                    if (plain) {
                        for (int j = j0; j <= j1; ++j) {
                            const TGridPoint& p = column[j];
                            reinterpret_cast<QRgb*>(bits + j * stride)[i] =
                                p.Height >= -1000 && !p.Water ? rampPixel(p) : HeightColor(p, false);
                        }
                        continue;
                    }
                    // The mask column is computed once per grid column.
                    const int maskX = masked ? Round32(double(MaskBitmap.width() - 1) * i / cols) : 0;
                    for (int j = j0; j <= j1; ++j)
                        reinterpret_cast<QRgb*>(bits + j * stride)[i] = pixelOf(column[j], maskX, j);
                }
            });
            // Pumped only after every worker of the band has finished.
            PumpEvents();
        }
    });
    update();
    return true;
}

// Clears the layer and redraws the mesh lines. A mesh that is not positive and finite leaves the
// layer transparent.
bool TDefineNet::DrawGridLayer() {
    if (m_sizing) return false;
    TReentryGuard running(m_inGrid);
    if (!running) return false;
    Guarded("DrawGridLayer", [&] {
        QImage& layer = m_layers[mlGrid].Bitmap;
        if (layer.isNull()) return;
        layer.fill(Qt::transparent);
        const double mesh = Grid.GridMeshSize;
        if (!(mesh > 0) || !std::isfinite(mesh)) return;
        QPainter painter(&layer);
        // The first ten lines are dark blue and later ones lighter blue, with GridAlpha clamped to
        // 0..255 as their alpha.
        auto penFor = [this](int line) {
            QColor c = line < 10 ? QColor(0, 0, 127) : QColor(0, 0, 255);
            c.setAlpha(std::clamp(GridAlpha, 0, 255));
            return QPen(c, 1);
        };
        // Line c sits at round((offset + c * mesh) / geoExtent * extent). For example, offset 0,
        // mesh 100, extent 1000 and a width of 500 put lines every 50 pixels, from 0 to 500.
        // Negative positions become -1, just off the map.
        auto lines = [&](double offset, double geoExtent, int extent, bool vertical) {
            if (!(geoExtent > 0) || !std::isfinite(geoExtent)) return;
            for (int c = 0; c < MaxGridLines; ++c) {
                const double pos = std::nearbyint((offset + c * mesh) / geoExtent * extent);
                if (!std::isfinite(pos) || pos > extent) break;
                const int v = int(std::max(pos, -1.0));
                painter.setPen(penFor(c));
                if (vertical) painter.drawLine(v, 0, v, layer.height() - 1);
                else painter.drawLine(0, v, layer.width() - 1, v);
            }
        };
        // Absolute extents let reversed geo corners draw the same lines.
        lines(Grid.GridMeshOffsetX, std::abs(Grid.GeoRefBottomRightX - Grid.GeoRefTopLeftX), layer.width(), true);
        lines(Grid.GridMeshOffsetY, std::abs(Grid.GeoRefBottomRightY - Grid.GeoRefTopLeftY), layer.height(), false);
    });
    update();
    return true;
}

bool TDefineNet::DrawTheBitmap(bool all, QRect area) {
    if (m_sizing) return false;
    TReentryGuard running(m_inRedraw);
    if (!running) return false;
    TBusyCursor cursor;
    Guarded("DrawTheBitmap", [&] {
        // Points outside the box were coloured for the old range: an edit that
        // changed the range recolours the whole map.
        const std::pair<double, double> range{Grid.MinHeight, Grid.MaxHeight};
        ReportChangedHeightRange();
        // Recolouring the whole map at a new range also repaints all of it.
        if (ShowHeights && range != m_heightsRange) all = true;
        if (all) {
            update();
        } else {
            // The area, in point indices, becomes pixels padded by the RedrawPad values from the
            // last DrawHeights.
            const double ppp = PixelsPerPoint;
            update(QRect(QPoint(Round32(area.left() * ppp - RedrawPadLow), Round32(area.top() * ppp - RedrawPadLow)),
                         QPoint(Round32(area.right() * ppp + RedrawPadHigh),
                                Round32(area.bottom() * ppp + RedrawPadHigh))));
        }
        // The range is recorded only after a full draw that ran. Until then, every redraw keeps
        // forcing a full one.
        if (ShowHeights && DrawHeights(all, area) && all) m_heightsRange = range;
        // The overlay picture is decoded once; a missing file only leaves the overlay out.
        if (ShowOverlay && (!HasOverlay || m_overlayDecodedFrom != OverlayFileName)) LoadOverlay(OverlayFileName);
        // Grid and objects are drawn only when CurrentTID is not negative.
        if (ShowGrid && CurrentTID >= 0) DrawGridLayer();
        if (ShowObjects && ObjectLayerEnabled && CurrentTID >= 0) DrawPolygonLayer();
        if (ShowRuler) DrawRuler();
        // Each redraw clears the selection.
        ClearSelection();
    });
    return true;
}

// ---------------------------------------------------------------- layers and pictures

void TDefineNet::SetShowHeights(bool value) {
    // Each show setter stores the flag, sets the layer's visibility and repaints; the layer
    // content itself is not redrawn.
    ShowHeights = value;
    m_layers[mlHeights].Visible = value;
    update();
}

void TDefineNet::SetShowBackground(bool value) {
    ShowBackground = value;
    m_layers[mlBackground].Visible = value;
    update();
}

void TDefineNet::SetShowOverlay(bool value) {
    ShowOverlay = value;
    m_layers[mlOverlay].Visible = value;
    update();
}

void TDefineNet::SetShowGrid(bool value) {
    ShowGrid = value;
    m_layers[mlGrid].Visible = value;
    update();
}

void TDefineNet::SetShowRuler(bool value) {
    ShowRuler = value;
    m_layers[mlRuler].Visible = value;
    update();
}

void TDefineNet::SetShowCamera(bool value) {
    ShowCamera = value;
    m_layers[mlCamera].Visible = value;
    // The camera tool's drawing is refreshed along with its visibility.
    LocPaintDrawTool();
    update();
}

// paintEvent skips a layer whose alpha is 0 or below and caps it at 255.
void TDefineNet::SetHeightsAlpha(int32_t alpha) {
    HeightsAlpha = alpha;
    m_layers[mlHeights].MasterAlpha = alpha;
    update();
}

// A file that cannot be read leaves the previous background. The picture keeps its own size and is
// stretched over the map when painted.
bool TDefineNet::LoadBackground(const QString& fileName) {
    QImage picture(fileName);
    if (picture.isNull()) return false;
    m_layers[mlBackground].Bitmap = picture.convertToFormat(QImage::Format_ARGB32);
    HasBackground = true;
    update();
    return true;
}

bool TDefineNet::LoadOverlay(const QString& fileName) {
    // The name is recorded even when loading fails, and the previous picture stays. A later redraw
    // with the overlay shown then tries this file again.
    OverlayFileName = fileName;
    QImage picture(fileName);
    if (picture.isNull()) return false;
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    m_layers[mlOverlay].Bitmap = picture;
    // Kept for GetOverlayColor.
    OverlayLookup = picture;
    m_overlayDecodedFrom = fileName;
    HasOverlay = true;
    update();
    return true;
}

// Scales the canvas pixel into the overlay picture. For example, a 200-pixel-wide picture over an
// 800-pixel map gives trunc(0.25 * 401) = 100 for x = 401. Returns the colour without alpha, or no
// value when the pixel is off the picture.
std::optional<uint32_t> TDefineNet::GetOverlayColor(int32_t x, int32_t y) const {
    if (OverlayLookup.isNull() || m_paintedSize.isEmpty()) return std::nullopt;
    const double lx = std::trunc(double(OverlayLookup.width()) / m_paintedSize.width() * x);
    const double ly = std::trunc(double(OverlayLookup.height()) / m_paintedSize.height() * y);
    if (lx < 0 || ly < 0 || lx >= OverlayLookup.width() || ly >= OverlayLookup.height()) return std::nullopt;
    const QRgb c = OverlayLookup.pixel(int(lx), int(ly));
    return RGBColor(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)));
}

// One shape per slot; setting a slot replaces the shape it held.
void TDefineNet::SetTransient(TTransientSlot slot, const TTransientShape& shape) {
    m_transient[slot] = shape;
    update();
}

void TDefineNet::ClearTransient(TTransientSlot slot) {
    // Repaints only when a shape was actually removed.
    if (m_transient.erase(slot)) update();
}

// Layers are drawn in array order over a white fill, each stretched into the painted rectangle.
// This scales the one-pixel-per-point heights layer up to the map.
void TDefineNet::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.fillRect(rect(), Qt::white);
    const QRect map(QPoint(0, 0), m_paintedSize);
    for (const TLayer& layer : m_layers) {
        if (!layer.Visible || layer.Bitmap.isNull() || layer.MasterAlpha <= 0) continue;
        painter.setOpacity(layer.Opaque ? 1.0 : std::min(layer.MasterAlpha, 255) / 255.0);
        painter.drawImage(map, layer.Bitmap);
    }
    painter.setOpacity(1.0);
    for (const auto& [slot, shape] : m_transient) {
        if (shape.Points.isEmpty()) continue;
        // Inverted shapes draw white in difference mode, so they show against any colour beneath.
        painter.setCompositionMode(shape.Invert ? QPainter::CompositionMode_Difference
                                                : QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(shape.Invert ? QColor(Qt::white) : shape.Color, shape.Width));
        painter.setBrush(Qt::NoBrush);
        if (shape.Dots) painter.drawPoints(shape.Points);
        else if (shape.Closed) painter.drawPolygon(shape.Points);
        else painter.drawPolyline(shape.Points);
    }
    if (hasFocus()) {
        // Round the part in sight, as the map is mostly larger than its scroll
        // box; a plain outline, as the style's focus frame would tint the colours.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipping(false);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(visibleRegion().boundingRect().adjusted(1, 1, -1, -1));
    }
}

void TDefineNet::focusInEvent(QFocusEvent* event) {
    // Repaints so the focus frame appears.
    QWidget::focusInEvent(event);
    update();
}

void TDefineNet::focusOutEvent(QFocusEvent* event) {
    // Repaints so the focus frame goes.
    QWidget::focusOutEvent(event);
    update();
}

void TDefineNet::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (hasFocus()) update(); // scrolled: the focus frame follows the part in sight
}

// ---------------------------------------------------------------- messages

void TDefineNet::SendMapMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    // Receivers get this map as the sender.
    m.Sender = this;
    MessageBus::Instance().Broadcast(m, MessageBus::FailurePolicy::ReportAndContinue);
}

void TDefineNet::EnableUndo() {
    Guarded("EnableUndo", [&] { SendMapMessage(MSG_MAP_UNDO_ENABLED); });
}

void TDefineNet::DisableUndo() {
    Guarded("DisableUndo", [&] { SendMapMessage(MSG_MAP_UNDO_DISABLED); });
}

void TDefineNet::UpdateHeightRange() {
    // Stored before sending, so ReportChangedHeightRange stops repeating the same range.
    m_reportedRange = {Grid.MinHeight, Grid.MaxHeight};
    Guarded("UpdateHeightRange", [&] { SendMapMessage(MSG_MAP_HEIGHT_RANGE); });
}

void TDefineNet::SetDisplaySection(bool show) {
    Guarded("SetDisplaySection", [&] { SendMapMessage(MSG_MAP_SECTION_SHOW, show ? 1 : 0); });
}

void TDefineNet::SendShowFileMsg(int32_t polygonId, int32_t layerType) {
    Guarded("SendShowFileMsg", [&] { SendMapMessage(MSG_MAP_FILE_LINK, polygonId, layerType); });
}

void TDefineNet::SendPopupMenuMsg(bool selected, TSelectionKind kind) {
    // MakeMapParam packs two values into one message parameter.
    Guarded("SendPopupMenuMsg", [&] { SendMapMessage(MSG_MAP_SELECTION, MakeMapParam(selected ? 1 : 0, kind)); });
}

void TDefineNet::SendPositionMsg(TCameraChange kind) {
    Guarded("SendPositionMsg", [&] { SendMapMessage(MSG_MAP_CAMERA_MOVED, kind); });
}

// ---------------------------------------------------------------- tool switch and mouse dispatch

void TDefineNet::SetToolInUse(TEditTool tool, QMenu* menu) {
    Guarded("SetToolInUse", [&] {
        // etKeep swaps only the popup menu.
        if (tool == etKeep) {
            // Only the popup menu changes; the tool keeps its state (a painted mask stays).
            PopupMenu = menu;
            return;
        }
        // Switching to any other tool clears the section list, stops an unfinished manual contour
        // and ends any camera drag.
        ClearSectionList();
        switch (CurrentTool) {
        case etManualContour:
            if (ContourInProgress) StopManualContour();
            break;
        case etCamera:
            DragCamera = DragTarget = DragFieldOfView = RotateTarget = false;
            break;
        default:
            break;
        }
        // CurrentTool must change before the redraw: DrawHeights darkens by the mask only while
        // the mask is the tool.
        const bool leavingMask = CurrentTool == etMask && tool != etMask;
        CurrentTool = tool;
        // Redrawn once the mask is no longer the tool, so its darkening goes.
        if (leavingMask) {
            DrawTheBitmap(true);
            update();
        }
        // The section display shows only for the section tool.
        SetDisplaySection(tool == etSection);
        // Entering the mask tool resets the mask bitmap. The polygon and line tools flag that a
        // new object starts with the next press.
        if (tool == etMask) ResetMaskBitmap();
        else if (tool == etTerrainPolygon) NewPolygonPending = true;
        else if (tool == etTerrainLine) NewLinePending = true;
        PopupMenu = menu;
    });
}

void TDefineNet::ForceMouseUp() {
    // Ends a held press as a left release at the last pointer position. The next press is then
    // swallowed.
    if (MouseHeld) MouseUp(Qt::LeftButton, Qt::NoModifier, LastMouse.x(), LastMouse.y());
    SkipNextPress = true;
}

void TDefineNet::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers /*shift*/, int32_t x, int32_t y) {
    Guarded("MouseDown", [&] {
        LastMouse = QPoint(x, y);
        // The height tools ignore presses off the map.
        if ((CurrentTool == etSpotHeight || CurrentTool == etDefaultHeight) && Outside(x, y)) return;
        if (SkipNextPress) {
            // A swallowed press only redraws the polygon layer.
            SkipNextPress = false;
            DrawPolygonLayer();
            return;
        }
        MouseHeld = true;
        // Tools receive clamped points, so a press just past the edge acts on the edge.
        const QPoint p = Clamped(x, y);
        switch (CurrentTool) {
        case etManualContour:
            // A left press starts or extends the contour, and any other button stops it.
            if (button == Qt::LeftButton) {
                StartManualContour(p.x(), p.y());
            } else {
                StopManualContour();
                ContourSkipPress = false;
            }
            break;
        case etLevelArea:
        case etInterpolate: StartBox(p.x(), p.y()); break;
        case etSection: StartSection(p.x(), p.y()); break;
        case etMask:
            // A right press applies the mask.
            if (button == Qt::RightButton) ApplyMask();
            break;
        case etTerrainPolygon: TerrainPolygonPress(button, p.x(), p.y()); break;
        case etSelect: SelectObjectAt(button, p.x(), p.y()); break;
        case etTerrainLine: TerrainLinePress(button, p.x(), p.y()); break;
        case etCamera: LocPaintBoxMouseDown(button, p.x(), p.y()); break;
        case etRuler: StartRuler(p.x(), p.y()); break;
        default: break;
        }
    });
}

void TDefineNet::MouseMove(Qt::KeyboardModifiers /*shift*/, int32_t x, int32_t y) {
    Guarded("MouseMove", [&] {
        LastMouse = QPoint(x, y);
        if ((CurrentTool == etSpotHeight || CurrentTool == etDefaultHeight) && Outside(x, y)) return;
        if (!Outside(x, y)) {
            try {
                // Pointer info carries the grid point and the canvas pixel, each packed into one
                // parameter, and is sent only over the map.
                if (const auto point = CanvasToPointIndex(x, y))
                    SendMapMessage(MSG_MAP_POINTER_INFO, MakeMapParam(point->x(), point->y()), MakeMapParam(x, y));
            } catch (...) {
                // A read-out that fails must not stop the tool.
            }
        }
        // Tools see moves only while a button is held.
        if (!MouseHeld) return;
        const QPoint p = Clamped(x, y);
        switch (CurrentTool) {
        case etManualContour: MoveManualContour(p.x(), p.y()); break;
        case etLevelArea:
        case etInterpolate: MoveBox(p.x(), p.y()); break;
        case etSection: MoveSection(p.x(), p.y()); break;
        case etMask: MoveMask(p.x(), p.y()); break;
        case etTerrainPolygon:
        case etTerrainLine: RubberLineMove(p.x(), p.y()); break;
        case etSelect: DragSelected(p.x(), p.y()); break;
        case etCamera: LocPaintBoxMouseMove(p.x(), p.y()); break;
        case etRuler: MoveRuler(p.x(), p.y()); break;
        default: break;
        }
    });
}

void TDefineNet::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers /*shift*/, int32_t x, int32_t y) {
    Guarded("MouseUp", [&] {
        LastMouse = QPoint(x, y);
        if ((CurrentTool == etSpotHeight || CurrentTool == etDefaultHeight) && Outside(x, y)) return;
        if (!MouseHeld) return;
        MouseHeld = false;
        const QPoint p = Clamped(x, y);
        switch (CurrentTool) {
        case etSpotHeight: DoSpotHeight(p.x(), p.y()); break;
        case etDefaultHeight: DoDefaultHeight(p.x(), p.y()); break;
        case etAutoContour: AutoContourDrawBegin(p.x(), p.y()); break;
        case etLevelArea:
            EndBox(p.x(), p.y());
            DoLevelHeight(p.x(), p.y());
            break;
        case etInterpolate:
            EndBox(p.x(), p.y());
            DoInterpolation(p.x(), p.y());
            break;
        case etSection: EndSection(); break;
        case etFlood: DoFlood(p.x(), p.y()); break;
        case etTerrainPolygon: StopTerrainPolygon(button, p.x(), p.y()); break;
        case etModel: DoModel(p.x(), p.y()); break;
        case etSelect: DropSelected(); break;
        case etTerrainLine: StopTerrainLine(button, p.x(), p.y()); break;
        case etCamera: LocPaintBoxMouseUp(); break;
        case etFileLink:
            // DoFile runs at the clamped point only when no file link is found at the raw pointer
            // position.
            if (FileLinksActive && !FileLinkAt(x, y, true)) DoFile(p.x(), p.y());
            break;
        case etRuler: SendMapMessage(MSG_MAP_RULER_END); break;
        default: break;
        }
    });
}

void TDefineNet::DblClick() {
    // Works at the last pointer position and selects the object there first.
    Guarded("DblClick", [&] {
        const int x = LastMouse.x(), y = LastMouse.y();
        SelectObjectAt(Qt::LeftButton, x, y);
        MouseHeld = false;
        switch (CurrentTool) {
        case etSection: FinishSection(); break;
        case etTerrainPolygon:
            DblClickSelect();
            StopTerrainPolygon(Qt::RightButton, x, y);
            // The press that mouseDoubleClickEvent sends right after this is swallowed.
            SkipNextPress = true;
            break;
        case etSelect:
            DblClickSelect();
            SkipNextPress = true;
            break;
        case etTerrainLine:
            DblClickSelect();
            StopTerrainLine(Qt::RightButton, x, y);
            SkipNextPress = true;
            break;
        default: break;
        }
        // The other tools also open a file link found under the pointer.
        if (CurrentTool != etSection && CurrentTool != etTerrainPolygon && CurrentTool != etTerrainLine &&
            FileLinksActive)
            FileLinkAt(x, y, false);
    });
}

// Qt sends press, release, double-click (in place of the second press),
// release; the tools expect Down, Up, DblClick, Down, Up.
void TDefineNet::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TDefineNet::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A double click with another button acts as a plain press.
    if (event->button() == Qt::LeftButton) DblClick();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TDefineNet::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseUp(event->button(), event->modifiers(), p.x(), p.y());
    // The menu opens after MouseUp, so the tool has handled the release first.
    if (event->button() == Qt::RightButton && PopupMenu) PopupMenu->popup(event->globalPosition().toPoint());
}

// The keyboard's right click: the popup menu of the selected object, and the
// end of a contour or the mask, which a right click finishes; at the pointer
// when it is over the map in sight, otherwise in the middle of that part.
void TDefineNet::keyPressEvent(QKeyEvent* event) {
    // The Menu key alone or Shift+F10; any other key gets the default handling.
    const bool menuKey = (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    const bool finishes = CurrentTool == etManualContour || CurrentTool == etMask;
    if (!menuKey || (!PopupMenu && !finishes)) return QWidget::keyPressEvent(event);
    const QRect inSight = visibleRegion().boundingRect();
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    const QPoint at = inSight.contains(pointer) ? pointer : inSight.center();
    // A synthetic right press and release finishes the contour or applies the mask.
    if (finishes) {
        MouseDown(Qt::RightButton, Qt::NoModifier, at.x(), at.y());
        MouseUp(Qt::RightButton, Qt::NoModifier, at.x(), at.y());
    }
    if (PopupMenu) PopupMenu->popup(mapToGlobal(at));
}

void TDefineNet::mouseMoveEvent(QMouseEvent* event) {
    // With mouse tracking on, moves arrive without buttons too, so pointer info keeps flowing
    // while the pointer hovers.
    const QPoint p = event->position().toPoint();
    MouseMove(event->modifiers(), p.x(), p.y());
}

} // namespace o4
