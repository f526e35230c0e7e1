// The plugin host: record layouts, loading of plugin libraries and the
// callbacks on a small grid and project.
#include "common/MessageBus.h"
#include "common/dglerror.h"
#include "heightfield/map/HeightGrid.h"
#include "heightfield/plugins/PluginHost.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/BareTemplate.h"
#include "tests/support/DbRows.h"
#include "tests/support/Packed.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace o4;
using o4db::TffQuery;
using o4test::Exec;

namespace {

// Project id for every row these tests insert and for TTestTarget::ProjectID; many SQL strings
// below spell out TID = 7 literally, so changing this value also means changing those strings.
constexpr int32_t Project = 7;

// Target the host reads and writes through: grid, vertical scale, project id and current layer all
// come from these public fields, so a test can set or inspect them directly around a callback.
class TTestTarget : public IPluginTarget {
public:
    THeightGrid Grid;
    double VerticalScale = 1.0;
    int32_t ProjectID = Project;
    // Layer used when a record passes layer -1; with this default of -1 such a record has no layer
    // and is refused, as the bad-record case in the objects test expects.
    int32_t CurrentLayer = -1;
    // Counts PluginVectorsChanged calls; the load test expects 3 after three runs that each ended
    // in PluginUpdateChildren.
    int VectorsChanged = 0;
    THeightGrid& PluginGrid() override { return Grid; }
    double& PluginVerticalScale() override { return VerticalScale; }
    int32_t PluginProjectID() const override { return ProjectID; }
    int32_t PluginCurrentLayerID() const override { return CurrentLayer; }
    void PluginVectorsChanged() override { ++VectorsChanged; }
};

QVariant Scalar(const QString& sql, const QVariantList& values = {}) {
    TffQuery q(sql);
    for (int i = 0; i < values.size(); ++i) q.Params(i).SetValue(values[i]);
    q.Open();
    return q.Eof() ? QVariant() : q.Fields(0).Value();
}

class TMessageLog {
public:
    // Every message posted on the bus while the log lives is recorded by id; the token is kept
    // only so the destructor can unregister the lambda that captures this.
    TMessageLog() { m_token = MessageBus::Instance().Register(this, [this](TMessage& m) { Msgs.push_back(m.Msg); }); }
    ~TMessageLog() { MessageBus::Instance().Unregister(m_token); }
    // Number of recorded messages with this id, duplicates included; 0 if none arrived.
    int Count(uint32_t msg) const { return int(std::count(Msgs.begin(), Msgs.end(), msg)); }
    std::vector<uint32_t> Msgs;

private:
    int m_token;
};

// Message boxes answered with OK and recorded.
struct TBoxes {
    // While a TBoxes exists, every message box is answered with OK and its text appended in order,
    // so tests can compare the exact sequence of boxes shown.
    TBoxes() {
        o4ui::SetTestHandler([this](const o4ui::TUiRequest& r) {
            Texts.push_back(r.Text);
            return o4ui::TUiAnswer{o4ui::mrOk, {}, {}, true};
        });
    }
    // Resets the handler to null, so boxes after this object is gone are no longer recorded.
    ~TBoxes() { o4ui::SetTestHandler(nullptr); }
    QStringList Texts;
};

class PluginCallbacks : public ::testing::Test {
protected:
    // The bare template fixes object ids and counts for the whole database. A 3 by 2 grid makes x
    // 0..2 and y 0..1 the valid indexes; Table then holds the record that Host.Callbacks()
    // returned.
    void SetUp() override {
        o4test::UseBareTemplate(); // object ids and counts of the whole database
        ASSERT_TRUE(Target.Grid.SetGridSize(3, 2));
        Table = Host.Callbacks();
    }
    TTestTarget Target;
    // Members are built in declaration order, so Target exists before Host takes it by reference;
    // moving Host above Target would hand it an unbuilt object.
    TPluginHost Host{Target};
    TPluginCallbacks Table{};
};

} // namespace

