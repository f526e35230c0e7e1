// The project store on a server of its own: the server killed in the middle
// of a copy or a save, a refused login, and two programs on one server.
#include "DbCluster.h"
#include "DbDataset.h"
#include "DbSession.h"
#include "Dialogs.h"
#include "TestEnv.h"
#include "dglerror.h"
#include "o3projectmain.h"
#include "o4main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using o4db::TffDatabase;
using o4db::TffQuery;
using o4db::TffTable;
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

void Exec(const QString& sql, TffDatabase* db = nullptr) {
    TffQuery q(sql, db);
    q.ExecSQL();
}

// Rows of a project in every table, in ProjectTables' order.
std::vector<int> Counts(int tid, TffDatabase* db = nullptr) {
    std::vector<int> out;
    for (const QString& t : ProjectTables) out.push_back(Count(t, tid, db));
    return out;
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
        if (!Cluster->Exists()) Cluster->Create("orovale", false); // kept by an earlier repeat
        Cluster->Configure({});
        ASSERT_TRUE(StartServer());
    }
    static void TearDownTestSuite() {
        o4db::Session().Close();
        if (Cluster) Cluster->Stop();
        Cluster.reset();
    }
    static QString Host() { return QDir::cleanPath(Cluster->DataFolder()); }
    static bool StartServer() {
        if (!Cluster->Running()) Cluster->Start();
        for (int i = 0; i < 600; ++i) {
            if (Cluster->Running() && TPgCluster::Accepting(Host(), 5432)) return true;
            QThread::msleep(50);
        }
        return false;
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
    std::thread killer([] {
        try {
            TffDatabase watch(o4db::DefaultAlias);
            TffQuery q("select count(*) as n from pg_stat_activity where state = 'active' and "
                       "query like 'insert into tblTerrainLayerPolygonVertex%'", &watch);
            for (int i = 0; i < 2000; ++i) {
                q.Open();
                const bool copying = q.FieldByName("n").AsInteger() > 0;
                q.Close();
                if (copying) break;
                QThread::msleep(2);
            }
            watch.Close();
        } catch (const std::exception&) {
        }
        Cluster->Kill();
    });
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

// A second program is a second connection to the same database.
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
            for (const QString& table : ProjectTables) Exec(QString("delete from %1 where TID = %2").arg(table).arg(n), &db);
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
    EXPECT_EQ(copy, n + 1);
    EXPECT_EQ(Counts(copy), template0);
    EXPECT_EQ(Counts(copy, &other), template0);
    for (int c : Counts(n, &other)) EXPECT_EQ(c, 0);
    Main->ffTblMain->Refresh();
    EXPECT_FALSE(Main->ffTblMain->Locate("TID", n));
    other.Close();
}

} // namespace
