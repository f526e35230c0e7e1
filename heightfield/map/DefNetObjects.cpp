// The vector objects of the map: areas, lines, model points and file links,
// their rows in the project database, their selection and the object and
// selection layers.
#include "heightfield/map/DefNet.h"
#include "heightfield/map/DefNetSupport.h"
#include "heightfield/map/ModelPlacement.h"
#include "heightfield/map/NewObjects.h"

#include "common/Colors.h"
#include "common/DelphiMath.h"
#include "common/EventPump.h"
#include "heightfield/map/circle.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"

#include <QDialog>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

namespace o4 {
using namespace defnet;
using o4db::TffQuery;

namespace {

// Draws and edits the map's vector objects: areas, lines, model points and file links. Each object
// is a row in tblTerrainLayerPolygon, its vertices are rows in tblTerrainLayerPolygonVertex, and
// both are keyed by the project TID. Vertex positions are stored as fractions of the canvas and
// converted with FractionToCanvas and CanvasToFraction. Mouse handlers write or change rows and
// set VectorsChanged; DrawPolygonLayer then wipes the object and selection bitmaps and redraws
// everything from the database. The handlers share the selection state (SelectedPolygonID,
// SelectedVertex, SelectionMarker, DragMarker) and the current layer's type and hit size, which
// SetCurrentLayer sets.
constexpr QRgb OpaqueBlack = 0xFF000000u;

using TIntParams = std::initializer_list<std::pair<const char*, int32_t>>;

// Every integer parameter in this module is bound here. A second call on the same query adds
// further parameters, as the vertex insert does with varLayerID.
void BindInts(TffQuery& q, TIntParams values) {
    for (const auto& [name, value] : values) q.ParamByName(QString::fromLatin1(name)).SetAsInteger(value);
}

// Runs a statement without a result.
void Exec(const QString& sql, TIntParams values) {
    TffQuery q(sql);
    BindInts(q, values);
    q.ExecSQL();
}

// The first column of the first row as an integer (0 for none or NULL).
int32_t ScalarInt(const QString& sql, TIntParams values) {
    TffQuery q(sql);
    BindInts(q, values);
    q.Open();
    // Callers rely on the 0 in three places. AddPolygonCoordinate adds one to a missing maximum,
    // so an object's first vertex gets number 1. DeleteObject reads a count of 0 as a missing
    // object row, and DeleteVertex reads it as a missing vertex row.
    const int32_t v = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return v;
}

using o4db::InTransaction;

// The stored colour is read with GetRValue and its siblings, so red sits in the low byte. Alpha is
// clamped, so an ObjectAlpha outside 0..255 still gives a valid colour. For example, 0x0000FF with
// alpha 300 becomes opaque red.
QRgb WithAlpha(uint32_t bgr, int alpha) {
    return qRgba(GetRValue(bgr), GetGValue(bgr), GetBValue(bgr), std::clamp(alpha, 0, 255));
}

// The hit size goes through VisibleHitSize here just as in SetCurrentLayer, so the drawn markers
// and the hit tests use the same size. The colour column is cast to uint32_t, which keeps its
// bits.
TMapLayerInfo LayerFromRow(const o4db::TDataSet& q) {
    TMapLayerInfo l;
    l.LayerID = q.FieldByName("intLayerID").AsInteger();
    l.LayerType = q.FieldByName("intLayerType").AsInteger();
    l.Color = uint32_t(q.FieldByName("lngLandscapeColor").AsInteger());
    l.DrawLayer = q.FieldByName("boolDrawLayer").AsBoolean();
    l.ShowLayer = q.FieldByName("boolShowLayer").AsBoolean();
    l.ShowProximity = q.FieldByName("boolShowProximity").AsBoolean();
    l.ProximityDistance = q.FieldByName("dblProximityDistance").AsFloat();
    l.HitSize = VisibleHitSize(q.FieldByName("intHitSize").AsInteger());
    return l;
}

// ReadLayer and LoadLayerCache share this column list, so both fill TMapLayerInfo the same way.
// Callers append their own where and order clauses.
const QString LayerColumns = QStringLiteral(
    "select intLayerID, intLayerType, lngLandscapeColor, boolDrawLayer, boolShowLayer, boolShowProximity, "
    "dblProximityDistance, intHitSize from tblTerrainLayer");

std::optional<TMapLayerInfo> ReadLayer(int32_t tid, int32_t layerId) {
    TffQuery q(LayerColumns + " where TID = :varTID and intLayerID = :varLayerID");
    BindInts(q, {{"varTID", tid}, {"varLayerID", layerId}});
    q.Open();
    // When no layer row exists for the project and id, DrawPolygon and DrawFile draw nothing.
    if (q.Eof()) return std::nullopt;
    return LayerFromRow(q);
}

// Holds the vertex's own canvas pixel, so the selection marker is drawn on the vertex rather than
// at the click point.
struct TVertexHit {
    int32_t PolygonID = -1;
    int32_t Vertex = -1;
    QPoint Pixel;
};

bool Within(QPoint a, int32_t x, int32_t y, int32_t reach) {
    // This is a square test, not a circle. With reach 4, a vertex at (10,10) is hit by any click
    // from (6,6) to (14,14), edges included.
    return std::abs(a.x() - x) <= reach && std::abs(a.y() - y) <= reach;
}

// Pictures and media files are kept as bare names in the project's file folder.
QString ProjectFileDir(int32_t tid) {
    TffQuery q("select strFileDir from tblMain where TID = :varTID");
    BindInts(q, {{"varTID", tid}});
    q.Open();
    // Gives an empty string when the project row is missing.
    return q.Eof() ? QString() : q.FieldByName("strFileDir").AsString();
}

const QString PictureFilter = QStringLiteral("JPG file (*.jpg)|*.jpg");
const QString MediaFilter = QStringLiteral("AVI file (*.avi)|*.avi|MP3 file (*.mp3)|*.mp3|WAV file (*.wav)|*.wav");

// Any result other than QDialog::Accepted cancels the operation that showed the dialog.
bool Accepted(int result) { return result == QDialog::Accepted; }

} // namespace

// ---------------------------------------------------------------- layers

void TDefineNet::SetCurrentLayer(int32_t layerId) {
    // A selection belongs to its layer. Its marker goes before the marker size
    // changes, so it is cleared at the size it was drawn with, also when the
    // selection itself was already dropped (ClearSelection leaves the marker).
    if (layerId != CurrentLayerID) {
        ClearSelectionMarker(SelectionMarker);
        if (SelectedPolygonID >= 0) {
            ClearSelection();
            // The popup message is sent only when an object was actually selected, and always with
            // the polygon kind.
            SendPopupMenuMsg(false, skPolygon);
        }
        // The vertex number referred to an object of the old layer, so it is dropped.
        SelectedVertex = -1;
    }
    CurrentLayerID = layerId;
    // The defaults are set before the query, so a missing layer row or a failed query leaves type
    // -1 and the default hit size. With type -1, SelectObjectAt searches only file links and
    // creates nothing on an empty click.
    CurrentLayerType = -1;
    CurrentHitSize = DefaultHitSize;
    try {
        TffQuery q("select intLayerType, intHitSize from tblTerrainLayer where TID = :varTID and intLayerID = :varLayerID");
        BindInts(q, {{"varTID", CurrentTID}, {"varLayerID", layerId}});
        q.Open();
        if (!q.Eof()) {
            CurrentLayerType = q.FieldByName("intLayerType").AsInteger();
            CurrentHitSize = VisibleHitSize(q.FieldByName("intHitSize").AsInteger());
        }
    } catch (const std::exception&) {
        // The layer keeps the defaults.
    }
}

void TDefineNet::LoadLayerCache() {
    // The cache is reread on every call, so layer changes made since the last draw are picked up.
    LayerCache.clear();
    // The rows are ordered by intLayerID because CacheIndex binary-searches this vector.
    TffQuery q(LayerColumns + " where TID = :varTID order by intLayerID");
    BindInts(q, {{"varTID", CurrentTID}});
    q.Open();
    for (; !q.Eof(); q.Next()) LayerCache.push_back(LayerFromRow(q));
}

namespace {
int32_t CacheIndex(const std::vector<TMapLayerInfo>& cache, int32_t layerId) {
    // lower_bound needs the cache sorted by ascending LayerID, as LoadLayerCache leaves it.
    const auto it = std::lower_bound(cache.begin(), cache.end(), layerId,
                                     [](const TMapLayerInfo& l, int32_t id) { return l.LayerID < id; });
    // Returns -1 when the id is absent. With ids {2,5,9}, id 5 gives 1, while id 6 gives -1
    // because the iterator lands on 9.
    return it != cache.end() && it->LayerID == layerId ? int32_t(it - cache.begin()) : -1;
}
} // namespace

// ---------------------------------------------------------------- the object layer

void TDefineNet::DrawPolygonLayer() {
    Guarded("DrawPolygonLayer", [&] {
        // The bitmaps are kept as they are until some edit sets VectorsChanged.
        if (!VectorsChanged) return;
        // The selection layer is wiped together with the object layer, so the marker must be drawn
        // again below.
        for (int layer : {mlObjects, mlSelection})
            if (!LayerBitmap(layer).isNull()) LayerBitmap(layer).fill(Qt::transparent);
        // Without a project, both layers stay empty.
        if (CurrentTID >= 0) {
            DrawAllObjects();
            if (ShowFileLinks) DrawFileLinks();
        }
        VectorsChanged = false;
        // A vertex selected but not dragged has its marker where it was hit.
        if (SelectedPolygonID >= 0) ShowSelectionMarker(DragMarker == QPoint(-100, -100) ? SelectionMarker : DragMarker);
        update();
    });
}

void TDefineNet::DrawAllObjects() {
    TBusyCursor cursor;
    LoadLayerCache();
    // One joined query returns every vertex on layers with boolDrawLayer set. Each object's
    // vertices come out as consecutive rows, and objects with a lower intLayerOrder are drawn
    // first, so later layers paint over them.
    TffQuery q(
        "select v.intLayerID, v.intPolygonID, v.intVertex, v.dblX, v.dblY, p.intPolygonType, l.intLayerOrder\n"
        "from tblTerrainLayerPolygonVertex v, tblTerrainLayerPolygon p, tblTerrainLayer l\n"
        "where v.TID = :varTID and p.TID = v.TID and p.intPolygonID = v.intPolygonID\n"
        "and l.TID = v.TID and l.intLayerID = v.intLayerID and l.boolDrawLayer <> 0\n"
        "order by l.intLayerOrder, v.intPolygonID, v.intVertex");
    BindInts(q, {{"varTID", CurrentTID}});
    q.Open();
    // The column indexes are looked up once, so the loop reads fields by position instead of by
    // name for every row.
    const int fLayer = q.FieldByName("intLayerID").Index(), fPolygon = q.FieldByName("intPolygonID").Index();
    const int fX = q.FieldByName("dblX").Index(), fY = q.FieldByName("dblY").Index();
    const int fType = q.FieldByName("intPolygonType").Index();
    int drawn = 0;
    while (!q.Eof()) {
        const int32_t polygon = q.Fields(fPolygon).AsInteger();
        const int32_t layer = q.Fields(fLayer).AsInteger();
        const auto type = TPolygonType(q.Fields(fType).AsInteger());
        // VertexBuffer is reused for every object. DrawPolygon reads it when it receives a vertex
        // count of zero or more.
        VertexBuffer.clear();
        // The inner loop consumes rows until the polygon id changes, and the outer loop resumes at
        // that row. With polygon ids 4,4,4,7, the first pass collects three vertices and stops on
        // the row for 7.
        for (; !q.Eof() && q.Fields(fPolygon).AsInteger() == polygon; q.Next())
            VertexBuffer.push_back(MakeDoublePoint(q.Fields(fX).AsFloat(), q.Fields(fY).AsFloat()));
        // Objects whose layer is missing from the cache are skipped. Passing the cache index
        // spares DrawPolygon a layer query.
        const int32_t index = CacheIndex(LayerCache, layer);
        if (index >= 0) DrawPolygon(polygon, type, layer, index, int32_t(VertexBuffer.size()));
        // Pending events run after every eleventh object.
        if (++drawn % 11 == 0) TEventPump::Pump();
    }
}

// Each of the three trailing inputs can mean "look it up". A negative layerId is read from the
// object row. A layerIndex outside the cache reads the layer row. A negative vertexCount reads the
// vertices from the database instead of VertexBuffer. ObjectRelease passes -1 for all three.
void TDefineNet::DrawPolygon(int32_t polygonId, TPolygonType type, int32_t layerId, int32_t layerIndex,
                             int32_t vertexCount) {
    Guarded("DrawPolygon", [&] {
        if (layerId < 0) {
            TffQuery q("select intLayerID from tblTerrainLayerPolygon where TID = :varTID and intPolygonID = :varPolygonID");
            BindInts(q, {{"varTID", CurrentTID}, {"varPolygonID", polygonId}});
            q.Open();
            if (q.Eof()) return; // no such object
            layerId = q.Fields(0).AsInteger();
        }
        TMapLayerInfo layer;
        if (layerIndex >= 0 && layerIndex < int32_t(LayerCache.size())) {
            layer = LayerCache[size_t(layerIndex)];
        } else {
            const auto row = ReadLayer(CurrentTID, layerId);
            if (!row) return;
            layer = *row;
        }
        // Objects on layers that are not drawn or not shown are skipped, even when their vertices
        // were already read.
        if (!layer.DrawLayer || !layer.ShowLayer) return;
        QImage& bitmap = LayerBitmap(mlObjects);
        if (bitmap.isNull()) return;

        std::vector<TDoublePoint> fromDb;
        const std::vector<TDoublePoint>* vertices = &VertexBuffer;
        // The count is capped at the buffer size, so a stale count cannot read past VertexBuffer.
        size_t count = std::min(size_t(std::max(vertexCount, 0)), VertexBuffer.size());
        if (vertexCount < 0) {
            TffQuery q("select dblX, dblY from tblTerrainLayerPolygonVertex where TID = :varTID and intPolygonID = "
                       ":varPolygonID order by intVertex");
            BindInts(q, {{"varTID", CurrentTID}, {"varPolygonID", polygonId}});
            q.Open();
            for (; !q.Eof(); q.Next()) fromDb.push_back(MakeDoublePoint(q.Fields(0).AsFloat(), q.Fields(1).AsFloat()));
            vertices = &fromDb;
            count = fromDb.size();
        }
        if (count == 0) return;

        const QRgb colour = WithAlpha(layer.Color, ObjectAlpha);
        QPolygon shape;
        for (size_t i = 0; i < count; ++i) {
            const QPoint p = FractionToCanvas((*vertices)[i]);
            // Model objects add no outline and no vertex handles; only their last vertex is used
            // below.
            if (type == ptModel) continue;
            shape << p;
            if (ShowVertexHandles)
                DrawCircle(bitmap, WithAlpha(0, ObjectAlpha), 0, p.x(), p.y(), 3, 3, false, true, false, false);
        }
        // Other object types, such as file links, draw nothing here; DrawFile draws them.
        if (type == ptArea || type == ptLine) {
            QPainter painter(&bitmap);
            painter.setPen(QPen(QColor::fromRgba(colour), 1));
            if (type == ptArea) {
                painter.setBrush(QColor::fromRgba(colour));
                painter.drawPolygon(shape);
            } else {
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(shape);
            }
        } else if (type == ptModel) {
            const QPoint p = FractionToCanvas((*vertices)[count - 1]);
            // The proximity radius is pixels per world unit times ProximityDistance. A
            // 1000-pixel-wide bitmap over a world 500 wide gives 2 pixels per unit, so a distance
            // of 30 draws a radius of 60. The WorldSizeX check avoids dividing by zero.
            if (layer.ShowProximity && Grid.WorldSizeX > 0) {
                const float r = float(bitmap.width() / Grid.WorldSizeX * layer.ProximityDistance);
                // The proximity area is filled green at a third of the object alpha, so it stays
                // fainter than the point itself.
                DrawCircle(bitmap, OpaqueBlack, qRgba(0, 255, 0, std::clamp(ObjectAlpha / 3, 0, 255)), p.x(), p.y(), r,
                           r, true, true, false, false);
            }
            // The marker size of the point's own layer, not of the layer being edited.
            const float r = float(layer.HitSize * 0.71);
            // The point is drawn after its proximity circle, so it stays on top.
            DrawCircle(bitmap, OpaqueBlack, colour, p.x(), p.y(), r, r, true, true, false, false);
        }
        update();
    });
}

void TDefineNet::DrawModelPoints() {
    // Model points are painted over the current object bitmap without clearing it, so they show at
    // once after an insert.
    LoadLayerCache();
    TffQuery q("select intPolygonID, intLayerID from tblTerrainLayerPolygon where TID = :varTID and intPolygonType = "
               ":varType order by intPolygonOrder desc");
    BindInts(q, {{"varTID", CurrentTID}, {"varType", ptModel}});
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const int32_t layer = q.Fields(1).AsInteger();
        const int32_t index = CacheIndex(LayerCache, layer);
        // The vertex count is -1 because VertexBuffer is not filled here; DrawPolygon reads each
        // point's vertex itself.
        if (index >= 0) DrawPolygon(q.Fields(0).AsInteger(), ptModel, layer, index, -1);
    }
}