// Byte sizes and offsets a plugin built against the interface relies on; adding, removing or
// resizing a field in these records changes them and breaks every such plugin.
TEST(PluginRecords, LayoutsOfTheInterface) {
    EXPECT_EQ(sizeof(TPluginParameters), 612u);
    EXPECT_EQ(sizeof(TTerrainLayerInfo), 1411u);
    EXPECT_EQ(offsetof(TTerrainLayerInfo, Veg[3]), 1020u);
    EXPECT_EQ(offsetof(TTerrainLayerInfo, ModelDefaultRotation), 1376u);
    EXPECT_EQ(offsetof(TTerrainLayerInfo, DrawUrban), 1402u);
    EXPECT_EQ(sizeof(TModelRecord), 28u);
    EXPECT_EQ(offsetof(TModelRecord, Rotation), 24u);
    EXPECT_EQ(sizeof(TActorRecord), 1028u);
    EXPECT_EQ(offsetof(TActorRecord, NearTreeLS), 260u);
    EXPECT_EQ(offsetof(TActorRecord, MidFarTreeBitmap), 516u);
    EXPECT_EQ(sizeof(TPluginVertex), 8u);
    // Records with pointers grow on 64-bit: one slot is two pointers.
    EXPECT_EQ(offsetof(TPluginCallbacks, PluginUpdateChildren), 31 * 2 * sizeof(void*));
    // Each callback slot is a Code and a Data pointer, 16 bytes on 64-bit: slot 31 starts at 496,
    // slot 25 at 400, and PluginGetParameters is slot 0 with Data right after Code.
    EXPECT_EQ(offsetof(TPluginCallbacks, PluginAddPolygon), 25 * 2 * sizeof(void*));
    EXPECT_EQ(offsetof(TPluginCallbacks, PluginGetParameters.Data), sizeof(void*));
    // Four 4-byte fields, then the vertex pointer, as in the initialisers {ObjectID, 9, LayerID,
    // Count, vertices} below.
    EXPECT_EQ(sizeof(TPolygonRecord), 16 + sizeof(void*));
}

// Seven built libraries go into the plugin folder, plus a copy named .dll and a text file posing
// as a library. The boxes and entries expected below follow ascending file-name order: broken,
// future, good, noinit, none, old, twin, twin2.
TEST(PluginHost, LoadsThePluginFolderAndRunsEachEntryOnItsOwnModule) {
    const QString plugins = o4test::ProgramDir() + "plugin/";
    QDir().mkpath(plugins);
    for (const char* kind : {"future", "good", "none", "noinit", "old", "twin", "twin2"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(O4_TEST_PLUGIN_DIR "/%1.qpl").arg(kind), plugins + kind + ".qpl"));
    QFile::copy(QStringLiteral(O4_TEST_PLUGIN_DIR "/good.qpl"), plugins + "ignored.dll");
    o4test::WriteFile("plugin/broken.qpl", "not a library");

    TBoxes boxes;
    TMessageLog log;
    TTestTarget target;
    ASSERT_TRUE(target.Grid.SetGridSize(3, 1));
    TPluginHost host(target);
    host.LoadPlugins();

    const QString longName = QStringLiteral("Long caption of exactly seventy-nine characters for the plugin menu entry......");
    // The good plugin writes its name over an 'x'-filled 80-byte buffer without a terminating NUL,
    // so the caption must come out cut at 79 characters.
    ASSERT_EQ(longName.size(), 79);
    // noinit lacks InitPlugin: refused, without an entry.
    ASSERT_EQ(host.Entries().size(), 3u);
    EXPECT_EQ(host.Entries()[0].Caption, longName);
    EXPECT_EQ(host.Entries()[1].Caption, "Twin");
    EXPECT_EQ(host.Entries()[2].Caption, "Twin");

    ASSERT_EQ(boxes.Texts.size(), 5);
    EXPECT_TRUE(boxes.Texts[0].startsWith("Error ")) << boxes.Texts[0].toStdString();
    EXPECT_TRUE(boxes.Texts[0].endsWith(
        " occurred loading the plugin \"broken.qpl\". You may need to download additional files from our site."));
    EXPECT_EQ(boxes.Texts[1], "E0127 Plugin SDK version not supported by this version of OrovaleII Future");
    EXPECT_EQ(boxes.Texts[2], "File \"noinit.qpl\" is not a valid plugin.");
    EXPECT_EQ(boxes.Texts[3], "File \"none.qpl\" is not a valid plugin.");
    EXPECT_EQ(boxes.Texts[4],
              "Old: E0132 Version 1 Plugins are not supported - please download a new version from our site ");

    // Entry 2 is twin2, whose module counts its own runs: first run writes 100 + 1 = 101 at (2,
    // 0). Column 1 staying null shows twin's module was not called.
    host.RunPlugin(2); // twin2 writes column 2
    EXPECT_EQ(target.Grid.Height(2, 0), 101.0);
    EXPECT_EQ(target.Grid.Height(1, 0), GRID_NULL_HEIGHT);
    host.RunPlugin(1); // twin writes column 1
    EXPECT_EQ(target.Grid.Height(1, 0), 101.0);
    // Second run of twin: its own Runs is now 2, so 100 + 2 = 102.
    host.RunPlugin(1);
    EXPECT_EQ(target.Grid.Height(1, 0), 102.0);
    // Indexes 17 and -1 match no entry and change nothing, so the three valid runs above leave
    // exactly three vector changes and three update messages.
    host.RunPlugin(17);
    host.RunPlugin(-1);
    EXPECT_EQ(target.VectorsChanged, 3);
    EXPECT_EQ(log.Count(MSG_UPDATE_CHILDREN), 3);

    // The menu entries run the same modules.
    QMenu menu;
    // One action per entry in entry order; triggering action 0 runs good for the first time,
    // writing 101 at (0, 0), and shows no further box.
    host.FillMenu(menu);
    ASSERT_EQ(menu.actions().size(), 3);
    menu.actions()[0]->trigger();
    EXPECT_EQ(target.Grid.Height(0, 0), 101.0);
    EXPECT_EQ(boxes.Texts.size(), 5);
}

