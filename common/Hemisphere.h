#pragma once
// Direction picker: a disc of concentric shaded rings shows a compass azimuth
// and, in the full form, a half disc below it shows an altitude angle measured
// from the zenith. Dragging with the left button in the disc sets both.
#include "common/Colors.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>

namespace o4 {

class THemisphere : public QWidget {
    Q_OBJECT
public:
    enum TPanelBevel { bvNone, bvLowered, bvRaised };

    // Where the rings and markers lie for the current size and step count.
    struct TGeometry {
        int Cx = 0, Cy = 0;   // azimuth disc centre
        int Cx2 = 0, Cy2 = 0; // altitude half disc centre
        int Steps = 1;        // the step count in use (at least 1)
        int Largest = 0;      // largest ring radius
        int Step = 0;         // radius step between rings
        int R = 0;            // marker length
    };

    explicit THemisphere(QWidget* parent = nullptr);

    int Altitude() const { return m_altitude; }
    void SetAltitude(int value); // clamped to 0..90
    int Azimuth() const { return m_azimuth; }
    void SetAzimuth(int value); // below 0: no direction, no markers
    bool AzimuthOnly() const { return m_azimuthOnly; }
    void SetAzimuthOnly(bool value);
    int StepCount() const { return m_stepCount; }
    void SetStepCount(int value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    // Panel look: background colour and outer bevel.
    TColorRef Color() const { return m_color; }
    void SetColor(TColorRef value);
    TPanelBevel BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TPanelBevel value);

    // Repaints at once.
    void Redraw();
    // Set as the user sets them, with the user-change signals too (a screen
    // reader's Value interface): the azimuth taken round the circle into
    // 0..359, the altitude clamped.
    void UserSetAzimuth(int value);
    void UserSetAltitude(int value);
    // The angle the arrow keys moved last (0 azimuth, 1 altitude): where a
    // screen reader stands within the picker.
    int KeyAngle() const { return m_keyAngle; }

    TGeometry Geometry() const;
    // End points of the azimuth and the altitude marker for the current angles.
    QPoint AzimuthMarkerEnd() const;
    QPoint AltitudeMarkerEnd() const;
    // The angles a drag to (X, Y) gives; false when the point lies outside the disc.
    bool AnglesAt(int x, int y, int& azimuth, int& altitude) const;

signals:
    // Raised after every change, by the user or by the program.
    void OnAltChange();
    void OnAzChange();
    // Raised, right after the above, only for changes made by the user: with the
    // mouse, or with the arrow keys while the picker has the focus (it takes it
    // by Tab): Left and Right turn the azimuth, Up and Down the altitude, one
    // degree each, ten with Page Up and Page Down for the azimuth.
    void OnAltUserChange();
    void OnAzUserChange();
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void PutAltitude(int value, bool byUser);
    void PutAzimuth(int value, bool byUser);
    // Tells a screen reader of a changed angle (0 azimuth, 1 altitude).
    void AnnounceAngle(int angle);
    // Makes an angle the reader's focus within the picker.
    void FocusAngle(int angle);
    void Evaluate(int x, int y);
    // The picture at Ratio device pixels per logical pixel.
    QImage Picture(const TGeometry& g, double ratio) const;

    int m_altitude = 0;
    int m_azimuth = -1;
    bool m_azimuthOnly = false;
    int m_stepCount = 0; // 0 paints as 1
    bool m_transparent = false;
    TColorRef m_color;
    TPanelBevel m_bevelOuter = bvRaised;
    bool m_tracking = false;
    bool m_firstPaint = true;
    int m_keyAngle = 0; // the angle the keys moved last: a screen reader's focus within the picker
};

} // namespace o4