void TDefineNet::DrawFileLinks() {
    TffQuery q("select intPolygonID, intLayerID from tblTerrainLayerPolygon where TID = :varTID and intPolygonType = "
               ":varType order by intPolygonOrder desc");
    BindInts(q, {{"varTID", CurrentTID}, {"varType", ptFileLink}});
    q.Open();
    for (; !q.Eof(); q.Next()) {
        DrawFile(q.Fields(0).AsInteger(), q.Fields(1).AsInteger());
        // Events are pumped after every link, since each DrawFile runs two queries of its own.
        TEventPump::Pump();
    }
}

void TDefineNet::DrawFile(int32_t polygonId, int32_t layerId) {
    Guarded("DrawFile", [&] {
        const auto layer = ReadLayer(CurrentTID, layerId);
        // Only layers of type 7 and 8 carry drawable file links. Layer type 7 gets the photo icon
        // and the blue outline, and type 8 gets the media icon and the red outline.
        if (!layer || !layer->DrawLayer || (layer->LayerType != 7 && layer->LayerType != 8)) return;
        TffQuery q("select dblX, dblY from tblTerrainLayerPolygonVertex where TID = :varTID and intPolygonID = "
                   ":varPolygonID order by intVertex");
        BindInts(q, {{"varTID", CurrentTID}, {"varPolygonID", polygonId}});
        q.Open();
        // Only the first vertex positions a file link; an object with no vertices is not drawn.
        if (q.Eof()) return;
        QImage& bitmap = LayerBitmap(mlObjects);
        if (bitmap.isNull()) return;
        const QPoint p = FractionToCanvas(MakeDoublePoint(q.Fields(0).AsFloat(), q.Fields(1).AsFloat()));
        const bool photo = layer->LayerType == 7;
        const QImage& icon = photo ? PhotoIcon : MediaIcon;
        const int32_t hit = layer->HitSize;
        if (!icon.isNull()) {
            QPainter painter(&bitmap);
            // ObjectAlpha is scaled to an opacity between 0 and 1, so 128 gives about 0.5.
            painter.setOpacity(std::clamp(ObjectAlpha, 0, 255) / 255.0);
            // The icon's top-left corner sits hit pixels left of and above the point.
            painter.drawImage(QPoint(p.x() - hit, p.y() - hit), icon);
        } else {
            const QRgb outline = photo ? qRgba(0, 0, 255, std::clamp(ObjectAlpha, 0, 255))
                                       : qRgba(255, 0, 0, std::clamp(ObjectAlpha, 0, 255));
            // When no icon is loaded, a circle in the layer colour takes its place.
            const float r = float(hit * 0.71);
            DrawCircle(bitmap, outline, WithAlpha(layer->Color, ObjectAlpha), p.x(), p.y(), r, r, true, true, false,
                       false);
        }
        update();
    });
}

