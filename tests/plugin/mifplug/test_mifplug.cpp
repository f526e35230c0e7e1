// The MIF import plugin on small MIF and MID files, through a fake table of
// host callbacks; and the built library as the host loads it.
#include "common/WinReg.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/GuardedAccessible.h"
#include "plugin/mifplug/mifplugdlg.h"
#include "tests/support/AccessibleWalk.h"
#include "tests/support/ControlNames.h"
#include "tests/support/DesktopLocale.h"
#include "tests/support/ReturnKey.h"
#include "tests/support/TestEnv.h"

#ifdef O4_WITH_PLUGIN_HOST
#include "heightfield/map/HeightGrid.h"
#include "heightfield/plugins/PluginHost.h"
#endif

#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace o4;
using namespace o4::mifplug;

namespace {

struct TLayer {
    QByteArray Name;
    int32_t Type = 0;
    double ModelSize = 0, ModelRotation = 0;
};

struct TObject {
    int32_t Layer;
    std::vector<TPluginVertex> Vertices;
};

// The host side: layers by id, the objects handed over.
struct TFakeHost {
    std::map<int32_t, TLayer> Layers;
    int32_t LayerCount = 0;
    double TopLeftX = 0, TopLeftY = 0, BottomRightX = 400, BottomRightY = 800;
    std::vector<TObject> Polygons, Lines;
    std::vector<TModelRecord> Models;
    bool RefusePolygons = false;
    int Updates = 0;
    int LayerLookups = 0;
};

TFakeHost& Fake(void* d) { return *static_cast<TFakeHost*>(d); }

void GetParameters(void* d, TPluginParameters* p) {
    *p = TPluginParameters{};
    p->LayerCount = Fake(d).LayerCount;
    p->GeoRefTopLeftX = Fake(d).TopLeftX;
    p->GeoRefTopLeftY = Fake(d).TopLeftY;
    p->GeoRefBottomRightX = Fake(d).BottomRightX;
    p->GeoRefBottomRightY = Fake(d).BottomRightY;
}
TPluginBool GetLayer(void* d, int32_t id, TTerrainLayerInfo* l) {
    ++Fake(d).LayerLookups;
    auto it = Fake(d).Layers.find(id);
    if (it == Fake(d).Layers.end()) return 0;
    *l = TTerrainLayerInfo{};
    l->LayerID = id;
    std::strncpy(l->LayerName, it->second.Name.constData(), sizeof l->LayerName - 1);
    l->LayerType = it->second.Type;
    l->ModelDefaultSize = it->second.ModelSize;
    l->ModelDefaultRotation = it->second.ModelRotation;
    return 1;
}
TObject Take(const TPolygonRecord* r) { return {r->LayerID, std::vector<TPluginVertex>(r->Vertices, r->Vertices + r->Count)}; }
TPluginBool AddPolygon(void* d, TPolygonRecord* r) {
    if (Fake(d).RefusePolygons) return 0;
    Fake(d).Polygons.push_back(Take(r));
    return 1;
}
TPluginBool AddLine(void* d, TPolygonRecord* r) {
    Fake(d).Lines.push_back(Take(r));
    return 1;
}
TPluginBool AddModel(void* d, TModelRecord* m) {
    Fake(d).Models.push_back(*m);
    return 1;
}
void UpdateChildren(void* d) { ++Fake(d).Updates; }

TPluginCallbacks FakeTable(TFakeHost& host) {
    TPluginCallbacks t{};
    t.PluginGetParameters = {GetParameters, &host};
    t.PluginGetTerrainLayerInfo = {GetLayer, &host};
    t.PluginAddPolygon = {AddPolygon, &host};
    t.PluginAddLine = {AddLine, &host};
    t.PluginAddModel = {AddModel, &host};
    t.PluginUpdateChildren = {UpdateChildren, &host};
    return t;
}

// Lines joined with CR LF.
QByteArray Dos(const QStringList& lines) { return (lines.join("\r\n") + "\r\n").toLatin1(); }

const QStringList Header = {"Version 300", "Charset \"WindowsLatin1\"", "Delimiter \",\"",
    "CoordSys Earth Projection 8, 79, \"m\", -2, 49 Bounds (-10.5, -20) (30, 40.25)", "Columns 2",
    "  Name Char(20)", "  kind Integer", "Data", ""};

// Two regions (the first of two rings), a multiple polyline, a line, a point,
// polylines with the count on the line and on the next one, and a text.
const QStringList Objects = {
    "Region  2", "  4", "0 0", "10 0", "10 10", "0 10", "  3", "20 20", "21 20", "21 21",
    "    Pen (1,2,0)", "    Brush (2,16777215,16777215)",
    "Region 1", "3", "5 5", "6 5", "6 6",
    "Pline Multiple 2", "  3", "1 1", "2 2", "3 3", "  4", "4 4", "5 5", "5 5", "6 6",
    "Line 1 2 3 4",
    "Point 7.5 8.5", "    Symbol (35,0,12)",
    "Pline 3", "0 0", "1 1", "2 2",
    "Pline", "2", "9 9", "8 8",
    "Text \"label\"", "1 1 2 2"};

// One record per object line: "a,b" is one quoted field.
const QStringList MidRecords = {"\"a,b\",1", "\"c\",2", "\"a,b\",3", "\"c\",4", "\"d\",5", "\"a,b\",6", "\"c\",7",
                                "\"x\",8"};

class Mifplug : public ::testing::Test {
protected:
    void SetUp() override {
        Host.Layers = {{1, {"Fields", 0, 2.5, 90}}, {2, {"Lines", 1}}, {4, {"Woods", 3}}, {9, {"Urban", 6}}};
        Host.LayerCount = 3;
        Table = FakeTable(Host);
        o4ui::SetTestHandler([this](const o4ui::TUiRequest& r) {
            if (r.Kind == o4ui::TUiRequestKind::Message || r.Kind == o4ui::TUiRequestKind::Dialog)
                Boxes.push_back(r.Text);
            o4ui::TUiAnswer a{o4ui::mrOk, {}, {}, true};
            if (r.Kind == o4ui::TUiRequestKind::OpenFile) a.Path = PickedFile;
            return a;
        });
        Params.LayerCount = Host.LayerCount;
        Params.GeoRefBottomRightX = 400;
        Params.GeoRefBottomRightY = 800;
    }
    void TearDown() override { o4ui::SetTestHandler(nullptr); }

