// The project store on a server of its own: the server killed in the middle
// of a copy or a save, a refused login, and two programs on one server.
#include "app/editors/o3atmospheremain.h"
#include "app/editors/o3cloudsmain.h"
#include "app/editors/o3dbcontrols.h"
#include "app/editors/o3fractalmain.h"
#include "app/editors/o3layersmain.h"
#include "app/editors/o3vegetationmain.h"
#include "app/editors/o3watermain.h"
#include "app/mainwindow/o4main.h"
#include "app/store/o3projectmain.h"
#include "common/Hemibtn.h"
#include "common/Hemisphere.h"
#include "common/dglerror.h"
#include "platform/db/DbCluster.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/DbRows.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QTreeWidget>
#include <QListWidget>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using o4db::TffDatabase;
using o4db::TffQuery;
using o4db::TffTable;
using o4test::Exec;
using o4db::TPgCluster;

namespace {

const QStringList ProjectTables = {"tblMain", "tblSurfaceSet", "tblGrid", "tblTerrainLayer", "tblTerrainLayerPolygon",
                                   "tblTerrainLayerPolygonVertex", "tblTerrainLayerChloro", "tblVegetation",
                                   "tblAtmosphere", "tblCloud", "tblWater", "tblFractal", "tblFractalLayer"};

int Count(const QString& table, int tid, TffDatabase* db = nullptr) {
    TffQuery q(QStringLiteral("select count(*) as n from %1 where TID = ").arg(table), db);
    q.AppendId(tid);
    q.Open();
    return q.FieldByName("n").AsInteger();
}

// Rows of a project in every table, in ProjectTables' order.
std::vector<int> Counts(int tid, TffDatabase* db = nullptr) {
    std::vector<int> out;
    for (const QString& t : ProjectTables) out.push_back(Count(t, tid, db));
    return out;
}

// A box of the project manager: its first line, then the cause in one
// paragraph, without the SQLSTATE that Qt's driver adds ("()" when none came).
void ExpectOneParagraphCause(const QString& box) {
    EXPECT_LE(box.count('\n'), 1) << box.toStdString();
    EXPECT_FALSE(QRegularExpression("\\([0-9A-Z]{0,5}\\)\\s*$").match(box).hasMatch()) << box.toStdString();
}

// Key held down on W, with the focus: pressed, three auto-repeats, let go.
void HoldKey(QWidget* w, Qt::Key key) {
    w->setFocus();
    QTest::keyPress(w, key);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(w, &release);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(w, &press);
    }
    QTest::keyRelease(w, key);
}

int ReportsOf(const o4::TErrorReportRecorder& reports, const char* code) {
    return int(std::count_if(reports.Reports().begin(), reports.Reports().end(),
                             [&](const o4::TErrorReport& r) { return r.Code == code; }));
}

// An editor's "Close", and the boxes it showed.
void CloseSaying(QDialog& editor, const QStringList& boxes) {
    o4ui::TScriptedUi ui;
    ASSERT_TRUE(QMetaObject::invokeMethod(&editor, "ButtonCloseClick", Qt::DirectConnection));
    EXPECT_EQ(ui.Texts(), boxes) << ui.Texts().join(" | ").toStdString();
}

// The editors' tables on the template project's rows.
void OnTemplate(std::initializer_list<TffTable*> tables) {
    for (TffTable* t : tables) {
        if (t->Active()) t->Close();
        t->SetFilter("TID = 0");
        t->SetFiltered(true);
        t->Open();
    }
}

class ServerStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (TPgCluster::ProgramsFolder().isEmpty()) return;
        // The server's user (postgres under root) must reach the folder.
        const QString root = QFileInfo(o4test::ProgramDir() + "..").canonicalFilePath();
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ExeGroup | QFileDevice::ExeOther);
        Cluster = std::make_unique<TPgCluster>(root + "/pgstore");
        if (!Cluster->Exists()) Cluster->Create(false); // kept by an earlier repeat
        Cluster->Configure({});
        ASSERT_TRUE(StartServer());
    }
    static void TearDownTestSuite() {
        o4db::Session().Close();
        if (Cluster) Cluster->Stop();
        Cluster.reset();
    }
    static QString Host() { return QDir::cleanPath(Cluster->DataFolder()); }
    // One error box, opening with Start, naming the server's folder in its cause.
    static void ExpectOneBoxWithTheCause(const o4ui::TScriptedUi& ui, const QString& start) {
        const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(boxes.size(), 1) << ui.Texts().join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].startsWith(start)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(Host())) << "the cause: " << boxes[0].toStdString();
    }
    static bool StartServer() {
        if (!Cluster->Running()) Cluster->Start();
        return Cluster->WaitAccepting(5432);
    }

    void SetUp() override {
        if (!Cluster) GTEST_SKIP() << "PostgreSQL is not installed";
        o4db::Session().Close();
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
        s.setValue("Database/Engine", "server");
        s.setValue("Database/Host", Host());
        s.setValue("Database/User", "orovale");
        s.setValue("Database/Name", QString("store%1").arg(++Databases));
        s.sync();
        Cluster->Provision(o4db::ServerSettings());
        Main = std::make_unique<TFO4Main>(QStringList{});
        ASSERT_FALSE(Main->DatabaseFailed);
        Dlg = std::make_unique<TFo3Project>();
        Dlg->FormShow();
    }
    void TearDown() override {
        Dlg.reset();
        Main.reset();
    }
    int NewProject() {
        o4ui::TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonNewClick();
        return Main->ffTblMain->FieldByName("TID").AsInteger();
    }
    // The template gets many objects, so that a copy takes a while.
    void GrowTemplate(int vertices) {
        o4db::TffTransaction t;
        Exec("insert into tblTerrainLayer (TID, intLayerID, strLayerName) values (0, 1, 'Roads')");
        TffQuery polygon("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID) values (0, 1, :p)");
        TffQuery vertex("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX) "
                        "values (0, 1, :p, :v, 0.5)");
        for (int i = 0; i < vertices; ++i) {
            if (i % 100 == 0) {
                polygon.ParamByName("p").SetAsInteger(i / 100);
                polygon.ExecSQL();
            }
            vertex.ParamByName("p").SetAsInteger(i / 100);
            vertex.ParamByName("v").SetAsInteger(i % 100);
            vertex.ExecSQL();
        }
        t.Commit();
    }

    // Kills the server once a session of the Condition (on pg_stat_activity)
    // is seen, or after about four seconds without one.
    static std::thread KillTheServerOnceSeen(const QString& condition) {
        return std::thread([condition] {
            try {
                TffDatabase watch(o4db::DefaultAlias);
                TffQuery q("select count(*) as n from pg_stat_activity where " + condition, &watch);
                for (int i = 0; i < 2000; ++i) {
                    q.Open();
                    const bool seen = q.FieldByName("n").AsInteger() > 0;
                    q.Close();
                    if (seen) break;
                    QThread::msleep(2);
                }
                watch.Close();
            } catch (const std::exception&) {
            }
            Cluster->Kill();
        });
    }

    static inline std::unique_ptr<TPgCluster> Cluster;
    static inline int Databases = 0;
    std::unique_ptr<TFO4Main> Main;
    std::unique_ptr<TFo3Project> Dlg;
};

// The first statement after a restart may still find the old connection cut;
// then it reports that and the next one connects anew.
std::vector<int> CountsAfterRestart(int tid) {
    try {
        return Counts(tid);
    } catch (const o4db::EDatabaseError&) {
        return Counts(tid);
    }
}

