#include "app/editors/o3atmospheremain.h"

#include "app/mainwindow/o4main.h"
#include "common/DelphiMath.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace {

struct TPreset {
    o4::TColorRef Sun, Sky, Horizon, Fog, Decay;
    double Diffuse, Ambient, Blueing, Glowing, GlowIntensity, ShadowDepth, FogDensity, MistHeight, Ceiling,
        Floor, Distance, Infinity;
    int SkyDisplacement;
};

// "Defaults", "Azure Blue", "Dark Blue", "Sunset".
const TPreset Presets[] = {
    {0xECFFFF, 0xFF4646, 0xFFCCCC, 0xFFF4F4, 0xFFCCCC, 0.92, 0.05, 0.8, 1.0, 0.2, 0.5, 0.13, 0.1, 200, -100, 250,
     10000, -50},
    {0xECFFFF, 0xF17333, 0xFF7777, 0xFFF4F4, 0xFFCCCC, 0.92, 0.35, 0.4, 0.8, 0.2, 0.5, 0.05, 0.1, 200, -100, 250,
     10000, -50},
    {0xECFFFF, 0x3C0000, 0xFF1717, 0xFFD5D5, 0xFF9B9B, 0.92, 0.35, 0.6, 0.4, 0.2, 0.5, 0.03, 0.1, 200, -100, 300,
     10000, -50},
    {0x046DFB, 0xC60000, 0x0080FF, 0xFFF4F4, 0x0449D9, 0.92, 0.05, 0.8, 1.0, 0.2, 0.5, 0.13, 0.1, 200, -100, 250,
     10000, -50},
};


} // namespace

