/*
 * Fills the table of preparation steps with the real passes: each entry forwards the dialog's
 * view, project TIDs and layer set to the unit that does the work. The layer step runs first and
 * stores the layer set that the mapping step later reads.
 */
#include "view3d/render/dialog/RenderPreparation.h"

#include "view3d/render/dialog/dlgo4render.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/MappingBitmap.h"
#include "view3d/view/PanelGeo3D.h"
#include "view3d/view/PanelProgress.h"

namespace o4 {

TRenderPreparation DefaultRenderPreparation() {
    TRenderPreparation p;
    // Layers, InfoPartitions and the display attributes come from one read of the layer table.
    p.InitializeInfoPartitions = [](TFO4Render& d) {
        // Reset before the read, so a failed read leaves no layers of an earlier project.
        d.LayerSet = TTerrainLayerSet{};
        // On a failed read the view has no InfoPartitions and the layer set stays empty for the
        // later steps.
        if (ReadTerrainLayerSet(d.ProjectTID, d.LayerSet)) InitializeInfoPartitions(*d.RenderView, d.LayerSet);
        else d.RenderView->InfoPartitions.clear();
    };
    p.LoadFractalSurfaces = [](TFO4Render& d) { LoadTerrainDefinitions(*d.RenderView, d.FractalTID); };
    p.FillPreCalcNoiseArrays = [](TPanelGeo3D& v) { FillPreCalcNoiseArrays(v); };
    p.SetUpMappingBitmap = [](TFO4Render& d) {
        // The mapping step's progress goes to the view for as long as this scope lasts.
        TPanelProgress progress(*d.RenderView);
        d.Mapping.SetUpMappingBitmap(*d.RenderView, d.ProjectTID, d.LayerSet, &progress);
    };
    return p;
}

} // namespace o4
