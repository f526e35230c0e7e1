// The map's vector objects and their rows (areas, lines, model points, file
// links: creation by mouse, selection, dragging, vertex and object edits,
// drawing), the camera marker, the ruler and the section messages.
#include "common/Errors.h"
#include "common/MessageBus.h"
#include "heightfield/map/DefNet.h"
#include "heightfield/map/ModelPlacement.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/DbRows.h"
#include "tests/support/MessageLog.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace o4;
using o4db::TffQuery;
using o4test::Exec;

namespace {

// Every test writes under Project. OtherProject holds rows that must survive the project's own
// deletes, and lets the tests check that ids count per project.
constexpr int32_t Project = 7;
constexpr int32_t OtherProject = 8;

using o4test::TMessageLog;

struct TLayerRow {
    int32_t Id, Type, Order;
    bool Show, Draw;
    uint32_t Color; // 0x00BBGGRR
    int32_t HitSize;
    bool Proximity = false;
    double ProximityDistance = 0;
    double DefaultSize = 0, DefaultRotation = 0;
};

// Writes only under Project. The bools go in as 0 or 1, and Color is passed as qint32 so that a
// value such as 0xFF00FF keeps its bits in the signed integer column.
void InsertLayer(const TLayerRow& l) {
    Exec("insert into tblTerrainLayer (TID, intLayerID, intLayerType, intLayerOrder, boolShowLayer, boolDrawLayer, "
         "lngLandscapeColor, intHitSize, boolShowProximity, dblProximityDistance, dblModelDefaultSize, "
         "dblModelDefaultRotation) values (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l)",
         {Project, l.Id, l.Type, l.Order, int(l.Show), int(l.Draw), qint32(l.Color), l.HitSize, int(l.Proximity),
          l.ProximityDistance, l.DefaultSize, l.DefaultRotation});
}

// Writes one object row and then its vertex rows, numbered from 1 in the order given. Order, model
// size, rotation and file are left unset.
void InsertObject(int32_t tid, int32_t layer, int32_t id, int32_t type, const std::vector<QPointF>& vertices) {
    Exec("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID, intPolygonType) values (:a, :b, :c, :d)",
         {tid, layer, id, type});
    for (size_t i = 0; i < vertices.size(); ++i)
        Exec("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX, dblY) "
             "values (:a, :b, :c, :d, :e, :f)",
             {tid, layer, id, int(i + 1), vertices[i].x(), vertices[i].y()});
}

// Layer and Type default to -1 because Object returns the struct unchanged when no row is found. A
// deleted object therefore reads back with Type -1.
struct TObjectRow {
    int32_t Layer = -1, Type = -1, Order = 0;
    double Size = 0, Rotation = 0;
    QString File;
};

// Ids come back ascending, so comparisons with expected vectors do not depend on the order in
// which rows were written.
std::vector<int32_t> ObjectIds(int32_t tid = Project) {
    TffQuery q("select intPolygonID from tblTerrainLayerPolygon where TID = :t order by intPolygonID");
    q.ParamByName("t").SetAsInteger(tid);
    q.Open();
    std::vector<int32_t> ids;
    for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
    return ids;
}

TObjectRow Object(int32_t id) {
    TffQuery q("select * from tblTerrainLayerPolygon where TID = :t and intPolygonID = :p");
    q.ParamByName("t").SetAsInteger(Project);
    q.ParamByName("p").SetAsInteger(id);
    q.Open();
    TObjectRow r;
    if (q.Eof()) return r;
    r.Layer = q.FieldByName("intLayerID").AsInteger();
    r.Type = q.FieldByName("intPolygonType").AsInteger();
    r.Order = q.FieldByName("intPolygonOrder").AsInteger();
    r.Size = q.FieldByName("dblModelSize").AsFloat();
    r.Rotation = q.FieldByName("dblModelRotation").AsFloat();
    r.File = q.FieldByName("strFile").AsString();
    return r;
}

struct TVertexRow {
    int32_t Vertex;
    double X, Y;
    // Coordinates come from pixel divisions such as 20 / 200, so they are compared within 1e-9
    // rather than exactly.
    bool operator==(const TVertexRow& o) const {
        return Vertex == o.Vertex && std::abs(X - o.X) < 1e-9 && std::abs(Y - o.Y) < 1e-9;
    }
};
// Lets gtest print vertex rows when a vector comparison fails.
std::ostream& operator<<(std::ostream& os, const TVertexRow& v) {
    return os << "{" << v.Vertex << ", " << v.X << ", " << v.Y << "}";
}

// Reads the vertex rows of one Project object, ordered by number. The result is empty once the
// object's vertices are deleted.
std::vector<TVertexRow> Vertices(int32_t id) {
    TffQuery q("select intVertex, dblX, dblY, intLayerID from tblTerrainLayerPolygonVertex where TID = :t and "
               "intPolygonID = :p order by intVertex");
    q.ParamByName("t").SetAsInteger(Project);
    q.ParamByName("p").SetAsInteger(id);
    q.Open();
    std::vector<TVertexRow> out;
    for (; !q.Eof(); q.Next()) out.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsFloat(), q.Fields(2).AsFloat()});
    return out;
}

// Layers of the project: an area and line layer, a model layer, a photo layer,
// a media layer, a surface layer that is drawn but hidden, and a layer that is not drawn.
const TLayerRow AreaLayer{1, 4, 2, true, true, 0x0000FF, 5};
// Only ModelLayer shows proximity (99 metres) and carries model defaults (size 12.5, rotation 45).
// Colours are 0x00BBGGRR, so AreaLayer's 0x0000FF draws red, ModelLayer green and PhotoLayer's
// 0x00FFFF yellow. The hit sizes 5, 6 and 4 set the selection reach tested below.
const TLayerRow ModelLayer{2, 3, 1, true, true, 0x00FF00, 6, true, 99.0, 12.5, 45.0};
const TLayerRow PhotoLayer{3, 7, 3, true, true, 0x00FFFF, 4};
const TLayerRow MediaLayer{5, 8, 4, true, true, 0xFF00FF, 4};
// HiddenLayer has Show off and Draw on, while UndrawnLayer is the reverse. Selection still hits
// HiddenLayer objects, but drawing leaves both layers empty.
const TLayerRow HiddenLayer{4, 0, 5, false, true, 0xFF0000, 7};
const TLayerRow UndrawnLayer{6, 0, 6, true, false, 0xFF0000, 7};

// A map of 100 x 50 points at zoom 2 (200 x 100 pixels, 990 metres across) on the project.
class VectorMap : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs of the whole executable in one process share the database.
        for (const char* table : {"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex", "tblMain"})
            Exec(QString("delete from %1 where TID = :a or TID = :b").arg(table), {Project, OtherProject});
        for (const TLayerRow& l : {AreaLayer, ModelLayer, PhotoLayer, MediaLayer, HiddenLayer, UndrawnLayer})
            InsertLayer(l);
        // strFileDir "/files/" is what the file picker later receives as its initial folder.
        Exec("insert into tblMain (TID, strName, strLockedID, strFileDir) values (:a, :b, :c, :d)",
             {Project, QString("Vectors"), QString(""), QString("/files/")});
        // Because OtherProject already owns id 40, the first new object of Project getting id 1
        // shows that ids are not shared across projects.
        InsertObject(OtherProject, 1, 40, 0, {{0.5, 0.5}}); // ids count per project
        // A grid of 100 x 50 points at spacing 10 and zoom 2 gives 200 x 100 pixels. Pixel (x, y)
        // maps to the point (x / 200, y / 100), which every vertex expectation below relies on.
        ASSERT_TRUE(map.Grid.SetGridSize(100, 50));
        map.Grid.SpacingX = map.Grid.SpacingY = 10;
        map.Grid.UpdateWorldSize();
        map.Zoom = 2;
        ASSERT_TRUE(map.SetSize());
        map.CalculatePixelsPerPoint();
        // New objects are written under CurrentTID, which is what ObjectIds reads back by default.
        map.CurrentTID = Project;
    }
    // Press and release at the same pixel with no move in between, so no drag starts.
    void Click(Qt::MouseButton button, int x, int y) {
        map.MouseDown(button, Qt::NoModifier, x, y);
        map.MouseUp(button, Qt::NoModifier, x, y);
    }
    // Each test gets a fresh map, but the tool, layer and selection carry over from one step of a
    // test to the next.
    TDefineNet map;
};

