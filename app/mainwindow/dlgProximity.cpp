/*
 * Builds the layer proximity dialog: a labelled exact spin edit above OK and Cancel, which end the
 * dialog with mrOk and mrCancel. The edit is a public field and the form keeps no value of its
 * own, so any value is read from and written to the edit directly.
 */
#include "app/mainwindow/dlgProximity.h"

#include "app/mainwindow/dlgo4support.h"
#include "platform/ui/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFProximity::TFProximity(QWidget* parent) : TO4PlainForm("TFProximity", "Layer Proximity", parent) {
    ESBPosFloatEditProximity = new o4::TExactSpinEdit(0, this);
    ESBPosFloatEditProximity->setObjectName("ESBPosFloatEditProximity");
    ButtonOK = new QPushButton("OK", this);
    // Default button, so Enter ends the dialog with mrOk.
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Layer proximity (metres)", this));
    row->addWidget(ESBPosFloatEditProximity);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(o4ui::mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(o4ui::mrCancel); });
}
