#include "DbCluster.h"
#include "DbDataset.h"
#include "DbServer.h"
#include "DbSession.h"
#include "Dialogs.h"
#include "LauncherSettings.h"
#include "Paths.h"
#include "TestEnv.h"
#include "WinReg.h"
#include "o3servermain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

using o4ui::TUiRequest;
using o4ui::TUiRequestKind;

QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
}

void SetSetting(const QString& key, const QString& value) {
    QSettings s = Store();
    s.setValue(key, value);
    s.sync();
}

QString Dir() { return o4test::ProgramDir(); }
QString DbFolder() { return Dir() + "db"; }
QString MainProgram() { return Dir() + "orovale4"; }
const QString DefaultHelp = "https://www.tessaradyn.com/orovale/help";

const TLauncherTimings Fast{5, 5, 20000};

std::vector<TUiRequest> OfKind(const std::vector<TUiRequest>& all, TUiRequestKind kind) {
    std::vector<TUiRequest> out;
    for (const TUiRequest& r : all)
        if (r.Kind == kind) out.push_back(r);
    return out;
}

QStringList Texts(const std::vector<TUiRequest>& rs) {
    QStringList t;
    for (const TUiRequest& r : rs) t << r.Text;
    return t;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(o4db::AliasStoreFileName());
        QDir(DbFolder()).removeRecursively();
        QFile::remove(MainProgram());
        QFile::remove(Dir() + "server.crt");
        QSettings s = Store();
        s.clear();
        s.sync();
        // Most cases are not a first run.
        o4::TWinRegistry().WriteBool("User", "FirstUse", false);
    }

    void Install(bool dbFolder = true, bool mainProgram = true) {
        if (dbFolder) QDir().mkpath(DbFolder());
        if (mainProgram) o4test::WriteFile("orovale4", "#!/bin/sh\n");
    }

    std::unique_ptr<TFServerMain> Make(const QStringList& args = {}, const TLauncherTimings& t = Fast) {
        auto w = std::make_unique<TFServerMain>(args, t);
        w->OnTerminate = [this] { ++Terminations; };
        return w;
    }

    // Shows the window and lets its timers run until it ends.
    bool Run(TFServerMain& w, int timeoutMs = 5000) {
        w.show();
        return QTest::qWaitFor([&] { return w.Terminated(); }, timeoutMs);
    }

    std::vector<TUiRequest> Of(TUiRequestKind k) const { return OfKind(Ui.Requests, k); }
    QStringList Messages() const { return Texts(Of(TUiRequestKind::Message)); }
    QStringList Urls() const { return Texts(Of(TUiRequestKind::OpenUrl)); }
    QStringList Started() const { return Texts(Of(TUiRequestKind::StartProgram)); }

    // From here every request goes to Seen, and those of this kind fail.
    void Refuse(TUiRequestKind kind) {
        o4ui::SetTestHandler([this, kind](const TUiRequest& r) {
            Seen.push_back(r);
            o4ui::TUiAnswer a;
            a.Result = o4ui::mrOk;
            a.Accepted = r.Kind != kind;
            return a;
        });
    }

    std::vector<TUiRequest> Seen;
    o4ui::TScriptedUi Ui; // puts back the handler before it
    int Terminations = 0;
};

// --- main path --------------------------------------------------------------

struct MainPathCase {
    const char* Name;
    QStringList Args;
    QString StoredPath; // empty: no Orovale2 in the store
    QStringList Passed;
    QString Kept; // the stored path afterwards
};

