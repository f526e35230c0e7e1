/*
 * Provides data-aware controls and helpers for editor forms over o4db datasets. Each control owns
 * a TFieldDataLink that registers a callback with its dataset, and dataset events reload the
 * control through Load. A user edit goes through WriteField, Write and EditField, which put the
 * row into edit and set m_writing, so the change echoed back by the dataset does not reload the
 * control mid-typing. m_loading works the other way: while Load sets a value, the signals that
 * value fires write nothing. The free functions list a table's rows beside a parallel id vector,
 * move the table to a chosen line, post or cancel pending edits with messages, and store a picked
 * colour or file name in a column.
 */
#include "app/editors/o3dbcontrols.h"

#include "app/mainwindow/o4main.h"
#include "app/store/FailureCause.h"
#include "common/DelphiMath.h"
#include "common/Hemibtn.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/ChangeRuns.h"
#include "platform/ui/Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace o4 {

using o4db::TDataEvent;
using o4db::TDataSet;
using o4db::TDataSetState;
using o4db::TField;

TFieldDataLink::~TFieldDataLink() {
    // Only detaches: the control is half destroyed and shows nothing more.
    if (m_dataSet && m_link) m_dataSet->RemoveDataLink(m_link);
}

// Detaches from the old dataset first, so the link never receives events from two datasets; a link
// id of 0 means no registration.
void TFieldDataLink::SetDataSource(TDataSet* dataSet) {
    if (m_dataSet && m_link) m_dataSet->RemoveDataLink(m_link);
    m_dataSet = dataSet;
    m_link = 0;
    if (m_dataSet)
        m_link = m_dataSet->AddDataLink([this](TDataEvent event, const TField* field) {
            if (m_writing) return; // the control already shows its own change
            // A FieldChange for another column is ignored; any other event, and a FieldChange
            // without a field, reloads. The comparison ignores case, so "dblCover" matches
            // "DBLCOVER".
            if (event == TDataEvent::FieldChange && field && field->FieldName().compare(m_fieldName, Qt::CaseInsensitive) != 0)
                return;
            Load();
        });
    // Loads once at attach, so the control shows the new source at once.
    Load();
}

void TFieldDataLink::Bind(TDataSet* dataSet, const QString& fieldName) {
    // The name is set before SetDataSource, because the Load that SetDataSource ends with looks
    // the field up by that name.
    m_fieldName = fieldName;
    SetDataSource(dataSet);
}

void TFieldDataLink::Load() {
    // Guards against re-entry; WriteField also tests Loading(), so the change signals fired by
    // setText or setValue here write nothing back.
    if (m_loading) return;
    m_loading = true;
    try {
        m_load();
    } catch (const std::exception& e) {
        ReportError("E0000", "TFieldDataLink.Load", QString::fromUtf8(e.what()));
    }
    // Cleared after the catch, so a load that throws a std::exception does not leave the control
    // unable to write.
    m_loading = false;
}

TField* TFieldDataLink::Field() const {
    // Gives null when there is no open dataset or no current row.
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty()) return nullptr;
    return m_dataSet->FindField(m_fieldName);
}

TField* TFieldDataLink::EditField() {
    TField* f = Field();
    if (!f || f->ReadOnly()) return nullptr;
    // Edit() can raise events of its own; the flag keeps them from reloading the control the user
    // is editing.
    m_writing = true;
    try {
        if (m_dataSet->State() == TDataSetState::dsBrowse) m_dataSet->Edit();
    } catch (...) {
        m_writing = false;
        // The flag is cleared before rethrowing, so later dataset events reload the control again.
        throw;
    }
    m_writing = false;
    return f;
}

void TFieldDataLink::Write(const std::function<void(TField&)>& write) {
    TField* f = EditField();
    if (!f) return;
    // The guard spans the write itself, whose change comes back at once.
    struct TWriting {
        // Resets the flag on both a normal return and an exception from the write.
        bool& Flag;
        ~TWriting() { Flag = false; }
    } guard{m_writing};
    m_writing = true;
    write(*f);
}