    std::unique_ptr<TFMifplug> Dialog() {
        auto d = std::make_unique<TFMifplug>(Table, Params);
        d->FillFromHost();
        return d;
    }
    // Writes base.mif (and base.mid) and picks the MIF in the dialog.
    void Pick(TFMifplug& d, const QByteArray& mif, const QByteArray& mid = QByteArray(), const char* base = "map") {
        PickedFile = o4test::WriteFile(QStringLiteral("%1.mif").arg(base), mif);
        if (!mid.isNull()) o4test::WriteFile(QStringLiteral("%1.mid").arg(base), mid);
        d.SHPFileButtonClick();
    }
    void Import(TFMifplug& d, int type, int column = 0, const QString& value = QString()) {
        d.ObjectTypeComboBox->setCurrentIndex(type);
        d.SelectColCombo->setCurrentIndex(column);
        d.SelectColComboChange();
        if (!value.isNull()) d.SelectValueCombo->setCurrentText(value);
        d.ImportButtonClick();
    }

    TFakeHost Host;
    TPluginCallbacks Table{};
    TPluginParameters Params{};
    QStringList Boxes;
    QString PickedFile;
};

} // namespace

TEST(MifplugThinning, RetainsEndsAndVerticesBeyondTheTolerance) {
    using V = std::vector<TPluginVertex>;
    struct TCase {
        V In;
        double Tol2;
        size_t Kept;
    } cases[] = {
        {{{0, 0}}, 0, 1},
        {{{0, 0}, {0, 0}}, 100, 2},
        {{{0, 0}, {0, 0}, {1, 0}, {1, 0}, {2, 0}}, 0, 3},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 1.5, 3}, // 0, 2, 4
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 100, 2},
    };
    for (const TCase& c : cases) {
        const V out = ThinVertices(c.In, c.Tol2);
        ASSERT_EQ(out.size(), c.Kept);
        EXPECT_EQ(out.front().X, c.In.front().X);
        EXPECT_EQ(out.back().X, c.In.back().X);
    }
    EXPECT_EQ(ProtectQuotedCommas("\"a,b\",c,\"d\""), QString("\"a,b\"") + QChar(172) + "c" + QChar(172) + "\"d\"");
}

TEST_F(Mifplug, ListsTheCountedLayersByIdAndShowsTheLandscape) {
    auto d = Dialog();
    ASSERT_EQ(d->TerrainCombo->count(), 3);
    EXPECT_EQ(d->TerrainCombo->itemText(0), "Fields");
    EXPECT_EQ(d->TerrainCombo->itemText(1), "Woods");
    EXPECT_EQ(d->TerrainCombo->itemText(2), "Urban");
    EXPECT_EQ(d->LayerIDs(), (std::vector<int32_t>{1, 4, 9}));
    EXPECT_EQ(d->ESBPosFloatEditTolerance->value(), 2.0); // 800 / 400
    EXPECT_EQ(d->LandscapeMaxY->text(), "800");
    EXPECT_FALSE(d->ImportButton->isEnabled());
    EXPECT_EQ(Host.LayerLookups, 10); // ids 0 to 9: the search ends with the last counted layer
    // Ids far apart are all found.
    Host.Layers[5000] = {"Far", 4};
    Host.Layers[2000000] = {"Farther", 0};
    Host.LayerCount = Params.LayerCount = 5;
    auto e = Dialog();
    EXPECT_EQ(e->LayerIDs(), (std::vector<int32_t>{1, 4, 9, 5000, 2000000}));
    EXPECT_EQ(e->TerrainCombo->itemText(4), "Farther");
}

// The plugin's window, as a screen reader walks it in the host that puts the
// program's accessibility repairs in place: every request answers.
TEST_F(Mifplug, EveryRequestOfAScreenReaderIsAnswered) {
    o4ui::InstallAccessibleRepairs();
    auto d = Dialog();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    o4test::TAccessibleWalk walk;
    EXPECT_EQ(walk.Walk(d.get()), QStringList());
}

