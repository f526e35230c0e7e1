/*
 * Tests drive the hemisphere button widget and the free painter o4::BuildHemisphereImages through
 * their public calls only. They cover defaults, the colour byte order, picture caching, glyph
 * strip cells, the bounds of painting, the shading direction, transparency, face hit testing,
 * mouse events, radio groups and scaled screens. Several tests fill an image with a sentinel and
 * count changed pixels outside a rectangle, so a painter that writes past its area fails. ImageOut
 * is the released picture and ImageIn the pressed one; in ImageMask, black (0) marks opaque button
 * pixels and white marks background. Mouse tests use a shown button whose signals are logged in
 * firing order.
 */
#include "common/Hemibtn.h"

#include "tests/controls/DevicePixels.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>


using o4::THemisphereButton;
using o4::THemisphereFace;

namespace {

// Every test image starts filled with this value, so any pixel that differs afterwards was written
// by the code under test.
constexpr QRgb kSentinel = 0xFF123456;

// RGB32 stores the alpha as 0xFF, and the sentinel's alpha byte is already 0xFF, so pixel() reads
// the sentinel back unchanged.
QImage Filled(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kSentinel);
    return img;
}

// Pixels of Img outside Area that no longer hold the sentinel.
int TouchedOutside(const QImage& img, const QRect& area) {
    // An empty area such as QRect() contains no point, so the count then covers every pixel of the
    // image.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!area.contains(x, y) && img.pixel(x, y) != kSentinel) ++n;
    return n;
}

// Integer mean of the three channels, from 0 to 255, so brightness can be compared whatever the
// hue; for example qRgb(255, 255, 0) gives 170.
int Grey(QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

// One painter configuration for BuildHemisphereImages, turned into a THemisphereFace by FaceOf;
// WithGlyph adds a glyph strip and Mapped sets GlyphMapped on it.
struct TFaceCase {
    const char* Name;
    o4::THemisphereBevel Outer, Inner;
    int BevelWidth;
    bool Transparent, Border, WithGlyph, Mapped;
    QString Caption;
};

// The rows mix no bevel, each bevel alone, both bevels, a bevel of 9 that is wider than the small
// test sizes, transparent faces, captions and plain and mapped glyphs; the bounds test pairs each
// row with every size.
const TFaceCase kFaceCases[] = {
    {"plain", o4::hbNone, o4::hbNone, 2, false, false, false, false, {}},
    {"outer", o4::hbLowered, o4::hbNone, 2, false, false, false, false, {}},
    {"inner", o4::hbNone, o4::hbRaised, 2, false, true, false, false, {}},
    {"both", o4::hbRaised, o4::hbLowered, 3, false, true, false, false, "Sky"},
    {"wide bevel", o4::hbRaised, o4::hbRaised, 9, true, true, false, false, "W"},
    {"transparent caption", o4::hbLowered, o4::hbNone, 1, true, false, false, false, "Mist"},
    {"glyph", o4::hbLowered, o4::hbNone, 2, false, false, true, false, {}},
    {"mapped glyph", o4::hbRaised, o4::hbLowered, 2, true, true, true, true, "G"},
};

// FaceColor 0x2040E0 is in the button's low-byte-red order, as FaceColourIsBgr shows. The 30 x 10
// strip with NumGlyphs 3 gives three 10 x 10 cells, and GlyphIndex 3 picks the last one, so the
// highest valid index is drawn.
THemisphereFace FaceOf(const TFaceCase& c) {
    THemisphereFace f;
    f.BevelOuter = c.Outer;
    f.BevelInner = c.Inner;
    f.BevelWidth = c.BevelWidth;
    f.FaceTransparent = c.Transparent;
    f.BorderSingle = c.Border;
    f.Caption = c.Caption;
    f.FaceColor = 0x2040E0;
    if (c.WithGlyph) {
        QImage g(30, 10, QImage::Format_RGB32);
        g.fill(0xFF00FF00);
        // The bottom-left pixel differs from the fill; the glyph tests below treat that pixel's
        // colour as see-through.
        g.setPixel(0, 9, 0xFFFF00FF);
        f.Glyph = g;
        f.GlyphValid = true;
        f.NumGlyphs = 3;
        f.GlyphIndex = 3;
        f.GlyphMapped = c.Mapped;
    }
    return f;
}

} // namespace

