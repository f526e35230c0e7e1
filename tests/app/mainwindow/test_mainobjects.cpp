// Objects on the main map: the popup choice, file links with their viewers,
// the object dialogs, the layer check list and the preferences dialog, driven
// through the main window's handlers against project 0's rows.
#include "app/editors/o3dbcontrols.h"
#include "app/mainwindow/dlgO4MediaFile.h"
#include "app/mainwindow/dlgProximity.h"
#include "app/mainwindow/dlgo4PhotoFile.h"
#include "app/mainwindow/dlgo4PolyInfo.h"
#include "app/mainwindow/dlgo4modelplacement.h"
#include "app/mainwindow/dlgo4paths.h"
#include "app/mainwindow/dlgo4support.h"
#include "app/mainwindow/o4main.h"
#include "app/mainwindow/o4tips.h"
#include "common/Hemisphere.h"
#include "common/MessageBus.h"
#include "common/Paths.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ControlNames.h"
#include "tests/support/DbRows.h"
#include "tests/support/DesktopLocale.h"
#include "tests/support/FocusShown.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QAccessible>
#include <QTest>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <memory>

using o4db::TffQuery;
using o4db::TffTable;
using o4ui::TUiRequest;
using o4ui::TUiRequestKind;

namespace {

using o4test::Value;

using o4test::Exec;

using o4test::Insert;

// Returns the first top-level QDialog whose objectName equals the name, or null when none does.
// TScript uses it to turn a Dialog request's Text, such as "TFO4ShowPhoto", into the dialog object
// that is handed to OnDialog.
QDialog* FindDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == name) return d;
    return nullptr;
}

// The test handler of these tests: a dialog is handed to OnDialog, which reads
// and changes it as the user would and returns its result; boxes and pickers
// take their answers from the queues (boxes: their first button when empty).
class TScript {
public:
    // Keeps the handler that was installed before and installs one bound to this object. The
    // destructor puts the earlier handler back, so each test's script applies only while its
    // TScript is in scope.
    TScript() : m_previous(o4ui::CurrentTestHandler()) {
        o4ui::SetTestHandler([this](const TUiRequest& r) { return Answer(r); });
    }
    ~TScript() { o4ui::SetTestHandler(m_previous); }
    // Copying is deleted because the installed handler captures this object's address, and a
    // copy's destructor would restore the handler a second time.
    TScript(const TScript&) = delete;
    TScript& operator=(const TScript&) = delete;

    // Called with the dialog found by name; its return value becomes the dialog's result. When it
    // is unset, or no dialog of that name exists, the request is answered Rejected.
    std::function<int(QDialog&)> OnDialog;
    // Answers to Message requests, taken one per request from the front. When the queue is empty,
    // Answer falls back to Yes or Ok.
    std::deque<int> Boxes;
    // Answers for every kind other than Dialog and Message, such as file and directory pickers,
    // taken from the front. An empty QString stands for a picker the user closed without choosing.
    std::deque<QString> Paths;
    // Every request in arrival order, including those answered by default, so tests can check that
    // no unexpected box or picker appeared.
    std::vector<TUiRequest> Requests;

    // Gives each request's Text in order. Tests compare the whole list, so an extra or missing
    // dialog or message fails the comparison.
    QStringList Texts() const {
        QStringList out;
        for (const TUiRequest& r : Requests) out << r.Text;
        return out;
    }

private:
    // Records the request before answering it, so a request that gets no queued answer still shows
    // up in Requests and Texts().
    o4ui::TUiAnswer Answer(const TUiRequest& r) {
        Requests.push_back(r);
        o4ui::TUiAnswer a;
        switch (r.Kind) {
        case TUiRequestKind::Dialog: {
            QDialog* d = FindDialog(r.Text);
            a.Result = d && OnDialog ? OnDialog(*d) : QDialog::Rejected;
            break;
        }
        case TUiRequestKind::Message:
            if (!Boxes.empty()) {
                a.Result = Boxes.front();
                Boxes.pop_front();
            } else {
                // The default answer is Yes when the box offers a Yes button, otherwise Ok. Tests
                // that must not depend on this put an explicit answer in Boxes.
                a.Result = (r.Buttons & o4ui::mbYes) ? o4ui::mrYes : o4ui::mrOk;
            }
            break;
        default:
            // For pickers, no queued path leaves a.Path empty, the same as a cancelled choice.
            if (!Paths.empty()) {
                a.Path = Paths.front();
                Paths.pop_front();
            }
            break;
        }
        return a;
    }
    o4ui::TUiTestHandler m_previous;
};

// Every id from 900 up belongs to these tests, so TearDown can remove their rows with ">=" without
// touching project 0's own layers and objects.
constexpr int FirstTestId = 900; // layers and objects of these tests; removed after each

class MainObjects : public ::testing::Test {
protected:
    // Builds the main window with no arguments and stops the test if the database failed or
    // project 0's row cannot be located. Both the window and its map are set to TID 0 before the
    // dialogs are created.
    void SetUp() override {
        Main = std::make_unique<TFO4Main>(QStringList{});
        ASSERT_FALSE(Main->DatabaseFailed);
        ASSERT_TRUE(Main->ffTblMain->Locate("TID", 0));
        Main->CurrentTID = 0;
        Main->MainMap->CurrentTID = 0;
        Photo = std::make_unique<TFO4ShowPhoto>();
        Media = std::make_unique<TFO4ShowMedia>();
        Model = std::make_unique<TFO4ModelPlacement>();
        PolyInfo = std::make_unique<TFO4PolygonInfo>();
        Proximity = std::make_unique<TFProximity>();
        Paths = std::make_unique<TFPathDlg>();
        // The project's file directory, normalized by NormalizeFolder and created if missing, so
        // that WritePicture and the file-link cases can write into it.
        FileDir = o4::NormalizeFolder(Value("select strFileDir from tblMain where TID = 0").toString());
        ASSERT_FALSE(FileDir.isEmpty());
        QDir().mkpath(FileDir);
    }
    // Removes vertex rows, then polygons, then layers, children before parents. The dialogs are
    // then destroyed in reverse order of SetUp, and the main window last.
    void TearDown() override {
        for (const char* table : {"tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon"})
            Exec(QStringLiteral("delete from %1 where TID = 0 and intPolygonID >= %2").arg(table).arg(FirstTestId));
        Exec(QStringLiteral("delete from tblTerrainLayer where TID = 0 and intLayerID >= %1").arg(FirstTestId));
        Paths.reset();
        Proximity.reset();
        PolyInfo.reset();
        Model.reset();
        Media.reset();
        Photo.reset();
        Main.reset();
    }

