#include "RenderPreparation.h"

#include "GridPasses.h"
#include "MappingBitmap.h"
#include "PanelGeo3D.h"
#include "PanelProgress.h"
#include "dlgo4render.h"

namespace o4 {

TRenderPreparation DefaultRenderPreparation() {
    TRenderPreparation p;
    // Layers, InfoPartitions and the display attributes come from one read of the layer table.
    p.InitializeInfoPartitions = [](TFO4Render& d) {
        d.LayerSet = TTerrainLayerSet{};
        if (ReadTerrainLayerSet(d.ProjectTID, d.LayerSet)) InitializeInfoPartitions(*d.RenderView, d.LayerSet);
        else d.RenderView->InfoPartitions.clear();
    };
    p.LoadFractalSurfaces = [](TFO4Render& d) { LoadTerrainDefinitions(*d.RenderView, d.FractalTID); };
    p.FillPreCalcNoiseArrays = [](TPanelGeo3D& v) { FillPreCalcNoiseArrays(v); };
    p.SetUpMappingBitmap = [](TFO4Render& d) {
        TPanelProgress progress(*d.RenderView);
        d.Mapping.SetUpMappingBitmap(*d.RenderView, d.ProjectTID, d.LayerSet, &progress);
    };
    return p;
}

} // namespace o4
