/*
 * Declares the atmosphere editor form, a TSceneEditor with one spin edit per numeric column,
 * hemisphere buttons for the colours and the decay, a hemisphere widget for the light's direction,
 * and a quick-settings combo with an apply button. The slots pair the hemisphere's altitude and
 * azimuth changes with the altitude and azimuth spin edits.
 */
#pragma once
// Atmosphere editor: light, sky, haze and sun of the project's atmosphere row,
// with four quick presets. Colours are posted at once; the other edits keep
// the row in edit state until "Close".
#include "app/editors/o3dbcontrols.h"
#include "app/editors/o3sceneeditor.h"
#include "common/Hemibtn.h"
#include "common/Hemisphere.h"

#include <QComboBox>

class TFo3Atmosphere : public TSceneEditor {
    Q_OBJECT
public:
    explicit TFo3Atmosphere(QWidget* parent = nullptr);

    o4::TDBSpinEdit* ESBDbFloatSpinEditDiffuse;
    o4::TDBSpinEdit* ESBDbFloatSpinEditAmbient;
    o4::TDBSpinEdit* ESBDbFloatSpinEditBlueing;
    o4::TDBSpinEdit* ESBDbFloatSpinEditGlowing;
    o4::TDBSpinEdit* ESBDbFloatSpinEditGlowspread;
    o4::TDBSpinEdit* ESBDbFloatSpinEditShadow;
    o4::TDBSpinEdit* ESBDbFloatSpinEditFoging;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMistHeight;
    o4::TDBSpinEdit* ESBDbFloatSpinEditAzimuth;
    o4::TDBSpinEdit* ESBDbFloatSpinEditAltitude;
    o4::TDBSpinEdit* ESBDbFloatSpinEditCeiling;
    o4::TDBSpinEdit* ESBDbFloatSpinEditFloor;
    o4::TDBSpinEdit* ESBDbFloatSpinEditDistance;
    o4::TDBSpinEdit* ESBDbFloatSpinEditInfinity;
    o4::TDBSpinEdit* ESBDbIntSpinEditSkyDisplacement;
    o4::THemisphereButton* PrimaryLightButton;
    o4::THemisphereButton* SkyColorButton;
    o4::THemisphereButton* HorizonColorButton;
    o4::THemisphereButton* FogColorButton;
    o4::THemisphereButton* DecayButton;
    o4::THemisphere* LightHemisphere;
    QComboBox* QuickSettingsCombo;
    QPushButton* JvHTBApply;

public slots:
    void RefreshControls() override;
    void LightHemisphereAltChange();
    void LightHemisphereAzChange();
    void ESBDbFloatSpinEditAzimuthChange();
    void ESBDbFloatSpinEditAltitudeChange();
    void PrimaryLightButtonClick();
    void SkyColorButtonClick();
    void HorizonColorButtonClick();
    void FogColorButtonClick();
    void DecayButtonClick();
    void JvHTBApplyClick();

protected:
    // Binds each spin edit's DataLink to its column of the row the base class hands in.
    void BindFields(o4db::TDataSet* ds) override;
    QWidget* FirstField() const override { return ESBDbFloatSpinEditDiffuse; }
};