// The pictures exist at the 25 x 25 default size right after construction, before any show or
// paint.
TEST(HemisphereButton, NewButtonDefaults) {
    THemisphereButton b;
    EXPECT_EQ(b.size(), QSize(25, 25));
    EXPECT_FALSE(b.AllowAllUp());
    EXPECT_EQ(b.AttenControl(), 1.0);
    EXPECT_EQ(b.BevelInner(), o4::hbNone);
    EXPECT_EQ(b.BevelOuter(), o4::hbLowered);
    EXPECT_EQ(b.BevelWidth(), 2);
    // The default 0x808080 has three equal bytes, so it reads the same in either byte order.
    EXPECT_EQ(b.BorderColor(), 0x808080u);
    EXPECT_EQ(b.BorderStyle(), THemisphereButton::bsNone);
    EXPECT_TRUE(b.Caption().isEmpty());
    EXPECT_FALSE(b.Down());
    EXPECT_EQ(b.FaceColor(), 0x808080u);
    // FaceR is the low byte of FaceColor, so 0x808080 gives 128.
    EXPECT_EQ(b.FaceR(), 128);
    EXPECT_TRUE(b.FaceShaded());
    EXPECT_FALSE(b.FaceTransparent());
    EXPECT_FALSE(b.GlyphValid());
    EXPECT_EQ(b.GlyphIndex(), 1);
    EXPECT_FALSE(b.GlyphMapped());
    EXPECT_TRUE(b.GlyphShaded());
    EXPECT_TRUE(b.GlyphTransparent());
    EXPECT_EQ(b.GroupIndex(), 0);
    EXPECT_EQ(b.NumGlyphs(), 1);
    EXPECT_EQ(b.ImageOut().size(), QSize(25, 25));
    EXPECT_EQ(b.ImageMask().size(), QSize(25, 25));
}

// The face colour is a 0x00BBGGRR value: red in the low byte.
TEST(HemisphereButton, FaceColourIsBgr) {
    THemisphereButton b;
    // Shading is off, so the centre pixel is exactly the face colour. With 0x0000FF the low byte
    // is red, which gives FaceR 255 and the QRgb 0xFF0000.
    b.SetFaceShaded(false);
    b.SetFaceColor(0x0000FF);
    EXPECT_EQ(b.FaceR(), 255);
    EXPECT_EQ(b.FaceB(), 0);
    EXPECT_EQ(b.ImageOut().pixel(12, 12) & 0xFFFFFF, 0xFF0000u);
    // The pressed picture shows the same unshaded face colour at the centre.
    EXPECT_EQ(b.ImageIn().pixel(12, 12) & 0xFFFFFF, 0xFF0000u);
    b.SetFaceColor(0x336699);
    // Reversing the bytes of 0x336699 gives red 0x99, green 0x66 and blue 0x33, which is the QRgb
    // 0x996633.
    EXPECT_EQ(b.ImageOut().pixel(12, 12) & 0xFFFFFF, 0x996633u);
}

TEST(HemisphereButton, UnchangedValuesDoNotRebuild) {
    THemisphereButton b;
    // A QImage's cacheKey changes whenever the image is altered or replaced, so an equal key later
    // means no picture was rebuilt.
    const qint64 key = b.ImageOut().cacheKey();
    // Each call passes either the current value or one the button rejects. Widths 0 and -3 leave
    // the width at 2. With NumGlyphs 1, indices 0 and 2 leave the index at 1, and NumGlyphs 0
    // leaves the count at 1.
    b.SetFaceColor(0x808080);
    b.SetBevelOuter(o4::hbLowered);
    b.SetBevelWidth(0);
    b.SetBevelWidth(-3);
    b.SetGlyphIndex(0);
    b.SetGlyphIndex(2);
    b.SetNumGlyphs(0);
    b.SetCaption(QString());
    EXPECT_EQ(b.ImageOut().cacheKey(), key);
    EXPECT_EQ(b.BevelWidth(), 2);
    EXPECT_EQ(b.GlyphIndex(), 1);
    EXPECT_EQ(b.NumGlyphs(), 1);
    // A real change must give a new key, which proves the check above can fail.
    b.SetFaceColor(0x102030);
    EXPECT_NE(b.ImageOut().cacheKey(), key);
}