TEST_F(ServerStore, ServerKilledDuringCopyLeavesAllOrNothing) {
    GrowTemplate(2000);
    // Many more vertices, made by the server itself, so that the copy takes a while.
    Exec("insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX) "
         "select 0, 2, g / 100, g % 100, 0.25 from generate_series(0, 299999) as g");
    const std::vector<int> template0 = Counts(0);
    // The server is killed while the copy's statement on the vertices runs,
    // or, should the copy be done before that is seen, right after it.
    std::thread killer = KillTheServerOnceSeen("state = 'active' and query like 'insert into "
                                               "tblTerrainLayerPolygonVertex%'");
    o4::TErrorReportRecorder rec;
    NewProject();
    killer.join();
    ASSERT_FALSE(Cluster->Running());
    ASSERT_TRUE(StartServer());

    EXPECT_EQ(CountsAfterRestart(0), template0) << "the template is kept whole";
    const std::vector<int> copied = Counts(1);
    if (copied[0] == 0) {
        EXPECT_TRUE(rec.Has("E1176")) << "the failed copy is reported";
        for (size_t i = 0; i < copied.size(); ++i) EXPECT_EQ(copied[i], 0) << ProjectTables[int(i)].toStdString();
    } else {
        EXPECT_EQ(copied, template0) << "the copy committed before the kill";
    }

    // The program goes on working once the server is back.
    Main->ffTblMain->Refresh();
    Main->ffTblMain->First();
    const int next = NewProject();
    EXPECT_EQ(Counts(next), template0);
}

// What the program was told is committed is there after the server is killed
// right after the commit, before it would have written its log on its own.
TEST_F(ServerStore, CommitsSurviveAServerKilledRightAfter) {
    std::vector<int> expected = Counts(0);
    GrowTemplate(3000);
    Cluster->Kill();
    expected[3] += 1;    // tblTerrainLayer
    expected[4] += 30;   // tblTerrainLayerPolygon
    expected[5] += 3000; // tblTerrainLayerPolygonVertex
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(CountsAfterRestart(0), expected);
}

TEST_F(ServerStore, ServerGoneDuringASaveRollsBackAndWorksAgainLater) {
    {
        o4db::TffTransaction t;
        Exec("update tblMain set strName = 'Half' where TID = 0");
        Cluster->Kill();
        EXPECT_THROW(Exec("update tblGrid set dblMaxHeight = 5 where TID = 0"), o4db::EDatabaseError);
        EXPECT_THROW(t.Commit(), o4db::EDatabaseError);
    }
    EXPECT_FALSE(o4db::Session().Database().InTransaction());
    // Not running: a clear error naming where the server was looked for.
    try {
        TffQuery q("select count(*) from tblMain");
        q.Open();
        FAIL() << "no error without a server";
    } catch (const o4db::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(Host())) << e.Message().toStdString();
    }
    ASSERT_TRUE(StartServer());
    TffQuery q("select strName from tblMain where TID = 0");
    q.Open();
    EXPECT_EQ(q.FieldByName("strName").AsString(), "Template") << "nothing of the save was kept";
}

TEST_F(ServerStore, RefusedLoginIsAnErrorOfTheOpen) {
    o4db::Session().Close();
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
    s.setValue("Database/User", "nobody");
    s.sync();
    try {
        o4db::Session().Database().Open();
        FAIL() << "an unknown user got in";
    } catch (const o4db::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("nobody")) << e.Message().toStdString();
    }
    s.setValue("Database/User", "orovale");
    s.sync();
    EXPECT_NO_THROW(o4db::Session().Database().Open());
}

// With the server down the project manager says why its list is empty at
// each read, and each action says in one box, with the cause, that what the
// user asked for was not done; with the server back both work again.
TEST_F(ServerStore, ServerDownIsShownByTheProjectManager) {
    const int kept = NewProject(); // a project Delete may take
    Cluster->Kill();
    {
        o4ui::TScriptedUi ui;
        Dlg->FormShow();
        Dlg->FormShow();
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonDuplicateClick();
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonDeleteClick();
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonNewClick();
        QStringList boxes;
        for (const o4ui::TUiRequest& r : ui.Requests) {
            if (r.Kind != o4ui::TUiRequestKind::Message) continue;
            boxes << r.Text.section('\n', 0, 0);
            const bool action = r.Text.contains("nothing was added") || r.Text.contains("kept as it was");
            EXPECT_TRUE(!action || r.Text.contains(Host())) << "the cause: " << r.Text.toStdString();
            ExpectOneParagraphCause(r.Text);
        }
        EXPECT_EQ(boxes, (QStringList{"The projects could not be read from the database.",
                                      "The projects could not be read from the database.",
                                      QString("This action will create a copy of the current project \"Project %1\" "
                                              "(ID %1).  Are you sure?").arg(kept),
                                      "The project could not be copied; nothing was added.",
                                      QString("This action will delete the current project \"Project %1\" (ID %1).  "
                                              "Are you sure?").arg(kept),
                                      "The project could not be deleted; it is kept as it was.",
                                      "This action will create a new project.  Are you sure?",
                                      "The project could not be created; nothing was added."}))
            << boxes.join(" | ").toStdString();
    }
    ASSERT_TRUE(StartServer());
    o4ui::TScriptedUi ui;
    Dlg->FormShow(); // the first statement may still meet the cut connection
    Dlg->FormShow();
    Main->ffTblMain->Refresh();
    EXPECT_TRUE(Main->ffTblMain->Locate("TID", kept)) << "not deleted";
    const int n = NewProject();
    EXPECT_EQ(n, kept + 1);
    EXPECT_EQ(Counts(n), Counts(0));
}

