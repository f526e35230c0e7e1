#include "RenderPreparation.h"

namespace o4 {

TRenderPreparation DefaultRenderPreparation() {
    // Placeholders: InfoPartitions, TerrainDefinitions, the noise tables and
    // TerrainBitmap are filled by their own units once they exist.
    TRenderPreparation p;
    p.InitializeInfoPartitions = [](TFO4Render&) {};
    p.LoadFractalSurfaces = [](TFO4Render&) {};
    p.FillPreCalcNoiseArrays = [](TPanelGeo3D&) {};
    p.SetUpMappingBitmap = [](TFO4Render&) {};
    return p;
}

} // namespace o4
