/*
 * Azimuth and altitude picker: a disc of shaded rings seen from above picks the azimuth, and in
 * the full mode a half-disc below it picks the altitude. Clicks and drags on the disc turn a point
 * into both angles through AnglesAt and Evaluate, and arrow and page keys step them. Every change
 * goes through PutAzimuth or PutAltitude, which repaint, tell a screen reader through child 0
 * (azimuth) or child 1 (altitude), and emit the change signal, plus the user signal when the user
 * caused it. Painting rebuilds the whole picture on each paint from Geometry.
 */
#include "common/Hemisphere.h"

#include "common/ControlsAccessible.h"
#include "common/DelphiMath.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace o4 {

namespace {

double Rad(double degrees) { return degrees * std::numbers::pi / 180.0; }
double Deg(double radians) { return radians * 180.0 / std::numbers::pi; }

// Ring n of Steps (Steps is the outermost): light blue, darker inwards.
QColor RingColor(int steps, int n) {
    // k wraps at 256; e.g. Steps 5 gives k 20 for the outer ring n 5, so (215, 235, 255), and k 25
    // for n 0, so (205, 230, 255).
    const int k = (steps - n + 20) % 256;
    return QColor((255 - 2 * k) & 0xFF, 255 - k, 255);
}

} // namespace

THemisphere::THemisphere(QWidget* parent) : QWidget(parent) {
    m_color = QColorToColor(palette().color(QPalette::Window));
    setFocusPolicy(Qt::TabFocus); // by keyboard; a click does not move the focus
    InstallControlsAccessible();
}

void THemisphere::SetAltitude(int value) { PutAltitude(value, false); }

void THemisphere::SetAzimuth(int value) { PutAzimuth(value, false); }

// Folds any value into 0..359: -1 becomes 359 and 370 becomes 10.
void THemisphere::UserSetAzimuth(int value) { PutAzimuth((value % 360 + 360) % 360, true); }

void THemisphere::UserSetAltitude(int value) { PutAltitude(value, true); }

void THemisphere::PutAltitude(int value, bool byUser) {
    // Clamped before the comparison, so setting 120 while already at 90 raises no signal.
    value = std::clamp(value, 0, 90);
    if (value == m_altitude) return;
    m_altitude = value;
    update();
    AnnounceAngle(1);
    emit OnAltChange();
    if (byUser) emit OnAltUserChange();
}

void THemisphere::PutAzimuth(int value, bool byUser) {
    // No range is enforced here; SetAzimuth stores any value, and a negative one hides the markers
    // in Picture.
    if (value == m_azimuth) return;
    m_azimuth = value;
    update();
    AnnounceAngle(0);
    emit OnAzChange();
    if (byUser) emit OnAzUserChange();
}

// Child 0 is the azimuth and child 1 the altitude, as in AnnounceAngle.
void THemisphere::FocusAngle(int angle) {
    m_keyAngle = angle;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(angle);
    QAccessible::updateAccessibility(&focus);
}

void THemisphere::AnnounceAngle(int angle) {
    // An azimuth-only picker has no altitude for a reader to hear.
    if (angle == 1 && m_azimuthOnly) return;
    QAccessibleValueChangeEvent changed(this, angle == 0 ? m_azimuth : m_altitude);
    changed.setChild(angle);
    QAccessible::updateAccessibility(&changed);
}

void THemisphere::SetAzimuthOnly(bool value) {
    if (m_azimuthOnly == value) return;
    m_azimuthOnly = value;
    update();
}

void THemisphere::SetStepCount(int value) {
    if (m_stepCount == value) return;
    m_stepCount = value;
    update();
}

void THemisphere::SetTransparent(bool value) { m_transparent = value; }

void THemisphere::SetColor(TColorRef value) {
    if (m_color == value) return;
    m_color = value;
    update();
}

void THemisphere::SetBevelOuter(TPanelBevel value) {
    if (m_bevelOuter == value) return;
    m_bevelOuter = value;
    update();
}

void THemisphere::Redraw() { repaint(); }