// A model dialog that answers with fixed values.
class TFakeModelDialog : public IModelPlacementDialog {
public:
    // The scripted UI runs this QDialog, and its answer decides whether the map takes ModelSize
    // and Azimuth.
    QDialog& Dialog() override { return m_dialog; }
    // What the user leaves in the dialog, and what the map put into it.
    double ModelSize() const override { return Size; }
    void SetModelSize(double size) override { ShownSize = size; }
    int32_t Azimuth() const override { return Angle; }
    void SetAzimuth(int32_t degrees) override { ShownAngle = degrees; }
    // Size and Angle are what the map reads back. ShownSize and ShownAngle start at -1 so a test
    // can tell whether the map filled them in.
    double Size = 3.5, ShownSize = -1;
    int32_t Angle = 90, ShownAngle = -1;

private:
    QDialog m_dialog;
};

// Sets the static TDefineNet::ModelPlacementDialog for one scope and clears it on exit. A later
// test therefore starts with no dialog, and its model clicks do nothing.
struct TModelDialogInstalled {
    explicit TModelDialogInstalled(IModelPlacementDialog* d) { TDefineNet::ModelPlacementDialog = d; }
    ~TModelDialogInstalled() { TDefineNet::ModelPlacementDialog = nullptr; }
};

} // namespace

// ---------------------------------------------------------------- creating

TEST_F(VectorMap, CurrentLayerReadsTypeAndMarkerSize) {
    // Type 3 and hit size 6 come from ModelLayer's row.
    map.SetCurrentLayer(ModelLayer.Id);
    EXPECT_EQ(map.CurrentLayerType, 3);
    EXPECT_EQ(map.CurrentHitSize, 6);
    // A layer id with no row keeps the id, but the type falls back to -1 and the hit size to 8.
    map.SetCurrentLayer(99); // no row
    EXPECT_EQ(map.CurrentLayerID, 99);
    EXPECT_EQ(map.CurrentLayerType, -1);
    EXPECT_EQ(map.CurrentHitSize, 8);
}

TEST_F(VectorMap, AreaAndLineFromMouseEventsWriteTheirRows) {
    map.SetCurrentLayer(AreaLayer.Id);
    map.SetToolInUse(etTerrainPolygon);
    // Press and release at (20, 10) give the point (0.1, 0.1), which is written as both vertex 1
    // and vertex 2.
    Click(Qt::LeftButton, 20, 10); // a click stores the first vertex twice
    // The press at (60, 10) adds nothing by itself. The vertex is taken at the release point (60,
    // 40), giving (0.3, 0.4) as vertex 3.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 60, 10);
    map.MouseMove(Qt::NoModifier, 60, 40);
    // While the button is held, the rubber line transient follows the pointer. The finishing right
    // click removes it.
    ASSERT_TRUE(map.Transients().count(tsRubberLine));
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 60, 40);
    Click(Qt::LeftButton, 20, 40);
    // NewPolygonPending stays false while vertices are being added. It turns true once the right
    // button finishes the object, which leaves nothing selected.
    EXPECT_FALSE(map.NewPolygonPending);
    Click(Qt::RightButton, 20, 40); // finishes
    EXPECT_TRUE(map.NewPolygonPending);
    EXPECT_FALSE(map.Transients().count(tsRubberLine));
    EXPECT_EQ(map.SelectedPolygonID, -1);
    // (30, 35) lies inside the outline (20, 10), (60, 40), (20, 40). Colour 0x0000FF in BBGGRR
    // order is full red.
    const QRgb drawn = map.LayerBitmap(mlObjects).pixel(30, 35); // the finished area, in its layer's colour
    EXPECT_NEAR(qAlpha(drawn), 160, 2);
    EXPECT_NEAR(qRed(drawn), 255, 2);

    ASSERT_EQ(ObjectIds(), std::vector<int32_t>{1}); // the project's first object
    const TObjectRow area = Object(1);
    EXPECT_EQ(area.Layer, AreaLayer.Id);
    EXPECT_EQ(area.Type, ptArea);
    EXPECT_EQ(area.Order, 0);
    // The right click adds no vertex, so there are four rows, with the first point doubled.
    EXPECT_EQ(Vertices(1), (std::vector<TVertexRow>{{1, 0.1, 0.1}, {2, 0.1, 0.1}, {3, 0.3, 0.4}, {4, 0.1, 0.4}}));

    map.SetToolInUse(etTerrainLine);
    Click(Qt::LeftButton, 0, 0);
    // (250, 120) lies beyond the 200 x 100 map and is stored as the point (1, 1).
    Click(Qt::LeftButton, 250, 120); // clamped to the map's edge
    // The double click finishes the line and sets SkipNextPress, which marks the following press
    // to be ignored.
    map.DblClick();                  // finishes as a right-button release
    EXPECT_TRUE(map.SkipNextPress);
    ASSERT_EQ(ObjectIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Object(2).Type, ptLine);
    EXPECT_EQ(Vertices(2), (std::vector<TVertexRow>{{1, 0, 0}, {2, 0, 0}, {3, 1, 1}}));

    // Without a layer nothing is written.
    map.SetCurrentLayer(-1);
    // With layer -1 the clicks still go through the polygon tool, but no row is written and the
    // count stays at 2.
    map.SetToolInUse(etTerrainPolygon);
    Click(Qt::LeftButton, 30, 30);
    Click(Qt::RightButton, 30, 30);
    EXPECT_EQ(ObjectIds().size(), 2u);
}

