// One full render of a 257 x 257 hill landscape at 30 m, FractalDepth 5, at
// 996 x 561 pixels with the shaders loaded: the whole render and each phase (preparation passes,
// sky, patches, antialiasing), the time to the first progress report, and
// the totals on every core and on one thread (the fastest of three turns
// each) with their ratio, the peak resident memory of the case, and whether
// all the pictures are the same byte for byte. Then 40 renders in one view
// and what each of the last 20 adds to the memory.
#include "view3d/view/PanelGeo3D.h"

#include "bench/support/PeakMemory.h"
#include "common/LargeBuffer.h"
#include "common/MessageBus.h"
#include "platform/ui/Dialogs.h"
#include "tests/view3d/ShaderFiles.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/render/shading/Atmospherics.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

using namespace o4;

namespace {

TTerrainDefinition Surface(int id, TVec4 colour) {
    TTerrainDefinition t;
    t.SurfaceID = id;
    t.ParentID = -1;
    t.PrimaryColor = t.SecondaryColor = colour;
    t.Coverage = 1;
    return t;
}

void BuildScene(TPanelGeo3D& v) {
    const int n = 257;
    v.SetGridSize({n, n});
    v.SpacingX = v.SpacingZ = 30;
    v.VerticalScale = 1;
    v.MinHeight = 0;
    v.MaxHeight = 1200;
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            TLandscapeCell& cell = v.Landscape[size_t(c)][size_t(r)];
            cell.Height = 600 + 400 * std::sin(c * 0.05) * std::cos(r * 0.04) + 120 * std::sin((c + 2 * r) * 0.11);
            cell.Water = cell.Height < 300;
        }
    v.CalculateScale();
    v.CalculateGridNormals();
    v.SetTreeLine(0.4);
    v.SetSnowLine(0.8);
    v.FractalDepth = 5;
    v.PrecalcPending = true;
    v.WaterPrimaryColor = MakeVec4(0.1f, 0.3f, 0.8f, 1);
    v.WaterSecondaryColor = MakeVec4(0.2f, 0.4f, 0.9f, 1);
    SetDefaultAtmosphere(v);
    SetDefaultClouds(v);
    v.AmbientLevel = 0.4f;
    v.DiffuseLevel = 0.7f;
    v.ShadowDepth = 0.5;
    v.SunAzimuth = 180;
    v.SunAltitude = 45;
    SetSunDirection(v, 45, 180);
    v.TerrainDefinitions = {Surface(0, MakeVec4(0.2f, 0.5f, 0.15f, 1)), Surface(1, MakeVec4(0.5f, 0.45f, 0.35f, 1)),
                            Surface(2, MakeVec4(0.9f, 0.9f, 0.9f, 1))};
    v.CameraEye = MakeVec3(0, 120, 240);
    v.CameraTarget = MakeVec3(0, 60, 0);
    v.PrimarySeed = 1;
    v.ViewReady = true;
}