TEST_F(Launcher, RepairsAliasAndStartsMainProgramOnce) {
    const MainPathCase cases[] = {
        {"alias missing", {}, QString(), {}, "db"},
        {"alias elsewhere, -n", {"-n"}, "/somewhere/else/db", {"-n"}, "db"},
        {"other letter case, -N", {"-N"}, Dir() + "DB", {"-n"}, "db"},
        {"relative elsewhere", {}, "../db", {}, "db"},
        {"closing slash", {"x", "-nn"}, Dir() + "db/", {}, Dir() + "db/"},
        {"absolute, same folder", {"--n", "-n"}, Dir() + "db", {"-n"}, Dir() + "db"},
        {"through a link", {}, Dir() + "dblink", {}, Dir() + "dblink"},
        {"already right", {}, "db", {}, "db"},
    };
    for (const MainPathCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Ui.Requests.clear();
        Terminations = 0;
        Install();
        ASSERT_TRUE(o4db::AddAlias("Other", "/data/other"));
        QFile::remove(Dir() + "dblink");
        ASSERT_TRUE(QFile::link(DbFolder(), Dir() + "dblink"));
        if (!c.StoredPath.isEmpty()) {
            ASSERT_TRUE(o4db::AddAlias("Orovale2", c.StoredPath));
        }

        auto w = Make(c.Args);
        EXPECT_EQ(w->LaunchParams, c.Passed.isEmpty() ? QString() : QString(" -n "));
        ASSERT_TRUE(Run(*w));

        EXPECT_EQ(o4db::AliasPath("Orovale2"), c.Kept);
        EXPECT_EQ(o4db::AliasFolder("Orovale2"), QFileInfo(c.Kept).isRelative() ? Dir() + "db/" : o4::NormalizeFolder(c.Kept));
        EXPECT_EQ(o4db::AliasPath("Other"), "/data/other") << "other aliases stay";
        EXPECT_TRUE(o4db::AliasNames().contains("Orovale2"));
        const auto starts = Of(TUiRequestKind::StartProgram);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].Text, MainProgram());
        EXPECT_EQ(starts[0].Arguments, c.Passed);
        EXPECT_EQ(starts[0].StartDir, Dir());
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
        EXPECT_TRUE(Urls().isEmpty());
        EXPECT_TRUE(Of(TUiRequestKind::Dialog).empty());
        EXPECT_EQ(w->LabelLoading->text(), "Launching...");
        EXPECT_EQ(Terminations, 1);
        EXPECT_FALSE(w->TimerAlias->isActive());
        EXPECT_FALSE(w->TimerLaunch->isActive());
        EXPECT_FALSE(w->TimerCatchAll->isActive());
    }
}

TEST_F(Launcher, EmbeddedEngineNeedsNoServer) {
    Install();
    auto w = Make();
    EXPECT_FALSE(w->UseServer);
    int lookups = 0;
    w->ServerUp = [&] {
        ++lookups;
        return false;
    };
    w->ServerStart = [&] { ++lookups; };
    w->DatabaseOpen = [&] { ++lookups; };
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(Started(), QStringList{MainProgram()});
    EXPECT_EQ(w->Counter, 0);
}

// The server engine's steps with the server replaced: started once, looked
// for at each alias tick, the database opened before the main program starts.
struct TFakeServer {
    int UpFrom = 0;   // lookup number from which the server is up; 0: never
    int UpUntil = 0;  // lookups after which it is gone again; 0: stays
    int Lookups = 0;
    int Starts = 0;
    int Reconfigures = 0;
    int Opens = 0;
    QString OpenError; // the database refuses to open with this message
    QString ReconfigureError; // the running server refuses the settings with this message
    void Attach(TFServerMain& w) {
        w.ServerUp = [this] {
            ++Lookups;
            return UpFrom > 0 && Lookups >= UpFrom && (UpUntil == 0 || Lookups <= UpUntil);
        };
        w.ServerStart = [this] { ++Starts; };
        w.ServerReconfigure = [this] {
            ++Reconfigures;
            if (!ReconfigureError.isEmpty()) throw o4db::EDatabaseError(ReconfigureError);
        };
        w.DatabaseOpen = [this] {
            ++Opens;
            if (!OpenError.isEmpty()) throw o4db::EDatabaseError(OpenError);
        };
    }
};

TEST_F(Launcher, ServerEngineStartsServerAndWaitsForIt) {
    SetSetting("Database/Engine", "Server");
    Install();
    auto w = Make({"-n"});
    ASSERT_TRUE(w->UseServer);
    TFakeServer server;
    server.UpFrom = 5; // up at the fourth alias tick
    server.Attach(*w);
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(server.Starts, 1);
    EXPECT_EQ(server.Opens, 1) << "the database is opened (and made) before the main program starts";
    EXPECT_EQ(Started(), QStringList{MainProgram()});
    EXPECT_EQ(Of(TUiRequestKind::StartProgram)[0].Arguments, QStringList{"-n"});
    EXPECT_EQ(w->Counter, 3);
    EXPECT_EQ(server.Lookups, 6) << "start check, four alias ticks, launch tick";
    EXPECT_EQ(o4db::AliasPath("Orovale2"), "db");
    EXPECT_TRUE(Messages().isEmpty());
}