TEST_F(VectorMap, ModelPointsComeFromTheModelDialog) {
    map.SetCurrentLayer(ModelLayer.Id);
    map.SetToolInUse(etModel);
    o4ui::TScriptedUi ui;
    // With ModelPlacementDialog null, a click neither asks nor writes and makes no UI request.
    // That is why only two requests appear later.
    Click(Qt::LeftButton, 50, 50); // no dialog: nothing
    EXPECT_TRUE(ObjectIds().empty());

    TFakeModelDialog dialog;
    TModelDialogInstalled installed(&dialog);
    // Answers are queued before the click that shows the dialog. A Rejected answer writes nothing.
    ui.Answer(QDialog::Rejected);
    Click(Qt::LeftButton, 50, 50);
    EXPECT_TRUE(ObjectIds().empty());
    ui.Answer(QDialog::Accepted);
    // (50, 25) maps to (0.25, 0.25). The row takes size 3.5 and rotation 90 from the fake dialog.
    Click(Qt::LeftButton, 50, 25);
    ASSERT_EQ(ObjectIds(), std::vector<int32_t>{1});
    EXPECT_EQ(Object(1).Type, ptModel);
    EXPECT_EQ(Object(1).Size, 3.5);
    EXPECT_EQ(Object(1).Rotation, 90);
    EXPECT_EQ(Vertices(1), (std::vector<TVertexRow>{{1, 0.25, 0.25}}));
    // The two requests are the rejected dialog and then the accepted one.
    ASSERT_EQ(ui.Requests.size(), 2u);
    EXPECT_EQ(ui.Requests[1].Kind, o4ui::TUiRequestKind::Dialog);

    // Editing shows the stored values and writes the dialog's back.
    map.SelectedPolygonID = 1;
    dialog.Size = 8;
    dialog.Angle = 270;
    // Even a rejected edit first fills the dialog with the stored 3.5 and 90, and the row keeps
    // them. Only the accepted edit writes 8 and 270.
    ui.Answer(QDialog::Rejected);
    map.EditModel();
    EXPECT_EQ(dialog.ShownSize, 3.5);
    EXPECT_EQ(dialog.ShownAngle, 90);
    EXPECT_EQ(Object(1).Size, 3.5);
    ui.Answer(QDialog::Accepted);
    map.EditModel();
    EXPECT_EQ(Object(1).Size, 8);
    EXPECT_EQ(Object(1).Rotation, 270);
}

TEST_F(VectorMap, FileLinksArePickedPlacedAndOpened) {
    struct Case {
        const TLayerRow& Layer;
        QString Filter;
    } cases[] = {
        {PhotoLayer, "JPG file (*.jpg)|*.jpg"},
        {MediaLayer, "AVI file (*.avi)|*.avi|MP3 file (*.mp3)|*.mp3|WAV file (*.wav)|*.wav"},
    };
    map.FileLinksActive = true;
    map.SetToolInUse(etFileLink);
    int32_t expectedId = 0;
    for (const Case& c : cases) {
        map.SetCurrentLayer(c.Layer.Id);
        // x is 40 for the photo link and 100 for the media link. At 60 pixels apart, the second
        // click is far outside the first link's reach of 4.
        const int x = 40 + 60 * expectedId;
        o4ui::TScriptedUi ui;
        // With no answer queued, the picker is cancelled and no row is written.
        Click(Qt::LeftButton, x, 30); // cancelled picker: nothing
        EXPECT_EQ(ObjectIds().size(), size_t(expectedId));
        ui.AnswerPath("/elsewhere/sub/link.file");
        Click(Qt::LeftButton, x, 30);
        ++expectedId;
        ASSERT_EQ(ObjectIds().size(), size_t(expectedId));
        ASSERT_EQ(ui.Requests.size(), 2u);
        // The filter follows the layer: JPG for the photo layer, and AVI, MP3 and WAV for the
        // media layer.
        EXPECT_EQ(ui.Requests[1].File.Filter, c.Filter);
        EXPECT_EQ(ui.Requests[1].File.InitialDir, "/files/");
        EXPECT_EQ(Object(expectedId).Type, ptFileLink);
        // strFile keeps only the name from "/elsewhere/sub/link.file", without its folders.
        EXPECT_EQ(Object(expectedId).File, "link.file"); // the bare name
        // The link is stored at (x / 200, 30 / 100): first (0.2, 0.3), then (0.5, 0.3).
        EXPECT_EQ(Vertices(expectedId), (std::vector<TVertexRow>{{1, x / 200.0, 0.3}}));

        // A click on the link opens no picker; a double click opens the link.
        Click(Qt::LeftButton, x + 4, 26);
        EXPECT_EQ(ui.Requests.size(), 2u);
        TMessageLog log;
        // DblClick takes its position from LastMouse. (x - 3, 33) is 3 pixels off on each axis,
        // within the link's reach.
        map.LastMouse = QPoint(x - 3, 33);
        map.DblClick();
        const auto opened = log.Of(MSG_MAP_FILE_LINK);
        ASSERT_EQ(opened.size(), 1u);
        // WParam carries the object id, and LParam carries the layer type (7 for photo, 8 for
        // media).
        EXPECT_EQ(opened[0].WParam, expectedId);
        EXPECT_EQ(opened[0].LParam, c.Layer.Type);
    }
    map.ShowFileLinks = false; // hidden links cannot be hit
    // FileLinkAt is asked at the first link's pixel (40, 30).
    EXPECT_FALSE(map.FileLinkAt(40, 30, true));
}

TEST_F(VectorMap, EmptyClicksOfferNewObjects) {
    // With CreateOnEmptyClick on, a click on empty map with the select tool asks whether to create
    // an object of the current layer's kind.
    map.CreateOnEmptyClick = true;
    map.SetToolInUse(etSelect);
    map.SetCurrentLayer(ModelLayer.Id);
    o4ui::TScriptedUi ui;
    TMessageLog log;
    // The No answer leaves the table empty. The Yes answer that follows writes model 1 at (0.5,
    // 0.5).
    ui.Answer(o4ui::mrNo);
    Click(Qt::LeftButton, 100, 50);
    EXPECT_TRUE(ObjectIds().empty());
    ui.Answer(o4ui::mrYes);
    Click(Qt::LeftButton, 100, 50);
    ASSERT_EQ(ui.Texts(), (QStringList{"Add new model?", "Add new model?"}));
    ASSERT_EQ(ObjectIds(), std::vector<int32_t>{1});
    EXPECT_EQ(Object(1).Size, 12.5); // the layer's defaults
    EXPECT_EQ(Object(1).Rotation, 45);
    // MSG_MAP_EDIT_OBJECT carries the new id 1 in its low word and 3, ModelLayer's type, in its
    // high word.
    const auto edit = log.Of(MSG_MAP_EDIT_OBJECT);
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_EQ(MapParamLow(edit[0].WParam), 1);
    EXPECT_EQ(MapParamHigh(edit[0].WParam), 3);

    map.SetCurrentLayer(AreaLayer.Id);
    ui.Answer(o4ui::mrYes);
    // The press alone shows the question and switches the tool at once, so the release and the
    // clicks after it go through the polygon tool.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
    EXPECT_EQ(ui.Texts().back(), "Add new terrain polygon?");
    EXPECT_EQ(map.CurrentTool, etTerrainPolygon);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
    Click(Qt::LeftButton, 40, 10);
    Click(Qt::RightButton, 40, 40);
    // After the right click finishes the area, the tool is etSelect again and ReturnToSelect is
    // false.
    EXPECT_EQ(map.CurrentTool, etSelect); // back to selecting
    EXPECT_FALSE(map.ReturnToSelect);
    EXPECT_EQ(Vertices(2).size(), 3u);

    // Photo and media layers ask about files instead. Both are answered No, so only the wording is
    // checked.
    map.SetCurrentLayer(PhotoLayer.Id);
    ui.Answer(o4ui::mrNo);
    Click(Qt::LeftButton, 150, 80);
    EXPECT_EQ(ui.Texts().back(), "Select image from file?");
    map.SetCurrentLayer(MediaLayer.Id);
    ui.Answer(o4ui::mrNo);
    Click(Qt::LeftButton, 150, 80);
    EXPECT_EQ(ui.Texts().back(), "Select audio from file?");
}

