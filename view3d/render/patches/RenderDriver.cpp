// The full render's driver: the steps of Draw from the checks and the
// preparation passes to the closing steps, the back-to-front walk over the
// quads that feeds the patch pipeline, and the pumps between them.
#include "view3d/view/PanelGeo3D.h"

#include "view3d/render/patches/RenderDriver.h"
#include "common/DelphiRandom.h"
#include "common/dglerror.h"
#include "view3d/render/patches/PatchPipeline.h"
#include "view3d/render/patches/PatchWork.h"
#include "view3d/render/patches/RenderPatches.h"
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/render/prepare/PlantPlacement.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/view/PanelProgress.h"

#include <GL/gl.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace o4 {

namespace {

// Status and progress pumps are limited in rate: a pump or a progress frame
// per quad would cost more than drawing the quad.
constexpr qint64 PumpIntervalMs = 10;
constexpr qint64 PresentIntervalMs = 100;

QElapsedTimer& PumpClock() {
    static QElapsedTimer t;
    return t;
}
QElapsedTimer& PresentClock() {
    static QElapsedTimer t;
    return t;
}

bool HasHeights(const TViewScene& S) {
    for (const auto& column : S.Landscape)
        for (const auto& cell : column)
            if (cell.Height != VIEW_NULL_HEIGHT && std::isfinite(cell.Height)) return true;
    return false;
}

} // namespace

TSurfaceOrder ChooseSurfaceOrder(TVec3 Eye, TVec3 Target, int32_t Columns, int32_t Rows) {
    const double dx = double(Eye.X) - Target.X, dz = double(Eye.Z) - Target.Z;
    TSurfaceOrder o;
    if (std::abs(dz) < std::abs(dx)) {
        o.ZDominant = false;
        o.Ascending = Eye.X > Target.X;
        o.Maximum = Columns - 2;
    } else {
        o.ZDominant = true;
        o.Ascending = Eye.Z > Target.Z;
        o.Maximum = Rows - 2;
    }
    return o;
}

int32_t SurfaceOrderPosition(const TSurfaceOrder& Order, int32_t Index) {
    return Order.Ascending ? Index : Order.Maximum - Index;
}

void TPanelGeo3D::InitializeRenderTables() {
    FillPreCalcNoiseArrays(*this);
    PatchTextureFlags.fill(false);
    FillBilinearWeights(*this);
}

// Called inside SetOpenGLEnvironment's guard, which reports a failure here (E1028).
void TPanelGeo3D::PrepareGridLighting() {
    if (PrecalcPending) {
        ShowBarMessage("Calculating grid normals");
        CalculateGridNormals();
    }
    ShowBarMessage("Calculating grid shadows");
    TPanelProgress progress(*this);
    CalculateGridShadows(*this, &progress);
}

void TPanelGeo3D::EndBillboards() {
    if (m_patch && m_patch->Billboards) m_patch->Billboards->Suspend();
}

void TPanelGeo3D::PumpDuringRender() {
    if (!PumpClock().isValid() || PumpClock().elapsed() >= PumpIntervalMs) {
        EndBillboards();
        TPanelProgress(*this).ProcessMessages();
        PumpClock().start();
    }
    if (!PresentClock().isValid() || PresentClock().elapsed() >= PresentIntervalMs) {
        EndBillboards();
        PresentFrameInProgress();
        PresentClock().start();
    }
}