TFo3Atmosphere::TFo3Atmosphere(QWidget* parent) : TSceneEditor(&TFO4Main::dsAtmosphere, parent, "the atmosphere settings", "E1065") {
    setObjectName("TFo3Atmosphere");
    setWindowTitle("Atmosphere Definition Editor");

    auto* grid = new QGridLayout;
    int row = 0;
    auto add = [&](auto* edit, const char* label) {
        auto* caption = new QLabel(label, this);
        caption->setBuddy(edit);
        edit->setAccessibleName(QString::fromLatin1(label));
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row++, 1);
        return edit;
    };
    auto effect = [&](double maximum, const char* label) {
        return add(new o4::TDBSpinEdit({}, 0, maximum, 0.01, 2, this), label);
    };
    auto distance = [&](double minimum, const char* label) {
        return add(new o4::TDBSpinEdit({}, minimum, 99999999.9, 1, 1, this), label);
    };
    ESBDbFloatSpinEditDiffuse = effect(2, "Direct light");
    ESBDbFloatSpinEditAmbient = effect(2, "Background lighting");
    ESBDbFloatSpinEditBlueing = effect(5, "Atmospheric scatter");
    ESBDbFloatSpinEditGlowing = effect(5, "Atmospheric glow");
    ESBDbFloatSpinEditGlowspread = effect(5, "Land glow spread");
    ESBDbFloatSpinEditShadow = effect(2, "Shadow Depth");
    ESBDbFloatSpinEditFoging = effect(2, "Mist Density");
    ESBDbFloatSpinEditMistHeight = effect(1, "Mist Height");
    ESBDbFloatSpinEditAzimuth = add(new o4::TDBSpinEdit({}, 0, 360, 1, 1, this), "Azimuth Angle");
    ESBDbFloatSpinEditAltitude = add(new o4::TDBSpinEdit({}, 0, 90, 1, 1, this), "Altitude Angle");
    ESBDbFloatSpinEditCeiling = distance(0, "Atmospheric Ceiling");
    ESBDbFloatSpinEditFloor = distance(-100000, "Atmospheric Floor");
    ESBDbFloatSpinEditDistance = distance(0, "Atmospheric Control Distance");
    ESBDbFloatSpinEditInfinity = distance(0, "Infinity");
    ESBDbIntSpinEditSkyDisplacement = add(new o4::TDBSpinEdit({}, -5000, 5000, 1, 0, this), "Sky Displacement");

    auto* colours = new QHBoxLayout;
    auto colour = [&](const char* caption) { return NewColorButton(colours, caption, 41); };
    PrimaryLightButton = colour("Sun");
    SkyColorButton = colour("Sky");
    HorizonColorButton = colour("Horizon");
    FogColorButton = colour("Mist");
    DecayButton = colour("Decay");

    LightHemisphere = new o4::THemisphere(this);
    LightHemisphere->setFixedSize(81, 202);
    LightHemisphere->SetStepCount(36);
    LightHemisphere->setAccessibleName("Sun direction");

    QuickSettingsCombo = new QComboBox(this);
    QuickSettingsCombo->addItems({"Defaults", "Azure Blue", "Dark Blue", "Sunset"});
    QuickSettingsCombo->setCurrentIndex(-1);
    QuickSettingsCombo->setAccessibleName("Quick settings");
    JvHTBApply = new QPushButton("Apply", this);
    NewCloseButton();

    auto* side = new QVBoxLayout;
    side->addWidget(LightHemisphere, 0, Qt::AlignHCenter);
    side->addWidget(QuickSettingsCombo);
    side->addWidget(JvHTBApply);
    side->addStretch();
    side->addWidget(ButtonClose);
    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addLayout(side);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(colours);

    // Only the user's drags write the sun's angles: a picker that follows an
    // edit must not round the typed value away.
    connect(LightHemisphere, &o4::THemisphere::OnAltUserChange, this, &TFo3Atmosphere::LightHemisphereAltChange);
    connect(LightHemisphere, &o4::THemisphere::OnAzUserChange, this, &TFo3Atmosphere::LightHemisphereAzChange);
    for (o4::TDBSpinEdit* e :
         {ESBDbFloatSpinEditAzimuth, ESBDbFloatSpinEditDiffuse, ESBDbFloatSpinEditAmbient, ESBDbFloatSpinEditBlueing,
          ESBDbFloatSpinEditGlowing, ESBDbFloatSpinEditGlowspread, ESBDbFloatSpinEditShadow, ESBDbFloatSpinEditFoging,
          ESBDbFloatSpinEditMistHeight}) {
        // An edit that follows its row has not been changed, and one left
        // because the form is being hidden has no picker to move: the row
        // posted on closing is not put back into edit state.
        auto changed = [this, e] {
            if (!e->DataLink.Loading() && !isHidden()) ESBDbFloatSpinEditAzimuthChange();
        };
        connect(e, &QDoubleSpinBox::valueChanged, this, changed);
        connect(e, &QDoubleSpinBox::editingFinished, this, changed);
    }
    auto altitudeChanged = [this] {
        if (!ESBDbFloatSpinEditAltitude->DataLink.Loading() && !isHidden()) ESBDbFloatSpinEditAltitudeChange();
    };
    connect(ESBDbFloatSpinEditAltitude, &QDoubleSpinBox::valueChanged, this, altitudeChanged);
    connect(ESBDbFloatSpinEditAltitude, &QDoubleSpinBox::editingFinished, this, altitudeChanged);
    connect(PrimaryLightButton, &o4::THemisphereButton::OnClick, this, &TFo3Atmosphere::PrimaryLightButtonClick);
    connect(SkyColorButton, &o4::THemisphereButton::OnClick, this, &TFo3Atmosphere::SkyColorButtonClick);
    connect(HorizonColorButton, &o4::THemisphereButton::OnClick, this, &TFo3Atmosphere::HorizonColorButtonClick);
    connect(FogColorButton, &o4::THemisphereButton::OnClick, this, &TFo3Atmosphere::FogColorButtonClick);
    connect(DecayButton, &o4::THemisphereButton::OnClick, this, &TFo3Atmosphere::DecayButtonClick);
    connect(JvHTBApply, &QPushButton::clicked, this, &TFo3Atmosphere::JvHTBApplyClick);

    o4ui::NoDefaultButton(this);
    o4ui::LabelsBeforeFields(this);
    BindControls();
}