TEST_F(Mifplug, ParsesBoundsAndColumns) {
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects), Dos(MidRecords));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    EXPECT_TRUE(d->ImportButton->isEnabled());
    ASSERT_EQ(d->SelectColCombo->count(), 3);
    EXPECT_EQ(d->SelectColCombo->itemText(1), "NAME");
    EXPECT_EQ(d->SelectColCombo->itemText(2), "KIND");
    EXPECT_EQ(d->ObjectTypeComboBox->currentIndex(), 0);
    // Scanned from the data.
    EXPECT_EQ(d->MIFminX->value(), 0.0);
    EXPECT_EQ(d->MIFmaxX->value(), 21.0);
    EXPECT_EQ(d->MIFmaxY->value(), 21.0);
    EXPECT_NE(d->TallyLabel->text(), "0");

    d->UseBoundsCheck->setChecked(true);
    d->ParseMIFFile();
    EXPECT_EQ(d->MIFminX->value(), -10.5);
    EXPECT_EQ(d->MIFminY->value(), -20.0);
    EXPECT_EQ(d->MIFmaxX->value(), 30.0);
    EXPECT_EQ(d->MIFmaxY->value(), 40.25);
}

// The bounds scan reads each object as the import does: it ends at the
// object the import stops at, so the bounds shown are those of what can be
// imported, not of vertex lines read as counts and the objects after them.
TEST_F(Mifplug, TheScannedBoundsEndWhereTheImportStops) {
    auto d = Dialog();
    Pick(*d, Dos({"Data", "Point 1 2", "Pline 2", "3 4", "5 -6", "Region 1", "lots", "0 0", "Point 50 60"}));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    EXPECT_EQ(d->MIFminX->value(), 1.0);
    EXPECT_EQ(d->MIFminY->value(), -6.0);
    EXPECT_EQ(d->MIFmaxX->value(), 5.0);
    EXPECT_EQ(d->MIFmaxY->value(), 4.0);
}

TEST_F(Mifplug, ImportsRegionsLinesAndPointsOfTheChosenLayer) {
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects), Dos(MidRecords));
    d->ESBPosFloatEditTolerance->setValue(0);
    d->TerrainCombo->setCurrentIndex(0);
    Import(*d, 0);
    ASSERT_EQ(Host.Polygons.size(), 3u); // two rings, then one more region
    EXPECT_EQ(Host.Polygons[0].Vertices.size(), 4u);
    EXPECT_EQ(Host.Polygons[1].Vertices.size(), 3u);
    EXPECT_EQ(Host.Polygons[1].Vertices[1].X, 21.0f);
    EXPECT_EQ(Host.Polygons[0].Layer, 1);
    EXPECT_EQ(d->ImportCountEdit->text(), "Completed");
    EXPECT_TRUE(Host.Lines.empty());

    d->TerrainCombo->setCurrentIndex(1);
    Import(*d, 1);
    ASSERT_EQ(Host.Lines.size(), 5u);
    EXPECT_EQ(Host.Lines[0].Vertices.size(), 3u);
    EXPECT_EQ(Host.Lines[1].Vertices.size(), 3u); // the repeated 5 5 is dropped at tolerance 0
    EXPECT_EQ(Host.Lines[2].Vertices.size(), 2u); // Line 1 2 3 4
    EXPECT_EQ(Host.Lines[2].Vertices[1].Y, 4.0f);
    EXPECT_EQ(Host.Lines[3].Vertices.size(), 3u);
    EXPECT_EQ(Host.Lines[4].Vertices.size(), 2u); // count on its own line
    EXPECT_EQ(Host.Lines[4].Layer, 4);

    d->TerrainCombo->setCurrentIndex(0);
    Import(*d, 2, 1, "\"c\""); // points ignore the selection
    ASSERT_EQ(Host.Models.size(), 1u);
    EXPECT_EQ(Host.Models[0].X, 7.5f);
    EXPECT_EQ(Host.Models[0].Y, 8.5f);
    EXPECT_EQ(Host.Models[0].Size, 2.5f);
    EXPECT_EQ(Host.Models[0].Rotation, 90.0f);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
}

TEST_F(Mifplug, SelectsRecordsByAColumnValueWithQuotedCommas) {
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects), Dos(MidRecords));
    d->SelectColCombo->setCurrentIndex(1);
    d->SelectColComboChange();
    ASSERT_EQ(d->SelectValueCombo->count(), 4);
    EXPECT_EQ(d->SelectValueCombo->itemText(0), "\"a,b\"");
    EXPECT_EQ(d->SelectValueCombo->itemText(3), "\"x\"");
    Import(*d, 0, 1, "\"a,b\""); // the first region only
    ASSERT_EQ(Host.Polygons.size(), 2u);
    Import(*d, 1, 1, "\"a,b\""); // the multiple polyline and "Pline 3"
    EXPECT_EQ(Host.Lines.size(), 3u);
    Import(*d, 1, 2, "7"); // the polyline with its count on the next line
    ASSERT_EQ(Host.Lines.size(), 4u);
    EXPECT_EQ(Host.Lines[3].Vertices[0].X, 9.0f);
}