// ---------------------------------------------------------------- creating objects

namespace {
// Appends the object row under a new id and selects it; -1 without a project
// or a layer. Raises on failure.
int32_t AppendObjectRow(TDefineNet& map, TPolygonType type, double size = 0, double rotation = 0,
                        const QString& file = QString()) {
    // Without a layer or a project, SelectedPolygonID keeps its old value.
    if (map.CurrentLayerID == -1 || map.CurrentTID < 0) return -1;
    const int32_t id = o4db::AppendObject({map.CurrentTID, map.CurrentLayerID, type, size, rotation, file});
    // Selecting the new id is what lets AddPolygonCoordinate add vertices to it, since it writes
    // to SelectedPolygonID.
    map.SelectedPolygonID = id;
    return id;
}

// The object row and its first vertex; both or neither are written. -1 when
// nothing was written for want of a layer or an id.
int32_t InsertObject(TDefineNet& map, TPolygonType type, QPoint pixel, double size = 0, double rotation = 0,
                     const QString& file = QString()) {
    int32_t id = -1;
    WriteNewObject(
        [&] {
            id = AppendObjectRow(map, type, size, rotation, file);
            // The first vertex is written only after the object row exists. The pixel is converted
            // to a canvas fraction inside AddPolygonCoordinate.
            if (id >= 0) map.AddPolygonCoordinate(pixel.x(), pixel.y());
        },
        &map);
    return id;
}
} // namespace

