// The 32 callbacks served to the plugins. Each one catches its own failures
// (reported with the editor's codes) and answers its failure value, and every
// index and pointer a plugin passes is checked before it is used.
#include "heightfield/plugins/PluginHost.h"

#include "common/Colors.h"
#include "common/DelphiMath.h"
#include "common/MessageBus.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "heightfield/map/HeightGrid.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbObjectIds.h"
#include "platform/db/DbSession.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

namespace o4 {
namespace {

using o4db::TffQuery;

// Answered by GetPointHeight for a point outside the grid and on failure.
constexpr double OutsideHeight = -2147483647.0;
// Record booleans use 255 for true, through Flag; the result answers of the slots use 1.
constexpr TPluginBool PluginTrue = 255; // Booleans in records

// data is the TPluginHost pointer that Callbacks stores with every slot.
TPluginHost& Host(void* data) { return *static_cast<TPluginHost*>(data); }

// Runs f and turns any exception into a ReportError with the slot's code, a place built from a
// fixed prefix and the slot name, and the exception text, answering failure instead. noexcept
// keeps any exception from unwinding into the plugin.
template <typename R, typename F>
R Guard(const char* code, const char* name, R failure, F&& f) noexcept {
    try {
        return f();
    } catch (const std::exception& e) {
        ReportError(code, QStringLiteral("TFo3LandformMain.") + QLatin1String(name), QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(code, QStringLiteral("TFo3LandformMain.") + QLatin1String(name), QString());
    }
    return failure;
}

// Adapts a body without result to Guard by answering 0, which is then discarded.
template <typename F>
void GuardVoid(const char* code, const char* name, F&& f) noexcept {
    Guard(code, name, 0, [&] {
        f();
        return 0;
    });
}

// UTF-8 into a fixed NUL-terminated array, cut at a character boundary.
void PutText(char* dest, size_t size, const QString& text) {
    QByteArray bytes = text.toUtf8();
    // One byte is kept for the NUL, so size must be at least 1.
    size_t n = std::min(size_t(bytes.size()), size - 1);
    while (n > 0 && n < size_t(bytes.size()) && (uint8_t(bytes[qsizetype(n)]) & 0xC0) == 0x80) --n;
    std::memcpy(dest, bytes.constData(), n);
    // The rest of the array is zeroed, so no bytes from an earlier value stay behind the text.
    std::memset(dest + n, 0, size - n);
}

template <size_t N>
void PutText(char (&dest)[N], const QString& text) { PutText(dest, N, text); }

// Text of a fixed array that may lack its NUL.
template <size_t N>
QString GetText(const char (&src)[N]) { return QString::fromUtf8(src, qsizetype(strnlen(src, N))); }

// Values beyond a Single's range saturate instead of overflowing the conversion.
float ToSingle(double v) {
    if (std::isnan(v)) return float(v);
    // 1e300 becomes FLT_MAX and negative infinity becomes -FLT_MAX.
    return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}

TPluginBool Flag(bool b) { return b ? PluginTrue : 0; }

TPluginColor ToColor(uint32_t c) {
    // Channels come out of the packed colour with red in the low byte, as 0 to 255 and not 0 to 1;
    // alpha is always 1.
    return {float(GetRValue(c)), float(GetGValue(c)), float(GetBValue(c)), 1.0f};
}

// Out-of-range or NaN channels are clamped rather than wrapped.
uint32_t FromColor(const TPluginColor& c) {
    auto channel = [](float v) -> uint32_t {
        // The negated test also catches NaN, so NaN and negatives give 0. 255.7 gives 255 and 12.9
        // truncates to 12.
        if (!(v > 0)) return 0;
        return v >= 255.0f ? 255u : uint32_t(v);
    };
    // Packed back with red low and blue at bits 16 to 23, the layout ToColor reads.
    return channel(c.R) | (channel(c.G) << 8) | (channel(c.B) << 16);
}

// Binds varTID and, when given, a second named parameter, then reads the first field of the first
// row. No row or a NULL field answers 0 and sets isNull, so max() over a project with no rows
// gives 0 and the id after it 1.
int32_t ScalarInt(const QString& sql, int32_t tid, std::optional<int32_t> second = std::nullopt,
                  const char* secondName = nullptr, bool* isNull = nullptr) {
    TffQuery q(sql);
    q.ParamByName("varTID").SetAsInteger(tid);
    if (second) q.ParamByName(QLatin1String(secondName)).SetAsInteger(*second);
    q.Open();
    const bool none = q.Eof() || q.Fields(0).IsNull();
    if (isNull) *isNull = none;
    return none ? 0 : q.Fields(0).AsInteger();
}

struct TGeoRect {
    double TopLeftX = 0, TopLeftY = 0, BottomRightX = 0, BottomRightY = 0;
    // A zero-width or zero-height rectangle is unusable because the vertex conversions divide by
    // its width and height.
    bool Usable() const { return TopLeftX != BottomRightX && TopLeftY != BottomRightY; }
};

// The map's georeference: what slots 1 and 2 show and set, and what the map
// places stored vertices with.
TGeoRect MapRect(TPluginHost& h) {
    const THeightGrid& g = h.Target().PluginGrid();
    return {g.GeoRefTopLeftX, g.GeoRefTopLeftY, g.GeoRefBottomRightX, g.GeoRefBottomRightY};
}

using o4db::InTransaction;

// Any row means the layer exists; the value read is ignored.
bool LayerExists(int32_t tid, int32_t layerId) {
    bool none = false;
    ScalarInt("select intLayerID from tblTerrainLayer where TID = :varTID and intLayerID = :varLayerID", tid,
              layerId, "varLayerID", &none);
    return !none;
}

// Every column of the layer record but intLayerID.
void WriteLayer(int32_t tid, int32_t layerId, const TTerrainLayerInfo& l) {
    QString sql = QStringLiteral(
        "update tblTerrainLayer set boolOverrideDefaultColor = :a, boolOverrideDefaultSurface = :b, "
        "boolDrawVegetation = :c, strLayerName = :d, boolDrawTexture = :e, lngPrimaryColor = :f, "
        "lngSecondaryColor = :g, dblBumpiness = :h, dblSpecularity = :i, dblShininess = :j, dblEmission = :k, "
        "strModelSourceFile = :l, dblLineWidth = :m, dblModelDefaultSize = :n, dblModelDefaultRotation = :o, "
        "lngLandscapeColor = :p, boolPolygonLineOnly = :q, boolDrawModel = :r, boolDrawUrban = :s, "
        "intUrbanPlanID = :t, intLayerType = :u");
    // Appends the four vegetation column triples, for instance intVegPlantID2 = :vp2.
    for (int k = 1; k <= 4; ++k)
        sql += QStringLiteral(", intVegPlantID%1 = :vp%1, dblVegSize%1 = :vs%1, dblVegDensity%1 = :vd%1").arg(k);
    sql += QStringLiteral(" where TID = :varTID and intLayerID = :varLayerID");
    TffQuery q(sql);
    // Record booleans are tested for nonzero, so both 1 and 255 store true.
    q.ParamByName("a").SetAsBoolean(l.OverrideDefaultColor != 0);
    q.ParamByName("b").SetAsBoolean(l.OverrideDefaultSurface != 0);
    q.ParamByName("c").SetAsBoolean(l.DrawVegetation != 0);
    q.ParamByName("d").SetAsString(GetText(l.LayerName));
    q.ParamByName("e").SetAsBoolean(l.DrawTexture != 0);
    // Colours are packed by FromColor and stored as signed 32-bit integers.
    q.ParamByName("f").SetAsInteger(qint32(FromColor(l.PrimaryColor)));
    q.ParamByName("g").SetAsInteger(qint32(FromColor(l.SecondaryColor)));
    q.ParamByName("h").SetAsFloat(l.Bumpiness);
    q.ParamByName("i").SetAsFloat(l.Specularity);
    q.ParamByName("j").SetAsFloat(double(l.Shininess));
    q.ParamByName("k").SetAsFloat(l.Emission);
    q.ParamByName("l").SetAsString(GetText(l.ModelSourceFile));
    q.ParamByName("m").SetAsFloat(l.LineWidth);
    q.ParamByName("n").SetAsFloat(l.ModelDefaultSize);
    q.ParamByName("o").SetAsFloat(l.ModelDefaultRotation);
    q.ParamByName("p").SetAsInteger(qint32(FromColor(l.LandscapeColor)));
    q.ParamByName("q").SetAsBoolean(l.PolygonLineOnly != 0);
    q.ParamByName("r").SetAsBoolean(l.DrawModel != 0);
    q.ParamByName("s").SetAsBoolean(l.DrawUrban != 0);
    q.ParamByName("t").SetAsInteger(l.UrbanPlanID);
    q.ParamByName("u").SetAsInteger(l.LayerType);
    for (int k = 1; k <= 4; ++k) {
        const TPluginVegEntry& v = l.Veg[k - 1];
        q.ParamByName(QStringLiteral("vp%1").arg(k)).SetAsInteger(v.PlantID);
        q.ParamByName(QStringLiteral("vs%1").arg(k)).SetAsFloat(v.Size);
        q.ParamByName(QStringLiteral("vd%1").arg(k)).SetAsFloat(v.Density);
    }
    q.ParamByName("varTID").SetAsInteger(tid);
    q.ParamByName("varLayerID").SetAsInteger(layerId);
    q.ExecSQL();
}

bool VegetationExists(int32_t tid, int32_t id) {
    bool none = false;
    ScalarInt("select intVegetationID from tblVegetation where TID = :varTID and intVegetationID = :varVegetationID",
              tid, id, "varVegetationID", &none);
    return !none;
}

// The editor's ffQrySetVegetation.
void WriteActor(int32_t tid, int32_t id, const TActorRecord& a) {
    // Only MidFarTreeBitmap is stored; GetActorInfo fills both bitmap fields of the record from
    // this one column.
    TffQuery q("update tblVegetation set strName = :varName, strNearTreeLS = :varNearTreeLS, "
               "strMidFarTreeBitmap = :varMidFarTreeBitmap where TID = :varTID and intVegetationID = :varVegetationID");
    q.ParamByName("varName").SetAsString(GetText(a.Name));
    q.ParamByName("varNearTreeLS").SetAsString(GetText(a.NearTreeLS));
    q.ParamByName("varMidFarTreeBitmap").SetAsString(GetText(a.MidFarTreeBitmap));
    q.ParamByName("varTID").SetAsInteger(tid);
    q.ParamByName("varVegetationID").SetAsInteger(id);
    q.ExecSQL();
}

// The object's layer, or the map's current layer for a negative one (-1: none).
int32_t ObjectLayer(TPluginHost& h, int32_t layerId) {
    // Any negative id, not only -1, selects the current layer, and that layer may itself be -1,
    // which the callers treat as no layer.
    return layerId < 0 ? h.Target().PluginCurrentLayerID() : layerId;
}

// New object row; 0 and nothing written when there is no layer. The id
// follows the cache of slot 12 and the table, whichever is higher.
int32_t CreateNewObject(TPluginHost& h, int32_t kind, int32_t layerId, double size, double rotation) {
    const int32_t layer = ObjectLayer(h, layerId);
    if (layer < 0) return 0;
    // Re-reads the id cache when it was read for another project, so the cached id belongs to this
    // one.
    h.EnsureCaches();
    const int32_t id = o4db::AppendObject({h.Target().PluginProjectID(), layer, kind, size, rotation, QString()},
                                          h.Caches().NextObjectID);
    // The cache then holds the id just returned, which the next object creation passes again.
    h.Caches().NextObjectID = id;
    return id;
}

void AddVertexCoordinateAtGeo(TPluginHost& h, int32_t layerId, int32_t polygonId, int32_t index, double x,
                              double y) {
    const int32_t layer = ObjectLayer(h, layerId);
    if (layer < 0) return;
    const int32_t tid = h.Target().PluginProjectID();
    // A negative index appends after the highest stored vertex of the object. With none stored,
    // max is NULL and reads as 0, so the first appended vertex gets 1, whereas AddObject numbers
    // its vertices from 0.
    if (index < 0)
        index = CheckedAdd(ScalarInt("select max(intVertex) as maxVertexID from tblTerrainLayerPolygonVertex "
                                     "where TID = :varTID and intPolygonID = :varPolygonID ",
                                     tid, polygonId, "varPolygonID"),
                           1);
    const TGeoRect g = MapRect(h);
    // Tested after the vertex query but before the insert, so an unusable rectangle writes
    // nothing.
    if (!g.Usable()) return;
    TffQuery q("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX, dblY) "
               "values (:varTID, :varLayerID, :varPolygonID, :varVertex, :varX, :varY)");
    q.ParamByName("varTID").SetAsInteger(tid);
    q.ParamByName("varLayerID").SetAsInteger(layer);
    q.ParamByName("varPolygonID").SetAsInteger(polygonId);
    q.ParamByName("varVertex").SetAsInteger(index);
    // Stored normalised to the georeference, 0 at the top-left and 1 at the bottom-right: with X
    // from 1000 to 2000, x = 1250 is stored as 0.25.
    q.ParamByName("varX").SetAsFloat((x - g.TopLeftX) / (g.BottomRightX - g.TopLeftX));
    q.ParamByName("varY").SetAsFloat((y - g.TopLeftY) / (g.BottomRightY - g.TopLeftY));
    q.ExecSQL();
}

// An object and its vertices; refused (nothing written) without a usable
// georeference, since the vertices could not be stored.
bool AddObject(TPluginHost& h, int32_t kind, TPolygonRecord* r) {
    // A negative count, or a positive count without a vertex array, is refused before anything is
    // written.
    if (!r || r->Count < 0 || (r->Count > 0 && !r->Vertices)) return false;
    h.EnsureCaches();
    // CreateNewObject and AddVertexCoordinateAtGeo would skip silently on these conditions;
    // testing them first means a refusal writes no object row without vertices.
    if (!MapRect(h).Usable() || ObjectLayer(h, r->LayerID) < 0) return false;
    return h.WriteNewObject([&] {
        const int32_t id = CreateNewObject(h, kind, r->LayerID, 0, 0);
        // Set inside the write, so the plugin receives the new id in its own record.
        r->ObjectID = id;
        for (int32_t i = 0; i < r->Count; ++i)
            AddVertexCoordinateAtGeo(h, r->LayerID, id, i, r->Vertices[i].X, r->Vertices[i].Y);
    });
}

struct TObjectRow {
    int32_t LayerID = 0;
    double Size = 0, Rotation = 0;
};

std::optional<TObjectRow> ReadObject(int32_t tid, int32_t id) {
    TffQuery q("select intLayerID, dblModelSize, dblModelRotation from tblTerrainLayerPolygon "
               "where TID = :varTID and intPolygonID = :varPolygonID");
    q.ParamByName("varTID").SetAsInteger(tid);
    q.ParamByName("varPolygonID").SetAsInteger(id);
    q.Open();
    if (q.Eof()) return std::nullopt;
    // Fields are read by position, in the order of the select.
    return TObjectRow{q.Fields(0).AsInteger(), q.Fields(1).AsFloat(), q.Fields(2).AsFloat()};
}

std::vector<TPluginVertex> ReadVertices(int32_t tid, int32_t id, const TGeoRect& g) {
    TffQuery q("select dblX, dblY from tblTerrainLayerPolygonVertex where TID = :varTID and "
               "intPolygonID = :varPolygonID order by intVertex");
    q.ParamByName("varTID").SetAsInteger(tid);
    q.ParamByName("varPolygonID").SetAsInteger(id);
    q.Open();
    std::vector<TPluginVertex> out;
    // Turns stored normalised values back into georeferenced ones, x = left + width x stored;
    // ordering by intVertex keeps the vertices in their stored order.
    for (q.First(); !q.Eof(); q.Next())
        out.push_back({ToSingle(g.TopLeftX + (g.BottomRightX - g.TopLeftX) * q.Fields(0).AsFloat()),
                       ToSingle(g.TopLeftY + (g.BottomRightY - g.TopLeftY) * q.Fields(1).AsFloat())});
    return out;
}

bool ObjectInfo(TPluginHost& h, int32_t id, TPolygonRecord* r) {
    if (!r) return false;
    const int32_t tid = h.Target().PluginProjectID();
    const auto row = ReadObject(tid, id);
    if (!row) return false;
    r->ObjectID = id;
    // Count reports how many vertices are stored, which is the capacity ObjectCoordinates requires
    // of the plugin's array.
    r->Reserved = 0;
    r->LayerID = row->LayerID;
    r->Count = ScalarInt("select count(*) from tblTerrainLayerPolygonVertex where TID = :varTID and "
                         "intPolygonID = :varPolygonID",
                         tid, id, "varPolygonID");
    return true;
}

bool ObjectCoordinates(TPluginHost& h, int32_t id, TPolygonRecord* r) {
    if (!r) return false;
    const int32_t tid = h.Target().PluginProjectID();
    const TGeoRect g = MapRect(h);
    // The object row must exist; an object with no vertices then succeeds with nothing copied.
    if (!g.Usable() || !ReadObject(tid, id)) return false;
    const std::vector<TPluginVertex> v = ReadVertices(tid, id, g);
    // On input Count is the capacity of Vertices and must hold every stored vertex. A larger array
    // is accepted, entries past the stored ones are left as they were, and Count is not changed.
    if (r->Count < 0 || size_t(r->Count) < v.size() || (!v.empty() && !r->Vertices)) return false;
    r->ObjectID = id;
    std::copy(v.begin(), v.end(), r->Vertices);
    return true;
}

bool DeleteAllItem(TPluginHost& h, int32_t layerId, int32_t kind) {
    const int32_t tid = h.Target().PluginProjectID();
    // Vertices go first, chosen through the objects they belong to, then the objects themselves,
    // in one transaction; in the reverse order the subquery would find no objects and the vertices
    // would stay.
    InTransaction([&] {
        TffQuery q("delete from tblTerrainLayerPolygonVertex where TID = :varTID and intPolygonID in "
                   "(select intPolygonID from tblTerrainLayerPolygon where TID = :varTID2 and "
                   "intLayerID = :varLayerID and intPolygonType = :varType)");
        q.ParamByName("varTID").SetAsInteger(tid);
        // The project id is bound twice under two names, once for the outer table and once for the
        // subquery.
        q.ParamByName("varTID2").SetAsInteger(tid);
        q.ParamByName("varLayerID").SetAsInteger(layerId);
        q.ParamByName("varType").SetAsInteger(kind);
        q.ExecSQL();
        TffQuery d("delete from tblTerrainLayerPolygon where TID = :varTID and intLayerID = :varLayerID and "
                   "intPolygonType = :varType");
        d.ParamByName("varTID").SetAsInteger(tid);
        d.ParamByName("varLayerID").SetAsInteger(layerId);
        d.ParamByName("varType").SetAsInteger(kind);
        d.ExecSQL();
    });
    // True whenever no exception was raised, even when nothing matched.
    return true;
}

// ---------------------------------------------------------------- slots

void GetParameters(void* data, TPluginParameters* p) {
    // The record is built locally and copied out at the end, so a failure part way through leaves
    // the plugin's record untouched.
    GuardVoid("E1138", "PluginGetParameters", [&] {
        if (!p) return;
        TPluginHost& h = Host(data);
        const THeightGrid& g = h.Target().PluginGrid();
        TPluginParameters r{};
        r.Columns = g.NetSizeX();
        r.Rows = g.NetSizeY();
        r.SpacingX = g.SpacingX;
        r.SpacingY = g.SpacingY;
        r.MaxHeight = g.MaxHeight;
        r.MinHeight = g.MinHeight;
        r.VerticalScale = h.Target().PluginVerticalScale();
        r.GeoRefTopLeftX = g.GeoRefTopLeftX;
        r.GeoRefTopLeftY = g.GeoRefTopLeftY;
        r.GeoRefBottomRightX = g.GeoRefBottomRightX;
        r.GeoRefBottomRightY = g.GeoRefBottomRightY;
        r.LayerCount = h.Target().PluginLayerCount();
        QString folder = ProgramDir();
        while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\'))) folder.chop(1);
        PutText(r.ProgramFolder, folder);
        PutText(r.ProgramFolder2, folder);
        *p = r;
    });
}

void SetParameters(void* data, const TPluginParameters* p) {
    GuardVoid("E1139", "PluginSetParameters", [&] {
        if (!p) return;
        TPluginHost& h = Host(data);
        THeightGrid& g = h.Target().PluginGrid();
        // Only the vertical scale and the georeference are taken; sizes, spacing, height range and
        // the rest of the record are ignored. The rectangle is not tested, and an unusable one
        // makes the object slots refuse afterwards.
        h.Target().PluginVerticalScale() = p->VerticalScale;
        g.GeoRefTopLeftX = p->GeoRefTopLeftX;
        g.GeoRefTopLeftY = p->GeoRefTopLeftY;
        g.GeoRefBottomRightX = p->GeoRefBottomRightX;
        g.GeoRefBottomRightY = p->GeoRefBottomRightY;
    });
}

// The reserved slots answer fixed values and never touch the host.
void Reserved1(void*, int32_t) {}
int32_t Reserved2Zero(void*, int32_t, int32_t) { return 0; }
void Reserved3(void*, int32_t, int32_t, int32_t) {}
int32_t Reserved20(void*, int32_t) { return -1; }

TPluginBool CreateNewGridSlot(void* data, int32_t columns, int32_t rows, float sx, float sy) {
    return Guard("E1108", "PluginCreateNewGrid", TPluginBool(0), [&] {
        // The host's grid creation result becomes 1 or 0.
        return TPluginBool(Host(data).Target().PluginCreateNewGrid(columns, rows, sx, sy) ? 1 : 0);
    });
}

double GetPointHeight(void* data, int32_t x, int32_t y) {
    return Guard("E1134", "PluginGetPointHeight", OutsideHeight, [&] {
        const THeightGrid& g = Host(data).Target().PluginGrid();
        // A point outside the grid answers OutsideHeight rather than raising ERangeError.
        return g.Contains(x, y) ? g.Height(x, y) : OutsideHeight;
    });
}

void SetPointHeight(void* data, int32_t x, int32_t y, double height) {
    GuardVoid("E1137", "PluginSetPointHeight", [&] {
        TPluginHost& host = Host(data);
        THeightGrid& g = host.Target().PluginGrid();
        if (!g.Contains(x, y)) return;
        // Written directly, not through SetPointHeight: no clamp to the lowest height, no change
        // of the height range and no undo record.
        g.SetHeight(x, y, height);
        host.Target().PluginHeightsChanged();
    });
}

TPluginBool GetHeightField(void* data, int32_t count, float* buffer) {
    return Guard("E1135", "PluginGetHeightField", TPluginBool(0), [&] {
        const THeightGrid& g = Host(data).Target().PluginGrid();
        // count must equal columns x rows exactly; 0 matches an empty grid and then nothing is
        // copied.
        if (!buffer || count < 0 || int64_t(count) != g.PointCount()) return TPluginBool(0);
        const int64_t columns = g.NetSizeX();
        for (int64_t x = 0; x < columns; ++x) {
            const TGridPoint* column = g.ColumnData(x);
            // The plugin buffer is row-major while the grid is column-major, so each column is
            // scattered with stride columns: with 3 columns, point (1, 2) goes to buffer[7].
            for (int64_t y = 0; y < g.NetSizeY(); ++y) buffer[x + y * columns] = ToSingle(column[y].Height);
        }
        return TPluginBool(1);
    });
}

TPluginBool SetHeightField(void* data, int32_t count, float* buffer) {
    return Guard("E1136", "PluginSetHeightField", TPluginBool(0), [&] {
        THeightGrid& g = Host(data).Target().PluginGrid();
        if (!buffer || count < 0 || int64_t(count) != g.PointCount()) return TPluginBool(0);
        const int64_t columns = g.NetSizeX();
        // The range starts inverted so the first value sets both ends; an empty grid ends with
        // MaxHeight -2147483647 and MinHeight 2147483647.
        double highest = -2147483647.0, lowest = 2147483647.0;
        for (int64_t x = 0; x < columns; ++x) {
            TGridPoint* column = g.ColumnData(x);
            for (int64_t y = 0; y < g.NetSizeY(); ++y) {
                const double v = buffer[x + y * columns];
                column[y].Height = v;
                highest = std::max(highest, v);
                lowest = std::min(lowest, v);
            }
        }
        // The range is replaced rather than widened, and null heights in the buffer count towards
        // it.
        g.MaxHeight = highest;
        g.MinHeight = lowest;
        Host(data).Target().PluginHeightsChanged();
        return TPluginBool(1);
    });
}

TPluginBool GetTerrainLayerInfo(void* data, int32_t layerId, TTerrainLayerInfo* l) {
    return Guard("E1140", "PluginGetTerrainLayerInfo", TPluginBool(0), [&] {
        TPluginHost& h = Host(data);
        // Slot 12 re-reads the object-id cache on every call, before the record pointer is tested.
        h.RefreshCaches();
        if (!l) return TPluginBool(0);
        TffQuery q("select * from tblTerrainLayer\nwhere TID = :varTID\nand intLayerID = :varLayerID");
        q.ParamByName("varTID").SetAsInteger(h.Target().PluginProjectID());
        q.ParamByName("varLayerID").SetAsInteger(layerId);
        q.Open();
        if (q.Eof()) return TPluginBool(0);
        auto b = [&](const char* f) { return Flag(q.FieldByName(QLatin1String(f)).AsBoolean()); };
        auto i = [&](const char* f) { return q.FieldByName(QLatin1String(f)).AsInteger(); };
        auto d = [&](const char* f) { return q.FieldByName(QLatin1String(f)).AsFloat(); };
        auto s = [&](const char* f) { return q.FieldByName(QLatin1String(f)).AsString(); };
        TTerrainLayerInfo r{};
        r.LayerID = i("intLayerID");
        r.OverrideDefaultColor = b("boolOverrideDefaultColor");
        r.OverrideDefaultSurface = b("boolOverrideDefaultSurface");
        r.DrawVegetation = b("boolDrawVegetation");
        PutText(r.LayerName, s("strLayerName"));
        r.DrawTexture = b("boolDrawTexture");
        r.One = 1;
        r.PrimaryColor = ToColor(uint32_t(i("lngPrimaryColor")));
        r.SecondaryColor = ToColor(uint32_t(i("lngSecondaryColor")));
        r.Bumpiness = d("dblBumpiness");
        r.Specularity = d("dblSpecularity");
        const double shininess = d("dblShininess");
        // Rounded to 32 bits only when finite and within the int range; anything else becomes 0.
        r.Shininess = std::isfinite(shininess) && std::fabs(shininess) < 2147483647.0 ? Round32(shininess) : 0;
        r.Emission = d("dblEmission");
        // Always four vegetation entries, matching the four column triples WriteLayer stores.
        r.VegCount = 4;
        for (int k = 0; k < 4; ++k) {
            const QString n = QString::number(k + 1);
            r.Veg[k].PlantID = q.FieldByName(QStringLiteral("intVegPlantID") + n).AsInteger();
            r.Veg[k].Size = q.FieldByName(QStringLiteral("dblVegSize") + n).AsFloat();
            r.Veg[k].Density = q.FieldByName(QStringLiteral("dblVegDensity") + n).AsFloat();
        }
        PutText(r.ModelSourceFile, s("strModelSourceFile"));
        r.LineWidth = d("dblLineWidth");
        r.ModelDefaultSize = d("dblModelDefaultSize");
        r.ModelDefaultRotation = d("dblModelDefaultRotation");
        r.LandscapeColor = ToColor(uint32_t(i("lngLandscapeColor")));
        r.PolygonLineOnly = b("boolPolygonLineOnly");
        r.DrawModel = b("boolDrawModel");
        r.DrawUrban = b("boolDrawUrban");
        r.UrbanPlanID = i("intUrbanPlanID");
        r.LayerType = i("intLayerType");
        *l = r;
        return TPluginBool(1);
    });
}

TPluginBool SetTerrainLayerInfo(void* data, int32_t layerId, const TTerrainLayerInfo* l) {
    return Guard("E1141", "PluginSetTerrainLayerInfo", TPluginBool(0), [&] {
        const int32_t tid = Host(data).Target().PluginProjectID();
        // Only an existing layer is updated; an unknown id answers 0 instead of an update that
        // changes nothing.
        if (!l || !LayerExists(tid, layerId)) return TPluginBool(0);
        WriteLayer(tid, layerId, *l);
        return TPluginBool(1);
    });
}

int32_t CreateNewTerrainLayer(void* data, const TTerrainLayerInfo* l) {
    return Guard("E1142", "PluginCreateNewTerrainLayer", int32_t(-1), [&] {
        if (!l) return int32_t(-1);
        const int32_t tid = Host(data).Target().PluginProjectID();
        int32_t id = 0;
        InTransaction([&] {
            // The new id is the highest plus one, 1 for a project without layers, and it is
            // computed and inserted in the same transaction.
            id = CheckedAdd(ScalarInt("select max(intLayerID) from tblTerrainLayer where TID = :varTID", tid), 1);
            TffQuery q("insert into tblTerrainLayer (TID, intLayerID, boolShowLayer, boolDrawLayer) "
                       "values (:varTID, :varLayerID, 1, 1)");
            q.ParamByName("varTID").SetAsInteger(tid);
            q.ParamByName("varLayerID").SetAsInteger(id);
            q.ExecSQL();
            WriteLayer(tid, id, *l);
        });
        return id;
    });
}

TPluginBool GetActorInfo(void* data, int32_t id, TActorRecord* a) {
    return Guard("E1143", "PluginGetActorInfo", TPluginBool(0), [&] {
        if (!a) return TPluginBool(0);
        TffQuery q("select intVegetationID, strName, strNearTreeLS, strMidFarTreeBitmap from tblVegetation "
                   "where TID = :varTID and intVegetationID = :varVegetationID");
        q.ParamByName("varTID").SetAsInteger(Host(data).Target().PluginProjectID());
        q.ParamByName("varVegetationID").SetAsInteger(id);
        q.Open();
        if (q.Eof()) return TPluginBool(0);
        TActorRecord r{};
        r.VegetationID = q.Fields(0).AsInteger();
        PutText(r.Name, q.Fields(1).AsString());
        PutText(r.NearTreeLS, q.Fields(2).AsString());
        PutText(r.MidFarTreeBitmap, q.Fields(3).AsString());
        // Both bitmap fields get the same column.
        PutText(r.MidFarTreeBitmap2, q.Fields(3).AsString());
        *a = r;
        return TPluginBool(1);
    });
}

TPluginBool SetActorInfo(void* data, int32_t id, const TActorRecord* a) {
    return Guard("E1144", "PluginSetActorInfo", TPluginBool(0), [&] {
        const int32_t tid = Host(data).Target().PluginProjectID();
        if (!a || !VegetationExists(tid, id)) return TPluginBool(0);
        WriteActor(tid, id, *a);
        return TPluginBool(1);
    });
}

int32_t CreateNewActor(void* data, const TActorRecord* a) {
    return Guard("E1145", "PluginCreateNewActor", int32_t(-1), [&] {
        if (!a) return int32_t(-1);
        const int32_t tid = Host(data).Target().PluginProjectID();
        int32_t id = 0;
        InTransaction([&] {
            id = CheckedAdd(ScalarInt("select max(intVegetationID) as intMaxVegetationID from tblVegetation "
                                      "where TID = :varTID",
                                      tid),
                            1);
            TffQuery q("insert into tblVegetation (TID, intVegetationID) values (:varTID, :varVegetationID)");
            q.ParamByName("varTID").SetAsInteger(tid);
            q.ParamByName("varVegetationID").SetAsInteger(id);
            q.ExecSQL();
            WriteActor(tid, id, *a);
        });
        return id;
    });
}

// The kinds are intPolygonType values: 0 polygons, 1 lines and 2 models, as AddPolygon, AddLine
// and AddModel create them.
TPluginBool DeleteAllPolygons(void* data, int32_t layerId) {
    return Guard("E1146", "PluginDeleteAllPolygons", TPluginBool(0),
                 [&] { return TPluginBool(DeleteAllItem(Host(data), layerId, 0)); });
}
TPluginBool DeleteAllLines(void* data, int32_t layerId) {
    return Guard("E1146", "PluginDeleteAllLines", TPluginBool(0),
                 [&] { return TPluginBool(DeleteAllItem(Host(data), layerId, 1)); });
}
TPluginBool DeleteAllModels(void* data, int32_t layerId) {
    return Guard("E1146", "PluginDeleteAllModels", TPluginBool(0),
                 [&] { return TPluginBool(DeleteAllItem(Host(data), layerId, 2)); });
}

TPluginBool GetPolygonInfo(void* data, int32_t id, TPolygonRecord* r) {
    return Guard("E1150", "PluginGetPolygonInfo", TPluginBool(0),
                 [&] { return TPluginBool(ObjectInfo(Host(data), id, r)); });
}
TPluginBool GetLineInfo(void* data, int32_t id, TPolygonRecord* r) {
    return Guard("E1153", "PluginGetLineInfo", TPluginBool(0),
                 [&] { return TPluginBool(ObjectInfo(Host(data), id, r)); });
}
TPluginBool GetPolygonCoordinates(void* data, int32_t id, TPolygonRecord* r) {
    return Guard("E1151", "PluginGetPolygonCoordinates", TPluginBool(0),
                 [&] { return TPluginBool(ObjectCoordinates(Host(data), id, r)); });
}
TPluginBool GetLineCoordinates(void* data, int32_t id, TPolygonRecord* r) {
    return Guard("E1154", "PluginGetLineCoordinates", TPluginBool(0),
                 [&] { return TPluginBool(ObjectCoordinates(Host(data), id, r)); });
}
TPluginBool AddPolygon(void* data, TPolygonRecord* r) {
    return Guard("E1149", "PluginAddPolygon", TPluginBool(0),
                 [&] { return TPluginBool(AddObject(Host(data), 0, r)); });
}
TPluginBool AddLine(void* data, TPolygonRecord* r) {
    return Guard("E1152", "PluginAddLine", TPluginBool(0), [&] { return TPluginBool(AddObject(Host(data), 1, r)); });
}

TPluginBool GetModelInfo(void* data, int32_t id, TModelRecord* m) {
    return Guard("E1156", "PluginGetModelInfo", TPluginBool(0), [&] {
        if (!m) return TPluginBool(0);
        TPluginHost& h = Host(data);
        const int32_t tid = h.Target().PluginProjectID();
        const auto row = ReadObject(tid, id);
        if (!row) return TPluginBool(0);
        const TGeoRect g = MapRect(h);
        if (!g.Usable()) return TPluginBool(0);
        m->ObjectID = id;
        m->Reserved = 0;
        m->LayerID = row->LayerID;
        m->Size = ToSingle(row->Size);
        m->Rotation = ToSingle(row->Rotation);
        const std::vector<TPluginVertex> v = ReadVertices(tid, id, g);
        if (!v.empty()) {
            m->X = v[0].X;
            // The position is the first vertex; without vertices, X and Y keep what the plugin
            // passed.
            m->Y = v[0].Y;
        }
        return TPluginBool(1);
    });
}

TPluginBool AddModel(void* data, TModelRecord* m) {
    return Guard("E1155", "PluginAddModel", TPluginBool(0), [&] {
        TPluginHost& h = Host(data);
        if (!m) return TPluginBool(0);
        h.EnsureCaches();
        // The same pre-tests as AddObject, so a refusal writes no model row.
        if (!MapRect(h).Usable() || ObjectLayer(h, m->LayerID) < 0) return TPluginBool(0);
        return TPluginBool(h.WriteNewObject([&] {
            // A model is kind 2 with its size and rotation, placed by a single vertex numbered 0.
            const int32_t id = CreateNewObject(h, 2, m->LayerID, m->Size, m->Rotation);
            m->ObjectID = id;
            AddVertexCoordinateAtGeo(h, m->LayerID, id, 0, m->X, m->Y);
        }));
    });
}

void UpdateChildren(void*) {
    GuardVoid("E1157", "PluginUpdateChildren", [] {
        TMessage m;
        // Broadcasts MSG_UPDATE_CHILDREN through the message bus.
        m.Msg = MSG_UPDATE_CHILDREN;
        SendMessage(m);
    });
}

// Pairs a slot function with the host pointer; F is the slot's function-pointer type.
template <typename F>
TPluginMethod<F> Slot(F code, void* data) { return {code, data}; }

} // namespace

void TPluginHost::RefreshCaches() {
    const int32_t tid = m_target.PluginProjectID();
    const int32_t highest =
        ScalarInt("select max(intPolygonID) as maxPolygonID from tblTerrainLayerPolygon where TID = :varTID", tid);
    // At the largest id the lookup still answers; the next new object is refused.
    m_caches.NextObjectID = highest == std::numeric_limits<int32_t>::max() ? highest : highest + 1;
    // Remembers which project the cache was read for, which EnsureCaches compares.
    m_caches.ProjectID = tid;
}

// Objects created before any layer lookup, or for another project than the
// caches were read for, would otherwise take ids already in use.
void TPluginHost::EnsureCaches() {
    if (m_caches.ProjectID != m_target.PluginProjectID()) RefreshCaches();
}

// The entries are in the slot order of the table, 32 in all, so the order must match the table's
// layout. Every slot carries this host's address, so the host must outlive the table it hands out.
TPluginCallbacks TPluginHost::Callbacks() {
    void* d = this;
    return TPluginCallbacks{
        Slot<TPluginGetParametersProc>(GetParameters, d),
        Slot<TPluginSetParametersProc>(SetParameters, d),
        Slot<TPluginReserved1Proc>(Reserved1, d),
        Slot<TPluginReserved1Proc>(Reserved1, d),
        Slot<TPluginCreateNewGridProc>(CreateNewGridSlot, d),
        Slot<TPluginGetPointHeightProc>(GetPointHeight, d),
        Slot<TPluginSetPointHeightProc>(SetPointHeight, d),
        Slot<TPluginReserved2IntProc>(Reserved2Zero, d),
        Slot<TPluginReserved3Proc>(Reserved3, d),
        Slot<TPluginHeightFieldProc>(GetHeightField, d),
        Slot<TPluginHeightFieldProc>(SetHeightField, d),
        Slot<TPluginGetLayerProc>(GetTerrainLayerInfo, d),
        Slot<TPluginSetLayerProc>(SetTerrainLayerInfo, d),
        Slot<TPluginCreateLayerProc>(CreateNewTerrainLayer, d),
        Slot<TPluginGetActorProc>(GetActorInfo, d),
        Slot<TPluginSetActorProc>(SetActorInfo, d),
        Slot<TPluginCreateActorProc>(CreateNewActor, d),
        Slot<TPluginReserved2IntProc>(Reserved2Zero, d),
        Slot<TPluginReserved2IntProc>(Reserved2Zero, d),
        Slot<TPluginReserved1IntProc>(Reserved20, d),
        Slot<TPluginLayerProc>(DeleteAllPolygons, d),
        Slot<TPluginLayerProc>(DeleteAllLines, d),
        Slot<TPluginLayerProc>(DeleteAllModels, d),
        Slot<TPluginGetPolygonProc>(GetPolygonInfo, d),
        Slot<TPluginGetPolygonProc>(GetPolygonCoordinates, d),
        Slot<TPluginAddPolygonProc>(AddPolygon, d),
        Slot<TPluginGetPolygonProc>(GetLineInfo, d),
        Slot<TPluginGetPolygonProc>(GetLineCoordinates, d),
        Slot<TPluginAddPolygonProc>(AddLine, d),
        Slot<TPluginGetModelProc>(GetModelInfo, d),
        Slot<TPluginAddModelProc>(AddModel, d),
        Slot<TPluginUpdateChildrenProc>(UpdateChildren, d),
    };
}

} // namespace o4