void TFo3Atmosphere::BindFields(o4db::TDataSet* ds) {
    const std::pair<o4::TDBSpinEdit*, const char*> floats[] = {
        {ESBDbFloatSpinEditDiffuse, "dblDiffuse"},         {ESBDbFloatSpinEditAmbient, "dblAmbient"},
        {ESBDbFloatSpinEditBlueing, "dblBlueing"},         {ESBDbFloatSpinEditGlowing, "dblGlowing"},
        {ESBDbFloatSpinEditGlowspread, "dblGlowIntensity"}, {ESBDbFloatSpinEditShadow, "dblShadowDepth"},
        {ESBDbFloatSpinEditFoging, "dblFogDensity"},       {ESBDbFloatSpinEditMistHeight, "dblMistHeight"},
        {ESBDbFloatSpinEditAzimuth, "dblLightAzimuth"},    {ESBDbFloatSpinEditAltitude, "dblLightAltitude"},
        {ESBDbFloatSpinEditCeiling, "dblCeiling"},         {ESBDbFloatSpinEditFloor, "dblFloor"},
        {ESBDbFloatSpinEditDistance, "dblDistance"},       {ESBDbFloatSpinEditInfinity, "dblInfinity"}};
    for (const auto& [edit, column] : floats) edit->DataLink.Bind(ds, column);
    ESBDbIntSpinEditSkyDisplacement->DataLink.Bind(ds, "lngSkyDisplacement");
}

void TFo3Atmosphere::RefreshControls() {
    try {
        o4db::TDataSet* ds = DataSet();
        if (!ds || !ds->Active() || ds->IsEmpty()) return;
        PrimaryLightButton->SetFaceColor(o4::TColorRef(ds->FieldByName("lngPrimaryLightColor").AsInteger()));
        SkyColorButton->SetFaceColor(o4::TColorRef(ds->FieldByName("lngSkyColor").AsInteger()));
        HorizonColorButton->SetFaceColor(o4::TColorRef(ds->FieldByName("lngHorizonColor").AsInteger()));
        FogColorButton->SetFaceColor(o4::TColorRef(ds->FieldByName("lngFogColor").AsInteger()));
        DecayButton->SetFaceColor(o4::TColorRef(ds->FieldByName("lngDecayColor").AsInteger()));
        LightHemisphere->SetAltitude(o4::Round32(ds->FieldByName("dblLightAltitude").AsFloat()));
        LightHemisphere->SetAzimuth(o4::Round32(ds->FieldByName("dblLightAzimuth").AsFloat()));
    } catch (const std::exception& e) {
        o4::ReportError("E1065", "TFo3Atmosphere.RefreshControls", o4::ErrorText(e));
    }
}

void TFo3Atmosphere::LightHemisphereAltChange() {
    SetColumn("dblLightAltitude", LightHemisphere->Altitude(), "E1056", "TFo3Atmosphere.LightHemisphereAltChange");
}

void TFo3Atmosphere::LightHemisphereAzChange() {
    SetColumn("dblLightAzimuth", LightHemisphere->Azimuth(), "E1057", "TFo3Atmosphere.LightHemisphereAzChange");
}

void TFo3Atmosphere::ESBDbFloatSpinEditAzimuthChange() {
    try {
        if (o4::BeginEdit(DataSet()))
            LightHemisphere->SetAzimuth(o4::Round32(DataSet()->FieldByName("dblLightAzimuth").AsFloat()));
    } catch (const std::exception& e) {
        o4::ReportError("E1058", "TFo3Atmosphere.ESBDbFloatSpinEditAzimuthChange", o4::ErrorText(e));
    }
}

