#include "common/Hemisphere.h"

#include "tests/controls/DevicePixels.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using o4::THemisphere;

namespace {

QImage Rendered(THemisphere& h) {
    QImage img(h.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    h.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

QRgb Ring(int steps, int n) {
    const int k = (steps - n + 20) % 256;
    return qRgb((255 - 2 * k) & 0xFF, 255 - k, 255);
}

QRgb Inverted(QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); }

// Records the picker's events in the order they fire.
struct TEventLog {
    QStringList Events;
    explicit TEventLog(THemisphere& h) {
        QObject::connect(&h, &THemisphere::OnAzChange, [this] { Events << "az"; });
        QObject::connect(&h, &THemisphere::OnAltChange, [this] { Events << "alt"; });
        QObject::connect(&h, &THemisphere::OnAzUserChange, [this] { Events << "userAz"; });
        QObject::connect(&h, &THemisphere::OnAltUserChange, [this] { Events << "userAlt"; });
        QObject::connect(&h, &THemisphere::OnClick, [this] { Events << "click"; });
    }
};

// Azimuth only, centre (100, 130), four rings of 24 pixels, marker length 120.
struct TPicker {
    THemisphere H;
    TPicker() {
        H.resize(200, 260);
        H.SetAzimuthOnly(true);
        H.SetStepCount(4);
    }
};

} // namespace

TEST(Hemisphere, NewPicker) {
    THemisphere h;
    EXPECT_EQ(h.Altitude(), 0);
    EXPECT_EQ(h.Azimuth(), -1);
    EXPECT_FALSE(h.AzimuthOnly());
    EXPECT_FALSE(h.Transparent());
    EXPECT_EQ(h.StepCount(), 0);
    Rendered(h);
    EXPECT_EQ(h.StepCount(), 1); // stored back at the paint
}

TEST(Hemisphere, GeometryAndStepRounding) {
    struct {
        int W, H, Steps;
        bool AzOnly;
        int Cx, Cy, Cx2, Cy2, Largest, Step, R;
    } cases[] = {
        {81, 202, 36, false, 40, 67, 40, 172, 38, 1, 37},   // the sun picker
        {105, 113, 36, true, 52, 56, 52, 125, 50, 1, 37},   // the wind picker
        {200, 260, 4, true, 100, 130, 100, 271, 98, 24, 120},
        {200, 300, 3, false, 100, 100, 100, 298, 98, 32, 128},
        {201, 100, 0, true, 100, 50, 100, 164, 98, 98, 196}, // no step count: one ring
        {3, 3, 36, true, 1, 1, 1, 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        THemisphere h;
        h.resize(c.W, c.H);
        h.SetAzimuthOnly(c.AzOnly);
        h.SetStepCount(c.Steps);
        const THemisphere::TGeometry g = h.Geometry();
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " steps " << c.Steps);
        EXPECT_EQ(g.Cx, c.Cx);
        EXPECT_EQ(g.Cy, c.Cy);
        EXPECT_EQ(g.Cx2, c.Cx2);
        EXPECT_EQ(g.Cy2, c.Cy2);
        EXPECT_EQ(g.Largest, c.Largest);
        EXPECT_EQ(g.Step, c.Step);
        EXPECT_EQ(g.R, c.R);
    }
}

// Azimuth clockwise from up; altitude from the zenith: 0 at the centre, 90 on the rim.
TEST(Hemisphere, PositionToAngles) {
    TPicker p;
    struct {
        int X, Y;
        bool Inside;
        int Az, Alt;
    } cases[] = {
        {100, 130, true, 0, 0},    // centre
        {100, 10, true, 0, 90},    // up, on the rim
        {220, 130, true, 90, 90},  // right
        {100, 250, true, 180, 90}, // down
        {0, 130, true, 270, 61},   // left: asin(1.05 x 100 / 120)
        {160, 130, true, 90, 32},  // half way: asin(0.525)
        {100, 15, true, 0, 90},    // within the rim slack
        {99, 20, true, 360, 74},   // just left of up
        {221, 130, false, 0, 0},
        {200, 30, false, 0, 0},
    };
    for (const auto& c : cases) {
        int az = -5, alt = -5;
        SCOPED_TRACE(testing::Message() << "(" << c.X << ", " << c.Y << ")");
        EXPECT_EQ(p.H.AnglesAt(c.X, c.Y, az, alt), c.Inside);
        if (!c.Inside) continue;
        EXPECT_EQ(az, c.Az);
        EXPECT_EQ(alt, c.Alt);
    }
    // a picker with no room for a ring picks nothing
    THemisphere tiny;
    tiny.resize(3, 3);
    tiny.SetStepCount(36);
    int az, alt;
    EXPECT_FALSE(tiny.AnglesAt(1, 1, az, alt));
}

TEST(Hemisphere, AnglesToMarkers) {
    TPicker p;
    struct {
        int Az, Alt;
        QPoint End;
    } cases[] = {
        {90, 0, {100, 130}},  // altitude 0: at the centre
        {0, 90, {100, 10}},   // full length
        {90, 90, {220, 130}}, {180, 90, {100, 250}}, {270, 90, {-20, 130}},
        {90, 30, {160, 130}}, // R sin 30
        {45, 90, {185, 45}},
    };
    for (const auto& c : cases) {
        p.H.SetAltitude(c.Alt);
        p.H.SetAzimuth(c.Az);
        EXPECT_EQ(p.H.AzimuthMarkerEnd(), c.End) << c.Az << " " << c.Alt;
    }
    THemisphere full;
    full.resize(200, 300);
    full.SetStepCount(3); // half disc centre (100, 298), R 128
    struct {
        int Alt;
        QPoint End;
    } alts[] = {{0, {100, 170}}, {90, {228, 298}}, {30, {164, 187}}};
    for (const auto& c : alts) {
        full.SetAltitude(c.Alt);
        EXPECT_EQ(full.AltitudeMarkerEnd(), c.End) << c.Alt;
    }
}

// From angles to the marker end and back: the azimuth comes back within the
// pixel rounding; the altitude as asin(1.05 sin(alt)), the rim's slack. (A
// full-length marker may end a fraction of a pixel beyond the disc.)
TEST(Hemisphere, MarkerRoundTrip) {
    TPicker p;
    for (int alt : {10, 30, 60, 70, 80})
        for (int az = 0; az < 360; az += 15) {
            p.H.SetAltitude(alt);
            p.H.SetAzimuth(az);
            const QPoint end = p.H.AzimuthMarkerEnd();
            int az2, alt2;
            ASSERT_TRUE(p.H.AnglesAt(end.x(), end.y(), az2, alt2)) << az << " " << alt;
            const int diff = std::abs(((az2 - az) % 360 + 540) % 360 - 180);
            EXPECT_LE(diff, 2) << az << " " << alt << " -> " << az2;
            const double expected = std::asin(std::min(1.05 * std::sin(alt * M_PI / 180), 1.0)) * 180 / M_PI;
            EXPECT_NEAR(alt2, expected, 1.5) << az << " " << alt;
        }
}

TEST(Hemisphere, ProgramChangesFireEvents) {
    THemisphere h;
    TEventLog log(h);
    h.SetAltitude(120);
    EXPECT_EQ(h.Altitude(), 90);
    EXPECT_EQ(log.Events, QStringList({"alt"}));
    h.SetAltitude(95); // clamps to the same value
    h.SetAzimuth(-1);  // unchanged
    EXPECT_EQ(log.Events, QStringList({"alt"}));
    h.SetAltitude(-4);
    EXPECT_EQ(h.Altitude(), 0);
    h.SetAzimuth(220);
    h.SetAzimuth(400); // not range-checked
    EXPECT_EQ(h.Azimuth(), 400);
    EXPECT_EQ(log.Events, QStringList({"alt", "alt", "az", "az"}));
}

// A shown picker whose events are logged.
class HemisphereMouse : public testing::Test {
protected:
    void SetUp() override {
        p.H.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.H));
    }
    TPicker p;
    TEventLog log{p.H};
};