// A running server is not started again; one that does not take changed
// settings is reported and serves the launch as it is.
TEST_F(Launcher, RunningServerIsNotStartedAgain) {
    const QString refusal = "The database server did not stop to take the new settings";
    const struct {
        const char* Name;
        QString ReconfigureError;
        QStringList Messages;
    } cases[] = {
        {"settings taken", {}, {}},
        {"settings refused", refusal, {"The running postgres database server did not take the new settings: " + refusal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Ui.Requests.clear();
        Terminations = 0;
        SetSetting("Database/Engine", "server");
        Install();
        auto w = Make();
        TFakeServer server;
        server.UpFrom = 1;
        server.ReconfigureError = c.ReconfigureError;
        server.Attach(*w);
        ASSERT_TRUE(Run(*w));
        EXPECT_EQ(server.Starts, 0);
        EXPECT_EQ(server.Reconfigures, 1) << "it takes the settings as they are now";
        EXPECT_EQ(Messages(), c.Messages);
        EXPECT_TRUE(Urls().isEmpty()) << "no help page: the server is up";
        EXPECT_EQ(server.Opens, 1);
        EXPECT_EQ(Started(), QStringList{MainProgram()});
        EXPECT_EQ(Terminations, 1);
        EXPECT_EQ(w->Counter, 0) << "the alias is checked at the first tick";
    }
}

TEST_F(Launcher, AnotherMachinesServerIsOnlyWaitedFor) {
    SetSetting("Database/Engine", "server");
    SetSetting("Database/Host", "db.example.org");
    Install();
    auto w = Make();
    EXPECT_FALSE(TFServerMain::ServerIsLocal());
    int starts = 0;
    w->ServerStart = [&] { ++starts; };
    w->StartServer();
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(QFileInfo::exists(TFServerMain::ClusterFolder()));
    EXPECT_TRUE(Messages().isEmpty());
    SetSetting("Database/Host", Dir() + "db/pgdata/");
    EXPECT_TRUE(TFServerMain::ServerIsLocal()) << "the cluster's own socket folder";
}

// --- failures ---------------------------------------------------------------

struct FailureCase {
    const char* Name;
    bool Server;          // the server engine is configured
    QString OpenError;    // the project database refuses to open
    int RunningFrom;      // lookup number from which the server runs; 0: never
    int RunningUntil;     // lookups after which it is gone again; 0: stays
    bool DbFolder;
    bool MainFile;
    QStringList Messages;
    int HelpPages;
    QStringList Started;
};

TEST_F(Launcher, EachFailureShowsItsMessageAndEnds) {
    const QString noFolder = "Database directory " + DbFolder() + " does not exist";
    const QString noAlias = "Database alias not found and cannot be created.  Please configure manually";
    const FailureCase cases[] = {
        {"db folder missing", false, {}, 0, 0, false, true, {noFolder, noAlias}, 2, {}},
        {"main program missing", false, {}, 0, 0, true, false, {"Cannot locate orovale4"}, 0, {}},
        {"server's db folder missing", true, {}, 0, 0, false, true, {noFolder}, 1, {}},
        {"server never up", true, {}, 0, 0, true, true, {"Unable to launch postgres database"}, 1, {}},
        {"server gone at launch", true, {}, 1, 2, true, true, {"Unable to launch postgres database"}, 1, {}},
        {"login refused", true, "role \"nobody\" does not exist", 1, 0, true, true,
         {"Unable to open the project database: role \"nobody\" does not exist"}, 1, {}},
    };
    // Each box answered at once, and each left open past the catch-all's
    // time: a failure told is the end, and nothing else is told after it.
    for (const bool leftOpen : {false, true})
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (leftOpen ? ", boxes left open" : ""));
        SetUp();
        Ui.Requests.clear();
        Terminations = 0;
        if (c.Server) SetSetting("Database/Engine", "server");
        Install(c.DbFolder, c.MainFile);
        const int catchAllMs = 1000;
        auto w = leftOpen ? Make({}, {Fast.AliasMs, Fast.LaunchMs, catchAllMs}) : Make();
        if (leftOpen)
            o4ui::SetTestHandler([this](const TUiRequest& r) {
                Ui.Requests.push_back(r);
                if (r.Kind == TUiRequestKind::Message) QTest::qWait(catchAllMs + 200);
                o4ui::TUiAnswer a;
                a.Result = o4ui::mrOk;
                return a;
            });
        TFakeServer server;
        server.UpFrom = c.RunningFrom;
        server.UpUntil = c.RunningUntil;
        server.OpenError = c.OpenError;
        server.Attach(*w);
        ASSERT_TRUE(Run(*w));
        EXPECT_EQ(Messages(), c.Messages);
        EXPECT_EQ(Urls(), QStringList(c.HelpPages, DefaultHelp));
        EXPECT_EQ(Started(), c.Started);
        EXPECT_EQ(Terminations, 1);
        QTest::qWait(30);
        EXPECT_EQ(Messages().size(), c.Messages.size()) << "nothing runs after the end";
    }
}