TEST(MifplugMid, FieldsKeepTheirPlaces) {
    struct TCase {
        QString Record;
        QStringList Fields;
    } cases[] = {
        {"\"Oak\",,12", {"\"Oak\"", "", "12"}},          // an empty number in the middle
        {"\"Oak\",3,", {"\"Oak\"", "3", ""}},            // and at the end
        {"\"a,b\",1", {"\"a,b\"", "1"}},                 // a quoted comma
        {" \"x\" , 2 ,\r", {"\"x\"", "2", ""}},          // fields are trimmed
        {",", {"", ""}},
        {"\"two\nlines\",1", {"\"two\nlines\"", "1"}}, // a quoted line break stays
        {"", {""}},
    };
    for (const TCase& c : cases) EXPECT_EQ(MidFields(c.Record), c.Fields) << c.Record.toStdString();
}

TEST_F(Mifplug, SelectionByValueCountsEmptyFields) {
    // Three regions; the second has no name, so its kind must not slide left.
    const QStringList objects = {"Region 1", "3", "0 0", "1 0", "1 1", "Region 1", "3", "5 5", "6 5", "6 6",
                                 "Region 1", "3", "9 9", "8 9", "8 8"};
    auto d = Dialog();
    Pick(*d, Dos(Header + objects), Dos({"\"a\",1", ",2", "\"c\","}));
    d->ESBPosFloatEditTolerance->setValue(0);
    d->SelectColCombo->setCurrentIndex(2);
    d->SelectColComboChange();
    ASSERT_EQ(d->SelectValueCombo->count(), 3);
    EXPECT_EQ(d->SelectValueCombo->itemText(0), "");
    Import(*d, 0, 2, "2");
    ASSERT_EQ(Host.Polygons.size(), 1u);
    EXPECT_EQ(Host.Polygons[0].Vertices[0].X, 5.0f);
    Import(*d, 0, 1, "");
    ASSERT_EQ(Host.Polygons.size(), 2u);
    EXPECT_EQ(Host.Polygons[1].Vertices[0].X, 5.0f);
}

// Objects that are not imported still take their MID record, also as MapInfo
// names rectangles ("Rect", "Roundrect"), so later objects keep their own.
TEST_F(Mifplug, SkippedObjectsKeepTheRecordsInStep) {
    const QStringList objects = {"Rect 0 0 5 5", "    Pen (1,2,0)", "Roundrect 1 1 4 4 0.5", "Ellipse 0 0 2 2",
                                 "Arc 0 0 2 2 0 90", "Text", "    \"label\"", "    1 1 2 2",
                                 "Region 1", "3", "9 9", "8 9", "8 8"};
    auto d = Dialog();
    Pick(*d, Dos(Header + objects), Dos({"\"r\",1", "\"q\",2", "\"e\",3", "\"a\",4", "\"t\",5", "\"lake\",6"}));
    d->ESBPosFloatEditTolerance->setValue(0);
    Import(*d, 0, 1, "\"lake\"");
    ASSERT_EQ(Host.Polygons.size(), 1u);
    EXPECT_EQ(Host.Polygons[0].Vertices[0].X, 9.0f);
    Import(*d, 0, 1, "\"r\"");
    EXPECT_EQ(Host.Polygons.size(), 1u);
}

TEST_F(Mifplug, ARefusedFileAfterAGoodOneLeavesNothingToImport) {
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects), Dos(MidRecords));
    ASSERT_TRUE(d->ImportButton->isEnabled());
    ASSERT_EQ(d->SelectColCombo->count(), 3);
    Pick(*d, (Header + Objects).join("\n").toLatin1(), QByteArray(), "unix");
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("E0057")) << Boxes[0].toStdString();
    EXPECT_FALSE(d->ImportButton->isEnabled());
    EXPECT_TRUE(d->MIFSourceEdit->text().isEmpty());
    EXPECT_EQ(d->SelectColCombo->count(), 0);
    d->ImportButtonClick(); // as a stray click would
    EXPECT_TRUE(Host.Polygons.empty());
    EXPECT_TRUE(Host.Lines.empty());
    // A good file after it is read as usual.
    Pick(*d, Dos(Header + Objects), Dos(MidRecords));
    EXPECT_TRUE(d->ImportButton->isEnabled());
    EXPECT_EQ(d->SelectColCombo->count(), 3);
}

TEST_F(Mifplug, WithoutMidFileEveryObjectPasses) {
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects));
    EXPECT_EQ(d->SelectColCombo->count(), 3);
    d->SelectColCombo->setCurrentIndex(1);
    d->SelectColComboChange();
    EXPECT_EQ(d->SelectValueCombo->count(), 0);
    d->ESBPosFloatEditTolerance->setValue(0);
    Import(*d, 1, 1);
    EXPECT_EQ(Host.Lines.size(), 5u);
}