    // The layer order equals the id and the name is "Layer <id>". The reader tests compare a
    // cell's spoken text against that name.
    void AddLayer(int id, int type, bool draw = true, bool proximity = false, double distance = 0) {
        Insert("tblTerrainLayer", {{"TID", 0},
                                   {"intLayerID", id},
                                   {"intLayerType", type},
                                   {"strLayerName", QStringLiteral("Layer %1").arg(id)},
                                   {"intLayerOrder", id},
                                   {"boolDrawLayer", draw},
                                   {"boolShowLayer", true},
                                   {"boolShowProximity", proximity},
                                   {"dblProximityDistance", distance}});
    }
    // One object with one vertex.
    void AddObject(int id, int layer, int type, const QVariantMap& values = {}) {
        // QVariantMap::insert replaces keys that are already present, so values passed in can
        // override these base columns.
        QVariantMap row = {{"TID", 0}, {"intLayerID", layer}, {"intPolygonID", id}, {"intPolygonType", type}};
        row.insert(values);
        Insert("tblTerrainLayerPolygon", row);
        // The single vertex is number 1 at (0.5, 0.5), so Vertices() gives 1 while the object
        // exists and 0 once it is removed.
        Insert("tblTerrainLayerPolygonVertex", {{"TID", 0},
                                                {"intLayerID", layer},
                                                {"intPolygonID", id},
                                                {"intVertex", 1},
                                                {"dblX", 0.5},
                                                {"dblY", 0.5}});
    }
    // Tests read an invalid result as "no such row", which is how removal of an object is checked.
    QVariant Object(int id, const char* column) {
        return Value(QStringLiteral("select %1 from tblTerrainLayerPolygon where TID = 0 and intPolygonID = %2")
                         .arg(column)
                         .arg(id));
    }
    int Vertices(int id) {
        return Value(QStringLiteral("select count(*) from tblTerrainLayerPolygonVertex where TID = 0 and intPolygonID = %1")
                         .arg(id))
            .toInt();
    }
    QVariant Layer(int id, const char* column) {
        return Value(
            QStringLiteral("select %1 from tblTerrainLayer where TID = 0 and intLayerID = %2").arg(column).arg(id));
    }
    // Broadcasts the message on the shared bus with the map or another address as sender. The
    // assertions that follow each Send rely on the handlers having run before Broadcast returns.
    void Send(uint32_t msg, int64_t wParam, int64_t lParam, const void* sender) {
        o4::TMessage m;
        m.Msg = msg;
        m.WParam = wParam;
        m.LParam = lParam;
        m.Sender = sender;
        o4::MessageBus::Instance().Broadcast(m, o4::MessageBus::FailurePolicy::ReportAndContinue);
    }
    // The map selects an object as its select tool does.
    void Select(int id, int layerType) {
        // Sets the map's selection fields directly instead of going through the map's select tool.
        // The marker point is a fixed pixel position.
        Main->MainMap->SelectedPolygonID = id;
        Main->MainMap->CurrentLayerType = layerType;
        Main->MainMap->SelectionMarker = QPoint(40, 30);
    }
    QString WritePicture(const QString& name) {
        // A 40 by 20 red picture. The viewer and print tests expect exactly this size back. It is
        // saved as PNG even when the name ends in .jpg.
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(Qt::red);
        EXPECT_TRUE(img.save(FileDir + name, "PNG"));
        return FileDir + name;
    }

    std::unique_ptr<TFO4Main> Main;
    std::unique_ptr<TFO4ShowPhoto> Photo;
    std::unique_ptr<TFO4ShowMedia> Media;
    std::unique_ptr<TFO4ModelPlacement> Model;
    std::unique_ptr<TFO4PolygonInfo> PolyInfo;
    std::unique_ptr<TFProximity> Proximity;
    std::unique_ptr<TFPathDlg> Paths;
    QString FileDir;
};

// ---------------------------------------------------------------------------

TEST_F(MainObjects, PopupMenuFollowsTheSelectionMessageOfTheMainMap) {
    TFO4Main& m = *Main;
    // Low and Kind are packed into wParam by MakeMapParam. FromMainMap chooses whether the map or
    // an unrelated address is the sender.
    struct Case {
        int32_t Low;
        int32_t Kind;
        bool FromMainMap;
        QMenu* Expected; // starting from the model menu
    } cases[] = {
        {1, o4::skPolygon, true, m.SelectPolyPopupMenu},
        {1, o4::skModel, true, m.SelectModelPopupMenu},
        {1, o4::skLine, true, m.SelectLinePopupMenu},
        {1, o4::skFileLink, true, m.SelectFilePopupMenu},
        {0, o4::skModel, true, nullptr},
        {0x100, o4::skPolygon, true, nullptr}, // only the low byte tells
        {1, 7, true, m.SelectModelPopupMenu},  // an unknown kind keeps the menu
        {1, o4::skPolygon, false, m.SelectModelPopupMenu},
    };
    for (const Case& c : cases) {
        // Each case starts from the model menu, so a case expecting that menu proves the message
        // left PopupMenu unchanged.
        m.MainMap->PopupMenu = m.SelectModelPopupMenu;
        int other = 0;
        // When the sender is not the map, it is the address of a local int, and the handler is
        // expected to ignore the message.
        Send(o4::MSG_MAP_SELECTION, o4::MakeMapParam(c.Low, c.Kind), 0, c.FromMainMap ? static_cast<void*>(m.MainMap) : &other);
        EXPECT_EQ(m.MainMap->PopupMenu, c.Expected) << c.Low << " " << c.Kind << " " << c.FromMainMap;
    }
    QStringList captions;
    // Collects the captions of all four menus in order poly, model, line, file. The comparison
    // pins both the entries and their order.
    for (QMenu* menu : {m.SelectPolyPopupMenu, m.SelectModelPopupMenu, m.SelectLinePopupMenu, m.SelectFilePopupMenu})
        for (QAction* a : menu->actions()) captions << a->text();
    EXPECT_EQ(captions, QStringList({"Insert point", "Delete this point", "Delete this polygon",
                                     "Delete all polygons in this layer", "Edit polygon information",
                                     "Delete this model", "Delete all models in this layer", "Edit parameters...",
                                     "Set Proximity Distance...", "Insert point", "Delete this point",
                                     "Edit line information", "Edit file link...", "Delete this file link"}));
}

