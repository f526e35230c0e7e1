#pragma once
// Water editor: waves, wind direction and the water surface of the project.
// Colours and wind are posted at once; the other edits on "Close".
#include "FormBase.h"
#include "Hemibtn.h"
#include "Hemisphere.h"
#include "o3dbcontrols.h"

#include <QDialog>
#include <QPushButton>

class TFo3water : public QDialog {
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
    QPushButton* ButtonClose;

public slots:
    void FormShow();
    void RefreshControls();
    void WaveDirectionHemisphereAzChange();
    void WaterPrimaryButtonClick();
    void WaterSecondaryButtonClick();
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
