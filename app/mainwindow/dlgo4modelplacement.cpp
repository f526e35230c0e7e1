/*
 * Builds the model point dialog: an azimuth-only hemisphere picker framed by N, W, E and S labels,
 * a size edit and a comment memo, closed by OK with mrOk. The rotation is kept as a double in
 * m_rotation while the picker shows only whole degrees, so a stored angle survives unless the user
 * turns the picker. The constructor registers the dialog in TDefineNet::ModelPlacementDialog, and
 * the destructor clears that pointer only if it still points to this dialog.
 */
#include "app/mainwindow/dlgo4modelplacement.h"

#include "app/mainwindow/dlgo4support.h"
#include "common/DelphiMath.h"
#include "common/Hemisphere.h"
#include "heightfield/map/DefNet.h"
#include "platform/ui/Dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFO4ModelPlacement::TFO4ModelPlacement(QWidget* parent) : TO4PlainForm("TFO4ModelPlacement", "Orovale IV", parent) {
    auto* direction = new QGroupBox(" Direction ", this);
    Hemisphere = new o4::THemisphere(direction);
    Hemisphere->setObjectName("Hemisphere");
    Hemisphere->SetAzimuthOnly(true);
    Hemisphere->SetStepCount(26);
    // Full marker length: the azimuth-only disc shows the direction as a radius.
    Hemisphere->SetAltitude(90);
    Hemisphere->setFixedSize(113, 113);
    auto* compass = new QGridLayout(direction);
    auto label = [direction](const char* text) {
        auto* l = new QLabel(text, direction);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    compass->addWidget(label("N"), 0, 1);
    compass->addWidget(label("W"), 1, 0);
    compass->addWidget(Hemisphere, 1, 1);
    compass->addWidget(label("E"), 1, 2);
    compass->addWidget(label("S"), 2, 1);

    auto* height = new QGroupBox(" Height ", this);
    ESBPosFloatEditSize = new o4::TExactSpinEdit(1, height);
    ESBPosFloatEditSize->setObjectName("ESBPosFloatEditSize");
    auto* h = new QHBoxLayout(height);
    h->addWidget(ESBPosFloatEditSize);

    auto* comments = new QGroupBox(" Comments ", this);
    DBMemoComments = new o4::TDBMemo("strInfoText", comments);
    DBMemoComments->setFixedHeight(70);
    auto* c = new QVBoxLayout(comments);
    c->addWidget(DBMemoComments);

    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);

    auto* top = new QHBoxLayout;
    top->addWidget(direction);
    top->addWidget(height, 1, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(comments);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(o4ui::mrOk); });
    // Only turns made by the user overwrite m_rotation, replacing a fractional stored angle with
    // the picker's whole degrees.
    connect(Hemisphere, &o4::THemisphere::OnAzUserChange, this, [this] { m_rotation = Hemisphere->Azimuth(); });
    o4::TDefineNet::ModelPlacementDialog = this;
}

TFO4ModelPlacement::~TFO4ModelPlacement() {
    // The check ensures that a later dialog which has taken the slot is not unregistered.
    if (o4::TDefineNet::ModelPlacementDialog == this) o4::TDefineNet::ModelPlacementDialog = nullptr;
}

void TFO4ModelPlacement::SetRotation(double degrees) {
    m_rotation = degrees;
    // Example: 37.6 stays 37.6 in m_rotation, while the picker and Azimuth() get Round32(37.6).
    Hemisphere->SetAzimuth(o4::Round32(degrees));
}

double TFO4ModelPlacement::ModelSize() const { return ESBPosFloatEditSize->Value(); }
void TFO4ModelPlacement::SetModelSize(double size) { ESBPosFloatEditSize->SetValue(size); }
// Rounds the kept rotation in the same way SetRotation rounds it for the picker.
int32_t TFO4ModelPlacement::Azimuth() const { return o4::Round32(m_rotation); }