TEST_F(Launcher, ServerLookedForTwelveTimes) {
    SetSetting("Database/Engine", "server");
    Install();
    auto w = Make();
    TFakeServer server;
    server.Attach(*w);
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(server.Lookups, 1 + 12);
    EXPECT_EQ(w->Counter, 11);
    EXPECT_EQ(o4db::AliasPath("Orovale2"), QString()) << "no alias work without a server";
}

TEST_F(Launcher, RefusedMainProgramStartIsReported) {
    Install();
    Refuse(TUiRequestKind::StartProgram);
    auto w = Make();
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(Texts(OfKind(Seen, TUiRequestKind::Message)), QStringList{"Cannot start " + MainProgram()});
    EXPECT_TRUE(OfKind(Seen, TUiRequestKind::OpenUrl).empty());
    EXPECT_EQ(Terminations, 1);
}

TEST_F(Launcher, UnwritableAliasStoreIsAFailure) {
    Install();
    QDir().mkpath(o4db::AliasStoreFileName()); // a folder where the store should be
    auto w = Make();
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(Messages(), QStringList{"Database alias not found and cannot be created.  Please configure manually"});
    EXPECT_EQ(Urls().size(), 1);
    EXPECT_TRUE(Started().isEmpty());
    QDir().rmdir(o4db::AliasStoreFileName());
}

TEST_F(Launcher, HelpPageIsASetting) {
    SetSetting("Web/HelpPage", "https://example.org/o4help");
    auto w = Make(); // no db folder: the page opens twice
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(Urls(), QStringList({"https://example.org/o4help", "https://example.org/o4help"}));
}

TEST_F(Launcher, HelpPageSaysWhenNoBrowserStarts) {
    Refuse(TUiRequestKind::OpenUrl);
    auto w = Make(); // no db folder: two failures, each with its page
    ASSERT_TRUE(Run(*w));
    const QString noBrowser = "No web browser could be started to show " + DefaultHelp + ". Open that address in your browser.";
    EXPECT_EQ(Texts(OfKind(Seen, TUiRequestKind::Message)),
              QStringList({"Database directory " + DbFolder() + " does not exist", noBrowser,
                           "Database alias not found and cannot be created.  Please configure manually", noBrowser}));
}

// --- the 60-second stall timer ----------------------------------------------

TEST_F(Launcher, TimersHaveTheirIntervals) {
    TFServerMain w({});
    w.OnTerminate = [] {};
    EXPECT_EQ(w.TimerAlias->interval(), 4000);
    EXPECT_EQ(w.TimerLaunch->interval(), 4000);
    EXPECT_EQ(w.TimerCatchAll->interval(), 60000);
    EXPECT_TRUE(w.TimerCatchAll->isActive()) << "running from the window's creation";
    EXPECT_FALSE(w.TimerAlias->isActive());
    EXPECT_FALSE(w.TimerLaunch->isActive());
    w.show();
    EXPECT_TRUE(w.TimerAlias->isActive());
    EXPECT_FALSE(w.TimerLaunch->isActive());
}

