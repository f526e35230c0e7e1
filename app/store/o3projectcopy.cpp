// New and Duplicate: the copy of a whole project under a new id, in one
// transaction, and the one box that says why a copy failed.
#include "app/store/o3projectmain.h"

#include "app/mainwindow/o4main.h"
#include "app/store/FailureCause.h"
#include "app/store/o3projectshared.h"
#include "common/GridBlob.h"
#include "common/dglerror.h"
#include "platform/db/DbBulk.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

#include <algorithm>
#include <optional>

using namespace o4store;
using o4db::TDataSetState;
using o4db::TffTable;

namespace {

// A copy is named after its source with ".N"; a source name too long for the
// mark to fit the column is shortened, so the copy never reads as its source.
QString CopyName(const QString& source, int n, int size) {
    const QString mark = QStringLiteral(".%1").arg(n);
    QString name = source;
    if (size > 0 && name.size() + mark.size() > size) {
        qsizetype keep = std::max<qsizetype>(0, size - mark.size());
        if (keep > 0 && name[keep - 1].isHighSurrogate()) --keep; // never half a character
        name.truncate(keep);
    }
    return name + mark;
}

// The failure of New or Duplicate, named after what the user asked for.
QString CopyFailure(bool newProject, const QString& why) {
    return QStringLiteral("The project could not be %1; nothing was added.\n%2")
        .arg(newProject ? QStringLiteral("created") : QStringLiteral("copied"), why);
}

} // namespace

void TFo3Project::ButtonNewClick() {
    if (o4ui::MessageDlg("This action will create a new project.  Are you sure?", o4ui::TMsgDlgType::mtWarning,
                         o4ui::mbYesNo, this) != o4ui::mrYes)
        return;
    ReadAgainIfStale();
    HoldListFailures();
    try {
        Main().ffTblMain->First();
    } catch (const std::exception& e) {
        o4::ReportError("E1176", "TFo3Project.ButtonNewClick", ErrorText(e));
        EndAction(CopyFailure(true, FailureCause(e)));
        return;
    }
    CopyProject(true);
}

void TFo3Project::ButtonDuplicateClick() {
    ReadAgainIfStale();
    int tid = -1;
    try {
        tid = CurrentProjectId();
    } catch (const std::exception&) {
        return;
    }
    QString name;
    if (!CurrentStillThere(tid, name)) return;
    if (o4ui::MessageDlg(QStringLiteral("This action will create a copy of the current project %1.  Are you sure?")
                             .arg(ProjectTitle(tid, name)),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbYesNo, this) != o4ui::mrYes)
        return;
    CopyProject();
}

TffTable* TFo3Project::CopyCursor(const QString& table) const {
    for (TffTable* t : {ffTblVegetation.get(), ffTblTerrainLayer.get(), ffTblTerrainLayerChloro.get(),
                        ffTblTerrainLayerPolygon.get(), ffTblTerrainLayerPolygonVertex.get(), ffTblSurfaceSet.get(),
                        ffTblAtmosphere.get(), ffTblCloud.get(), ffTblWater.get(), ffTblFractal.get(),
                        ffTblFractalLayer.get()})
        if (t->TableName().compare(table, Qt::CaseInsensitive) == 0) return t;
    Refuse(QStringLiteral("No cursor on %1").arg(table));
}

void TFo3Project::CopyTable(const QString& table, const QStringList& order, bool firstOnly, int source, int target) {
    // Set-based inside the database: autoincrement ids are left to it, ids
    // inside the project keep their values. A cursor that showed the target
    // before would show stale rows: it is closed, as after every copy.
    CopyCursor(table)->Close();
    o4db::CopyProjectRows(table, source, target, order, firstOnly, QString(), Main().ffTblMain->Database());
}

