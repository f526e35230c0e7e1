// Import of terrain layers and objects from an SQLite project file: the time
// for a file of 2,000,000 vertices and the memory the import adds, which must
// not grow with the rows (compare the two sizes).
#include "app/store/ProjectFileImport.h"
#include "app/store/SQLiteFile.h"
#include "common/Paths.h"
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

namespace {

// Folder of the generated project files, set by main from a QTemporaryDir that lives until main
// returns; MakeFile reuses a file already there, so each size is built only once per run.
QString g_dir;

// Resident memory of the process now, in bytes.
qint64 ResidentBytes() {
    // The second field of statm is the resident size in pages, which is multiplied by the page
    // size, so 5000 pages of 4096 bytes give 20,480,000 bytes; an unreadable file or a short line
    // gives 0.
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// A project file with 10 layers, one polygon per 100 vertices and Vertices vertices.
QString MakeFile(qint64 vertices) {
    const QString name = g_dir + QStringLiteral("/vertices%1.db").arg(vertices);
    // The file is built outside the timed part, so repeated calls only return its name.
    if (QFile::exists(name)) return name;
    o4sqlite::TSQLiteDatabase db(name, true);
    const o4db::TCatalogue& cat = o4db::Catalogue();
    // All inserts go into one transaction, committed at the end, instead of one commit per row.
    db.ExecSQL("BEGIN");
    // The chloro table is created from the catalogue but stays empty.
    for (const char* t : {"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex",
                          "tblTerrainLayerChloro"})
        db.ExecSQL(o4db::ExportCreateTableSql(cat.Table(t)));
    {
        o4sqlite::TSQLiteStatement layer(db, "INSERT INTO tblTerrainLayer (TID, intLayerID, intLayerType, strLayerName) "
                                             "values (0, ?, 0, ?)");
        for (int l = 0; l < 10; ++l) {
            layer.BindInteger(1, l);
            layer.BindText(2, QStringLiteral("Layer %1").arg(l));
            layer.ExecAndReset();
        }
    }
    o4sqlite::TSQLiteStatement polygon(db, "INSERT INTO tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, "
                                           "intPolygonType, strInfoText) values (0, ?, ?, 0, 'area')");
    o4sqlite::TSQLiteStatement vertex(db, "INSERT INTO tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, "
                                          "intVertex, dblX, dblY, dblZ) values (0, ?, ?, ?, ?, ?, 0)");
    for (qint64 i = 0; i < vertices; ++i) {
        // Every 100 vertices start a new polygon, and polygons go round the 10 layers: i = 12345
        // gives polygon 123, layer 3 and vertex 45 of that polygon.
        const int p = int(i / 100), l = p % 10;
        // The polygon row is written before its first vertex, giving vertices / 100 polygons,
        // rounded up.
        if (i % 100 == 0) {
            polygon.BindInteger(1, l);
            polygon.BindInteger(2, p);
            polygon.ExecAndReset();
        }
        vertex.BindInteger(1, l);
        vertex.BindInteger(2, p);
        vertex.BindInteger(3, i % 100);
        // X repeats every 1000 vertices and Y every 777, both in [0, 1); Z is always 0.
        vertex.BindDouble(4, double(i % 1000) / 1000);
        vertex.BindDouble(5, double(i % 777) / 777);
        vertex.ExecAndReset();
    }
    db.ExecSQL("COMMIT");
    return name;
}

// Deletes the rows with TID 0, children before parents, in one transaction, so each iteration
// imports into empty tables.
void ClearProject() {
    o4db::TffTransaction tr;
    for (const char* t : {"tblTerrainLayerChloro", "tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon",
                          "tblTerrainLayer"}) {
        o4db::TffQuery q(QStringLiteral("delete from %1 where TID = 0").arg(QLatin1String(t)));
        q.ExecSQL();
    }
    tr.Commit();
}

void BM_ImportVertices(benchmark::State& state) {
    const qint64 vertices = state.range(0);
    const QString file = MakeFile(vertices);
    o4db::TffDatabase& db = o4db::Session().Database();
    qint64 peak = 0;
    for (auto _ : state) {
        // Clearing and the baseline reading are not timed; the baseline is taken after the
        // clearing.
        state.PauseTiming();
        ClearProject();
        const qint64 base = ResidentBytes();
        state.ResumeTiming();
        TProjectFileImport im(file, 0, db);
        // At each progress report the callback keeps the largest growth over the baseline, so the
        // peak is only sampled as often as reports come; the total is the row count of the three
        // tables.
        im.SetProgress(
            [&](qint64, qint64) {
                peak = std::max(peak, ResidentBytes() - base);
                return true;
            },
            im.CountRows({"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex"}));
        o4db::TffTransaction tr(db);
        // The objects are imported only when the layers succeed, and any recorded problem also
        // fails the case.
        if (!im.ImportTerrainLayers() || !im.ImportTerrainObjects() || !im.Problems.isEmpty())
            state.SkipWithError("the import refused the file");
        tr.Commit();
    }
    state.counters["vertices"] = double(vertices);
    // Peak growth in megabytes; the two sizes show whether it scales with the row count.
    state.counters["added_MB"] = double(peak) / (1024 * 1024);
    state.SetItemsProcessed(state.iterations() * vertices);
}
BENCHMARK(BM_ImportVertices)->Arg(200000)->Arg(2000000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path();
    o4::SetProgramDir(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The session closes before dir's destructor removes the folder when main returns.
    o4db::Session().Close();
    return 0;
}