void TPanelGeo3D::Draw() {
    if (Columns <= 0) return;
    const QSize pixels = width() < 1 || height() < 1 ? QSize() : PanelSize();
    const int32_t w = pixels.width(), h = pixels.height();
    QString refusal;
    if (w < 1 || h < 1)
        refusal = "The view has no area to render into.";
    else if (QString problem = RenderGridProblem(*this); !problem.isEmpty())
        refusal = problem;
    else if (!HasHeights(*this))
        refusal = "The grid has no heights to render.";
    if (!refusal.isEmpty()) {
        ReportError("E1021", "TPanelGeo3D.Draw", refusal);
        m_refusal = refusal;
        ShowBarMessage(refusal);
        return;
    }

    TPanelProgress progress(*this);
    m_patch = std::make_shared<TPatchWork>();
    bool failed = false;
    try {
        ShowBarMessage("Initializing for Render");
        // AbortRender stays as it is: the render dialog clears it when the
        // user starts the render, and a stop during its preparation holds.
        ViewportRect = {0, 0, w, h};
        // Water reflections read the drawn colours: none may come from an earlier render.
        for (auto& column : Landscape)
            for (auto& cell : column) cell.RenderedColor = MakeVec3(0, 0, 0);
        ReportShadingInputs(*this);
        m_patch->Projector = TViewProjector::FromScene(*this);
        PumpClock().invalidate();
        PresentClock().start();

        ShowBarMessage("Set OpenGL Environment");
        SetOpenGLEnvironment(QSize(w, h), true);

        ShowBarMessage("Calculating grid displacements");
        // The jitter draws on from where the noise precalculation left the
        // generator (its fixed seed), and the texels' draws from there.
        CalculateGridDisplacements(*this);
        m_patch->Seed = GlobalRandom().RandSeed;
        const double wind = WindDirection * std::numbers::pi / 180.0;
        WaveOrigin = {5000 * std::cos(wind), 5000 * std::sin(wind)};

        ShowBarMessage("Precalculating Noise for Render");
        FillPreCalcNoiseShadow(*this, &progress);
        LoadModels();
        OverlayLayerIndex = -1;
        for (size_t i = 0; i < Layers.size(); ++i)
            if (Layers[i].OverlayBitmap && Layers[i].DrawTexture && Layers[i].TextureAllTerrain) {
                OverlayLayerIndex = int32_t(i);
                break;
            }

        if (PrecalcPending) {
            ShowBarMessage("Precalculating Shoreline");
            PrecalculateShoreline(*this, &progress);
        }
        ShowBarMessage("Precalculating surface roughness");
        InitializeSurfaceRoughness(*this, &progress);
        ResetPlantInstances(*this);
        ShowBarMessage("Precalculating grid visibility");
        CalculateGridVisibility(*this, &progress);
        ShowBarMessage("Precalculating fractalization distances");
        PrecalculateFractalizationDistances(*this);

        // The preparation's pumps may have left another view's context current.
        RestoreDrawTarget();
        // What the surface is coloured with is set before the sky is drawn:
        // the surface's first patches are coloured meanwhile. The sun's
        // direction is the one the sky sets; the light stands through the
        // sky pass, which keeps the lighting state as it finds it.
        SetSunDirection(*this, SunAltitude, SunAzimuth);
        UpdateLightPosition();
        m_patch->Air = TAtmosphere::FromScene(*this);
        const TSurfaceOrder order = ChooseSurfaceOrder(CameraEye, CameraTarget, Columns, Rows);
        // Both flags: the crack fill looks back along both axes.
        ZDominant = order.ZDominant;
        if (order.ZDominant)
            RowsAscending = order.Ascending;
        else
            ColumnsAscending = order.Ascending;
        // The inner loop counts up: the neighbour drawn before lies at the lower index.
        if (order.ZDominant)
            ColumnsAscending = true;
        else
            RowsAscending = true;
        DrawSurface(order, [&] {
            if (ShadersLoaded) SetShaderProgram(0);
            ShowBarMessage("Rendering sky");
            DrawGraduatedSky(false);
            if (ShadersLoaded) SetShaderProgram(1);
            glDisable(GL_COLOR_MATERIAL);

            if (DrawVegetation) {
                ShowBarMessage("Drawing models");
                if (ShadersLoaded && !Use3DSTextured) SetShaderProgram(2);
                const int32_t n = int32_t(ModelPlacements.size());
                for (int32_t i = 0; i < n && !AbortRender; ++i) {
                    ShowBarMessage(QString("Model %1 of %2").arg(i).arg(n));
                    Draw3DSModel(i);
                    PumpDuringRender();
                }
                if (ShadersLoaded && !Use3DSTextured) SetShaderProgram(1);
            }

            ShowBarMessage("Rendering surface");
            SetDisplaySectionMax(int16_t(std::clamp(order.Maximum, -32768, 32767)));
        });
        PrecalcPending = false;
        ViewChanged = false;
        GridChanged = false;
    } catch (...) {
        failed = true;
    }

    // Closing steps, whatever happened above.
    try {
        m_renderer.MakeCurrent();
        m_renderer.BeginFrame(m_renderer.FrameSize());
        FlushBatch();
        DeleteRetiredTextures(*m_patch);
        for (uint32_t& name : m_patch->SizeTextures) {
            if (name) glDeleteTextures(1, &name);
            name = 0; // a deleted name may soon be handed to another texture
        }
        PatchTextureFlags.fill(false);
        if (ShadersLoaded) SetShaderProgram(0);
        ClearPlantInstances(*this);
        for (auto& layer : Layers) layer.OverlayBitmap.reset();
        glFlush();
        SetDisplaySection(0);
    } catch (...) {
        failed = true;
    }
    m_patch.reset();
    if (failed) {
        ReportError("E1021", "TPanelGeo3D.Draw", "Generic rendering");
        ShowBarMessage("Render failed");
    } else if (AbortRender) {
        ShowBarMessage("Render stopped");
    } else {
        ShowBarMessage("Antialiasing");
        Antialias();
        ShowBarMessage("Render completed");
    }
}

