#pragma once
// Data-aware controls of the scene, layer and vegetation editors: each shows
// one field of the current row of a dataset and writes the user's changes (and
// a value set by the program, as a form's own code does) into it, putting the
// dataset into edit state; the row is posted by its owner.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include "platform/ui/NumberEdit.h"

#include <exception>
#include <functional>
#include <vector>

class QAbstractItemView;
class QEvent;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class TFO4Main;

namespace o4db {
class TDataSet;
class TField;
class TffTable;
} // namespace o4db

namespace o4 {

class THemisphereButton;

// The link of one control to one field; detaches itself when destroyed.
class TFieldDataLink {
public:
    TFieldDataLink(QString fieldName, std::function<void()> load) : m_fieldName(std::move(fieldName)), m_load(std::move(load)) {}
    ~TFieldDataLink();
    TFieldDataLink(const TFieldDataLink&) = delete;
    TFieldDataLink& operator=(const TFieldDataLink&) = delete;

    void SetDataSource(o4db::TDataSet* dataSet);
    // Names the field, then follows the dataset.
    void Bind(o4db::TDataSet* dataSet, const QString& fieldName);
    // Shows the field again; a failure is reported.
    void Load();
    o4db::TDataSet* DataSource() const { return m_dataSet; }
    const QString& DataField() const { return m_fieldName; }
    // The field on the current row; null when the dataset is closed or has no row.
    o4db::TField* Field() const;
    // The field ready for writing (dataset in edit or insert state); null when there is no row.
    o4db::TField* EditField();
    // Write on the field ready for writing; the control is not reloaded by its
    // own change, so text being typed is never reformatted under the cursor.
    // Nothing happens when there is no row.
    void Write(const std::function<void(o4db::TField&)>& write);
    bool Loading() const { return m_loading; }
    // Drops the dataset without touching it (it is already gone).
    void Forget() { m_dataSet = nullptr; m_link = 0; }

private:
    QString m_fieldName;
    std::function<void()> m_load;
    o4db::TDataSet* m_dataSet = nullptr;
    int m_link = 0;
    bool m_loading = false;
    bool m_writing = false;
};

class TDBEdit : public QLineEdit {
public:
    explicit TDBEdit(const QString& field, QWidget* parent = nullptr);
    TFieldDataLink DataLink;
private:
    void Load();
};

class TDBCheckBox : public QCheckBox {
public:
    TDBCheckBox(const QString& field, const QString& caption, QWidget* parent = nullptr);
    TFieldDataLink DataLink;
private:
    void Load();
};

// A number field: integer columns take the rounded value.
class TDBSpinEdit : public o4ui::TNumberEdit {
public:
    TDBSpinEdit(const QString& field, double minimum, double maximum, double step, int decimals,
                QWidget* parent = nullptr);
    TFieldDataLink DataLink;
private:
    void Load();
};

// An integer field chosen by the ListField text of the ListSource rows whose
// KeyField holds the value.
class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    TDBLookupComboBox(const QString& field, const QString& keyField, const QString& listField,
                      QWidget* parent = nullptr);
    TFieldDataLink DataLink;
    void SetListSource(o4db::TDataSet* list) { m_list = list; FillList(); }
    // Reads the list rows again; the list's current row is kept.
    void FillList();
    void showPopup() override;
signals:
    void DropDown();
private:
    void Load();
    QString m_keyField, m_listField;
    o4db::TDataSet* m_list = nullptr;
    bool m_filling = false;
};

// --- Shared pieces of the editors --------------------------------------------

// The main window; raises when it does not exist.
TFO4Main& EditorMain();
QString ErrorText(const std::exception& e);
QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption);

// The editors' left column: the record list above "New", "Delete" and "Close".
struct TRecordColumn {
    QListWidget* List;
    QPushButton *New, *Delete, *Close;
    QVBoxLayout* Layout;
};
TRecordColumn BuildRecordColumn(QWidget* parent, const char* listName);

// Showing an editor starts in First (its first field or list), not on the
// button used last, which may delete or create.
void FocusFirst(QWidget* first);

// Clears List and fills it from every row of Table (its NameField), Ids with
// the rows' IdField in the same order; returns the highest id, -1 for none.
// Selects line 0 on the first row when there is one; Selecting is set while
// the selection is being changed.
// The rows are read before the list changes, so a failed read raises with the
// list as it was. KeepCurrent: the current row stays current and its line is
// selected. Read false: the rows the table holds, not read again.
int FillRecordList(o4db::TffTable& table, QListWidget* list, const QString& idField, const QString& nameField,
                   std::vector<int>& ids, bool& selecting, bool keepCurrent = false, bool read = true);
// The line of the list showing Id, -1 when none does.
int LineOfId(const std::vector<int>& ids, int id);
// FillRecordList for an editor: a failed read is said (What with the cause)
// and the list shows the rows the table holds, those the fields come from.
int ReadRecordList(o4db::TffTable& table, QListWidget* list, const QString& idField, const QString& nameField,
                   std::vector<int>& ids, bool& selecting, bool keepCurrent, const char* code, const char* place,
                   const QString& what, QWidget* parent);