// The cases show a strip cut into W / H square cells when the width is a whole multiple of the
// height, and kept as one cell otherwise: 30 x 10 gives 3 cells, 25 x 10 gives 1, 64 x 16 gives 4.
TEST(HemisphereButton, GlyphStripCells) {
    struct {
        int W, H, Cells;
    } cases[] = {{30, 10, 3}, {25, 10, 1}, {10, 10, 1}, {64, 16, 4}};
    for (const auto& c : cases) {
        THemisphereButton b;
        // The index is set before the glyph. With the default NumGlyphs of 1, the index 1 is the
        // only accepted value, and loading the glyph keeps it.
        b.SetGlyphIndex(1);
        QImage g(c.W, c.H, QImage::Format_RGB32);
        g.fill(Qt::red);
        b.SetGlyph(g);
        EXPECT_TRUE(b.GlyphValid());
        EXPECT_EQ(b.NumGlyphs(), c.Cells) << c.W << "x" << c.H;
        EXPECT_EQ(b.GlyphIndex(), 1);
        // An index equal to the cell count is accepted; one past it is ignored and the old index
        // stays.
        b.SetGlyphIndex(c.Cells);
        EXPECT_EQ(b.GlyphIndex(), c.Cells);
        b.SetGlyphIndex(c.Cells + 1);
        EXPECT_EQ(b.GlyphIndex(), c.Cells);
    }
    THemisphereButton b;
    b.SetGlyph(QImage(8, 8, QImage::Format_RGB32));
    // An empty image clears a glyph that was valid before.
    b.SetGlyph(QImage());
    EXPECT_FALSE(b.GlyphValid());
}

// A glyph shows in its cell; its bottom-left colour is see-through.
TEST(HemisphereButton, GlyphCellAndTransparentColour) {
    // At 41 x 41 the centre pixel is (20, 20).
    THemisphereButton b;
    b.resize(41, 41);
    // The 20 x 10 strip holds two 10 x 10 cells.
    QImage g(20, 10, QImage::Format_RGB32);
    g.fill(0xFF0000FF);                          // second cell blue
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) g.setPixel(x, y, 0xFF00FF00); // first cell green
    g.setPixel(0, 9, 0xFFFF0000);                // transparent colour red
    // Glyph shading is off so that exact glyph colours can be compared.
    b.SetGlyphShaded(false);
    b.SetGlyph(g);
    EXPECT_EQ(b.ImageOut().pixel(20, 20) & 0xFFFFFF, 0x00FF00u);
    b.SetGlyphIndex(2);
    EXPECT_EQ(b.ImageOut().pixel(20, 20) & 0xFFFFFF, 0x0000FFu);
    // far from the centre the glyph ends and the face shows
    EXPECT_NE(b.ImageOut().pixel(20, 8) & 0xFFFFFF, 0x0000FFu);
    // (16, 25) shows the glyph's bottom-left pixel
    b.SetGlyphIndex(1);
    // With the default GlyphTransparent, the red bottom-left colour is not drawn. Since row 9
    // lands on y 25, the cell starts at (16, 16).
    EXPECT_NE(b.ImageOut().pixel(16, 25) & 0xFFFFFF, 0xFF0000u);
    b.SetGlyphTransparent(false);
    EXPECT_EQ(b.ImageOut().pixel(16, 25) & 0xFFFFFF, 0xFF0000u);
}

// The button sits on a shown form, and events are processed after each resize, so the resize
// handling has run before the pictures are checked. Sizes with a side under 2 leave the old 25 x
// 25 pictures and their cache key in place.
TEST(HemisphereButton, TooSmallKeepsOldImages) {
    QWidget form;
    form.resize(60, 60);
    // The form is the Qt parent and deletes the button.
    THemisphereButton& b = *new THemisphereButton(&form);
    form.show();
    const qint64 key = b.ImageOut().cacheKey();
    for (QSize s : {QSize(1, 25), QSize(25, 1), QSize(0, 0)}) {
        b.resize(s);
        QCoreApplication::processEvents();
        EXPECT_EQ(b.ImageOut().cacheKey(), key);
        EXPECT_EQ(b.ImageOut().size(), QSize(25, 25));
    }
    b.resize(41, 41);
    QCoreApplication::processEvents();
    EXPECT_EQ(b.ImageOut().size(), QSize(41, 41));
}

