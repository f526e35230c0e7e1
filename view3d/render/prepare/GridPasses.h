#pragma once
// The passes the full render runs over the whole grid before it draws, and
// the record of one quad: grid jitter, the noise and weight tables, the
// shoreline marks, visibility and window depth, and the terrain shadows.
// Each works on the scene alone; status, progress and event processing go
// to the given sink (none: silent). Failures are reported with ReportError
// and end the pass; the render goes on with what was computed.
#include "view3d/render/prepare/Projector.h"
#include "view3d/view/RenderRecords.h"

#include <QString>

#include <cstdint>

namespace o4 {

class TViewScene;
class TRenderProgress;

// What makes a grid unfit for the render passes, or an empty text: a grid
// under 2 x 2 points or not of its stated size, spacing or Scale at or below
// 0 or not finite, a height or the vertical scale not finite, MaxHeight below
// MinHeight. With CheckSun also a sun altitude outside 0..90 or an azimuth
// that is not finite.
QString RenderGridProblem(const TViewScene& Scene, bool CheckSun = false);

// Random jitter of every grid point (-0.225 .. 0.225 grid steps), drawn from
// the global generator column by column, row by row, JitterX before JitterZ;
// zero when layer textures are present and ZeroDisplacement is set. The
// generator ends where one thread drawing in that order would leave it.
void CalculateGridDisplacements(TViewScene& Scene);
// The two noise tables (seed 123456) and NoiseMean.
void FillPreCalcNoiseArrays(TViewScene& Scene);
// The shadow factors the noise relief casts towards the sun (table 2).
void FillPreCalcNoiseShadow(TViewScene& Scene, TRenderProgress* Progress = nullptr);
// Corner weights of the points inside a quad.
void FillBilinearWeights(TViewScene& Scene);

// The mean of four points.
void QuadCentre(const TVec3 (&Corners)[4], TVec3& Centre);
// The record of the quad whose first corner is (Column, Row); refreshes the
// scene's HalfExtentX and HalfExtentZ. A quad reaching outside the grid is
// reported (E1010) and comes back with Distance -1. A corner whose height is
// not finite counts as one without height.
void RetrieveQuadDefn(TViewScene& Scene, int32_t Column, int32_t Row, TQuadDefn& Quad);

// Marks 2 at the interior points whose diagonal neighbours differ in water.
void PrecalculateShoreline(TViewScene& Scene, TRenderProgress* Progress = nullptr);
// Visible and ScreenDepth of every grid point, seen through the scene's
// camera and ViewportRect.
void CalculateGridVisibility(TViewScene& Scene, TRenderProgress* Progress = nullptr);
// The grid point in view units at the height that is drawn.
void RetrievePointDefn(const TViewScene& Scene, int32_t Column, int32_t Row, TVec3& P);
// In view: the point or the point one view unit above it projects inside the
// viewport. Depth: the raised point's window depth, or the point's own when
// only that one is inside; -1 when neither is.
bool TestPointVisibility(const TViewProjector& Projector, TVec3 P, float& Depth);
// ShadowHeight (raised under placed models when DrawVegetation is set) and
// InShadow of every grid point for the scene's sun.
void CalculateGridShadows(TViewScene& Scene, TRenderProgress* Progress = nullptr);

// The global generator's state after Steps further draws from Seed.
uint32_t AdvanceRandomSeed(uint32_t Seed, uint64_t Steps);

} // namespace o4
