#pragma once
// Scene state of the terrain view: the grid, camera, sun, settings and
// render lists that the owners fill, and the work that needs no OpenGL
// (scale, height colours, grid normals, the preview mesh).
#include "view3d/math/GLExtension.h"
#include "view3d/view/RenderRecords.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace o4 {

class TModel3DS; // render3DS: one model object per terrain layer
class TPlant;    // render/plants/PanelPlants: one kind of plant of the project
class TBillboardAtlas;

constexpr double VIEW_NULL_HEIGHT = -1001.0; // a grid point without height

// One grid point of the view (height and water from the owners, the rest
// computed by the renderer). The record never leaves memory, so it keeps its
// natural alignment: packed, Normal would sit at offset 19 and every
// reference bound to it (the normals pass, the preview mesh) would be
// misaligned.
struct TLandscapeCell {
    double Height;
    uint8_t Water;
    double ShadowHeight;
    uint8_t Shoreline;
    uint8_t InShadow;
    TVec3 Normal;
    float JitterX;
    float JitterZ;
    float Roughness;
    float ScreenDepth;
    int8_t RecursionDepth;
    TVec3 RenderedColor;
    uint8_t Visible;
};
static_assert(alignof(TLandscapeCell) == alignof(double));

// One cell of the preview mesh; corners 0..3 are (c0, r0), (c1, r0), (c1, r1), (c0, r1).
struct TPreviewCell {
    TVec3 UV[4]; // u, v and an unused third coordinate
    TVec3 Position[4];
    TVec3 Normal[4];
    TVec3 Color[4];
};

// One terrain layer as the view uses it.
struct TLayerData {
    int32_t LayerID = 0;
    bool OverrideDefaultSurface = false;
    double Roughness = 0;
    bool HandleAsWater = false;
    TVec4 PrimaryColor{0, 0, 0, 0};
    TVec4 SecondaryColor{0, 0, 0, 0};
    double Bumpiness = 0;
    double Specularity = 0;
    double Shininess = 0;
    int32_t LayerType = 0;
    bool OverrideDefaultColor = false;
    bool DrawTexture = false;
    bool TextureAllTerrain = false;
    bool TextureIgnoreWater = false;
    QString TextureSource;
    bool UseMaskTransparency = false;
    double TextureTransparency = 0;
    double TextureScaling = 0;
    uint32_t MaskTransparencyColor = 0;
    std::shared_ptr<QImage> OverlayBitmap; // owned by the entry; null = none
    bool OverlayLoaded = false;
    bool DrawModel = false;
    QString ModelFile;
};

// One placed model.
struct TModelPlacementRec {
    double ModelSize = 0;     // metres
    double ModelRotation = 0; // degrees
    int32_t LayerID = 0;
    double WidthRatio = 0;
    float X = 0; // fraction of the map width from the left
    float Z = 0;
    float Y = 0; // fraction of the map height from the top
};

struct TGridSize {
    int32_t Columns = 0;
    int32_t Rows = 0;
};

struct TViewportRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A grid point and its eight neighbours: [0] (c-1, r-1), [1] (c, r-1),
// [2] (c+1, r-1), [3] (c+1, r), [4] (c+1, r+1), [5] (c, r+1), [6] (c-1, r+1),
// [7] (c-1, r), [8] (c, r).
struct TOctDefn {
    TVec3 P[9];
};

class TViewScene {
public:
    TViewScene();
    virtual ~TViewScene();

    // Switches and state.
    bool NoShaders = false;
    bool ShadersLoaded = false;
    bool Use3DSTextured = false;
    bool AbortRender = false;
    bool DrawVegetation = false;
    bool DrawOverlayTextures = false;
    bool DrawModels = false;
    bool ZeroDisplacement = false;
    bool LayerTexturesPresent = false;
    bool ViewReady = false;
    bool PrecalcPending = false;
    bool GridChanged = false;
    bool ViewChanged = false;
    bool Dragging = false;
    bool DrawPreviewSky = false;
    bool ClampCamera = false;
    bool OverrideSkyQuality = false;
    bool UseSurfaceColors = false;

    // Camera and sun (view units, degrees).
    TVec3 CameraEye{0, 0, 0};
    TVec3 CameraTarget{0, 0, 0};
    double CameraFieldOfView = 0;
    double SunAzimuth = 0;
    double SunAltitude = 0; // from the zenith
    double Ambient = 0;
    double Diffuse = 0;
    double ShadowDepth = 0;
    int32_t LastMouseX = 0;
    int32_t LastMouseY = 0;

    // Grid and geometry.
    int32_t Columns = 0;
    int32_t Rows = 0;
    double SpacingX = 0;
    double SpacingZ = 0;
    double WorldSizeX = 0;
    double WorldSizeZ = 0;
    double MinHeight = 0;
    double MaxHeight = 0;
    double VerticalScale = 0;
    double GeoRefBottomRightX = 0, GeoRefBottomRightY = 0, GeoRefTopLeftX = 0, GeoRefTopLeftY = 0;
    double Scale = 0; // metres per view unit
    double HalfExtentX = 0;
    double HalfExtentZ = 0;
    // HalfExtentX/Z from the grid size, spacing and scale, written only when
    // they change: the full render's colouring threads read them while the
    // quads are planned.
    void StoreHalfExtents();
    std::vector<std::vector<TLandscapeCell>> Landscape; // [column][row]
    int32_t MeshSize = 0;
    double MappingResolution = 0;
    QImage TerrainBitmap;