// Writes an object row without any vertex. A failure comes back as -1 instead of an exception.
int32_t TDefineNet::CreatePolygonRecord(TPolygonType type) {
    int32_t id = -1;
    try {
        WriteNewObject([&] { id = AppendObjectRow(*this, type); }, this);
    } catch (const std::exception&) {
        return -1;
    }
    return id;
}

void TDefineNet::AddPolygonCoordinate(int32_t x, int32_t y) {
    // A vertex always belongs to a written object.
    if (CurrentLayerID == -1 || CurrentTID < 0 || SelectedPolygonID < 0) return;
    Guarded("AddPolygonCoordinate", [&] {
        // The new vertex number is the current maximum plus one. Because ScalarInt turns a missing
        // maximum into 0, an object's first vertex gets 1. The renumbering in InsertVertexNextTo
        // and DeleteVertex keeps the numbers consecutive.
        const int32_t vertex = ScalarInt("select max(intVertex) from tblTerrainLayerPolygonVertex where TID = :varTID and "
                                         "intPolygonID = :varPolygonID",
                                         {{"varTID", CurrentTID}, {"varPolygonID", SelectedPolygonID}}) + 1;
        // The position is stored as a fraction of the canvas, and FractionToCanvas turns it back
        // into pixels when drawing.
        const TDoublePoint f = CanvasToFraction(QPoint(x, y));
        TffQuery q("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX, dblY)\n"
                   "values (:varTID, :varLayerID, :varPolygonID, :varVertex, :varX, :varY)");
        BindInts(q, {{"varTID", CurrentTID},
                     {"varLayerID", CurrentLayerID},
                     {"varPolygonID", SelectedPolygonID},
                     {"varVertex", vertex}});
        q.ParamByName("varX").SetAsFloat(f.X);
        q.ParamByName("varY").SetAsFloat(f.Y);
        q.ExecSQL();
        VectorsChanged = true;
    });
}

namespace {
void ShowRubberLine(TDefineNet& map) {
    // Draws the path placed so far plus the current end point. Before the path has any point, the
    // line starts at LineAnchor.
    QPolygon line = map.NewObjectPath.isEmpty() ? QPolygon({map.LineAnchor}) : map.NewObjectPath;
    line << map.LineEnd;
    map.SetTransient(tsRubberLine, {line, false, true, Qt::black, 1});
}

// The press of the area and line tools.
void ObjectPress(TDefineNet& map, bool& pending, TPolygonType type, Qt::MouseButton button, QPoint p) {
    if (button != Qt::LeftButton) return;
    map.VectorsChanged = true;
    // A pending flag means this press starts a new object: the old path and selection are dropped,
    // and the object row is written with this point as its first vertex.
    if (pending) {
        pending = false;
        map.NewObjectPath.clear();
        map.SelectedPolygonID = -1;
        try {
            // The point joins the path only when the object and its vertex were written.
            if (InsertObject(map, type, p) >= 0) map.NewObjectPath << p;
        } catch (const EAssertionFailed&) {
            throw; // the vertex could not be written (the object row went with it)
        } catch (const std::exception&) {
            // The object row could not be written.
        }
        // Anchor and end both start at the press point, so the rubber line begins with zero
        // length.
        map.LineAnchor = map.LineEnd = p;
    } else {
        // On later presses, each segment starts where the previous one ended.
        map.LineAnchor = map.LineEnd;
        map.LineEnd = p;
    }
    ShowRubberLine(map);
}
} // namespace

void TDefineNet::TerrainPolygonPress(Qt::MouseButton button, int32_t x, int32_t y) {
    // Areas and lines keep separate pending flags, so each tool tracks its own unfinished object.
    ObjectPress(*this, NewPolygonPending, ptArea, button, QPoint(x, y));
}

void TDefineNet::TerrainLinePress(Qt::MouseButton button, int32_t x, int32_t y) {
    ObjectPress(*this, NewLinePending, ptLine, button, QPoint(x, y));
}

void TDefineNet::RubberLineMove(int32_t x, int32_t y) {
    // Setting VectorsChanged makes the next DrawPolygonLayer redraw the objects under the moving
    // line.
    LineEnd = QPoint(x, y);
    VectorsChanged = true;
    ShowRubberLine(*this);
}

