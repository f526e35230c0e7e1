#pragma once
// The surface colour pipeline of the full render: which terrain layer covers
// a surface point, which fractal surface of the project's tree grows there,
// how a layer's own colours or overlay picture replace that, and what water
// reflects. Works on the render lists (Layers, TerrainDefinitions,
// TerrainBitmap) and the noise tables of the scene; draws from the context's
// generator (the global one in the forms without a context), so with one
// generator the order in which points are coloured matters.
#include "view3d/math/GLExtension.h"
#include "view3d/render/shading/Atmospherics.h"

#include <QPoint>
#include <QStringList>

#include <vector>

namespace o4 {

class TViewScene;
struct TSurfacePoint;
struct TLandscapeCell;

// A land point: base colours, chosen colour and surface parameters.
void GetSurfaceColors(const TViewScene& Scene, TSurfacePoint& P, TShadeContext& Context);
// The colours of the fractal surface tree at the point.
void GetStandardColors(const TViewScene& Scene, TSurfacePoint& P, TShadeContext& Context);
// Descends from entry Index of TerrainDefinitions to the surface that wins.
void ChooseSurface(const TViewScene& Scene, TSurfacePoint& P, int Index, int Depth, TShadeContext& Context);
// Weight of entry Index at the point (coverage times the altitude and slope factors).
double SurfaceWeight(const TViewScene& Scene, const TSurfacePoint& P, int Index);
// Mixes the two base colours into SurfaceColor.
void ChooseSurfaceColour(const TViewScene& Scene, TSurfacePoint& P, TShadeContext& Context);
// The layer's own colours (colour form) and surface parameters (surface form).
void calcDefinedTerrainColors(const TViewScene& Scene, TSurfacePoint& P, int LayerIndex, TShadeContext& Context);
void calcDefinedTerrainSurface(const TViewScene& Scene, TSurfacePoint& P, int LayerIndex, TShadeContext& Context);
// The overlay picture's two pixels at the point and their weight.
bool RetrieveOverlayBitmapColors(const TViewScene& Scene, int LayerIndex, TSurfacePoint& P, double& Alpha);
// A water point: colours and the hazed water colour.
void GetWaterColors(const TViewScene& Scene, TSurfacePoint& P, TVec3& WaterColor, TShadeContext& Context);
// The same on the scene's scratch fields and the global generator.
void GetSurfaceColors(TViewScene& Scene, TSurfacePoint& P);
void GetStandardColors(TViewScene& Scene, TSurfacePoint& P);
void ChooseSurfaceColour(const TViewScene& Scene, TSurfacePoint& P);
void GetWaterColors(TViewScene& Scene, TSurfacePoint& P, TVec3& WaterColor);
// Marches a ray from Start (column, row) over the grid; true and the cell's
// drawn colour (alpha 0) where it meets the terrain.
bool RaytraceGridIntercept(const TViewScene& Scene, TDoublePoint Start, QPoint& HitCell, double AzimuthDeg,
                           double ElevationDeg, TVec4& HitColor);

// The drawn colour of a cell (RenderedColor), read and written so that the
// full render may colour water on other threads while it draws.
TVec3 ReadDrawnColour(const TLandscapeCell& Cell);
void WriteDrawnColour(TLandscapeCell& Cell, TVec3 Colour);
// While a thread keeps a record, every drawn colour the ray march of its
// water texels reads is appended to it: the full render colours water ahead
// and checks the record once the patches before it are drawn. Null ends it.
struct TDrawnColourRead {
    int32_t Col = 0, Row = 0;
    TVec3 Colour{0, 0, 0};
};
void RecordDrawnColourReads(std::vector<TDrawnColourRead>* Reads);

// Index of the first entry of TerrainDefinitions with this SurfaceID (the
// basic surfaces are ids 0, 1, 2); -1 when there is none.
int SurfaceIndex(const TViewScene& Scene, int SurfaceID);

// Texts for a surface tree or layer list the pipeline cannot use as given
// (a basic surface missing, a surface that is its own ancestor, an overlay
// layer without a usable picture scaling); empty when all are usable.
QStringList CheckSurfaceSettings(const TViewScene& Scene);
// CheckSurfaceSettings and CheckAtmosphereSettings, each text also reported
// through ReportError; the full render calls it once before it draws and
// the render dialog shows the texts.
QStringList ReportShadingInputs(const TViewScene& Scene);

} // namespace o4
