// The main window's tblMain events, which the project manager's New,
// Duplicate and Delete raise: a new project row's defaults and id, the
// removal of a project's rows from every table, and the surface set that
// follows the current project.
#include "app/mainwindow/o4main.h"

#include "common/DelphiMath.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"

using o4db::TDataSet;
using o4db::TDataSetState;
using o4db::TffTable;

namespace {

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

void TFO4Main::InstallProjectEvents() {
    ffTblMain->OnNewRecord = [this](TDataSet& ds) { ffTblMainNewRecord(ds); };
    ffTblMain->AfterInsert = [this](TDataSet& ds) { ffTblMainAfterInsert(ds); };
    ffTblMain->BeforeDelete = [this](TDataSet& ds) { ffTblMainBeforeDelete(ds); };
    ffTblMain->AfterScroll = [this](TDataSet& ds) { ffTblMainAfterScroll(ds); };
}

void TFO4Main::ffTblMainNewRecord(TDataSet& DataSet) {
    try {
        const QString f = o4::ProgramDir();
        DataSet.FieldByName("strBaseDir").SetAsString(f);
        DataSet.FieldByName("strVegetationDir").SetAsString(f + "vegetation/");
        DataSet.FieldByName("strOverlayDir").SetAsString(f + "overlay/");
        DataSet.FieldByName("strModelDir").SetAsString(f + "models/");
        DataSet.FieldByName("strFileDir").SetAsString(f + "image/");
        DataSet.FieldByName("strSnapshotDir").SetAsString(f + "snapshots/");
        DataSet.FieldByName("strLockedID").SetAsString(QStringLiteral("")); // required: empty, not null
    } catch (const std::exception& e) {
        o4::ReportError("E1178", "TFMain.ffTblMainNewRecord", ErrorText(e));
    }
}

void TFO4Main::ffTblMainAfterInsert(TDataSet& DataSet) {
    try {
        // Another program's New reads the same highest id unless the id is
        // chosen and its row stored under the id lock, in one transaction.
        o4db::TffDatabase& db = DataSet.Database();
        o4db::InTransaction(db, [&] {
            o4db::LockProjectIds(db);
            int n = 0;
            ffQryMaxTID->Open();
            if (!ffQryMaxTID->IsEmpty() && !ffQryMaxTID->FieldByName("maxTID").IsNull())
                n = o4::CheckedAdd(ffQryMaxTID->FieldByName("maxTID").AsInteger(), 1);
            ffQryMaxTID->Close();
            DataSet.FieldByName("TID").SetAsInteger(n);
            DataSet.FieldByName("intSurfaceSetTID").SetAsInteger(n);
            DataSet.FieldByName("strName").SetAsString(QStringLiteral("Project %1").arg(n));
            DataSet.Post();
        });
    } catch (const std::exception& e) {
        ffQryMaxTID->Close();
        o4::ReportError("E1180", "TFMain.ffTblMainAfterInsert", ErrorText(e));
    }
}

void TFO4Main::ffTblMainBeforeDelete(TDataSet& DataSet) {
    try {
        const int t = DataSet.FieldByName("TID").AsInteger();
        // Another program adding a row to this project waits, then finds it gone.
        o4db::LockProject(t, DataSet.Database());
        for (TffTable* c : {ffTblAtmosphere.get(), ffTblCloud.get(), ffTblComments.get(), ffTblFractal.get(),
                            ffTblFractalLayer.get(), ffTblGrid.get(), ffTblTerrainLayers.get(),
                            ffTblTerrainLayerPolygon.get(), ffTblVegetation.get(), ffTblSnapshot.get(),
                            ffTblSurfaceSet.get(), ffTblWater.get()})
            if (c) c->Post(); // a pending edit or insert; nothing otherwise
        for (const char* table : {"tblAtmosphere", "tblCloud", "tblComments", "tblFractalLayer", "tblFractal",
                                  "tblGrid", "tblTerrainLayerChloro", "tblTerrainLayerPolygonVertex",
                                  "tblTerrainLayerPolygon", "tblTerrainLayer", "tblVegetation", "tblSurfaceSet",
                                  "tblSnapshot", "tblWater"}) {
            ffQryDelete->SetSQL(QStringLiteral("delete from %1 where TID = ").arg(QLatin1String(table)));
            ffQryDelete->AppendId(t);
            ffQryDelete->ExecSQL();
        }
    } catch (const std::exception& e) {
        // Any refused statement stops the delete, so that the caller's transaction
        // rolls all of it back: no orphan rows for the next project of this id.
        o4::ReportError("E1179", "TFMain.ffTblMainBeforeDelete", ErrorText(e));
        throw;
    }
}

void TFO4Main::ffTblMainAfterScroll(TDataSet& DataSet) {
    try {
        if (!ffTblSurfaceSet || !ffTblSurfaceSet->Active() || !DataSet.Active() || DataSet.IsEmpty()) return;
        const QVariant tid = DataSet.FieldByName("TID").Value();
        if (ffTblSurfaceSet->IsEmpty() || ffTblSurfaceSet->FieldByName("TID").Value() != tid)
            ffTblSurfaceSet->Locate("TID", tid);
    } catch (const std::exception&) {
        // The surface set follows its master anyway.
    }
}
