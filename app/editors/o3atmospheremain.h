#pragma once
// Atmosphere editor: light, sky, haze and sun of the project's atmosphere row,
// with four quick presets. The row stays in edit state until "Close".
#include "FormBase.h"
#include "Hemibtn.h"
#include "Hemisphere.h"
#include "o3dbcontrols.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>

class TFo3Atmosphere : public QDialog {
    Q_OBJECT
public:
    explicit TFo3Atmosphere(QWidget* parent = nullptr);
    ~TFo3Atmosphere() override { o4::DetachChildSignals(this); }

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
    QPushButton* ButtonClose;

public slots:
    void FormShow();
    void RefreshControls();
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
    void ButtonCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Esc and the title bar leave without storing: the row's pending changes are dropped.
    void reject() override;

private:
    o4db::TDataSet* DataSet() const;
    void BindControls();
    void ColorClick(o4::THemisphereButton* button, const char* column, const char* code, const char* place);

    o4::TFormRegistration m_registration;
    bool m_bound = false;
};
