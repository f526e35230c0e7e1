#include "app/editors/o3watermain.h"

#include "app/mainwindow/o4main.h"
#include "common/DelphiMath.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/ChangeRuns.h"
#include "platform/ui/Dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <climits>
#include <exception>


TFo3water::TFo3water(QWidget* parent) : TSceneEditor(&TFO4Main::dsWater, parent, "the water settings", "E1068") {
    setObjectName("TFo3water");
    setWindowTitle("Water Editor");

    auto* form = new QFormLayout;
    auto edit = [&](double maximum, const char* label) {
        auto* e = new o4::TDBSpinEdit({}, 0, maximum, 0.01, 2, this);
        form->addRow(label, e);
        return e;
    };
    ESBDbFloatSpinEditWaveHeight = edit(100, "Height");
    ESBDbFloatSpinEditWaveLength = edit(100, "Wavelength");
    ESBDbFloatSpinEditTurbulance = edit(100, "Water Turbulence");
    ESBDbFloatSpinEditFrequency = edit(1, "(Frequency)");
    ESBDbFloatSpinEditRoughness = edit(999, "Roughness");
    ESBDbFloatSpinEditShininess = edit(10, "Shininess");
    ESBDbFloatSpinEditSpecularity = edit(10, "Specularity");
    ESBDbFloatSpinEditEmission = edit(10, "Glow");
    ESBDbIntSpinEditGPlaneSeed = new o4::TDBSpinEdit({}, INT_MIN, INT_MAX, 1, 0, this);
    form->addRow("Seed (plane)", ESBDbIntSpinEditGPlaneSeed);

    WaterPrimaryButton = new o4::THemisphereButton(this);
    WaterPrimaryButton->setFixedSize(75, 57);
    WaterPrimaryButton->setAccessibleName("Primary colour");
    WaterSecondaryButton = new o4::THemisphereButton(this);
    WaterSecondaryButton->setFixedSize(75, 57);
    WaterSecondaryButton->setAccessibleName("Secondary colour");
    WaveDirectionHemisphere = new o4::THemisphere(this);
    WaveDirectionHemisphere->SetAzimuthOnly(true);
    WaveDirectionHemisphere->setFixedSize(105, 113);
    WaveDirectionHemisphere->SetStepCount(36);
    WaveDirectionHemisphere->setToolTip("Wavesfront will be at rightangles");
    WaveDirectionHemisphere->setAccessibleName("Wind direction");
    auto* pickers = new QHBoxLayout;
    pickers->addWidget(WaterPrimaryButton);
    pickers->addWidget(WaterSecondaryButton);
    pickers->addWidget(WaveDirectionHemisphere);
    form->addRow(pickers);
    form->addRow(NewCloseButton());
    setLayout(form);

    // Only the user's drags write the wind: showing the row changes nothing.
    connect(WaveDirectionHemisphere, &o4::THemisphere::OnAzUserChange, this,
            &TFo3water::WaveDirectionHemisphereAzChange);
    o4ui::OneActionPerRun(WaveDirectionHemisphere);
    connect(WaterPrimaryButton, &o4::THemisphereButton::OnClick, this, &TFo3water::WaterPrimaryButtonClick);
    connect(WaterSecondaryButton, &o4::THemisphereButton::OnClick, this, &TFo3water::WaterSecondaryButtonClick);
    o4ui::NoDefaultButton(this);
    o4ui::LabelsBeforeFields(this);
    BindControls();
}

void TFo3water::BindFields(o4db::TDataSet* ds) {
    ESBDbFloatSpinEditWaveHeight->DataLink.Bind(ds, "dblWaveHeight");
    ESBDbFloatSpinEditWaveLength->DataLink.Bind(ds, "dblWaveLength");
    ESBDbFloatSpinEditTurbulance->DataLink.Bind(ds, "dblWaterTurbulance");
    ESBDbFloatSpinEditFrequency->DataLink.Bind(ds, "dblWaterFrequency");
    ESBDbFloatSpinEditRoughness->DataLink.Bind(ds, "dblRoughness");
    ESBDbFloatSpinEditShininess->DataLink.Bind(ds, "dblShininess");
    ESBDbFloatSpinEditSpecularity->DataLink.Bind(ds, "dblSpecularity");
    ESBDbFloatSpinEditEmission->DataLink.Bind(ds, "dblEmission");
    ESBDbIntSpinEditGPlaneSeed->DataLink.Bind(ds, "intWaterSeed");
}

void TFo3water::RefreshControls() {
    try {
        o4db::TDataSet* ds = DataSet();
        if (!ds || !ds->Active() || ds->IsEmpty()) return;
        WaterPrimaryButton->SetFaceColor(o4::TColorRef(ds->FieldByName("lngPrimaryColor").AsInteger()));
        WaterSecondaryButton->SetFaceColor(o4::TColorRef(ds->FieldByName("lngSecondaryColor").AsInteger()));
        WaveDirectionHemisphere->SetAltitude(90);
        WaveDirectionHemisphere->SetAzimuth(o4::Round32(ds->FieldByName("dblWindDirection").AsFloat()));
    } catch (const std::exception& e) {
        o4::ReportError("E1068", "TFo3water.RefreshControls", o4::ErrorText(e));
    }
}

void TFo3water::WaveDirectionHemisphereAzChange() {
    StoreColumn("dblWindDirection", WaveDirectionHemisphere->Azimuth(), "E1071",
                "TFo3water.WaveDirectionHemisphereAzChange", QStringLiteral("The wind direction"));
}

void TFo3water::WaterPrimaryButtonClick() {
    ColorClick(WaterPrimaryButton, "lngPrimaryColor", "E1069", "TFo3water.WaterPrimaryButtonClick");
}

void TFo3water::WaterSecondaryButtonClick() {
    ColorClick(WaterSecondaryButton, "lngSecondaryColor", "E1070", "TFo3water.WaterSecondaryButtonClick");
}