namespace {
void ObjectRelease(TDefineNet& map, bool& pending, TPolygonType type, Qt::MouseButton button, QPoint p) {
    if (button == Qt::LeftButton) {
        // The path is extended only when an object was selected before the call and a layer
        // exists. AddPolygonCoordinate checks the same conditions before writing.
        const int32_t before = map.SelectedPolygonID;
        map.AddPolygonCoordinate(p.x(), p.y());
        if (before >= 0 && map.CurrentLayerID != -1) map.NewObjectPath << p;
        return;
    }
    // Any other button finishes the object. The next left press then starts a new one, and the
    // finished object is drawn straight from the database.
    map.VectorsChanged = true;
    pending = true;
    // Every -1 makes DrawPolygon look up the layer, the layer row and the vertices, because
    // VertexBuffer does not hold this object. With no selection, the lookup finds no row and
    // nothing is drawn.
    map.DrawPolygon(map.SelectedPolygonID, type, -1, -1, -1);
    if (type == ptArea) map.update();
    map.ClearSelection();
    // Only areas started through StartNewPolygonConfirm switch back to the select tool when
    // finished.
    if (type == ptArea && map.ReturnToSelect) {
        map.ReturnToSelect = false;
        map.CurrentTool = etSelect;
    }
    map.NewObjectPath.clear();
    map.ClearTransient(tsRubberLine);
}
} // namespace

void TDefineNet::StopTerrainPolygon(Qt::MouseButton button, int32_t x, int32_t y) {
    Guarded("StopTerrainPolygon", [&] { ObjectRelease(*this, NewPolygonPending, ptArea, button, QPoint(x, y)); });
}

void TDefineNet::StopTerrainLine(Qt::MouseButton button, int32_t x, int32_t y) {
    Guarded("StopTerrainLine", [&] { ObjectRelease(*this, NewLinePending, ptLine, button, QPoint(x, y)); });
}

void TDefineNet::StartNewPolygonConfirm(int32_t x, int32_t y) {
    if (o4ui::MessageDlg("Add new terrain polygon?", o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, this) !=
        o4ui::mrYes)
        return;
    // Setting ReturnToSelect makes finishing this area switch back to the select tool. The press
    // then starts the area at the clicked point.
    ReturnToSelect = true;
    SetToolInUse(etTerrainPolygon, nullptr);
    TerrainPolygonPress(Qt::LeftButton, x, y);
}

void TDefineNet::DoModel(int32_t x, int32_t y) {
    Guarded("DoModel", [&] {
        IModelPlacementDialog* dialog = ModelPlacementDialog;
        // Nothing is written when there is no placement dialog or when it is not accepted.
        if (!dialog || !Accepted(o4ui::ExecDialog(dialog->Dialog()))) return;
        // The model size and azimuth from the dialog are stored on the object row.
        InsertObject(*this, ptModel, QPoint(x, y), dialog->ModelSize(), dialog->Azimuth());
        VectorsChanged = true;
        DrawModelPoints();
    });
}

void TDefineNet::AddModelConfirm(int32_t x, int32_t y) {
    if (o4ui::MessageDlg("Add new model?", o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, this) != o4ui::mrYes)
        return;
    // Both values stay 0 when the current layer has no row.
    double size = 0, rotation = 0;
    try {
        TffQuery q("select dblModelDefaultSize, dblModelDefaultRotation from tblTerrainLayer where TID = :varTID and "
                   "intLayerID = :varLayerID");
        BindInts(q, {{"varTID", CurrentTID}, {"varLayerID", CurrentLayerID}});
        q.Open();
        if (!q.Eof()) {
            size = q.Fields(0).AsFloat();
            rotation = q.Fields(1).AsFloat();
        }
        const int32_t id = InsertObject(*this, ptModel, QPoint(x, y), size, rotation);
        DrawModelPoints();
        VectorsChanged = true;
        // When no object was written, nothing is selected and no edit message is sent.
        if (id < 0) return;
        SelectedPolygonID = id;
        // The marker is set to the click point, and DblClickSelect passes it with the edit message
        // for the new model.
        SelectionMarker = QPoint(x, y);
    } catch (const std::exception&) {
        return;
    }
    DblClickSelect();
}

void TDefineNet::DoFile(int32_t x, int32_t y) {
    Guarded("DoFile", [&] {
        if (CurrentLayerID < 0 || CurrentTID < 0) return;
        const QString folder = ProjectFileDir(CurrentTID);
        // The layer type is read from the database rather than from CurrentLayerType. A missing
        // layer row gives 0, which matches neither file type, so nothing happens.
        const int32_t type =
            ScalarInt("select intLayerType from tblTerrainLayer where TID = :varTID and intLayerID = :varLayerID",
                      {{"varTID", CurrentTID}, {"varLayerID", CurrentLayerID}});
        o4ui::TFileDialogOptions options;
        if (type == 7) options.Filter = PictureFilter;
        else if (type == 8) options.Filter = MediaFilter;
        else return;
        options.InitialDir = folder;
        options.MustExist = true;
        const QString chosen = o4ui::OpenFileDialog(options, this);
        if (chosen.isEmpty()) return;
        // Only the file's name is stored, not its folder.
        InsertObject(*this, ptFileLink, QPoint(x, y), 0, 0, QFileInfo(chosen).fileName());
        DrawFileLinks();
        VectorsChanged = true;
    });
}

void TDefineNet::FileConfirm(int32_t x, int32_t y, int32_t layerType) {
    // Any layer type other than 7 gets the audio question. DoFile picks the filter by the type
    // stored in the database.
    const QString text = layerType == 7 ? QStringLiteral("Select image from file?") : QStringLiteral("Select audio from file?");
    if (o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, this) == o4ui::mrYes) DoFile(x, y);
}

// ---------------------------------------------------------------- selection

namespace {
// The first vertex within reach among the current layer's objects of one type.
std::optional<TVertexHit> HitVertex(const TDefineNet& map, TPolygonType type, int32_t x, int32_t y) {
    // The rows are ordered by object and vertex, so when several vertices are within
    // CurrentHitSize, the lowest-numbered object wins. Only the current layer is searched.
    TffQuery q("select v.intPolygonID, v.intVertex, v.dblX, v.dblY\n"
               "from tblTerrainLayerPolygonVertex v, tblTerrainLayerPolygon p\n"
               "where p.TID = :varTID and p.intLayerID = :varLayerID and p.intPolygonType = :varType\n"
               "and v.TID = p.TID and v.intPolygonID = p.intPolygonID\n"
               "order by v.intPolygonID, v.intVertex");
    BindInts(q, {{"varTID", map.CurrentTID}, {"varLayerID", map.CurrentLayerID}, {"varType", type}});
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const QPoint pixel = map.FractionToCanvas(MakeDoublePoint(q.Fields(2).AsFloat(), q.Fields(3).AsFloat()));
        if (Within(pixel, x, y, map.CurrentHitSize)) return TVertexHit{q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), pixel};
    }
    return std::nullopt;
}
} // namespace