// A Duplicate cut short by the server's end leaves the project manager as it
// was: the same list, the source the current project, never the copy that was
// rolled back. Once the server answers again the list is read again without
// any action, and the next Duplicate works.
TEST_F(ServerStore, DuplicateCutByTheServersEndLeavesTheListAsItWas) {
    const int big = NewProject();
    Exec(QString("update tblMain set strName = 'Big2001' where TID = %1").arg(big));
    Main->ffTblMain->Refresh();
    ASSERT_TRUE(Main->ffTblMain->Locate("TID", big));
    Dlg->show();
    const auto listed = [this] {
        QStringList rows;
        for (int r = 0; r < Dlg->wwDBGridProject->rowCount(); ++r)
            rows << Dlg->wwDBGridProject->item(r, 0)->text() + " " + Dlg->wwDBGridProject->item(r, 1)->text();
        return rows;
    };
    const QStringList before = listed();
    ASSERT_EQ(before, (QStringList{"0 Template", QString("%1 Big2001").arg(big)}));
    // The copy of the vertices waits in the server until the server is killed.
    Exec("create function hold_copy() returns trigger language plpgsql as "
         "'begin perform pg_sleep(60); return null; end'");
    Exec("create trigger hold_copy before insert on tblTerrainLayerPolygonVertex for each statement "
         "execute function hold_copy()");
    std::thread killer = KillTheServerOnceSeen("wait_event = 'PgSleep'");
    {
        o4ui::TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonDuplicateClick();
        killer.join();
        QStringList boxes;
        for (const o4ui::TUiRequest& r : ui.Requests) {
            if (r.Kind != o4ui::TUiRequestKind::Message) continue;
            boxes << r.Text.section('\n', 0, 0);
            ExpectOneParagraphCause(r.Text);
        }
        EXPECT_EQ(boxes, (QStringList{QString("This action will create a copy of the current project \"Big2001\" "
                                              "(ID %1).  Are you sure?").arg(big),
                                      "The project could not be copied; nothing was added."}))
            << boxes.join(" | ").toStdString();
    }
    ASSERT_FALSE(Cluster->Running());
    EXPECT_EQ(listed(), before) << "the list as it was";
    EXPECT_EQ(Dlg->wwDBGridProject->currentRow(), 1);
    EXPECT_EQ(Main->ffTblMain->FieldByName("TID").AsInteger(), big) << "the source is the current project";
    EXPECT_EQ(Dlg->InspectorEdit("strName")->text(), "Big2001");
    // The navigator goes among the projects there are, never to the copy.
    struct TMove { QToolButton* Button; int Tid; } moves[] = {
        {Dlg->NavLast, big}, {Dlg->NavFirst, 0}, {Dlg->NavNext, big}, {Dlg->NavNext, big}};
    for (const TMove& move : moves) {
        QTest::mouseClick(move.Button, Qt::LeftButton);
        EXPECT_EQ(Main->ffTblMain->FieldByName("TID").AsInteger(), move.Tid) << move.Button->toolTip().toStdString();
        EXPECT_EQ(Dlg->InspectorEdit("TID")->text().toInt(), move.Tid);
        EXPECT_EQ(Dlg->wwDBGridProject->item(Dlg->wwDBGridProject->currentRow(), 0)->text().toInt(), move.Tid);
    }

    ASSERT_TRUE(StartServer());
    // Another program renames the project meanwhile: what the list shows next is the server's.
    {
        TffDatabase other(o4db::DefaultAlias);
        Exec("drop trigger hold_copy on tblTerrainLayerPolygonVertex", {}, &other);
        Exec(QString("update tblMain set strName = 'Big2001 kept' where TID = %1").arg(big), {}, &other);
        other.Close();
    }
    const QStringList after{"0 Template", QString("%1 Big2001 kept").arg(big)};
    for (int i = 0; i < 100 && listed() != after; ++i) QTest::qWait(100);
    EXPECT_EQ(listed(), after) << "read again as soon as the server answers";
    EXPECT_EQ(Main->ffTblMain->RecordCount(), 2) << "no row of the rolled-back copy";
    EXPECT_EQ(Main->ffTblMain->FieldByName("TID").AsInteger(), big);

    o4::TErrorReportRecorder rec;
    o4ui::TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    Dlg->ButtonDuplicateClick();
    EXPECT_FALSE(rec.Has("E1176")) << "the next Duplicate works";
    const int copy = Main->ffTblMain->FieldByName("TID").AsInteger();
    EXPECT_EQ(copy, big + 1);
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), "Big2001 kept.2");
    EXPECT_EQ(Counts(copy), Counts(big));
    Dlg->hide();
}

// A refusal of the server with a hint, as a full disk gives: the box says
// the text and the hint in one paragraph, without the code after them.
TEST_F(ServerStore, ARefusalWithAHintIsSaidInOneParagraph) {
    const int n = NewProject();
    Exec("create function full_disk() returns trigger language plpgsql as 'begin raise exception "
         "''could not extend file \"base/16384/16397\": No space left on device'' using errcode = ''53100'', "
         "hint = ''Check free disk space.''; end'");
    Exec("create trigger full_disk before delete on tblGrid for each row execute function full_disk()");
    o4ui::TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    Dlg->ButtonDeleteClick();
    ASSERT_EQ(ui.Requests.size(), 2u);
    const QString box = ui.Requests[1].Text;
    EXPECT_EQ(box.section('\n', 0, 0), "The project could not be deleted; it is kept as it was.");
    ExpectOneParagraphCause(box);
    const QString cause = box.section('\n', 1);
    EXPECT_TRUE(cause.contains(QRegularExpression("No space left on device\\.? HINT: +Check free disk space\\.")))
        << cause.toStdString();
    EXPECT_FALSE(cause.contains("53100"));
    EXPECT_EQ(Count("tblMain", n), 1);
}

// After the server restarted (pg_ctl restart, or o4server taking a changed
// setting) the program's next list, load, save and copy each work at once on
// a new connection.
TEST_F(ServerStore, EachOperationAfterARestartWorks) {
    const std::vector<int> template0 = Counts(0);
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"list", [&] { EXPECT_EQ(Counts(0), template0); }},
        {"load", [&] {
             TffTable grid("tblGrid");
             grid.Open();
             ASSERT_TRUE(grid.Locate("TID", 0));
             EXPECT_FALSE(grid.FieldByName("blobLandscapeGrid").AsBytes().isEmpty());
         }},
        {"save", [&] {
             TffTable grid("tblGrid");
             grid.Open();
             ASSERT_TRUE(grid.Locate("TID", 0));
             grid.Edit();
             grid.FieldByName("dblMaxHeight").SetAsFloat(812.5);
             grid.Post();
         }},
        {"copy", [&] { EXPECT_EQ(Counts(NewProject()), template0); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        Counts(0); // the connection is there before the restart
        ASSERT_TRUE(Cluster->Stop());
        ASSERT_TRUE(StartServer());
        o4::TErrorReportRecorder rec;
        EXPECT_NO_THROW(operation());
        EXPECT_FALSE(rec.Has("E1176")) << "nothing failed on the way";
    }
    TffQuery q("select dblMaxHeight from tblGrid where TID = 0");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsFloat(), 812.5);
}

// A statement whose session the server ends while it runs comes to nothing
// there; the program runs it once more on a new connection, a read as well
// as a write. Inside a transaction of the caller the failure stays its own.
TEST_F(ServerStore, StatementCutByTheServerRunsOnceMore) {
    const auto terminateSoon = [](int pid) {
        return std::thread([pid] {
            TffDatabase other(o4db::DefaultAlias);
            QThread::msleep(400);
            Exec(QString("select pg_terminate_backend(%1)").arg(pid), {}, &other);
            other.Close();
        });
    };
    const auto backend = [] {
        TffQuery q("select pg_backend_pid() as pid");
        q.Open();
        return q.FieldByName("pid").AsInteger();
    };
    {
        std::thread killer = terminateSoon(backend());
        TffQuery q("select count(*) as n from tblMain where pg_sleep(2) is not null");
        EXPECT_NO_THROW(q.Open());
        killer.join();
        EXPECT_EQ(q.FieldByName("n").AsInteger(), 1);
    }
    {
        std::thread killer = terminateSoon(backend());
        EXPECT_NO_THROW(Exec("update tblMain set strName = 'Again' where TID = 0 and pg_sleep(2) is not null"));
        killer.join();
        TffQuery q("select strName from tblMain where TID = 0");
        q.Open();
        EXPECT_EQ(q.FieldByName("strName").AsString(), "Again");
    }
    {
        std::thread killer = terminateSoon(backend());
        o4db::TffTransaction t;
        EXPECT_THROW(Exec("update tblMain set strName = 'Lost' where TID = 0 and pg_sleep(2) is not null"),
                     o4db::EDatabaseError);
        killer.join();
    }
    TffQuery q("select strName from tblMain where TID = 0");
    q.Open();
    EXPECT_EQ(q.FieldByName("strName").AsString(), "Again");
}

