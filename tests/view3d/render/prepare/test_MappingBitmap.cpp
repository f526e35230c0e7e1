// The surface-mapping bitmap and the layer records, read from a project
// database of the test's own program folder.
#include "view3d/render/prepare/MappingBitmap.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"

#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "tests/support/DbRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace o4;
using o4db::TffQuery;
using o4db::TffTable;

namespace {

// Opens the table, appends one row, sets each named field from the map (QVariantMap walks its keys
// in sorted order) and posts it; a field name the table lacks is left to FieldByName.
void Insert(const QString& table, const QVariantMap& values) {
    TffTable t(table);
    t.Open();
    t.Append();
    for (auto it = values.begin(); it != values.end(); ++it) t.FieldByName(it.key()).SetValue(it.value());
    t.Post();
}

// The project's rows of earlier runs gone, its tblMain row there.
void ClearProject(int tid) {
    // The tblMain row is added first; the deletes below then clear only this TID's layer, polygon,
    // vertex and fractal rows, so each test starts from the same empty project whatever earlier
    // runs left.
    o4test::AddProject(tid);
    for (const char* table : {"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex",
                              "tblFractalLayer"}) {
        TffQuery q(QStringLiteral("delete from %1 where TID = ").arg(QLatin1String(table)));
        q.AppendId(tid);
        q.ExecSQL();
    }
}

void Layer(int tid, int id, int order, bool draw = true, bool lineOnly = false, double lineWidth = 0,
           QVariantMap extra = {}) {
    // Every layer starts as type 0 with its draw and line flags stored as 1 or 0; keys in extra
    // are written afterwards and so replace these defaults, as intLayerType does in the layer
    // records test.
    QVariantMap v{{"TID", tid},           {"intLayerID", id},           {"intLayerType", 0},
                  {"intLayerOrder", order}, {"boolDrawLayer", draw ? 1 : 0}, {"boolPolygonLineOnly", lineOnly ? 1 : 0},
                  {"dblLineWidth", lineWidth}};
    for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = it.value();
    Insert("tblTerrainLayer", v);
}

// One polygon row, then one vertex row per point, numbered 0, 1, 2 in the order given.
void Object(int tid, int layer, int polygon, int type, std::initializer_list<std::pair<double, double>> points) {
    Insert("tblTerrainLayerPolygon",
           {{"TID", tid}, {"intLayerID", layer}, {"intPolygonID", polygon}, {"intPolygonType", type}});
    int n = 0;
    for (auto [x, y] : points)
        Insert("tblTerrainLayerPolygonVertex", {{"TID", tid}, {"intLayerID", layer}, {"intPolygonID", polygon},
                                                {"intVertex", n++}, {"dblX", x}, {"dblY", y}});
}

void Grid(TViewScene& s, int cols, int rows, double spacing) {
    // CalculateScale must come after the spacing is set; the tests below rely on a 257 x 257 grid
    // at 30 m giving a Scale of 15.42.
    ASSERT_TRUE(s.SetGridSize({cols, rows}));
    s.SpacingX = s.SpacingZ = spacing;
    s.MappingResolution = 5.0;
    s.CalculateScale();
}

uint32_t Pixel(const QImage& b, int x, int y) {
    const QRgb p = b.pixel(x, y);
    // Packs the colour back into a layer id with red as the low byte and blue as the high byte, so
    // white reads as 0xFFFFFF (no layer) and an outline of layer 5 reads as 0xF00005.
    return uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;
}

} // namespace