TEST_F(Launcher, StalledChainEndsAfterCatchAll) {
    Install();
    auto w = Make({}, {100000, 100000, 30});
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(Messages(), QStringList{"Unable to launch database or system"});
    EXPECT_EQ(Urls(), QStringList{DefaultHelp});
    EXPECT_TRUE(Started().isEmpty());
    EXPECT_EQ(Terminations, 1);
}

TEST_F(Launcher, CatchAllFiresWhateverTheState) {
    // Waiting for the main program's launch tick.
    Install();
    auto w = Make({}, {5, 100000, 100000});
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->TimerLaunch->isActive(); }, 5000));
    w->TimerCatchAllTimer();
    EXPECT_TRUE(w->Terminated());
    EXPECT_FALSE(w->TimerLaunch->isActive());
    EXPECT_EQ(Messages(), QStringList{"Unable to launch database or system"});
    EXPECT_EQ(Urls().size(), 1);
    EXPECT_TRUE(Started().isEmpty());
}

TEST_F(Launcher, CatchAllEndsLauncherWhileFirstUseNoticeIsOpen) {
    o4::TWinRegistry().WriteBool("User", "FirstUse", true);
    Install();
    std::vector<TUiRequest> seen;
    TFServerMain* window = nullptr;
    o4ui::SetTestHandler([&](const TUiRequest& r) {
        seen.push_back(r);
        // The notice stays open until the launcher gives up.
        if (r.Kind == TUiRequestKind::Dialog) {
            const bool ended = QTest::qWaitFor([&] { return window->Terminated(); }, 5000);
            EXPECT_TRUE(ended);
        }
        o4ui::TUiAnswer a;
        a.Result = o4ui::mrOk;
        return a;
    });
    auto w = Make({}, {5, 5, 50});
    window = w.get();
    ASSERT_TRUE(Run(*w));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().Kind, TUiRequestKind::Dialog);
    EXPECT_EQ(Texts(OfKind(seen, TUiRequestKind::Message)), QStringList{"Unable to launch database or system"});
    EXPECT_EQ(OfKind(seen, TUiRequestKind::OpenUrl).size(), 1u);
    EXPECT_TRUE(OfKind(seen, TUiRequestKind::StartProgram).empty()) << "nothing starts after giving up";
    EXPECT_FALSE(w->TimerAlias->isActive());
}

// --- the real server ----------------------------------------------------------

// A new user on a fresh machine: the launcher creates the cluster in "db",
// starts its server, makes the project database with the template project
// and starts the main program; a second start finds the server running.
TEST_F(Launcher, ServerEngineOnAFreshMachineBringsUpServerAndTemplate) {
    if (o4db::TPgCluster::ProgramsFolder().isEmpty()) GTEST_SKIP() << "PostgreSQL is not installed";
    // The server's user (postgres under root) must reach the folder.
    QFile::setPermissions(QFileInfo(Dir() + "..").canonicalFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    SetSetting("Database/Engine", "server");
    Install();
    o4db::TPgCluster cluster(TFServerMain::ClusterFolder());
    {
        auto w = Make({}, {500, 5, 120000});
        ASSERT_TRUE(Run(*w, 120000));
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
        EXPECT_EQ(Started(), QStringList{MainProgram()});
    }
    EXPECT_TRUE(cluster.Exists());
    EXPECT_TRUE(cluster.Running()) << "the server keeps running after the launcher";
    EXPECT_TRUE(TFServerMain::LocalServerUp());
    const qint64 pid = cluster.ServerPid();
    {
        o4db::TffQuery q("select TID, strName from tblMain");
        q.Open();
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.FieldByName("TID").AsInteger(), 0);
        EXPECT_EQ(q.FieldByName("strName").AsString(), "Template");
        o4db::TffQuery role("select rolsuper from pg_roles where rolname = current_user");
        role.Open();
        EXPECT_FALSE(role.Fields(0).AsBoolean()) << "the program's role is no superuser";
    }
    o4db::Session().Close();
    EXPECT_EQ(QFileInfo(cluster.LogFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "the log is the server's user's";
    QFile hba(cluster.DataFolder() + "pg_hba.conf");
    ASSERT_TRUE(hba.open(QIODevice::ReadOnly));
    EXPECT_FALSE(hba.readAll().contains("host")) << "no network without the setting";

    Ui.Requests.clear();
    {
        auto w = Make({}, {500, 5, 120000});
        ASSERT_TRUE(Run(*w, 120000));
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
        EXPECT_EQ(Started(), QStringList{MainProgram()});
    }
    EXPECT_EQ(cluster.ServerPid(), pid) << "not started twice";

    // A network address set while the server runs is taken at the next start.
    SetSetting("Database/ListenAddresses", "127.0.0.1");
    SetSetting("Database/Port", QString::number(20000 + int(getpid() % 20000)));
    Ui.Requests.clear();
    {
        auto w = Make({}, {500, 5, 120000});
        ASSERT_TRUE(Run(*w, 120000));
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
        EXPECT_EQ(Started(), QStringList{MainProgram()});
    }
    EXPECT_NE(cluster.ServerPid(), pid) << "restarted for the new address";
    EXPECT_TRUE(QFileInfo::exists(cluster.DataFolder() + "server.crt"));
    {
        // For the team, who cannot enter the cluster's folder: beside the programs.
        QFile made(cluster.DataFolder() + "server.crt"), copy(Dir() + "server.crt");
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), made.readAll());
        EXPECT_TRUE(copy.permissions() & QFileDevice::ReadOther);
    }
    EXPECT_TRUE(o4db::TPgCluster::Accepting("127.0.0.1", o4db::ServerSettings().Port, "orovale"));
    o4db::Session().Close();
    EXPECT_TRUE(cluster.Stop());
    EXPECT_FALSE(TFServerMain::LocalServerUp());
}

