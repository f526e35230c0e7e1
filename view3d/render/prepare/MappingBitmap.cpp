/*
 * Builds the layer records and the surface-mapping bitmap of a full render from the project
 * database. The row readers turn the current query row into a layer, vegetation partition, display
 * attribute or fractal-surface record, and switch off vegetation or ecology whose numbers are not
 * finite. ReadTerrainLayerSet fills its three layer lists in one pass over one query, so their
 * entries line up row for row. SetUpMappingBitmap sizes Scene.TerrainBitmap and fills it white,
 * then streams polygon vertices in layer order, collecting each object with AddVertex and painting
 * it with DrawPolygon in a colour whose channels are the bytes of the layer id.
 */
#include "view3d/render/prepare/MappingBitmap.h"

#include "common/DelphiMath.h"
#include "common/Errors.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "view3d/view/RenderProgress.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>

namespace o4 {

namespace {

using o4db::TDataSet;
using o4db::TffQuery;

// Exchanges the low byte and the third byte and keeps the other two, e.g. 0x00112233 becomes
// 0x00332211; ReadAttributes applies it to the stored landscape colour.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu); }

// Reads the current row only; the caller moves the cursor. OverlayLoaded always starts false, so
// no overlay picture comes with the record.
TLayerData ReadLayerData(const TDataSet& q) {
    TLayerData l;
    l.LayerID = Int(q, "intLayerID");
    l.OverrideDefaultSurface = Bool(q, "boolOverrideDefaultSurface");
    l.Roughness = Float(q, "dblRoughness");
    l.HandleAsWater = Bool(q, "boolHandleAsWater");
    l.PrimaryColor = ColorToVec4(Colour(q, "lngPrimaryColor"));
    l.SecondaryColor = ColorToVec4(Colour(q, "lngSecondaryColor"));
    l.Bumpiness = Float(q, "dblBumpiness");
    l.Specularity = Float(q, "dblSpecularity");
    l.Shininess = Float(q, "dblShininess");
    l.LayerType = Int(q, "intLayerType");
    l.OverrideDefaultColor = Bool(q, "boolOverrideDefaultColor");
    l.TextureAllTerrain = Bool(q, "boolTextureAllTerrain");
    l.DrawTexture = Bool(q, "boolDrawTexture");
    l.UseMaskTransparency = Bool(q, "boolTextureUseMaskTransparency");
    l.TextureIgnoreWater = Bool(q, "boolTextureIgnoreWater");
    l.TextureTransparency = Float(q, "dblTextureTransparency");
    l.TextureScaling = Float(q, "dblTextureScaling");
    l.MaskTransparencyColor = Colour(q, "lngTextureMaskTransparency");
    l.TextureSource = Text(q, "strTextureSource");
    l.OverlayLoaded = false;
    l.DrawModel = Bool(q, "boolDrawModel");
    l.ModelFile = Text(q, "strModelSourceFile");
    return l;
}

// Reads the current row. Each plant slot (1 to 4) is an id, a density and a size, and is checked
// only when its drawing flag is set.
TInfoPartition ReadInfoPartition(const TDataSet& q) {
    TInfoPartition p;
    p.LayerID = Int(q, "intLayerID");
    p.PlantID1 = Int(q, "intVegPlantID1");
    p.Density1 = Float(q, "dblVegDensity1");
    p.Size1 = Float(q, "dblVegSize1");
    p.PlantID2 = Int(q, "intVegPlantID2");
    p.Density2 = Float(q, "dblVegDensity2");
    p.Size2 = Float(q, "dblVegSize2");
    p.PlantID3 = Int(q, "intVegPlantID3");
    p.Density3 = Float(q, "dblVegDensity3");
    p.Size3 = Float(q, "dblVegSize3");
    p.PlantID4 = Int(q, "intVegPlantID4");
    p.Density4 = Float(q, "dblVegDensity4");
    p.Size4 = Float(q, "dblVegSize4");
    p.LayerType = Int(q, "intLayerType");
    p.EcologyAltitude = Float(q, "dblEcologyAltitude");
    p.EcologySlope = Float(q, "dblEcologySlope");
    p.EcologyAspect = Float(q, "dblEcologyAspect");
    p.AltitudeTolerance = Float(q, "dblEcologyAltitudeTolerance");
    p.SlopeTolerance = Float(q, "dblEcologySlopeTolerance");
    p.AspectTolerance = Float(q, "dblEcologyAspectTolerance");
    p.DrawVegetation = Bool(q, "boolDrawVegetation");
    p.DrawEcology = Bool(q, "boolDrawEcology");
    p.EcologyPlantSize = Float(q, "dblEcologyPlantSize");
    p.EcologyPlantDensity = Float(q, "dblEcologyPlantDensity");
    p.EcologyPlantID = Int(q, "intEcologyPlantID");

    const auto finite = [](std::initializer_list<double> values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    };
    // One non-finite density or size among the four slots switches off all of the layer's
    // vegetation, not just that slot, and reports E1172 with the layer id.
    if (p.DrawVegetation && !finite({p.Density1, p.Size1, p.Density2, p.Size2, p.Density3, p.Size3, p.Density4, p.Size4})) {
        ReportError("E1172", "TFRenderForm.InitializeInfoPartitions",
                    QStringLiteral("Layer %1: plant density or size not a number, no vegetation").arg(p.LayerID));
        p.DrawVegetation = false;
    }
    // The same rule for ecology: any non-finite altitude, slope, aspect, tolerance, plant size or
    // density clears DrawEcology for the whole layer.
    if (p.DrawEcology && !finite({p.EcologyAltitude, p.EcologySlope, p.EcologyAspect, p.AltitudeTolerance,
                                  p.SlopeTolerance, p.AspectTolerance, p.EcologyPlantSize, p.EcologyPlantDensity})) {
        ReportError("E1172", "TFRenderForm.InitializeInfoPartitions",
                    QStringLiteral("Layer %1: ecology value not a number, no ecology plants").arg(p.LayerID));
        p.DrawEcology = false;
    }
    return p;
}

TLayerDisplayAttributes ReadAttributes(const TDataSet& q) {
    TLayerDisplayAttributes a;
    a.LayerID = Int(q, "intLayerID");
    a.DrawLayer = Bool(q, "boolDrawLayer");
    // The colour is stored with its red and blue bytes exchanged relative to the database value.
    a.LandscapeColor = SwapRedBlue(Colour(q, "lngLandscapeColor"));
    a.ShowLayer = Bool(q, "boolShowLayer");
    a.ShowProximity = Bool(q, "boolShowProximity");
    a.ProximityDistance = Float(q, "dblProximityDistance");
    a.HitSize = Int(q, "intHitSize");
    a.LineOnly = Bool(q, "boolPolygonLineOnly");
    a.LineWidth = Float(q, "dblLineWidth");
    return a;
}

TTerrainDefinition ReadTerrainDefinition(const TDataSet& q) {
    TTerrainDefinition t;
    t.SurfaceID = Int(q, "intSurfaceID");
    t.ParentID = Int(q, "intParentID");
    t.PrimaryColor = ColorToVec4(Colour(q, "lngPrimaryColor"));
    t.SecondaryColor = ColorToVec4(Colour(q, "lngSecondaryColor"));
    t.Bumpiness = Float(q, "dblBumpiness");
    t.Roughness = Float(q, "dblRoughness");
    t.Emission = Float(q, "dblEmission");
    t.Specularity = Float(q, "dblSpecularity");
    t.Shininess = Float(q, "dblShininess");
    t.Coverage = Float(q, "dblCoverage");
    t.MaxAltitude = Bool(q, "boolMaxAltitude");
    t.MinAltitude = Bool(q, "boolMinAltitude");
    t.MaxAltitudeValue = Float(q, "dblMaxAltitudeValue");
    t.MaxAltitudeEdge = Float(q, "dblMaxAltitudeEdge");
    t.MinAltitudeValue = Float(q, "dblMinAltitudeValue");
    t.MinAltitudeEdge = Float(q, "dblMinAltitudeEdge");
    t.MaxSlope = Bool(q, "boolMaxSlope");
    t.MaxSlopeValue = Float(q, "dblMaxSlopeValue");
    t.MaxSlopeEdge = Float(q, "dblMaxSlopeEdge");
    t.MinSlope = Bool(q, "boolMinSlope");
    t.MinSlopeValue = Float(q, "dblMinSlopeValue");
    t.MinSlopeEdge = Float(q, "dblMinSlopeEdge");
    return t;
}

// Largest side of the mapping bitmap (the picture class's limit).
constexpr int64_t MaxBitmapSide = 32767;

} // namespace

// Fills a local set and moves it into Set only after the query completes, so on a failure Set
// keeps its earlier contents and the result is false.
bool ReadTerrainLayerSet(int32_t ProjectTID, TTerrainLayerSet& Set) {
    TTerrainLayerSet set;
    try {
        TffQuery q(QStringLiteral("select * from tblTerrainLayer where TID = :varTID order by intLayerID"));
        q.ParamByName(QStringLiteral("varTID")).SetAsInteger(ProjectTID);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            set.Layers.push_back(ReadLayerData(q));
            set.InfoPartitions.push_back(ReadInfoPartition(q));
            set.LayerAttributes.push_back(ReadAttributes(q));
        }
        q.Close();
        // Only Layers gets the placeholder entry; InfoPartitions and LayerAttributes stay empty
        // when the project has no layers.
        if (set.Layers.empty()) set.Layers.assign(1, TLayerData{});
        Set = std::move(set);
        return true;
    } catch (...) {
        // Any exception from the query or the readers ends here with an empty message.
        ReportError("E1172", "TFRenderForm.InitializeInfoPartitions", "");
        return false;
    }
}