void TDefineNet::SelectObjectAt(Qt::MouseButton button, int32_t x, int32_t y) {
    // Resetting Dragged means a DropSelected that follows this press does not redraw.
    Dragged = false;
    if (button != Qt::LeftButton) return;
    if (SelectedPolygonID >= 0) {
        ClearSelectionMarker(SelectionMarker);
        ClearSelection();
        // The popup message carries the file-link kind whatever kind of object was selected.
        SendPopupMenuMsg(false, skFileLink);
    }
    SelectedVertex = -1;
    ClearSelection();
    std::optional<TVertexHit> hit;
    TSelectionKind kind = skPolygon;
    // The layer type decides the search. Type 3 searches model points only. Types 0 and 4 search
    // areas and then lines. Every other type, including -1, searches file links.
    if (CurrentTID >= 0) {
        try {
            const int32_t t = CurrentLayerType;
            if (t == 3) {
                hit = HitVertex(*this, ptModel, x, y);
                kind = skModel;
            }
            if (!hit && t != 0 && t != 3 && t != 4) {
                hit = HitVertex(*this, ptFileLink, x, y);
                kind = skFileLink;
            }
            if (!hit && (t == 0 || t == 4)) {
                hit = HitVertex(*this, ptArea, x, y);
                kind = skPolygon;
                if (!hit) {
                    hit = HitVertex(*this, ptLine, x, y);
                    kind = skLine;
                }
            }
        } catch (const std::exception&) {
            return; // the search failed: nothing is selected
        }
    }
    if (hit) {
        SelectedPolygonID = hit->PolygonID;
        SelectedVertex = hit->Vertex;
        // The marker is placed on the vertex's pixel, not on the click point.
        SelectionMarker = hit->Pixel;
        ShowSelectionMarker(SelectionMarker);
        SendPopupMenuMsg(true, kind);
        EnableUndo();
        return;
    }
    DisableUndo();
    // A click on empty space creates an object only when CreateOnEmptyClick is set, and only for
    // layer types 3, 4, 7 and 8.
    if (!CreateOnEmptyClick) return;
    switch (CurrentLayerType) {
    case 3: AddModelConfirm(x, y); break;
    case 4: StartNewPolygonConfirm(x, y); break;
    case 7: FileConfirm(x, y, 7); break;
    case 8: FileConfirm(x, y, 8); break;
    default: break;
    }
}

namespace {
// Does nothing when no object is selected. For areas and lines, the marker is erased and
// SelectedVertex reset only when a vertex was selected. For models and file links, the marker is
// always erased and the vertex number is kept.
void Deselect(TDefineNet& map, TSelectionKind kind, bool clearVertex) {
    if (map.SelectedPolygonID < 0) return;
    if (!clearVertex) map.ClearSelectionMarker(map.SelectionMarker);
    map.ClearSelection();
    if (clearVertex && map.SelectedVertex >= 0) {
        map.SelectedVertex = -1;
        map.ClearSelectionMarker(map.SelectionMarker);
    }
    map.SendPopupMenuMsg(false, kind);
}
} // namespace

void TDefineNet::DeselectPolygon() { Deselect(*this, skPolygon, true); }
void TDefineNet::DeselectLine() { Deselect(*this, skLine, true); }
void TDefineNet::DeselectModel() { Deselect(*this, skModel, false); }
void TDefineNet::DeselectFileLink() { Deselect(*this, skFileLink, false); }

void TDefineNet::ShowSelectionMarker(QPoint p) {
    QImage& layer = LayerBitmap(mlSelection);
    if (layer.isNull()) return;
    QPainter painter(&layer);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // The square reaches CurrentHitSize on every side. With hit size 5 at (100,100), it spans
    // (95,95) to (105,105).
    painter.drawRect(QRect(QPoint(p.x() - CurrentHitSize, p.y() - CurrentHitSize),
                           QPoint(p.x() + CurrentHitSize, p.y() + CurrentHitSize)));
    update();
}

void TDefineNet::ClearSelectionMarker(QPoint p) {
    QImage& layer = LayerBitmap(mlSelection);
    if (layer.isNull()) return;
    // The erased square reaches three pixels beyond the drawn one. It must be erased with the same
    // CurrentHitSize that drew it.
    const int half = CurrentHitSize + 3;
    QPainter painter(&layer);
    // Source composition replaces the pixels with transparency; filling with a transparent colour
    // under the default mode would leave them unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(p.x() - half, p.y() - half), QPoint(p.x() + half, p.y() + half)), Qt::transparent);
    update();
}

void TDefineNet::ClearSelection() {
    ClearSelectionMarker(DragMarker);
    SelectedPolygonID = -1;
    // Only the drag marker is erased here. SelectedVertex and SelectionMarker keep their values.
    DragMarker = QPoint(-100, -100);
}

void TDefineNet::DragSelected(int32_t x, int32_t y) {
    if (SelectedPolygonID < 0) return;
    VectorsChanged = true;
    // Each move writes the vertex's new position to the database at once. When the write fails,
    // the old marker is already erased and Dragged keeps its value.
    ClearSelectionMarker(DragMarker);
    try {
        const TDoublePoint f = CanvasToFraction(QPoint(x, y));
        TffQuery q("update tblTerrainLayerPolygonVertex set dblX = :varX, dblY = :varY\n"
                   "where TID = :varTID and intPolygonID = :varPolygonID and intVertex = :varVertex");
        q.ParamByName("varX").SetAsFloat(f.X);
        q.ParamByName("varY").SetAsFloat(f.Y);
        BindInts(q, {{"varTID", CurrentTID}, {"varPolygonID", SelectedPolygonID}, {"varVertex", SelectedVertex}});
        q.ExecSQL();
    } catch (const std::exception&) {
        return;
    }
    SelectionMarker = QPoint(x, y);
    Dragged = true;
    ShowSelectionMarker(SelectionMarker);
    // DragMarker records where the marker was drawn, so the next move erases it there and
    // DrawPolygonLayer redraws it at the drop point.
    DragMarker = SelectionMarker;
}

void TDefineNet::DropSelected() {
    // The object layer is redrawn only after a drag succeeded.
    if (!Dragged) return;
    VectorsChanged = true;
    Dragged = false;
    DrawPolygonLayer();
    update();
}