TEST_F(VectorMap, FailedWritesLeaveNoHalfObjects) {
    // Object 3 is an existing object, and it later serves as the selected object whose vertices
    // must stay intact.
    InsertObject(Project, AreaLayer.Id, 3, ptArea, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}});
    map.SetCurrentLayer(AreaLayer.Id);
    map.SetToolInUse(etTerrainPolygon);
    // The vertex cannot be written: the new object row goes with it.
    Exec("alter table tblTerrainLayerPolygonVertex rename to tblVertexAway", {});
    // The press starts a new area. The failing vertex write raises EAssertionFailed from
    // AddPolygonCoordinate, and the new object row goes with it, so only object 3 remains.
    try {
        map.MouseDown(Qt::LeftButton, Qt::NoModifier, 50, 50);
        ADD_FAILURE() << "no failure reported";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Method, "AddPolygonCoordinate");
    }
    // The table is renamed back at once, because later tests in this process use the same
    // database.
    Exec("alter table tblVertexAway rename to tblTerrainLayerPolygonVertex", {});
    EXPECT_EQ(ObjectIds(), std::vector<int32_t>{3});

    // The object row cannot be written: no vertex goes to the object selected before.
    TFakeModelDialog dialog;
    TModelDialogInstalled installed(&dialog);
    o4ui::TScriptedUi ui;
    ui.Answer(QDialog::Accepted);
    map.SetCurrentLayer(ModelLayer.Id);
    // With object 3 selected, a failed object write must not leave a vertex attached to it.
    map.SelectedPolygonID = 3;
    Exec("alter table tblTerrainLayerPolygon rename to tblObjectAway", {});
    // DoModel throws with the object table away. Object 3 keeps its three vertices, and no new id
    // appears.
    EXPECT_THROW(map.DoModel(20, 20), EAssertionFailed);
    Exec("alter table tblObjectAway rename to tblTerrainLayerPolygon", {});
    EXPECT_EQ(ObjectIds(), std::vector<int32_t>{3});
    EXPECT_EQ(Vertices(3).size(), 3u);
}

// A project whose object ids reached the largest integer takes no new object
// from any tool: each refusal is told, and nothing is written.
TEST_F(VectorMap, AProjectWithoutFreeObjectIdsRefusesNewObjectsAloud) {
    // 2147483647 is the largest int32_t, so no higher id can be made.
    InsertObject(Project, AreaLayer.Id, 2147483647, ptArea, {{0.1, 0.1}});
    TFakeModelDialog dialog;
    TModelDialogInstalled installed(&dialog);
    // Three routes to a new object: the area tool, the model tool with the dialog accepted, and
    // CreatePolygonRecord called directly.
    const std::vector<std::function<void()>> tries = {
        [&] {
            map.SetCurrentLayer(AreaLayer.Id);
            map.SetToolInUse(etTerrainPolygon);
            Click(Qt::LeftButton, 40, 40);
            Click(Qt::RightButton, 40, 40);
        },
        [&] {
            map.SetCurrentLayer(ModelLayer.Id);
            map.SetToolInUse(etModel);
            Click(Qt::LeftButton, 50, 50);
        },
        [&] { map.CreatePolygonRecord(ptLine); },
    };
    for (size_t i = 0; i < tries.size(); ++i) {
        // SCOPED_TRACE tags failures with the try's index. Each try gets its own scripted UI, so
        // Texts holds only that try's error.
        SCOPED_TRACE(i);
        o4ui::TScriptedUi ui;
        ui.Answer(QDialog::Accepted); // the model dialog
        tries[i]();
        EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError),
                  QStringList{"E0150 No new object can be added to this project: its object ids have reached the "
                              "largest number there is, 2147483647."});
        EXPECT_EQ(ObjectIds(), std::vector<int32_t>{2147483647});
        EXPECT_EQ(Vertices(2147483647).size(), 1u);
    }
}

// ---------------------------------------------------------------- selecting and editing

TEST_F(VectorMap, SelectionHitsWithinTheMarkerSizeAndPerKind) {
    InsertObject(Project, AreaLayer.Id, 3, ptArea, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}});
    InsertObject(Project, AreaLayer.Id, 4, ptLine, {{0.5, 0.5}, {0.7, 0.5}});
    InsertObject(Project, ModelLayer.Id, 5, ptModel, {{0.5, 0.5}});
    InsertObject(Project, PhotoLayer.Id, 6, ptFileLink, {{0.5, 0.5}});
    InsertObject(Project, HiddenLayer.Id, 7, ptArea, {{0.9, 0.9}, {0.95, 0.9}, {0.95, 0.95}});
    map.SetToolInUse(etSelect);
    // Reach is measured per axis up to the layer's hit size. For the area, (65, 15) is 5 off (60,
    // 10) on both axes and hits, while (66, 10) is 6 off and misses. For the model, (106, 44) is 6
    // off both ways and hits, while (107, 50) misses.
    struct Case {
        int32_t Layer;
        QPoint At;
        int32_t Polygon, Vertex;
        TSelectionKind Kind;
    } cases[] = {
        {AreaLayer.Id, {65, 15}, 3, 2, skPolygon},   // vertex (60, 10), reach 5
        {AreaLayer.Id, {66, 10}, -1, -1, skPolygon}, // 6 away
        {AreaLayer.Id, {140, 50}, 4, 2, skLine},
        {ModelLayer.Id, {106, 44}, 5, 1, skModel},   // reach 6
        {ModelLayer.Id, {107, 50}, -1, -1, skModel},
        {PhotoLayer.Id, {104, 54}, 6, 1, skFileLink}, // reach 4
        {HiddenLayer.Id, {180, 90}, 7, 1, skPolygon}, // hidden, still hit
    };
    for (const Case& c : cases) {
        map.SetCurrentLayer(c.Layer);
        TMessageLog log;
        map.MouseDown(Qt::LeftButton, Qt::NoModifier, c.At.x(), c.At.y());
        map.MouseUp(Qt::LeftButton, Qt::NoModifier, c.At.x(), c.At.y());
        EXPECT_EQ(map.SelectedPolygonID, c.Polygon) << c.At.x();
        EXPECT_EQ(map.SelectedVertex, c.Vertex) << c.At.x();
        if (c.Polygon < 0) {
            // A miss selects nothing and sends MSG_MAP_UNDO_DISABLED once.
            EXPECT_EQ(log.Of(MSG_MAP_UNDO_DISABLED).size(), 1u);
            continue;
        }
        const auto sel = log.Of(MSG_MAP_SELECTION);
        ASSERT_FALSE(sel.empty());
        // A hit sends MSG_MAP_SELECTION with 1 in the low word and the kind in the high word, plus
        // one MSG_MAP_UNDO_ENABLED.
        EXPECT_EQ(MapParamLow(sel.back().WParam), 1);
        EXPECT_EQ(MapParamHigh(sel.back().WParam), c.Kind);
        EXPECT_EQ(log.Of(MSG_MAP_UNDO_ENABLED).size(), 1u);
        // The marker frames the vertex at the layer's marker size.
        const QPoint v = map.SelectionMarker;
        // The pixel CurrentHitSize to the left of SelectionMarker is fully opaque.
        EXPECT_EQ(qAlpha(map.LayerBitmap(mlSelection).pixel(v.x() - map.CurrentHitSize, v.y())), 255);
    }

    // Deselecting sends its kind and clears the marker.
    map.SetCurrentLayer(AreaLayer.Id);
    // Clicks vertex (60, 10) of area 3 so there is something to deselect.
    Click(Qt::LeftButton, 60, 10);
    ASSERT_EQ(map.SelectedPolygonID, 3);
    TMessageLog log;
    map.DeselectPolygon();
    EXPECT_EQ(map.SelectedPolygonID, -1);
    EXPECT_EQ(map.SelectedVertex, -1);
    ASSERT_EQ(log.Of(MSG_MAP_SELECTION).size(), 1u);
    // DeselectPolygon clears both ids and sends one MSG_MAP_SELECTION of kind skPolygon. It also
    // empties the marker pixel (55, 10), 5 left of the vertex.
    EXPECT_EQ(MapParamHigh(log.Of(MSG_MAP_SELECTION)[0].WParam), skPolygon);
    EXPECT_EQ(qAlpha(map.LayerBitmap(mlSelection).pixel(55, 10)), 0);
    map.DeselectModel(); // nothing selected: nothing sent
    EXPECT_EQ(log.Of(MSG_MAP_SELECTION).size(), 1u);
}