TEST_F(MainObjects, LinkedFileOpensItsViewerAndIsRemovedOnlyWhenConfirmed) {
    // Layer type 7 is used for picture file links; the media case below uses type 8.
    AddLayer(FirstTestId, 7);
    QTemporaryDir outside;
    // A copy of the picture outside the file directory gives a relative path that climbs out with
    // "..", the case the viewer must refuse.
    QFile::copy(WritePicture("photo.png"), outside.path() + "/outside.png");
    // A file with text instead of picture data, so that loading it fails.
    QFile garbage(FileDir + "broken.jpg");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture");
    garbage.close();
    const QString climbing = QDir(FileDir).relativeFilePath(outside.path() + "/outside.png");
    // The "climbing" case only tests what it should if the relative path really leaves the folder.
    ASSERT_TRUE(climbing.startsWith("..")) << climbing.toStdString();
    struct Case {
        const char* What;
        QString File;
        int Viewer;  // the viewer's result; 0 when it must not open
        int Confirm; // the answer to "Please confirm delete"
        QStringList Texts;
        bool Kept;
    } cases[] = {
        {"missing", "gone.jpg", 0, 0, {"Linked file not found"}, true},
        {"climbing", climbing, 0, 0, {"E0140 The linked file \"" + climbing + "\" is not a file of the project's file directory"}, true},
        {"unreadable", "broken.jpg", 0, 0, {"E0143 This picture cannot be read: broken.jpg"}, true},
        {"closed", "photo.png", o4ui::mrOk, 0, {"TFO4ShowPhoto"}, true},
        {"remove, No", "photo.png", o4ui::mrYes, o4ui::mrNo, {"TFO4ShowPhoto", "Please confirm delete"}, true},
        {"remove, Yes", "photo.png", o4ui::mrYes, o4ui::mrYes, {"TFO4ShowPhoto", "Please confirm delete"}, false},
    };
    // Each case gets a fresh object, because the "remove, Yes" case deletes its object. Ids start
    // at FirstTestId + 1, and the layer itself is FirstTestId.
    int id = FirstTestId;
    for (const Case& c : cases) {
        ++id;
        AddObject(id, FirstTestId, o4::ptFileLink, {{"strFile", c.File}, {"strInfoText", "old note"}});
        TScript ui;
        // When no confirmation is expected, the queued 0 stays unused. The Texts check then proves
        // no box appeared.
        ui.Boxes = {c.Confirm};
        QSize shown;
        QString memo;
        // Records the picture size and the comment before editing it. Writing "new note" then
        // shows whether comments typed in the viewer reach the row.
        ui.OnDialog = [&](QDialog&) {
            shown = Photo->ImageEn->Picture().size();
            memo = Photo->DBMemoComments->toPlainText();
            Photo->DBMemoComments->setPlainText("new note");
            return c.Viewer;
        };
        // wParam carries the object id and lParam the layer type, 7 for pictures.
        Send(o4::MSG_MAP_FILE_LINK, id, 7, Main->MainMap);
        EXPECT_EQ(ui.Texts(), c.Texts) << c.What;
        EXPECT_EQ(Object(id, "intPolygonID").isValid(), c.Kept) << c.What;
        EXPECT_EQ(Vertices(id), c.Kept ? 1 : 0) << c.What;
        // When the viewer opened, it showed the 40 by 20 picture and the stored note. A kept
        // object then holds the note typed in the viewer.
        if (c.Viewer) {
            EXPECT_EQ(shown, QSize(40, 20)) << c.What;
            EXPECT_EQ(memo, "old note") << c.What;
            if (c.Kept) {
                EXPECT_EQ(Object(id, "strInfoText").toString(), "new note") << c.What;
            }
        } else if (c.Kept) {
            EXPECT_EQ(Object(id, "strInfoText").toString(), "old note") << c.What;
        }
        // Whatever the path (refusal, close, declined or confirmed removal), the polygon table is
        // expected back in browse state with no edit pending.
        EXPECT_EQ(Main->ffTblTerrainLayerPolygon->State(), o4db::TDataSetState::dsBrowse) << c.What;
    }
    {
        // An object that is gone, and a media link, which goes to the media viewer.
        TScript ui;
        // This id was never inserted, which gives the "no longer exists" message.
        Send(o4::MSG_MAP_FILE_LINK, FirstTestId + 99, 7, Main->MainMap);
        AddLayer(FirstTestId + 1, 8);
        QFile clip(FileDir + "clip.wav");
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        // The clip is empty; it only has to exist, since OnDialog closes the media viewer without
        // playing it.
        clip.close();
        AddObject(FirstTestId + 50, FirstTestId + 1, o4::ptFileLink, {{"strFile", "clip.wav"}});
        ui.OnDialog = [](QDialog&) { return int(o4ui::mrOk); };
        Send(o4::MSG_MAP_FILE_LINK, FirstTestId + 50, 8, Main->MainMap);
        // One TScript covers both sends, so the list holds the message for the missing object
        // followed by the media viewer's dialog.
        EXPECT_EQ(ui.Texts(), QStringList({"E0141 This object no longer exists", "TFO4ShowMedia"}));
        EXPECT_EQ(Media->MediaFile(), FileDir + "clip.wav");
    }
}

TEST_F(MainObjects, FileLinkMenuDeletesWithoutAskingAndEditsTheLinkWithinItsFolder) {
    AddLayer(FirstTestId, 7);
    WritePicture("a.jpg");
    WritePicture("b.jpg");
    AddObject(FirstTestId + 1, FirstTestId, o4::ptFileLink, {{"strFile", "a.jpg"}});
    // Both objects link the same file, so the delete below can be checked to remove only the
    // selected one.
    AddObject(FirstTestId + 2, FirstTestId, o4::ptFileLink, {{"strFile", "a.jpg"}});
    Select(FirstTestId + 1, 7);
    {
        TScript ui;
        // The first pick lies inside the file directory and is accepted. The second lies elsewhere
        // and is refused, which gives three requests: two pickers and one message.
        ui.Paths = {FileDir + "b.jpg", QDir::tempPath() + "/elsewhere.jpg"};
        Main->Editfilelink->trigger();
        Main->Editfilelink->trigger();
        ASSERT_EQ(ui.Requests.size(), 3u);
        EXPECT_EQ(ui.Requests[0].Kind, TUiRequestKind::OpenFile);
        EXPECT_EQ(ui.Requests[0].File.FileName, "a.jpg");
        // Both the picker's start folder and FileDir are compared after NormalizeFolder.
        EXPECT_EQ(o4::NormalizeFolder(ui.Requests[0].File.InitialDir), FileDir);
        EXPECT_EQ(ui.Requests[0].File.Filter, "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg");
        EXPECT_EQ(ui.Requests[2].Text, "File is not in File directory");
    }
    // The accepted pick is stored relative to the file directory, and the refused second pick left
    // it as it was.
    EXPECT_EQ(Object(FirstTestId + 1, "strFile").toString(), "b.jpg");
    {
        TScript ui;
        Main->Deletefilelink->trigger();
        EXPECT_TRUE(ui.Requests.empty()) << "no confirmation";
    }
    EXPECT_FALSE(Object(FirstTestId + 1, "intPolygonID").isValid());
    EXPECT_EQ(Vertices(FirstTestId + 1), 0);
    EXPECT_EQ(Vertices(FirstTestId + 2), 1);
    // After the delete the map's selection is cleared to -1.
    EXPECT_EQ(Main->MainMap->SelectedPolygonID, -1);
}