TEST_F(HemisphereMouse, DragSetsBothAnglesAsUserChanges) {
    QTest::mousePress(&p.H, Qt::LeftButton, Qt::NoModifier, QPoint(0, 130));
    EXPECT_EQ(p.H.Azimuth(), 270);
    EXPECT_EQ(p.H.Altitude(), 61);
    EXPECT_EQ(log.Events, QStringList({"az", "userAz", "alt", "userAlt"}));

    log.Events.clear();
    QTest::mouseMove(&p.H, QPoint(100, 130)); // to the centre
    EXPECT_EQ(p.H.Azimuth(), 0);
    EXPECT_EQ(p.H.Altitude(), 0);
    QTest::mouseMove(&p.H, QPoint(199, 259)); // outside the disc: ignored
    EXPECT_EQ(p.H.Azimuth(), 0);
    QTest::mouseMove(&p.H, QPoint(100, 70)); // straight up: only the altitude changes
    EXPECT_EQ(p.H.Altitude(), 32);
    QTest::mouseRelease(&p.H, Qt::LeftButton, Qt::NoModifier, QPoint(100, 70));
    EXPECT_EQ(log.Events, QStringList({"az", "userAz", "alt", "userAlt", "alt", "userAlt", "click"}));

    log.Events.clear();
    QTest::mouseMove(&p.H, QPoint(220, 130)); // not tracking
    QTest::mouseClick(&p.H, Qt::RightButton, Qt::NoModifier, QPoint(220, 130));
    EXPECT_TRUE(log.Events.isEmpty());
    EXPECT_EQ(p.H.Azimuth(), 0);
}