// Older rows hold a marker size of 0: their models and links are drawn and
// hit at the smallest marker size, not on one exact pixel.
TEST_F(VectorMap, AMarkerSizeOfZeroIsDrawnAndHitAtTheSmallestSize) {
    // Both layers carry a HitSize of 0.
    const TLayerRow models{9, 3, 7, true, true, 0x00FF00, 0};
    const TLayerRow photos{10, 7, 8, true, true, 0x00FFFF, 0};
    InsertLayer(models);
    InsertLayer(photos);
    InsertObject(Project, models.Id, 1, ptModel, {{0.25, 0.5}}); // pixel (50, 50)
    InsertObject(Project, photos.Id, 2, ptFileLink, {{0.75, 0.5}}); // pixel (150, 50)
    map.SetCurrentLayer(models.Id);
    // CurrentHitSize is raised from 0 to MinimumHitSize.
    EXPECT_EQ(map.CurrentHitSize, MinimumHitSize);
    map.VectorsChanged = true;
    map.DrawPolygonLayer();
    const QImage& layer = map.LayerBitmap(mlObjects);
    // Counts the non-transparent pixels in the 3 x 3 block around each point. Four or more shows a
    // marker rather than a single dot.
    for (const QPoint at : {QPoint(50, 50), QPoint(150, 50)}) {
        int drawn = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) drawn += qAlpha(layer.pixel(at + QPoint(dx, dy))) > 0;
        EXPECT_GE(drawn, 4) << at.x() << ": more than a dot";
    }
    // For the model at (50, 50) and the link at (150, 50), one pixel off hits and two pixels off
    // misses.
    struct Case {
        int32_t Layer;
        QPoint At;
        int32_t Polygon;
    } cases[] = {
        {models.Id, {51, 49}, 1},
        {models.Id, {52, 50}, -1},
        {photos.Id, {149, 51}, 2},
        {photos.Id, {150, 52}, -1},
    };
    map.SetToolInUse(etSelect);
    for (const Case& c : cases) {
        map.SetCurrentLayer(c.Layer);
        // Each case starts with nothing selected.
        map.DeselectPolygon();
        Click(Qt::LeftButton, c.At.x(), c.At.y());
        EXPECT_EQ(map.SelectedPolygonID, c.Polygon) << c.At.x() << "," << c.At.y();
    }
}

// A selection belongs to its layer: choosing another layer drops it, with its
// marker (drawn at the old layer's marker size) and its popup menu.
TEST_F(VectorMap, ChoosingAnotherLayerDropsTheSelectionAndItsMarker) {
    InsertObject(Project, ModelLayer.Id, 5, ptModel, {{0.5, 0.5}});
    map.SetToolInUse(etSelect);
    map.SetCurrentLayer(ModelLayer.Id);
    Click(Qt::LeftButton, 100, 50);
    ASSERT_EQ(map.SelectedPolygonID, 5);
    // Counts every pixel of the selection layer with nonzero alpha. Zero means no marker is left.
    auto markerPixels = [this] {
        const QImage& layer = map.LayerBitmap(mlSelection);
        int n = 0;
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x) n += qAlpha(layer.pixel(x, y)) != 0;
        return n;
    };
    ASSERT_GT(markerPixels(), 0);
    // The first change goes to PhotoLayer and drops model 5. The second returns to ModelLayer with
    // nothing left to drop.
    for (int32_t layer : {PhotoLayer.Id, ModelLayer.Id}) {
        TMessageLog log;
        map.SetCurrentLayer(layer);
        EXPECT_EQ(map.SelectedPolygonID, -1);
        EXPECT_EQ(map.SelectedVertex, -1);
        EXPECT_EQ(markerPixels(), 0) << layer;
        // Nothing was selected any more the second time: nothing to say then.
        const auto sel = log.Of(MSG_MAP_SELECTION);
        ASSERT_EQ(sel.size(), layer == PhotoLayer.Id ? 1u : 0u);
        if (!sel.empty()) {
            // The message sent on dropping carries 0 in its low word.
            EXPECT_EQ(MapParamLow(sel[0].WParam), 0);
        }
    }
    // The same layer chosen again keeps its selection.
    Click(Qt::LeftButton, 100, 50);
    ASSERT_EQ(map.SelectedPolygonID, 5);
    map.SetCurrentLayer(ModelLayer.Id);
    EXPECT_EQ(map.SelectedPolygonID, 5);
    EXPECT_GT(markerPixels(), 0);
    // The editor drops the selection first, then chooses the layer: the marker goes too.
    map.ClearSelection();
    map.SetCurrentLayer(-1);
    EXPECT_EQ(markerPixels(), 0);
}

TEST_F(VectorMap, DraggingAVertexUpdatesItsRow) {
    InsertObject(Project, AreaLayer.Id, 3, ptArea, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}});
    map.SetCurrentLayer(AreaLayer.Id);
    map.SetToolInUse(etSelect);
    // (61, 11) is within reach 5 of vertex 2 at (60, 10), so the press grabs that vertex.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 61, 11);
    map.MouseMove(Qt::NoModifier, 80, 20);
    // Moving with the vertex grabbed sets Dragged, and DragMarker follows the pointer.
    EXPECT_TRUE(map.Dragged);
    map.MouseMove(Qt::NoModifier, 90, 70);
    EXPECT_EQ(map.DragMarker, QPoint(90, 70));
    // The release writes (90 / 200, 70 / 100) = (0.45, 0.7) to vertex 2 and clears Dragged. It
    // also redraws, leaving VectorsChanged false.
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 90, 70);
    EXPECT_FALSE(map.Dragged);
    EXPECT_FALSE(map.VectorsChanged); // the layer was rebuilt
    EXPECT_EQ(Vertices(3), (std::vector<TVertexRow>{{1, 0.1, 0.1}, {2, 0.45, 0.7}, {3, 0.3, 0.3}}));
    // (85, 70) is 5 left of the drop point (90, 70), on the marker frame at hit size 5.
    EXPECT_EQ(qAlpha(map.LayerBitmap(mlSelection).pixel(85, 70)), 255); // marker where it was dropped
}

