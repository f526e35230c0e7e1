#include "app/editors/o3sceneeditor.h"

#include "app/editors/o3dbcontrols.h"
#include "app/mainwindow/o4main.h"
#include "common/Hemibtn.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TSceneEditor::TSceneEditor(TDataSource source, QWidget* parent)
    : QDialog(parent), m_source(source), m_registration(this, [](o4::TMessage&) {}) {
    setModal(true);
}

TSceneEditor::~TSceneEditor() { o4::DetachChildSignals(this); }

QPushButton* TSceneEditor::NewCloseButton() {
    ButtonClose = new QPushButton("Close", this);
    connect(ButtonClose, &QPushButton::clicked, this, &TSceneEditor::ButtonCloseClick);
    return ButtonClose;
}

o4::THemisphereButton* TSceneEditor::NewColorButton(QBoxLayout* row, const char* caption, int side) {
    auto* box = new QVBoxLayout;
    auto* b = new o4::THemisphereButton(this);
    b->setFixedSize(side, side);
    b->setAccessibleName(QString::fromLatin1(caption));
    box->addWidget(b, 0, Qt::AlignHCenter);
    box->addWidget(new QLabel(caption, this), 0, Qt::AlignHCenter);
    row->addLayout(box);
    return b;
}

o4db::TDataSet* TSceneEditor::DataSet() const {
    TFO4Main* m = TFO4Main::Instance();
    return m ? m->*m_source : nullptr;
}

void TSceneEditor::BindControls() {
    o4db::TDataSet* ds = DataSet();
    if (m_bound || !ds) return;
    m_bound = true;
    BindFields(ds);
}

void TSceneEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    o4::FocusFirst(FirstField());
}

void TSceneEditor::FormShow() {
    BindControls();
    RefreshControls();
}

void TSceneEditor::SetColumn(const char* column, double value, const char* code, const char* place) noexcept {
    try {
        if (o4::BeginEdit(DataSet())) DataSet()->FieldByName(column).SetAsFloat(value);
    } catch (const std::exception& e) {
        o4::ReportError(code, place, o4::ErrorText(e));
    }
}

void TSceneEditor::StoreColumn(const char* column, double value, const char* code, const char* place) noexcept {
    SetColumn(column, value, code, place);
    o4::PostIfEditing(DataSet(), code, place);
}

void TSceneEditor::ColorClick(o4::THemisphereButton* button, const char* column, const char* code,
                              const char* place) {
    o4::StorePickedColour(button, DataSet(), column, code, place, this);
}

void TSceneEditor::ButtonCloseClick() {
    o4::PostIfEditing(DataSet());
    done(o4ui::mrOk);
}

void TSceneEditor::reject() { ButtonCloseClick(); }