TEST(MappingBitmap, EveryPixelHoldsAnExpectedId) {
    const int tid = 901;
    ClearProject(tid);
    Layer(tid, 1, 1);
    Layer(tid, 2, 2);
    Layer(tid, 5, 3, true, true, 30); // line-only, 30 m wide
    Layer(tid, 7, 4, true, false, 15);
    Layer(tid, 9, 5, false);          // not drawn
    Object(tid, 1, 10, 0, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}, {0.1, 0.5}});
    Object(tid, 2, 11, 0, {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}});
    Object(tid, 5, 12, 0, {{0.6, 0.05}, {0.9, 0.05}, {0.9, 0.25}, {0.6, 0.25}});
    Object(tid, 7, 13, 1, {{0.05, 0.9}, {0.95, 0.8}});
    Object(tid, 9, 14, 0, {{0.8, 0.8}, {0.95, 0.8}, {0.95, 0.95}});
    // Points map to pixels as x * 2500 and y * 2500 with no flip; the spot checks below use that.
    Object(tid, 1, 15, 2, {{0.85, 0.55}}); // a model point leaves no mark

    TViewScene s;
    Grid(s, 257, 257, 30);
    TTerrainLayerSet set;
    ASSERT_TRUE(ReadTerrainLayerSet(tid, set));
    TTerrainMapping mapping;
    TErrorReportRecorder reports;
    mapping.SetUpMappingBitmap(s, tid, set);
    EXPECT_TRUE(reports.Reports().empty());
    const QImage& b = s.TerrainBitmap;
    ASSERT_EQ(b.width(), 2500);
    ASSERT_EQ(b.height(), 2500);

    const std::set<uint32_t> allowed{0xFFFFFF, 1, 2, 0xF00005, 7};
    std::set<uint32_t> seen;
    for (int y = 0; y < b.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < b.width(); ++x) {
            const QRgb p = line[x];
            const uint32_t v = uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;
            // Only the first sighting of each value is checked, which keeps the loop over 6.25
            // million pixels cheap; the final comparison then requires that every allowed id was
            // actually drawn.
            if (!seen.count(v)) {
                ASSERT_TRUE(allowed.count(v)) << std::hex << v << " at " << std::dec << x << "," << y;
                seen.insert(v);
            }
        }
    }
    EXPECT_EQ(seen, allowed);
    // 500 / 2500 = 0.2 lies only in layer 1's square from 0.1 to 0.5.
    EXPECT_EQ(Pixel(b, 500, 500), 1u);          // first area only
    // 0.4, 0.4 lies in both squares; layer 2 has the higher order and wins.
    EXPECT_EQ(Pixel(b, 1000, 1000), 2u);        // the overlap: the later layer
    // 0.75, 0.15 is inside layer 5's rectangle, which is only outlined, so the inside stays white.
    EXPECT_EQ(Pixel(b, 1875, 375), 0xFFFFFFu);  // inside the line-only area
    // 1500 / 2500 = 0.6 is the rectangle's left edge; the outline mark is the id with 0xF00000
    // set.
    EXPECT_EQ(Pixel(b, 1500, 375), 0xF00005u);  // its outline
    EXPECT_EQ(Pixel(b, 2325, 2125), 0xFFFFFFu); // the layer that is not drawn
    EXPECT_EQ(Pixel(b, 2125, 1375), 0xFFFFFFu); // the model point
    // The line is Round(15 / 15.42 x 5) = 5 pixels wide.
    int width = 0;
    // At x = 0.5 the line from 0.9 to 0.8 is at y = 0.85, that is pixel 2125, which lies inside
    // the 50 rows scanned.
    for (int y = 2100; y < 2150; ++y) width += Pixel(b, 1250, y) == 7u;
    EXPECT_NEAR(width, 5, 1);

    // The surface reads it back.
    bool isLine = false;
    // Reading back pixel 1500, 375 strips the 0xF00000 line mark and gives layer 5 with isLine
    // set.
    EXPECT_EQ(RetrieveLayerIdx(s, 1500, 375, isLine), 5);
    EXPECT_TRUE(isLine);
}