// A server that will not start is named with the reason from its log and
// where the log is: a setting it refuses, and its write-ahead log gone (as a
// full disk leaves it, with no room for the segment that recovery needs).
TEST_F(Launcher, ServerThatWillNotStartIsNamedWithItsReason) {
    if (o4db::TPgCluster::ProgramsFolder().isEmpty()) GTEST_SKIP() << "PostgreSQL is not installed";
    // The server's user (postgres under root) must reach the folder.
    QFile::setPermissions(QFileInfo(Dir() + "..").canonicalFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    SetSetting("Database/Engine", "server");
    SetSetting("Database/Port", QString::number(20000 + int(getpid() % 20000)));
    Install();
    o4db::TPgCluster cluster(TFServerMain::ClusterFolder());
    ASSERT_NO_THROW(cluster.Create(false));
    const QString conf = cluster.DataFolder() + "postgresql.conf";
    QFile original(conf);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray settings = original.readAll();
    original.close();
    const struct {
        const char* Name;
        std::function<void()> Damage;
        QString Reason;
    } cases[] = {
        {"a setting refused",
         [&] {
             QFile f(conf);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("shared_buffers = 'lots'\n");
         },
         "FATAL: configuration file \"" + conf + "\" contains errors"},
        {"write-ahead log gone",
         [&] {
             QFile f(conf);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(settings);
             f.close();
             QDir wal(cluster.DataFolder() + "pg_wal");
             for (const QString& segment : wal.entryList({"0*"}, QDir::Files)) ASSERT_TRUE(wal.remove(segment));
         },
         "PANIC: could not locate a valid checkpoint record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Ui.Requests.clear();
        c.Damage();
        auto w = Make({}, {500, 5, 120000});
        ASSERT_TRUE(Run(*w, 120000));
        ASSERT_EQ(Messages().size(), 1) << Messages().join(" | ").toStdString();
        EXPECT_EQ(Messages()[0], "Unable to launch postgres database: " + c.Reason + "; the server's log is " +
                                     cluster.LogFile());
        EXPECT_EQ(Urls().size(), 1u);
        EXPECT_TRUE(Started().isEmpty());
        EXPECT_FALSE(cluster.Running());
    }
    cluster.Kill();
}

// The real launcher, as a user starts it: each failure before its event loop
// runs shows its message and the launcher ends once that is answered.
TEST_F(Launcher, RealLauncherEndsAfterAFailureMessage) {
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs xdotool and a display";
    const QString launcher = Dir() + "o4server";
    const struct {
        const char* Name;
        bool DbFolder;
        bool RootOnly; // the server's user is another only under root
    } cases[] = {{"no db folder", false, false}, {"a cluster that cannot be made", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.RootOnly && getuid() != 0) continue;
        SetUp();
        if (c.DbFolder) QDir().mkpath(DbFolder());
        // The folder above the program folder stays closed to the server's user.
        QFile::setPermissions(QFileInfo(Dir() + "..").canonicalFilePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        SetSetting("Database/Engine", "server");
        QFile::remove(launcher);
        ASSERT_TRUE(QFile::copy(o4test::BuildBinDir() + "o4server", launcher));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        p.setProcessEnvironment(env);
        p.start(launcher, {});
        ASSERT_TRUE(p.waitForStarted());
        // Each window the launcher shows is answered with Return.
        int answered = 0;
        for (int i = 0; i < 150 && p.state() != QProcess::NotRunning; ++i) {
            QProcess search;
            search.start(xdotool, {"search", "--onlyvisible", "--pid", QString::number(p.processId())});
            search.waitForFinished(5000);
            for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
                if (id.trimmed().isEmpty()) continue;
                QProcess::execute(xdotool, {"key", "--window", QString::fromLatin1(id.trimmed()), "Return"});
                ++answered;
            }
            p.waitForFinished(200);
        }
        const bool ended = p.state() == QProcess::NotRunning || p.waitForFinished(1000);
        if (!ended) p.kill();
        // A key whose window went between press and release must not stay
        // down for the other tests on this display.
        QProcess::execute(xdotool, {"keyup", "Return"});
        EXPECT_TRUE(ended) << "the launcher stays after its message";
        EXPECT_GT(answered, 0) << "no message shown";
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(TFServerMain::ClusterFolder() + "PG_VERSION"));
        p.waitForFinished(1000);
    }
}

// --- first use --------------------------------------------------------------

TEST_F(Launcher, FirstUseNoticeShownOnceAndFirstUseWrittenFalse) {
    o4::TWinRegistry().WriteBool("User", "FirstUse", true);
    Install();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Ui.Requests.clear();
        auto w = Make();
        ASSERT_TRUE(Run(*w));
        const auto dialogs = Of(TUiRequestKind::Dialog);
        ASSERT_EQ(dialogs.size(), run == 0 ? 1u : 0u);
        if (run == 0) {
            EXPECT_EQ(dialogs[0].Caption, "OrovaleIV First Use");
            EXPECT_EQ(Ui.Requests.front().Kind, TUiRequestKind::Dialog) << "the notice comes first";
        }
        EXPECT_FALSE(o4::TWinRegistry().ReadBool("User", "FirstUse", true));
        EXPECT_EQ(Started(), QStringList{MainProgram()});
    }
}