// A file that cannot be read says which object on which line of the file
// stopped the import and why; the status then says where it stopped.
TEST_F(Mifplug, MalformedFilesEndWithAMessage) {
    auto stopped = [](const char* object, int line, int n, const char* cause) {
        return QStringLiteral("The import stopped at the %1 object on line %2 of bad%3.mif: %4. The objects before it "
                              "have been imported.")
            .arg(QString::fromLatin1(object))
            .arg(line)
            .arg(n)
            .arg(QString::fromLatin1(cause));
    };
    struct TCase {
        QByteArray Mif;
        QString Message;
        size_t Polygons;
        int Type = 0;
        QString Status = "Completed"; // after the import; "" when the file is refused
    } cases[] = {
        {(Header + Objects).join("\n").toLatin1(),
         "E0057 This file contains Unix end-of-line characters.  Please convert to DOS and retry", 0, 0, ""},
        {Dos({"Version 300", "Columns 1", "a Char(2)", "Region 1", "3", "0 0", "1 1", "2 2"}),
         "E0113 Data section not found in MIF file", 0, 0, ""},
        {Dos({"Data", "Region 1", "3", "0 0", "1 1", "2 2", "Region 1", "lots", "0 0"}),
         stopped("Region", 7, 2, "line 8 holds \"lots\" where the vertex count of its polygon 1 belongs"), 1, 0,
         "Stopped at line 7"},
        {Dos({"Data", "Region 2000000000", "3", "0 0", "1 1", "2 2"}),
         stopped("Region", 2, 3, "the file ends before its polygon 2 of 2000000000"), 1, 0, "Stopped at line 2"},
        {Dos({"Data", "Region 1", "2000000000", "0 0", "1 1"}),
         stopped("Region", 2, 4, "the file ends after 2 of its 2000000000 vertices"), 0, 0, "Stopped at line 2"},
        {Dos({"Data", "Region 1", "99999999999999", "0 0"}),
         stopped("Region", 2, 5, "line 3 holds \"99999999999999\" where the vertex count of its polygon 1 belongs"), 0,
         0, "Stopped at line 2"},
        {Dos({"Data", "Pline Multiple 5", "2", "0 0", "1 1"}),
         stopped("Pline", 2, 6, "the file ends before its section 2 of 5"), 0, 1, "Stopped at line 2"},
        {Dos({"Data", "Pline", "2000000000", "0 0", "1 1"}),
         stopped("Pline", 2, 7, "the file ends after 2 of its 2000000000 vertices"), 0, 1, "Stopped at line 2"},
        {Dos({"Data", "Point 1 1", "Line 1 2 x 4", "Line 1 2 3 4"}),
         stopped("Line", 3, 8, "its end points are not four numbers"), 0, 1, "Stopped at line 3"},
        {Dos({"Data", "Region 1", "3", "0 0", "garbage", "", "Region zero", "Region 1", "-4"}), "", 1},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(n);
        Host.Polygons.clear();
        Boxes.clear();
        auto d = Dialog();
        d->ObjectTypeComboBox->setCurrentIndex(c.Type);
        d->SelectColCombo->addItem("Select All");
        Pick(*d, c.Mif, QByteArray(), qPrintable(QStringLiteral("bad%1").arg(n++)));
        const bool parsed = Boxes.isEmpty();
        if (parsed) d->ImportButtonClick();
        if (c.Message.isEmpty())
            EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
        else {
            ASSERT_EQ(Boxes.size(), 1) << Boxes.join('|').toStdString();
            EXPECT_EQ(Boxes[0], c.Message);
        }
        EXPECT_EQ(Host.Polygons.size(), c.Polygons);
        EXPECT_EQ(d->ImportCountEdit->text(), c.Status);
    }
    EXPECT_EQ(Host.Lines.size(), 1u); // the first section of the broken multiple polyline stays
}

// A file that cannot be read while it is chosen, or a MID whose values cannot
// be listed, is told in words: which file, which line, what.
TEST_F(Mifplug, ChoosingAnUnreadableFileSaysWhy) {
    QStringList badBounds = Header, badColumns = Header;
    badBounds[3] = "CoordSys Earth Projection 8, 79, \"m\", -2, 49 Bounds (-10.5, south) (30, 40.25)";
    badColumns[4] = "Columns two";
    const QString folder = o4test::ProgramDir() + "folder.mif";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct TCase {
        const char* Name;
        QByteArray Mif; // empty: the folder is picked
        bool UseBounds;
        QString Message; // the whole box, or its start where the system words the cause
        bool Whole = true;
    } cases[] = {
        {"bounds", Dos(badBounds + Objects), true,
         "The MIF file bounds.mif cannot be read: line 4 holds a Bounds clause without four numbers (minimum x, "
         "minimum y, maximum x, maximum y)."},
        {"columns", Dos(badColumns + Objects), false,
         "The MIF file columns.mif cannot be read: line 5 holds a Columns clause without the number of columns."},
        {"folder", QByteArray(), false, "The MIF file folder.mif cannot be read: it cannot be opened (", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.clear();
        auto d = Dialog();
        d->UseBoundsCheck->setChecked(c.UseBounds);
        if (c.Mif.isEmpty()) {
            PickedFile = folder;
            d->SHPFileButtonClick();
        } else {
            Pick(*d, c.Mif, QByteArray(), c.Name);
        }
        ASSERT_EQ(Boxes.size(), 1) << Boxes.join('|').toStdString();
        if (c.Whole) EXPECT_EQ(Boxes[0].toStdString(), c.Message.toStdString());
        else EXPECT_TRUE(Boxes[0].startsWith(c.Message)) << Boxes[0].toStdString();
        EXPECT_FALSE(d->ImportButton->isEnabled());
        EXPECT_TRUE(d->MIFSourceEdit->text().isEmpty());
    }

    // A MID that is there but cannot be opened leaves the value list empty and says so.
    Boxes.clear();
    ASSERT_TRUE(QDir().mkpath(o4test::ProgramDir() + "values.mid"));
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects), QByteArray(), "values");
    ASSERT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    d->SelectColCombo->setCurrentIndex(1);
    d->SelectColComboChange();
    EXPECT_EQ(d->SelectValueCombo->count(), 0);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0].toStdString(), "The values of column NAME cannot be listed: the MID file values.mid cannot be opened.");
}