// The test name states the rule: indexes outside the 3 by 2 grid are refused. Reads there return
// -2147483647.0 and writes are dropped, including at INT32_MIN and INT32_MAX.
TEST_F(PluginCallbacks, GridAccessRefusesIndexesOutsideTheGrid) {
    O2Call(Table.PluginSetPointHeight, 2, 1, 55.5);
    EXPECT_EQ(O2Call(Table.PluginGetPointHeight, 2, 1), 55.5);
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {INT32_MIN, INT32_MAX}}) {
        EXPECT_EQ(O2Call(Table.PluginGetPointHeight, x, y), -2147483647.0);
        O2Call(Table.PluginSetPointHeight, x, y, 9.0); // ignored
    }

    // The count must equal 3 * 2 = 6 exactly and the buffer must be non-null; refused calls return
    // 0 and leave the buffer's 7.0 values as they were.
    std::vector<float> buffer(6, 7.0f);
    EXPECT_EQ(O2Call(Table.PluginGetHeightField, 5, buffer.data()), 0);
    EXPECT_EQ(buffer, std::vector<float>(6, 7.0f));
    EXPECT_EQ(O2Call(Table.PluginGetHeightField, -6, buffer.data()), 0);
    EXPECT_EQ(O2Call(Table.PluginGetHeightField, 6, nullptr), 0);
    EXPECT_EQ(O2Call(Table.PluginSetHeightField, 7, buffer.data()), 0);
    ASSERT_EQ(O2Call(Table.PluginGetHeightField, 6, buffer.data()), 1);
    // Cells are stored row by row, x + y * width: point (2, 1) is index 2 + 1 * 3 = 5.
    EXPECT_EQ(buffer[2 + 1 * 3], 55.5f);
    EXPECT_EQ(buffer[0], float(GRID_NULL_HEIGHT));

    // Same layout on write: in[4] = 5 lands on (1, 1) because 4 = 1 + 1 * 3. The null value in the
    // last cell does not count toward MaxHeight, which comes out 5.
    const std::vector<float> in = {1, 2, 3, 4, 5, float(GRID_NULL_HEIGHT)};
    std::vector<float> copy = in;
    ASSERT_EQ(O2Call(Table.PluginSetHeightField, 6, copy.data()), 1);
    EXPECT_EQ(Target.Grid.Height(1, 1), 5.0);
    EXPECT_EQ(Target.Grid.MaxHeight, 5.0);
    EXPECT_EQ(Target.Grid.MinHeight, -1001.0);

    // A new 4 by 5 grid with spacing 10 and 20 starts all null; (3, 4) is now a valid point. A
    // negative width returns 0 and keeps the grid 4 wide.
    EXPECT_EQ(O2Call(Table.PluginCreateNewGrid, 4, 5, 10.0f, 20.0f), 1);
    EXPECT_EQ(Target.Grid.NetSizeX(), 4);
    EXPECT_EQ(Target.Grid.SpacingY, 20.0);
    EXPECT_EQ(O2Call(Table.PluginGetPointHeight, 3, 4), GRID_NULL_HEIGHT);
    EXPECT_EQ(O2Call(Table.PluginCreateNewGrid, -4, 5, 10.0f, 20.0f), 0);
    EXPECT_EQ(Target.Grid.NetSizeX(), 4);

    // Reserved slots answer with fixed values: 0 for slot 8, -1 for slot 20.
    EXPECT_EQ(O2Call(Table.PluginReserved8, 1, 2), 0);
    EXPECT_EQ(O2Call(Table.PluginReserved20, 1), -1);
}