TEST_F(MainObjects, ModelDialogShowsStoredValuesExactlyAndWritesOnlyOnOK) {
    // The map class holds a static pointer to the placement dialog; the check expects it to be
    // this test's instance.
    EXPECT_EQ(o4::TDefineNet::ModelPlacementDialog, Model.get()) << "both maps place models through it";
    EXPECT_TRUE(Model->Hemisphere->AzimuthOnly());
    // An azimuth-only hemisphere of 26 steps; the azimuth is read back in whole degrees, so 45.6
    // shows as 46 below.
    EXPECT_EQ(Model->Hemisphere->StepCount(), 26);
    AddLayer(FirstTestId, 3);
    struct Case {
        const char* What;
        std::function<int()> User;
        double Size, Rotation;
        QString Info;
    } cases[] = {
        {"OK unchanged",
         [&] {
             // Return in the edit re-reads its rounded text; the stored value still stands.
             QTest::keyClick(Model->ESBPosFloatEditSize, Qt::Key_Return);
             return int(o4ui::mrOk);
         },
         12.34, 45.6, "model note"},
        {"OK changed",
         [&] {
             Model->ESBPosFloatEditSize->setValue(20.5);
             Model->DBMemoComments->setPlainText("changed");
             // A click 20 pixels right of the hemisphere's centre sets the rotation that this case
             // expects as 90.
             QTest::mouseClick(Model->Hemisphere, Qt::LeftButton, {},
                               QPoint(Model->Hemisphere->Geometry().Cx + 20, Model->Hemisphere->Geometry().Cy));
             return int(o4ui::mrOk);
         },
         20.5, 90, "changed"},
        {"closed",
         [&] {
             Model->ESBPosFloatEditSize->setValue(3);
             Model->DBMemoComments->setPlainText("dropped");
             return int(QDialog::Rejected);
         },
         12.34, 45.6, "model note"},
    };
    int id = FirstTestId;
    for (const Case& c : cases) {
        AddObject(++id, FirstTestId, o4::ptModel,
                  {{"dblModelSize", 12.34}, {"dblModelRotation", 45.6}, {"strInfoText", "model note"}});
        Select(id, 3);
        // Cleared beforehand so that the check after the dialog proves the edit handler set it.
        Main->MainMap->SkipNextPress = false;
        TScript ui;
        double size = 0;
        int azimuth = 0;
        QString memo, sizeText;
        ui.OnDialog = [&](QDialog& d) {
            EXPECT_EQ(&d, Model.get());
            size = Model->ModelSize();
            sizeText = Model->ESBPosFloatEditSize->text();
            azimuth = Model->Hemisphere->Azimuth();
            memo = Model->DBMemoComments->toPlainText();
            return c.User();
        };
        // wParam packs the object id with layer type 3, and lParam packs the point (30, 40).
        Send(o4::MSG_MAP_EDIT_OBJECT, o4::MakeMapParam(id, 3), o4::MakeMapParam(30, 40), Main->MainMap);
        EXPECT_EQ(ui.Texts(), QStringList({"TFO4ModelPlacement"})) << c.What;
        EXPECT_DOUBLE_EQ(size, 12.34) << c.What;
        EXPECT_EQ(sizeText, "12.3") << c.What;
        EXPECT_EQ(azimuth, 46) << c.What;
        EXPECT_EQ(memo, "model note") << c.What;
        EXPECT_DOUBLE_EQ(Object(id, "dblModelSize").toDouble(), c.Size) << c.What;
        EXPECT_DOUBLE_EQ(Object(id, "dblModelRotation").toDouble(), c.Rotation) << c.What;
        EXPECT_EQ(Object(id, "strInfoText").toString(), c.Info) << c.What;
        EXPECT_TRUE(Main->MainMap->SkipNextPress) << "the map's mouse action is ended";
        // After the dialog the memo is expected to be read-only, detached from the row.
        EXPECT_TRUE(Model->DBMemoComments->isReadOnly()) << "the memo is let go of the row";
    }
}

TEST_F(MainObjects, MapModelToolPlacesAModelThroughTheDialog) {
    AddLayer(FirstTestId, 3);
    // Placed with the test's base id so the map's new ids come after it. The later query then
    // selects by "> FirstTestId", and TearDown removes the rows.
    AddObject(FirstTestId, FirstTestId, o4::ptModel); // new ids follow the test's own
    o4::TDefineNet& map = *Main->MainMap;
    map.SetCurrentLayer(FirstTestId);
    // Runs the model tool twice: first Cancel, which must place nothing, then OK, which places one
    // model with the dialog's size and azimuth.
    for (int result : {int(QDialog::Rejected), int(o4ui::mrOk)}) {
        TScript ui;
        ui.OnDialog = [&](QDialog& d) {
            EXPECT_EQ(&d, Model.get());
            EXPECT_TRUE(Model->DBMemoComments->isReadOnly()) << "no row to write a comment into";
            Model->ESBPosFloatEditSize->setValue(7.5);
            Model->SetAzimuth(180);
            return result;
        };
        // Pixel position on the map where the tool places the model.
        map.DoModel(100, 50);
    }
    TffQuery q(QStringLiteral("select dblModelSize, dblModelRotation, intPolygonType from tblTerrainLayerPolygon "
                              "where TID = 0 and intPolygonID > %1").arg(FirstTestId));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1) << "Cancel places nothing";
    EXPECT_DOUBLE_EQ(q.Fields(0).AsFloat(), 7.5);
    EXPECT_DOUBLE_EQ(q.Fields(1).AsFloat(), 180);
    EXPECT_EQ(q.Fields(2).AsInteger(), o4::ptModel);
}

TEST_F(MainObjects, PolygonInfoEditsTheCommentAndRemovesOnlyWhenConfirmed) {
    AddLayer(FirstTestId, 4);
    struct Case {
        const char* What;
        // Result is the dialog's answer, where mrYes stands for removal. Confirm answers the
        // "Please confirm delete" box.
        int Result, Confirm;
        bool Kept;
        QString Info;
    } cases[] = {
        {"OK", o4ui::mrOk, 0, true, "typed"},
        {"closed", QDialog::Rejected, 0, true, "area note"},
        {"remove, No", o4ui::mrYes, o4ui::mrNo, true, "typed"},
        {"remove, Yes", o4ui::mrYes, o4ui::mrYes, false, QString()},
    };
    int id = FirstTestId;
    for (const Case& c : cases) {
        AddObject(++id, FirstTestId, o4::ptArea, {{"strInfoText", "area note"}});
        Select(id, 4);
        TScript ui;
        ui.Boxes = {c.Confirm};
        QString memo;
        ui.OnDialog = [&](QDialog&) {
            memo = PolyInfo->DBMemoComments->toPlainText();
            PolyInfo->DBMemoComments->setPlainText("typed");
            return c.Result;
        };
        Send(o4::MSG_MAP_EDIT_OBJECT, o4::MakeMapParam(id, 4), o4::MakeMapParam(30, 40), Main->MainMap);
        EXPECT_EQ(memo, "area note") << c.What;
        EXPECT_EQ(Object(id, "intPolygonID").isValid(), c.Kept) << c.What;
        EXPECT_EQ(Vertices(id), c.Kept ? 1 : 0) << c.What;
        if (c.Kept) {
            EXPECT_EQ(Object(id, "strInfoText").toString(), c.Info) << c.What;
        }
    }
    // The line menu's command opens the same dialog; a surface layer's object opens none.
    AddObject(++id, FirstTestId, o4::ptLine);
    Select(id, 4);
    {
        TScript ui;
        ui.OnDialog = [](QDialog&) { return int(o4ui::mrOk); };
        Main->MenuItemEditLine->trigger();
        // Reset between the menu command and the Send, so the check below shows that an edit
        // message for layer type 0 still ends the map's mouse action while opening no dialog.
        Main->MainMap->SkipNextPress = false;
        Send(o4::MSG_MAP_EDIT_OBJECT, o4::MakeMapParam(id, 0), o4::MakeMapParam(30, 40), Main->MainMap);
        EXPECT_EQ(ui.Texts(), QStringList({"TFO4PolygonInfo"}));
        EXPECT_TRUE(Main->MainMap->SkipNextPress);
    }
    // The area menu's delete goes to the map, without a question.
    AddObject(FirstTestId + 40, FirstTestId, o4::ptArea);
    Select(FirstTestId + 40, 4);
    {
        TScript ui;
        Main->DeletePolyPop->trigger();
        EXPECT_TRUE(ui.Requests.empty());
    }
    EXPECT_FALSE(Object(FirstTestId + 40, "intPolygonID").isValid());
    EXPECT_EQ(Vertices(FirstTestId + 40), 0);
    Select(id, 4);
    // An object deleted meanwhile: a message and nothing else.
    Exec(QStringLiteral("delete from tblTerrainLayerPolygon where TID = 0 and intPolygonID = %1").arg(id));
    TScript ui;
    Main->MenuItemPolygonInfo->trigger();
    EXPECT_EQ(ui.Texts(), QStringList({"E0141 This object no longer exists"}));
}

