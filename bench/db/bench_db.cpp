// Row appends through a cursor (each its own commit, as the project copy
// writes them) and opening a large table.
#include "common/Paths.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace o4db;

static void BM_AppendVertices(benchmark::State& state)
{
    TffTable vertex("tblTerrainLayerPolygonVertex");
    vertex.Open();
    int n = 0;
    for (auto _ : state) {
        vertex.Append();
        vertex.FieldByName("TID").SetAsInteger(1);
        vertex.FieldByName("intPolygonID").SetAsInteger(n / 100);
        vertex.FieldByName("intVertex").SetAsInteger(n % 100);
        vertex.FieldByName("dblX").SetAsFloat(0.5);
        vertex.Post();
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendVertices);

static void BM_OpenVertexTable(benchmark::State& state)
{
    {
        TffTransaction t;
        TffQuery q("delete from tblTerrainLayerPolygonVertex");
        q.ExecSQL();
        TffQuery ins("insert into tblTerrainLayerPolygonVertex (TID, intPolygonID, intVertex) values (2, :p, :v)");
        for (int i = 0; i < 20000; ++i) {
            ins.ParamByName("p").SetAsInteger(i / 100);
            ins.ParamByName("v").SetAsInteger(i % 100);
            ins.ExecSQL();
        }
        t.Commit();
    }
    for (auto _ : state) {
        TffTable vertex("tblTerrainLayerPolygonVertex");
        vertex.SetIndexName("idxSecondary");
        vertex.Open();
        benchmark::DoNotOptimize(vertex.RecordCount());
    }
}
BENCHMARK(BM_OpenVertexTable);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    o4::SetProgramDir(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Session().Close();
    return 0;
}