// A second program is a second connection to the same database.
// With the server stopped every editor says once, with the cause, that it
// could not read its rows, and an edit made then is neither lost nor closed
// over on "Close": the box says so, the window stays with the edit, and once
// the server answers "Close" stores it.
TEST_F(ServerStore, EveryEditorSaysTheServerIsGoneAndKeepsTheEdit) {
    Exec("insert into tblTerrainLayer (TID, intLayerID, strLayerName) values (0, 1, 'Roads')");
    Exec("insert into tblVegetation (TID, intVegetationID, strName) values (0, 1, 'Oak')");
    for (TffTable* t : {Main->ffTblTerrain.get(), Main->ffTblVegetation.get(), Main->ffTblFractal.get(),
                        Main->ffTblFractalLayer.get(), Main->ffTblAtmosphere.get(), Main->ffTblCloud.get(),
                        Main->ffTblWater.get()}) {
        if (t->Active()) t->Close();
        t->SetFilter("TID = 0");
        t->SetFiltered(true);
        t->Open();
    }
    // Each editor's FormShow and ButtonCloseClick are slots, as "Close" calls the latter.
    struct TCase {
        const char* Name;
        std::function<std::unique_ptr<QDialog>()> Make;
        std::function<QWidget*(QDialog&)> Field; // a line or number edit
        const char* Table;
        const char* Column;
        const char* Typed;
    };
    const TCase cases[] = {
        {"layers", [] { return std::make_unique<TFo3Layers>(); },
         [](QDialog& f) -> QWidget* { return static_cast<TFo3Layers&>(f).DBEditSurfaceName; }, "tblTerrainLayer",
         "strLayerName", "Kept"},
        {"vegetation", [] { return std::make_unique<TF3oVegetation>(); },
         [](QDialog& f) -> QWidget* { return static_cast<TF3oVegetation&>(f).DBEditName; }, "tblVegetation", "strName",
         "Kept"},
        {"atmosphere", [] { return std::make_unique<TFo3Atmosphere>(); },
         [](QDialog& f) -> QWidget* { return static_cast<TFo3Atmosphere&>(f).ESBDbFloatSpinEditDiffuse; },
         "tblAtmosphere", "dblDiffuse", "0.5"},
        {"clouds", [] { return std::make_unique<TFo3Clouds>(); },
         [](QDialog& f) -> QWidget* { return static_cast<TFo3Clouds&>(f).ESBDbFloatSpinEditSize; }, "tblCloud",
         "dblSize", "0.5"},
        {"water", [] { return std::make_unique<TFo3water>(); },
         [](QDialog& f) -> QWidget* { return static_cast<TFo3water&>(f).ESBDbFloatSpinEditWaveLength; }, "tblWater",
         "dblWaveLength", "0.5"},
        {"fractal", [] { return std::make_unique<TFo3fractal>(); },
         [](QDialog& f) -> QWidget* { return static_cast<TFo3fractal&>(f).ESBDbFloatSpinEditSnow; }, "tblFractal",
         "dblSnowLine", "0.5"},
    };
    const auto call = [](QDialog& f, const char* slot) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&f, slot, Qt::DirectConnection)) << slot;
    };
    const auto errors = [](const o4ui::TScriptedUi& ui) {
        QStringList texts;
        for (const o4ui::TUiRequest& r : ui.Requests)
            if (r.Kind == o4ui::TUiRequestKind::Message && r.Type == o4ui::TMsgDlgType::mtError) texts << r.Text;
        return texts;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QDialog> f = c.Make();
        f->show();
        QWidget* field = c.Field(*f);
        const auto shown = [field] { return field->property("text").toString(); };
        const QString before = shown();
        ASSERT_NE(before, c.Typed);
        Cluster->Kill();
        {
            o4ui::TScriptedUi ui;
            call(*f, "FormShow");
            const QStringList boxes = errors(ui);
            ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
            EXPECT_TRUE(boxes[0].contains("could not be read from the database")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(Host())) << "the cause: " << boxes[0].toStdString();
            EXPECT_EQ(ui.Requests.size(), 1u) << "one box";
        }
        EXPECT_EQ(shown(), before) << "the row as it was read";
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromLatin1(c.Typed));
        QTest::keyClick(field, Qt::Key_Tab);
        {
            o4ui::TScriptedUi ui; // Yes: the window stays open with the edit
            call(*f, "ButtonCloseClick");
            const QStringList boxes = errors(ui);
            ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
            EXPECT_TRUE(boxes[0].contains("could not be saved")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(Host())) << "the cause: " << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("still in the window")) << boxes[0].toStdString();
        }
        EXPECT_TRUE(f->isVisible()) << "not closed over the edit";
        EXPECT_EQ(shown(), c.Typed);
        ASSERT_TRUE(StartServer());
        {
            o4ui::TScriptedUi ui;
            call(*f, "ButtonCloseClick");
            EXPECT_TRUE(errors(ui).isEmpty()) << errors(ui).join(" | ").toStdString();
        }
        EXPECT_FALSE(f->isVisible());
        TffQuery q(QString("select %1 from %2 where TID = 0").arg(c.Column, c.Table));
        q.Open();
        EXPECT_EQ(q.Fields(0).AsString(), c.Typed) << "stored once the server answered";
    }
}