TEST_F(MainObjects, ProximityDistanceIsShownExactlyAndWrittenOnOK) {
    AddLayer(FirstTestId, 3, true, true, 12.6);
    // Set directly on the map; the proximity command works on the map's current layer.
    Main->MainMap->CurrentLayerID = FirstTestId;
    struct Case {
        const char* What;
        std::function<int()> User;
        double Stored;
    } cases[] = {
        {"OK unchanged",
         [&] {
             // Return re-reads the edit's text; OK must still leave exactly 12.6 in the layer.
             QTest::keyClick(Proximity->ESBPosFloatEditProximity, Qt::Key_Return);
             return int(o4ui::mrOk);
         },
         12.6},
        {"Cancel", [&] { Proximity->ESBPosFloatEditProximity->setValue(99); return int(o4ui::mrCancel); }, 12.6},
        {"OK changed", [&] { Proximity->ESBPosFloatEditProximity->setValue(30); return int(o4ui::mrOk); }, 30},
    };
    for (const Case& c : cases) {
        TScript ui;
        double shown = -1;
        ui.OnDialog = [&](QDialog&) {
            shown = Proximity->ESBPosFloatEditProximity->Value();
            return c.User();
        };
        Main->SetProximityDistance1->trigger();
        EXPECT_EQ(ui.Texts(), QStringList({"TFProximity"})) << c.What;
        EXPECT_DOUBLE_EQ(Layer(FirstTestId, "dblProximityDistance").toDouble(), c.Stored) << c.What;
        // The changed case runs last and the loop ends there without checking the shown value; the
        // earlier cases each expect 12.6 on display.
        if (c.Stored == 30) break;
        EXPECT_DOUBLE_EQ(shown, 12.6) << c.What;
    }
    // No layer with this id exists, so the command must give only the "no longer exists" message.
    Main->MainMap->CurrentLayerID = FirstTestId + 5;
    TScript ui;
    Main->SetProximityDistance1->trigger();
    EXPECT_EQ(ui.Texts(), QStringList({"E0142 This layer no longer exists"}));
}