// Clauses of objects start no object, even where they hold a keyword
// ("Label Line ..." of a text): the bounds, the lines and the MID records
// come from the objects alone.
TEST_F(Mifplug, ClausesOfObjectsStartNoObject) {
    const QStringList objects = {"Text",
                                 "    \"Line 9 of the map\"",
                                 "    10 20 30 40",
                                 "    Font (\"Arial\",0,12,0)",
                                 "    Label Line Simple 10.0 20.0",
                                 "Line 1 2 3 4",
                                 "    Pen (1,2,0)",
                                 "Pline 2",
                                 "5 5",
                                 "6 6",
                                 "    Smooth",
                                 "Region 1",
                                 "3",
                                 "0 0",
                                 "3 0",
                                 "3 3",
                                 "    Brush (2,16777215,16777215)",
                                 "    Center 1.5 1",
                                 "Point 7 8",
                                 "    Symbol (35,0,12)"};
    auto d = Dialog();
    Pick(*d, Dos(Header + objects), Dos({"\"label\",1", "\"road\",2", "\"river\",3", "\"lake\",4", "\"well\",5"}));
    ASSERT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    EXPECT_EQ(d->MIFminX->value(), 0.0);
    EXPECT_EQ(d->MIFminY->value(), 0.0);
    EXPECT_EQ(d->MIFmaxX->value(), 7.0);
    EXPECT_EQ(d->MIFmaxY->value(), 8.0);
    d->ESBPosFloatEditTolerance->setValue(0);
    Import(*d, 1);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    ASSERT_EQ(Host.Lines.size(), 2u);
    EXPECT_EQ(Host.Lines[0].Vertices[1].Y, 4.0f);
    EXPECT_EQ(Host.Lines[1].Vertices[0].X, 5.0f);
    EXPECT_EQ(d->ImportCountEdit->text(), "Completed");
    Host.Lines.clear();
    Import(*d, 1, 1, "\"road\"");
    ASSERT_EQ(Host.Lines.size(), 1u);
    EXPECT_EQ(Host.Lines[0].Vertices[0].X, 1.0f);
    Import(*d, 0, 1, "\"lake\"");
    ASSERT_EQ(Host.Polygons.size(), 1u);
    EXPECT_EQ(Host.Polygons[0].Vertices.size(), 3u);
    Import(*d, 2);
    ASSERT_EQ(Host.Models.size(), 1u);
    EXPECT_EQ(Host.Models[0].X, 7.0f);
}

// A quoted MID value may hold a line break: it belongs to the value, and the
// records after it keep their objects, with LF or CR LF line ends alike.
TEST_F(Mifplug, QuotedLineBreaksBelongToTheMidValue) {
    const QStringList objects = {"Region 1", "3", "0 0", "1 0", "1 1", "Region 1", "3", "5 5", "6 5", "6 6",
                                 "Region 1", "3", "9 9", "8 9", "8 8"};
    const QStringList records = {"\"a\",1", "\"MULTI", "LINE, \"\"two\"\"\",2", "\"c\",3"};
    for (const QByteArray& mid : {QByteArray(records.join("\n").toLatin1() + "\n"), Dos(records)}) {
        SCOPED_TRACE(mid.contains('\r') ? "CR LF" : "LF");
        Host.Polygons.clear();
        auto d = Dialog();
        Pick(*d, Dos(Header + objects), mid);
        d->ESBPosFloatEditTolerance->setValue(0);
        // Shown on one line, the break marked.
        const QString multi = QString("\"MULTI") + QChar(0x21B5) + "LINE, \"\"two\"\"\"";
        for (const auto& [column, values] :
             {std::pair{1, QStringList{multi, "\"a\"", "\"c\""}}, std::pair{2, QStringList{"1", "2", "3"}}}) {
            d->SelectColCombo->setCurrentIndex(column);
            d->SelectColComboChange();
            QStringList shown;
            for (int i = 0; i < d->SelectValueCombo->count(); ++i) shown << d->SelectValueCombo->itemText(i);
            EXPECT_EQ(shown, values);
        }
        Import(*d, 0, 2, "3");
        ASSERT_EQ(Host.Polygons.size(), 1u);
        EXPECT_EQ(Host.Polygons[0].Vertices[0].X, 9.0f);
        Import(*d, 0, 1, multi);
        EXPECT_EQ(d->SelectValueCombo->currentData().toString(), "\"MULTI\nLINE, \"\"two\"\"\"");
        ASSERT_EQ(Host.Polygons.size(), 2u);
        EXPECT_EQ(Host.Polygons[1].Vertices[0].X, 5.0f);
        EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
    }
}

