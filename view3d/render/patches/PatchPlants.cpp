// The plants placed on a patch, drawn as soon as the patch's surface is down:
// the quads come far to near, so each plant passes the depth test against the
// terrain drawn so far and is hidden by nearer terrain drawn after it.
#include "view3d/view/PanelGeo3D.h"

#include "common/DelphiMath.h"
#include "common/DelphiRandom.h"
#include "common/dglerror.h"
#include "platform/lparser/lparser32.h"
#include "view3d/render/patches/PatchWork.h"
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/render/prepare/Projector.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace o4 {

int32_t TPanelGeo3D::FindPlantIndex(int32_t PlantID) const {
    for (size_t i = 0; i < Plants.size(); ++i)
        if (Plants[i] && Plants[i]->VegetationID == PlantID) return int32_t(i);
    return -1;
}

namespace {

void LeaveOutUnseenTriangles(const TPixelCover& Cover, TPlant::TModel& Model) {
    std::vector<float>&v = Model.Vertices, &c = Model.Colors;
    size_t kept = 0;
    for (size_t t = 0; t + 9 <= v.size(); t += 9) {
        const TVec3 p[3] = {MakeVec3(v[t], v[t + 1], v[t + 2]), MakeVec3(v[t + 3], v[t + 4], v[t + 5]),
                            MakeVec3(v[t + 6], v[t + 7], v[t + 8])};
        if (!Cover.MayCover(p, 3)) continue;
        if (kept != t) {
            std::copy_n(v.begin() + ptrdiff_t(t), 9, v.begin() + ptrdiff_t(kept));
            std::copy_n(c.begin() + ptrdiff_t(t), 9, c.begin() + ptrdiff_t(kept));
        }
        kept += 9;
    }
    v.resize(kept);
    c.resize(kept);
}

} // namespace

void TPanelGeo3D::DrawPatchPlants(const TQuadDefn& J) {
    if (!DrawVegetation || PlantInstanceCount <= 0 || FractalDepth <= 0) return;
    // Every billboard of the patch is turned across the line of sight to its first corner.
    double a = 0, radius = 0;
    PolarAngle2D(MakeVec2(CameraEye.X - J.Corner[0].X, CameraEye.Z - J.Corner[0].Z), a, radius);
    const int32_t angle = Round32(a + 90);
    const int32_t last = std::min(PlantInstanceCount, int32_t(PlantInstances.size()) - 1);
    // What each plant draws is decided in order first, and the seeds of its
    // models drawn from the generator as one plant after the other would;
    // the models then grow on every core, and everything is drawn in order.
    enum class TKind { Billboard, Model };
    struct TDraw {
        TPlant* Plant = nullptr;
        const TPlantInstance* P = nullptr;
        TKind Kind = TKind::Billboard;
        bool Grown = false, Failed = false;
        int32_t Seed = 0;
        TPlant::TModel Model;
    };
    std::vector<TDraw> draws;
    std::vector<int32_t> growing;
    for (int32_t k = 0; k <= last; ++k) {
        const TPlantInstance& p = PlantInstances[size_t(k)];
        if (!(p.Height > 0)) continue;
        const int32_t i = FindPlantIndex(p.PlantID);
        if (i < 0) continue;
        TPlant& plant = *Plants[size_t(i)];
        try {
            // The render's camera serves the plants that have no projector of their own.
            const bool ours = !plant.Projector && plant.Owner == this;
            const double s = ours ? m_patch->Projector.ProjectedHeight(p.Position, p.Height)
                                  : plant.ProjectedPlantHeight(p.Position, p.Height);
            const TPlant::TLook look = plant.LookAt(s, FractalDepth);
            if (look == TPlant::TLook::Nothing) continue;
            TDraw d;
            d.Plant = &plant;
            d.P = &p;
            if (look == TPlant::TLook::Model) {
                d.Kind = TKind::Model;
                plant.Palette = plant.Colors;
                if (const std::optional<int32_t> seed = plant.TakeModelSeed()) {
                    d.Seed = *seed;
                    growing.push_back(int32_t(draws.size()));
                }
            }
            draws.push_back(std::move(d));
        } catch (...) {
            ReportError("E1171", "TPlant.DrawPlant", "");
        }
    }
    const TPixelCover& cover = m_patch->Cover;
    ParallelRows(int32_t(growing.size()), [&](int32_t g) {
        TDraw& d = draws[size_t(growing[size_t(g)])];
        thread_local std::unique_ptr<TLParserBuffer> buffer;
        try {
            if (!buffer) buffer = std::make_unique<TLParserBuffer>();
            d.Grown = d.Plant->GrowModel(d.P->Position, d.P->Height, d.P->LightFactor, ScatterColor, ScatterFactor,
                                         SunAzimuth, SunAltitude, Ambient, Diffuse, d.Seed, *buffer, d.Model);
            // Far models are mostly triangles smaller than a pixel that
            // light none: the rasteriser's work for each is left out.
            if (d.Grown) LeaveOutUnseenTriangles(cover, d.Model);
        } catch (...) {
            d.Failed = true;
        }
    });
    // The billboards join those of the patches before, until something else is drawn.
    if (!m_patch->Billboards) m_patch->Billboards = std::make_unique<TBillboardBatch>(*this);
    for (TDraw& d : draws) {
        const TPlantInstance& p = *d.P;
        if (d.Kind == TKind::Billboard) {
            d.Plant->DrawPlantFromTexture(p.Position, angle, p.Normal, p.Height);
            continue;
        }
        try {
            if (d.Grown) {
                d.Plant->HazeColor = ScatterColor;
                d.Plant->HazeFactor = ScatterFactor;
            }
            d.Plant->DrawGrownModel(d.Model, d.Grown);
        } catch (...) {
            d.Failed = true;
        }
        if (d.Failed) ReportError("E1165", "TPlant.DrawPlantFromBitmap", "");
    }
}

} // namespace o4