TEST_F(HemisphereMouse, PressOnTheCentreOfANewPicker) {
    QTest::mouseClick(&p.H, Qt::LeftButton, Qt::NoModifier, QPoint(100, 130));
    EXPECT_EQ(p.H.Azimuth(), 0);
    EXPECT_EQ(p.H.Altitude(), 0);
    EXPECT_EQ(log.Events, QStringList({"az", "userAz", "click"}));
}

TEST(Hemisphere, RingsAndMarkers) {
    TPicker p;
    QImage img = Rendered(p.H);
    EXPECT_EQ(img.pixel(112, 130), Ring(4, 1));
    EXPECT_EQ(img.pixel(160, 130), Ring(4, 3));
    EXPECT_EQ(img.pixel(190, 130), Ring(4, 4));
    EXPECT_EQ(img.pixel(190, 130), qRgb(215, 235, 255)); // the outer ring
    EXPECT_NE(img.pixel(100, 240), Ring(4, 4));          // outside the disc: the panel
    // no direction: no marker
    EXPECT_EQ(img.pixel(100, 70), Ring(4, 3));

    p.H.SetAltitude(90);
    p.H.SetAzimuth(0);
    img = Rendered(p.H);
    EXPECT_EQ(img.pixel(100, 70), Inverted(Ring(4, 3)));
    EXPECT_EQ(img.pixel(160, 130), Ring(4, 3));
    p.H.SetAzimuth(90);
    img = Rendered(p.H);
    EXPECT_EQ(img.pixel(100, 70), Ring(4, 3));
    EXPECT_EQ(img.pixel(160, 130), Inverted(Ring(4, 3)));
}

TEST(Hemisphere, StepCountZeroDrawsOneRing) {
    THemisphere h;
    h.resize(104, 104);
    h.SetAzimuthOnly(true);
    const QImage img = Rendered(h);
    EXPECT_EQ(h.StepCount(), 1);
    for (QPoint at : {QPoint(52, 52), QPoint(20, 52), QPoint(52, 90)}) EXPECT_EQ(img.pixel(at), Ring(1, 1));
}

TEST(Hemisphere, AltitudeHalfDisc) {
    THemisphere h;
    h.resize(200, 300);
    h.SetStepCount(3); // half disc centre (100, 298), R 128, rings of 32
    QImage img = Rendered(h);
    EXPECT_EQ(img.pixel(100, 250), Ring(3, 2));
    EXPECT_EQ(img.pixel(30, 290), Ring(3, 3));
    h.SetAzimuth(0); // altitude 0: the marker stands straight up
    img = Rendered(h);
    EXPECT_EQ(img.pixel(100, 250), Inverted(Ring(3, 2)));
    h.SetAltitude(90); // horizontal
    const QRgb under = img.pixel(150, 298);
    img = Rendered(h);
    EXPECT_EQ(img.pixel(100, 250), Ring(3, 2));
    EXPECT_EQ(img.pixel(150, 298), Inverted(under));
}

TEST(Hemisphere, TransparentClipsToTheDisc) {
    TPicker p;
    p.H.SetTransparent(true);
    Rendered(p.H);
    EXPECT_TRUE(p.H.mask().contains(QPoint(100, 130)));
    EXPECT_TRUE(p.H.mask().contains(QPoint(100, 40)));
    EXPECT_FALSE(p.H.mask().contains(QPoint(5, 5)));
    EXPECT_FALSE(p.H.mask().contains(QPoint(100, 250)));
}

// On a scaled screen the picker is drawn with the screen's pixels: rings,
// markers and bevel where they are at scale 1, their edges in finer steps.
TEST(Hemisphere, PaintsAtTheDevicePixels) {
    struct Case { int W, H, Steps; bool AzOnly; };
    for (const Case c : {Case{200, 260, 4, true}, Case{81, 202, 36, false}})
        for (int ratio : {2, 3}) {
            SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << ratio);
            THemisphere h;
            h.resize(c.W, c.H);
            h.SetAzimuthOnly(c.AzOnly);
            h.SetStepCount(c.Steps);
            h.SetAzimuth(45);
            h.SetAltitude(60);
            const QImage logical = o4test::RenderedAt(h, 1, Qt::magenta);
            const QImage device = o4test::RenderedAt(h, ratio, Qt::magenta);
            ASSERT_EQ(device.size(), QSize(c.W, c.H) * ratio);
            EXPECT_GT(o4test::MixedBlocks(device, ratio), 20);
            EXPECT_GT(o4test::LogicalAgreement(logical, device, ratio, 0), 0.85);
        }
}
