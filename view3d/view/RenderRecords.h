#pragma once
// Records of the photo render's preparation: one grid quad prepared for
// drawing, the terrain-layer records of the surface mapping and the plant
// instances of one patch. Pure data, shared by the scene and the renderer:
// it lives with the scene, which the render's stages build on.
#include "view3d/math/GLExtension.h"

#include <algorithm>
#include <cstdint>

namespace o4 {

// One grid quad. Corners 0..3 are the grid points (c, r), (c + 1, r),
// (c + 1, r + 1), (c, r + 1). A working copy built on the stack per quad.
struct TQuadDefn {
    int32_t Col = 0;
    int32_t Row = 0;
    double Distance = -1.0; // smallest non-negative window depth of the corners; -1 none visible
    uint8_t HasNull = 0;    // some corner has no height
    TVec3 Corner[4] = {};   // view units
    TVec3 CornerNormal[4] = {};
    double LightFactor[4] = {};
    int16_t CornerWater[4] = {};
    int16_t CornerShoreline[4] = {};
    uint8_t LandHalf = 0;
    TVec3 Centre{0, 0, 0};
    TVec3 CentreNormal{0, 0, 0};
    double CentreLight = 0;
    TDoublePoint Jitter[4] = {}; // view units

    // Working fields of the patch renderer.
    int32_t Depth = 0;       // subdivision depth chosen for the quad
    int32_t Subdivision = 0; // steps per side of the patch a sub-quad belongs to
    int32_t SubX = 0;
    int32_t SubZ = 0;
    bool OnScreen = false;
    bool NearCamera = false;
    double CentreHeight = 0; // y of a sub-quad's centre, where its plants stand
    TDoublePoint TexCoord[4] = {};
};

// Steps per side of a patch drawn at subdivision depth Depth: 1 at depth 0,
// else 2^Depth + 1.
inline int32_t PatchStepsOfDepth(int32_t Depth) { return Depth <= 0 ? 1 : (1 << std::min(Depth, 30)) + 1; }

// Vegetation and ecology settings of one terrain layer.
struct TInfoPartition {
    int32_t LayerID = 0;
    int32_t PlantID1 = 0;
    double Density1 = 0, Size1 = 0;
    int32_t PlantID2 = 0;
    double Density2 = 0, Size2 = 0;
    int32_t PlantID3 = 0;
    double Density3 = 0, Size3 = 0;
    int32_t PlantID4 = 0;
    double Density4 = 0, Size4 = 0;
    int32_t LayerType = 0;
    double EcologyAltitude = 0, EcologySlope = 0, EcologyAspect = 0;
    double AltitudeTolerance = 0, SlopeTolerance = 0, AspectTolerance = 0;
    bool DrawVegetation = false;
    bool DrawEcology = false;
    double EcologyPlantSize = 0;
    double EcologyPlantDensity = 0;
    int32_t EcologyPlantID = 0;
};

// One fractal surface.
struct TTerrainDefinition {
    int32_t SurfaceID = 0; // 0 tree-line, 1 bare, 2 snow-line; further ids are user surfaces
    int32_t ParentID = 0;  // -1 for the three basic surfaces
    TVec4 PrimaryColor{0, 0, 0, 0};
    TVec4 SecondaryColor{0, 0, 0, 0};
    double Bumpiness = 0, Roughness = 0, Emission = 0, Specularity = 0, Shininess = 0, Coverage = 0;
    bool MaxAltitude = false;
    bool MinAltitude = false;
    double MaxAltitudeValue = 0, MaxAltitudeEdge = 0, MinAltitudeValue = 0, MinAltitudeEdge = 0;
    bool MaxSlope = false;
    double MaxSlopeValue = 0, MaxSlopeEdge = 0;
    bool MinSlope = false;
    double MinSlopeValue = 0, MinSlopeEdge = 0;
};

// Display settings of one terrain layer, as the mapping bitmap draws it.
struct TLayerDisplayAttributes {
    int32_t LayerID = 0;
    bool DrawLayer = false;
    uint32_t LandscapeColor = 0; // red and blue exchanged
    bool ShowLayer = false;
    bool ShowProximity = false;
    double ProximityDistance = 0;
    int32_t HitSize = 0;
    bool LineOnly = false;
    double LineWidth = 0; // metres
};

// One plant to draw.
struct TPlantInstance {
    int32_t PlantID = 0;
    TVec3 Position{0, 0, 0}; // foot of the plant, view units
    double OffsetX = 0;      // -1.5 .. 1.5 quad widths from the first corner
    double OffsetZ = 0;
    double Height = 0; // view units; not above 0 = nothing to draw
    TVec3 Normal{0, 0, 0};
    double LightFactor = 0;
    double Distance = 0;
};

// The per-patch list holds 255 records; record 0 is never written.
constexpr int32_t PLANT_INSTANCE_RECORDS = 255;
constexpr int32_t PLANT_INSTANCE_LAST = 254;

// Pixels of the surface-mapping bitmap: white for no layer, the layer id for
// an area (or a line of an ordinary layer), id + LINE_LAYER_MARK for the
// outline or line of a line-only layer.
constexpr uint32_t NO_LAYER_PIXEL = 0xFFFFFF;
constexpr uint32_t LINE_LAYER_MARK = 0xF00000;

} // namespace o4