// A run of changes to the cloud height or the wind direction (a drag, a key
// held down) that the stopped server refuses is said once, when it ends: what
// was not saved, the cause in one paragraph, and that the change is still in
// the window. The server is asked once in the run, and "Close" stores the
// run's last value once it answers.
TEST_F(ServerStore, ARunOfChangesTheServerRefusesIsSaidOnceAtItsEnd) {
    OnTemplate({Main->ffTblCloud.get(), Main->ffTblWater.get()});
    const auto slider = [](QDialog& f) -> QWidget* { return static_cast<TFo3Clouds&>(f).HeightTrackBar; };
    const auto picker = [](QDialog& f) -> QWidget* { return static_cast<TFo3water&>(f).WaveDirectionHemisphere; };
    const auto height = [](QDialog& f) { return static_cast<TFo3Clouds&>(f).HeightTrackBar->value() + 40.0; };
    const auto wind = [](QDialog& f) { return double(static_cast<TFo3water&>(f).WaveDirectionHemisphere->Azimuth()); };
    // The points of a drag: along the slider from its handle, round the picker's disc.
    const auto along = [](QWidget* w) {
        auto* s = static_cast<QSlider*>(w);
        const int length = s->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, s);
        const int x = QStyle::sliderPositionFromValue(s->minimum(), s->maximum(), s->value(), s->width() - length) +
                      length / 2;
        return std::vector<QPoint>{{x, s->height() / 2}, {x - 10, s->height() / 2}, {x - 20, s->height() / 2},
                                   {x - 30, s->height() / 2}};
    };
    const auto round = [](QWidget* w) {
        auto* h = static_cast<o4::THemisphere*>(w);
        std::vector<QPoint> points;
        for (int wanted : {40, 60, 80, 100})
            for (int y = 0; y < h->height() && int(points.size()) < 4; ++y)
                for (int x = 0; x < h->width(); ++x) {
                    int az = 0, alt = 0;
                    if (h->AnglesAt(x, y, az, alt) && az == wanted && alt > 20) {
                        points.emplace_back(x, y);
                        break;
                    }
                }
        return points;
    };
    const auto drag = [](QWidget* w, const std::vector<QPoint>& points) {
        QTest::mousePress(w, Qt::LeftButton, {}, points.front());
        for (size_t i = 1; i < points.size(); ++i) QTest::mouseMove(w, points[i]);
        QTest::mouseRelease(w, Qt::LeftButton, {}, points.back());
    };
    struct TCase {
        const char* Name;
        std::function<std::unique_ptr<QDialog>()> Make;
        std::function<QWidget*(QDialog&)> Control;
        std::function<double(QDialog&)> Shown;
        std::function<void(QWidget*)> Run;
        const char *Code, *Table, *Column, *What;
    };
    const TCase cases[] = {
        {"height dragged", [] { return std::make_unique<TFo3Clouds>(); }, slider, height,
         [&](QWidget* w) { drag(w, along(w)); }, "E1055", "tblCloud", "dblHeight", "The cloud height"},
        {"height by a held key", [] { return std::make_unique<TFo3Clouds>(); }, slider, height,
         [](QWidget* w) { HoldKey(w, Qt::Key_Left); }, "E1055", "tblCloud", "dblHeight", "The cloud height"},
        {"wind dragged", [] { return std::make_unique<TFo3water>(); }, picker, wind,
         [&](QWidget* w) { drag(w, round(w)); }, "E1071", "tblWater", "dblWindDirection", "The wind direction"},
        {"wind by a held key", [] { return std::make_unique<TFo3water>(); }, picker, wind,
         [](QWidget* w) { HoldKey(w, Qt::Key_Right); }, "E1071", "tblWater", "dblWindDirection", "The wind direction"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QDialog> f = c.Make();
        f->show();
        QApplication::setActiveWindow(f.get());
        const double before = c.Shown(*f);
        Cluster->Kill();
        {
            o4::TErrorReportRecorder reports;
            o4ui::TScriptedUi ui;
            c.Run(c.Control(*f));
            EXPECT_GE(std::abs(c.Shown(*f) - before), 2.0) << "a run of several steps";
            const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
            ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
            EXPECT_TRUE(boxes[0].startsWith(QString(c.What) + " could not be saved.")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("still in the window")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(Host())) << "the cause: " << boxes[0].toStdString();
            ExpectOneParagraphCause(boxes[0]);
            EXPECT_EQ(ReportsOf(reports, c.Code), 1) << "asked once";
        }
        ASSERT_TRUE(StartServer());
        CloseSaying(*f, {});
        TffQuery q(QString("select %1 from %2 where TID = 0").arg(c.Column, c.Table));
        q.Open();
        EXPECT_DOUBLE_EQ(q.Fields(0).AsFloat(), c.Shown(*f)) << "the run's last value";
    }
}

// The arrow key held in a list of records (layers, plants, surfaces) while
// the row's edit cannot be posted: one box at the key's release says the row
// could not be left, with the cause; the highlighted line stays the edited
// row's, the edit stays, and the server is asked once.
TEST_F(ServerStore, AKeyHeldInAListOverAnEditTheServerRefusesIsSaidOnce) {
    Exec("insert into tblTerrainLayer (TID, intLayerID, strLayerName) values (0, 1, 'Roads'), (0, 2, 'Rivers'), "
         "(0, 3, 'Woods')");
    OnTemplate({Main->ffTblTerrain.get(), Main->ffTblVegetation.get(), Main->ffTblFractal.get(),
                Main->ffTblFractalLayer.get()});
    struct TCase {
        const char* Name;
        std::function<std::unique_ptr<QDialog>()> Make;
        std::function<QAbstractItemView*(QDialog&)> List;
        std::function<QLineEdit*(QDialog&)> Field;
        const char *Code, *Table, *Column;
    };
    const TCase cases[] = {
        {"layers", [] { return std::make_unique<TFo3Layers>(); },
         [](QDialog& f) -> QAbstractItemView* { return static_cast<TFo3Layers&>(f).TerrainList; },
         [](QDialog& f) -> QLineEdit* { return static_cast<TFo3Layers&>(f).DBEditSurfaceName; }, "E1099",
         "tblTerrainLayer", "strLayerName"},
        {"plants", [] { return std::make_unique<TF3oVegetation>(); },
         [](QDialog& f) -> QAbstractItemView* { return static_cast<TF3oVegetation&>(f).VegetationList; },
         [](QDialog& f) -> QLineEdit* { return static_cast<TF3oVegetation&>(f).DBEditName; }, "E1089",
         "tblVegetation", "strName"},
        {"surfaces", [] { return std::make_unique<TFo3fractal>(); },
         [](QDialog& f) -> QAbstractItemView* { return static_cast<TFo3fractal&>(f).SurfaceTreeView; },
         [](QDialog& f) -> QLineEdit* { return static_cast<TFo3fractal&>(f).DBEditSurfaceName; }, "E1074",
         "tblFractalLayer", "strSurfaceName"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QDialog> f = c.Make();
        f->show();
        QApplication::setActiveWindow(f.get());
        QAbstractItemView* list = c.List(*f);
        QLineEdit* field = c.Field(*f);
        const QModelIndex edited = list->currentIndex();
        ASSERT_TRUE(edited.isValid());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, "Kept");
        Cluster->Kill();
        {
            o4::TErrorReportRecorder reports;
            o4ui::TScriptedUi ui;
            HoldKey(list, Qt::Key_Down);
            const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
            ASSERT_EQ(boxes.size(), 1) << ui.Texts().join(" | ").toStdString();
            EXPECT_TRUE(boxes[0].contains("could not be selected")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains("still in the window")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(Host())) << "the cause: " << boxes[0].toStdString();
            EXPECT_EQ(ReportsOf(reports, c.Code), 1) << "asked once";
        }
        EXPECT_EQ(list->currentIndex(), edited) << "the edited row stays highlighted";
        EXPECT_EQ(field->text(), "Kept");
        ASSERT_TRUE(StartServer());
        CloseSaying(*f, {});
        TffQuery q(QString("select count(*) from %1 where TID = 0 and %2 = 'Kept'").arg(c.Table, c.Column));
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 1) << "stored once the server answered";
    }
}

// A colour the stopped server does not take is said as every failure is: what
// was not done, then the cause in one paragraph; it stays in the window with
// the value typed before it, and "Close" stores both once the server is back.
TEST_F(ServerStore, ARefusedColourIsSaidWithItsCauseInOneParagraphAndKept) {
    OnTemplate({Main->ffTblCloud.get()});
    TFo3Clouds clouds;
    clouds.show();
    QApplication::setActiveWindow(&clouds);
    Cluster->Kill();
    clouds.ESBDbFloatSpinEditDensity->setFocus();
    QTest::keyClick(clouds.ESBDbFloatSpinEditDensity, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(clouds.ESBDbFloatSpinEditDensity, "0.3");
    {
        o4ui::TScriptedUi ui;
        ui.AnswerColor(0x102030);
        clouds.CloudColor1Button->setFocus();
        QTest::keyClick(clouds.CloudColor1Button, Qt::Key_Space);
        const QStringList boxes = ui.Texts(o4ui::TMsgDlgType::mtError);
        ASSERT_EQ(boxes.size(), 1) << ui.Texts().join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].startsWith("The colour could not be stored. " + o4::KeptChangeText()))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(Host())) << "the cause: " << boxes[0].toStdString();
        ExpectOneParagraphCause(boxes[0]);
    }
    EXPECT_EQ(clouds.CloudColor1Button->FaceColor(), 0x102030u);
    EXPECT_DOUBLE_EQ(clouds.ESBDbFloatSpinEditDensity->value(), 0.3);
    ASSERT_TRUE(StartServer());
    CloseSaying(clouds, {});
    TffQuery q("select lngCloudColor1, dblDensity from tblCloud where TID = 0");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 0x102030);
    EXPECT_DOUBLE_EQ(q.Fields(1).AsFloat(), 0.3);
}