// Layers 0 to 3 of types 0, 3, 1, 6; LayerCount expects 3, so the type-6 layer is not counted.
TEST_F(PluginCallbacks, ParametersCarryGridGeoreferenceAndLayerCount) {
    for (auto [id, type] : {std::pair{0, 0}, {1, 3}, {2, 1}, {3, 6}})
        Exec("insert into tblTerrainLayer (TID, intLayerID, intLayerType) values (:a, :b, :c)", {Project, id, type});
    Target.Grid.SpacingX = 30;
    Target.Grid.GeoRefBottomRightX = 500;
    Target.VerticalScale = 2.5;
    TPluginParameters p;
    // Filling with 0xAB shows each checked field is written by the host, including Reserved[3] set
    // to 0; Packed reads fields of the packed record.
    std::memset(&p, 0xAB, sizeof p);
    O2Call(Table.PluginGetParameters, &p);
    EXPECT_EQ(Packed(p.Columns), 3);
    EXPECT_EQ(Packed(p.Rows), 2);
    EXPECT_EQ(Packed(p.SpacingX), 30.0);
    EXPECT_EQ(Packed(p.VerticalScale), 2.5);
    EXPECT_EQ(Packed(p.GeoRefBottomRightX), 500.0);
    EXPECT_EQ(Packed(p.LayerCount), 3);
    EXPECT_EQ(Packed(p.Reserved[3]), 0);
    // Both folder fields hold the program directory without its trailing separator, hence the
    // chop(1).
    QString folder = o4test::ProgramDir();
    folder.chop(1);
    EXPECT_EQ(QString::fromUtf8(p.ProgramFolder), folder);
    EXPECT_EQ(QString::fromUtf8(p.ProgramFolder2), folder);

    // Scale and georeference are taken back; Columns 99 is ignored and the grid stays 3 wide. Null
    // records passed to either call must not crash.
    p.VerticalScale = 4;
    p.GeoRefTopLeftY = -3;
    p.Columns = 99;
    O2Call(Table.PluginSetParameters, &p);
    EXPECT_EQ(Target.VerticalScale, 4.0);
    EXPECT_EQ(Target.Grid.GeoRefTopLeftY, -3.0);
    EXPECT_EQ(Target.Grid.NetSizeX(), 3);
    O2Call(Table.PluginGetParameters, nullptr);
    O2Call(Table.PluginSetParameters, nullptr);
}

