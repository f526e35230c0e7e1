#pragma once
// The surface-mapping bitmap and the layer records of a full render, read
// from the project database: every pixel of TerrainBitmap holds the id of the
// topmost drawn layer covering it; InfoPartitions holds each layer's
// vegetation and ecology, TerrainDefinitions the fractal surfaces. The render
// dialog calls these; Layers, InfoPartitions and the display attributes all
// come from one read of the layer table, so their entries stay in step.
#include "view3d/view/RenderRecords.h"
#include "view3d/view/ViewScene.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace o4 {

class TRenderProgress;

// The terrain layers of a project, ascending intLayerID, from one query.
struct TTerrainLayerSet {
    std::vector<TLayerData> Layers; // one empty entry when the project has none; no overlay pictures
    std::vector<TInfoPartition> InfoPartitions; // exactly one per layer
    std::vector<TLayerDisplayAttributes> LayerAttributes;
};

// Reads the layers of ProjectTID; false after a report (E1172). A layer with
// densities, sizes or tolerances that are not numbers keeps no vegetation or
// ecology (reported).
bool ReadTerrainLayerSet(int32_t ProjectTID, TTerrainLayerSet& Set);
// InfoPartitions := the set's records.
void InitializeInfoPartitions(TViewScene& Scene, const TTerrainLayerSet& Set);
// TerrainDefinitions from the fractal surfaces of FractalTID (one empty entry
// when there is none). Raises on a database failure, as the render's own
// handler reports it.
void LoadTerrainDefinitions(TViewScene& Scene, int32_t FractalTID);

// The pixel value of an object of a layer, false when the coding cannot
// hold it (an id at or above LINE_LAYER_MARK, below 0, or a line-only id
// whose mark would reach white).
bool MappingPixelOfLayer(int32_t LayerID, bool LineOnly, uint32_t& Pixel);
// Pen width in pixels of a line LineWidth metres wide.
int32_t MappingPenWidth(const TViewScene& Scene, double LineWidth);

class TTerrainMapping {
public:
    std::vector<TLayerDisplayAttributes> LayerAttributes;
    std::vector<TDoublePoint> PolygonVertices;
    int32_t VertexCount = 0;

    void LoadLayerDisplayAttributes(const TTerrainLayerSet& Set);
    // Sizes, clears and draws the scene's TerrainBitmap from the drawn
    // layers' areas and lines of ProjectTID, with the attributes of Set.
    void SetUpMappingBitmap(TViewScene& Scene, int32_t ProjectTID, const TTerrainLayerSet& Set,
                            TRenderProgress* Progress = nullptr);
    // Draws the first VertexCount entries of PolygonVertices as an object of
    // Kind (0 area, 1 line, others nothing) into the scene's bitmap.
    void DrawPolygon(TViewScene& Scene, int32_t Kind, int32_t VertexCount, int32_t AttributeIndex, int32_t LayerID);

private:
    void AddVertex(double X, double Y);
    std::vector<int32_t> m_refusedLayers;
};

} // namespace o4
