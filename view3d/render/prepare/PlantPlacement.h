#pragma once
// Which plants stand on a small quad of a patch: the vegetation of the layer
// the surface-mapping bitmap shows there, or, where no layer is drawn, the
// plants of the ecology layers whose height, slope and facing suit the quad.
// Instances go to the scene's PlantInstances (records 1 .. 254).
#include "view3d/view/RenderRecords.h"

#include <cstdint>

namespace o4 {

class TViewScene;

// The list of a new render: 255 zeroed records and a count of 0.
void ResetPlantInstances(TViewScene& Scene);
// The list after a render: empty.
void ClearPlantInstances(TViewScene& Scene);

// While entered, the global generator runs the plants' own sequence
// (Scene.PlantRandSeed, restarted by ResetPlantInstances): placing and drawing
// plants leave the ground's sequence as it was, so the ground looks the same
// with plants switched off or edited. Entered on construction.
class TPlantRandomScope {
public:
    explicit TPlantRandomScope(TViewScene& Scene);
    ~TPlantRandomScope();
    TPlantRandomScope(const TPlantRandomScope&) = delete;
    TPlantRandomScope& operator=(const TPlantRandomScope&) = delete;
    void Enter();
    void Leave();

private:
    TViewScene& m_scene;
    uint32_t m_ground = 0;
    bool m_inside = false;
};

// Plant area of one sub-quad of a quad drawn at subdivision depth Depth, in
// hectares.
double PlantQuadArea(const TViewScene& Scene, int32_t Depth);

void PlacePlantsOnQuad(TViewScene& Scene, const TQuadDefn& Quad);
void PrepareTerrainPlants(TViewScene& Scene, const TQuadDefn& Quad, int32_t LayerIndex);
// The slot 0..3 whose density share holds V (V in 0 .. the sum of the
// densities); slots without plants are never chosen. 0 when all are empty.
int32_t PickPlantSlot(const TInfoPartition& Partition, double V);
void PrepareTerrainPlantModel(TViewScene& Scene, const TQuadDefn& Quad, double OffsetX, double OffsetZ,
                              int32_t PlantID, double Size, int32_t Index);
void PrepareEcology(TViewScene& Scene, const TQuadDefn& Quad);
void PrepareEcoPlantModel(TViewScene& Scene, const TQuadDefn& Quad, double OffsetX, double OffsetZ, double Size,
                          int32_t PlantID, int32_t Index);

} // namespace o4
