#pragma once
// The steps of a full render's preparation that the preparation passes and
// the surface-mapping unit provide: the layer records, the fractal surface
// list, the noise tables and the mapping bitmap. The render dialog calls them
// through this one table, in its order (tests put their own steps in).
#include <functional>

namespace o4 {

class TFO4Render;
class TPanelGeo3D;

struct TRenderPreparation {
    std::function<void(TFO4Render&)> InitializeInfoPartitions;
    std::function<void(TFO4Render&)> LoadFractalSurfaces;
    std::function<void(TPanelGeo3D&)> FillPreCalcNoiseArrays;
    std::function<void(TFO4Render&)> SetUpMappingBitmap;
};

TRenderPreparation DefaultRenderPreparation();

} // namespace o4
