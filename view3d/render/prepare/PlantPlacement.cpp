/*
 * Decides, quad by quad, which plants stand on the terrain and writes them as instance records
 * into the scene's list. PlacePlantsOnQuad looks up the layer under the quad's first corner and
 * sends visible quads either to PrepareTerrainPlants, which uses that layer's four plant slots
 * weighted by density, or, where no layer is drawn and the ground is dry and off the shoreline, to
 * PrepareEcology, which uses every ecology layer whose altitude, slope and facing windows hold the
 * quad. Both paths turn an expected count into a whole number with a random round-up, reserve
 * records through Extend and fill each one through StoreInstance. Every random draw comes from the
 * global generator, which TPlantRandomScope switches to the plants' own sequence, and
 * ResetPlantInstances sizes the list that StoreInstance writes into.
 */
#include "view3d/render/prepare/PlantPlacement.h"

#include "common/DelphiMath.h"
#include "common/DelphiRandom.h"
#include "common/Errors.h"
#include "common/Utility.h"
#include "common/dglerror.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/view/ViewScene.h"

#include <algorithm>
#include <cmath>

namespace o4 {

namespace {

// One draw from the global generator; the order of draws (x offset, z offset, slot, then size
// factor) fixes which plant lands where.
double R() { return GlobalRandom().RandomFloat(); }

// Expected plant counts beyond what a patch can hold are held there before
// they are made whole numbers.
double HeldCount(double E) { return std::clamp(E, 0.0, double(PLANT_INSTANCE_LAST)); }

// Appends N records after the last one in use; the list holds 254 at most.
void Extend(TViewScene& S, int64_t N, int32_t& First) {
    // Record 0 is never used, so the first new record is one past the count; with the list already
    // full this is 255, and the callers' loops then write nothing.
    First = CheckedAdd(S.PlantInstanceCount, 1);
    const int64_t count = int64_t(S.PlantInstanceCount) + N;
    // Clamping means fewer than N records may be reserved; callers loop to the new count, not to
    // First + N.
    S.PlantInstanceCount = int32_t(std::min<int64_t>(count, PLANT_INSTANCE_LAST));
}

TPlantInstance MakeInstance(const TViewScene& S, const TQuadDefn& Q, double OffsetX, double OffsetZ, int32_t PlantID,
                            double Size) {
    // A size factor between 0.8 and 1.2, so plants of one kind differ in height.
    const double f = 0.8 + 0.4 * R();
    TPlantInstance p;
    p.PlantID = PlantID;
    // Offsets scale the quad's extent from corner 0 to corner 2; callers draw them in -1.5 .. 1.5,
    // so a plant can stand up to one and a half quad widths outside the quad.
    p.Position = MakeVec3(float(std::abs(double(Q.Corner[0].X) - Q.Corner[2].X) * OffsetX + Q.Corner[0].X),
                          float(Q.CentreHeight),
                          float(std::abs(double(Q.Corner[0].Z) - Q.Corner[2].Z) * OffsetZ + Q.Corner[0].Z));
    p.OffsetX = OffsetX;
    p.OffsetZ = OffsetZ;
    // The height is converted from terrain units into view units by the same VerticalScale / Scale
    // ratio the terrain uses.
    p.Height = Size * f * S.VerticalScale / S.Scale;
    p.Normal = Q.CornerNormal[0];
    p.LightFactor = Q.LightFactor[0];
    p.Distance = Q.Distance;
    return p;
}

} // namespace

void ResetPlantInstances(TViewScene& S) {
    S.PlantInstanceCount = 0;
    // PLANT_INSTANCE_RECORDS zeroed records, so indices 1 .. PLANT_INSTANCE_LAST are valid for
    // StoreInstance.
    S.PlantInstances.assign(size_t(PLANT_INSTANCE_RECORDS), TPlantInstance{});
    // A seed of 0 restarts the plants' sequence, so each new render places plants from the same
    // start.
    S.PlantRandSeed = 0;
}

TPlantRandomScope::TPlantRandomScope(TViewScene& Scene) : m_scene(Scene) { Enter(); }

TPlantRandomScope::~TPlantRandomScope() { Leave(); }

void TPlantRandomScope::Enter() {
    // A second Enter would overwrite the saved ground seed with the plant seed, so it is ignored.
    if (m_inside) return;
    m_ground = GlobalRandom().RandSeed;
    GlobalRandom().RandSeed = m_scene.PlantRandSeed;
    m_inside = true;
}

void TPlantRandomScope::Leave() {
    if (!m_inside) return;
    // The plant sequence's progress is kept in the scene, so the next Enter continues it instead
    // of repeating it.
    m_scene.PlantRandSeed = GlobalRandom().RandSeed;
    GlobalRandom().RandSeed = m_ground;
    m_inside = false;
}

void ClearPlantInstances(TViewScene& S) {
    S.PlantInstanceCount = 0;
    S.PlantInstances.clear();
}

double PlantQuadArea(const TViewScene& S, int32_t Depth) {
    const double steps = PatchStepsOfDepth(Depth);
    // Dividing by 10000 turns square units into hectares. Example: spacings of 100 and 4 steps per
    // side give 25 * 25 / 10000 = 0.0625.
    return (S.SpacingX / steps) * (S.SpacingZ / steps) / 10000;
}

void PlacePlantsOnQuad(TViewScene& S, const TQuadDefn& Q) {
    try {
        const int32_t w = S.TerrainBitmap.width(), h = S.TerrainBitmap.height();
        const auto pixel = [](double v, int32_t size) {
            // A non-finite coordinate maps to pixel 0 instead of an undefined conversion.
            if (!std::isfinite(v)) return int32_t(0);
            return int32_t(std::clamp<double>(std::floor(v), 0, std::max(0, size - 1)));
        };
        // Corner 0 is mapped from -HalfExtentX .. HalfExtentX to 0 .. w. Example: w = 512,
        // HalfExtentX = 100, X = 0 gives pixel 256.
        const int32_t px = pixel(w * (double(Q.Corner[0].X) + S.HalfExtentX) / (2 * S.HalfExtentX), w);
        const int32_t pz = pixel(h * (double(Q.Corner[0].Z) + S.HalfExtentZ) / (2 * S.HalfExtentZ), h);
        bool isLine = false;
        const int32_t id = RetrieveLayerIdx(S, px, pz, isLine);
        int32_t layerIndex = int32_t(NO_LAYER_PIXEL);
        for (size_t i = 0; i < S.Layers.size(); ++i)
            if (S.Layers[i].LayerID == id) {
                layerIndex = int32_t(i);
                break;
            }
        const bool seen = Q.OnScreen || Q.NearCamera;
        // Shoreline quads fail both inner tests and get no plants; quads neither on screen nor
        // near the camera get none either.
        if (uint32_t(layerIndex) == NO_LAYER_PIXEL || Q.CornerShoreline[0] == 1) {
            if (Q.CornerWater[0] == 0 && Q.CornerShoreline[0] != 1 && seen) PrepareEcology(S, Q);
        } else if (seen) {
            PrepareTerrainPlants(S, Q, layerIndex);
        }
    } catch (...) {
        // The quad keeps the instances already appended.
    }
}

int32_t PickPlantSlot(const TInfoPartition& P, double V) {
    try {
        const double density[4] = {P.Density1, P.Density2, P.Density3, P.Density4};
        double c = 0;
        int32_t last = 0;
        bool any = false;
        for (int32_t i = 0; i < 4; ++i) {
            c += density[i];
            // Empty slots still add their density to c but can never be returned.
            if (!(density[i] > 0)) continue;
            last = i;
            any = true;
            // Example: densities {1, 0, 2, 0} and V = 2.5: c reaches 1 at slot 0 and 3 at slot 2,
            // so slot 2 is returned.
            if (V <= c) return i;
        }
        // V beyond the sum through rounding falls back to the last slot with plants.
        return any ? last : 0;
    } catch (...) {
        return 0;
    }
}

void PrepareTerrainPlants(TViewScene& S, const TQuadDefn& Q, int32_t LayerIndex) {
    try {
        const TInfoPartition& P = S.InfoPartitions.at(size_t(LayerIndex));
        if (!P.DrawVegetation) return;
        const double area = PlantQuadArea(S, Q.Depth);
        // The seed depends only on two corner heights, so an unchanged quad gets the same plants
        // on every render.
        GlobalRandom().RandSeed = uint32_t(int32_t(Trunc(double(ValueNoise2D(Q.Corner[0].Y, Q.Corner[2].Y)) * 2147483647)));
        const double total = P.Density1 + P.Density2 + P.Density3 + P.Density4;
        const double e = area * total;
        if (!std::isfinite(e)) {
            ReportError("E1169", "TPanelGeo3D.PrepareTerrainPlants",
                        QStringLiteral("Plant density of layer %1 not a number").arg(P.LayerID));
            return;
        }
        const double held = HeldCount(e);
        // Example: an expected count of 2.3 gives 2 plants, or 3 when the draw falls below 0.3.
        const int64_t n = Trunc(held) + (R() < Frac(held) ? 1 : 0);
        int32_t first = 0;
        Extend(S, n, first);
        const int32_t plant[4] = {P.PlantID1, P.PlantID2, P.PlantID3, P.PlantID4};
        const double size[4] = {P.Size1, P.Size2, P.Size3, P.Size4};
        for (int32_t index = first; index <= S.PlantInstanceCount; ++index) {
            const double ox = 3 * R() - 1.5;
            const double oz = 3 * R() - 1.5;
            // V is drawn in 0 .. total, the range PickPlantSlot divides among the slots.
            const int32_t s = PickPlantSlot(P, R() * total);
            PrepareTerrainPlantModel(S, Q, ox, oz, plant[s], size[s], index);
        }
    } catch (...) {
        ReportError("E1169", "TPanelGeo3D.PrepareTerrainPlants", "");
    }
}

namespace {

// Record Index := one plant of the quad; a failure is reported with the
// caller's code and place.
void StoreInstance(TViewScene& S, const TQuadDefn& Q, double OffsetX, double OffsetZ, int32_t PlantID, double Size,
                   int32_t Index, const char* Code, const char* Method) {
    try {
        // With vegetation off the record stays as it was and no size draw is made.
        if (!S.DrawVegetation) return;
        if (Index < 1 || Index > PLANT_INSTANCE_LAST) AssertFail(Method);
        const TPlantInstance p = MakeInstance(S, Q, OffsetX, OffsetZ, PlantID, Size);
        // at throws when the list has not been sized by ResetPlantInstances; the catch then
        // reports Code.
        S.PlantInstances.at(size_t(Index)) = p;
    } catch (...) {
        ReportError(Code, QStringLiteral("TPanelGeo3D.") + QLatin1String(Method), "");
    }
}

} // namespace

void PrepareTerrainPlantModel(TViewScene& S, const TQuadDefn& Q, double OffsetX, double OffsetZ, int32_t PlantID,
                              double Size, int32_t Index) {
    StoreInstance(S, Q, OffsetX, OffsetZ, PlantID, Size, Index, "E1168", "PrepareTerrainPlantModel");
}

void PrepareEcoPlantModel(TViewScene& S, const TQuadDefn& Q, double OffsetX, double OffsetZ, double Size,
                          int32_t PlantID, int32_t Index) {
    StoreInstance(S, Q, OffsetX, OffsetZ, PlantID, Size, Index, "E1182", "PrepareEcoPlantModel");
}

void PrepareEcology(TViewScene& S, const TQuadDefn& Q) {
    try {
        // Corner heights are in view units; this converts back to terrain units to compare with
        // MinHeight .. MaxHeight.
        const double h = double(Q.Corner[0].Y) / S.VerticalScale * S.Scale;
        const double ny = Q.CentreNormal.Y, nz = Q.CentreNormal.Z;
        const double area = PlantQuadArea(S, Q.Depth);
        for (const TInfoPartition& P : S.InfoPartitions) {
            if (P.LayerType != 1 || !P.DrawEcology) continue;
            const double range = S.MaxHeight - S.MinHeight;
            const double a = range * P.EcologyAltitude + S.MinHeight;
            const double ta = range * P.AltitudeTolerance;
            const double aLow = a - ta, aHigh = a + ta;
            // Maps EcologySlope from -1 .. 1 onto the 0 .. 1 range of the normal's y, the flatness
            // of the quad.
            const double s = 0.5 * P.EcologySlope + 0.5;
            const double ts = 0.5 * P.SlopeTolerance;
            const double sLow = s - ts, sHigh = s + ts;
            // Maps EcologyAspect from 0 .. 1 onto the -1 .. 1 range of the normal's z, clamped
            // after adding the tolerance.
            const double q = (P.EcologyAspect - 0.5) * 2;
            const double qLow = std::max(-1.0, q - P.AspectTolerance), qHigh = std::min(1.0, q + P.AspectTolerance);
            if (!(aLow <= h && h <= aHigh && sLow <= ny && ny <= sHigh && qLow <= nz && nz <= qHigh)) continue;
            double wa = aHigh - aLow, ws = sHigh - sLow;
            // A zero-width window would divide by zero below.
            if (wa == 0) wa = 0.01;
            if (ws == 0) ws = 0.01;
            const auto sq = [](double v) { return v * v; };
            // Each factor is 1 at a window's centre and falls off quadratically. Example: a = 100,
            // wa = 40, h = 110 gives 1 - 0.0625 = 0.9375.
            double w = (1 - sq((q - nz) / 2)) * (1 - sq((s - ny) / ws)) * (1 - sq((a - h) / wa));
            if (std::isnan(w) || w < 0) w = 0;
            if (w > 1) w = 1;
            const double e = P.EcologyPlantDensity * area * w;
            if (!std::isfinite(e)) {
                ReportError("E1183", "TPanelGeo3D.PrepareEcology",
                            QStringLiteral("Ecology density of layer %1 not a number").arg(P.LayerID));
                continue;
            }
            const double held = HeldCount(e);
            // Unlike PrepareTerrainPlants no new seed is set, so draws continue the current
            // sequence, and each matching layer reserves its own records.
            const int64_t n = Trunc(held) + (Frac(held) > R() ? 1 : 0);
            int32_t first = 0;
            Extend(S, n, first);
            for (int32_t index = first; index <= S.PlantInstanceCount; ++index) {
                const double ox = 3 * R() - 1.5;
                const double oz = 3 * R() - 1.5;
                PrepareEcoPlantModel(S, Q, ox, oz, P.EcologyPlantSize, P.EcologyPlantID, index);
            }
        }
    } catch (...) {
        ReportError("E1183", "TPanelGeo3D.PrepareEcology", "");
    }
}

} // namespace o4