    // Fractal surface and terrain bands.
    int32_t FractalDepth = 0;
    int32_t PrimaryFrequency = 0, PrimarySeed = 0, SecondaryFrequency = 0, SecondarySeed = 0;
    double BaseTerrainBias = 0;
    double BandEdgeFuzziness = 0;
    double TreeLineFraction = 0, SnowLineFraction = 0;
    double TreeLineHeight = 0, SnowLineHeight = 0;
    double BareRoughness = 0, TreeLineRoughness = 0, SnowLineRoughness = 0;
    int32_t SkyDisplacement = 0;
    int32_t MaxLayerID = 0;
    double NoiseMean = 0;

    // Water.
    double WaterEmission = 0, WaterRoughness = 0, WaterShininess = 0, WaterSpecularity = 0;
    double WaveHeight = 0, WaveLength = 0, WindDirection = 0;
    float WaterGlow = 0;
    TVec4 WaterPrimaryColor{0, 0, 0, 0};
    TVec4 WaterSecondaryColor{0, 0, 0, 0};

    // Atmosphere, clouds and light.
    float AtmosCeiling = 0, AtmosFloor = 0, HazeDistance = 0, InfinityDistance = 0, BlueDistance = 0;
    float FogDistance = 0, Blueing = 0, FogDensity = 0;
    TVec3 SkyColor{0, 0, 0}, HorizonColor{0, 0, 0}, FogColor{0, 0, 0};
    float CloudHeight = 0, CloudSize = 0, CloudDensity = 0, CloudCover = 0, CloudOffsetX = 0, CloudOffsetY = 0;
    int32_t DrawClouds = 0; // 32-bit Boolean
    float SkyDepth = 0;
    TVec3 CloudColor1{0, 0, 0}, CloudColor2{0, 0, 0};
    TVec3 GlowColor{0, 0, 0};
    TVec3 SunDirection{0, 0, 0}; // height component third
    float GlowAmount = 0, GlowIntensity = 0;
    float AmbientLevel = 0, DiffuseLevel = 0;
    TVec3 ScatterColor{0, 0, 0};
    TVec3 ScatterFactor{0, 0, 0}; // per channel
    TVec3 DecayColor{0, 0, 0};
    float MistHeight = 0, MistBase = 0;
    TVec4 LightColor{0, 0, 0, 0};
    TVec3 LightDirection{0, 0, 0};
    TVec4 LightPosition{0, 0, 0, 0};

    // Directories and lists.
    QString ModelDir, OverlayDir, VegetationDir; // each ending in a separator
    QString StatusText;
    std::vector<TLayerData> Layers;                  // never empty
    std::vector<TModelPlacementRec> ModelPlacements; // never empty
    std::vector<std::shared_ptr<TModel3DS>> ModelsByLayer;
    // Before Plants: the plants leave their cells as they go.
    std::shared_ptr<TBillboardAtlas> BillboardAtlas; // render/plants/PanelPlants: the plants' billboard pictures
    std::vector<std::shared_ptr<TPlant>> Plants;      // one per vegetation row (render dialog)
    std::array<TVec3, 12> ColorRamp{}; // [0] water, [1..11] 0 % .. 100 %

    // Work state of the renderer.
    float NoiseTables[3][65][65] = {};
    float WeightTable[32][32][4] = {};
    std::array<bool, 33> PatchTextureFlags{};
    int32_t PatchTextureSize = 0;
    int32_t OverlayLayerIndex = 0;
    TViewportRect ViewportRect;
    std::vector<std::vector<TPreviewCell>> PreviewCells; // [column][row]
    int32_t PreviewColumns = 0;
    int32_t PreviewRows = 0;
    bool ZDominant = false, RowsAscending = false, ColumnsAscending = false;
    int32_t CurrentOverlay = 0; // 0..7
    bool OverlayTextureLoaded = false;

    // Prepared by the photo render (render/): subdivision thresholds, the
    // waves' origin, the layer and fractal-surface records, and the plant
    // instances of the patch being drawn (PlantInstanceCount = last in use).
    double FractalThresholds[6] = {};
    TDoublePoint WaveOrigin;
    std::vector<TInfoPartition> InfoPartitions;
    std::vector<TTerrainDefinition> TerrainDefinitions;
    std::vector<TPlantInstance> PlantInstances;
    int32_t PlantInstanceCount = 0;
    uint32_t PlantRandSeed = 0; // the plants' own random sequence, running on from patch to patch

    // Scratch colour of the full render's atmospherics.
    TVec3 ShadeColor{0, 0, 0};

    // Sizes Landscape; every height becomes VIEW_NULL_HEIGHT, surviving cells
    // keep their other values. False after an error report.
    bool SetGridSize(TGridSize Size);
    // Metres per view unit: the mean terrain extent becomes 500 view units.
    void CalculateScale();
    // View units of grid column c, row r (x, z) and of a height (y).
    double GridToViewX(double Column) const;
    double GridToViewZ(double Row) const;
    TVec3 GridPointToView(int32_t Column, int32_t Row) const; // y = height / Scale

    // The height colour ramp of section "colors" (the map's keys and defaults).
    void ReadColorConfig(const QString& FileName);
    TVec3 GetElevationColor(double Fraction) const;

    void SetTreeLine(double Fraction);
    void SetSnowLine(double Fraction);
    static double SunDistance() { return 1600.0 / 3.0; }

    // A mesh size below 1 or a grid under 2 x 2 points leaves an empty mesh.
    void BuildPreviewMesh(int32_t Size);
    void CalculateGridNormals();
    void RetrieveOctDefn(int32_t Column, int32_t Row, TOctDefn& Oct) const;

    // Chooses the back-to-front order of the preview cells from the camera.
    void ChoosePreviewOrder();

private:
    void ResetLists();
};

} // namespace o4