TEST_F(VectorMap, InsertingAndDeletingVertices) {
    // Vertex 2 at x 0.995 sits near the right edge, so the inserted point's cap at 1.0 shows.
    InsertObject(Project, AreaLayer.Id, 3, ptArea, {{0.1, 0.1}, {0.995, 0.2}, {0.3, 0.3}, {0.1, 0.3}});
    InsertObject(Project, AreaLayer.Id, 4, ptLine, {{0.1, 0.5}, {0.5, 0.5}});
    map.SetCurrentLayer(AreaLayer.Id);
    map.SelectedPolygonID = 3;
    map.SelectedVertex = 2;
    // The new vertex takes number 2, and the old vertices from 2 on shift up by one. It lands at
    // (1.0, 0.21) from (0.995, 0.2), with its x capped.
    map.InsertPoint(); // before the selected vertex, capped at 1.0
    EXPECT_EQ(Vertices(3), (std::vector<TVertexRow>{
                               {1, 0.1, 0.1}, {2, 1.0, 0.21}, {3, 0.995, 0.2}, {4, 0.3, 0.3}, {5, 0.1, 0.3}}));
    EXPECT_EQ(map.CountVertices(), 5);
    map.SelectedVertex = 1;
    // Deleting vertex 1 renumbers the rest from 1, so the second call deletes (1.0, 0.21), which
    // has just become vertex 1.
    map.DeletePoint();
    map.DeletePoint();
    EXPECT_EQ(Vertices(3), (std::vector<TVertexRow>{{1, 0.995, 0.2}, {2, 0.3, 0.3}, {3, 0.1, 0.3}}));
    map.DeletePoint(); // three vertices: the whole area goes
    EXPECT_TRUE(Vertices(3).empty());
    // With no row left, Object returns its default Type -1, and the selection is cleared as well.
    EXPECT_EQ(Object(3).Type, -1);
    EXPECT_EQ(map.SelectedPolygonID, -1);

    map.SelectedPolygonID = 4;
    map.SelectedVertex = 1;
    map.InsertLinePoint();
    EXPECT_EQ(Vertices(4), (std::vector<TVertexRow>{{1, 0.2, 0.6}, {2, 0.1, 0.5}, {3, 0.5, 0.5}}));

    map.InsertLinePoint(); // four vertices
    const auto four = Vertices(4);
    ASSERT_EQ(four.size(), 4u);
    // A vertex that is not there renumbers nothing.
    for (int32_t missing : {9, -1}) {
        map.SelectedVertex = missing;
        map.DeleteLinePoint();
        map.InsertLinePoint();
        EXPECT_EQ(Vertices(4), four);
    }

    // Without a layer the count is unknown and nothing is deleted.
    map.SetCurrentLayer(-1);
    map.SelectedPolygonID = 4;
    // With no current layer, CountVertices answers -1 and DeleteLinePoint writes nothing.
    EXPECT_EQ(map.CountVertices(), -1);
    map.DeleteLinePoint();
    EXPECT_EQ(Vertices(4).size(), 4u);
}

TEST_F(VectorMap, DeletingObjectsTakesTheirVerticesAndOnlyTheirKind) {
    InsertObject(Project, AreaLayer.Id, 1, ptArea, {{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}});
    InsertObject(Project, AreaLayer.Id, 2, ptArea, {{0.5, 0.1}, {0.6, 0.1}, {0.6, 0.2}});
    InsertObject(Project, AreaLayer.Id, 3, ptLine, {{0.1, 0.5}, {0.5, 0.5}});
    InsertObject(Project, ModelLayer.Id, 4, ptModel, {{0.3, 0.3}});
    InsertObject(Project, ModelLayer.Id, 5, ptModel, {{0.4, 0.3}});
    InsertObject(Project, HiddenLayer.Id, 6, ptArea, {{0.9, 0.9}, {0.95, 0.9}, {0.95, 0.95}});
    // OtherProject also has an object 2 in the same layer, which shows that deletion is limited to
    // the current project.
    InsertObject(OtherProject, AreaLayer.Id, 2, ptArea, {{0.5, 0.1}});

    map.SetCurrentLayer(AreaLayer.Id);
    map.SelectedPolygonID = 2;
    // DeleteSelectedPolygon removes object 2 together with its vertex rows.
    map.DeleteSelectedPolygon();
    EXPECT_EQ(ObjectIds(), (std::vector<int32_t>{1, 3, 4, 5, 6}));
    EXPECT_TRUE(Vertices(2).empty());
    EXPECT_EQ(ObjectIds(OtherProject), (std::vector<int32_t>{2, 40})); // other projects untouched
    // Neither -1 nor 99 has a row, so neither call deletes anything.
    map.DeletePolygon(Project, -1);
    map.DeletePolygon(Project, 99); // no row: nothing
    EXPECT_EQ(ObjectIds().size(), 5u);

    map.DeleteAllPolygons();
    EXPECT_EQ(ObjectIds(), (std::vector<int32_t>{3, 4, 5, 6}));
    map.DeleteAllLines();
    EXPECT_EQ(ObjectIds(), (std::vector<int32_t>{4, 5, 6}));
    map.DeleteAllModels(); // none in this layer
    EXPECT_EQ(ObjectIds(), (std::vector<int32_t>{4, 5, 6}));
    map.SetCurrentLayer(ModelLayer.Id);
    // On ModelLayer both models go, together with their vertices, and VectorsChanged is set.
    map.DeleteAllModels();
    EXPECT_EQ(ObjectIds(), std::vector<int32_t>{6});
    EXPECT_TRUE(Vertices(4).empty());
    EXPECT_TRUE(map.VectorsChanged);
}

TEST_F(VectorMap, OrderGoesBeyondTheProjectsHighestOrLowest) {
    InsertObject(Project, ModelLayer.Id, 1, ptModel, {{0.3, 0.3}});
    InsertObject(Project, ModelLayer.Id, 2, ptModel, {{0.4, 0.3}});
    // Object 1 starts at order 4 and object 2 at the default 0.
    Exec("update tblTerrainLayerPolygon set intPolygonOrder = 4 where TID = :t and intPolygonID = 1", {Project});
    // SelectedPolygonID is still -1 here, so nothing changes.
    map.SetPolygonOrder(true); // no selection: nothing
    map.SelectedPolygonID = 2;
    // Raising sets the order one above the project's highest: 4 + 1 = 5.
    map.SetPolygonOrder(true);
    EXPECT_EQ(Object(2).Order, 5);
    map.SelectedPolygonID = 1;
    // The orders are now 4 and 5. Lowering sets object 1 to 4 - 1 = 3, even though it already
    // holds the lowest order.
    map.SetPolygonOrder(false); // the lowest is now 4
    EXPECT_EQ(Object(1).Order, 3);
}

// ---------------------------------------------------------------- drawing