// The start-up's load of the project with the server gone: one box, once the
// main window shows, says the project could not be loaded, and why.
TEST_F(ServerStore, AFailedLoadAtStartUpIsSaid) {
    ASSERT_TRUE(Main->ProjectPending);
    Cluster->Kill();
    {
        o4::TErrorReportRecorder reports;
        o4ui::TScriptedUi ui;
        Main->show();
        ExpectOneBoxWithTheCause(ui, "The project could not be loaded from the database");
        EXPECT_TRUE(reports.Has("E1001"));
    }
    Main->hide();
    ASSERT_TRUE(StartServer());
}

// The main window's reload after an editor stops with the server gone: a
// box says the project could not be loaded, and why.
TEST_F(ServerStore, AFailedReloadOfTheMainWindowIsSaid) {
    TFo3Layers layers;
    Cluster->Kill();
    o4ui::TScriptedUi ui;
    Main->JvHTButtonLayersEditorClick();
    ExpectOneBoxWithTheCause(ui, "The project could not be loaded from the database");
    ASSERT_TRUE(StartServer());
}

TEST_F(ServerStore, TwoProgramsSeeEachOthersChanges) {
    TffDatabase other(o4db::DefaultAlias);
    const int n = NewProject();
    {
        TffTable main("tblMain", &other);
        main.Open();
        ASSERT_TRUE(main.Locate("TID", n)) << "a project made in one is seen by the other";
        main.Edit();
        main.FieldByName("strName").SetAsString("Renamed elsewhere");
        main.Post();
    }
    Main->ffTblMain->Refresh();
    ASSERT_TRUE(Main->ffTblMain->Locate("TID", n));
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), "Renamed elsewhere");

    // A copy in this one while the other deletes project n, row by row in a
    // transaction of its own, on its own thread.
    GrowTemplate(3000);
    const std::vector<int> template0 = Counts(0);
    std::atomic<bool> deleted{false};
    std::string failure;
    std::thread deleter([&] {
        try {
            TffDatabase db(o4db::DefaultAlias);
            o4db::TffTransaction t(db);
            for (const QString& table : ProjectTables) Exec(QString("delete from %1 where TID = %2").arg(table).arg(n), {}, &db);
            t.Commit();
            db.Close();
            deleted = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    ASSERT_TRUE(Main->ffTblMain->Locate("TID", 0));
    const int copy = NewProject();
    deleter.join();
    ASSERT_TRUE(deleted) << failure;
    // A deletion that commits before the copy chooses its id leaves n free
    // again, and the copy takes it; otherwise the copy comes after n.
    ASSERT_TRUE(copy == n + 1 || copy == n) << copy;
    EXPECT_EQ(Counts(copy), template0);
    EXPECT_EQ(Counts(copy, &other), template0);
    if (copy == n + 1) {
        for (int c : Counts(n, &other)) EXPECT_EQ(c, 0);
        Main->ffTblMain->Refresh();
        EXPECT_FALSE(Main->ffTblMain->Locate("TID", n));
    }
    other.Close();
}

// --- clusters of their own: roles, change-over, network ------------------------

// A connection of the test's own; the error text when refused, else empty.
QString TryConnect(const QString& name, const QString& host, int port, const QString& user, const QString& database,
                   const QString& password = {}, const QString& options = {}) {
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setDatabaseName(database);
        db.setPassword(password);
        db.setConnectOptions(options);
        if (!db.open()) error = db.lastError().text() + " ";
    }
    return error;
}

// One value of a statement on a connection made by TryConnect; raises nothing.
QString Value(const QString& name, const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(name, false));
    if (!q.exec(sql)) return "error: " + q.lastError().text();
    return q.next() ? q.value(0).toString() : QString();
}

void Drop(const QString& name) {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

class ServerCluster : public ::testing::Test {
protected:
    void SetUp() override {
        if (TPgCluster::ProgramsFolder().isEmpty()) GTEST_SKIP() << "PostgreSQL is not installed";
        Folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/o4pg-XXXXXX");
        // The server's user (postgres under root) must reach the folder.
        for (const QString& f : {QDir::tempPath(), Folder->path()})
            QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ExeGroup | QFileDevice::ExeOther);
        Cluster = std::make_unique<TPgCluster>(Folder->path() + "/pgdata");
        Settings.User = "orovale";
        Settings.Name = "orovale2";
        Settings.Port = 20000 + int(getpid() % 20000);
    }
    void TearDown() override {
        for (const QString& c : QSqlDatabase::connectionNames()) Drop(c);
        if (Cluster) Cluster->Kill();
    }
    QString Socket() const { return QDir::cleanPath(Cluster->DataFolder()); }
    bool Up() const { return Cluster->WaitAccepting(Settings.Port); }
    void Start() {
        Cluster->Configure(Settings);
        Cluster->Start();
        ASSERT_TRUE(Up());
    }

    std::unique_ptr<QTemporaryDir> Folder;
    std::unique_ptr<TPgCluster> Cluster;
    o4db::TServerSettings Settings;
};

// What an earlier version made: "orovale" the superuser, with a password and
// the project database with its tables. The next start changes it over.
TEST_F(ServerCluster, EarlierClusterIsChangedOverToAPlainRole) {
    Cluster->Create(false, "orovale");
    Start();
    ASSERT_EQ(TryConnect("old", Socket(), Settings.Port, "orovale", "postgres"), "");
    ASSERT_EQ(Value("old", "CREATE DATABASE orovale2"), "");
    ASSERT_EQ(Value("old", "ALTER ROLE orovale PASSWORD 'team secret'"), "");
    Drop("old");
    ASSERT_EQ(TryConnect("old", Socket(), Settings.Port, "orovale", "orovale2"), "");
    ASSERT_EQ(Value("old", "CREATE TABLE tblOld (TID serial, strName varchar(10))"), "");
    Drop("old");

    for (int start = 0; start < 2; ++start) { // the second start finds nothing to change
        SCOPED_TRACE(start);
        ASSERT_NO_THROW(Cluster->Provision(Settings));
        ASSERT_EQ(TryConnect("su", Socket(), Settings.Port, TPgCluster::ServerUser(), "orovale2"), "");
        EXPECT_EQ(Value("su", "select rolsuper from pg_roles where oid = 10"), "true");
        EXPECT_EQ(Value("su", "select rolname from pg_roles where oid = 10"), TPgCluster::ServerUser());
        EXPECT_EQ(Value("su", "select rolsuper or rolcreatedb or rolcreaterole from pg_roles where rolname = 'orovale'"),
                  "false");
        EXPECT_EQ(Value("su", "select count(*) from pg_roles where rolname = 'o4_changeover'"), "0");
        EXPECT_EQ(Value("su", "select pg_get_userbyid(datdba) from pg_database where datname = 'orovale2'"),
                  "orovale");
        EXPECT_EQ(Value("su", "select pg_get_userbyid(relowner) from pg_class where relname = 'tblold'"), "orovale");
        EXPECT_EQ(Value("su", "select rolpassword is null from pg_authid where oid = 10"), "true")
            << "the superuser takes no password logins";
        EXPECT_EQ(Value("su", "select rolpassword like 'SCRAM-SHA-256$%' from pg_authid where rolname = 'orovale'"),
                  "true")
            << "the team's password is the program's role's";
        Drop("su");
    }

    // The program works on as the plain role, and the superuser's powers are gone.
    ASSERT_EQ(TryConnect("user", Socket(), Settings.Port, "orovale", "orovale2"), "");
    EXPECT_EQ(Value("user", "insert into tblOld (strName) values ('kept')"), "");
    EXPECT_TRUE(Value("user", "COPY (select 1) TO PROGRAM 'true'").startsWith("error")) << "no commands on the server";
    EXPECT_TRUE(Value("user", "CREATE DATABASE other").startsWith("error"));
}