TEST_F(Mifplug, RefusedRegionsAreReportedAndTheImportGoesOn) {
    Host.RefusePolygons = true;
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects), Dos(MidRecords));
    Import(*d, 0);
    EXPECT_EQ(Boxes, QStringList({"Error adding polygon", "Error adding polygon", "Error adding polygon"}));
    EXPECT_EQ(d->ImportCountEdit->text(), "Completed");
}

TEST_F(Mifplug, RunPluginNeedsALayerAndKeepsTheBoundsChoice) {
    TPluginCallbacks t = Table;
    InitPlugin(&t);
    Host.LayerCount = 0;
    EXPECT_EQ(RunPlugin(), 0);
    EXPECT_EQ(Boxes, QStringList{"E0112 No terrain layers available for data to be imported into"});
    EXPECT_EQ(Host.Updates, 0);

    Boxes.clear();
    Host.LayerCount = 1;
    TWinRegistry().WriteBool("MifplugPlugin", "UseBoundsCheck", true);
    EXPECT_EQ(RunPlugin(), 1);
    ASSERT_EQ(Boxes.size(), 1); // the dialog, answered by the test handler
    EXPECT_EQ(Boxes[0], "FMifplug");
    EXPECT_EQ(Host.Updates, 1);
    EXPECT_TRUE(TWinRegistry().ReadBool("MifplugPlugin", "UseBoundsCheck"));

    char name[80] = {};
    int32_t version = 0;
    DescribePlugin(name, &version);
    EXPECT_STREQ(name, "Mifplug MIF import");
    EXPECT_EQ(version, 2);
}

// Files that GDAL's ogr2ogr wrote from one table of points, lines, a multiple
// line, a polygon with a hole and a multi-polygon, with names beyond ASCII: as
// UTF-8 (its header says "Neutral") and as Windows Latin-1. The plugin wants
// DOS line ends, so the test gives them CR LF first.
TEST_F(Mifplug, ReadsFilesWrittenByGdalInTheirCharset) {
    const QString data = QStringLiteral(O4_MIF_DATA);
    auto dos = [&](const char* name) {
        QFile f(data + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains('\r'));
        return bytes.replace("\n", "\r\n");
    };
    for (const char* base : {"gdal_utf8", "gdal_cp1252"}) {
        SCOPED_TRACE(base);
        Host.Polygons.clear();
        Host.Lines.clear();
        Host.Models.clear();
        auto d = Dialog();
        Pick(*d, dos(qPrintable(QStringLiteral("%1.mif").arg(base))), dos(qPrintable(QStringLiteral("%1.mid").arg(base))),
             base);
        ASSERT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
        ASSERT_EQ(d->SelectColCombo->count(), 6);
        EXPECT_EQ(d->SelectColCombo->itemText(1), "NAME");
        EXPECT_EQ(d->MIFminX->value(), 500000.0);
        EXPECT_EQ(d->MIFmaxY->value(), 4001400.0);
        d->ESBPosFloatEditTolerance->setValue(0);

        Import(*d, 0);
        ASSERT_EQ(Host.Polygons.size(), 4u); // outer ring and hole, then the multi-polygon's two parts
        EXPECT_EQ(Host.Polygons[0].Vertices.size(), 5u);
        EXPECT_EQ(Host.Polygons[1].Vertices[0].X, 500200.0f);
        Import(*d, 1);
        ASSERT_EQ(Host.Lines.size(), 4u);
        EXPECT_EQ(Host.Lines[0].Vertices.size(), 2u); // written as "Line"
        EXPECT_EQ(Host.Lines[3].Vertices.size(), 4u); // second section of the multiple line
        Import(*d, 2);
        ASSERT_EQ(Host.Models.size(), 2u);
        EXPECT_EQ(Host.Models[1].Y, 4000900.0f);

        d->SelectColCombo->setCurrentIndex(1);
        d->SelectColComboChange();
        QStringList values;
        for (int i = 0; i < d->SelectValueCombo->count(); ++i) values << d->SelectValueCombo->itemText(i);
        EXPECT_EQ(values, QStringList({"\"Café €\"", "\"Holed ß\"", "\"Line\"", "\"Main St, \"\"old\"\"\"", "\"Multi\"",
                                       "\"Zürich\"", "\"Äpfel\""}));
        Host.Polygons.clear();
        Import(*d, 0, 1, "\"Äpfel\"");
        ASSERT_EQ(Host.Polygons.size(), 2u);
        EXPECT_EQ(Host.Polygons[1].Vertices[0].X, 501000.0f);
        Host.Lines.clear();
        Import(*d, 1, 1, "\"Café €\"");
        ASSERT_EQ(Host.Lines.size(), 1u);
        EXPECT_EQ(Host.Lines[0].Vertices.size(), 3u);
    }
}