namespace {
// Writes through the link without reloading the control from the field; a
// failing write is reported and leaves the control showing the field again.
template <class Fn>
void WriteField(TFieldDataLink& link, Fn&& write) {
    // Skipped while the control is being filled from its field.
    if (link.Loading()) return;
    try {
        link.Write(write);
    } catch (const std::exception& e) {
        ReportError("E0000", "TFieldDataLink.Write", QString::fromUtf8(e.what()));
        // Reloads after the failure so the control shows what the field really holds.
        link.Load();
    }
}
} // namespace

TDBEdit::TDBEdit(const QString& field, QWidget* parent)
    : QLineEdit(parent), DataLink(field, [this] { Load(); }) {
    setObjectName(field);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for the user's typing, not for setText, so Load never triggers a
        // write here.
        WriteField(DataLink, [&](TField& f) { f.SetAsString(text); });
    });
}

void TDBEdit::Load() {
    const TField* f = DataLink.Field();
    const QString text = f ? f->AsString() : QString();
    // The text is replaced only when it differs, so a matching reload leaves the cursor where it
    // is.
    if (text != this->text()) setText(text);
}

TDBCheckBox::TDBCheckBox(const QString& field, const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent), DataLink(field, [this] { Load(); }) {
    setObjectName(field);
    connect(this, &QCheckBox::toggled, this, [this](bool checked) {
        // toggled also fires for setChecked in Load; the Loading test in WriteField stops that
        // from writing.
        WriteField(DataLink, [&](TField& f) { f.SetAsBoolean(checked); });
    });
}

void TDBCheckBox::Load() {
    const TField* f = DataLink.Field();
    // With no field, or a false value, the box shows unchecked.
    setChecked(f && f->AsBoolean());
}

TDBSpinEdit::TDBSpinEdit(const QString& field, double minimum, double maximum, double step, int decimals,
                         QWidget* parent)
    : TNumberEdit(parent), DataLink(field, [this] { Load(); }) {
    setObjectName(field);
    setDecimals(decimals);
    setRange(minimum, maximum);
    setSingleStep(step);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        WriteField(DataLink, [&](TField& f) {
            // Double columns take the value as it is; any other column type gets it rounded by
            // Round32.
            if (f.DataType() == o4db::TColumnType::Double) f.SetAsFloat(v);
            else f.SetAsInteger(Round32(v));
        });
    });
}

void TDBSpinEdit::Load() {
    const TField* f = DataLink.Field();
    const double v = f ? f->AsFloat() : 0.0;
    // A field that already shows its value keeps its text (and its cursor).
    if (v != value() || !hasAcceptableInput()) setValue(v);
}

TDBLookupComboBox::TDBLookupComboBox(const QString& field, const QString& keyField, const QString& listField,
                                     QWidget* parent)
    : QComboBox(parent), DataLink(field, [this] { Load(); }), m_keyField(keyField), m_listField(listField) {
    setObjectName(field);
    // activated fires only on the user's choice; an item without data is ignored.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QVariant key = itemData(index);
        if (!key.isValid()) return;
        WriteField(DataLink, [&](TField& f) { f.SetAsInteger(key.toInt()); });
    });
}

// Rebuilds the items from m_list, with the list column as text and the key column as item data,
// then reselects the item matching this control's field.
void TDBLookupComboBox::FillList() {
    // m_filling keeps a fill triggered during a fill from clearing the list halfway.
    if (m_filling) return;
    m_filling = true;
    clear();
    try {
        if (m_list && m_list->Active()) {
            // Walking the list moves its cursor: the current row is found again afterwards.
            const bool had = !m_list->IsEmpty();
            const QVariant current = had ? m_list->FieldByName(m_keyField).Value() : QVariant();
            for (m_list->First(); !m_list->Eof(); m_list->Next())
                addItem(m_list->FieldByName(m_listField).AsString(), m_list->FieldByName(m_keyField).AsInteger());
            // Moves m_list back to the key it was on before the walk.
            if (had) m_list->Locate(m_keyField, current);
        }
    } catch (const std::exception& e) {
        ReportError("E0000", "TDBLookupComboBox.FillList", QString::fromUtf8(e.what()));
    }
    m_filling = false;
    Load();
}

