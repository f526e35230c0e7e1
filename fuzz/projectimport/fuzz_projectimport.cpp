// Any file as an SQLite project file through every import group, in the
// order the project manager runs them with every group ticked, into the
// template project of a private project database. Each input's changes are
// rolled back, so every input starts from the same project. The grid row's
// sizes and blob must agree afterwards.
#include "app/store/ProjectFileImport.h"
#include "common/GridBlob.h"
#include "fuzz/support/FuzzDatabase.h"
#include "fuzz/support/FuzzEnv.h"
#include "fuzz/support/FuzzSeeds.h"
#include "platform/db/DbSession.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QVariant>

#include <exception>

namespace {

QString g_file;

const QStringList& Tables() {
    static const QStringList t{"tblAtmosphere",  "tblCloud",        "tblFractal",
                               "tblFractalLayer", "tblMain",        "tblSurfaceSet",
                               "tblGrid",        "tblVegetation",   "tblTerrainLayer",
                               "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex",
                               "tblTerrainLayerChloro",  "tblWater"};
    return t;
}

void CheckGridRow(o4db::TffDatabase& db) {
    QSqlQuery q(db.Connection());
    o4fuzz::Check(q.exec(QStringLiteral("select intNetSizeX, intNetSizeY, length(blobLandscapeGrid) from tblGrid "
                                        "where TID = 0")));
    while (q.next()) {
        const int32_t x = q.value(0).toInt(), y = q.value(1).toInt();
        o4fuzz::Check(o4::GridSizesAllowed(x, y) && q.value(2).toLongLong() == o4::GridBlobSize(x, y));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    o4fuzz::UsePrivateFolders();
    o4fuzz::Application<QCoreApplication>(argc, argv);
    g_file = o4::PrivateTempDir() + QStringLiteral("input.db");
    CheckGridRow(o4fuzz::OpenProjectDatabase());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* leftover : {"-journal", "-wal", "-shm"}) QFile::remove(g_file + QLatin1String(leftover));
    if (!o4fuzz::WriteInput(g_file, data, size)) return 0;
    o4db::TffDatabase& db = o4db::Session().Database();
    {
        o4db::TffTransaction rollback(db);
        try {
            TProjectFileImport im(g_file, 0, db);
            im.SetProgress([](qint64, qint64) { return true; }, im.CountRows(Tables()));
            im.ImportAtmosphere();
            im.ImportClouds();
            im.ImportFractal();
            im.ImportFractalLayers();
            im.ImportProjectSettings();
            im.ImportSurfaceSet();
            im.ImportProjectGrid();
            im.ImportVegetation();
            if (im.ImportTerrainLayers()) im.ImportTerrainObjects();
            im.ImportWater();
            CheckGridRow(db);
            o4fuzz::Accepted(im.Problems.isEmpty(), qPrintable(im.Problems.join(QStringLiteral("; "))));
        } catch (const EImportCancelled&) {
            __builtin_trap(); // nothing asked to stop
        } catch (const std::exception& e) {
            // a file that cannot be read at all, or a database failure: the caller rolls back
            o4fuzz::Accepted(false, e.what());
        }
    }
    return 0;
}