double CpuSeconds(clockid_t Clock) {
    timespec t{};
    clock_gettime(Clock, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

struct TRenderTimes {
    std::map<std::string, double> Phase; // seconds per phase
    double Total = 0;
    double ViewThreadCpu = 0; // processor time of the thread that draws
    double ProcessCpu = 0;    // of every thread
    double FirstProgress = -1; // the first progress report of any phase
    double FirstSurface = -1;  // the first line of quads
    QImage Frame;              // the picture rendered
};

TRenderTimes TimedRender(TPanelGeo3D& view, int32_t Threads) {
    SetRenderThreadCount(Threads);
    TRenderTimes times;
    QElapsedTimer clock;
    std::string current;
    double since = 0;
    const auto phaseOf = [](const QString& status) -> std::string {
        if (status == "Rendering sky") return "sky";
        if (status == "Rendering surface") return "patches";
        if (status == "Antialiasing") return "antialias";
        if (status.startsWith("Render ")) return "";
        return "prepare";
    };
    MessageBus::Instance().Register(&view, [&](TMessage& m) {
        const double now = clock.nsecsElapsed() / 1e9;
        if (m.Msg == MSG_RENDER_PROGRESS && times.FirstProgress < 0) times.FirstProgress = now;
        if (m.Msg == MSG_RENDER_PROGRESS && current == "patches" && times.FirstSurface < 0) times.FirstSurface = now;
        if (m.Msg != MSG_RENDER_STATUS) return;
        if (!current.empty()) times.Phase[current] += now - since;
        current = phaseOf(view.StatusText);
        since = now;
    });
    view.PrecalcPending = true;
    // As the render dialog does before each render: the jitter draws on from
    // the noise precalculation's fixed seed, so every render is the same.
    FillPreCalcNoiseArrays(view);
    const double thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    clock.start();
    view.Render(true, false);
    times.Total = clock.nsecsElapsed() / 1e9;
    times.ViewThreadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    times.ProcessCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    MessageBus::Instance().UnregisterForm(&view);
    if (view.GrabFrame(QString(), false)) times.Frame = view.FrameBitmap;
    SetRenderThreadCount(0);
    return times;
}

// The view with its shaders and the scene; false (the case skipped) without shaders.
bool OpenView(TPanelGeo3D& view, benchmark::State& state) {
    if (!o4test::CopyShaderFiles().isEmpty()) {
        state.SkipWithError("no built shaders (target o4glsl)");
        return false;
    }
    view.resize(996, 561);
    view.CameraFieldOfView = 60;
    view.InitializeOpenGL();
    if (!view.ShadersLoaded) {
        state.SkipWithError("the shaders did not load");
        return false;
    }
    BuildScene(view);
    return true;
}

// Renders on every core and on one thread, taking turns.
constexpr int Rounds = 3;

// The render on every core with its phases, then on one thread; the ratio of
// the two totals is the speed-up of the parallel passes.
void BM_FullRender(benchmark::State& state) {
    TPanelGeo3D view;
    if (!OpenView(view, state)) return;

    TRenderTimes all, one;
    o4bench::ResetPeakMemory();
    // Comparing: a first render warms the caches and the rasteriser's
    // compiled state, so that none of the timed ones gets it. Then the two
    // take turns, and the fastest of each counts: a machine shared with
    // other programs slows single runs by a tenth and more.
    if (state.range(0)) TimedRender(view, 0);
    QImage first; // every picture is compared with the first
    bool same = true;
    const auto keep = [&](TRenderTimes& Times, TRenderTimes& Best, bool First) {
        if (first.isNull()) first = Times.Frame;
        same = same && !Times.Frame.isNull() && Times.Frame == first;
        Times.Frame = QImage();
        if (First || Times.Total < Best.Total) Best = Times;
    };
    for (auto _ : state) {
        for (int round = 0; round < (state.range(0) ? Rounds : 1); ++round) {
            TRenderTimes a = TimedRender(view, 0);
            keep(a, all, round == 0);
            if (!state.range(0)) continue;
            TRenderTimes o = TimedRender(view, 1);
            keep(o, one, round == 0);
        }
    }
    for (const auto& [name, seconds] : all.Phase) state.counters[name + "_s"] = seconds;
    state.counters["first_progress_s"] = all.FirstProgress;
    state.counters["first_surface_s"] = all.FirstSurface;
    state.counters["total_all_cores_s"] = all.Total;
    // The drawing thread's share bounds what more cores can gain; under load
    // from other programs the wall times say less than these.
    state.counters["view_thread_cpu_s"] = all.ViewThreadCpu;
    state.counters["process_cpu_s"] = all.ProcessCpu;
    state.counters["threads"] = RenderThreadCount();
    o4bench::ReportPeakMemory(state);
    if (state.range(0)) {
        for (const auto& [name, seconds] : one.Phase) state.counters[name + "_1thread_s"] = seconds;
        state.counters["total_1thread_s"] = one.Total;
        state.counters["process_cpu_1thread_s"] = one.ProcessCpu;
        state.counters["ratio_1thread_to_all"] = all.Total > 0 ? one.Total / all.Total : 0;
        // 1 when every render gave the same picture, byte for byte.
        state.counters["same_picture"] = same;
        state.counters["rounds"] = Rounds;
    }
}
// Arg 1 also renders on one thread (slow); Arg 0 only on every core.
BENCHMARK(BM_FullRender)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Resident memory and the heap's bytes in use now, in megabytes.
void MemoryNow(double& Resident, double& InUse) {
    Resident = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmRSS:", 6) == 0) Resident = std::strtol(line + 6, nullptr, 10) / 1024.0;
        std::fclose(f);
    }
    InUse = mallinfo2().uordblks / 1048576.0;
}

// Megabytes a render adds over the last Count of Values: the slope of the
// least-squares line, as single values swing with what the threads still
// hold when a render ends.
double GrowthPerRender(const double* Values, int Count) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int k = 0; k < Count; ++k) {
        sx += k;
        sy += Values[k];
        sxx += double(k) * k;
        sxy += k * Values[k];
    }
    return (Count * sxy - sx * sy) / (Count * sxx - sx * sx);
}

// A long day: 40 full renders in one view. What each render adds over the
// last 20, when the first ones have filled the caches: to the resident size,
// and to the heap in use (a leak shows in both, memory the allocator keeps
// only in the first).
void BM_RendersInOneProgram(benchmark::State& state) {
    TPanelGeo3D view;
    if (!OpenView(view, state)) return;
    constexpr int Renders = 40, Last = 20;
    double resident[Renders] = {}, inUse[Renders] = {};
    for (auto _ : state)
        for (int k = 0; k < Renders; ++k) {
            TimedRender(view, 0);
            MemoryNow(resident[k], inUse[k]);
        }
    state.counters["rss_after_first_MB"] = resident[0];
    state.counters["rss_after_last_MB"] = resident[Renders - 1];
    state.counters["rss_growth_per_render_MB"] = GrowthPerRender(resident + Renders - Last, Last);
    state.counters["heap_growth_per_render_MB"] = GrowthPerRender(inUse + Renders - Last, Last);
}
BENCHMARK(BM_RendersInOneProgram)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    MapLargeBlocksAlone(); // as the program does
    QApplication app(argc, argv);
    o4ui::SetTestHandler(o4ui::UnattendedHandler()); // a box must not wait for a click
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