TEST_F(VectorMap, ObjectLayerDrawsInTheLayerColours) {
    InsertObject(Project, AreaLayer.Id, 1, ptArea, {{0.1, 0.1}, {0.4, 0.1}, {0.4, 0.6}, {0.1, 0.6}});
    InsertObject(Project, AreaLayer.Id, 2, ptLine, {{0.5, 0.8}, {0.9, 0.8}});
    InsertObject(Project, ModelLayer.Id, 3, ptModel, {{0.75, 0.3}});
    InsertObject(Project, PhotoLayer.Id, 4, ptFileLink, {{0.9, 0.2}});
    InsertObject(Project, HiddenLayer.Id, 5, ptArea, {{0.0, 0.7}, {0.2, 0.7}, {0.2, 1.0}, {0.0, 1.0}});
    InsertObject(Project, UndrawnLayer.Id, 6, ptArea, {{0.0, 0.0}, {0.05, 0.0}, {0.05, 0.05}});
    // ObjectAlpha 200 becomes the alpha of the filled shapes, the line and the link.
    map.ObjectAlpha = 200;
    // VectorsChanged is set before every DrawPolygonLayer call here, and each call clears it.
    map.VectorsChanged = true;
    map.DrawPolygonLayer();
    EXPECT_FALSE(map.VectorsChanged);
    const QImage& layer = map.LayerBitmap(mlObjects);
    auto expect = [&](QPoint p, QRgb argb) {
        const QRgb c = layer.pixel(p);
        if (qAlpha(argb) == 0) {
            EXPECT_EQ(qAlpha(c), 0) << p.x() << "," << p.y();
            return;
        }
        EXPECT_NEAR(qAlpha(c), qAlpha(argb), 2) << p.x() << "," << p.y();
        // Premultiplied storage rounds a little.
        EXPECT_NEAR(qRed(c), qRed(argb), 2) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(c), qGreen(argb), 2) << p.x() << "," << p.y();
        EXPECT_NEAR(qBlue(c), qBlue(argb), 2) << p.x() << "," << p.y();
    };
    expect({50, 30}, qRgba(255, 0, 0, 200));   // inside the area
    expect({140, 80}, qRgba(255, 0, 0, 200));  // on the line
    expect({140, 70}, 0);                      // beside it
    // The model disc at alpha 200 over the proximity circle at 66 gives 200 + 66 x (255 - 200) /
    // 255, about 214.
    expect({150, 30}, qRgba(0, 255, 0, 214));  // the model point (radius 6 x 0.71) over its proximity
    expect({10, 90}, 0);                       // hidden layer
    expect({3, 2}, 0);                         // layer not drawn
    // The proximity circle: radius 200 / 990 x 99 = 20 pixels, green at a third of the alpha.
    expect({150, 15}, qRgba(0, 255, 0, 66));
    // A file link without an icon: a circle in the layer colour.
    expect({180, 20}, qRgba(255, 255, 0, 200));

    // The link's icon, when loaded, is drawn at (x - marker, y - marker).
    map.PhotoIcon = QImage(14, 14, QImage::Format_ARGB32);
    // The 14 x 14 opaque black icon is drawn from (180 - 4, 20 - 4) = (176, 16), since
    // PhotoLayer's marker size is 4. (175, 16) lies just left of it, and the icon takes alpha 200.
    map.PhotoIcon.fill(qRgba(0, 0, 0, 255));
    map.VectorsChanged = true;
    map.DrawPolygonLayer();
    expect({176, 16}, qRgba(0, 0, 0, 200));
    expect({175, 16}, 0);
    // Once ShowFileLinks is off, the redrawn layer leaves the link's pixel empty.
    map.ShowFileLinks = false;
    map.VectorsChanged = true;
    map.DrawPolygonLayer();
    expect({180, 20}, 0);

    // Handles of the vertices.
    map.ShowVertexHandles = true;
    map.VectorsChanged = true;
    map.DrawPolygonLayer();
    // (17, 10) is 3 pixels left of area 1's corner (20, 10) and outside its fill, so only a vertex
    // handle can colour it.
    expect({17, 10}, qRgba(0, 0, 0, 200));
}

TEST_F(VectorMap, ALinkOfAnotherLayerTypeIsNeverDrawn) {
    // The object is typed as a file link but sits in the area layer. Its pixel (100, 50) stays
    // empty.
    InsertObject(Project, AreaLayer.Id, 1, ptFileLink, {{0.5, 0.5}});
    map.VectorsChanged = true;
    map.DrawPolygonLayer();
    EXPECT_EQ(qAlpha(map.LayerBitmap(mlObjects).pixel(100, 50)), 0);
}

// ---------------------------------------------------------------- camera marker

namespace {
class CameraMap : public ::testing::Test {
protected:
    void SetUp() override {
        // A 100 x 100 grid at zoom 2 gives 200 x 200 pixels, so the point (x, y) is the pixel
        // (200x, 200y).
        ASSERT_TRUE(map.Grid.SetGridSize(100, 100));
        map.Grid.SpacingX = map.Grid.SpacingY = 10;
        map.Grid.UpdateWorldSize();
        map.Zoom = 2;
        ASSERT_TRUE(map.SetSize()); // 200 x 200
        map.CalculatePixelsPerPoint();
        // With the camera shown and its tool in use, the marker is drawn at once and presses go to
        // its handles.
        map.SetShowCamera(true);
        map.SetToolInUse(etCamera);
    }
    TDefineNet map;
};
} // namespace

TEST_F(CameraMap, DefaultMarkerSitsLowAndPointsUp) {
    const QImage& layer = map.LayerBitmap(mlCamera);
    const QRgb disc = layer.pixel(100, 170); // the disc about 80 % of the height
    EXPECT_EQ(qAlpha(disc), 224);
    EXPECT_NEAR(qGreen(disc), 255, 2);
    const QRgb wedge = layer.pixel(105, 125); // 35 pixels up, beside the arrow
    EXPECT_EQ(qAlpha(wedge), 224);
    EXPECT_NEAR(qRed(wedge), 222, 2);
    EXPECT_EQ(qAlpha(layer.pixel(100, 190)), 0); // nothing below
    // The rotate handle sits 37.5 pixels above the camera's pixel (100, 160).
    EXPECT_NEAR(map.RotateHandle.X, 100, 1e-9);
    EXPECT_NEAR(map.RotateHandle.Y, 160 - 37.5, 1e-9);
}

TEST_F(CameraMap, DragsSendTheirChange) {
    TMessageLog log;
    // Collects the WParam of each MSG_MAP_CAMERA_MOVED, which names the kind of change made.
    auto kinds = [&] {
        std::vector<int64_t> k;
        for (const TMessage& m : log.Of(MSG_MAP_CAMERA_MOVED)) k.push_back(m.WParam);
        return k;
    };
    // A press far from every handle moves the camera there; the target follows.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 40, 60);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 40, 60);
    EXPECT_EQ(kinds(), std::vector<int64_t>{ccCamera});
    EXPECT_DOUBLE_EQ(map.GetCameraPosition().X, 0.2);
    EXPECT_DOUBLE_EQ(map.GetCameraPosition().Y, 0.3);
    EXPECT_NEAR(map.GetTargetPosition().X, 0.2, 1e-12);
    EXPECT_NEAR(map.GetTargetPosition().Y, 0.0, 1e-12);

    // The target alone.
    map.SetCameraPosition(MakeDoublePoint(0.5, 0.5));
    map.SetTargetPosition(MakeDoublePoint(0.5, 0.25));
    // LocPaintDrawTool redraws the marker for the positions just set, so the presses below find
    // its handles there.
    map.LocPaintDrawTool();
    log.Messages.clear();
    // (103, 48) is 3 pixels from the target at (100, 50). Dragging to (150, 50) moves only the
    // target, to x 0.75.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 103, 48);
    map.MouseMove(Qt::NoModifier, 150, 50);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 150, 50);
    EXPECT_EQ(kinds(), std::vector<int64_t>{ccTarget});
    EXPECT_DOUBLE_EQ(map.GetTargetPosition().X, 0.75);
    EXPECT_DOUBLE_EQ(map.GetCameraPosition().X, 0.5);

    // Rotating at the arrow's tip keeps the distance.
    map.SetTargetPosition(MakeDoublePoint(0.5, 0.25));
    map.LocPaintDrawTool();
    log.Messages.clear();
    // Dragging the rotate handle to (180, 100), right of the camera at (100, 100), swings the
    // target, 50 pixels away, to (150, 100), that is (0.75, 0.5).
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, int(map.RotateHandle.X), int(map.RotateHandle.Y));
    map.MouseMove(Qt::NoModifier, 180, 100);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 180, 100);
    EXPECT_EQ(kinds(), std::vector<int64_t>{ccTargetRotated});
    EXPECT_NEAR(map.GetTargetPosition().X, 0.75, 1e-12);
    EXPECT_NEAR(map.GetTargetPosition().Y, 0.5, 1e-12);

    // The wedge's corner sets the field of view from the pointer's distance.
    log.Messages.clear();
    // Dragging the field-of-view corner to (100, 150), 50 pixels below the camera, sets 45 degrees
    // and clears DragFieldOfView on release.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, int(map.FieldOfViewHandle.X), int(map.FieldOfViewHandle.Y));
    map.MouseMove(Qt::NoModifier, 100, 150);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 100, 150);
    EXPECT_EQ(kinds(), std::vector<int64_t>{ccFieldOfView});
    EXPECT_NEAR(map.FieldOfView, 45.0, 1e-9);
    EXPECT_FALSE(map.DragFieldOfView);
}