THemisphere::TGeometry THemisphere::Geometry() const {
    TGeometry g;
    const int W = width(), H = height();
    g.Cx = Trunc32(W / 2.0);
    g.Cy = m_azimuthOnly ? Trunc32(H / 2.0) : Trunc32(H / 3.0);
    // Example with W 100, H 150 and a step count of 4: Cx 50, Cy 50, Largest 48, Step 12, R 60,
    // Cy2 148, so R reaches one step past the outermost ring at 48.
    g.Largest = Trunc32((W - 4) / 2.0);
    // no step count means one ring; a negative one is no better
    g.Steps = std::max(m_stepCount, 1);
    g.Step = Trunc32(double(g.Largest) / g.Steps);
    g.R = (g.Steps + 1) * g.Step;
    g.Cx2 = Trunc32(W / 2.0);
    g.Cy2 = Trunc32(H / 3.0 * 2) + Trunc32((W - 4) / 2.0);
    return g;
}

QPoint THemisphere::AzimuthMarkerEnd() const {
    const TGeometry g = Geometry();
    const double az = Rad(m_azimuth), alt = Rad(m_altitude);
    // The marker length is R times sin(altitude): 90 gives the full radius, 0 a point; azimuth 0
    // points up and 90 to the right.
    return QPoint(Round32(g.Cx + std::sin(az) * g.R * std::sin(alt)),
                  Round32(g.Cy - std::cos(az) * g.R * std::sin(alt)));
}

QPoint THemisphere::AltitudeMarkerEnd() const {
    const TGeometry g = Geometry();
    // The altitude marker turns on the half-disc: altitude 0 points straight up, 90 to the right.
    const double a = Rad(90 - m_altitude);
    return QPoint(Round32(g.Cx2 + g.R * std::cos(a)), Round32(g.Cy2 - g.R * std::sin(a)));
}

bool THemisphere::AnglesAt(int x, int y, int& azimuth, int& altitude) const {
    const TGeometry g = Geometry();
    const double d = std::hypot(double(x - g.Cx), double(y - g.Cy));
    // a picker too small for one ring step has no disc to pick in
    if (g.R <= 0 || d > g.R) return false;
    // acos of the upward share gives 0..180; a point 10 to the right of the centre gives 90, and
    // the next line mirrors it to 270 on the left.
    azimuth = d == 0 ? 0 : Trunc32(Deg(std::acos(std::clamp((g.Cy - y) / d, -1.0, 1.0))));
    if (x < g.Cx) azimuth = 360 - azimuth;
    // The factor 1.05 reaches 90 slightly inside R; with R 60, a distance of 30 gives asin(0.525),
    // about 32.
    altitude = Round32(Deg(std::asin(std::min(1.05 * d / g.R, 1.0))));
    return true;
}

void THemisphere::Evaluate(int x, int y) {
    int az, alt;
    if (!AnglesAt(x, y, az, alt)) return;
    // An unchanged point emits nothing, so a drag over one spot stays quiet.
    if (az == m_azimuth && alt == m_altitude) return;
    // The azimuth signals always come before the altitude ones.
    PutAzimuth(az, true);
    PutAltitude(alt, true);
}