void TDBLookupComboBox::showPopup() {
    // DropDown is emitted first, then the items are read fresh from m_list each time the popup
    // opens.
    emit DropDown();
    FillList();
    QComboBox::showPopup();
}

void TDBLookupComboBox::Load() {
    const TField* f = DataLink.Field();
    // findData gives -1 when no item carries the key, so a null or unknown key shows an empty
    // selection.
    setCurrentIndex(f && !f->IsNull() ? findData(f->AsInteger()) : -1);
}

// Throws instead of returning null, so callers can use the reference directly.
TFO4Main& EditorMain() {
    TFO4Main* m = TFO4Main::Instance();
    if (!m) throw std::runtime_error("the main window does not exist");
    return *m;
}

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// The returned layout has no parent; the caller must place it in the form.
TRecordColumn BuildRecordColumn(QWidget* parent, const char* listName) {
    TRecordColumn c;
    c.Layout = new QVBoxLayout;
    c.List = new QListWidget(parent);
    c.List->setObjectName(listName);
    o4ui::OneActionPerRun(c.List);
    c.New = NamedButton(parent, "NewButton", "New");
    c.Delete = NamedButton(parent, "DeleteButton", "Delete");
    c.Close = NamedButton(parent, "ButtonClose", "Close");
    for (QWidget* w : std::initializer_list<QWidget*>{c.List, c.New, c.Delete, c.Close}) c.Layout->addWidget(w);
    return c;
}

void FocusFirst(QWidget* first) { first->setFocus(Qt::OtherFocusReason); }

int FillRecordList(o4db::TffTable& table, QListWidget* list, const QString& idField, const QString& nameField,
                   std::vector<int>& ids, bool& selecting, bool keepCurrent, bool read) {
    // The guard clears selecting on every exit, the exceptions included.
    struct TSelecting {
        bool& Flag;
        ~TSelecting() { Flag = false; }
    } guard{selecting};
    // The current id is taken before the refresh, which may move or drop that row.
    const QVariant current = table.Active() && !table.IsEmpty() ? table.FieldByName(idField).Value() : QVariant();
    // A failed read raises here, before the list changes.
    if (read) table.Refresh();
    // selecting stays true while the list is cleared and filled, so handlers of the list's
    // current-row change can ignore these moves.
    selecting = true;
    list->clear();
    ids.clear();
    // Returns the highest id, or -1 for an empty table: ids 3, 7 and 5 return 7.
    int highest = -1;
    for (table.First(); !table.Eof(); table.Next()) {
        const int id = table.FieldByName(idField).AsInteger();
        list->addItem(table.FieldByName(nameField).AsString());
        ids.push_back(id);
        if (id > highest) highest = id;
    }
    if (list->count() > 0) {
        // The old row is kept only when asked for and when it is still in the table; otherwise the
        // table and the list both go to their first row.
        if (keepCurrent && current.isValid() && table.Locate(idField, current)) {
            list->setCurrentRow(LineOfId(ids, current.toInt()));
        } else {
            table.First();
            list->setCurrentRow(0);
        }
    }
    return highest;
}

// Gives the first line holding the id, or -1 when no line has it.
int LineOfId(const std::vector<int>& ids, int id) {
    const auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : int(it - ids.begin());
}

// Fills the list; on failure it reports, then fills again from what the open table already holds,
// without reading, keeping the current row; a closed table gives -1.
int ReadRecordList(o4db::TffTable& table, QListWidget* list, const QString& idField, const QString& nameField,
                   std::vector<int>& ids, bool& selecting, bool keepCurrent, const char* code, const char* place,
                   const QString& what, QWidget* parent) {
    try {
        return FillRecordList(table, list, idField, nameField, ids, selecting, keepCurrent);
    } catch (const std::exception& e) {
        SayFailure(code, place, what, e, parent);
        if (!table.Active()) return -1;
        return FillRecordList(table, list, idField, nameField, ids, selecting, true, false);
    }
}