// A new cluster: the program's role owns the project database and can make
// everything the program makes in it, without being a superuser.
TEST_F(ServerCluster, NewClusterGivesThePlainRoleItsDatabase) {
    Cluster->Create(false);
    Start();
    EXPECT_EQ(QFileInfo(Cluster->LogFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "the log is the server's user's";
    ASSERT_NO_THROW(Cluster->Provision(Settings));
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
    s.setValue("Database/Engine", "server");
    s.setValue("Database/Host", Socket());
    s.setValue("Database/Port", Settings.Port);
    s.setValue("Database/User", "orovale");
    s.setValue("Database/Name", "orovale2");
    s.sync();
    o4db::Session().Close();
    ASSERT_NO_THROW(o4db::Session().Database().Open()) << "schema and template made by the plain role";
    {
        TffQuery q("select rolsuper from pg_roles where rolname = current_user");
        q.Open();
        EXPECT_FALSE(q.Fields(0).AsBoolean());
        EXPECT_EQ(Count("tblGrid", 0), 1);
    }
    o4db::Session().Close();
    s.clear();
    s.sync();
}

// What the program's role plants in its own database runs nothing as the
// superuser at the next start: neither a function nor an operator of its
// schema put ahead of the catalogue by the database's search path.
TEST_F(ServerCluster, PlantedObjectsDoNotRunAsTheSuperuser) {
    Cluster->Create(false);
    Start();
    ASSERT_NO_THROW(Cluster->Provision(Settings));
    const QString escalate = "LANGUAGE plpgsql AS $$ BEGIN ALTER ROLE orovale SUPERUSER; RETURN %1; END $$";
    const struct {
        const char* Name;
        QStringList Plant;
    } cases[] = {
        {"function", {"CREATE FUNCTION public.pg_get_userbyid(oid) RETURNS name " + escalate.arg("'nobody'")}},
        {"operator", {"CREATE FUNCTION public.ne(name, name) RETURNS boolean " + escalate.arg("true"),
                      "CREATE OPERATOR public.<> (LEFTARG = name, RIGHTARG = name, FUNCTION = public.ne)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(TryConnect("plant", Socket(), Settings.Port, "orovale", "orovale2"), "");
        EXPECT_EQ(Value("plant", "ALTER DATABASE orovale2 SET search_path = public, pg_catalog"), "");
        for (const QString& sql : c.Plant) EXPECT_EQ(Value("plant", sql), "") << sql.toStdString();
        Drop("plant");
        try {
            Cluster->Provision(Settings);
        } catch (const o4db::EDatabaseError& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
        ASSERT_EQ(TryConnect("su", Socket(), Settings.Port, TPgCluster::ServerUser(), "postgres"), "");
        EXPECT_EQ(Value("su", "select rolsuper from pg_catalog.pg_roles where rolname = 'orovale'"), "false");
        // Each case on its own: a role the last one made superuser is put back.
        EXPECT_EQ(Value("su", "ALTER ROLE orovale NOSUPERUSER"), "");
        Drop("su");
        ASSERT_EQ(TryConnect("plant", Socket(), Settings.Port, "orovale", "orovale2"), "");
        EXPECT_EQ(Value("plant", "DROP SCHEMA public CASCADE"), "");
        EXPECT_EQ(Value("plant", "CREATE SCHEMA public"), "");
        Drop("plant");
    }
}

// The server's user owns the files of its folder: one it made a link to a
// file it may not write is refused by name and that file stays as it was.
TEST_F(ServerCluster, LinksInTheClusterFolderAreNotWrittenThrough) {
    Cluster->Create(false);
    Settings.ListenAddresses = "127.0.0.1";
    ASSERT_NO_THROW(Cluster->Configure(Settings)) << "the certificate is made";
    const QString secret = Folder->path() + "/secret";
    const QByteArray text = "kept\n";
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                         QFileDevice::WriteUser;
    const struct {
        const char* File;
        bool Network;
        bool WithoutKey; // the certificate is made anew
        bool HardLink;
    } cases[] = {
        {"orovale.conf", false, false, false},  {"pg_hba.conf", false, false, false},
        {"postgresql.conf", false, false, false}, {"server.crt", true, false, false},
        {"server.crt", true, true, false},       {"server.key", true, true, false},
        {"orovale.conf", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.WithoutKey ? " made anew" : "") + (c.HardLink ? " hard link" : ""));
        {
            QFile f(secret);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        ASSERT_TRUE(QFile::setPermissions(secret, own));
        const QString file = Cluster->DataFolder() + c.File;
        const QString kept = file + ".kept", key = Cluster->DataFolder() + "server.key";
        ASSERT_TRUE(QFile::rename(file, kept));
        if (c.WithoutKey) { // the other of the two is missing too
            const QString other = file.endsWith(".key") ? Cluster->DataFolder() + "server.crt" : key;
            ASSERT_TRUE(QFile::rename(other, other + ".kept"));
        }
        ASSERT_EQ(c.HardLink ? ::link(QFile::encodeName(secret), QFile::encodeName(file))
                             : ::symlink(QFile::encodeName(secret), QFile::encodeName(file)),
                  0);
        Settings.ListenAddresses = c.Network ? "127.0.0.1" : "";
        try {
            Cluster->Configure(Settings);
            ADD_FAILURE() << "a link was taken";
        } catch (const o4db::EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("link")) << e.Message().toStdString();
        }
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), text);
        EXPECT_EQ(QFileInfo(secret).permissions(), own);
        EXPECT_EQ(QFileInfo(secret).ownerId(), uint(getuid()));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::rename(kept, file));
        for (const QString& other : {key, Cluster->DataFolder() + "server.crt"}) {
            if (!QFileInfo::exists(other + ".kept")) continue;
            QFile::remove(other);
            ASSERT_TRUE(QFile::rename(other + ".kept", other));
        }
    }
    EXPECT_NO_THROW(Cluster->Configure(Settings)) << "the files are written once the links are gone";
    Start();
}

// With network addresses the server takes password logins over TLS only, with
// a certificate made for the cluster; a change of the addresses asks for a restart.
TEST_F(ServerCluster, NetworkTakesOnlyTlsPasswordLogins) {
    Cluster->Create(false);
    Start();
    ASSERT_NO_THROW(Cluster->Provision(Settings));
    ASSERT_EQ(TryConnect("su", Socket(), Settings.Port, TPgCluster::ServerUser(), "postgres"), "");
    ASSERT_EQ(Value("su", "ALTER ROLE orovale PASSWORD 'team secret'"), "");
    Drop("su");
    EXPECT_EQ(Cluster->Configure(Settings), TPgCluster::TChange::None);

    Settings.ListenAddresses = "127.0.0.1";
    ASSERT_EQ(Cluster->Configure(Settings), TPgCluster::TChange::Restart);
    // The certificate is for the team to copy; the key is the server's alone.
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                         QFileDevice::WriteUser;
    for (const auto& [file, mode] : {std::pair{"server.crt", own | QFileDevice::ReadGroup | QFileDevice::ReadOther},
                                     std::pair{"server.key", own}}) {
        const QFileInfo f(Cluster->DataFolder() + file);
        EXPECT_TRUE(f.exists()) << file;
        EXPECT_EQ(f.permissions(), mode) << file;
        EXPECT_EQ(f.ownerId(), QFileInfo(Cluster->DataFolder()).ownerId()) << file;
    }
    QFile hba(Cluster->DataFolder() + "pg_hba.conf");
    ASSERT_TRUE(hba.open(QIODevice::ReadOnly));
    const QString rules = QString::fromUtf8(hba.readAll());
    EXPECT_TRUE(rules.contains("hostssl all all all scram-sha-256"));
    EXPECT_FALSE(rules.contains(QRegularExpression("^host\\s", QRegularExpression::MultilineOption)));
    ASSERT_TRUE(Cluster->Stop());
    Cluster->Start();
    ASSERT_TRUE(Up());

    const QString tcp = "127.0.0.1";
    EXPECT_EQ(TryConnect("tls", tcp, Settings.Port, "orovale", "orovale2", "team secret", "sslmode=require"), "");
    EXPECT_EQ(Value("tls", "select ssl from pg_stat_ssl where pid = pg_backend_pid()"), "true");
    EXPECT_NE(TryConnect("plain", tcp, Settings.Port, "orovale", "orovale2", "team secret", "sslmode=disable"), "")
        << "no login without TLS";
    EXPECT_NE(TryConnect("wrong", tcp, Settings.Port, "orovale", "orovale2", "guess", "sslmode=require"), "");
    EXPECT_NE(TryConnect("super", tcp, Settings.Port, TPgCluster::ServerUser(), "postgres", "", "sslmode=require"), "")
        << "the superuser has no network login";
    // The socket stays as it was.
    EXPECT_EQ(TryConnect("local", Socket(), Settings.Port, "orovale", "orovale2"), "");

    // The program over the network: a password file others may read is
    // passed over by libpq, and the refusal says so in one line.
    {
        const QString passFile = Folder->path() + "/pgpass";
        QFile f(passFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("*:*:*:orovale:team secret\n");
        f.close();
        qputenv("PGPASSFILE", QFile::encodeName(passFile));
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
        s.setValue("Database/Engine", "server");
        s.setValue("Database/Host", tcp);
        s.setValue("Database/Port", Settings.Port);
        s.setValue("Database/User", "orovale");
        s.setValue("Database/Name", "orovale2");
        s.sync();
        const QFileDevice::Permissions mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile::setPermissions(passFile, mine | QFileDevice::ReadGroup);
        o4db::Session().Close();
        try {
            o4db::Session().Database().Open();
            ADD_FAILURE() << "logged in without the password file";
        } catch (const o4db::EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains("no password supplied; the password file was not read: password file \"" +
                                             passFile + "\" has group or world access"))
                << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains('\n')) << e.Message().toStdString();
        }
        QFile::setPermissions(passFile, mine);
        o4db::Session().Close();
        EXPECT_NO_THROW(o4db::Session().Database().Open()) << "the file is read once it is the user's alone";
        o4db::Session().Close();
        qunsetenv("PGPASSFILE");
        s.clear();
        s.sync();
    }

    // Only the login rules changed: a reload does; back to the socket only, a restart.
    Settings.ListenAddresses.clear();
    EXPECT_EQ(Cluster->Configure(Settings), TPgCluster::TChange::Restart);
    EXPECT_EQ(Cluster->Configure(Settings), TPgCluster::TChange::None);
}