// Every pixel of the pictures lies inside the button, at every size and in
// every configuration; the face loop and the rings reach past the edges.
TEST(HemisphereButton, FaceStaysInsideTheButton) {
    // Each image is 8 pixels larger than the button and the area starts at (4, 4), which leaves a
    // 4-pixel sentinel margin on every side. The smallest size used is 2 x 2.
    for (const TFaceCase& c : kFaceCases)
        for (QSize s : {QSize(25, 25), QSize(3, 3), QSize(2, 2), QSize(2, 9), QSize(41, 17), QSize(4, 4)}) {
            QImage out = Filled(s.width() + 8, s.height() + 8), in = out.copy(), mask = out.copy();
            const QRect area(QPoint(4, 4), s);
            // Every case succeeds at these sizes, including 2 x 2 and 2 x 9.
            ASSERT_TRUE(o4::BuildHemisphereImages(FaceOf(c), out, in, mask, area));
            EXPECT_EQ(TouchedOutside(out, area), 0) << c.Name << " " << s.width() << "x" << s.height();
            EXPECT_EQ(TouchedOutside(in, area), 0) << c.Name << " " << s.width() << "x" << s.height();
            EXPECT_EQ(TouchedOutside(mask, area), 0) << c.Name << " " << s.width() << "x" << s.height();
        }
    QImage img = Filled(10, 10);
    QImage in = img.copy(), mask = img.copy();
    // A 1 x 5 area is refused with false, and the image must stay all sentinel; QRect() makes
    // TouchedOutside count every pixel.
    EXPECT_FALSE(o4::BuildHemisphereImages(THemisphereFace(), img, in, mask, QRect(4, 4, 1, 5)));
    EXPECT_EQ(TouchedOutside(img, QRect()), 0);
}

