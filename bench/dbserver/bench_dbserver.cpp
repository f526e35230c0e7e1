// The two engines side by side in one run: save and load of the largest grid
// (2001 x 2001 points, a 36 MB blob) and the copy of a project holding it, on
// the embedded engine (/0) and on a private PostgreSQL cluster (/1). The
// server's time over the embedded engine's is printed at the end.
#include "app/mainwindow/o4main.h"
#include "app/store/o3projectmain.h"
#include "bench/support/LargeGrid.h"
#include "common/Paths.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/map/HeightGrid.h"
#include "platform/db/DbCluster.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <memory>

using namespace o4;

namespace {

constexpr int32_t Size = o4bench::LargeGridSize;
QString g_clusterFolder;

using o4bench::LargeGrid;

// The open session is closed before the engine setting changes, and only then are the engine and
// host written. The host is always the cluster folder, even for the embedded engine. sync() writes
// the values out at once, under the organisation and application names that main also sets.
void UseEngine(bool server) {
    o4db::Session().Close();
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
    s.setValue("Database/Engine", server ? "server" : "embedded");
    s.setValue("Database/Host", g_clusterFolder);
    s.sync();
}

// Bytes per run are the iterations times the blob size of one Size x Size grid, so both engines
// report a throughput over the same amount of data.
void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * GridBlobSize(Size, Size));
}

// Argument 0 runs the embedded engine and 1 the server. Every iteration overwrites the grid of
// project 0, and any refused save marks the case as failed.
void BM_SaveGrid(benchmark::State& state) {
    UseEngine(state.range(0) != 0);
    for (auto _ : state)
        if (!SaveGridToProject(0, LargeGrid(), {}).Done()) state.SkipWithError("save refused");
    SetBytes(state);
}
// The /0 and /1 suffixes are what TRatioReporter splits on. Real time is used because on the
// server much of the work runs in another process, which this process's CPU time would not count.
BENCHMARK(BM_SaveGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grid is saved once before the clock starts, so project 0 holds it whatever case ran before.
// The same grid object is reloaded on each iteration.
void BM_LoadGrid(benchmark::State& state) {
    UseEngine(state.range(0) != 0);
    SaveGridToProject(0, LargeGrid(), {});
    THeightGrid grid;
    TGridRowSettings settings;
    for (auto _ : state)
        if (!LoadGridFromProject(0, grid, settings).Done()) state.SkipWithError("load refused");
    // Checked once after the loop: the last load must have brought back a grid Size points wide.
    if (grid.NetSizeX() != Size) state.SkipWithError("wrong grid loaded");
    SetBytes(state);
}
BENCHMARK(BM_LoadGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs one statement on the current session; its result is not examined here.
void RunSql(const QString& sql) {
    o4db::TffQuery q(sql);
    q.ExecSQL();
}

// The project manager's Duplicate of the template holding the large grid and
// 20 layers of 50 objects with 10 points each; the copy is deleted again.
void BM_CopyProject(benchmark::State& state) {
    UseEngine(state.range(0) != 0);
    // Setup for the template project TID 0: the large grid, then 20 layers, 1000 polygons and
    // 10000 vertices, all written in one transaction.
    SaveGridToProject(0, LargeGrid(), {});
    {
        o4db::TffTransaction t;
        // The old layer rows of TID 0 are cleared first, so running the setup again leaves exactly
        // one set.
        RunSql("delete from tblTerrainLayer where TID = 0");
        RunSql("delete from tblTerrainLayerPolygon where TID = 0");
        RunSql("delete from tblTerrainLayerPolygonVertex where TID = 0");
        o4db::TffQuery layer("insert into tblTerrainLayer (TID, intLayerID, strLayerName) values (0, :l, 'Layer')");
        // Each query is prepared once and its parameters are rebound for every row.
        o4db::TffQuery polygon("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID) values (0, :l, :p)");
        o4db::TffQuery vertex("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, "
                              "dblX, dblY) values (0, :l, :p, :v, 0.25, 0.5)");
        for (int l = 0; l < 20; ++l) {
            layer.ParamByName("l").SetAsInteger(l);
            layer.ExecSQL();
            for (int p = 0; p < 50; ++p) {
                polygon.ParamByName("l").SetAsInteger(l);
                // Polygon ids are numbered across layers, so layer 3, polygon 7 gets 3 * 50 + 7 =
                // 157 and no two polygons share an id.
                polygon.ParamByName("p").SetAsInteger(l * 50 + p);
                polygon.ExecSQL();
                for (int v = 0; v < 10; ++v) {
                    vertex.ParamByName("l").SetAsInteger(l);
                    vertex.ParamByName("p").SetAsInteger(l * 50 + p);
                    vertex.ParamByName("v").SetAsInteger(v);
                    vertex.ExecSQL();
                }
            }
        }
        // All the deletes and inserts become visible together here.
        t.Commit();
    }
    TFO4Main main(QStringList{});
    TFo3Project dlg;
    dlg.FormShow();
    for (auto _ : state) {
        // The timed Duplicate. Every box it raises is answered Yes by the handler that main
        // installs.
        dlg.ButtonNewClick();
        state.PauseTiming();
        // The copy is expected to be the current row, with TID 1.
        if (main.ffTblMain->FieldByName("TID").AsInteger() != 1) state.SkipWithError("copy failed");
        // Every catalogued table loses its TID 1 rows, so the next iteration copies into TID 1
        // again. The cleanup is kept off the clock.
        for (const o4db::TTableDef& t : o4db::Catalogue().Tables()) RunSql("delete from " + t.Name + " where TID = 1");
        main.ffTblMain->Refresh();
        // After the deletes the table is reloaded and put back on its first row, so each iteration
        // starts from the same table position.
        main.ffTblMain->First();
        state.ResumeTiming();
    }
}
// Fixed at three copies per engine.
BENCHMARK(BM_CopyProject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints each benchmark and, at the end, the server's time over the embedded engine's.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            // Example: "BM_SaveGrid/1" gives the base "BM_SaveGrid" and counts as the server.
            // "BM_SaveGrid/1_median" also matches, because only two characters from the slash are
            // compared. Names without a slash and runs with no iterations are skipped.
            const size_t slash = name.find('/');
            if (slash == std::string::npos || r.iterations == 0) continue;
            // With repetitions the median stands for the runs; other aggregates do not.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const std::string base = name.substr(0, slash);
            const bool server = name.compare(slash, 2, "/1") == 0;
            (server ? m_server : m_embedded)[base] = r.GetAdjustedRealTime();
        }
    }
    // A ratio is printed only for a base that both engines reported and whose embedded time is
    // positive. Example: 120 ms on the server over 40 ms embedded prints 3.00.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, embedded] : m_embedded) {
            const auto s = m_server.find(name);
            if (s != m_server.end() && embedded > 0)
                std::printf("%-16s server / embedded = %.2f\n", name.c_str(), s->second / embedded);
        }
    }