TEST(MappingBitmap, BadObjectsAreRefusedWithAReport) {
    const int tid = 902;
    ClearProject(tid);
    // Six objects below are refused: this id and the next clash with the line mark (0x0FFFFF with
    // 0xF00000 set is 0xFFFFFF), then the huge width, the two-point area, the one-point line and
    // the infinite vertex. That is why six E1015 reports are expected.
    Layer(tid, 0xF00000, 1);                    // the id cannot be held
    Layer(tid, 0x0FFFFF, 2, true, true, 1);     // its line mark would be white
    Layer(tid, 3, 3, true, false, 1e9);         // wider than the map
    Layer(tid, 4, 4);
    Object(tid, 0xF00000, 20, 0, {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}});
    Object(tid, 0x0FFFFF, 21, 1, {{0.1, 0.2}, {0.9, 0.2}});
    Object(tid, 3, 22, 1, {{0.1, 0.3}, {0.9, 0.3}});
    Object(tid, 4, 23, 0, {{0.1, 0.5}, {0.9, 0.5}});  // an area of two points
    Object(tid, 4, 24, 1, {{0.5, 0.5}});              // a line of one
    Object(tid, 4, 25, 0, {{0.2, 0.6}, {0.4, 0.6}, {HUGE_VAL, 0.8}});
    Object(tid, 4, 26, 0, {{0.6, 0.6}, {0.9, 0.6}, {0.9, 0.9}, {0.6, 0.9}}); // a sound one

    TViewScene s;
    Grid(s, 65, 65, 30);
    TTerrainLayerSet set;
    ASSERT_TRUE(ReadTerrainLayerSet(tid, set));
    TTerrainMapping mapping;
    TErrorReportRecorder reports;
    mapping.SetUpMappingBitmap(s, tid, set);
    int e1015 = 0;
    for (const auto& r : reports.Reports()) e1015 += r.Code == "E1015";
    EXPECT_EQ(e1015, 6);
    const QImage& b = s.TerrainBitmap;
    std::set<uint32_t> seen;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) seen.insert(Pixel(b, x, y));
    // Only layer 4's square survives, so white and id 4 are the only values left in the bitmap.
    EXPECT_EQ(seen, (std::set<uint32_t>{0xFFFFFF, 4}));

    // Grids the bitmap cannot be made for: no bitmap, a report, no crash.
    for (auto spoil : {+[](TViewScene& v) { v.SetGridSize({1, 1}); }, +[](TViewScene& v) { v.Scale = 0; },
                       +[](TViewScene& v) { v.SpacingZ = -3; }, +[](TViewScene& v) { v.MappingResolution = 1e9; }}) {
        // Each case starts from a fresh, sound grid and spoils just one thing; the unary plus
        // turns each captureless lambda into a function pointer so the list has a single element
        // type.
        TViewScene bad;
        Grid(bad, 65, 65, 30);
        spoil(bad);
        TErrorReportRecorder r;
        mapping.SetUpMappingBitmap(bad, tid, set);
        EXPECT_TRUE(r.Has("E1016"));
        EXPECT_TRUE(bad.TerrainBitmap.isNull());
    }
}

TEST(MappingBitmap, PenWidthInPixels) {
    TViewScene s;
    Grid(s, 257, 257, 30); // Scale 15.42
    struct Case {
        double Metres;
        int Pixels;
    } cases[] = {{0, 1}, {1, 1}, {15, 5}, {30, 10}, {-4, 1}, {154.2, 50}};
    for (const Case& c : cases) EXPECT_EQ(MappingPenWidth(s, c.Metres), c.Pixels) << c.Metres;
}