// Moves the table to the row of the list's current line and returns true only when that row is
// found. gone is set when the row is no longer in the table, so the caller can read the list
// again.
bool MakeLineCurrent(o4db::TffTable& table, QListWidget* list, const std::vector<int>& ids, const QString& idField,
                     bool& selecting, const QString& kind, const char* code, const char* place, bool& gone,
                     QWidget* parent) {
    gone = false;
    const int line = list->currentRow();
    // An empty list gives -1 here, which returns false without touching the table.
    if (line < 0 || line >= int(ids.size())) return false;
    const QString name = list->item(line) ? list->item(line)->text() : QString();
    // Leaving the current row posts its edit: once refused in a run (a held
    // arrow key), the run's box says so and its further lines try no more.
    if (!o4ui::InFailedRun() || table.State() == TDataSetState::dsBrowse) {
        try {
            if (table.Locate(idField, ids[size_t(line)])) return true;
            gone = true;
            o4ui::MessageDlg(QStringLiteral("The %1 \"%2\" is no longer in the database; the list is read again.")
                                 .arg(kind, name),
                             o4ui::TMsgDlgType::mtWarning, o4ui::mbOK, parent);
            return false;
        } catch (const std::exception& e) {
            // Refused, the row stays current with its changes.
            const bool kept = table.State() != TDataSetState::dsBrowse;
            SayFailure(code, place,
                       QStringLiteral("The %1 \"%2\" could not be selected.").arg(kind, name) +
                           (kept ? QLatin1Char(' ') + KeptChangeText() : QString()),
                       e, parent);
        }
    }
    // Every false result reaching here puts the list's current line back on the table's row; the
    // saved value of selecting is restored afterwards rather than cleared.
    if (table.Active() && !table.IsEmpty()) {
        const bool was = std::exchange(selecting, true);
        list->setCurrentRow(LineOfId(ids, table.FieldByName(idField).AsInteger()));
        selecting = was;
    }
    return false;
}

// Reads again only when the form has just become active and is visible, no selection is under way,
// and the table is open in browse state, so no pending edit is lost.
void ReadAgainOnActivation(const QEvent* event, const QWidget* form, const o4db::TDataSet* table, bool selecting,
                           const std::function<void()>& read) {
    if (event->type() != QEvent::ActivationChange || !form->isActiveWindow() || !form->isVisible() || selecting ||
        !table || !table->Active() || table->State() != TDataSetState::dsBrowse)
        return;
    // The read runs under a TDataErrorCollector; while CollectingDataErrors() holds, SayFailure
    // records failures with ReportDataError and opens no dialog.
    TDataErrorCollector quiet;
    read();
    quiet.Take();
}

// Returns false when there is no row. Otherwise it returns true with the row in edit, putting it
// there if it was browsing; Edit may throw.
bool BeginEdit(TDataSet* dataSet) {
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return false;
    if (dataSet->State() == TDataSetState::dsBrowse) dataSet->Edit();
    return true;
}

void PostIfEditing(TDataSet* dataSet) {
    // Only rows in edit or insert are posted; a browsing dataset is left as it is.
    if (dataSet && (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert))
        dataSet->Post();
}

// The noexcept form reports a failed post in a box over the active window instead of throwing.
void PostIfEditing(TDataSet* dataSet, const char* code, const char* place, const QString& what) noexcept {
    try {
        PostIfEditing(dataSet);
    } catch (const std::exception& e) {
        SayFailure(code, place, what + QStringLiteral(" could not be saved. ") + KeptChangeText(), e,
                   QApplication::activeWindow());
    } catch (...) {
        ReportError(code, place, QString());
    }
}

// Cancels a pending edit and swallows any error it raises.
void CancelIfEditing(TDataSet* dataSet) noexcept {
    try {
        if (dataSet && (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert))
            dataSet->Cancel();
    } catch (...) {
    }
}

void SayFailure(const char* code, const char* place, const QString& what, const std::exception& e,
                QWidget* parent) noexcept {
    try {
        const QString text = FailureText(what, e);
        // While data errors are being collected, the failure is recorded without a dialog.
        if (CollectingDataErrors()) {
            ReportDataError(code, place, ErrorText(e), text);
        } else {
            ReportError(code, place, ErrorText(e));
            o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtError, o4ui::mbOK, parent);
        }
    } catch (...) {
        // Saying a failure must not become one.
    }
}

