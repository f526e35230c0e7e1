#include "common/Hemibtn.h"

#include "common/ControlsAccessible.h"
#include "common/DelphiMath.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace o4 {

namespace {

constexpr double kInvSqrt3 = 0.5773502692;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

uint32_t RgbOf(TColorRef c) { return ColorToQColor(c).rgb() & 0xFFFFFF; }

// A W x H window onto 32-bit pixels, either its own or a rectangle of a QImage.
// Every write is clipped to the window, so no picture step can reach past the
// button, whatever its size. Values are 0x00RRGGBB.
class TRaster {
public:
    TRaster(int w, int h, uint32_t fill)
        : m_store(size_t(std::max(w, 0)) * std::max(h, 0), 0xFF000000u | fill), m_base(m_store.data()),
          m_stride(std::max(w, 0)), m_w(w), m_h(h), m_owning(true) {}
    TRaster(QImage& image, const QRect& area) : m_w(area.width()), m_h(area.height()) {
        m_stride = image.bytesPerLine() / 4;
        m_base = reinterpret_cast<uint32_t*>(image.bits()) + qsizetype(area.y()) * m_stride + area.x();
    }
    TRaster(const TRaster& o)
        : m_store(o.m_store), m_base(o.m_owning ? m_store.data() : o.m_base), m_stride(o.m_stride), m_w(o.m_w),
          m_h(o.m_h), m_owning(o.m_owning) {}
    TRaster& operator=(const TRaster&) = delete;
    int W() const { return m_w; }
    int H() const { return m_h; }
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < m_w && y < m_h; }
    void Put(int64_t x, int64_t y, uint32_t c) {
        if (Inside(x, y)) m_base[y * m_stride + x] = 0xFF000000u | c;
    }
    uint32_t Get(int x, int y) const { return m_base[qsizetype(y) * m_stride + x] & 0xFFFFFF; }
    void Fill(uint32_t c) {
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x) Put(x, y, c);
    }
    template <typename Op> void Combine(const TRaster& other, Op op) {
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x) Put(x, y, op(Get(x, y), other.Get(x, y)) & 0xFFFFFF);
    }
    void And(const TRaster& o) { Combine(o, [](uint32_t a, uint32_t b) { return a & b; }); }
    void AndNot(const TRaster& o) { Combine(o, [](uint32_t a, uint32_t b) { return a & ~b; }); }
    void Or(const TRaster& o) { Combine(o, [](uint32_t a, uint32_t b) { return a | b; }); }
    void CopyNot(const TRaster& o) { Combine(o, [](uint32_t, uint32_t b) { return ~b; }); }
    bool IsBlack(int64_t x, int64_t y) const { return Inside(x, y) && Get(int(x), int(y)) == kBlack; }

private:
    std::vector<uint32_t> m_store;
    uint32_t* m_base = nullptr;
    qsizetype m_stride = 0;
    int m_w, m_h;
    bool m_owning = false;
};

// The ellipse bounded by (x1, y1, x2, y2), right and bottom edges excluded:
// a pixel belongs to it when its centre lies inside.
struct TEllipse {
    double cx, cy, rx, ry;
    TEllipse(int x1, int y1, int x2, int y2)
        : cx((x1 + x2) / 2.0), cy((y1 + y2) / 2.0), rx((x2 - x1) / 2.0), ry((y2 - y1) / 2.0) {}
    bool Contains(int x, int y) const {
        if (rx <= 0 || ry <= 0) return false;
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        return u * u + v * v <= 1.0;
    }
};

void FillEllipse(TRaster& r, const TEllipse& e, uint32_t c) {
    for (int y = 0; y < r.H(); ++y)
        for (int x = 0; x < r.W(); ++x)
            if (e.Contains(x, y)) r.Put(x, y, c);
}

void FrameEllipse(TRaster& r, const TEllipse& e, uint32_t c) {
    for (int y = 0; y < r.H(); ++y)
        for (int x = 0; x < r.W(); ++x)
            if (e.Contains(x, y) && (!e.Contains(x - 1, y) || !e.Contains(x + 1, y) ||
                                     !e.Contains(x, y - 1) || !e.Contains(x, y + 1)))
                r.Put(x, y, c);
}

// Black shape on white.
TRaster EllipseMask(int w, int h, int x1, int y1, int x2, int y2) {
    TRaster r(w, h, kWhite);
    FillEllipse(r, TEllipse(x1, y1, x2, y2), kBlack);
    return r;
}