// Every quad back to front. A thread of its own plans the quads ahead in
// drawing order (on one thread, the drawing plans as it goes), and their
// patches are built and coloured on every core, while this thread draws
// what comes before the surface (Before) and then, in order, the patches of
// the quad at hand. A stop or failure leaves the cells of quads planned but
// not drawn as they were.
void TPanelGeo3D::DrawSurface(const TSurfaceOrder& Order, const std::function<void()>& Before) {
    const int32_t outer = Order.ZDominant ? Rows - 1 : Columns - 1;
    const int32_t inner = Order.ZDominant ? Columns - 1 : Rows - 1;
    if (outer <= 0 || inner <= 0) {
        Before();
        return;
    }
    const int64_t total = int64_t(outer) * inner;
    struct TCell {
        int32_t Col = 0, Row = 0, Line = 0;
    };
    const auto cellOf = [&](int64_t k) {
        const int32_t n = int32_t(k / inner), m = int32_t(k % inner);
        TCell cell;
        cell.Line = Order.Ascending ? n : outer - 1 - n;
        cell.Col = Order.ZDominant ? m : cell.Line;
        cell.Row = Order.ZDominant ? cell.Line : m;
        return cell;
    };
    struct TPlanned {
        TCell Cell;
        int8_t FormerDepth = -1;
        int64_t Jobs = 0;
    };
    const int32_t threads = std::max(1, RenderThreadCount());
    // A cell's drawn colour is final once the patches of its quad are drawn
    // (only they write it); the cells of no quad keep theirs from the start.
    const auto cellKey = [this](int32_t Col, int32_t Row) { return int64_t(Col) * Rows + Row; };
    // A cell's place in the walk; -1 for the cells of no quad.
    const auto orderOf = [=, this](int32_t Col, int32_t Row) -> int64_t {
        if (Col < 0 || Row < 0 || Col >= Columns - 1 || Row >= Rows - 1) return -1;
        const int32_t line = Order.ZDominant ? Row : Col, m = Order.ZDominant ? Col : Row;
        return int64_t(Order.Ascending ? line : outer - 1 - line) * inner + m;
    };
    TPatchPipeline pipeline(
        threads, ParallelTexels, [this](TPatchJob& Job, bool Colour) { return BuildPatch(Job, Colour); },
        [this](TPatchJob& Job, int32_t Chunk) { ColourPatchChunk(Job, Chunk); },
        [this](const TPatchJob& Job) { return DrawnColoursHold(Job); }, int64_t(Columns) * Rows,
        [this, orderOf](const TPatchJob& Job, const TPatchPipeline::TReleased& Final, bool& Stale) {
            const int64_t own = orderOf(Job.P.Col, Job.P.Row);
            const auto before = [&](int32_t Col, int32_t Row) {
                const int64_t k = orderOf(Col, Row);
                return k >= 0 && k < own;
            };
            return PendingDrawnColour(Job, before, Final, Stale);
        },
        // Coloured again just before it is drawn: in rows, on every core.
        [](TPatchJob& Job) {
            Job.Split = Job.Split || Job.Steps > 1;
            return Job.ColourChunks();
        });
    // The cells of no quad.
    for (int32_t c = 0; c < Columns; ++c) pipeline.Release(cellKey(c, Rows - 1));
    for (int32_t r = 0; r + 1 < Rows; ++r) pipeline.Release(cellKey(Columns - 1, r));

    // What the planner hands over, in drawing order.
    struct TPlan {
        std::mutex Mutex;
        std::condition_variable Planned, Room;
        std::deque<TPlanned> Quads; // planned, not yet drawn
        int64_t Wanted = 0;         // the quad the drawing waits for, or is drawing
        bool Stop = false, Done = false, Failed = false;
        std::atomic<bool> Waiting{false}; // for room in the pipeline
    } plan;
    // Enough planned ahead to keep every core busy, little enough to keep
    // the memory of the queued patches small.
    const int64_t texelsAhead = int64_t(16384) * threads;
    const int32_t jobsAhead = 64 * threads;
    // Read by the planner: the half-extents are stored before it starts.
    StoreHalfExtents();
    m_patch->Pipeline = &pipeline;
    // The pumps of the passes before may have left another context current.
    RestoreDrawTarget();
    m_patch->Cover = LeaveOutUnseen ? TPixelCover::FromCurrentContext() : TPixelCover();

    // Plans quad Next and hands it over.
    const auto planQuad = [&](int64_t Next) {
        TPlanned quad;
        quad.Cell = cellOf(Next);
        quad.FormerDepth = Landscape[size_t(quad.Cell.Col)][size_t(quad.Cell.Row)].RecursionDepth;
        const int64_t before = pipeline.Added();
        DrawPoly(quad.Cell.Col, quad.Cell.Row);
        quad.Jobs = pipeline.Added() - before;
        if (quad.Jobs == 0) pipeline.Release(cellKey(quad.Cell.Col, quad.Cell.Row));
        {
            const std::lock_guard<std::mutex> lock(plan.Mutex);
            plan.Quads.push_back(quad);
        }
        plan.Planned.notify_one();
    };
    const auto roomAhead = [&] { return pipeline.Queued() < jobsAhead && pipeline.QueuedTexels() < texelsAhead; };
    // On one thread the drawing plans as it goes.
    const bool ownPlanner = threads > 1;
    int64_t planned = 0;
    std::thread planner;
    if (ownPlanner)
        planner = std::thread([&] {
            bool failed = false;
            try {
                for (int64_t next = 0; next < total; ++next) {
                    {
                        std::unique_lock<std::mutex> lock(plan.Mutex);
                        for (;;) {
                            if (plan.Stop) break;
                            if (next <= plan.Wanted || roomAhead()) break;
                            plan.Waiting = true;
                            plan.Room.wait(lock);
                            plan.Waiting = false;
                        }
                        if (plan.Stop) break;
                    }
                    planQuad(next);
                }
            } catch (...) {
                failed = true; // the render fails once the quads planned are drawn
            }
            {
                const std::lock_guard<std::mutex> lock(plan.Mutex);
                plan.Done = true;
                plan.Failed = failed;
            }
            plan.Planned.notify_one();
        });
    const auto roomMade = [&] {
        if (!plan.Waiting.load() || pipeline.Queued() >= jobsAhead - jobsAhead / 4 ||
            pipeline.QueuedTexels() >= texelsAhead - texelsAhead / 4)
            return;
        // Taken and let go: the planner is waiting by now, not about to.
        {
            const std::lock_guard<std::mutex> lock(plan.Mutex);
        }
        plan.Room.notify_one();
    };
    struct TDone {
        TPanelGeo3D& View;
        TPlan& Plan;
        std::thread& Planner;
        ~TDone() {
            {
                const std::lock_guard<std::mutex> lock(Plan.Mutex);
                Plan.Stop = true;
            }
            Plan.Room.notify_one();
            if (Planner.joinable()) Planner.join();
            View.m_patch->Pipeline = nullptr;
            View.m_patch->Billboards.reset(); // drawn, and the state put back
            for (auto k = Plan.Quads.rbegin(); k != Plan.Quads.rend(); ++k)
                View.Landscape[size_t(k->Cell.Col)][size_t(k->Cell.Row)].RecursionDepth = k->FormerDepth;
        }
    } done{*this, plan, planner};

    Before();
    // Its pumps may have left another context current.
    RestoreDrawTarget();
    for (int64_t k = 0; k < total && !AbortRender; ++k) {
        if (!ownPlanner)
            while (planned < total && (planned <= k || roomAhead())) planQuad(planned++);
        TPlanned quad;
        {
            std::unique_lock<std::mutex> lock(plan.Mutex);
            plan.Wanted = k;
            if (plan.Waiting.load()) plan.Room.notify_one();
            plan.Planned.wait(lock, [&] { return !plan.Quads.empty() || plan.Done || !ownPlanner; });
            if (plan.Quads.empty()) {
                if (plan.Failed) throw std::runtime_error("planning the quads failed");
                break;
            }
            quad = plan.Quads.front();
        }
        // Code between quads (a hook, a pump) may leave another context current.
        if (quad.Jobs > 0) RestoreDrawTarget();
        for (int64_t j = 0; j < quad.Jobs; ++j) {
            TPatchJob* job = pipeline.Front();
            if (!job) break;
            DrawPatch(*job);
            pipeline.PopFront();
            roomMade();
        }
        if (quad.Jobs > 0) pipeline.Release(cellKey(quad.Cell.Col, quad.Cell.Row));
        {
            const std::lock_guard<std::mutex> lock(plan.Mutex);
            plan.Quads.pop_front();
        }
        if (OnQuadDrawn) {
            EndBillboards();
            OnQuadDrawn(quad.Cell.Col, quad.Cell.Row);
        }
        PumpDuringRender();
        if (AbortRender) break;
        if (k % inner == inner - 1)
            SetDisplaySection(int16_t(std::clamp(SurfaceOrderPosition(Order, quad.Cell.Line), -32768, 32767)));
    }
}

} // namespace o4
