// Plants of the full render on the view's own target: billboards (one
// texture for all plants, defined once) and the shipped L-system plants drawn from
// vertex arrays. Run under Xvfb with LIBGL_ALWAYS_SOFTWARE=1 and O4_BIN_DIR
// pointing at build/bin (the shipped plants' folder).
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>

#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace o4;

namespace {

QString PlantFolder() {
    const char* bin = std::getenv("O4_BIN_DIR");
    return QString::fromLocal8Bit(bin ? bin : "build/bin") + "/vegetation/";
}

struct TPlantView {
    TPanelGeo3D View;
    TPlantView() {
        View.resize(996, 561); // the render dialog's default view
        View.CameraFieldOfView = 60;
        View.NoShaders = true; // the fixed pipeline: no shader files here
        View.InitializeOpenGL();
        View.CameraEye = MakeVec3(0, 0, 40);
        View.CameraTarget = MakeVec3(0, 0, 0);
        View.ViewReady = false;
        View.Render(false, false); // camera and target without terrain
        glDisable(GL_LIGHTING);
    }
};

// Far billboards of the three shipped plants, mixed as a patch's plants are.
// Argument 1: drawn as the patch renderer draws them, in one batch (the state
// set once, one texture for every plant); 0: each billboard alone, setting and
// putting back the state itself.
void BM_Billboards(benchmark::State& state) {
    TPlantView v;
    static const char* const names[] = {"broadleaf", "conifer", "bush"};
    std::vector<std::unique_ptr<TPlant>> plants;
    for (const char* name : names) {
        auto plant = std::make_unique<TPlant>();
        plant->Owner = &v.View;
        plant->TextureName = uint32_t(100 + plants.size());
        if (!plant->CopyTextureFromBitmap(PlantFolder() + name + ".bmp", 64)) {
            state.SkipWithError("no shipped plant picture");
            return;
        }
        plants.push_back(std::move(plant));
    }
    const bool batched = state.range(0) != 0;
    // A batch of billboards per iteration, finished, so the time is the rasteriser's too.
    constexpr int batch = 200;
    for (auto _ : state) {
        std::optional<TBillboardBatch> b;
        if (batched) b.emplace(v.View);
        for (int i = 0; i < batch; ++i)
            // Far plants, a few pixels high, as most of a landscape's are.
            plants[size_t(i * 7 % 3)]->DrawPlantFromTexture(
                MakeVec3(float(i % 40 - 20) * 4, -20, -200 - float(i % 17) * 10), i * 7 % 360, MakeVec3(0, 1, 0), 2.0);
        b.reset();
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch); // billboards per second
}
BENCHMARK(BM_Billboards)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LSystemPlant(benchmark::State& state) {
    TPlantView v;
    TPlant plant;
    plant.Owner = &v.View;
    static const char* const names[] = {"broadleaf", "conifer", "bush"};
    plant.LSystemBase = PlantFolder() + names[state.range(0)];
    for (auto& c : plant.Palette) c = MakeVec3(0.2f, 0.6f, 0.2f);
    for (auto _ : state) {
        plant.DrawPlantFromBitmap(MakeVec3(0, -10, 0), MakeVec3(0, 1, 0), 20.0, 1.0, MakeVec3(0.8f, 0.8f, 0.9f),
                                  MakeVec3(0.1f, 0.1f, 0.1f), 220, 40, 0.2, 0.8);
        glFinish();
    }
    state.counters["triangles"] = double(plant.ModelVertices().size() / 9);
}
BENCHMARK(BM_LSystemPlant)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