TEST_F(Launcher, MissingFirstUseValueCountsAsFirstRun) {
    QSettings s = Store();
    s.clear();
    s.sync();
    Install();
    auto w = Make();
    ASSERT_TRUE(Run(*w));
    EXPECT_EQ(Of(TUiRequestKind::Dialog).size(), 1u);
    EXPECT_FALSE(o4::TWinRegistry().ReadBool("User", "FirstUse", true));
}

// --- window and settings ----------------------------------------------------

TEST_F(Launcher, WindowLooksLikeASplash) {
    auto w = Make();
    EXPECT_EQ(w->size(), QSize(640, 225));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->LabelLoading->text(), "Loading Database ");
    EXPECT_EQ(w->LabelLaunching->text(), "Launching Flash Filer database server");
    EXPECT_TRUE(w->LabelLaunching->font().bold());
    EXPECT_NEAR(w->windowOpacity(), 204.0 / 255.0, 0.01);
    EXPECT_TRUE(w->mask().contains(QPoint(320, 112))) << "the picture shows, only black is see-through";
    EXPECT_TRUE(SystemVersionSupported());
}

TEST(LauncherSettings, EngineSetting) {
    const struct {
        const char* Value;
        bool Server;
    } cases[] = {{nullptr, false}, {"embedded", false}, {"server", true}, {" Server ", true}, {"servers", false}};
    for (const auto& c : cases) {
        QSettings s = Store();
        s.remove("Database/Engine");
        if (c.Value) s.setValue("Database/Engine", c.Value);
        s.sync();
        EXPECT_EQ(o4launcher::UsesDatabaseServer(), c.Server) << (c.Value ? c.Value : "(missing)");
    }
    EXPECT_EQ(o4launcher::HelpPageUrl(), DefaultHelp);
}

} // namespace