TEST(LayerRecords, OneReadKeepsLayersPartitionsAndAttributesInStep) {
    const int tid = 903;
    ClearProject(tid);
    Layer(tid, 8, 1, true, true, 12.5,
          {{"intLayerType", 1}, {"boolDrawEcology", 1}, {"intEcologyPlantID", 4}, {"dblEcologyAltitude", 0.25},
           {"dblEcologyAspectTolerance", 0.5}, {"lngLandscapeColor", 0x112233}, {"dblRoughness", 2.5},
           {"boolOverrideDefaultSurface", 1}});
    Layer(tid, 3, 2, false, false, 0,
          {{"boolDrawVegetation", 1}, {"intVegPlantID2", 6}, {"dblVegDensity2", 40.0}, {"dblVegSize3", 7.0}});
    Layer(tid, 5, 3, true, false, 0, {{"boolDrawVegetation", 1}, {"dblVegDensity1", HUGE_VAL}});

    TTerrainLayerSet set;
    TErrorReportRecorder reports;
    ASSERT_TRUE(ReadTerrainLayerSet(tid, set));
    ASSERT_EQ(set.Layers.size(), 3u);
    ASSERT_EQ(set.InfoPartitions.size(), 3u);
    ASSERT_EQ(set.LayerAttributes.size(), 3u);
    // Layers were inserted as 8, 3, 5, and they come back sorted by id, not by insertion or
    // intLayerOrder; all three lists share that order.
    const int ids[3] = {3, 5, 8};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set.Layers[i].LayerID, ids[i]);
        EXPECT_EQ(set.InfoPartitions[i].LayerID, ids[i]);
        EXPECT_EQ(set.LayerAttributes[i].LayerID, ids[i]);
    }
    EXPECT_EQ(set.InfoPartitions[0].PlantID2, 6);
    EXPECT_EQ(set.InfoPartitions[0].Density2, 40.0);
    EXPECT_EQ(set.InfoPartitions[0].Size3, 7.0);
    EXPECT_TRUE(set.InfoPartitions[0].DrawVegetation);
    EXPECT_FALSE(set.LayerAttributes[0].DrawLayer);
    // Layer 5's first density is HUGE_VAL, so its vegetation is switched off and E1172 is
    // reported.
    EXPECT_FALSE(set.InfoPartitions[1].DrawVegetation); // a density that is no number
    EXPECT_TRUE(reports.Has("E1172"));
    EXPECT_EQ(set.InfoPartitions[2].LayerType, 1);
    EXPECT_TRUE(set.InfoPartitions[2].DrawEcology);
    EXPECT_EQ(set.InfoPartitions[2].EcologyAltitude, 0.25);
    EXPECT_EQ(set.InfoPartitions[2].AspectTolerance, 0.5);
    EXPECT_TRUE(set.LayerAttributes[2].LineOnly);
    EXPECT_EQ(set.LayerAttributes[2].LineWidth, 12.5);
    // The stored 0x112233 comes back with its first and third bytes swapped.
    EXPECT_EQ(set.LayerAttributes[2].LandscapeColor, 0x332211u);
    EXPECT_TRUE(set.Layers[2].OverrideDefaultSurface);
    EXPECT_EQ(set.Layers[2].Roughness, 2.5);

    TViewScene s;
    InitializeInfoPartitions(s, set);
    EXPECT_EQ(s.InfoPartitions.size(), 3u);

    // With every layer row gone, the read yields a single layer with id 0 and no partitions, and
    // InitializeInfoPartitions then leaves the scene with none, dropping the three it held.
    ClearProject(tid);
    ASSERT_TRUE(ReadTerrainLayerSet(tid, set));
    EXPECT_EQ(set.Layers.size(), 1u);
    EXPECT_EQ(set.Layers[0].LayerID, 0);
    EXPECT_TRUE(set.InfoPartitions.empty());
    InitializeInfoPartitions(s, set);
    EXPECT_TRUE(s.InfoPartitions.empty());
}

TEST(LayerRecords, FractalSurfaces) {
    const int tid = 904;
    ClearProject(tid);
    TViewScene s;
    LoadTerrainDefinitions(s, tid);
    // A project without fractal rows still gets one surface, numbered 0.
    ASSERT_EQ(s.TerrainDefinitions.size(), 1u);
    EXPECT_EQ(s.TerrainDefinitions[0].SurfaceID, 0);

    Insert("tblFractalLayer", {{"TID", tid}, {"intSurfaceID", 4}, {"intParentID", 1}, {"lngPrimaryColor", 0x0000FF},
                               {"dblCoverage", 0.5}, {"boolMaxSlope", 1}, {"dblMaxSlopeEdge", 0.1}});
    Insert("tblFractalLayer", {{"TID", tid}, {"intSurfaceID", 1}, {"intParentID", -1}, {"dblRoughness", 3.0}});
    // Surfaces inserted as 4 then 1 come back as 1, 4, and the reload replaces the earlier default
    // rather than adding to it.
    LoadTerrainDefinitions(s, tid);
    ASSERT_EQ(s.TerrainDefinitions.size(), 2u);
    EXPECT_EQ(s.TerrainDefinitions[0].SurfaceID, 1);
    EXPECT_EQ(s.TerrainDefinitions[0].ParentID, -1);
    EXPECT_EQ(s.TerrainDefinitions[0].Roughness, 3.0);
    EXPECT_EQ(s.TerrainDefinitions[1].SurfaceID, 4);
    // 0x0000FF has its low byte in the red channel X, and alpha is set to 1.
    EXPECT_FLOAT_EQ(s.TerrainDefinitions[1].PrimaryColor.X, 1.0f);
    EXPECT_FLOAT_EQ(s.TerrainDefinitions[1].PrimaryColor.W, 1.0f);
    EXPECT_TRUE(s.TerrainDefinitions[1].MaxSlope);
    EXPECT_EQ(s.TerrainDefinitions[1].MaxSlopeEdge, 0.1);
    EXPECT_EQ(s.TerrainDefinitions[1].Coverage, 0.5);
}
