#pragma once
// The model dialog: a model point's direction on an azimuth-only hemisphere
// picker, its size, its comment. Both maps place and edit models through it.
#include "app/startup/StartupForms.h"
#include "heightfield/map/ModelPlacement.h"

class QPushButton;
namespace o4 {
class TDBMemo;
class TExactSpinEdit;
class THemisphere;
} // namespace o4

class TFO4ModelPlacement : public TO4PlainForm, public o4::IModelPlacementDialog {
public:
    explicit TFO4ModelPlacement(QWidget* parent = nullptr);
    ~TFO4ModelPlacement() override;

    o4::THemisphere* Hemisphere;
    o4::TExactSpinEdit* ESBPosFloatEditSize;
    o4::TDBMemo* DBMemoComments;
    QPushButton* ButtonOK;

    // The stored rotation, kept exactly until the user turns the picker.
    void SetRotation(double degrees);
    double Rotation() const { return m_rotation; }

    // The map's view of the dialog.
    QDialog& Dialog() override { return *this; }
    double ModelSize() const override;
    void SetModelSize(double size) override;
    int32_t Azimuth() const override;
    void SetAzimuth(int32_t degrees) override { SetRotation(degrees); }

private:
    double m_rotation = 0;
};