// One bevel ring: the quarter path of the inset ellipse by the midpoint
// algorithm, shaded as a bent strip around each path point and mirrored into
// the four quadrants. Light comes from the upper left and in front.
void DrawRing(TRaster& r, int inset, bool raised, int bw) {
    const double rx = (r.W() - 2.0 * inset - 1) / 2.0;
    const double ry = (r.H() - 2.0 * inset - 1) / 2.0;
    const double cx = inset + rx, cy = inset + ry;
    const int h = int(Ceil(bw / 2.0)) + 1;
    const double s = raised ? 1.0 : -1.0;
    const double rx2 = rx * rx, ry2 = ry * ry;

    auto shadeBlock = [&](double px, double py) {
        const int64_t bx = Round(px), by = Round(py);
        for (int p = -h; p <= h; ++p)
            for (int q = -h; q <= h; ++q) {
                const double ox = double(bx + p), oy = double(by + q);
                const double rr = std::sqrt(ox * ox + oy * oy);
                for (int sx = -1; sx <= 1; sx += 2)
                    for (int sy = -1; sy <= 1; sy += 2) {
                        const double ex = sx * ox, ey = sy * oy; // offset from the centre, screen axes
                        // horizontal away from the centre, vertical towards it; on
                        // the centre line each mirror half takes its own side, so an
                        // even-sized ring (a centre between two columns) has no seam
                        const bool right = ex != 0 ? ex > 0 : sx > 0;
                        const int64_t X = right ? Ceil(cx + ex) : Floor(cx + ex);
                        const int64_t Y = ey >= 0 ? Floor(cy + ey) : Ceil(cy + ey);
                        double nx = 0, ny = 0, nz = 1; // the very centre faces the viewer
                        if (rr > 0) {
                            const double k = rr * std::sqrt(2.0);
                            nx = s * ex / k;
                            ny = s * ey / k;
                            nz = rr / k;
                        }
                        const int64_t g = std::clamp<int64_t>(128 + Round(128 * (-nx - ny + nz) * kInvSqrt3), 0, 255);
                        r.Put(X, Y, uint32_t(g) * 0x010101u);
                    }
            }
    };

    double x = 0, y = ry;
    double d1 = ry2 - rx2 * ry + 0.25 * rx2;
    while ((x + 1) * ry2 < (y - 0.5) * rx2) {
        shadeBlock(x, y);
        if (d1 < 0) {
            d1 += ry2 * (2 * x + 3);
        } else {
            d1 += ry2 * (2 * x + 3) + rx2 * (-2 * y + 2);
            y -= 1;
        }
        x += 1;
    }
    double d2 = ry2 * (x + 0.5) * (x + 0.5) + rx2 * (y - 1) * (y - 1) - rx2 * ry2;
    while (y > 0) {
        shadeBlock(x, y);
        if (d2 > 0) {
            d2 += rx2 * (-2 * y + 3);
        } else {
            d2 += ry2 * (2 * x + 2) + rx2 * (-2 * y + 3);
            x += 1;
        }
        y -= 1;
    }
}

// c + Round(c x I), clamped; I is bounded first so that a huge AttenControl
// saturates instead of overflowing the rounding.
uint32_t ShadeChannel(uint32_t c, double intensity) {
    double v = c * intensity;
    if (!(v == v)) v = 0;
    v = std::clamp(v, -1024.0, 1024.0);
    return uint32_t(std::clamp<int64_t>(Round(v) + c, 0, 255));
}

uint32_t Shade(uint32_t rgb, double intensity) {
    return (ShadeChannel((rgb >> 16) & 0xFF, intensity) << 16) |
           (ShadeChannel((rgb >> 8) & 0xFF, intensity) << 8) | ShadeChannel(rgb & 0xFF, intensity);
}

// The caption is laid out in logical pixels and drawn at the face's pixel ratio.
void DrawCaption(QImage& image, const QRect& area, const THemisphereFace& face, const QColor& color,
                 bool aliased, double ratio) {
    QFont font = face.Font;
    if (aliased) font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics fm(font);
    const double w = area.width() / ratio, h = area.height() / ratio;
    const int x = Round32((w - fm.horizontalAdvance(face.Caption) - 2) / 2.0);
    const int y = Round32((h - fm.height() - 2) / 2.0);
    QPainter p(&image);
    p.setClipRect(area);
    p.translate(area.topLeft());
    p.scale(ratio, ratio);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPoint(x, y + fm.ascent()), face.Caption);
}

} // namespace