private:
    // Base name to adjusted real time; a later run of the same base overwrites the earlier one.
    std::map<std::string, double> m_embedded, m_server;
};

} // namespace

int main(int argc, char** argv) {
    // The folder and everything in it are removed when dir goes out of scope at the end of main.
    QTemporaryDir dir(QStringLiteral("/tmp/o4bench-XXXXXX"));
    // The cluster's own user (postgres, under root) must reach its folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // QSettings keeps its native user settings under XDG_CONFIG_HOME, so the engine switches land
    // in the temporary folder. This must be set before QApplication is created.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
    // The main window and the project dialog are widgets, so without a display they run offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    // QApplication takes the numeric locale from the environment. Resetting it afterwards keeps a
    // dot as the decimal separator when numbers are turned into text.
    std::setlocale(LC_NUMERIC, "C");
    SetProgramDir(dir.path() + "/bin");
    QDir().mkpath(dir.path() + "/bin");
    o4ui::SetTestHandler([](const o4ui::TUiRequest&) {
        o4ui::TUiAnswer a;
        a.Result = o4ui::mrYes;
        return a;
    });

    // The cluster's data lives under the temporary folder. Its cleaned path becomes the host that
    // UseEngine writes.
    o4db::TPgCluster cluster(dir.path() + "/pgdata");
    g_clusterFolder = QDir::cleanPath(cluster.DataFolder());
    // Any failure while creating, starting or provisioning the cluster is printed, and the program
    // exits with 1 before any benchmark runs.
    try {
        cluster.Create(false);
        cluster.Configure({});
        cluster.Start();
        cluster.WaitAccepting(5432);
        // The program's role and database, as the launcher makes them.
        o4db::TServerSettings settings;
        settings.User = QStringLiteral("orovale");
        settings.Name = QStringLiteral("orovale2");
        cluster.Provision(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The session is closed before the cluster stops, so no connection is still open when the
    // server goes down.
    o4db::Session().Close();
    cluster.Stop();
    return 0;
}