// A screen reader's Toggle on a cell of the layer list turns that box and
// writes it, as a click on the box does; a cell without a box stays without.
TEST_F(MainObjects, ReaderToggleTurnsTheBoxOfALayer) {
    // A drawn model layer without proximity, and a surface layer that is not drawn. Each toggle
    // below is expected to flip one stored flag.
    AddLayer(FirstTestId, 3, true, false);
    AddLayer(FirstTestId + 1, 0, false, false);
    // Loading the project fills the layer list, including the rows of the test layers.
    Main->LoadProject(-1);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    QTreeWidget* list = Main->PBCheckListBoxObjects;
    // Finds a layer's row through the id stored under LayerIdRole, or -1 when it is not listed.
    auto rowOf = [&](int id) {
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (list->topLevelItem(r)->data(0, TFO4Main::LayerIdRole).toInt() == id) return r;
        return -1;
    };
    const int model = rowOf(FirstTestId), surface = rowOf(FirstTestId + 1);
    ASSERT_GE(model, 0);
    ASSERT_GE(surface, 0);
    // The tree's accessible table interface addresses cells by row and column, as a screen reader
    // does.
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    ASSERT_NE(table, nullptr);
    auto toggle = [&](int row, int column) {
        QAccessibleInterface* cell = table->cellAt(row, column);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->actionInterface(), nullptr);
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(model, 0);
    EXPECT_FALSE(Layer(FirstTestId, "boolDrawLayer").toBool());
    toggle(model, 1);
    EXPECT_TRUE(Layer(FirstTestId, "boolShowProximity").toBool());
    toggle(surface, 0);
    EXPECT_TRUE(Layer(FirstTestId + 1, "boolDrawLayer").toBool());
    // The surface layer's second column has no box: no check-state data appears and nothing is
    // written.
    toggle(surface, 1);
    EXPECT_FALSE(list->topLevelItem(surface)->data(1, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(Layer(FirstTestId + 1, "boolShowProximity").toBool());
}

TEST_F(MainObjects, LayerListWritesExactlyTheBoxesThatDifferAndSelectsTheLayer) {
    AddLayer(FirstTestId, 3, true, false);
    AddLayer(FirstTestId + 1, 0, true, false);
    AddLayer(FirstTestId + 2, 4, false, false);
    // The list as loading the project fills it.
    QTreeWidget* list = Main->PBCheckListBoxObjects;
    // Fills the list by hand as loading does. Only the model layer (k == 0) gets a proximity box
    // in column 1, and the draw boxes match the stored flags.
    for (int k = 0; k < 3; ++k) {
        const int id = FirstTestId + k;
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QStringLiteral("Layer %1").arg(id));
        item->setData(0, TFO4Main::LayerIdRole, id);
        item->setCheckState(0, Layer(id, "boolDrawLayer").toBool() ? Qt::Checked : Qt::Unchecked);
        if (k == 0) item->setCheckState(1, Qt::Unchecked);
    }
    list->setCurrentItem(nullptr);
    // A log table fed by an update trigger records every write to the layer table. This lets the
    // test count the rows the click writes.
    Exec("create table tmpLayerWrites (intLayerID integer, boolDrawLayer integer, boolShowProximity integer)");
    Exec("create trigger trgLayerWrites after update on tblTerrainLayer begin "
         "insert into tmpLayerWrites values (new.intLayerID, new.boolDrawLayer, new.boolShowProximity); end");
    // Its destructor drops the trigger and the log table even when an ASSERT ends the test early.
    struct TDrop {
        ~TDrop() {
            Exec("drop trigger trgLayerWrites");
            Exec("drop table tmpLayerWrites");
        }
    } drop;
    {
        // Nothing selected: no tool.
        Main->MainMap->SetToolInUse(o4::etSelect);
        Main->PBCheckListBoxObjectsClick();
        EXPECT_EQ(Main->MainMap->CurrentTool, o4::etNone);
    }
    // Two boxes now differ from their rows: the model layer's proximity and the third layer's draw
    // flag. The second row stays as stored.
    list->topLevelItem(0)->setCheckState(1, Qt::Checked);   // proximity of the model layer
    list->topLevelItem(2)->setCheckState(0, Qt::Checked);   // draw flag of the third
    list->setCurrentItem(list->topLevelItem(1));
    TScript ui;
    Main->PBCheckListBoxObjectsClick();
    EXPECT_TRUE(ui.Requests.empty());
    TffQuery log("select intLayerID, boolDrawLayer, boolShowProximity from tmpLayerWrites order by intLayerID");
    log.Open();
    // Exactly two updates are expected: the model layer's proximity and the third layer's draw
    // flag. Ordering by id puts FirstTestId first.
    ASSERT_EQ(log.RecordCount(), 2);
    EXPECT_EQ(log.Fields(0).AsInteger(), FirstTestId);
    EXPECT_TRUE(log.Fields(2).AsBoolean());
    log.Next();
    EXPECT_EQ(log.Fields(0).AsInteger(), FirstTestId + 2);
    EXPECT_TRUE(log.Fields(1).AsBoolean());
    // The current row, a surface layer, becomes the map's current layer, and the select tool from
    // before stays in use.
    EXPECT_EQ(Main->MainMap->CurrentLayerID, FirstTestId + 1);
    EXPECT_EQ(Main->MainMap->CurrentLayerType, 0);
    EXPECT_EQ(Main->MainMap->CurrentTool, o4::etSelect);
    // A second click writes nothing more.
    Main->PBCheckListBoxObjectsClick();
    // Refresh re-reads the log; it still holds two rows because the boxes now equal the stored
    // flags.
    log.Refresh();
    EXPECT_EQ(log.RecordCount(), 2);
    // A layer removed meanwhile: a message, and the current layer stays.
    Exec(QStringLiteral("delete from tblTerrainLayer where TID = 0 and intLayerID = %1").arg(FirstTestId + 2));
    list->setCurrentItem(list->topLevelItem(2));
    Main->PBCheckListBoxObjectsClick();
    EXPECT_EQ(ui.Texts(), QStringList({"E0142 This layer no longer exists"}));
    EXPECT_EQ(Main->MainMap->CurrentLayerID, FirstTestId + 1);
}

namespace {
// Clicks the check indicator of Item's box in Column, as the user does.
void ClickBox(QTreeWidget* list, QTreeWidgetItem* item, int column) {
    // Builds a view-item option like the one the view paints with and asks the style for the check
    // indicator's rectangle. The click then lands on the box rather than the text.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(list->indexFromItem(item, column));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = item->checkState(column);
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace

TEST_F(MainObjects, ALayerBoxClickedWritesAndRedrawsWhicheverRowIsCurrent) {
    // The model layer's rows start drawn and without proximity, which fixes the first expected
    // states in the loop below.
    AddLayer(FirstTestId, 3, true, false); // a model layer: draw and proximity boxes
    AddLayer(FirstTestId + 1, 0, true, false);
    // An area in it, drawn wherever the template's own objects are.
    AddObject(FirstTestId, FirstTestId, 0);
    // Vertices 2 and 3 join the vertex added by AddObject, giving a triangle inside the layer.
    for (auto [vertex, x, y] : {std::tuple{2, 0.02, 0.2}, std::tuple{3, 0.2, 0.2}})
        Insert("tblTerrainLayerPolygonVertex", {{"TID", 0}, {"intLayerID", FirstTestId}, {"intPolygonID", FirstTestId},
                                                {"intVertex", vertex}, {"dblX", x}, {"dblY", y}});
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    Main->LoadProject(-1);
    QTreeWidget* list = Main->PBCheckListBoxObjects;
    auto row = [&](int id) -> QTreeWidgetItem* {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->data(0, TFO4Main::LayerIdRole).toInt() == id) return list->topLevelItem(i);
        return nullptr;
    };
    QTreeWidgetItem* model = row(FirstTestId);
    QTreeWidgetItem* other = row(FirstTestId + 1);
    ASSERT_TRUE(model && other);
    // A reference to the map's objects bitmap, so later comparisons see each redraw without
    // fetching it again.
    const QImage& objects = Main->MainMap->LayerBitmap(o4::mlObjects);
    const QImage withModel = objects.copy();
    // The draw flag is turned off in the row only, and a redraw is forced to capture the picture
    // without the area.
    Exec(QStringLiteral("update tblTerrainLayer set boolDrawLayer = 0 where TID = 0 and intLayerID = %1").arg(FirstTestId));
    Main->MainMap->VectorsChanged = true;
    Main->MainMap->DrawPolygonLayer();
    const QImage withoutModel = objects.copy();
    // If both snapshots were equal, the redraw checks in the loop would prove nothing.
    ASSERT_NE(withModel, withoutModel) << "the layer's area is drawn after loading";
    // The row is drawn again, matching the list's box, which is still checked.
    Exec(QStringLiteral("update tblTerrainLayer set boolDrawLayer = 1 where TID = 0 and intLayerID = %1").arg(FirstTestId));
    struct Case {
        const char* what;
        QTreeWidgetItem* current; // null: nothing selected, as after loading
    } cases[] = {{"nothing selected", nullptr}, {"another row selected", other}, {"the same row", model}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->setCurrentItem(c.current);
        if (!c.current) list->clearSelection();
        // The first click unticks the draw box (tick false) and the second ticks it. The proximity
        // box flips with each click, from false to true and back, which gives !tick.
        for (const bool tick : {false, true}) {
            ClickBox(list, model, 0);
            ASSERT_EQ(model->checkState(0) == Qt::Checked, tick);
            EXPECT_EQ(Layer(FirstTestId, "boolDrawLayer").toBool(), tick);
            EXPECT_TRUE(objects == (tick ? withModel : withoutModel)) << "redrawn at once";
            ClickBox(list, model, 1);
            EXPECT_EQ(Layer(FirstTestId, "boolShowProximity").toBool(), !tick);
        }
        EXPECT_EQ(Layer(FirstTestId + 1, "boolDrawLayer").toBool(), true) << "the other row is left alone";
    }
    // The keyboard: space on the current row toggles its box and writes it too.
    list->setCurrentItem(model);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(model->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(Layer(FirstTestId, "boolDrawLayer").toBool());
}

// Loading leaves the layer list without a current row; Tab into it makes
// the first current and framed, so that Space ticks its box at once.
TEST_F(MainObjects, TabIntoTheLayerListGivesItsFirstRow) {
    AddLayer(FirstTestId, 0, true);
    Main->show();
    Main->LoadProject(-1);
    // The tip window, when shown, is closed so that the main window can be made active and take
    // the key presses.
    if (Main->JvTipOfDay) Main->JvTipOfDay->close();
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(Main.get());
    QTreeWidget* list = Main->PBCheckListBoxObjects;
    ASSERT_GT(list->topLevelItemCount(), 0);
    ASSERT_EQ(list->currentItem(), nullptr);
    QTreeWidgetItem* first = list->topLevelItem(0);
    const int id = first->data(0, TFO4Main::LayerIdRole).toInt();
    const bool drawn = Layer(id, "boolDrawLayer").toBool();
    Main->ButtonUseRuler->setFocus();
    // At most ten Tab presses from the ruler button are allowed to reach the list; the ASSERT then
    // checks it got there.
    for (int presses = 0; presses < 10 && QApplication::focusWidget() != list; ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentItem(), first);
    // The first row becomes current without being selected.
    EXPECT_FALSE(first->isSelected());
    EXPECT_TRUE(o4test::FrameShowsFocus(list));
    EXPECT_TRUE(o4test::CurrentRowMarked(list));
    // Space flips the first row's stored draw flag, and a second Space restores it.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(Layer(id, "boolDrawLayer").toBool(), !drawn);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(Layer(id, "boolDrawLayer").toBool(), drawn);
}

TEST_F(MainObjects, PreferencesShowTheFoldersAndKeepThemOnCancel) {
    const QStringList columns = {"strVegetationDir", "strModelDir", "strOverlayDir", "strFileDir"};
    QStringList stored;
    // The stored folders are kept, and TRestore's destructor writes them back. It first cancels
    // any edit left pending, so later tests see the project unchanged.
    for (const QString& c : columns) stored << Main->ffTblMain->FieldByName(c).AsString();
    struct TRestore {
        TFO4Main& M;
        QStringList Columns, Values;
        ~TRestore() {
            o4db::TffTable& t = *M.ffTblMain;
            if (t.State() != o4db::TDataSetState::dsBrowse) t.Cancel();
            t.Edit();
            for (int i = 0; i < Columns.size(); ++i) t.FieldByName(Columns[i]).SetAsString(Values[i]);
            t.Post();
        }
    } restore{*Main, columns, stored};
    const std::vector<o4::TDBEdit*> edits = {Paths->DBEditVegetation, Paths->DBEditModels, Paths->DBEditOverlays,
                                             Paths->DBEditFiles};
    for (size_t i = 0; i < edits.size(); ++i) EXPECT_EQ(edits[i]->text(), stored[int(i)]);

    // Cancel: the picked and typed folders are dropped.
    {
        TScript ui;
        // One answer for the vegetation picker. Request 0 is the preferences dialog and request 1
        // the directory picker.
        ui.Paths = {"/srv/plants/"};
        ui.OnDialog = [&](QDialog&) {
            Paths->FormShow();
            Paths->ButtonVegetation->click();
            Paths->DBEditModels->setText("/typed");
            // QLineEdit::setText does not emit textEdited, so the signal is sent by hand as typing
            // would.
            emit Paths->DBEditModels->textEdited("/typed");
            Paths->ButtonCancel->click();
            return Paths->result();
        };
        o4ui::ExecDialog(*Paths);
        ASSERT_EQ(ui.Requests.size(), 2u);
        EXPECT_EQ(ui.Requests[1].Kind, TUiRequestKind::Directory);
        // The picker is expected to get the stored vegetation folder without its closing
        // separator.
        EXPECT_EQ(ui.Requests[1].StartDir + "/", stored[0]) << "the picker starts without the closing separator";
    }
    Main->ffTblMain->Refresh();
    for (int i = 0; i < columns.size(); ++i) EXPECT_EQ(Main->ffTblMain->FieldByName(columns[i]).AsString(), stored[i]);
    // After Cancel the table still holds the stored values, and the field shows the stored text
    // again.
    EXPECT_EQ(Paths->DBEditModels->text(), stored[1]);

    // OK: each folder ends in one separator.
    {
        TScript ui;
        // The vegetation pick "/srv/plants//" is expected stored as "/srv/plants/". The empty
        // answer cancels the overlays picker, and the typed "/typed\\" becomes "/typed/".
        ui.Paths = {"/srv/plants//", QString()};
        ui.OnDialog = [&](QDialog&) {
            Paths->FormShow();
            Paths->ButtonVegetation->click();
            Paths->ButtonOverlays->click(); // cancelled picker: unchanged
            Paths->DBEditModels->setText("/typed\\");
            emit Paths->DBEditModels->textEdited("/typed\\");
            Paths->ButtonOK->click();
            return Paths->result();
        };
        EXPECT_EQ(o4ui::ExecDialog(*Paths), o4ui::mrOk);
    }
    EXPECT_EQ(Value("select strVegetationDir from tblMain where TID = 0").toString(), "/srv/plants/");
    EXPECT_EQ(Value("select strModelDir from tblMain where TID = 0").toString(), "/typed/");
    EXPECT_EQ(Value("select strOverlayDir from tblMain where TID = 0").toString(), stored[2]);
    EXPECT_EQ(Main->ffTblMain->State(), o4db::TDataSetState::dsBrowse);
}

TEST_F(MainObjects, PhotoViewerFitsAndPrintsThePicture) {
    struct Case {
        QSize Picture;
        QRect Area, Expected;
    } cases[] = {
        {{40, 20}, {0, 0, 100, 100}, {0, 25, 100, 50}},
        {{20, 40}, {10, 0, 100, 100}, {35, 0, 50, 100}},
        {{10, 10}, {0, 0, 30, 60}, {0, 15, 30, 30}},
        {{0, 0}, {0, 0, 30, 60}, {}},
    };
    // FitRect scales the picture to fit and centres it. 40x20 in 100x100 scales by 2.5 to 100x50
    // at y = (100-50)/2 = 25. 20x40 in a 100x100 area at x=10 becomes 50x100 at x = 10 + 25 = 35.
    // 10x10 in 30x60 becomes 30x30 at y = 15. An empty picture gives an empty rectangle.
    for (const Case& c : cases) EXPECT_EQ(TO4PictureView::FitRect(c.Picture, c.Area), c.Expected);
    EXPECT_TRUE(Photo->LoadPicture(WritePicture("print.png")));
    EXPECT_FALSE(Photo->LoadPicture(FileDir + "nothing.png"));
    // The failed load of a missing file leaves the picture that was loaded before.
    EXPECT_EQ(Photo->ImageEn->Picture().size(), QSize(40, 20)) << "an unreadable file keeps the picture";
    {
        TScript ui;
        // Answering No to the print question checks that only the question is asked.
        ui.Boxes = {o4ui::mrNo};
        Photo->ButtonPrint->click();
        EXPECT_EQ(ui.Texts(), QStringList({"Print this image?"}));
    }
    QTemporaryDir dir;
    // Printing to a PDF file in a temporary folder lets the test check the output through the
    // file's size.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.path() + "/photo.pdf");
    EXPECT_TRUE(Photo->PrintPicture(printer));
    EXPECT_GT(QFileInfo(dir.path() + "/photo.pdf").size(), 0);
}

// A second of 8 kHz, 16-bit mono silence.
QByteArray SilentWav() {
    // 8000 samples of two bytes each give 16000 bytes of data.
    const quint32 samples = 8000, bytes = samples * 2;
    QByteArray w;
    // Both helpers append little-endian integers, as the WAV format requires.
    auto u32 = [&w](quint32 v) { for (int i = 0; i < 4; ++i) w.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&w](quint16 v) { w.append(char(v & 0xFF)).append(char(v >> 8)); };
    w.append("RIFF");
    // The RIFF size counts everything after this field: the 36 bytes of "WAVE", the fmt chunk and
    // the data chunk header, plus the data.
    u32(36 + bytes);
    w.append("WAVEfmt ");
    // A 16-byte PCM format chunk: format 1, one channel, 8000 samples per second, 16000 bytes per
    // second, two-byte blocks, 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    w.append("data");
    u32(bytes);
    w.append(QByteArray(int(bytes), '\0'));
    return w;
}

TEST_F(MainObjects, MediaFileIsPlayedAndOneThatCannotBeIsReported) {
    {
        // Also where the machine has no sound device.
        QFile wav(FileDir + "quiet.wav");
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write(SilentWav());
        wav.close();
        TScript ui;
        Media->SetMediaFile(FileDir + "quiet.wav");
        Media->OpenMedia();
        ASSERT_NE(Media->Player(), nullptr);
        // Waits up to ten seconds for the player to know the duration, then a little longer so
        // that a late error would have time to show as a request.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Media->Player()->duration() > 0; }, 10000));
        QTest::qWait(300);
        EXPECT_TRUE(ui.Requests.empty()) << ui.Texts().join(" | ").toStdString();
        Media->CloseMedia();
    }
    QFile bad(FileDir + "bad.avi");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' under a video name, which the player cannot decode.
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    TScript ui;
    Media->SetMediaFile(FileDir + "bad.avi");
    Media->OpenMedia();
    // The error arrives asynchronously, so the test waits for the first request and then requires
    // exactly one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.Requests.empty(); }, 10000));
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_TRUE(ui.Requests[0].Text.startsWith("E0144 This media file cannot be played: bad.avi"))
        << ui.Requests[0].Text.toStdString();
    Media->CloseMedia();
}

} // namespace

TEST_F(MainObjects, SmallDialogsNumberFieldsReadBothDecimalMarks) {
    // Switches the desktop locale to German, whose decimal mark is a comma, for the lifetime of
    // this object.
    o4test::TDesktopLocale desktop("de_DE");
    TFProximity proximity;
    o4test::ExpectNumberFieldsReadBothMarks(&proximity, "proximity");
    TFO4ModelPlacement model;
    o4test::ExpectNumberFieldsReadBothMarks(&model, "model placement");
}

// By keyboard alone in the comment viewers: Tab leaves the comment for the
// buttons (the note takes no tab character) and walks them as they stand,
// left to right, the default button last.
TEST_F(MainObjects, TheViewersTabFromTheCommentAlongTheButtons) {
    AddLayer(FirstTestId, 4);
    AddLayer(FirstTestId + 1, 7);
    AddLayer(FirstTestId + 2, 8);
    WritePicture("photo.png");
    QFile clip(FileDir + "clip.wav");
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.close();
    AddObject(FirstTestId + 1, FirstTestId, o4::ptArea, {{"strInfoText", "note"}});
    AddObject(FirstTestId + 2, FirstTestId + 1, o4::ptFileLink, {{"strFile", "photo.png"}, {"strInfoText", "note"}});
    AddObject(FirstTestId + 3, FirstTestId + 2, o4::ptFileLink, {{"strFile", "clip.wav"}, {"strInfoText", "note"}});
    struct Case {
        const char* What;
        std::function<void()> Open;
        QPlainTextEdit* Memo;
        // The controls Tab is expected to reach, one per press, starting from the comment.
        QList<QWidget*> Buttons; // after the comment, in Tab order
    } cases[] = {
        {"polygon information",
         [&] {
             Select(FirstTestId + 1, 4);
             Send(o4::MSG_MAP_EDIT_OBJECT, o4::MakeMapParam(FirstTestId + 1, 4), o4::MakeMapParam(30, 40),
                  Main->MainMap);
         },
         PolyInfo->DBMemoComments, {PolyInfo->ButtonRemove, PolyInfo->ButtonOK}},
        {"photo", [&] { Send(o4::MSG_MAP_FILE_LINK, FirstTestId + 2, 7, Main->MainMap); }, Photo->DBMemoComments,
         {Photo->ButtonPrint, Photo->ButtonRemove, Photo->ButtonClose}},
        {"media", [&] { Send(o4::MSG_MAP_FILE_LINK, FirstTestId + 3, 8, Main->MainMap); }, Media->DBMemoComments,
         {Media->ButtonRemove, Media->ButtonClose}},
    };
    for (const Case& c : cases) {
        TScript ui;
        QList<QWidget*> reached;
        bool editable = false;
        QString text;
        ui.OnDialog = [&](QDialog& d) {
            // The dialog is shown and activated so that key presses move the real focus. The
            // cursor is put at the end of the comment before the first Tab.
            d.show();
            QApplication::setActiveWindow(&d);
            editable = !c.Memo->isReadOnly();
            c.Memo->setFocus(Qt::TabFocusReason);
            c.Memo->moveCursor(QTextCursor::End);
            for (int presses = 0; presses < c.Buttons.size(); ++presses) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                reached << QApplication::focusWidget();
            }
            // The comment must still read "note", showing that Tab inserted no tab character.
            text = c.Memo->toPlainText();
            d.hide();
            return int(QDialog::Rejected);
        };
        c.Open();
        EXPECT_TRUE(editable) << c.What;
        EXPECT_EQ(text, "note") << c.What;
        EXPECT_EQ(reached, c.Buttons) << c.What;
    }
}

// The main window's map, view, layer list, progress bar and read-outs say
// what they are, and so does each cell of the layer list: the proximity box
// where a model layer has one, and that there is none elsewhere.
TEST_F(MainObjects, TheMainWindowsControlsAndLayerCellsCarryNames) {
    AddLayer(FirstTestId, 3);
    AddLayer(FirstTestId + 1, 0);
    Main->show();
    Main->LoadProject(-1);
    // What the read-outs show as the pointer and the camera move.
    Main->FeedbackLabel2D->setText("000012:000034");
    Main->HeightLabel2D->setText("00567");
    Main->LabelChloro->clear();
    Main->FeedbackLabel3D->setText("045.0");
    Main->FeedbackLabelPos->setText("0,135,30");
    // Misnamed lists each control whose accessible name differs from the one given; joined, the
    // list must be empty.
    EXPECT_EQ(o4test::Misnamed({
                  {Main->MainMap, "2D map"},
                  {Main->MainView, "3D view"},
                  {Main->PBCheckListBoxObjects, "Layers"},
                  {Main->ProgressBar, "Progress"},
                  {o4test::GroupTitled(Main->GroupBoxControls, "Tools"), "Tools"},
                  {Main->FeedbackLabel2D, "Grid Reference: 000012:000034"},
                  {Main->HeightLabel2D, "Height: 00567"},
                  {Main->LabelChloro, "Chloropleth"},
                  {Main->FeedbackLabel3D, "Direction: 045.0"},
                  {Main->FeedbackLabelPos, "Pos: 0,135,30"},
              })
                  .join("\n")
                  .toStdString(),
              "");
    QTreeWidget* list = Main->PBCheckListBoxObjects;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const int id = list->topLevelItem(i)->data(0, TFO4Main::LayerIdRole).toInt();
        // Only the test layers are checked; the project's own layers are skipped.
        if (id < FirstTestId) continue;
        EXPECT_EQ(o4test::SpokenCell(list, i, 0), QStringLiteral("Layer %1").arg(id));
        // The model layer's second cell names its box "Show Proximity", and the surface layer's
        // says "No proximity".
        EXPECT_EQ(o4test::SpokenCell(list, i, 1).toStdString(), id == FirstTestId ? "Show Proximity" : "No proximity")
            << id;
    }
}

// Each folder field is named by its label, follows it as a reader walks the
// dialog, and has its "..." button named for the folder it chooses.
TEST_F(MainObjects, PreferencesFieldsFollowTheirLabelsAndTheirButtonsSayWhatTheyChoose) {
    Paths->show();
    QStringList wanted;
    // Each folder is expected in reading order as its label, then its text field, then its button
    // named "Choose" plus the caption. OK and Cancel come last.
    for (const char* caption : {"Vegetation Directory", "Models Directory", "Overlays Directory", "File Directory"})
        wanted << QStringLiteral("label %1").arg(caption) << QStringLiteral("text %1").arg(caption)
               << QStringLiteral("button Choose %1").arg(caption);
    wanted << "button OK"
           << "button Cancel";
    EXPECT_EQ(o4test::ReadingOrder(Paths.get()).join(", ").toStdString(), wanted.join(", ").toStdString());
    // No control of the dialog may lack an accessible name.
    EXPECT_EQ(o4test::UnnamedControls(Paths.get()).join(", ").toStdString(), "");
}