void InitializeInfoPartitions(TViewScene& Scene, const TTerrainLayerSet& Set) {
    Scene.InfoPartitions = Set.InfoPartitions;
}

// Has no handler of its own, so a database exception leaves TerrainDefinitions unchanged and
// passes to the caller.
void LoadTerrainDefinitions(TViewScene& Scene, int32_t FractalTID) {
    std::vector<TTerrainDefinition> list;
    TffQuery q(QStringLiteral("select * from tblFractalLayer where TID = :varTID order by intSurfaceID"));
    q.ParamByName(QStringLiteral("varTID")).SetAsInteger(FractalTID);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) list.push_back(ReadTerrainDefinition(q));
    q.Close();
    if (list.empty()) list.assign(1, TTerrainDefinition{});
    Scene.TerrainDefinitions = std::move(list);
}

// Area pixels are the id itself, line-only pixels the id plus LINE_LAYER_MARK, so the two ranges
// never overlap. The id must lie in 0 .. LINE_LAYER_MARK-1, and the result must stay below
// NO_LAYER_PIXEL, the value left for no layer.
bool MappingPixelOfLayer(int32_t LayerID, bool LineOnly, uint32_t& Pixel) {
    if (LayerID < 0 || uint32_t(LayerID) >= LINE_LAYER_MARK) return false;
    const uint32_t p = LineOnly ? uint32_t(LayerID) + LINE_LAYER_MARK : uint32_t(LayerID);
    if (p >= NO_LAYER_PIXEL) return false;
    Pixel = p;
    return true;
}