bool BuildHemisphereImages(const THemisphereFace& face, QImage& released, QImage& pressed, QImage& mask,
                           const QRect& areaIn) {
    QRect area = areaIn & released.rect() & pressed.rect() & mask.rect();
    if (areaIn.width() < 2 || areaIn.height() < 2 || area != areaIn) return false;
    for (QImage* img : {&released, &pressed, &mask})
        if (img->format() != QImage::Format_RGB32) return false;

    const int W = area.width(), H = area.height();
    const double ratio = face.PixelRatio > 0 ? face.PixelRatio : 1.0;
    // Widths in device pixels; a ring or border never thins away.
    const int bw = std::max(face.BevelWidth > 0 ? 1 : 0, int(Round(face.BevelWidth * ratio)));
    const int line = std::max(1, int(Round(ratio)));
    const bool outer = face.BevelOuter != hbNone, inner = face.BevelInner != hbNone;
    const int count = int(outer) + int(inner);

    // 1. outline masks
    const int a = count > 0 ? bw : 0;
    TRaster D = EllipseMask(W, H, a, a, W - a, H - a);
    TRaster E = (outer && inner) ? EllipseMask(W, H, 2 * bw, 2 * bw, W - 2 * bw, H - 2 * bw) : D;
    TRaster M(mask, area);
    M.Fill(kWhite);
    FillEllipse(M, TEllipse(0, 0, W, H), kBlack);

    // 2. bevel rings
    TRaster F(W, H, kBlack), G(W, H, kBlack);
    if (outer) {
        DrawRing(F, int(Floor(bw / 2.0)), face.BevelOuter == hbRaised, bw);
        F.And(D);
        if (inner) {
            DrawRing(G, int(Ceil(1.5 * bw)), face.BevelInner == hbRaised, bw);
            G.And(E);
            G.AndNot(D);
        }
    } else if (inner) {
        DrawRing(F, int(Ceil(bw / 2.0)), face.BevelInner == hbRaised, bw);
        F.And(D);
    }

    // 3. face
    TRaster C(released, area), B(pressed, area);
    C.Fill(kBlack);
    B.Fill(kBlack);
    const uint32_t faceRgb = RgbOf(face.FaceColor);
    const QImage& glyph = face.Glyph;
    const bool haveGlyph = face.GlyphValid && !glyph.isNull();
    const int numGlyphs = std::max(face.NumGlyphs, 1);
    const int cellW = haveGlyph ? (numGlyphs == 1 ? glyph.width() : glyph.width() / numGlyphs) : 0;
    const int cellOffset = (face.GlyphIndex - 1) * cellW;
    const uint32_t transparentRgb = haveGlyph ? (glyph.pixel(0, glyph.height() - 1) & 0xFFFFFF) : 0;

    auto facePixel = [&](int64_t X, int64_t Y, double dx, double dy, double w) {
        if (!C.Inside(X, Y)) return;
        bool fromGlyph = false;
        uint32_t rgb = faceRgb;
        if (haveGlyph) {
            int64_t gx, gy;
            if (face.GlyphMapped) {
                gx = Floor((cellW - 1) * std::atan2(w, -dx) / std::numbers::pi);
                gy = Floor((glyph.height() - 1) * std::atan2(w, -dy) / std::numbers::pi);
            } else {
                gx = Floor(cellW / 2.0 + (X - W / 2.0) / ratio);
                gy = Floor(glyph.height() / 2.0 + (Y - H / 2.0) / ratio);
            }
            const int64_t sx = cellOffset + gx;
            if (gx >= 0 && gx < cellW && gy >= 0 && gy < glyph.height() && sx >= 0 && sx < glyph.width()) {
                const uint32_t g = glyph.pixel(int(sx), int(gy)) & 0xFFFFFF;
                if (!(face.GlyphTransparent && g == transparentRgb)) {
                    fromGlyph = true;
                    rgb = g;
                }
            }
        }
        if (!fromGlyph && face.FaceTransparent) {
            if (E.IsBlack(X, Y)) M.Put(X, Y, kWhite);
            return;
        }
        if (fromGlyph ? face.GlyphShaded : face.FaceShaded) {
            const double I = (w - dy - dx) * kInvSqrt3 * face.AttenControl;
            C.Put(X, Y, Shade(rgb, I));
            B.Put(X, Y, Shade(rgb, -I));
        } else {
            C.Put(X, Y, rgb);
            B.Put(X, Y, rgb);
        }
    };

    const double Wf = W - double(bw) * count, Hf = H - double(bw) * count;
    const int64_t rows = Floor(Hf / 2.0);
    for (int64_t j = 0; j <= rows; ++j) {
        const double v = j / (H / 2.0);
        const int64_t k = Ceil(std::sqrt(std::max(0.0, 1 - v * v)) * Wf / 2.0);
        if (k <= 1) continue;
        for (int64_t i = 0; i <= k; ++i) {
            const double u = i / (W / 2.0);
            const double w = 1 - std::sqrt(u * u + v * v);
            facePixel(Ceil(W / 2.0 + i), Floor(H / 2.0 - j), u, -v, w);
            facePixel(Ceil(W / 2.0 + i), Ceil(H / 2.0 + j), u, v, w);
            facePixel(Floor(W / 2.0 - i), Ceil(H / 2.0 + j), -u, v, w);
            facePixel(Floor(W / 2.0 - i), Floor(H / 2.0 - j), -u, -v, w);
        }
    }

    // 4. caption
    if (!face.Caption.isEmpty()) {
        DrawCaption(released, area, face, face.TextColor, false, ratio);
        DrawCaption(pressed, area, face, face.TextColor, false, ratio);
        if (face.FaceTransparent) DrawCaption(mask, area, face, Qt::black, true, ratio);
    }

    // 5. composition
    if (count > 0) {
        TRaster A(W, H, kBlack);
        A.CopyNot(E);
        C.And(A);
        B.And(A);
    }
    if (count > 0) {
        C.Or(F);
        B.Or(F);
    }
    if (outer && inner) {
        C.Or(G);
        B.Or(G);
    }
    if (face.BorderSingle) {
        const uint32_t c = RgbOf(face.BorderColor);
        for (int k = 0; k < line; ++k) {
            const int d = count * bw + k;
            const TEllipse border(d, d, W - d, H - d);
            FrameEllipse(C, border, c);
            FrameEllipse(B, border, c);
        }
    }
    return true;
}