// "cloud settings" becomes "Cloud settings"; an empty text is returned as it is.
QString Capitalised(const QString& text) {
    return text.isEmpty() ? text : text.front().toUpper() + text.mid(1);
}

QString KeptChangeText() {
    return QStringLiteral("Your changes are still in the window to try again.");
}

// Returns true when the window may close. After a failed post the user chooses: Yes, the default,
// keeps the window open; No cancels the edit and closes.
bool PostBeforeClose(TDataSet* dataSet, const char* code, const char* place, const QString& what,
                     QWidget* parent) {
    try {
        PostIfEditing(dataSet);
        return true;
    } catch (const std::exception& e) {
        ReportError(code, place, ErrorText(e));
        const QString text = FailureText(what + QStringLiteral(" could not be saved."), e) + QLatin1Char('\n') +
                             KeptChangeText() + QStringLiteral(" Keep the window open to save them again? No closes "
                                                               "it without them.");
        if (o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtError, o4ui::mbYesNo, o4ui::mbYes, parent) == o4ui::mrYes)
            return false;
        CancelIfEditing(dataSet);
        return true;
    }
}

bool PostRowBeforeClose(TDataSet* dataSet, const QString& kind, const char* nameField, const char* code,
                        const char* place, QWidget* parent) {
    // The row's name is added when it can be read, as in The changes to the material "Stone"; a
    // failing lookup only leaves the text shorter.
    QString what = QStringLiteral("The changes to the ") + kind;
    try {
        if (dataSet && dataSet->Active() && !dataSet->IsEmpty())
            what += QStringLiteral(" \"%1\"").arg(dataSet->FieldByName(nameField).AsString());
    } catch (const std::exception&) {
    }
    return PostBeforeClose(dataSet, code, place, what, parent);
}

void SelectionFollowsCurrent(QAbstractItemView* view) {
    // Looked at once the change is whole: a click or a key selects before it
    // moves the current line, and a row selection clears before it selects.
    const auto follow = [view] {
        QItemSelectionModel* model = view->selectionModel();
        const QModelIndex current = view->currentIndex();
        std::vector<int> rows;
        // selectedIndexes lists one index per cell, so a three-column row gives three indexes but
        // counts as one row.
        for (const QModelIndex& i : model->selectedIndexes())
            if (std::find(rows.begin(), rows.end(), i.row()) == rows.end()) rows.push_back(i.row());
        // Exactly one row selected, but not the current one: that row is made current.
        if (rows.size() == 1 && rows.front() != current.row()) {
            // Through the view's current line, as a click goes: its handler makes the row current.
            view->setCurrentIndex(view->model()->index(rows.front(), std::max(current.column(), 0), view->rootIndex()));
        } else if (rows.empty() && current.isValid()) {
            model->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    };
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                     [view, follow] { QTimer::singleShot(0, view, follow); });
}

// Stores the picked colour in the row and on the button, leaving the row in edit, unposted. It
// returns false with no row, a cancelled dialog or a row that cannot be edited.
bool PickColour(THemisphereButton* button, TDataSet* dataSet, const QString& column, QWidget* parent) {
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return false;
    const std::optional<uint32_t> c = o4ui::ColorDialog(button->FaceColor(), parent);
    if (!c || !BeginEdit(dataSet)) return false;
    button->SetFaceColor(*c);
    // The unsigned colour is stored as a signed 32-bit integer.
    dataSet->FieldByName(column).SetAsInteger(qint32(*c));
    return true;
}