// Converts metres to map units by dividing by Scale, then to pixels with MappingResolution. With
// LineWidth 12, Scale 4 and resolution 1 the pen is 3 pixels. A width of 1 at Scale 10 gives 0.1,
// which rounds to 0 and is raised to the 1-pixel minimum.
int32_t MappingPenWidth(const TViewScene& Scene, double LineWidth) {
    const double pixels = LineWidth / Scene.Scale * Scene.MappingResolution;
    if (!std::isfinite(pixels)) AssertFail("DrawPolygon");
    return int32_t(std::max<int64_t>(1, Round(pixels)));
}

void TTerrainMapping::LoadLayerDisplayAttributes(const TTerrainLayerSet& Set) {
    LayerAttributes = Set.LayerAttributes;
}

// Grows the buffer one entry at a time only when VertexCount reaches its size; SetUpMappingBitmap
// presizes it to 255 entries, so growth starts with the 256th vertex of an object.
void TTerrainMapping::AddVertex(double X, double Y) {
    if (size_t(VertexCount) >= PolygonVertices.size()) PolygonVertices.resize(PolygonVertices.size() + 1);
    PolygonVertices[size_t(VertexCount)] = MakeDoublePoint(X, Y);
    ++VertexCount;
}

void TTerrainMapping::DrawPolygon(TViewScene& Scene, int32_t Kind, int32_t Count, int32_t AttributeIndex,
                                  int32_t LayerID) {
    try {
        if (Kind != 0 && Kind != 1) return; // model points and file links leave no mark
        QImage& bitmap = Scene.TerrainBitmap;
        if (bitmap.isNull()) return;
        // at() throws on an index outside LayerAttributes; the exception is caught below and
        // reported as a generic draw failure.
        const TLayerDisplayAttributes& a = LayerAttributes.at(size_t(AttributeIndex));
        uint32_t pixel = 0;
        if (!MappingPixelOfLayer(LayerID, a.LineOnly, pixel)) {
            // Each refused id is reported once per SetUpMappingBitmap, which clears the list,
            // however many of its objects arrive.
            if (std::find(m_refusedLayers.begin(), m_refusedLayers.end(), LayerID) == m_refusedLayers.end()) {
                m_refusedLayers.push_back(LayerID);
                ReportError("E1015", "TPanelGeo3D.DrawPolygon",
                            QStringLiteral("Layer id %1 cannot be held by the mapping bitmap, layer not drawn").arg(LayerID));
            }
            return;
        }
        // An area needs at least 3 points and a line at least 2. Count may not exceed the
        // collected vertices, because the loop below reads PolygonVertices up to Count.
        if (Count < (Kind == 0 ? 3 : 2) || Count > VertexCount) {
            ReportError("E1015", "TPanelGeo3D.DrawPolygon",
                        QStringLiteral("%1 of layer %2 with %3 points not drawn")
                            .arg(Kind == 0 ? QStringLiteral("Area") : QStringLiteral("Line"))
                            .arg(LayerID)
                            .arg(Count));
            return;
        }
        const int32_t w = bitmap.width(), h = bitmap.height();
        const int32_t pen = MappingPenWidth(Scene, a.LineWidth);
        // Compared with the larger side of the bitmap, so a pen that could cover the whole map in
        // one stroke is refused instead of overwriting every layer beneath it.
        if (pen > std::max(w, h)) {
            ReportError("E1015", "TPanelGeo3D.DrawPolygon",
                        QStringLiteral("Line width %1 of layer %2 wider than the map, not drawn").arg(a.LineWidth).arg(LayerID));
            return;
        }
        QPolygon points;
        points.reserve(Count);
        for (int32_t i = 0; i < Count; ++i) {
            const TDoublePoint v = PolygonVertices[size_t(i)];
            // One non-finite vertex drops the whole object, not just that point.
            if (!std::isfinite(v.X) || !std::isfinite(v.Y)) {
                ReportError("E1015", "TPanelGeo3D.DrawPolygon",
                            QStringLiteral("Vertex of layer %1 not a number, object not drawn").arg(LayerID));
                return;
            }
            // Vertex coordinates are scaled by the bitmap's width and height, so 0..1 spans the
            // map; (0.5, 0.25) on a 600 x 400 bitmap lands on pixel (300, 100).
            points << QPoint(Round32(w * v.X), Round32(h * v.Y));
        }
        // The fill always uses the plain id, while the pen uses the pixel from
        // MappingPixelOfLayer. They differ only for line-only layers, whose areas then get an
        // outline carrying the line mark and no fill.
        const uint32_t fill = uint32_t(LayerID);
        const QColor fillColor(int(fill & 0xFF), int(fill >> 8 & 0xFF), int(fill >> 16 & 0xFF));
        const QColor penColor(int(pixel & 0xFF), int(pixel >> 8 & 0xFF), int(pixel >> 16 & 0xFF));
        QPainter painter(&bitmap);
        // Without antialiasing every painted pixel takes exactly the pen or fill colour; blended
        // edge colours would read back as other layer ids.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(penColor, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (Kind == 0) {
            painter.setBrush(a.LineOnly ? QBrush(Qt::NoBrush) : QBrush(fillColor));
            // Odd-even filling leaves the regions where a self-crossing outline overlaps itself an
            // even number of times unfilled.
            painter.drawPolygon(points, Qt::OddEvenFill);
        } else {
            painter.drawPolyline(points);
        }
    } catch (...) {
        ReportError("E1015", "TPanelGeo3D.DrawPolygon", "Generic polygon draw");
    }
}

