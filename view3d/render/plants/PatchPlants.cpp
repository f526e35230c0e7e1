// The plants placed on a patch, drawn as soon as the patch's surface is down:
// the quads come far to near, so each plant passes the depth test against the
// terrain drawn so far and is hidden by nearer terrain drawn after it.
#include "PanelGeo3D.h"

#include "DelphiMath.h"
#include "PanelPlants.h"

#include <algorithm>

namespace o4 {

int32_t TPanelGeo3D::FindPlantIndex(int32_t PlantID) const {
    for (size_t i = 0; i < Plants.size(); ++i)
        if (Plants[i] && Plants[i]->VegetationID == PlantID) return int32_t(i);
    return -1;
}

void TPanelGeo3D::DrawPatchPlants(const TQuadDefn& J) {
    if (!DrawVegetation || PlantInstanceCount <= 0 || FractalDepth <= 0) return;
    // Every billboard of the patch is turned across the line of sight to its first corner.
    double a = 0, radius = 0;
    PolarAngle2D(MakeVec2(CameraEye.X - J.Corner[0].X, CameraEye.Z - J.Corner[0].Z), a, radius);
    const int32_t angle = Round32(a + 90);
    const int32_t last = std::min(PlantInstanceCount, int32_t(PlantInstances.size()) - 1);
    TBillboardBatch billboards(*this); // one state change for the patch's billboards
    for (int32_t k = 0; k <= last; ++k) {
        const TPlantInstance& p = PlantInstances[size_t(k)];
        if (!(p.Height > 0)) continue;
        const int32_t i = FindPlantIndex(p.PlantID);
        if (i < 0) continue;
        Plants[size_t(i)]->DrawPlant(p.Position, p.Normal, p.Height, p.LightFactor, p.Distance, ScatterColor,
                                     ScatterFactor, SunAzimuth, SunAltitude, Ambient, Diffuse, angle, FractalDepth);
    }
}

} // namespace o4