namespace {

// The image with the mask turned into alpha: opaque where the mask is black.
QImage Masked(const QImage& image, const QImage& mask) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const QRgb* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            dst[x] = (m[x] & 0xFFFFFF) == 0 ? (0xFF000000u | src[x]) : 0u;
    }
    return out;
}

} // namespace

THemisphereButton::THemisphereButton(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true); // mouse moves are reported without a pressed button too
    setFocusPolicy(Qt::TabFocus); // by keyboard; a click does not move the focus
    resize(25, 25);
    m_face.Font = font();
    m_face.TextColor = palette().color(QPalette::WindowText);
    RebuildImages();
    m_lastSize = size();
    InstallControlsAccessible();
}

void THemisphereButton::Changed() {
    RebuildImages();
    update();
}

void THemisphereButton::RebuildImages() {
    const int W = width(), H = height();
    if (W < 2 || H < 2) return;
    m_face.Font = font();
    m_face.TextColor = palette().color(QPalette::WindowText);
    QImage out(W, H, QImage::Format_RGB32), in(W, H, QImage::Format_RGB32), mask(W, H, QImage::Format_RGB32);
    m_face.PixelRatio = 1.0;
    if (!BuildHemisphereImages(m_face, out, in, mask, QRect(0, 0, W, H))) return;
    m_imageOut = out;
    m_imageIn = in;
    m_imageMask = mask;
    m_paintOut = QImage(); // built again for the pixels of the next paint
}

void THemisphereButton::EnsurePaintImages(double ratio) {
    if (!m_paintOut.isNull() && m_paintRatio == ratio) return;
    m_paintRatio = ratio;
    if (ratio == 1.0) {
        if (m_imageOut.isNull()) return;
        m_paintOut = Masked(m_imageOut, m_imageMask);
        m_paintIn = Masked(m_imageIn, m_imageMask);
        return;
    }
    const QSize pixels = size() * ratio;
    const int W = pixels.width(), H = pixels.height();
    QImage out(W, H, QImage::Format_RGB32), in(W, H, QImage::Format_RGB32), mask(W, H, QImage::Format_RGB32);
    THemisphereFace face = m_face;
    face.PixelRatio = ratio;
    if (!BuildHemisphereImages(face, out, in, mask, QRect(0, 0, W, H))) return;
    m_paintOut = Masked(out, mask);
    m_paintIn = Masked(in, mask);
    m_paintOut.setDevicePixelRatio(ratio);
    m_paintIn.setDevicePixelRatio(ratio);
}

