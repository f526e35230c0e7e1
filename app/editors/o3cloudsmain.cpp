/*
 * Builds the cloud editor over TFO4Main::dsCloud. The check box and spin edits are data-aware
 * controls, created without a column and tied to theirs by BindFields. The height slider and the
 * two colour buttons are plain controls: RefreshControls copies the row into them, and their
 * handlers store straight back through the base class's StoreColumn and ColorClick, each with its
 * own error code. m_refreshing separates the two directions, so filling the slider from the row
 * never writes the row.
 */
#include "app/editors/o3cloudsmain.h"

#include "app/mainwindow/o4main.h"
#include "common/DelphiMath.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/ChangeRuns.h"
#include "platform/ui/Dialogs.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>


TFo3Clouds::TFo3Clouds(QWidget* parent) : TSceneEditor(&TFO4Main::dsCloud, parent, "the cloud settings", "E1052") {
    setObjectName("TFo3Clouds");
    setWindowTitle("Cloud Definition Editor");

    ESBDbCheckBoxDrawClouds = new o4::TDBCheckBox({}, "Draw Clouds", this);
    auto* form = new QFormLayout;
    form->addRow(ESBDbCheckBoxDrawClouds);
    // Each edit steps by 1 and shows 1 decimal; the empty field name leaves it unbound until
    // BindFields names its column.
    auto edit = [&](double minimum, double maximum, const char* label) {
        auto* e = new o4::TDBSpinEdit({}, minimum, maximum, 1, 1, this);
        form->addRow(label, e);
        return e;
    };
    ESBDbFloatSpinEditCover = edit(0, 100, "Cover");
    ESBDbFloatSpinEditDensity = edit(0, 100, "Density");
    ESBDbFloatSpinEditSize = edit(0, 100, "Size");
    ESBDbFloatSpinEditXOffset = edit(-99999.9, 99999.9, "Cloud plane offset (x)");
    ESBDbFloatSpinEditYOffset = edit(-99999.9, 99999.9, "Cloud plane offset (y)");

    HeightTrackBar = new QSlider(Qt::Horizontal, this);
    // The slider's 0 to 50 stands for heights 40 to 90; the offset is applied in RefreshControls
    // and HeightTrackBarChange.
    HeightTrackBar->setRange(0, 50);
    HeightTrackBar->setAccessibleName("Cumulus to Stratus");
    auto* height = new QHBoxLayout;
    height->addWidget(new QLabel("Cumulus", this));
    height->addWidget(HeightTrackBar);
    height->addWidget(new QLabel("Stratus", this));
    form->addRow(height);

    auto* colours = new QHBoxLayout;
    auto colour = [&](const char* caption) { return NewColorButton(colours, caption, 65); };
    CloudColor1Button = colour("Light");
    CloudColor2Button = colour("Dark");
    form->addRow(colours);
    form->addRow(NewCloseButton());
    setLayout(form);
    // Wide enough for the caption beside the title bar's buttons.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);

    connect(HeightTrackBar, &QSlider::valueChanged, this, &TFo3Clouds::HeightTrackBarChange);
    o4ui::OneActionPerRun(HeightTrackBar);
    connect(CloudColor1Button, &o4::THemisphereButton::OnClick, this, &TFo3Clouds::CloudColor1ButtonClick);
    connect(CloudColor2Button, &o4::THemisphereButton::OnClick, this, &TFo3Clouds::CloudColor2ButtonClick);
    o4ui::NoDefaultButton(this);
    o4ui::LabelsBeforeFields(this);
    // BindControls runs last, once every control of the form exists.
    BindControls();
}

void TFo3Clouds::BindFields(o4db::TDataSet* ds) {
    ESBDbCheckBoxDrawClouds->DataLink.Bind(ds, "boolDraw");
    ESBDbFloatSpinEditCover->DataLink.Bind(ds, "dblCover");
    ESBDbFloatSpinEditDensity->DataLink.Bind(ds, "dblDensity");
    ESBDbFloatSpinEditSize->DataLink.Bind(ds, "dblSize");
    ESBDbFloatSpinEditXOffset->DataLink.Bind(ds, "dblXOffset");
    ESBDbFloatSpinEditYOffset->DataLink.Bind(ds, "dblYOffset");
}

void TFo3Clouds::RefreshControls() {
    // Showing the row changes nothing in it.
    m_refreshing = true;
    try {
        o4db::TDataSet* ds = DataSet();
        // With no open dataset or no row, the slider and buttons keep what they already show.
        if (ds && ds->Active() && !ds->IsEmpty()) {
            // QSlider clamps to its range, so a height of 57.4 rounds to 57 and shows as 17, while
            // a height of 30 shows as 0.
            HeightTrackBar->setValue(o4::Round32(ds->FieldByName("dblHeight").AsFloat()) - 40);
            CloudColor1Button->SetFaceColor(o4::TColorRef(ds->FieldByName("lngCloudColor1").AsInteger()));
            CloudColor2Button->SetFaceColor(o4::TColorRef(ds->FieldByName("lngCloudColor2").AsInteger()));
        }
    } catch (const std::exception& e) {
        o4::ReportError("E1052", "TFo3Clouds.RefreshControls", o4::ErrorText(e));
    }
    // Cleared after the catch, so a failed read still lets later slider moves store.
    m_refreshing = false;
}

void TFo3Clouds::HeightTrackBarChange() {
    if (m_refreshing) return;
    // The inverse of the refresh mapping: slider position 17 stores a height of 57.
    StoreColumn("dblHeight", HeightTrackBar->value() + 40, "E1055", "TFo3Clouds.HeightTrackBarChange",
                QStringLiteral("The cloud height"));
}

void TFo3Clouds::CloudColor1ButtonClick() {
    ColorClick(CloudColor1Button, "lngCloudColor1", "E1054", "TFo3Clouds.CloudColor1ButtonClick");
}

void TFo3Clouds::CloudColor2ButtonClick() {
    ColorClick(CloudColor2Button, "lngCloudColor2", "E1053", "TFo3Clouds.CloudColor2ButtonClick");
}
