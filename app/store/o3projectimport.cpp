// Import: the groups of tables the user ticks, read from an SQLite project
// file into the current project in one transaction, with progress and Cancel.
#include "app/store/o3projectmain.h"

#include "app/mainwindow/o4main.h"
#include "app/store/FailureCause.h"
#include "app/store/ProjectFileImport.h"
#include "app/store/SQLiteFile.h"
#include "app/store/dlgo4importproj.h"
#include "app/store/o3projectshared.h"
#include "common/EventPump.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QProgressDialog>

#include <algorithm>

using namespace o4store;
using o4db::TffTable;
using o4sqlite::TSQLiteDatabase;

void TFo3Project::ButtonImportClick() {
    o4ui::TFileDialogOptions o;
    o.Filter = DbFilter;
    o.DefaultExt = "db";
    o.MustExist = true;
    const QString name = o4ui::OpenFileDialog(o, this);
    if (name.isEmpty()) return;
    // The file is checked before the group dialog opens, so a refused file asks nothing.
    if (RefuseImportFile(name)) return;
    // ImportDialog is used when set, otherwise the instance Tdlgo4ImportProject::Instance returns.
    // With neither, the click does nothing.
    Tdlgo4ImportProject* dlg = ImportDialog ? ImportDialog : Tdlgo4ImportProject::Instance();
    if (!dlg) return;
    if (o4ui::ExecDialog(*dlg) != o4ui::mrOk) return;
    try {
        // Readability is checked before the transaction starts; a bad file gets its own box and
        // leaves the project untouched.
        TSQLiteDatabase db(name, false);
        db.CheckReadable();
    } catch (const std::exception& e) {
        o4ui::MessageDlg(QStringLiteral("%1 cannot be read as an SQLite database:\n%2").arg(name, FailureCause(e)),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    // The ticks are read once, so the routine below and the table list agree. objects holds only
    // when layers is ticked as well.
    const bool atmosphere = dlg->CheckBoxAtmosphere->isChecked(), clouds = dlg->CheckBoxClouds->isChecked(),
               fractals = dlg->CheckBoxFractals->isChecked(), project = dlg->CheckBoxProject->isChecked(),
               grid = dlg->CheckBoxGrid->isChecked(), vegetation = dlg->CheckBoxVegetation->isChecked(),
               layers = dlg->CheckBoxTerrainLayers->isChecked(),
               objects = layers && dlg->CheckBoxTerrainObjects->isChecked(), water = dlg->CheckBoxWater->isChecked();
    // The table list does not choose what is imported. RunImport gives it to CountRows, so the
    // progress total covers just the chosen groups.
    QStringList tables;
    if (atmosphere) tables << "tblAtmosphere";
    if (clouds) tables << "tblCloud";
    if (fractals) tables << "tblFractal" << "tblFractalLayer";
    if (project) tables << "tblMain" << "tblSurfaceSet";
    if (grid) tables << "tblGrid";
    if (vegetation) tables << "tblVegetation";
    if (layers) tables << "tblTerrainLayer";
    if (objects) tables << "tblTerrainLayerPolygon" << "tblTerrainLayerPolygonVertex" << "tblTerrainLayerChloro";
    if (water) tables << "tblWater";
    // The lambda runs inside RunImport's transaction. Groups are imported in this order, and each
    // routine is called only for a ticked group.
    RunImport(name, tables, [&](TProjectFileImport& im) {
        if (atmosphere) im.ImportAtmosphere();
        if (clouds) im.ImportClouds();
        if (fractals) {
            im.ImportFractal();
            im.ImportFractalLayers();
        }
        if (project) {
            im.ImportProjectSettings();
            im.ImportSurfaceSet();
        }
        if (grid) im.ImportProjectGrid();
        if (vegetation) im.ImportVegetation();
        if (layers) {
            // Objects only come with their layers.
            const bool layersImported = im.ImportTerrainLayers();
            if (objects) {
                // When the layers could not be imported, their objects are skipped. The skip is
                // reported as a problem, not as a failure of the whole import.
                if (layersImported) im.ImportTerrainObjects();
                else
                    im.Problems << QStringLiteral("Terrain Layer objects: not imported, because the terrain layers "
                                                  "were not imported");
            }
        }
        if (water) im.ImportWater();
    });
}

// A missing file passes: isFile is false for it, and the open is left to report it.
bool TFo3Project::RefuseImportFile(const QString& FileName) {
    QString why;
    // A file that is the project database itself is refused, as is an existing file of zero bytes.
    // The first check that matches decides the text.
    if (IsProjectDatabase(FileName))
        why = QStringLiteral("%1 is the project database itself, not an exported project file; nothing was imported.");
    else if (QFileInfo(FileName).isFile() && QFileInfo(FileName).size() == 0)
        why = QStringLiteral("%1 is empty; nothing was imported.");
    // No reason means the file is accepted and no box is shown.
    if (why.isEmpty()) return false;
    o4ui::MessageDlg(why.arg(FileName), o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
    return true;
}

void TFo3Project::RunImport(const QString& FileName, const QStringList& tables,
                            const std::function<void(TProjectFileImport&)>& routines) {
    // A guard that tests false ends the call before anything is touched. The file is checked again
    // because the single-group Import methods come here without ButtonImportClick.
    o4::TReentryGuard guard(m_importing);
    if (!guard || RefuseImportFile(FileName)) return;
    // List failures are held from here until EndAction at the end of this method.
    HoldListFailures();
    QStringList notices, problems;
    QString failure;
    o4ui::TMsgDlgType failureType = o4ui::TMsgDlgType::mtError;
    {
        o4ui::TBusyCursor busy;
        // The range 0 to 1000 lets the bar move in tenths of a percent, whatever the row count is.
        QProgressDialog progress(QStringLiteral("Importing from %1").arg(QFileInfo(FileName).fileName()),
                                 QStringLiteral("Cancel"), 0, 1000, this);
        progress.setWindowTitle(QStringLiteral("Import Project"));
        progress.setWindowModality(Qt::ApplicationModal);
        // The dialog appears only if the import takes longer than 500 ms.
        progress.setMinimumDuration(500);
        // Reaching the maximum neither resets nor hides the dialog; it goes only when the block
        // ends.
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        try {
            const int t = CurrentProjectId();
            o4db::TffDatabase& db = Main().ffTblMain->Database();
            TProjectFileImport import(FileName, t, db);
            import.SetProgress(
                [&](qint64 done, qint64 total) {
                    // Example: 3 of 7 rows done gives 3000 / 7 = 428. The min keeps the value at
                    // 1000 even if done passes total, and a zero total shows 0.
                    progress.setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
                    // The callback returns false once Cancel was pressed.
                    return !progress.wasCanceled();
                },
                import.CountRows(tables));
            // The bar starts at 0 before the transaction begins.
            progress.setValue(0);
            // One transaction: an import that fails or is stopped part-way leaves the project as it was.
            o4db::InTransaction(db, [&] { routines(import); });
            // Notices and problems are kept only after the transaction has committed; a failed
            // import shows neither.
            notices = import.Notices;
            problems = import.Problems;
        } catch (const EImportCancelled&) {
            failure = QStringLiteral("The import was cancelled; the project is unchanged.");
            failureType = o4ui::TMsgDlgType::mtInformation;
        } catch (const std::exception& e) {
            o4::ReportError("E1181", "TFo3Project.Import", ErrorText(e));
            failure = QStringLiteral("Nothing was imported from %1; the project is unchanged.\n%2").arg(FileName, FailureCause(e));
        }
    }
    // The cursor is read again and put back on its project, since the import changed rows under
    // it. Errors are ignored; the list read below shows any failure.
    try {
        TffTable& main = *Main().ffTblMain;
        if (!Editing(main)) {
            const QVariant tid = main.FieldByName("TID").Value();
            main.Refresh();
            main.Locate("TID", tid);
        }
    } catch (const std::exception&) {
    }
    RefreshMainCursors();
    MainChanged();
    // Each notice gets its own box. The problems are then reported one by one and shown together
    // in one warning box, before the action's own box.
    for (const QString& n : notices) o4ui::MessageDlg(n, o4ui::TMsgDlgType::mtInformation, o4ui::mbOK, this);
    if (!problems.isEmpty()) {
        for (const QString& p : problems) o4::ReportError("E1181", "TFo3Project.Import", p);
        o4ui::MessageDlg(QStringLiteral("Not imported from %1:\n%2").arg(FileName, problems.join('\n')),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbOK, this);
    }
    EndAction(failure, failureType);
}

// Each single-group import runs one routine, with its tables as the progress total, through the
// same guarded transaction.
void TFo3Project::ImportAtmosphere(const QString& FileName) {
    RunImport(FileName, {"tblAtmosphere"}, [](TProjectFileImport& im) { im.ImportAtmosphere(); });
}

void TFo3Project::ImportClouds(const QString& FileName) {
    RunImport(FileName, {"tblCloud"}, [](TProjectFileImport& im) { im.ImportClouds(); });
}

void TFo3Project::ImportFractal(const QString& FileName) {
    RunImport(FileName, {"tblFractal"}, [](TProjectFileImport& im) { im.ImportFractal(); });
}

void TFo3Project::ImportFractalLayers(const QString& FileName) {
    RunImport(FileName, {"tblFractalLayer"}, [](TProjectFileImport& im) { im.ImportFractalLayers(); });
}

void TFo3Project::ImportProjectSettings(const QString& FileName) {
    RunImport(FileName, {"tblMain"}, [](TProjectFileImport& im) { im.ImportProjectSettings(); });
}

void TFo3Project::ImportSurfaceSet(const QString& FileName) {
    RunImport(FileName, {"tblSurfaceSet"}, [](TProjectFileImport& im) { im.ImportSurfaceSet(); });
}

void TFo3Project::ImportProjectGrid(const QString& FileName) {
    RunImport(FileName, {"tblGrid"}, [](TProjectFileImport& im) { im.ImportProjectGrid(); });
}

void TFo3Project::ImportVegetation(const QString& FileName) {
    RunImport(FileName, {"tblVegetation"}, [](TProjectFileImport& im) { im.ImportVegetation(); });
}

void TFo3Project::ImportTerrainLayers(const QString& FileName) {
    RunImport(FileName, {"tblTerrainLayer"}, [](TProjectFileImport& im) { im.ImportTerrainLayers(); });
}

// The three object tables are counted together because ImportTerrainObjects reads all three.
void TFo3Project::ImportTerrainObjects(const QString& FileName) {
    RunImport(FileName, {"tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex", "tblTerrainLayerChloro"},
              [](TProjectFileImport& im) { im.ImportTerrainObjects(); });
}

void TFo3Project::ImportWater(const QString& FileName) {
    RunImport(FileName, {"tblWater"}, [](TProjectFileImport& im) { im.ImportWater(); });
}
