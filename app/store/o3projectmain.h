#pragma once
// The project manager: the list of projects, the inspector of the current
// tblMain row, and the whole-project operations (new, duplicate, delete,
// SQLite export and import). It works on the main window's tblMain cursor.
// The window and its list are in o3projectmain.cpp, each operation in a file
// of its own: o3projectcopy, o3projectdelete, o3projectexport, o3projectimport.
#include "common/FormBase.h"
#include "platform/ui/Dialogs.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace o4db {
class TDataSet;
class TffTable;
class TffQuery;
} // namespace o4db

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTableWidget;
class QToolButton;
class QWidget;
class TFO4Main;
class TProjectFileImport;
class Tdlgo4ImportProject;

class TFo3Project : public QDialog {
    Q_OBJECT
public:
    explicit TFo3Project(QWidget* parent = nullptr);
    ~TFo3Project() override;

    // Set by a copy or a delete; the main window reloads when it is true.
    bool ProjectChanged = false;

    // The import dialog used by ButtonImportClick (the one created at start-up
    // unless a test sets another).
    Tdlgo4ImportProject* ImportDialog = nullptr;

    // Controls.
    QLabel* LabelHeader;
    QTableWidget* wwDBGridProject;
    QWidget* wwDataInspectorProject;
    QToolButton* NavFirst;
    QToolButton* NavPrior;
    QToolButton* NavNext;
    QToolButton* NavLast;
    QPlainTextEdit* MemoInfo;
    QPushButton* ButtonNew;
    QPushButton* ButtonDuplicate;
    QPushButton* ButtonDelete;
    QPushButton* ButtonExport;
    QPushButton* ButtonImport;
    QPushButton* JvHTBOK;

    // Inspector rows, one per tblMain column shown.
    struct TInspectorRow {
        QString FieldName;
        QLineEdit* Edit = nullptr;   // text and number columns
        QCheckBox* Check = nullptr;  // Boolean columns
    };
    const std::vector<TInspectorRow>& InspectorRows() const { return m_rows; }
    // The inspector's editor of a column (nullptr when not shown).
    QLineEdit* InspectorEdit(const QString& fieldName) const;
    QCheckBox* InspectorCheck(const QString& fieldName) const;

    // Copies the project of the current tblMain row under a new TID; a
    // failure names New when NewProject, else Duplicate.
    void CopyProject(bool newProject = false);
    // Writes the project of the current tblMain row into an SQLite file.
    void ExportSQLLiteDB(const QString& FileName);

    // Import routines: each reads its tables of the file into the current project.
    void ImportAtmosphere(const QString& FileName);
    void ImportClouds(const QString& FileName);
    void ImportFractal(const QString& FileName);
    void ImportFractalLayers(const QString& FileName);
    void ImportProjectSettings(const QString& FileName);
    void ImportSurfaceSet(const QString& FileName);
    void ImportProjectGrid(const QString& FileName);
    void ImportVegetation(const QString& FileName);
    void ImportTerrainLayers(const QString& FileName);
    void ImportTerrainObjects(const QString& FileName);
    void ImportWater(const QString& FileName);

public slots:
    void FormShow();
    void ButtonNewClick();
    void ButtonDuplicateClick();
    void ButtonDeleteClick();
    void ButtonExportClick();
    void ButtonImportClick();
    void JvHTBOKClick();
    void NavigatorClick(int button); // 0 first, 1 prior, 2 next, 3 last

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    virtual void WndProc(o4::TMessage&) {}

private:
    void BuildLayout();
    void RefreshList();
    void SelectListRow(const QVariant& tid);
    void ShowNameOfRow(int row, const QString& name);
    // A list that could not be read is read again, cursors first, by a timer
    // while the dialog is shown and before each action.
    void SetListStale(bool stale);
    void ReadAgainIfStale();
    // The cursor and the list read again, quietly, whether stale or not.
    void ReadAgain();
    // A click, a key or a screen reader highlighted Row: its project becomes
    // the current row, or the box says why not and the list shows the current one.
    void MakeRowCurrent(int row);
    // Before an action on the current project Tid: its row read again; false,
    // said and the list read again, when another program removed it. Name
    // takes the project's name.
    bool CurrentStillThere(int tid, QString& name);
    // A project as the boxes name it: "Hills" (ID 2).
    static QString ProjectTitle(int tid, const QString& name);
    void RefreshInspector();
    void InspectorEdited(const QString& fieldName);
    void MainChanged();
    void AttachMain();
    void RefreshMainCursors();
    // From here until EndAction a list that cannot be read shows no box of its own.
    void HoldListFailures();
    // The one box of an action: its Failure (with the cause), or else the
    // failed list read while it ran.
    void EndAction(const QString& failure, o4ui::TMsgDlgType type = o4ui::TMsgDlgType::mtError);
    TFO4Main& Main() const;
    int CurrentProjectId() const;
    void CopyTable(const QString& table, const QStringList& order, bool firstOnly, int source, int target);
    void CopyGrid(int source, int target);
    // Shows why a file cannot be imported from (the project database, an empty file); true then.
    bool RefuseImportFile(const QString& FileName);
    // Runs import routines on the current project in one transaction, with
    // progress and Cancel, then tells what was not imported.
    void RunImport(const QString& FileName, const QStringList& tables,
                   const std::function<void(TProjectFileImport&)>& routines);

    // Copy and import cursors, opened only for one operation.
    std::unique_ptr<o4db::TffQuery> ffQryCopySource;
    std::unique_ptr<o4db::TffTable> ffTblVegetation, ffTblTerrainLayer, ffTblTerrainLayerChloro,
        ffTblTerrainLayerPolygon, ffTblTerrainLayerPolygonVertex, ffTblSurfaceSet, ffTblAtmosphere, ffTblCloud,
        ffTblWater, ffTblFractal, ffTblFractalLayer;
    o4db::TffTable* CopyCursor(const QString& table) const;

    std::vector<TInspectorRow> m_rows;
    o4db::TDataSet* m_linked = nullptr;
    int m_link = 0;
    bool m_updating = false;
    bool m_importing = false;
    bool m_holdListFailure = false;
    bool m_quietListFailure = false;
    bool m_listPending = false;
    bool m_endingAction = false;
    bool m_listStale = false;
    QTimer* m_readAgain = nullptr;
    QString m_heldListFailure;
    o4::TFormRegistration m_registration;
};