QImage THemisphere::Picture(const TGeometry& g, double ratio) const {
    // Drawn in logical pixels onto the device's pixels.
    QImage img(size() * ratio, QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    QPainter p(&img);
    const QRect r(QPoint(0, 0), size());
    p.fillRect(r, ColorToQColor(m_color));
    if (m_bevelOuter != bvNone && r.width() > 0 && r.height() > 0) {
        const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
        const QColor& topLeft = m_bevelOuter == bvRaised ? light : dark;
        const QColor& bottomRight = m_bevelOuter == bvRaised ? dark : light;
        // One logical pixel wide at every scale; the lower and right edges
        // cover the corners they share with the upper and left ones.
        const int w = r.width(), h = r.height();
        p.fillRect(QRect(0, 0, w, 1), topLeft);
        p.fillRect(QRect(0, 0, 1, h), topLeft);
        p.fillRect(QRect(0, h - 1, w, 1), bottomRight);
        p.fillRect(QRect(w - 1, 0, 1, h), bottomRight);
    }

    p.setPen(Qt::NoPen);
    // Outermost ring first, so each smaller, darker disc paints over the centre of the one before;
    // n 0 has radius 0 and is skipped.
    for (int n = g.Steps; n >= 0; --n) {
        const int radius = n * g.Step;
        if (radius <= 0) continue;
        p.setBrush(RingColor(g.Steps, n));
        p.drawEllipse(QRect(g.Cx - radius, g.Cy - radius, 2 * radius, 2 * radius));
    }
    if (!m_azimuthOnly) {
        for (int n = g.Steps; n >= 0; --n) {
            const int radius = n * g.Step;
            if (radius <= 0) continue;
            p.setBrush(RingColor(g.Steps, n));
            // Qt angles count sixteenths of a degree, so this fills the upper half of each ring.
            p.drawPie(QRect(g.Cx2 - radius, g.Cy2 - radius, 2 * radius, 2 * radius), 0, 180 * 16);
        }
    }

    // The markers invert what lies under them, so they show on every ring.
    if (m_azimuth >= 0) {
        // Each marker pixel becomes the inverse of the pixel below it.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPoint(g.Cx, g.Cy), AzimuthMarkerEnd());
        if (!m_azimuthOnly) p.drawLine(QPoint(g.Cx2, g.Cy2), AltitudeMarkerEnd());
    }
    return img;
}

void THemisphere::paintEvent(QPaintEvent*) {
    // Writes the forced value back, unlike Geometry, which only uses one ring for the drawing.
    if (m_stepCount == 0) m_stepCount = 1;
    const TGeometry g = Geometry();
    // The mask is taken from the size at the first paint and is not recomputed afterwards.
    if (m_firstPaint) {
        m_firstPaint = false;
        if (m_transparent) {
            const int n = g.Steps * g.Step;
            clearMask();
            // The mask covers the rings out to Steps times Step, not the wider R.
            setMask(QRegion(QRect(g.Cx - n, g.Cy - n, 2 * n, 2 * n), QRegion::Ellipse));
        }
    }
    QPainter p(this);
    // The pixels of what is painted on: the screen's, or a picture's the picker is rendered into.
    p.drawImage(0, 0, Picture(g, p.paintEngine()->paintDevice()->devicePixelRatioF()));
    if (hasFocus()) {
        QStyleOptionFocusRect o;
        o.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
    }
}

void THemisphere::keyPressEvent(QKeyEvent* event) {
    int azimuth = 0, altitude = 0;
    switch (event->key()) {
    case Qt::Key_Left: azimuth = -1; break;
    case Qt::Key_Right: azimuth = 1; break;
    case Qt::Key_PageDown: azimuth = -10; break;
    case Qt::Key_PageUp: azimuth = 10; break;
    case Qt::Key_Up: altitude = 1; break;
    case Qt::Key_Down: altitude = -1; break;
    // Keys other than these go to the base class unhandled.
    default: return QWidget::keyPressEvent(event);
    }
    // Up and Down pass on in azimuth-only mode, where there is no altitude to turn.
    if (altitude != 0 && m_azimuthOnly) return QWidget::keyPressEvent(event);
    event->accept();
    // A disabled picker still takes the key, so it does not reach the parent, but changes nothing.
    if (!isEnabled()) return;
    // The reader's focus moves to the angle the key turns, which then speaks its value.
    const int angle = azimuth != 0 ? 0 : 1;
    if (angle != m_keyAngle) FocusAngle(angle);
    // A negative azimuth counts as 0; PageDown from 5 gives -5, which UserSetAzimuth folds to 355.
    if (azimuth != 0) UserSetAzimuth(std::max(m_azimuth, 0) + azimuth);
    else PutAltitude(m_altitude + altitude, true);
}

void THemisphere::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
    FocusAngle(m_keyAngle); // a reader lands on the angle the keys turn
}

void THemisphere::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void THemisphere::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; mouseMoveEvent follows it while m_tracking is set.
    if (event->button() != Qt::LeftButton) return;
    m_tracking = true;
    const QPoint pos = event->position().toPoint();
    Evaluate(pos.x(), pos.y());
}

void THemisphere::mouseMoveEvent(QMouseEvent* event) {
    if (!m_tracking) return;
    const QPoint pos = event->position().toPoint();
    Evaluate(pos.x(), pos.y());
}

void THemisphere::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_tracking) return;
    m_tracking = false;
    // OnClick needs only the release inside the widget's rectangle, not on the disc.
    if (rect().contains(event->position().toPoint())) emit OnClick();
}

} // namespace o4