void THemisphereButton::SetAllowAllUp(bool value) {
    // Buttons outside a group are no group of index 0: each keeps its own setting.
    if (m_groupIndex == 0) {
        m_allowAllUp = value;
        return;
    }
    for (THemisphereButton* b : GroupMembers(m_groupIndex)) b->m_allowAllUp = value;
}

void THemisphereButton::SetAttenControl(double value) {
    if (m_face.AttenControl == value) return;
    m_face.AttenControl = value;
    Changed();
}

void THemisphereButton::SetBevelInner(THemisphereBevel value) {
    if (m_face.BevelInner == value) return;
    m_face.BevelInner = value;
    Changed();
}

void THemisphereButton::SetBevelOuter(THemisphereBevel value) {
    if (m_face.BevelOuter == value) return;
    m_face.BevelOuter = value;
    Changed();
}

void THemisphereButton::SetBevelWidth(int value) {
    if (value <= 0 || m_face.BevelWidth == value) return;
    m_face.BevelWidth = value;
    Changed();
}

void THemisphereButton::SetBorderColor(TColorRef value) {
    if (m_face.BorderColor == value) return;
    m_face.BorderColor = value;
    Changed();
}

void THemisphereButton::SetBorderStyle(TBorderStyle value) {
    if (BorderStyle() == value) return;
    m_face.BorderSingle = value == bsSingle;
    Changed();
}

void THemisphereButton::SetCaption(const QString& value) {
    if (m_face.Caption == value) return;
    m_face.Caption = value;
    Changed();
}

void THemisphereButton::SetDown(bool value) {
    if (m_down == value) return;
    m_down = value;
    update();
}

void THemisphereButton::SetFaceColor(TColorRef value) {
    if (m_face.FaceColor == value) return;
    m_face.FaceColor = value;
    m_faceR = GetRValue(value);
    m_faceG = GetGValue(value);
    m_faceB = GetBValue(value);
    Changed();
    QAccessibleEvent said(this, QAccessible::DescriptionChanged); // a reader says the new colour
    QAccessible::updateAccessibility(&said);
}

QString THemisphereButton::ColorText() const {
    return QStringLiteral("red %1, green %2, blue %3").arg(m_faceR).arg(m_faceG).arg(m_faceB);
}

void THemisphereButton::Press() {
    if (!isEnabled()) return;
    m_downAtPress = m_down;
    Click();
}

void THemisphereButton::SetFaceShaded(bool value) {
    if (m_face.FaceShaded == value) return;
    m_face.FaceShaded = value;
    Changed();
}

void THemisphereButton::SetFaceTransparent(bool value) {
    if (m_face.FaceTransparent == value) return;
    m_face.FaceTransparent = value;
    Changed();
}

void THemisphereButton::SetFont(const QFont& value) {
    setFont(value);
    Changed();
}

void THemisphereButton::SetGlyph(const QImage& bitmap) {
    if (m_face.GlyphValid && &bitmap == &m_face.Glyph) return;
    if (!bitmap.isNull()) {
        m_face.GlyphValid = true;
        m_face.Glyph = bitmap.convertToFormat(QImage::Format_RGB32);
        const int w = bitmap.width(), h = bitmap.height();
        m_face.NumGlyphs = (h != 0 && w % h == 0) ? w / h : 1;
        m_face.GlyphIndex = 1;
    } else {
        m_face.GlyphValid = false;
    }
    Changed();
}

void THemisphereButton::SetGlyphIndex(int value) {
    if (value == m_face.GlyphIndex || value <= 0 || value > m_face.NumGlyphs) return;
    m_face.GlyphIndex = value;
    Changed();
}

void THemisphereButton::SetGlyphMapped(bool value) {
    if (m_face.GlyphMapped == value) return;
    m_face.GlyphMapped = value;
    Changed();
}

void THemisphereButton::SetGlyphShaded(bool value) {
    if (m_face.GlyphShaded == value) return;
    m_face.GlyphShaded = value;
    Changed();
}

void THemisphereButton::SetGlyphTransparent(bool value) {
    if (m_face.GlyphTransparent == value) return;
    m_face.GlyphTransparent = value;
    Changed();
}

void THemisphereButton::SetNumGlyphs(int value) {
    if (value < 1 || m_face.NumGlyphs == value) return;
    m_face.NumGlyphs = value;
    Changed();
}