#ifdef O4_WITH_PLUGIN_HOST
namespace {
class TStubTarget : public IPluginTarget {
public:
    THeightGrid Grid;
    double Scale = 1;
    THeightGrid& PluginGrid() override { return Grid; }
    double& PluginVerticalScale() override { return Scale; }
    int32_t PluginProjectID() const override { return 0; }
    int32_t PluginCurrentLayerID() const override { return -1; }
    void PluginVectorsChanged() override {}
};
} // namespace

TEST(MifplugLibrary, TheHostLoadsTheBuiltPlugin) {
    TStubTarget target;
    TPluginHost host(target);
    host.LoadPlugin(o4test::BuildBinDir() + "plugin/mifplug.qpl");
    ASSERT_EQ(host.Entries().size(), 1u);
    EXPECT_EQ(host.Entries()[0].Caption, "Mifplug MIF import");
}
#endif

// Each field says what it holds, not the group it stands in, after the
// caption that tells of it (in every form row too); the read-outs say which corner or count their
// number is.
TEST_F(Mifplug, FieldsAndReadOutsCarryNames) {
    auto d = Dialog();
    EXPECT_EQ(o4test::Misnamed({
                  {d->MIFSourceEdit, "Mifplug MIF"},
                  {d->SHPFileButton, "Choose Mifplug MIF"},
                  {d->MIFminX, "Bounds minimum X"},
                  {d->MIFminY, "Bounds minimum Y"},
                  {d->MIFmaxX, "Bounds maximum X"},
                  {d->MIFmaxY, "Bounds maximum Y"},
                  {d->TallyLabel, "Processing: 0"},
                  {o4test::GroupTitled(d.get(), "Landscape Grid Coordinates"), "Landscape Grid Coordinates"},
                  {d->LandscapeMinX, "Minimum X: 0"},
                  {d->LandscapeMaxX, "Maximum X: 400"},
                  {d->LandscapeMinY, "Minimum Y: 0"},
                  {d->LandscapeMaxY, "Maximum Y: 800"},
                  {d->ImportCountEdit, "Importing"},
              })
                  .join("\n")
                  .toStdString(),
              "");
    d->show();
    EXPECT_EQ(o4test::ReadingOrder(o4test::GroupTitled(d.get(), "Mifplug Interface File")).join(", ").toStdString(),
              "label Mifplug MIF, text Mifplug MIF, button Choose Mifplug MIF, label Bounds coordinates, "
              "node Bounds minimum X, node Bounds minimum Y, node Bounds maximum X, node Bounds maximum Y, "
              "node Read Bounds clause, label Processing:, label Processing: 0");
    EXPECT_EQ(o4test::LabelsAfterFields(d.get()).join(", ").toStdString(), "");
}

TEST_F(Mifplug, NumberFieldsReadBothDecimalMarks) {
    o4test::TDesktopLocale desktop("de_DE");
    const std::unique_ptr<TFMifplug> d = Dialog();
    o4test::ExpectNumberFieldsReadBothMarks(d.get(), "mif import");
}

// By keyboard alone: Tab walks the dialog as it reads, top to bottom and left
// to right, and Return in a field neither opens the file picker nor imports.
TEST_F(Mifplug, TabFollowsTheDialogAndReturnPressesNoButton) {
    auto d = Dialog();
    Pick(*d, Dos(Header + Objects), Dos(MidRecords));
    d->ObjectTypeComboBox->setCurrentIndex(0);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(d->ImportButton->isEnabled());

    const QList<QWidget*> expected = {d->MIFSourceEdit, d->SHPFileButton, d->MIFminX, d->MIFminY, d->MIFmaxX,
                                      d->MIFmaxY, d->UseBoundsCheck, d->TerrainCombo, d->SelectColCombo,
                                      d->SelectValueCombo, d->ObjectTypeComboBox, d->ESBPosFloatEditTolerance,
                                      d->ImportCountEdit, d->ImportButton, d->ExitButton};
    d->MIFSourceEdit->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* now = QApplication::focusWidget();
        // A number field's focus sits on its inner line edit.
        while (now && !expected.contains(now) && now->parentWidget() != d.get()) now = now->parentWidget();
        reached << now;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    auto names = [](const QList<QWidget*>& list) {
        QStringList n;
        for (QWidget* w : list) {
            const auto* b = qobject_cast<QAbstractButton*>(w);
            n << QString::fromLatin1(w ? w->metaObject()->className() : "none") + (b ? " " + b->text() : QString());
        }
        return n.join(", ").toStdString();
    };
    EXPECT_EQ(reached, expected) << names(reached) << "\n" << names(expected);

    const size_t polygons = Host.Polygons.size();
    PickedFile.clear(); // a picker opened by Return would be cancelled
    o4test::ExpectReturnPressesNoButton(d.get(), "mif import");
    EXPECT_EQ(Host.Polygons.size(), polygons);
    EXPECT_TRUE(d->isVisible()); // nor closes it
    d->hide();
}