TEST_F(PluginCallbacks, LayersAreReadWrittenAndCreated) {
    // Colour 0x00332211 is read as R = 0x11 and B = 0x33 (G 0x22), each as a 0..255 float, with
    // alpha 1.0.
    Exec("insert into tblTerrainLayer (TID, intLayerID, intLayerType, strLayerName, lngPrimaryColor, dblShininess, "
         "boolDrawModel, dblVegSize4, dblModelDefaultSize) values (:a, 4, 3, 'Forest', :c, 12.5, 1, 2.25, 8)",
         {Project, qint32(0x00332211)});
    TTerrainLayerInfo l;
    std::memset(&l, 0x5A, sizeof l);
    // A missing layer returns 0 and leaves the record's 0x5A fill in place.
    EXPECT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 5, &l), 0);
    EXPECT_EQ(Packed(l.LayerID), 0x5A5A5A5A); // untouched
    ASSERT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 4, &l), 1);
    EXPECT_EQ(Packed(l.LayerID), 4);
    EXPECT_STREQ(l.LayerName, "Forest");
    EXPECT_EQ(Packed(l.PrimaryColor.R), float(0x11));
    EXPECT_EQ(Packed(l.PrimaryColor.B), float(0x33));
    EXPECT_EQ(Packed(l.PrimaryColor.A), 1.0f);
    // Shininess is stored as 12.5 in the table and expected as 12.
    EXPECT_EQ(Packed(l.Shininess), 12); // rounded half to even
    // A stored true flag (1) is expected as 255 in the record.
    EXPECT_EQ(Packed(l.DrawModel), 255);
    EXPECT_EQ(Packed(l.VegCount), 4);
    EXPECT_EQ(Packed(l.Veg[3].Size), 2.25);
    EXPECT_EQ(Packed(l.ModelDefaultSize), 8.0);
    EXPECT_EQ(Packed(l.LayerType), 3);
    EXPECT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 4, nullptr), 0);

    std::strcpy(l.LayerName, "Wood");
    // Colour is packed as R | G << 8 | B << 16 with each channel cut to 0..255: 300 becomes 0xFF,
    // 16.9 becomes 0x10 by truncation, and -4 becomes 0, giving 0x0010FF.
    l.PrimaryColor = {300.0f, 16.9f, -4.0f, 0.0f};
    l.LayerType = 6;
    EXPECT_EQ(O2Call(Table.PluginSetTerrainLayerInfo, 4, &l), 1);
    EXPECT_EQ(Scalar("select strLayerName from tblTerrainLayer where TID = 7 and intLayerID = 4").toString(), "Wood");
    EXPECT_EQ(Scalar("select lngPrimaryColor from tblTerrainLayer where TID = 7 and intLayerID = 4").toInt(),
              0x0010FF);
    EXPECT_EQ(Scalar("select intLayerType from tblTerrainLayer where TID = 7 and intLayerID = 4").toInt(), 6);
    EXPECT_EQ(O2Call(Table.PluginSetTerrainLayerInfo, 9, &l), 0);

    std::strcpy(l.LayerName, "New");
    // The new layer takes the next id after the largest, 4 + 1 = 5, and is stored visible; a null
    // record returns -1.
    EXPECT_EQ(O2Call(Table.PluginCreateNewTerrainLayer, &l), 5);
    EXPECT_EQ(Scalar("select strLayerName from tblTerrainLayer where TID = 7 and intLayerID = 5").toString(), "New");
    EXPECT_EQ(Scalar("select boolShowLayer from tblTerrainLayer where TID = 7 and intLayerID = 5").toInt(), 1);
    EXPECT_EQ(O2Call(Table.PluginCreateNewTerrainLayer, nullptr), -1);
}

TEST_F(PluginCallbacks, ActorsAreReadWrittenAndCreated) {
    TActorRecord a{};
    // No actor exists yet, so reading id 3 fails; the first created actor takes id 1.
    EXPECT_EQ(O2Call(Table.PluginGetActorInfo, 3, &a), 0);
    std::strcpy(a.Name, "Oak");
    std::strcpy(a.MidFarTreeBitmap, "oak.bmp");
    const int32_t id = O2Call(Table.PluginCreateNewActor, &a);
    EXPECT_EQ(id, 1);
    TActorRecord b{};
    ASSERT_EQ(O2Call(Table.PluginGetActorInfo, id, &b), 1);
    EXPECT_STREQ(b.Name, "Oak");
    // The bitmap name given in MidFarTreeBitmap is read back in MidFarTreeBitmap2.
    EXPECT_STREQ(b.MidFarTreeBitmap2, "oak.bmp");
    std::strcpy(b.Name, "Elm");
    EXPECT_EQ(O2Call(Table.PluginSetActorInfo, id, &b), 1);
    EXPECT_EQ(O2Call(Table.PluginSetActorInfo, id + 1, &b), 0);
    EXPECT_EQ(Scalar("select strName from tblVegetation where TID = 7 and intVegetationID = 1").toString(), "Elm");
}

// Arguments in left, top, right, bottom order; bottom may be below top, as in (1000, 2000, 2000,
// 1000).
static void SetGeoRef(THeightGrid& g, double left, double top, double right, double bottom) {
    g.GeoRefTopLeftX = left;
    g.GeoRefTopLeftY = top;
    g.GeoRefBottomRightX = right;
    g.GeoRefBottomRightY = bottom;
}