bool THemisphereButton::PointInFace(int x, int y) const {
    const int bw = m_face.BevelWidth;
    const int b = (m_face.BevelOuter != hbNone ? bw : 0) + (m_face.BevelInner != hbNone ? bw : 0);
    const double hw = width() / 2.0 - b, hh = height() / 2.0 - b;
    if (hw <= 0 || hh <= 0) return false; // the rings leave no face
    const double dx = (x - width() / 2.0) / hw, dy = (y - height() / 2.0) / hh;
    return dx * dx + dy * dy <= 1.0;
}

QList<THemisphereButton*> THemisphereButton::GroupMembers(int groupIndex) const {
    // The form stands for the owner: every button in this button's window.
    QWidget* form = window();
    QList<THemisphereButton*> all = form->findChildren<THemisphereButton*>();
    if (auto* self = qobject_cast<THemisphereButton*>(form)) all.prepend(self);
    QList<THemisphereButton*> members;
    for (THemisphereButton* b : all)
        if (b->m_groupIndex == groupIndex) members.append(b);
    return members;
}

void THemisphereButton::EnsureImages() {
    if (size() != m_lastSize) Changed();
    m_lastSize = size();
}

const QImage& THemisphereButton::ImageOut() {
    EnsureImages();
    return m_imageOut;
}

const QImage& THemisphereButton::ImageIn() {
    EnsureImages();
    return m_imageIn;
}

const QImage& THemisphereButton::ImageMask() {
    EnsureImages();
    return m_imageMask;
}

void THemisphereButton::paintEvent(QPaintEvent*) {
    EnsureImages();
    QPainter p(this);
    // The pixels of what is painted on: the screen's, or a picture's the button is rendered into.
    EnsurePaintImages(p.paintEngine()->paintDevice()->devicePixelRatioF());
    if (!m_paintOut.isNull()) p.drawImage(0, 0, m_down ? m_paintIn : m_paintOut);
    if (hasFocus()) {
        QStyleOptionFocusRect o;
        o.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
    }
}

void THemisphereButton::resizeEvent(QResizeEvent*) { EnsureImages(); }

void THemisphereButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) Changed();
    QWidget::changeEvent(event);
}

void THemisphereButton::Press(QMouseEvent* event, bool isDouble) {
    event->accept(); // the release comes back here even after a press outside the face
    const QPoint pos = event->position().toPoint();
    if (!isEnabled() || !PointInFace(pos.x(), pos.y())) return;
    emit OnMouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
    if (event->button() != Qt::LeftButton) return;
    m_tracking = true;
    m_downAtPress = m_down;
    SetDown(true);
    if (isDouble) emit OnDblClick();
}

void THemisphereButton::mousePressEvent(QMouseEvent* event) { Press(event, false); }

void THemisphereButton::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void THemisphereButton::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_tracking && !m_downAtPress) SetDown(PointInFace(pos.x(), pos.y()));
    emit OnMouseMove(event->buttons(), event->modifiers(), pos.x(), pos.y());
}

void THemisphereButton::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_tracking) {
        m_tracking = false;
        const bool inside = PointInFace(pos.x(), pos.y());
        // A release outside without a move in between must not leave the button down.
        if (!m_downAtPress) SetDown(inside);
        if (inside) Click();
    }
    emit OnMouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
}

void THemisphereButton::Click() {
    emit OnClick();
    if (m_groupIndex == 0) {
        SetDown(false);
    } else if (m_allowAllUp || !m_downAtPress) {
        for (THemisphereButton* b : GroupMembers(m_groupIndex))
            if (b != this) b->SetDown(false);
        SetDown(!m_downAtPress);
    }
}

// Space presses the button as a push button does: down on the press, the
// click on the release.
void THemisphereButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || m_tracking) return QWidget::keyPressEvent(event);
    if (!event->isAutoRepeat() && isEnabled()) {
        m_keyPressed = true;
        m_downAtPress = m_down;
        SetDown(true);
    }
    event->accept();
}

void THemisphereButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || !m_keyPressed) return QWidget::keyReleaseEvent(event);
    event->accept();
    if (event->isAutoRepeat()) return;
    m_keyPressed = false;
    Click();
}

void THemisphereButton::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void THemisphereButton::focusOutEvent(QFocusEvent* event) {
    // A Space held while the focus leaves clicks nothing.
    if (m_keyPressed) {
        m_keyPressed = false;
        if (!m_downAtPress) SetDown(false);
    }
    update();
    QWidget::focusOutEvent(event);
}

} // namespace o4