void TTerrainMapping::SetUpMappingBitmap(TViewScene& Scene, int32_t ProjectTID, const TTerrainLayerSet& Set,
                                         TRenderProgress* Progress) {
    TRenderProgress& sink = Progress ? *Progress : SilentProgress();
    try {
        m_refusedLayers.clear();
        // The bitmap side is the grid extent in metres, divided by Scale, times the resolution:
        // 100 columns at SpacingX 30, Scale 10 and resolution 2 give 600 pixels.
        const double w = Scene.Columns * (Scene.SpacingX / Scene.Scale) * Scene.MappingResolution;
        const double h = Scene.Rows * (Scene.SpacingZ / Scene.Scale) * Scene.MappingResolution;
        if (Scene.Columns < 2 || Scene.Rows < 2 || !(Scene.SpacingX > 0) || !(Scene.SpacingZ > 0) ||
            !(Scene.Scale > 0) || !(Scene.MappingResolution > 0) || !std::isfinite(w) || !std::isfinite(h) ||
            std::nearbyint(w) < 1 || std::nearbyint(h) < 1 || std::nearbyint(w) > MaxBitmapSide ||
            std::nearbyint(h) > MaxBitmapSide) {
            // A null bitmap makes every later DrawPolygon return at once, so the render continues
            // without surface mapping.
            Scene.TerrainBitmap = QImage();
            ReportError("E1016", "TPanelGeo3D.SetUpMappingBitmap",
                        QStringLiteral("Mapping bitmap setup: no bitmap for a grid of %1 x %2 points at spacing %3 x %4")
                            .arg(Scene.Columns).arg(Scene.Rows).arg(Scene.SpacingX).arg(Scene.SpacingZ));
            return;
        }
        Scene.TerrainBitmap = QImage(int(Round(w)), int(Round(h)), QImage::Format_RGB32);
        if (Scene.TerrainBitmap.isNull()) AssertFail("SetUpMappingBitmap");
        // White is the starting value of every pixel, left wherever no drawn layer reaches.
        Scene.TerrainBitmap.fill(QColor(255, 255, 255));

        LoadLayerDisplayAttributes(Set);
        // The 255 presized entries keep AddVertex from reallocating for ordinary objects;
        // VertexCount alone marks how many belong to the current object.
        PolygonVertices.assign(255, TDoublePoint{});
        VertexCount = 0;

        TffQuery q;
        q.SQLAdd(QStringLiteral(
            "select v.intLayerID, v.intPolygonID, v.intVertex, v.dblX, v.dblY, p.intPolygonType, t.intLayerOrder "
            "from tblTerrainLayerPolygon p, tblTerrainLayerPolygonVertex v, tblTerrainLayer t "));
        q.SQLAdd(QStringLiteral(
            "where p.TID = v.TID and p.TID = t.TID and t.intLayerID = v.intLayerID  and t.intLayerID = p.intLayerID "
            "and t.boolDrawLayer = 1 and p.intPolygonID = v.intPolygonID and p.TID = "));
        q.AppendId(ProjectTID);
        // The polygon id is in two of the tables: the order names its own.
        q.SQLAdd(QStringLiteral("order by t.intLayerOrder, v.intPolygonID, v.intVertex"));
        q.Open();
        // A query with no rows leaves the bitmap all white; stopping here also keeps the final
        // draw below from painting an object that has no vertices.
        if (q.IsEmpty()) return;

        int32_t object = 0, layer = 0, kind = 0, drawn = 0;
        // Looks up the attribute entry whose LayerID matches; an object of a layer with no entry
        // is skipped. Every eleventh object lets the sink process pending events.
        const auto draw = [&] {
            int32_t index = -1;
            for (size_t i = 0; i < LayerAttributes.size(); ++i)
                if (LayerAttributes[i].LayerID == layer) {
                    index = int32_t(i);
                    break;
                }
            if (index >= 0) DrawPolygon(Scene, kind, VertexCount, index, layer);
            if (++drawn % 11 == 0) sink.ProcessMessages();
        };
        bool first = true;
        for (q.First(); !q.Eof(); q.Next()) {
            const int32_t id = q.Fields(1).AsInteger();
            // A new polygon id means the previous object's vertices are complete: it is drawn
            // before the buffer is reset. Objects are told apart by polygon id alone, with layer
            // and kind taken from the object's first row.
            if (!first && id != object) {
                draw();
                VertexCount = 0;
            }
            if (first || id != object) {
                object = id;
                layer = q.Fields(0).AsInteger();
                kind = q.Fields(5).AsInteger();
                first = false;
            }
            AddVertex(q.Fields(3).AsFloat(), q.Fields(4).AsFloat());
        }
        // The loop only draws an object when the next one starts, so the last object is drawn
        // here.
        draw();
    } catch (...) {
        ReportError("E1016", "TPanelGeo3D.SetUpMappingBitmap", "Mapping bitmap setup");
    }
}

} // namespace o4