// The tblGrid row (0..1) differs from the target grid's georeference (1000..2000), so the stored
// fractions below show which one the host uses.
TEST_F(PluginCallbacks, ObjectsTakeNewIdsAndStoreVerticesAsGeoreferenceFractions) {
    Exec("insert into tblGrid (TID, dblGeoRefTopLeftX, dblGeoRefTopLeftY, dblGeoRefBottomRightX, "
         "dblGeoRefBottomRightY) values (7, 0, 0, 1, 1)");
    SetGeoRef(Target.Grid, 1000, 2000, 2000, 1000);
    Exec("insert into tblTerrainLayer (TID, intLayerID) values (7, 1)");
    Exec("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, intPolygonType) values (7, 1, 41, 1)");
    Exec("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX, dblY) "
         "values (7, 1, 41, 0, 0, 0)");
    TMessageLog log;
    TTerrainLayerInfo l{};
    ASSERT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 1, &l), 1);

    std::vector<TPluginVertex> v = {{1500, 1250}, {1600, 1250}, {1600, 1500}, {1500, 1500}};
    TPolygonRecord r{0, 9, 1, 4, v.data()};
    ASSERT_EQ(O2Call(Table.PluginAddPolygon, &r), 1);
    EXPECT_EQ(Packed(r.ObjectID), 43);
    // Stored as fractions of the grid's georeference: x (1500 - 1000) / (2000 - 1000) = 0.5, y
    // (1250 - 2000) / (1000 - 2000) = 0.75.
    EXPECT_EQ(Scalar("select dblX from tblTerrainLayerPolygonVertex where intPolygonID = 43 and intVertex = 0").toDouble(),
              0.5);
    EXPECT_EQ(Scalar("select dblY from tblTerrainLayerPolygonVertex where intPolygonID = 43 and intVertex = 0").toDouble(),
              0.75);
    // Polygon, line and model draw from one id series, 43, 44, 45, and all three land in
    // tblTerrainLayerPolygon.
    TPolygonRecord line{0, 0, 1, 2, v.data()};
    ASSERT_EQ(O2Call(Table.PluginAddLine, &line), 1);
    EXPECT_EQ(Packed(line.ObjectID), 44);
    TModelRecord m{0, 0, 1, 1200, 1800, 3.0f, 45.0f};
    ASSERT_EQ(O2Call(Table.PluginAddModel, &m), 1);
    EXPECT_EQ(Packed(m.ObjectID), 45);

    // Bad records are refused without writing.
    TPolygonRecord bad{0, 0, 1, 3, nullptr};
    EXPECT_EQ(O2Call(Table.PluginAddPolygon, &bad), 0);
    bad = {0, 0, 1, -1, v.data()};
    EXPECT_EQ(O2Call(Table.PluginAddLine, &bad), 0);
    EXPECT_EQ(O2Call(Table.PluginAddPolygon, nullptr), 0);
    bad = {0, 0, -1, 2, v.data()}; // no current layer
    EXPECT_EQ(O2Call(Table.PluginAddLine, &bad), 0);
    // Row 41 plus the three objects added above; none of the four refused records added a row.
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygon").toInt(), 4);

    TPolygonRecord info{};
    ASSERT_EQ(O2Call(Table.PluginGetPolygonInfo, 43, &info), 1);
    EXPECT_EQ(Packed(info.LayerID), 1);
    EXPECT_EQ(Packed(info.Count), 4);
    EXPECT_EQ(O2Call(Table.PluginGetLineInfo, 99, &info), 0);
    std::vector<TPluginVertex> out(4);
    TPolygonRecord coords{0, 0, 0, 3, out.data()};
    // A Count of 3 is too small for the four stored vertices, so the call returns 0; with 4 the
    // fractions convert back to 1500 and 1250.
    EXPECT_EQ(O2Call(Table.PluginGetPolygonCoordinates, 43, &coords), 0);
    coords.Count = 4;
    ASSERT_EQ(O2Call(Table.PluginGetPolygonCoordinates, 43, &coords), 1);
    EXPECT_FLOAT_EQ(Packed(out[0].X), 1500);
    EXPECT_FLOAT_EQ(Packed(out[0].Y), 1250);
    EXPECT_FLOAT_EQ(Packed(out[2].Y), 1500);
    TModelRecord mi{};
    ASSERT_EQ(O2Call(Table.PluginGetModelInfo, 45, &mi), 1);
    EXPECT_FLOAT_EQ(Packed(mi.X), 1200);
    EXPECT_FLOAT_EQ(Packed(mi.Size), 3.0f);
    EXPECT_FLOAT_EQ(Packed(mi.Rotation), 45.0f);

    // Deleting polygons of layer 1 removes object 43 and its vertex rows; deleting lines then
    // leaves one polygon row and one vertex row.
    EXPECT_EQ(O2Call(Table.PluginDeleteAllPolygons, 1), 1);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygon where intPolygonID = 43").toInt(), 0);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygonVertex where intPolygonID = 43").toInt(), 0);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygon").toInt(), 3);
    EXPECT_EQ(O2Call(Table.PluginDeleteAllLines, 1), 1);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygon").toInt(), 1);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygonVertex").toInt(), 1);

    // PluginUpdateChildren posts MSG_UPDATE_CHILDREN once per call.
    O2Call(Table.PluginUpdateChildren);
    EXPECT_EQ(log.Count(MSG_UPDATE_CHILDREN), 1);
}

