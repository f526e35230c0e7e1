/*
 * Implements the base of the single-row editors. DataSet reaches the row's data set through the
 * member pointer on the main window, and BindControls hands it to the subclass's BindFields once.
 * Each show rereads the row before RefreshControls redraws it, and StoreColumn and ColorClick
 * write into the row at once. ButtonCloseClick posts before the dialog ends, and reject routes
 * Escape and the title bar through it. Subclasses supply BindFields, FirstField and
 * RefreshControls.
 */
#include "app/editors/o3sceneeditor.h"

#include "app/editors/o3dbcontrols.h"
#include "app/mainwindow/o4main.h"
#include "common/Hemibtn.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/ChangeRuns.h"
#include "platform/ui/Dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

TSceneEditor::TSceneEditor(TDataSource source, QWidget* parent, QString settings, const char* code)
    : QDialog(parent), m_source(source), m_settings(std::move(settings)), m_code(code),
      m_registration(this, [](o4::TMessage&) {}) {
    setModal(true);
}

// The body runs before the QDialog base destroys the child widgets, so the signals are detached
// while the children still exist.
TSceneEditor::~TSceneEditor() { o4::DetachChildSignals(this); }

// The button is kept in ButtonClose as well as returned, so the subclass places it in its layout
// at the point it chooses.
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
    // The member is read afresh on every call, so a data source the main window creates later is
    // found; with no main window every caller gets null.
    return m ? m->*m_source : nullptr;
}

void TSceneEditor::BindControls() {
    o4db::TDataSet* ds = DataSet();
    // m_bound is set only once a data set exists, so a show before the source exists tries again
    // on the next show.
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
    o4ui::TUserAction action(this);
    BindControls();
    // The row as the database holds it now; one that cannot be read is shown as last read, and said so.
    o4db::TDataSet* ds = DataSet();
    try {
        // Only a row in browse state is reread, so a row with unposted edits keeps them.
        if (ds && ds->Active() && ds->State() == o4db::TDataSetState::dsBrowse) ds->Refresh();
    } catch (const std::exception& e) {
        o4::SayFailure(m_code, Place("RefreshControls").constData(),
                       QStringLiteral("%1 could not be read from the database; the window shows them as they were "
                                      "last read.")
                           .arg(o4::Capitalised(m_settings)),
                       e, this);
    }
    // This runs after a failed refresh too, so the controls still show the last-read values.
    RefreshControls();
}

QByteArray TSceneEditor::Place(const char* method) const {
    // className() is the most-derived class, so each subclass's reports carry its own name before
    // the '.' and the method.
    return QByteArray(metaObject()->className()) + '.' + method;
}

void TSceneEditor::SetColumn(const char* column, double value, const char* code, const char* place) noexcept {
    try {
        // When BeginEdit returns false, the column is left unset and nothing is reported here.
        if (o4::BeginEdit(DataSet())) DataSet()->FieldByName(column).SetAsFloat(value);
    } catch (const std::exception& e) {
        o4::ReportError(code, place, o4::ErrorText(e));
    }
}

void TSceneEditor::StoreColumn(const char* column, double value, const char* code, const char* place,
                               const QString& what) noexcept {
    SetColumn(column, value, code, place);
    // Within a run whose earlier step already failed, only the column is set; the post waits for
    // the row's next post.
    if (!o4ui::InFailedRun()) o4::PostIfEditing(DataSet(), code, place, what);
}

void TSceneEditor::ColorClick(o4::THemisphereButton* button, const char* column, const char* code,
                              const char* place) {
    o4::StorePickedColour(button, DataSet(), column, code, place, this);
}

void TSceneEditor::ButtonCloseClick() {
    // When the post is refused, the window stays open with the edits in the row.
    if (!o4::PostBeforeClose(DataSet(), m_code, Place("ButtonCloseClick").constData(),
                             QStringLiteral("The changes to ") + m_settings, this))
        return;
    done(o4ui::mrOk);
}

void TSceneEditor::reject() { ButtonCloseClick(); }