// Accepts only a file directly inside the folder and returns its bare name. A file elsewhere or in
// a subfolder is refused with the given message and gives an empty name, as does every choice when
// the normalised folder is empty.
QString PickFolderFile(const QString& folder, const QString& current, const QString& filter,
                       const QString& defaultExt, const QString& refusal, QWidget* parent) {
    o4ui::TFileDialogOptions o;
    o.Filter = filter;
    o.DefaultExt = defaultExt;
    o.InitialDir = NormalizeFolder(folder);
    o.FileName = current;
    o.MustExist = true;
    const QString chosen = o4ui::OpenFileDialog(o, parent);
    if (chosen.isEmpty()) return QString();
    const QFileInfo info(chosen);
    if (o.InitialDir.isEmpty() || !SamePath(info.absolutePath(), o.InitialDir) || !IsBareFileName(info.fileName())) {
        o4ui::MessageDlg(refusal, o4ui::TMsgDlgType::mtError, o4ui::mbOK, parent);
        return QString();
    }
    return info.fileName();
}

bool PickFieldFile(TDataSet* dataSet, const char* column, const QString& folder, const QString& filter,
                   const QString& defaultExt, const QString& refusal, QWidget* parent) {
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return false;
    // The column's current value is offered as the preselected file.
    const QString name =
        PickFolderFile(folder, dataSet->FieldByName(column).AsString(), filter, defaultExt, refusal, parent);
    // The row goes into edit only after a valid pick.
    if (name.isEmpty() || !BeginEdit(dataSet)) return false;
    dataSet->FieldByName(column).SetAsString(name);
    return true;
}

namespace {
// What a refused store says: the pick is kept in the row with the user's other
// edits, to be stored with its next post ("Close" among them).
QString NotStoredText(const char* what, const TDataSet* dataSet) {
    const bool kept = dataSet && dataSet->Active() &&
                      (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert);
    return QLatin1String(what) + (kept ? QLatin1Char(' ') + KeptChangeText() : QString());
}
} // namespace

// Picks a colour, then posts it at once; before keeps the button's colour for when even the row
// cannot be read.
bool StorePickedColour(THemisphereButton* button, TDataSet* dataSet, const QString& column, const char* code,
                       const char* place, QWidget* parent) {
    const uint32_t before = button->FaceColor();
    try {
        if (!PickColour(button, dataSet, column, parent)) return false;
        dataSet->Post();
        return true;
    } catch (const std::exception& e) {
        // The button shows what the row holds: the picked colour once it is
        // in the row, the one before when the pick stopped short of it.
        try {
            button->SetFaceColor(uint32_t(dataSet->FieldByName(column).AsInteger()));
        } catch (...) {
            button->SetFaceColor(before);
        }
        SayFailure(code, place, NotStoredText("The colour could not be stored.", dataSet), e, parent);
        return false;
    }
}

// Returns true once the name is in the row, even when the post that follows fails and is reported.
bool StorePickedFile(TDataSet* dataSet, const char* column, const QString& folder, const QString& filter,
                     const QString& defaultExt, const QString& refusal, const char* code, const char* place,
                     QWidget* parent) {
    bool picked = false;
    try {
        picked = PickFieldFile(dataSet, column, folder, filter, defaultExt, refusal, parent);
        if (picked) dataSet->Post();
    } catch (const std::exception& e) {
        SayFailure(code, place, NotStoredText("The file name could not be stored.", dataSet), e, parent);
    }
    return picked;
}

std::vector<TFieldDataLink*> DataLinks(QWidget* form) {
    // The controls carry no meta-object of their own, so they are told apart by their C++ type.
    std::vector<TFieldDataLink*> links;
    // findChildren searches the whole tree, so controls in nested widgets are found too.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (auto* c = dynamic_cast<TDBEdit*>(w)) links.push_back(&c->DataLink);
        else if (auto* c = dynamic_cast<TDBCheckBox*>(w)) links.push_back(&c->DataLink);
        else if (auto* c = dynamic_cast<TDBSpinEdit*>(w)) links.push_back(&c->DataLink);
        else if (auto* c = dynamic_cast<TDBLookupComboBox*>(w)) links.push_back(&c->DataLink);
    }
    return links;
}

void ForgetDataLinks(QWidget* form) {
    // Calls Forget on the link of each data-aware control anywhere under the form.
    for (TFieldDataLink* l : DataLinks(form)) l->Forget();
}

} // namespace o4