TEST_F(PluginCallbacks, ObjectsNeedAUsableGeoreferenceAndNeverReuseIds) {
    // Existing object 3 is the only row; the new polygon is expected to get id 5.
    SetGeoRef(Target.Grid, 0, 5, 5, 9);
    Exec("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, intPolygonType) values (7, 1, 3, 0)");
    std::vector<TPluginVertex> v = {{5, 6}};
    Target.CurrentLayer = 2;
    // Layer -1 takes the target's CurrentLayer, 2, which ends up in the stored row.
    TPolygonRecord r{0, 0, -1, 1, v.data()}; // the map's current layer; no layer lookup before
    ASSERT_EQ(O2Call(Table.PluginAddPolygon, &r), 1);
    EXPECT_EQ(Packed(r.ObjectID), 5);
    EXPECT_EQ(Scalar("select intLayerID from tblTerrainLayerPolygon where intPolygonID = 5").toInt(), 2);

    // Left now equals right (5), so the x extent is zero and no fraction can be formed: polygon
    // and model are refused and the count stays 2.
    Target.Grid.GeoRefTopLeftX = 5;
    TTerrainLayerInfo l{};
    EXPECT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 1, &l), 0); // no such layer, caches still refreshed
    EXPECT_EQ(O2Call(Table.PluginAddPolygon, &r), 0);
    TModelRecord m{0, 0, 1, 5, 6, 1, 1};
    EXPECT_EQ(O2Call(Table.PluginAddModel, &m), 0);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygon").toInt(), 2);
}

// Ids the map hands out after the layer lookup are not reused: with 41, 42 and 43 taken, the
// plugin's objects get 44 and 45.
TEST_F(PluginCallbacks, ObjectsTheMapAddsMeanwhileKeepTheirIds) {
    SetGeoRef(Target.Grid, 0, 0, 100, 100);
    Exec("insert into tblTerrainLayer (TID, intLayerID) values (7, 1)");
    Exec("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, intPolygonType) values (7, 1, 41, 0)");
    TTerrainLayerInfo l{};
    ASSERT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 1, &l), 1);
    // The map adds two objects after the lookup, as its tools do.
    for (int id : {42, 43})
        Exec("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, intPolygonType) values (7, 1, :a, 1)",
             {id});
    std::vector<TPluginVertex> v = {{10, 10}, {20, 20}};
    TPolygonRecord r{0, 0, 1, 2, v.data()};
    ASSERT_EQ(O2Call(Table.PluginAddPolygon, &r), 1);
    EXPECT_EQ(Packed(r.ObjectID), 44);
    TModelRecord m{0, 0, 1, 50, 50, 1, 0};
    ASSERT_EQ(O2Call(Table.PluginAddModel, &m), 1);
    EXPECT_EQ(Packed(m.ObjectID), 45);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygon where TID = 7").toInt(), 5);
    EXPECT_EQ(Scalar("select count(distinct intPolygonID) from tblTerrainLayerPolygon where TID = 7").toInt(), 5);
}