// A list click: the row of the list's current line made current. False when
// it could not be: a row gone since the list was read is said so (Kind names
// it: "layer", "plant"), a failure (an edit of the current row the database
// refused) is said with its cause, and the current row's line is selected again.
// Gone is set for a row that is gone: the caller reads its list again.
bool MakeLineCurrent(o4db::TffTable& table, QListWidget* list, const std::vector<int>& ids, const QString& idField,
                     bool& selecting, const QString& kind, const char* code, const char* place, bool& gone,
                     QWidget* parent);
// An editor's change event: once the form is activated and shown, bound to an
// open table whose row is not being edited, Read reads its list again, so rows
// other programs added or removed show. A failure is only logged here: the
// next action says it (a box at each activation would come back with each).
void ReadAgainOnActivation(const QEvent* event, const QWidget* form, const o4db::TDataSet* table, bool selecting,
                           const std::function<void()>& read);

// Puts the dataset's current row into edit state; false when there is no row
// to edit (closed or empty: the editors never insert here).
bool BeginEdit(o4db::TDataSet* dataSet);
// Posts the row when it is being edited or inserted.
void PostIfEditing(o4db::TDataSet* dataSet);
// The same after a change, also one that failed once its edit had started; a
// failing post is reported with Code and Place and said as SayFailure does
// ("What could not be saved."), the change kept in the row to be posted again.
void PostIfEditing(o4db::TDataSet* dataSet, const char* code, const char* place, const QString& what) noexcept;

// A database failure that stopped what the user asked for: logged with Code
// and Place, and told as What (what was not done) and the server's cause. The
// user action alive gathers it into its one box; without one it is shown at once.
void SayFailure(const char* code, const char* place, const QString& what, const std::exception& e,
                QWidget* parent) noexcept;
// The sentence that follows a refused change kept in the window.
QString KeptChangeText();
// Text with its first letter in capitals, to open a sentence.
QString Capitalised(const QString& text);
// The post of an editor's "Close". True when the window may close: nothing was
// pending, the post worked, or the user chose to drop what the database
// refused. Otherwise the changes stay in the row and in the window, and the
// box (What, the cause) said so.
bool PostBeforeClose(o4db::TDataSet* dataSet, const char* code, const char* place, const QString& what,
                     QWidget* parent);
// The same for a list editor's current row, What naming it by Kind and its
// NameField: "The changes to the layer \"Hills\"".
bool PostRowBeforeClose(o4db::TDataSet* dataSet, const QString& kind, const char* nameField, const char* code,
                        const char* place, QWidget* parent);
// Keeps a list's current line where its selection is: a line selected without
// becoming current (a screen reader's row selection, a cell's toggle action)
// is made current, and a selection taken away goes back to the current line.
void SelectionFollowsCurrent(QAbstractItemView* view);

// Drops the row's unposted changes (edit or insert state); never raises.
void CancelIfEditing(o4db::TDataSet* dataSet) noexcept;

// The colour dialog at the button's colour, when the dataset has a row; on OK
// the row is put into edit state, the button takes the colour and Column is
// set. False when there is no row or the dialog was cancelled.
bool PickColour(THemisphereButton* button, o4db::TDataSet* dataSet, const QString& column, QWidget* parent);

// The file picker of a project folder: the chosen file's bare name, or empty
// when cancelled or refused (the refusal shows Refusal). The chosen file must
// lie in Folder itself, compared as the file system names folders (letter case
// counts; links and ".." are resolved).
QString PickFolderFile(const QString& folder, const QString& current, const QString& filter,
                       const QString& defaultExt, const QString& refusal, QWidget* parent);
// PickFolderFile for Column of the dataset's current row: the chosen name is
// set with the row in edit state. False when there is no row or nothing was
// chosen.
bool PickFieldFile(o4db::TDataSet* dataSet, const char* column, const QString& folder, const QString& filter,
                   const QString& defaultExt, const QString& refusal, QWidget* parent);

// PickColour, then the row posted. A cancelled dialog leaves the row as it
// was; a change that fails once the edit started stays in the row with its
// other unposted edits, the button showing it, to be posted again; it is
// reported with Code and Place and said as SayFailure does. False unless the
// colour was stored.
bool StorePickedColour(THemisphereButton* button, o4db::TDataSet* dataSet, const QString& column, const char* code,
                       const char* place, QWidget* parent);
// PickFieldFile, then the row posted. A cancelled or refused pick leaves the
// row as it was; a failed post is kept, reported and said as StorePickedColour's.
// True when the chosen name is in the row, stored or kept to be stored.
bool StorePickedFile(o4db::TDataSet* dataSet, const char* column, const QString& folder, const QString& filter,
                     const QString& defaultExt, const QString& refusal, const char* code, const char* place,
                     QWidget* parent);

// The links of every data-aware control of Form.
std::vector<TFieldDataLink*> DataLinks(QWidget* form);
// Forgets the datasets of every data-aware control of Form (their owner is gone).
void ForgetDataLinks(QWidget* form);

} // namespace o4