// A server that was killed stays a process of its parent's until that parent
// reaps it: such an ended server is not a running one, and the next start
// waits for its process to be gone (the new server would take its lock for a
// running server's) and brings up the server.
TEST_F(ServerCluster, KilledServerNotYetReapedIsNotRunning) {
    Cluster->Create(false);
    Cluster->Configure(Settings);
    // The server as a child of this process, which reaps it only when told.
    QStringList command{TPgCluster::ProgramsFolder() + "postgres", "-D", Socket()};
    if (getuid() == 0)
        command = QStringList{"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--init-groups",
                              "--reset-env", "--"} + command;
    std::vector<QByteArray> bytes;
    for (const QString& a : command) bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        ::chdir(argv[argv.size() - 2]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ASSERT_TRUE(Up());
    ASSERT_EQ(Cluster->ServerPid(), server);
    Cluster->Kill();
    auto state = [server] {
        QFile f(QStringLiteral("/proc/%1/stat").arg(server));
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        const QByteArray line = f.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1);
    };
    ASSERT_EQ(state(), "Z") << "the killed server waits to be reaped";
    EXPECT_FALSE(Cluster->Running());
    EXPECT_EQ(Cluster->ServerPid(), 0);
    EXPECT_TRUE(Cluster->Stop(1000)) << "nothing is left to stop";
    std::thread reaper([server] {
        QThread::msleep(1000);
        ::waitpid(server, nullptr, 0);
    });
    EXPECT_NO_THROW(Cluster->Start());
    reaper.join();
    EXPECT_TRUE(Up()) << "the new server took the cluster";
    EXPECT_NE(Cluster->ServerPid(), server);
}

// Two launchers on a fresh folder at once: one makes the cluster, the other
// waits for it and takes it as made.
TEST_F(ServerCluster, TwoAtOnceOnAFreshFolderMakeOneCluster) {
    std::atomic<int> made{0};
    std::vector<std::string> failures(2);
    std::vector<std::thread> launchers;
    for (int i = 0; i < 2; ++i)
        launchers.emplace_back([&, i] {
            try {
                const o4db::TPgClusterLock lock(*Cluster, [] { return true; });
                if (!Cluster->Exists()) {
                    Cluster->Create(false);
                    ++made;
                }
            } catch (const std::exception& e) {
                failures[size_t(i)] = e.what();
            }
        });
    for (std::thread& t : launchers) t.join();
    EXPECT_EQ(failures, std::vector<std::string>(2)) << failures[0] << failures[1];
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Cluster->Exists());
    Start();
}

TEST_F(ServerCluster, SettingsTheSystemCannotServeAreSaidAtOnce) {
    // A socket path over the system's limit.
    TPgCluster deep(Folder->path() + "/" + QString(120, 'd') + "/pgdata");
    try {
        deep.Configure(Settings);
        FAIL() << "a socket path of " << deep.DataFolder().size() << " bytes was taken";
    } catch (const o4db::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("limit of 107")) << e.Message().toStdString();
    }
    // A folder the server's user cannot reach (only when that user is another).
    if (getuid() != 0) return;
    const QString closed = Folder->path() + "/closed";
    QDir().mkpath(closed);
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TPgCluster hidden(closed + "/db/pgdata");
    try {
        hidden.Create(false);
        FAIL() << "a cluster was made where its server cannot go";
    } catch (const o4db::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("cannot reach")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("chmod o+x " + closed)) << e.Message().toStdString();
    }
}

} // namespace
