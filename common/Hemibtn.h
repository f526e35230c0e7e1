#pragma once
// Round or elliptical push button drawn as a shaded dome with bevel rings,
// an optional caption and an optional glyph. The editors use it as a colour
// swatch: FaceColor shows a stored colour, OnClick opens a colour dialog.
#include "common/Colors.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace o4 {

enum THemisphereBevel { hbNone, hbLowered, hbRaised };

// Everything the button's pictures are built from.
struct THemisphereFace {
    double AttenControl = 1.0;
    THemisphereBevel BevelInner = hbNone;
    THemisphereBevel BevelOuter = hbLowered;
    int BevelWidth = 2;
    TColorRef BorderColor = 0x808080;
    bool BorderSingle = false;
    QString Caption;
    QFont Font;
    QColor TextColor = Qt::black;
    TColorRef FaceColor = 0x808080;
    bool FaceShaded = true;
    bool FaceTransparent = false;
    QImage Glyph; // RGB32
    bool GlyphValid = false;
    int GlyphIndex = 1;
    int NumGlyphs = 1;
    bool GlyphMapped = false;
    bool GlyphShaded = true;
    bool GlyphTransparent = true;
    // Device pixels per logical pixel of the images: the bevels, the border,
    // an unmapped glyph and the caption grow with it, so a button keeps its
    // look on a scaled screen with the screen's finer pixels.
    double PixelRatio = 1.0;
};

// Builds the released image, the pressed image and the mask (black where the
// button is opaque, white where the background shows) of a button of Area's
// size into Area of the three RGB32 images. Nothing outside Area is touched.
// Buttons narrower or lower than 2 pixels are not built (returns false).
bool BuildHemisphereImages(const THemisphereFace& face, QImage& released, QImage& pressed,
                           QImage& mask, const QRect& area);

class THemisphereButton : public QWidget {
    Q_OBJECT
public:
    enum TBorderStyle { bsNone, bsSingle };

    explicit THemisphereButton(QWidget* parent = nullptr);

    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool value);
    double AttenControl() const { return m_face.AttenControl; }
    void SetAttenControl(double value);
    THemisphereBevel BevelInner() const { return m_face.BevelInner; }
    void SetBevelInner(THemisphereBevel value);
    THemisphereBevel BevelOuter() const { return m_face.BevelOuter; }
    void SetBevelOuter(THemisphereBevel value);
    int BevelWidth() const { return m_face.BevelWidth; }
    void SetBevelWidth(int value); // 0 or less is ignored
    TColorRef BorderColor() const { return m_face.BorderColor; }
    void SetBorderColor(TColorRef value);
    TBorderStyle BorderStyle() const { return m_face.BorderSingle ? bsSingle : bsNone; }
    void SetBorderStyle(TBorderStyle value);
    QString Caption() const { return m_face.Caption; }
    void SetCaption(const QString& value);
    bool Down() const { return m_down; }
    void SetDown(bool value);
    TColorRef FaceColor() const { return m_face.FaceColor; }
    void SetFaceColor(TColorRef value);
    uint8_t FaceR() const { return m_faceR; }
    uint8_t FaceG() const { return m_faceG; }
    uint8_t FaceB() const { return m_faceB; }
    bool FaceShaded() const { return m_face.FaceShaded; }
    void SetFaceShaded(bool value);
    bool FaceTransparent() const { return m_face.FaceTransparent; }
    void SetFaceTransparent(bool value);
    QFont Font() const { return font(); }
    void SetFont(const QFont& value); // always rebuilds
    // The glyph strip; null when no glyph is set.
    QImage Glyph() const { return m_face.GlyphValid ? m_face.Glyph : QImage(); }
    bool GlyphValid() const { return m_face.GlyphValid; }
    void SetGlyph(const QImage& bitmap); // a null image removes the glyph
    int GlyphIndex() const { return m_face.GlyphIndex; }
    void SetGlyphIndex(int value);
    bool GlyphMapped() const { return m_face.GlyphMapped; }
    void SetGlyphMapped(bool value);
    bool GlyphShaded() const { return m_face.GlyphShaded; }
    void SetGlyphShaded(bool value);
    bool GlyphTransparent() const { return m_face.GlyphTransparent; }
    void SetGlyphTransparent(bool value);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int value) { m_groupIndex = value; }
    int NumGlyphs() const { return m_face.NumGlyphs; }
    void SetNumGlyphs(int value); // below 1 is ignored

    // A click as from the keyboard (a screen reader's Press): OnClick, then
    // the group's down state.
    void Press();
    // The face colour in words, for a screen reader: "red 255, green 128, blue 0".
    QString ColorText() const;

    // Whether (X, Y) lies on the face inside the bevel rings.
    bool PointInFace(int x, int y) const;
    // Builds the three images for the current size and properties.
    void RebuildImages();

    // The released and pressed images and the mask at the button's own size,
    // first brought up to a size change that a hidden button has not yet been
    // told of. Painting uses images built at the screen's pixels.
    const QImage& ImageOut();
    const QImage& ImageIn();
    const QImage& ImageMask();

signals:
    // Only the user raises these; properties set by the program raise nothing.
    // OnClick also comes from Space while the button has the focus (it takes it by Tab).
    void OnClick();
    void OnDblClick();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Changed();
    // A click released on the face: OnClick, then the group's down state.
    void Click();
    void EnsureImages(); // rebuilds when the size differs from the last one built for
    // The images painted, built for Ratio device pixels per logical pixel.
    void EnsurePaintImages(double ratio);
    void Press(QMouseEvent* event, bool isDouble);
    // The buttons of this button's form with the given group index (this one included).
    QList<THemisphereButton*> GroupMembers(int groupIndex) const;

    THemisphereFace m_face;
    uint8_t m_faceR = 128, m_faceG = 128, m_faceB = 128;
    bool m_allowAllUp = false;
    bool m_down = false;
    int m_groupIndex = 0;
    QImage m_imageOut, m_imageIn, m_imageMask;
    QImage m_paintOut, m_paintIn; // the images with the mask as alpha, at m_paintRatio
    double m_paintRatio = 1.0;
    QSize m_lastSize{-1, -1};
    bool m_tracking = false;
    bool m_downAtPress = false;
    bool m_keyPressed = false;
};

} // namespace o4