// QWidget::render draws the button at an offset into a sentinel image, so the painting is checked
// as the widget really paints, with a border and an inner bevel added.
TEST(HemisphereButton, RenderedWidgetStaysInside) {
    for (QSize s : {QSize(25, 25), QSize(3, 3)}) {
        THemisphereButton b;
        b.resize(s);
        b.SetBevelInner(o4::hbRaised);
        b.SetBorderStyle(THemisphereButton::bsSingle);
        QImage img = Filled(s.width() + 8, s.height() + 8);
        b.render(&img, QPoint(4, 4), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(TouchedOutside(img, QRect(QPoint(4, 4), s)), 0);
    }
    THemisphereButton b;
    QImage img = Filled(33, 33);
    b.render(&img, QPoint(4, 4), QRegion(), QWidget::DrawChildren);
    // The default 25 x 25 button is round, so its corner at (4, 4) keeps the image's own content.
    EXPECT_EQ(img.pixel(4, 4), kSentinel);         // corner: background shows through
    EXPECT_NE(img.pixel(4 + 12, 4 + 12), kSentinel); // centre: the face
}

// Light from the upper left: a raised ring and the released face are bright
// there, a lowered ring and the pressed face are bright at the lower right.
TEST(HemisphereButton, ShadingDirection) {
    for (auto bevel : {o4::hbRaised, o4::hbLowered}) {
        THemisphereButton b;
        b.resize(41, 41);
        b.SetBevelOuter(bevel);
        const QImage& out = b.ImageOut();
        // The mask must be opaque at both points, so the brightness checks sample the ring and not
        // the background.
        ASSERT_EQ(b.ImageMask().pixel(6, 6) & 0xFFFFFF, 0u);
        ASSERT_EQ(b.ImageMask().pixel(34, 34) & 0xFFFFFF, 0u);
        if (bevel == o4::hbRaised) {
            EXPECT_GT(Grey(out.pixel(6, 6)), 200);
            EXPECT_LT(Grey(out.pixel(34, 34)), 128);
        } else {
            EXPECT_LT(Grey(out.pixel(6, 6)), 128);
            EXPECT_GT(Grey(out.pixel(34, 34)), 200);
        }
    }
    THemisphereButton b;
    b.resize(41, 41);
    // At (14, 14) and (26, 26), both on the face, the released picture is brighter upper left and
    // the pressed picture brighter lower right.
    EXPECT_GT(Grey(b.ImageOut().pixel(14, 14)), Grey(b.ImageOut().pixel(26, 26)));
    EXPECT_LT(Grey(b.ImageIn().pixel(14, 14)), Grey(b.ImageIn().pixel(26, 26)));
    // With AttenControl 0 the sampled face pixel is exactly the default colour 0x808080. With
    // 1e300 it reaches white, so huge values clamp each channel at 255 instead of wrapping.
    b.SetAttenControl(0);
    EXPECT_EQ(b.ImageOut().pixel(14, 14) & 0xFFFFFF, 0x808080u);
    b.SetAttenControl(1e300); // saturates, no overflow
    EXPECT_EQ(b.ImageOut().pixel(14, 14) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(HemisphereButton, TransparentFaceShowsBackgroundButKeepsCaption) {
    THemisphereButton b;
    b.resize(41, 41);
    b.SetFaceTransparent(true);
    // (20, 8) is face, now background (white in the mask), while (1, 20) lies on the outer ring
    // and stays opaque.
    EXPECT_EQ(b.ImageMask().pixel(20, 8) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(b.ImageMask().pixel(1, 20) & 0xFFFFFF, 0u); // the ring stays
    QFont f = b.font();
    f.setPixelSize(30);
    f.setBold(true);
    // A 30-pixel bold "W" covers much of the centre, and more than 20 opaque mask pixels there
    // show that the caption is drawn opaque on a transparent face.
    b.SetFont(f);
    b.SetCaption("W");
    int opaque = 0;
    for (int y = 8; y < 33; ++y)
        for (int x = 8; x < 33; ++x) opaque += (b.ImageMask().pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_GT(opaque, 20);
}

TEST(HemisphereButton, PointInFace) {
    THemisphereButton b; // 25 x 25, one bevel of 2
    // The default button is 25 x 25 with one outer bevel of 2. (12, 3) is just inside the face and
    // (12, 1) lies on the ring.
    EXPECT_TRUE(b.PointInFace(12, 12));
    EXPECT_TRUE(b.PointInFace(12, 3));
    EXPECT_FALSE(b.PointInFace(12, 1));
    EXPECT_FALSE(b.PointInFace(1, 1));
    // A second, inner ring moves the face edge inward past (12, 3).
    b.SetBevelInner(o4::hbLowered);
    EXPECT_FALSE(b.PointInFace(12, 3));
    // bevels as wide as the button leave no face, and no division by zero
    b.resize(8, 8);
    EXPECT_FALSE(b.PointInFace(4, 4));
    b.resize(3, 3);
    EXPECT_FALSE(b.PointInFace(1, 1));
}

namespace {

// Records the button's events in the order they fire.
struct TEventLog {
    // Each signal appends the button's objectName followed by the event, so an unnamed button logs
    // plain "click", "down" and so on.
    QStringList Events;
    explicit TEventLog(THemisphereButton& b) {
        // The name is read once here, so the button must be named before the log is built; a later
        // rename is not reflected.
        const QString name = b.objectName();
        QObject::connect(&b, &THemisphereButton::OnClick, [this, name] { Events << name + "click"; });
        QObject::connect(&b, &THemisphereButton::OnDblClick, [this, name] { Events << name + "dblclick"; });
        QObject::connect(&b, &THemisphereButton::OnMouseDown,
                         [this, name](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { Events << name + "down"; });
        QObject::connect(&b, &THemisphereButton::OnMouseUp,
                         [this, name](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { Events << name + "up"; });
    }
};

// A press and release at the same point, by default the centre of a 25 x 25 button.
void Click(THemisphereButton& b, QPoint at = QPoint(12, 12), Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(&b, button, Qt::NoModifier, at);
}

} // namespace

// A shown button whose events are logged.
class HemisphereButtonMouse : public testing::Test {
protected:
    // The window must be exposed before QTest mouse events are sent to it.
    void SetUp() override {
        b.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    }
    THemisphereButton b;
    // Declared after b, so the log connects to a button that is already constructed.
    TEventLog log{b};
};

TEST_F(HemisphereButtonMouse, ClickEvents) {
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_TRUE(b.Down());
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_FALSE(b.Down());
    // Click is reported between down and up, and a released button is no longer Down.
    EXPECT_EQ(log.Events, QStringList({"down", "click", "up"}));

    log.Events.clear();
    // A press outside the face reports nothing and leaves the button up.
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1)); // outside the face: no event
    EXPECT_TRUE(log.Events.isEmpty());
    EXPECT_FALSE(b.Down());
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12)); // the release still reports
    EXPECT_EQ(log.Events, QStringList({"up"}));

    log.Events.clear();
    // The right button reports down and up but no click, and does not leave the button down.
    Click(b, QPoint(12, 12), Qt::RightButton);
    EXPECT_EQ(log.Events, QStringList({"down", "up"}));
    EXPECT_FALSE(b.Down());

    log.Events.clear();
    // A disabled button reports nothing.
    b.setEnabled(false);
    Click(b);
    EXPECT_TRUE(log.Events.isEmpty());
}

TEST_F(HemisphereButtonMouse, DragOffTheFaceCancelsTheClick) {
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    // Moving off the face while pressed lifts the button, and moving back presses it again.
    QTest::mouseMove(&b, QPoint(1, 1));
    EXPECT_FALSE(b.Down());
    QTest::mouseMove(&b, QPoint(12, 10));
    EXPECT_TRUE(b.Down());
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(0, 24));
    EXPECT_FALSE(b.Down()); // released outside without a move in between
    // The release was off the face, so no click is reported, only down and up.
    EXPECT_EQ(log.Events, QStringList({"down", "up"}));
}

TEST_F(HemisphereButtonMouse, DoubleClick) {
    Click(b);
    QTest::mouseDClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_TRUE(b.Down());
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_FALSE(b.Down());
    // The double-click reports down and dblclick, then a click while the button stays down; the
    // separate release gives the last up.
    EXPECT_EQ(log.Events, QStringList({"down", "click", "up", "down", "dblclick", "click", "up"}));
}

TEST(HemisphereButton, GroupActsAsRadioButtons) {
    QWidget form;
    THemisphereButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new THemisphereButton(&form);
        buttons[i]->setObjectName(QString("b%1").arg(i));
        buttons[i]->move(30 * i, 0);
        // b0 and b1 share group 1, b2 has group 0, and "other" below has group 2.
        buttons[i]->SetGroupIndex(i < 2 ? 1 : 0);
    }
    auto* other = new THemisphereButton(&form); // a second group
    other->move(0, 30);
    other->SetGroupIndex(2);
    form.resize(100, 60);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    THemisphereButton &a = *buttons[0], &b = *buttons[1], &loose = *buttons[2];

    Click(a);
    EXPECT_TRUE(a.Down());
    other->SetDown(true);
    // Clicking b releases a, its group mate.
    Click(b);
    EXPECT_TRUE(b.Down());
    EXPECT_FALSE(a.Down());
    EXPECT_TRUE(other->Down()); // other groups are left alone
    // With AllowAllUp false, clicking the down button again leaves it down.
    Click(b);                   // AllowAllUp False: stays down
    EXPECT_TRUE(b.Down());

    // The setter copies the value to every member of group 1, but not to group 2.
    a.SetAllowAllUp(true); // set on the whole group
    EXPECT_TRUE(b.AllowAllUp());
    EXPECT_FALSE(other->AllowAllUp());
    TEventLog log(b);
    // With AllowAllUp on, clicking the down button lifts it, and the events are the same as for a
    // normal click.
    Click(b);
    EXPECT_FALSE(b.Down());
    EXPECT_FALSE(a.Down());
    EXPECT_EQ(log.Events, QStringList({"b1down", "b1click", "b1up"}));

    loose.SetAllowAllUp(true); // no group: only this button
    EXPECT_TRUE(loose.AllowAllUp());
    EXPECT_FALSE(other->AllowAllUp());
    auto* loose2 = new THemisphereButton(&form);
    loose2->SetAllowAllUp(false); // unchanged: leaves the other loose button alone
    EXPECT_TRUE(loose.AllowAllUp());
    // A group-0 button is not down after a click.
    Click(loose);
    EXPECT_FALSE(loose.Down());
}

TEST(HemisphereButton, ProgramSetDownFiresNothing) {
    THemisphereButton b;
    TEventLog log(b);
    // Setting Down from code, and later changing the colour, emits none of the logged signals.
    b.SetDown(true);
    EXPECT_TRUE(b.Down());
    b.SetFaceColor(0x123456);
    EXPECT_TRUE(log.Events.isEmpty());
}

// On a scaled screen the button is drawn with the screen's pixels: the same
// look as at scale 1, with edges, shading, glyph and caption in finer steps.
TEST(HemisphereButton, PaintsAtTheDevicePixels) {
    struct Case { const char* Name; bool Glyph; QString Caption; };
    for (const Case& c : {Case{"shaded dome", false, {}}, Case{"glyph", true, {}}, Case{"caption", false, "Sky"}})
        for (int ratio : {2, 3}) {
            SCOPED_TRACE(testing::Message() << c.Name << " at " << ratio);
            THemisphereButton b;
            b.resize(41, 33);
            b.SetBevelInner(o4::hbRaised);
            b.SetBorderStyle(THemisphereButton::bsSingle);
            b.SetFaceColor(0x2040E0);
            b.SetCaption(c.Caption);
            if (c.Glyph) {
                QImage g(12, 12, QImage::Format_RGB32);
                g.fill(0xFF00FF00);
                // The bottom-left pixel differs from the fill, so the glyph shows 143 of its 144
                // cell pixels as green.
                g.setPixel(0, 11, 0xFFFF00FF);
                b.SetGlyph(g);
                // Glyph shading is off, so glyph pixels stay exactly 0xFF00FF00 and can be counted
                // by equality.
                b.SetGlyphShaded(false);
            }
            const QImage logical = o4test::RenderedAt(b, 1, Qt::magenta);
            const QImage device = o4test::RenderedAt(b, ratio, Qt::magenta);
            // The device image is ratio times the logical size on each axis, for example 82 x 66
            // at ratio 2.
            ASSERT_EQ(device.size(), QSize(41, 33) * ratio);
            EXPECT_GT(o4test::MixedBlocks(device, ratio), 100);
            EXPECT_GT(o4test::LogicalAgreement(logical, device, ratio, 24), 0.85);
            EXPECT_EQ(device.pixel(0, 0), QColor(Qt::magenta).rgb()); // the corner shows the background
            if (c.Glyph) {
                // The glyph covers the same part of the face: its cell of 12 x 12 logical pixels.
                int green = 0;
                for (int y = 0; y < device.height(); ++y)
                    for (int x = 0; x < device.width(); ++x) green += device.pixel(x, y) == 0xFF00FF00;
                // There are 143 green logical pixels, and each becomes ratio × ratio device
                // pixels: 572 at ratio 2, within 16; 1287 at ratio 3, within 36.
                EXPECT_NEAR(green, 143 * ratio * ratio, 4 * ratio * ratio);
            }
        }
}

// A ring is shaded all round: a button whose centre lies between two columns
// (an even width, as every button has at scale 2) shows no black seam.
TEST(HemisphereButton, RingsHaveNoSeamAtAnySize) {
    // The even widths 24, 40 and 50 put the centre between two columns, for example at 11.5 for
    // width 24.
    for (QSize s : {QSize(25, 25), QSize(24, 24), QSize(40, 26), QSize(50, 50), QSize(31, 20)})
        for (auto inner : {o4::hbNone, o4::hbRaised}) {
            SCOPED_TRACE(testing::Message() << s.width() << "x" << s.height() << " inner " << inner);
            THemisphereButton b;
            b.resize(s);
            b.SetBevelInner(inner);
            const QImage& out = b.ImageOut();
            const QImage& mask = b.ImageMask();
            int black = 0;
            for (int y = 0; y < s.height(); ++y)
                for (int x = 0; x < s.width(); ++x)
                    if ((mask.pixel(x, y) & 0xFFFFFF) == 0 && (out.pixel(x, y) & 0xFFFFFF) == 0) ++black;
            EXPECT_EQ(black, 0);
        }
}