void TDefineNet::DblClickSelect() {
    Guarded("DblClickSelect", [&] {
        if (SelectedPolygonID < 0) return;
        // The first parameter packs the object id with the layer type; the second packs the
        // marker's y and then its x.
        SendMapMessage(MSG_MAP_EDIT_OBJECT, MakeMapParam(SelectedPolygonID, CurrentLayerType),
                       MakeMapParam(SelectionMarker.y(), SelectionMarker.x()));
        DropSelected();
        ClearSelection();
    });
}

// ---------------------------------------------------------------- deleting

namespace {
// The object row and its vertices, in one transaction; nothing when the object row is missing.
void DeleteObject(int32_t tid, int32_t polygonId) {
    // The vertices are deleted before the object row, both inside one transaction.
    InTransaction([&] {
        const TIntParams key = {{"varTID", tid}, {"varPolygonID", polygonId}};
        if (ScalarInt("select count(*) from tblTerrainLayerPolygon where TID = :varTID and intPolygonID = :varPolygonID",
                      key) == 0)
            return;
        Exec("delete from tblTerrainLayerPolygonVertex where TID = :varTID and intPolygonID = :varPolygonID", key);
        Exec("delete from tblTerrainLayerPolygon where TID = :varTID and intPolygonID = :varPolygonID", key);
    });
}
} // namespace

void TDefineNet::DeletePolygon(int32_t tid, int32_t polygonId) {
    // Negative ids are ignored.
    if (polygonId < 0) return;
    try {
        DeleteObject(tid, polygonId);
    } catch (const std::exception&) {
        return;
    }
    // Only a successful delete marks the vectors changed and clears the selection, whichever
    // object it removed.
    VectorsChanged = true;
    ClearSelection();
    update();
}

void TDefineNet::DeleteSelectedPolygon() {
    if (SelectedPolygonID < 0) return;
    // Deletes the selected object from the current project.
    DeletePolygon(CurrentTID, SelectedPolygonID);
}

namespace {
void DeleteAllOfType(TDefineNet& map, TPolygonType type) {
    // Acts only on objects of one type in the current layer. All ids are collected, and the select
    // is closed, before any delete runs.
    try {
        std::vector<int32_t> ids;
        TffQuery q("select intPolygonID from tblTerrainLayerPolygon where TID = :varTID and intLayerID = :varLayerID "
                   "and intPolygonType = :varType");
        BindInts(q, {{"varTID", map.CurrentTID}, {"varLayerID", map.CurrentLayerID}, {"varType", type}});
        q.Open();
        for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
        q.Close();
        InTransaction([&] {
            for (int32_t id : ids) DeleteObject(map.CurrentTID, id);
        });
    } catch (const std::exception&) {
        return;
    }
    // When any lookup or delete fails, the function returns early and the selection and flags are
    // left as they were.
    map.VectorsChanged = true;
    map.ClearSelection();
    map.update();
}
} // namespace

void TDefineNet::DeleteAllPolygons() { DeleteAllOfType(*this, ptArea); }
void TDefineNet::DeleteAllLines() { DeleteAllOfType(*this, ptLine); }
void TDefineNet::DeleteAllModels() { DeleteAllOfType(*this, ptModel); }

// ---------------------------------------------------------------- vertices

namespace {
// The new vertex copies the selected one, shifted by offset in both canvas fractions and capped at
// 1.0. For example, (0.995, 0.4) with offset 0.01 becomes (1.0, 0.41). It takes the selected
// vertex's layer.
void InsertVertexNextTo(TDefineNet& map, double offset) {
    if (map.SelectedPolygonID < 0 || map.CurrentTID < 0) return;
    try {
        const TIntParams key = {
            {"varTID", map.CurrentTID}, {"varPolygonID", map.SelectedPolygonID}, {"varVertex", map.SelectedVertex}};
        TffQuery q("select intLayerID, dblX, dblY from tblTerrainLayerPolygonVertex\n"
                   "where TID = :varTID and intPolygonID = :varPolygonID and intVertex = :varVertex");
        BindInts(q, key);
        q.Open();
        // When no vertex is selected or its row is missing, nothing is inserted.
        if (q.Eof()) return;
        const int32_t layer = q.Fields(0).AsInteger();
        const double x = std::min(q.Fields(1).AsFloat() + offset, 1.0);
        const double y = std::min(q.Fields(2).AsFloat() + offset, 1.0);
        q.Close();
        InTransaction([&] {
            // Vertices numbered from the selected one upward move up by one, and the new vertex
            // takes the freed number. With vertices 1 to 4 and vertex 2 selected, the old 2, 3 and
            // 4 become 3, 4 and 5, and the new one is 2. SelectedVertex now names the new vertex.
            Exec("update tblTerrainLayerPolygonVertex set intVertex = intVertex + 1\n"
                 "where TID = :varTID and intPolygonID = :varPolygonID and intVertex >= :varVertex",
                 key);
            TffQuery ins("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX, dblY)\n"
                         "values (:varTID, :varLayerID, :varPolygonID, :varVertex, :varX, :varY)");
            BindInts(ins, key);
            BindInts(ins, {{"varLayerID", layer}});
            ins.ParamByName("varX").SetAsFloat(x);
            ins.ParamByName("varY").SetAsFloat(y);
            ins.ExecSQL();
        });
    } catch (const std::exception&) {
        return;
    }
    map.VectorsChanged = true;
}

void DeleteVertex(TDefineNet& map) {
    if (map.SelectedPolygonID < 0) return;
    const int32_t count = map.CountVertices();
    if (count < 0) return; // unknown: nothing is deleted
    // An object with three or fewer vertices is deleted whole, lines included, so a triangle
    // cannot lose a corner.
    if (count <= 3) {
        map.DeleteSelectedPolygon();
    } else {
        try {
            const TIntParams key = {
                {"varTID", map.CurrentTID}, {"varPolygonID", map.SelectedPolygonID}, {"varVertex", map.SelectedVertex}};
            InTransaction([&] {
                // Without the vertex row the others keep their numbers.
                if (ScalarInt("select count(*) from tblTerrainLayerPolygonVertex\n"
                              "where TID = :varTID and intPolygonID = :varPolygonID and intVertex = :varVertex",
                              key) == 0)
                    return;
                Exec("delete from tblTerrainLayerPolygonVertex\n"
                     "where TID = :varTID and intPolygonID = :varPolygonID and intVertex = :varVertex",
                     key);
                // Higher vertices move down by one to fill the gap. Deleting 3 out of 1 to 5
                // renumbers 4 and 5 to 3 and 4. SelectedVertex is left as it was.
                Exec("update tblTerrainLayerPolygonVertex set intVertex = intVertex - 1\n"
                     "where TID = :varTID and intPolygonID = :varPolygonID and intVertex >= :varVertex",
                     key);
            });
        } catch (const std::exception&) {
            return;
        }
    }
    map.update();
    map.VectorsChanged = true;
}
} // namespace