// At the largest object id the layer lookup still answers, and every new
// object is refused without a row: told once, not once an object of an import.
TEST_F(PluginCallbacks, ObjectsPastTheLargestIdAreRefusedAloudOnce) {
    SetGeoRef(Target.Grid, 0, 0, 100, 100);
    Exec("insert into tblTerrainLayer (TID, intLayerID) values (7, 1)");
    // The only object already has id 2147483647, the largest value an int32 can hold.
    Exec("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, intPolygonType) values (7, 1, 2147483647, 0)");
    TBoxes boxes;
    TTerrainLayerInfo l{};
    ASSERT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 1, &l), 1);
    std::vector<TPluginVertex> v = {{10, 10}, {20, 20}};
    TPolygonRecord r{0, 0, 1, 2, v.data()};
    EXPECT_EQ(O2Call(Table.PluginAddPolygon, &r), 0);
    EXPECT_EQ(O2Call(Table.PluginAddLine, &r), 0);
    TModelRecord m{0, 0, 1, 50, 50, 1, 0};
    EXPECT_EQ(O2Call(Table.PluginAddModel, &m), 0);
    // Three refused adds produce exactly one box.
    EXPECT_EQ(boxes.Texts, QStringList{"E0150 No new object can be added to this project: its object ids have "
                                       "reached the largest number there is, 2147483647."});
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygon").toInt(), 1);
    EXPECT_EQ(Scalar("select count(*) from tblTerrainLayerPolygonVertex").toInt(), 0);
}

// The tblGrid row says 0..10, but the plugin sets 1000..2000 through the parameters.
TEST_F(PluginCallbacks, VerticesFollowTheGeoreferenceThePluginSees) {
    Exec("insert into tblGrid (TID, dblGeoRefTopLeftX, dblGeoRefTopLeftY, dblGeoRefBottomRightX, "
         "dblGeoRefBottomRightY) values (7, 0, 0, 10, 10)");
    Exec("insert into tblTerrainLayer (TID, intLayerID) values (7, 1)");
    TTerrainLayerInfo l{};
    ASSERT_EQ(O2Call(Table.PluginGetTerrainLayerInfo, 1, &l), 1);
    // The plugin sets the map's georeference, then adds in those units.
    TPluginParameters p{};
    O2Call(Table.PluginGetParameters, &p);
    p.GeoRefTopLeftX = 1000;
    p.GeoRefTopLeftY = 2000;
    p.GeoRefBottomRightX = 2000;
    p.GeoRefBottomRightY = 1000;
    O2Call(Table.PluginSetParameters, &p);
    std::vector<TPluginVertex> v = {{1500, 1250}};
    TPolygonRecord r{0, 0, 1, 1, v.data()};
    ASSERT_EQ(O2Call(Table.PluginAddLine, &r), 1);
    // Fractions follow the georeference set by the plugin: (1500 - 1000) / 1000 = 0.5 and (1250 -
    // 2000) / -1000 = 0.75; reading back gives 1500 and 1250 again.
    EXPECT_DOUBLE_EQ(Scalar("select dblX from tblTerrainLayerPolygonVertex where TID = 7").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(Scalar("select dblY from tblTerrainLayerPolygonVertex where TID = 7").toDouble(), 0.75);
    std::vector<TPluginVertex> out(1);
    TPolygonRecord back{0, 0, 0, 1, out.data()};
    ASSERT_EQ(O2Call(Table.PluginGetLineCoordinates, r.ObjectID, &back), 1);
    EXPECT_FLOAT_EQ(Packed(out[0].X), 1500);
    EXPECT_FLOAT_EQ(Packed(out[0].Y), 1250);
}

TEST_F(PluginCallbacks, LayerCountHoldsTheLayersAPluginCanReachById) {
    // Listed types only, one per id, none below 0.
    for (auto [id, type] : {std::pair{0, 0}, {0, 3}, {5000, 4}, {-2, 0}, {7, 1}})
        Exec("insert into tblTerrainLayer (TID, intLayerID, intLayerType) values (:a, :b, :c)", {Project, id, type});
    TPluginParameters p{};
    O2Call(Table.PluginGetParameters, &p);
    // The two rows with id 0 count once and id -2 is left out; the test expects 2 in all.
    EXPECT_EQ(Packed(p.LayerCount), 2);
}