void TFo3Atmosphere::ESBDbFloatSpinEditAltitudeChange() {
    try {
        if (o4::BeginEdit(DataSet()))
            LightHemisphere->SetAltitude(o4::Round32(DataSet()->FieldByName("dblLightAltitude").AsFloat()));
    } catch (const std::exception& e) {
        o4::ReportError("E1059", "TFo3Atmosphere.ESBDbFloatSpinEditAltitudeChange", o4::ErrorText(e));
    }
}

void TFo3Atmosphere::PrimaryLightButtonClick() {
    ColorClick(PrimaryLightButton, "lngPrimaryLightColor", "E1060", "TFo3Atmosphere.PrimaryLightButtonClick");
}
void TFo3Atmosphere::SkyColorButtonClick() {
    ColorClick(SkyColorButton, "lngSkyColor", "E1061", "TFo3Atmosphere.SkyColorButtonClick");
}
void TFo3Atmosphere::HorizonColorButtonClick() {
    ColorClick(HorizonColorButton, "lngHorizonColor", "E1062", "TFo3Atmosphere.HorizonColorButtonClick");
}
void TFo3Atmosphere::FogColorButtonClick() {
    ColorClick(FogColorButton, "lngFogColor", "E1063", "TFo3Atmosphere.FogColorButtonClick");
}
void TFo3Atmosphere::DecayButtonClick() {
    ColorClick(DecayButton, "lngDecayColor", "E1064", "TFo3Atmosphere.DecayButtonClick");
}

// Failures pass to the caller.
void TFo3Atmosphere::JvHTBApplyClick() {
    o4db::TDataSet* ds = DataSet();
    if (!o4::BeginEdit(ds)) return;
    const int item = QuickSettingsCombo->currentIndex();
    if (item < 0 || item >= int(std::size(Presets))) return;
    const TPreset& p = Presets[item];
    const std::pair<o4::THemisphereButton*, std::pair<const char*, o4::TColorRef>> colours[] = {
        {PrimaryLightButton, {"lngPrimaryLightColor", p.Sun}},
        {SkyColorButton, {"lngSkyColor", p.Sky}},
        {HorizonColorButton, {"lngHorizonColor", p.Horizon}},
        {FogColorButton, {"lngFogColor", p.Fog}},
        {DecayButton, {"lngDecayColor", p.Decay}}};
    for (const auto& [button, value] : colours) {
        button->SetFaceColor(value.second);
        ds->FieldByName(value.first).SetAsInteger(qint32(value.second));
    }
    // The edits show the values; the columns take them exactly, also where
    // an edit already showed the rounded value.
    const std::pair<o4::TDBSpinEdit*, double> values[] = {
        {ESBDbFloatSpinEditDiffuse, p.Diffuse},     {ESBDbFloatSpinEditAmbient, p.Ambient},
        {ESBDbFloatSpinEditBlueing, p.Blueing},     {ESBDbFloatSpinEditGlowing, p.Glowing},
        {ESBDbFloatSpinEditGlowspread, p.GlowIntensity}, {ESBDbFloatSpinEditShadow, p.ShadowDepth},
        {ESBDbFloatSpinEditFoging, p.FogDensity},   {ESBDbFloatSpinEditMistHeight, p.MistHeight},
        {ESBDbFloatSpinEditCeiling, p.Ceiling},     {ESBDbFloatSpinEditFloor, p.Floor},
        {ESBDbFloatSpinEditDistance, p.Distance},   {ESBDbFloatSpinEditInfinity, p.Infinity}};
    for (const auto& [edit, value] : values) {
        edit->setValue(value);
        ds->FieldByName(edit->DataLink.DataField()).SetAsFloat(value);
    }
    ESBDbIntSpinEditSkyDisplacement->setValue(p.SkyDisplacement);
    ds->FieldByName("lngSkyDisplacement").SetAsInteger(p.SkyDisplacement);
    ds->FieldByName("dblLightAltitude").SetAsFloat(70);
    LightHemisphere->SetAltitude(70);
    ds->FieldByName("dblLightAzimuth").SetAsFloat(220);
    LightHemisphere->SetAzimuth(220);
}