// The offsets are canvas fractions: 0.01 for area vertices and 0.1 for line vertices.
void TDefineNet::InsertPoint() { InsertVertexNextTo(*this, 0.01); }
void TDefineNet::InsertLinePoint() { InsertVertexNextTo(*this, 0.1); }
void TDefineNet::DeletePoint() { DeleteVertex(*this); }
void TDefineNet::DeleteLinePoint() { DeleteVertex(*this); }

// Returns -1 without a layer or when the query fails, and 0 for an object that has no vertices.
int32_t TDefineNet::CountVertices() {
    if (CurrentLayerID == -1) return -1;
    try {
        return ScalarInt("select count(*) from tblTerrainLayerPolygonVertex where TID = :varTID and intPolygonID = "
                         ":varPolygonID",
                         {{"varTID", CurrentTID}, {"varPolygonID", SelectedPolygonID}});
    } catch (const std::exception&) {
        return -1;
    }
}

void TDefineNet::SetPolygonOrder(bool toFront) {
    if (SelectedPolygonID < 0) return;
    try {
        TffQuery q("select max(intPolygonOrder), min(intPolygonOrder) from tblTerrainLayerPolygon where TID = :varTID");
        BindInts(q, {{"varTID", CurrentTID}});
        q.Open();
        // The maximum and minimum span all objects of the project, not only those in the current
        // layer. With orders 2 to 9, moving to the front gives 10 and moving to the back gives 1.
        const int32_t highest = q.Eof() ? 0 : q.Fields(0).AsInteger();
        const int32_t lowest = q.Eof() ? 0 : q.Fields(1).AsInteger();
        q.Close();
        Exec("update tblTerrainLayerPolygon set intPolygonOrder = :varOrder where TID = :varTID and intPolygonID = "
             ":varPolygonID",
             {{"varOrder", toFront ? highest + 1 : lowest - 1},
              {"varTID", CurrentTID},
              {"varPolygonID", SelectedPolygonID}});
    } catch (const std::exception&) {
        return;
    }
    update();
}

// ---------------------------------------------------------------- models and file links

void TDefineNet::EditModel() {
    Guarded("EditModel", [&] {
        IModelPlacementDialog* dialog = ModelPlacementDialog;
        if (SelectedPolygonID < 0 || !dialog) return;
        const TIntParams key = {{"varTID", CurrentTID}, {"varPolygonID", SelectedPolygonID}};
        TffQuery q("select dblModelSize, dblModelRotation from tblTerrainLayerPolygon where TID = :varTID and "
                   "intPolygonID = :varPolygonID");
        BindInts(q, key);
        q.Open();
        if (q.Eof()) return;
        dialog->SetModelSize(q.Fields(0).AsFloat());
        // The stored rotation is rounded with Round32, because the dialog takes a whole-number
        // azimuth.
        dialog->SetAzimuth(Round32(q.Fields(1).AsFloat()));
        q.Close();
        // When the dialog is rejected, the object row is left unchanged.
        if (!Accepted(o4ui::ExecDialog(dialog->Dialog()))) return;
        TffQuery u("update tblTerrainLayerPolygon set dblModelSize = :varSize, dblModelRotation = :varRotation\n"
                   "where TID = :varTID and intPolygonID = :varPolygonID");
        u.ParamByName("varSize").SetAsFloat(dialog->ModelSize());
        u.ParamByName("varRotation").SetAsFloat(dialog->Azimuth());
        BindInts(u, key);
        u.ExecSQL();
        VectorsChanged = true;
    });
}

void TDefineNet::EditFile() {
    Guarded("EditFile", [&] {
        if (SelectedPolygonID < 0) return;
        const TIntParams key = {{"varTID", CurrentTID}, {"varPolygonID", SelectedPolygonID}};
        TffQuery q("select strFile from tblTerrainLayerPolygon where TID = :varTID and intPolygonID = :varPolygonID");
        BindInts(q, key);
        q.Open();
        if (q.Eof()) return;
        o4ui::TFileDialogOptions options;
        options.Filter = PictureFilter;
        // The dialog opens in the project's file folder with the stored file name already filled
        // in. Only the chosen file's bare name is written back.
        options.InitialDir = ProjectFileDir(CurrentTID);
        options.FileName = q.Fields(0).AsString();
        options.MustExist = true;
        q.Close();
        const QString chosen = o4ui::OpenFileDialog(options, this);
        if (chosen.isEmpty()) return;
        TffQuery u("update tblTerrainLayerPolygon set strFile = :varFile where TID = :varTID and intPolygonID = "
                   ":varPolygonID");
        u.ParamByName("varFile").SetAsString(QFileInfo(chosen).fileName());
        BindInts(u, key);
        u.ExecSQL();
        VectorsChanged = true;
        // The links are drawn at once over the current bitmap, and VectorsChanged makes the next
        // full redraw replace them.
        DrawFileLinks();
    });
}

// Searches file links on every layer of the project, not just the current one, using the current
// hit size. The first link within reach wins. With onlyTest set, the caller learns whether a link
// is hit without triggering the show-file message. Returns false when links are hidden, there is
// no project, nothing is hit or the query fails.
bool TDefineNet::FileLinkAt(int32_t x, int32_t y, bool onlyTest) {
    if (!ShowFileLinks || CurrentTID < 0) return false;
    try {
        TffQuery q("select v.intPolygonID, v.dblX, v.dblY, l.intLayerType\n"
                   "from tblTerrainLayerPolygonVertex v, tblTerrainLayerPolygon p, tblTerrainLayer l\n"
                   "where p.TID = :varTID and p.intPolygonType = :varType\n"
                   "and v.TID = p.TID and v.intPolygonID = p.intPolygonID\n"
                   "and l.TID = p.TID and l.intLayerID = p.intLayerID\n"
                   "order by v.intPolygonID, v.intVertex");
        BindInts(q, {{"varTID", CurrentTID}, {"varType", ptFileLink}});
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const QPoint pixel = FractionToCanvas(MakeDoublePoint(q.Fields(1).AsFloat(), q.Fields(2).AsFloat()));
            if (Within(pixel, x, y, CurrentHitSize)) {
                if (!onlyTest) SendShowFileMsg(q.Fields(0).AsInteger(), q.Fields(3).AsInteger());
                return true;
            }
            // Events are pumped between rows that miss the click.
            TEventPump::Pump();
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

} // namespace o4
