#pragma once
// How far the noise moves the points of a patch (the roughness of each grid
// cell and its interpolation inside a quad, the waves on water) and how
// finely a quad is subdivided (the recursion depth from its window depth).
#include "view3d/view/RenderRecords.h"

#include <cstdint>

namespace o4 {

class TViewScene;
class TRenderProgress;

// Roughness of every cell; RecursionDepth := -1 (not drawn yet).
void InitializeSurfaceRoughness(TViewScene& Scene, TRenderProgress* Progress = nullptr);
// The roughness of the cell at Column, Row from its height band, its water
// flag and the layer drawn there; 0 after a reported failure.
float RetrieveRoughness(const TViewScene& Scene, int32_t Column, int32_t Row);
// The layer id at pixel (X, Y) of TerrainBitmap: NO_LAYER_PIXEL outside it
// (IsLine := false) or where no layer is drawn; IsLine := true on the line
// mark, else left as the caller set it.
int32_t RetrieveLayerIdx(const TViewScene& Scene, int32_t X, int32_t Y, bool& IsLine);

// FractalThresholds := 0.95, 0.97, 0.98, 0.985, 0.99, 0.995. Reports a
// FractalDepth outside 0..5 (the depths are then held to that range).
void PrecalculateFractalizationDistances(TViewScene& Scene);
// Subdivision depth 0..5 of a quad whose nearest visible corner lies at
// window depth Distance.
int32_t CalculateRecursionDepth(const TViewScene& Scene, double Distance);

// The height to add to a patch point (X, Z) in or next to Quad; Roughness
// receives the amplitude used.
double ModifySurfaceHeight(const TViewScene& Scene, const TQuadDefn& Quad, TDoublePoint P, bool IsWater,
                           TDoublePoint CellSize, double& Roughness);
// The amplitude at (X, Z) interpolated from the four cells around it.
double AverageRoughness(const TViewScene& Scene, TDoublePoint P, TDoublePoint CellSize, double WaterValue,
                        const TQuadDefn& Quad);
// The wave height at (X, Z).
double CalcWaveOffset(const TViewScene& Scene, TDoublePoint P, double Noise);

} // namespace o4