void TFo3Project::CopyGrid(int source, int target) {
    // The sizes, not the blob: a sound grid is copied inside the database.
    ffQryCopySource->SetSQL("select intNetSizeX, intNetSizeY from tblGrid where TID = ");
    ffQryCopySource->AppendId(source);
    ffQryCopySource->Open();
    if (ffQryCopySource->IsEmpty()) {
        ffQryCopySource->Close();
        return;
    }
    const qint32 x = ffQryCopySource->FieldByName("intNetSizeX").AsInteger();
    const qint32 y = ffQryCopySource->FieldByName("intNetSizeY").AsInteger();
    ffQryCopySource->Close();
    // The sizes are checked against the point limit before they are multiplied.
    if (!o4::GridSizesAllowed(x, y))
        Refuse(QStringLiteral("The grid of project %1 is damaged (%2 x %3 points)").arg(source).arg(x).arg(y));
    const qint64 need = o4::GridBlobSize(x, y);
    TffTable& grid = *Main().ffTblGrid;
    if (!grid.Active()) grid.Open();
    if (!grid.IsEmpty()) Refuse(QStringLiteral("Project %1 has a grid already").arg(target));
    const QString sound = QStringLiteral("intNetSizeX = %1 and intNetSizeY = %2 and length(blobLandscapeGrid) = %3")
                              .arg(x).arg(y).arg(need);
    if (o4db::CopyProjectRows("tblGrid", source, target, {}, true, sound, grid.Database()) == 0) {
        // The copy's blob holds exactly its points: a short one is padded
        // with zero bytes, a long one cut.
        ffQryCopySource->SetSQL("select * from tblGrid where TID = ");
        ffQryCopySource->AppendId(source);
        ffQryCopySource->Open();
        QByteArray blob = ffQryCopySource->FieldByName("blobLandscapeGrid").AsBytes();
        if (blob.size() > need) blob.truncate(qsizetype(need));
        else if (blob.size() < need) blob.append(QByteArray(qsizetype(need - blob.size()), '\0'));
        grid.Edit();
        if (grid.State() != TDataSetState::dsInsert) Refuse(QStringLiteral("Project %1 has a grid already").arg(target));
        grid.FieldByName("blobLandscapeGrid").SetAsBytes(blob);
        o4db::CopyFields(*ffQryCopySource, grid, {"TID", "blobLandscapeGrid"});
        grid.Post();
        ffQryCopySource->Close();
    } else {
        grid.Refresh();
    }
}

void TFo3Project::CopyProject(bool newProject) {
    ReadAgainIfStale();
    HoldListFailures();
    const bool before = ProjectChanged;
    ProjectChanged = true;
    TFO4Main* m = nullptr;
    int source = -1;
    std::optional<QString> copyFailure;
    try {
        m = &Main();
        TffTable& main = *m->ffTblMain;
        source = CurrentProjectId();
        // The whole copy is one transaction: a failure leaves no half project behind.
        o4db::InTransaction(main.Database(), [&] {
            ffQryCopySource->SetSQL("select * from tblMain where TID = ");
            ffQryCopySource->AppendId(source);
            ffQryCopySource->Open();
            if (ffQryCopySource->IsEmpty()) Refuse(QStringLiteral("Project %1 is not in tblMain").arg(source));
            main.Last();
            main.Append();
            if (main.State() != TDataSetState::dsBrowse || main.FieldByName("TID").IsNull())
                Refuse(QStringLiteral("The new project row was not stored"));
            const int n = main.FieldByName("TID").AsInteger();
            main.Edit();
            o4db::TField& name = main.FieldByName("strName");
            name.SetAsString(source == 0 ? QStringLiteral("Project %1").arg(n)
                                         : CopyName(ffQryCopySource->FieldByName("strName").AsString(), n,
                                                    name.Def().Size));
            for (const char* f : {"strUserName", "strInfo", "strBaseDir", "strModelDir", "strVegetationDir",
                                  "strOverlayDir", "strFileDir", "strSnapshotDir", "strUrbanDir", "strSplashImage"})
                main.FieldByName(f).SetAsString(ffQryCopySource->FieldByName(f).AsString());
            main.Post();
            ffQryCopySource->Close();

            CopyGrid(source, n);

            for (const o4db::TProjectCopyStep& step : o4db::ProjectCopySteps())
                CopyTable(step.Table, step.Order, step.FirstOnly, source, n);
        });
    } catch (const std::exception& e) {
        o4::ReportError("E1176", "TFo3Project.CopyProject", ErrorText(e));
        copyFailure = FailureCause(e);
        // The transaction is rolled back: drop what the cursors still hold of it.
        ffQryCopySource->Close();
        for (TffTable* t : {ffTblVegetation.get(), ffTblTerrainLayer.get(), ffTblTerrainLayerChloro.get(),
                            ffTblTerrainLayerPolygon.get(), ffTblTerrainLayerPolygonVertex.get(),
                            ffTblSurfaceSet.get(), ffTblAtmosphere.get(), ffTblCloud.get(), ffTblWater.get(),
                            ffTblFractal.get(), ffTblFractalLayer.get()}) {
            t->Cancel();
            t->Close();
        }
        ProjectChanged = before;
        if (m) {
            // The source is the current row again, also when the server is gone
            // and the cursor cannot be read again yet: the list then reads it
            // again as soon as the server answers.
            try {
                if (m->ffTblGrid) m->ffTblGrid->Cancel();
                m->ffTblMain->Cancel();
                m->ffTblMain->Refresh();
            } catch (const std::exception& e2) {
                o4::ReportError("E1176", "TFo3Project.CopyProject", ErrorText(e2));
                m_listStale = true;
            }
            try {
                if (source >= 0) m->ffTblMain->Locate("TID", source);
            } catch (const std::exception&) {
                // Moved; only the cursors that follow it could not be read.
            }
        }
    }
    MainChanged();
    EndAction(copyFailure ? CopyFailure(newProject, *copyFailure) : QString());
}
