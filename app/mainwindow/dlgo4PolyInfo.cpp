/*
 * Builds the comment dialog of an area or line: a group box holding a TDBMemo bound to the
 * strInfoText column, above Remove and OK. OK ends with mrOk and Remove with mrYes, so the caller
 * tells the two apart by the result.
 */
#include "app/mainwindow/dlgo4PolyInfo.h"

#include "app/mainwindow/dlgo4support.h"
#include "platform/ui/Dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TFO4PolygonInfo::TFO4PolygonInfo(QWidget* parent) : TO4PlainForm("TFO4PolygonInfo", "Polygon Information", parent) {
    auto* group = new QGroupBox(" Comments ", this);
    DBMemoComments = new o4::TDBMemo("strInfoText", group);
    auto* g = new QVBoxLayout(group);
    g->addWidget(DBMemoComments);
    ButtonRemove = new QPushButton("Remove", this); // before OK, as they stand, for Tab
    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonRemove);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    // Initial size only; when the dialog is resized the comment group takes the extra space.
    resize(360, 260);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(o4ui::mrOk); });
    connect(ButtonRemove, &QPushButton::clicked, this, [this] { done(o4ui::mrYes); });
}