// ---------------------------------------------------------------- ruler and section

TEST(Ruler, LengthTextAndMovesWithoutAGrab) {
    TDefineNet map;
    ASSERT_TRUE(map.Grid.SetGridSize(250, 50));
    map.Zoom = 2;
    ASSERT_TRUE(map.SetSize()); // 500 x 100
    // Only WorldSizeX enters the length text. The grid's spacing and pixels per point are left
    // unset.
    map.Grid.WorldSizeX = 2000;
    struct Case {
        double EndX, WorldSize;
        const char* Text;
    } cases[] = {{0.4, 2000, "400.00"}, {0.21, 1250, "012.50"}, {0.2, 2000, "000.00"}, {0.4, 6172839.45, "123456"}};
    for (const Case& c : cases) {
        map.Grid.WorldSizeX = c.WorldSize;
        map.SetRulerPosition(MakeDoublePoint(0.2, 0.2), MakeDoublePoint(c.EndX, 0.2));
        EXPECT_EQ(map.RulerLengthText(), c.Text) << c.EndX;
    }
    map.Grid.WorldSizeX = 2000;
    // On the 500 x 100 map, start (0.2, 0.2) and end (0.4, 0.2) are pixels (100, 20) and (200,
    // 20), with the midpoint at (150, 20).
    map.SetRulerPosition(MakeDoublePoint(0.2, 0.2), MakeDoublePoint(0.4, 0.2));
    map.SetShowRuler(true);
    map.SetToolInUse(etRuler);
    TMessageLog log;
    // A press on no handle sends no MSG_MAP_RULER_START, yet the move and release still send their
    // messages.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 300, 80); // no handle
    EXPECT_TRUE(log.Of(MSG_MAP_RULER_START).empty());
    map.MouseMove(Qt::NoModifier, 310, 80);
    EXPECT_EQ(log.Of(MSG_MAP_RULER_MOVE).size(), 1u);
    // The start's disc around (100, 20) covers (100, 23) at alpha 204.
    EXPECT_EQ(qAlpha(map.LayerBitmap(mlRuler).pixel(100, 23)), 204); // the start's disc
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 310, 80);
    EXPECT_EQ(log.Of(MSG_MAP_RULER_END).size(), 1u);

    // The midpoint grabs the whole ruler.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 152, 21);
    EXPECT_EQ(log.Of(MSG_MAP_RULER_START).size(), 1u);
    map.MouseMove(Qt::NoModifier, 200, 51);
    // The shift is measured from the midpoint, not from the press: (200, 51) - (150, 20) = (50,
    // 31) pixels, which is 0.1 and 0.31 of the map.
    EXPECT_DOUBLE_EQ(map.RulerStart.X, 0.2 + 50 / 500.0);
    EXPECT_DOUBLE_EQ(map.RulerEnd.Y, 0.2 + 31 / 100.0);
    const auto move = log.Of(MSG_MAP_RULER_MOVE).back();
    // WParam carries the midpoint (150, 20) and LParam the pointer (200, 51), each with x in the
    // low word and y in the high word.
    EXPECT_EQ(MapParamLow(move.WParam), 150);
    EXPECT_EQ(MapParamHigh(move.WParam), 20);
    EXPECT_EQ(MapParamLow(move.LParam), 200);
    EXPECT_EQ(MapParamHigh(move.LParam), 51);
}

TEST(Section, MessagesPerSegmentAndSample) {
    TDefineNet map;
    ASSERT_TRUE(map.Grid.SetGridSize(11, 11));
    // The height at column c, row r is c x 10 + r. Along row 0 the heights are 0, 10, 20, 30, and
    // down column 3 they are 30, 31, 32.
    for (int c = 0; c < 11; ++c)
        for (int r = 0; r < 11; ++r) map.Grid.At(c, r).Height = c * 10 + r;
    map.Grid.SpacingX = map.Grid.SpacingY = 20;
    map.Grid.UpdateWorldSize();
    // With MaxHeight 200 and MinHeight -3.4, the press reports an axis of 220 and -3.
    map.Grid.MaxHeight = 200;
    map.Grid.MinHeight = -3.4;
    map.Zoom = 10;
    ASSERT_TRUE(map.SetSize()); // 110 x 110
    map.CalculatePixelsPerPoint();
    // At spacing 20, ten pixels per point is 2 metres a pixel, and every tenth pixel falls on a
    // grid point.
    map.PixelsPerPoint = 10;    // exact samples
    map.SetToolInUse(etSection);
    TMessageLog log;
    // The first press sends the axis at once. A segment of zero length gives no sample.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0);
    ASSERT_EQ(log.Of(MSG_MAP_SECTION_AXIS).size(), 1u);
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_AXIS)[0].WParam, 220);
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_AXIS)[0].LParam, -3);
    EXPECT_TRUE(log.Of(MSG_MAP_SECTION_POINT).empty()); // length 0: nothing
    map.MouseMove(Qt::NoModifier, 30, 0);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 30, 0);
    // 30 pixels at 2 metres a pixel: 63 metres with the margin; samples at 0, 10, 20, 30 pixels.
    ASSERT_EQ(log.Of(MSG_MAP_SECTION_LENGTH).size(), 1u);
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_LENGTH)[0].LParam, 63);
    // The samples along row 0 carry the heights 0, 10, 20, 30 in WParam and the distances 0, 20,
    // 40, 60 metres in LParam.
    auto points = log.Of(MSG_MAP_SECTION_POINT);
    ASSERT_EQ(points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(points[size_t(i)].WParam, i * 10);
        EXPECT_EQ(points[size_t(i)].LParam, i * 20);
    }
    // The next segment goes down from the last end; its distances continue.
    log.Messages.clear();
    // The press at (30, 20) adds a 20-pixel segment down column 3. The length it reports covers
    // both segments, 50 pixels in all.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 30, 20);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 30, 20);
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_LENGTH)[0].LParam, 105); // 50 pixels x 1.05 x 2
    points = log.Of(MSG_MAP_SECTION_POINT);
    // This segment gives three samples. The last, at row 2, has height 32 and lies 60 + 40 = 100
    // metres along.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2].WParam, 32);
    EXPECT_EQ(points[2].LParam, 100);
    // One entry per point pressed: (0, 0), (30, 0) and (30, 20).
    EXPECT_EQ(map.SectionList.size(), 3u);

    // A double click ends it; the next press is consumed, the one after starts anew.
    map.DblClick();
    log.Messages.clear();
    // This first press after the double click is consumed, so no axis message is sent.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 50, 50);
    EXPECT_TRUE(log.Of(MSG_MAP_SECTION_AXIS).empty());
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 50, 50);
    // The next press starts a new section holding a single point.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 50, 50);
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_AXIS).size(), 1u);
    EXPECT_EQ(map.SectionList.size(), 1u);
}
