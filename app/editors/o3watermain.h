#pragma once
// Water editor: waves, wind direction and the water surface of the project.
// Colours and wind are posted at once; the other edits on "Close".
#include "app/editors/o3dbcontrols.h"
#include "app/editors/o3sceneeditor.h"
#include "common/Hemibtn.h"
#include "common/Hemisphere.h"

class TFo3water : public TSceneEditor {
    Q_OBJECT
public:
    explicit TFo3water(QWidget* parent = nullptr);

    o4::TDBSpinEdit* ESBDbFloatSpinEditWaveHeight;
    o4::TDBSpinEdit* ESBDbFloatSpinEditWaveLength;
    o4::TDBSpinEdit* ESBDbFloatSpinEditTurbulance;
    o4::TDBSpinEdit* ESBDbFloatSpinEditFrequency;
    o4::TDBSpinEdit* ESBDbFloatSpinEditRoughness;
    o4::TDBSpinEdit* ESBDbFloatSpinEditShininess;
    o4::TDBSpinEdit* ESBDbFloatSpinEditSpecularity;
    o4::TDBSpinEdit* ESBDbFloatSpinEditEmission;
    o4::TDBSpinEdit* ESBDbIntSpinEditGPlaneSeed;
    o4::THemisphereButton* WaterPrimaryButton;
    o4::THemisphereButton* WaterSecondaryButton;
    o4::THemisphere* WaveDirectionHemisphere;

public slots:
    void RefreshControls() override;
    void WaveDirectionHemisphereAzChange();
    void WaterPrimaryButtonClick();
    void WaterSecondaryButtonClick();

protected:
    void BindFields(o4db::TDataSet* ds) override;
    QWidget* FirstField() const override { return ESBDbFloatSpinEditWaveHeight; }
};
