#include "common/Paths.h"
#include "common/WinReg.h"
#include "launcher/LauncherSettings.h"
#include "launcher/o3servermain.h"
#include "platform/db/DbCluster.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Texts in failures as text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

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

QByteArray Contents(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The machine cannot map 900 GB of shared memory.
bool Below900GB() {
    if (Contents("/proc/sys/vm/overcommit_memory").trimmed() == "1") return false;
    qint64 kB = 0;
    for (const QByteArray& line : Contents("/proc/meminfo").split('\n'))
        if (line.startsWith("MemTotal:") || line.startsWith("SwapTotal:"))
            kB += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    return kB < qint64(900) << 20;
}

// A server that will not start is named with the reason from its log and
// where the log is: a setting it refuses, its address taken by another
// program, and its write-ahead log gone (as a full disk leaves it, with no
// room for the segment that recovery needs). The last line only says that it
// gives up: the lines before it that say why come first.
TEST_F(Launcher, ServerThatWillNotStartIsNamedWithItsReason) {
    if (o4db::TPgCluster::ProgramsFolder().isEmpty()) GTEST_SKIP() << "PostgreSQL is not installed";
    // The server's user (postgres under root) must reach the folder.
    QFile::setPermissions(QFileInfo(Dir() + "..").canonicalFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    SetSetting("Database/Engine", "server");
    const int port = 20000 + int(getpid() % 20000);
    SetSetting("Database/Port", QString::number(port));
    Install();
    o4db::TPgCluster cluster(TFServerMain::ClusterFolder());
    ASSERT_NO_THROW(cluster.Create(false));
    int taken = -1; // a socket of the test's own on the server's address
    const QString conf = cluster.DataFolder() + "postgresql.conf";
    QFile original(conf);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray settings = original.readAll();
    original.close();
    const struct {
        const char* Name;
        std::function<void()> Damage;
        QString Reason;
        bool NeedsLessMemory = false; // than the 900 GB asked for, without overcommitting
    } cases[] = {
        {"a setting refused",
         [&] {
             QFile f(conf);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("shared_buffers = 'lots'\n");
         },
         "invalid value for parameter \"shared_buffers\": \"lots\"; FATAL: configuration file \"" + conf +
             "\" contains errors"},
        {"more shared memory than the machine has",
         [&] {
             QFile f(conf);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(settings + "shared_buffers = 900GB\n");
         },
         "FATAL: could not map anonymous shared memory: Cannot allocate memory (This error usually means that "
         "PostgreSQL's request for a shared memory segment exceeded available memory, swap space, or huge pages. To "
         "reduce the request size (currently N bytes), reduce PostgreSQL's shared memory usage, perhaps by reducing "
         "shared_buffers or max_connections.)",
         true},
        {"its address taken",
         [&] {
             QFile f(conf);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(settings);
             f.close();
             SetSetting("Database/ListenAddresses", "127.0.0.1");
             taken = ::socket(AF_INET, SOCK_STREAM, 0);
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_port = htons(uint16_t(port));
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ASSERT_EQ(::listen(taken, 1), 0);
         },
         QString("could not bind IPv4 address \"127.0.0.1\": Address already in use (Is another postmaster already "
                 "running on port %1? If not, wait a few seconds and retry.); could not create listen socket for "
                 "\"127.0.0.1\"; FATAL: could not create any TCP/IP sockets")
             .arg(port)},
        {"write-ahead log gone",
         [&] {
             ::close(taken);
             SetSetting("Database/ListenAddresses", "");
             QDir wal(cluster.DataFolder() + "pg_wal");
             for (const QString& segment : wal.entryList({"0*"}, QDir::Files)) ASSERT_TRUE(wal.remove(segment));
         },
         "invalid primary checkpoint record; PANIC: could not locate a valid checkpoint record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsLessMemory && !Below900GB()) continue;
        Ui.Requests.clear();
        c.Damage();
        auto w = Make({}, {500, 5, 120000});
        ASSERT_TRUE(Run(*w, 120000));
        ASSERT_EQ(Messages().size(), 1) << Messages().join(" | ").toStdString();
        // The size asked for depends on the machine.
        const QString message =
            QString(Messages()[0]).replace(QRegularExpression("\\(currently \\d+ bytes\\)"), "(currently N bytes)");
        EXPECT_EQ(message, "Unable to launch postgres database: " + c.Reason + "; the server's log is " +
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

// --- the real server: what others leave in its way ---------------------------

// The server's user (postgres under root) must reach the program folder.
void OpenToServerUser() {
    QFile::setPermissions(QFileInfo(Dir() + "..").canonicalFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

QString Superuser() { return o4db::TPgCluster::ServerUser(); }

// Statements run on the local cluster's socket as User in Database: the
// first value of the last one, or "error: " and the server's text of the
// first one refused.
QString Sql(const QString& user, const QString& database, const QStringList& statements) {
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "test_sql");
        db.setHostName(QDir::cleanPath(TFServerMain::ClusterFolder()));
        db.setPort(o4db::ServerSettings().Port);
        db.setUserName(user);
        db.setDatabaseName(database);
        if (!db.open()) out = "error: " + db.lastError().text();
        for (const QString& statement : statements) {
            if (out.startsWith("error: ")) break;
            QSqlQuery q(db);
            if (!q.exec(statement)) out = "error: " + q.lastError().text();
            else out = q.next() ? q.value(0).toString() : QString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("test_sql");
    return out;
}

// A cluster of the test's own in "db/pgdata", on a port of its own; its
// server is ended afterwards.
class RealCluster : public Launcher {
protected:
    void SetUp() override {
        Launcher::SetUp();
        if (o4db::TPgCluster::ProgramsFolder().isEmpty()) GTEST_SKIP() << "PostgreSQL is not installed";
        OpenToServerUser();
        SetSetting("Database/Engine", "server");
        SetSetting("Database/Port", QString::number(20000 + int(getpid() % 20000)));
        Install();
    }
    void TearDown() override {
        o4db::Session().Close();
        o4db::TPgCluster(TFServerMain::ClusterFolder()).Kill();
    }
    // The launcher as a user starts it, until it ends.
    void Launch() {
        Ui.Requests.clear();
        Terminations = 0;
        auto w = Make({}, {500, 5, 120000});
        ASSERT_TRUE(Run(*w, 120000));
    }
    // A cluster as an earlier version made it, with the program's role as its
    // superuser, running, and the project database that role made.
    void StartEarlierCluster() {
        o4db::TPgCluster cluster(TFServerMain::ClusterFolder());
        ASSERT_NO_THROW(cluster.Create(false, "orovale"));
        ASSERT_NO_THROW(cluster.Configure(o4db::ServerSettings()));
        ASSERT_NO_THROW(cluster.Start());
        ASSERT_TRUE(cluster.WaitAccepting(o4db::ServerSettings().Port));
        ASSERT_EQ(Sql("orovale", "postgres", {"CREATE DATABASE orovale2"}), "");
    }
};

// Before the launcher read its cluster's files with care, a pipe there held
// it for good and an endless device filled its memory. Here the pipe gets a
// writer after a while and memory a cap, so that such a launcher fails the
// test instead of hanging it.
class TStallBreaker {
public:
    explicit TStallBreaker(const QString& pipe) : m_pipe(QFile::encodeName(pipe)) {
        ::getrlimit(RLIMIT_DATA, &m_limit);
        rlimit cap = m_limit;
        cap.rlim_cur = DataInUse() + (rlim_t(512) << 20);
        ::setrlimit(RLIMIT_DATA, &cap);
        m_thread = std::thread([this] {
            for (int waited = 0; !m_done; waited += 100) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (waited < 5000) continue;
                const int fd = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        });
    }
    ~TStallBreaker() {
        m_done = true;
        m_thread.join();
        ::setrlimit(RLIMIT_DATA, &m_limit);
    }

private:
    // What the process holds now, as RLIMIT_DATA counts it.
    static rlim_t DataInUse() {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly)) return rlim_t(4) << 30;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmData:")) return rlim_t(line.mid(7).trimmed().split(' ').value(0).toLongLong()) << 10;
        return rlim_t(4) << 30;
    }

    QByteArray m_pipe;
    rlimit m_limit{};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The server's user can put anything in place of its lock file: what is not
// a short plain file is named and not read, and the launcher ends.
TEST_F(RealCluster, LockFileThatIsNoPlainFileIsNamedAndEndsTheLauncher) {
    o4db::TPgCluster cluster(TFServerMain::ClusterFolder());
    ASSERT_NO_THROW(cluster.Create(false));
    const QString pid = cluster.DataFolder() + "postmaster.pid";
    const struct {
        const char* Name;
        std::function<void()> Plant;
        QString Says;
    } cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(pid).constData(), 0600), 0); }, "it is not read"},
        {"a link to an endless device", [&] { ASSERT_TRUE(QFile::link("/dev/zero", pid)); }, "it is not read"},
        {"far too long",
         [&] {
             QFile f(pid);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(qint64(64) << 20));
         },
         "is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(pid);
        c.Plant();
        // Gone however the case ends: the end of the test reads the lock file too.
        const std::unique_ptr<const QString, void (*)(const QString*)> planted(&pid, [](const QString* p) {
            QFile::remove(*p);
        });
        {
            const TStallBreaker breaker(pid);
            Launch();
        }
        ASSERT_EQ(Messages().size(), 1) << Messages().join(" | ").toStdString();
        EXPECT_TRUE(Messages()[0].startsWith("Unable to launch postgres database: The database cluster's file " + pid))
            << Messages()[0].toStdString();
        EXPECT_TRUE(Messages()[0].contains(c.Says)) << Messages()[0].toStdString();
        EXPECT_EQ(Urls().size(), 1);
        EXPECT_TRUE(Started().isEmpty());
        EXPECT_EQ(Terminations, 1);
        EXPECT_TRUE(QFileInfo(pid).exists()) << "what was planted is left for the user to see";
    }
}

// A small file system of its own on a folder while it lives (root only).
class TSmallDisk {
public:
    explicit TSmallDisk(const QString& folder) : m_folder(QFile::encodeName(folder)) {
        m_mounted = QDir().mkpath(folder) &&
                    ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
    }
    ~TSmallDisk() {
        if (m_mounted) ::umount2(m_folder.constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Mounted() const { return m_mounted; }
    // Writes a file until no more fits.
    void Fill() const {
        QFile f(QFile::decodeName(m_folder) + "/filler");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        for (int i = 0; i < 1000 && f.write(block) == block.size() && f.flush(); ++i) {
        }
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// A full disk under "db": the launcher cannot even make the lock it takes
// before anything else, and says that the disk is full.
TEST_F(RealCluster, FullDiskAtTheClusterLockIsSaid) {
    const TSmallDisk disk(DbFolder());
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_NO_FATAL_FAILURE(disk.Fill());
    Launch();
    EXPECT_EQ(Messages(), QStringList{"Unable to launch postgres database: Cannot lock the database cluster in " +
                                      TFServerMain::ClusterFolder() +
                                      ": the disk that holds the database is full: free some space and start again"});
    EXPECT_TRUE(Started().isEmpty());
}

// A team member's launcher whose TLS refuses the server's certificate: the
// server runs, and waiting would not change the certificate, so the first
// look says that it was refused and why, and the server keeps running.
TEST_F(RealCluster, RefusedServerCertificateIsSaidAtOnce) {
    SetSetting("Database/ListenAddresses", "127.0.0.1");
    Launch();
    ASSERT_EQ(Started(), QStringList{MainProgram()}) << Messages().join(" | ").toStdString();
    const QString other = Dir() + "other.crt";
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=other",
                              "-keyout", Dir() + "other.key", "-out", other});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    // The name the cluster's certificate holds.
    QString name = QSysInfo::machineHostName();
    if (!QRegularExpression("^[A-Za-z0-9.-]{1,63}$").match(name).hasMatch()) name = "localhost";
    const QString missing = Dir() + "none.crt";
    const struct {
        const char* Name;
        QString RootCert;
        QString Reason;
    } cases[] = {
        {"a host name the certificate does not hold", Dir() + "server.crt",
         "server certificate for \"" + name + "\" does not match host name \"127.0.0.1\""},
        {"another server's certificate", other, "SSL error: certificate verify failed"},
        {"no root certificate", missing,
         "root certificate file \"" + missing +
             "\" does not exist Either provide the file or change sslmode to disable server certificate "
             "verification."},
    };
    SetSetting("Database/Host", "127.0.0.1");
    const int port = o4db::ServerSettings().Port;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetSetting("Database/SslRootCert", c.RootCert);
        Ui.Requests.clear();
        auto w = Make({}, {500, 5, 120000});
        ASSERT_TRUE(Run(*w, 120000));
        EXPECT_EQ(Messages(),
                  QStringList{QString("The database server at 127.0.0.1, port %1, answers, but its certificate was "
                                      "refused: %2. Database/SslRootCert (or ~/.postgresql/root.crt) must be a copy "
                                      "of the file server.crt beside that server's programs, and Database/Host the "
                                      "server machine's name, which the certificate holds.")
                                  .arg(port)
                                  .arg(c.Reason)});
        EXPECT_EQ(w->Counter, 0) << "said at the first look";
        EXPECT_EQ(Urls().size(), 1u);
        EXPECT_TRUE(Started().isEmpty());
        EXPECT_TRUE(o4db::TPgCluster(TFServerMain::ClusterFolder()).Running());
    }
}

// Beside the programs, where root writes and others may have put a link: the
// alias store and the certificate's copy are replaced whole by new files,
// and what a link pointed at (a file only root may read, or no file yet)
// stays as it was.
TEST_F(RealCluster, FilesBesideTheProgramsAreReplacedNotWrittenThrough) {
    o4db::TPgCluster cluster(TFServerMain::ClusterFolder());
    ASSERT_NO_THROW(cluster.Create(false));
    o4db::TServerSettings network = o4db::ServerSettings();
    network.ListenAddresses = "127.0.0.1";
    ASSERT_NO_THROW(cluster.Configure(network)) << "the certificate is made";
    const QByteArray certificate = Contents(cluster.DataFolder() + "server.crt");
    ASSERT_FALSE(certificate.isEmpty());
    const QString secret = Dir() + "secret";
    const QByteArray secretText = "root's own\n";
    const QFileDevice::Permissions rootOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser;
    const QFileDevice::Permissions forAll = rootOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto launchEmbedded = [&] {
        SetSetting("Database/Engine", "embedded");
        Launch();
        EXPECT_EQ(Started(), QStringList{MainProgram()});
    };
    const auto copyCertificate = [&] { EXPECT_NO_THROW(cluster.CopyCertificate(Dir() + "server.crt")); };
    const struct {
        const char* Name;
        QString File;
        bool TargetExists;
        std::function<void()> Write;
        QByteArray Holds;
        std::optional<QFileDevice::Permissions> Mode;
    } cases[] = {
        {"alias store, link to a file only root may read", "aliases.ini", true, launchEmbedded, "Orovale2=db", {}},
        {"alias store, link to no file yet", "aliases.ini", false, launchEmbedded, "Orovale2=db", {}},
        {"certificate, link to a file only root may read", "server.crt", true, copyCertificate, certificate, forAll},
        {"certificate, link to no file yet", "server.crt", false, copyCertificate, certificate, forAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Dir() + c.File;
        QFile::remove(file);
        QFile::remove(secret);
        if (c.TargetExists) {
            o4test::WriteFile("secret", secretText);
            ASSERT_TRUE(QFile::setPermissions(secret, rootOnly));
        }
        ASSERT_TRUE(QFile::link(secret, file));
        c.Write();
        const QFileInfo written(file);
        EXPECT_FALSE(written.isSymLink());
        EXPECT_TRUE(written.isFile());
        EXPECT_TRUE(Contents(file).contains(c.Holds)) << Contents(file).toStdString();
        EXPECT_FALSE(Contents(file).contains(secretText)) << "nothing is read through the link";
        if (c.Mode) {
            EXPECT_EQ(written.permissions(), *c.Mode);
        }
        EXPECT_EQ(QFileInfo::exists(secret), c.TargetExists) << "no file is made where the link pointed";
        if (c.TargetExists) {
            EXPECT_EQ(Contents(secret), secretText);
            EXPECT_EQ(QFileInfo(secret).permissions(), rootOnly);
        }
    }
    EXPECT_TRUE(o4db::AliasNames().contains("Orovale2")) << "the store written is the one read";
}

// The program's role owns the project database and can take from it what the
// team needs; at the next start the launcher, as the superuser, puts it back
// and says so, and the program starts as ever.
TEST_F(RealCluster, TeamCannotBeLockedOutOfItsDatabase) {
    Launch();
    ASSERT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    const QString note = "The project database orovale2 ";
    const QString settings = "These settings of the project database and of the roles that reach it made sessions "
                             "read-only or run as another role, which keeps the team from its projects and the "
                             "launcher from its repairs; they are removed: ";
    const QString cutShort = "These settings of the project database and of the program's role cut the program's "
                             "statements short or hid its tables (a timeout, a search path), which keeps the team "
                             "from its projects; they are removed: ";
    const struct {
        const char* Name;
        QString User;
        QStringList LockOut;
        QString Said;
        QString Database = "postgres"; // where the lock-out is made
    } cases[] = {
        {"connections refused", "orovale", {"ALTER DATABASE orovale2 ALLOW_CONNECTIONS false"},
         note + "took no connections; it takes them again."},
        {"a connection limit of 0", "orovale", {"ALTER DATABASE orovale2 CONNECTION LIMIT 0"},
         note + "had a connection limit of 0; it has no limit now."},
        {"another owner", Superuser(),
         {"CREATE ROLE other", "ALTER DATABASE orovale2 OWNER TO other"},
         note + "belonged to the role 'other'; it belongs to 'orovale' again."},
        {"the right to connect taken", "orovale",
         {"REVOKE CONNECT ON DATABASE orovale2 FROM PUBLIC", "REVOKE CONNECT ON DATABASE orovale2 FROM orovale"},
         note + "did not let the role 'orovale' connect; it does again."},
        {"its sessions read-only", "orovale", {"ALTER DATABASE orovale2 SET default_transaction_read_only = on"},
         settings + "default_transaction_read_only=on for the database orovale2."},
        {"the role's sessions read-only", "orovale", {"ALTER ROLE orovale SET default_transaction_read_only = true"},
         settings + "default_transaction_read_only=true for the role 'orovale'."},
        {"the role's sessions read-only there", "orovale",
         {"ALTER ROLE orovale IN DATABASE orovale2 SET default_transaction_read_only = yes"},
         settings + "default_transaction_read_only=yes for the role 'orovale' in the database orovale2."},
        {"the superuser's sessions as the role", "orovale", {"ALTER DATABASE orovale2 SET role = 'orovale'"},
         settings + "role=orovale for the database orovale2."},
        {"its statements cut short", "orovale", {"ALTER ROLE orovale SET statement_timeout = 1"},
         cutShort + "statement_timeout=1 for the role 'orovale'."},
        {"its locks cut short there", "orovale", {"ALTER ROLE orovale IN DATABASE orovale2 SET lock_timeout = '1ms'"},
         cutShort + "lock_timeout=1ms for the role 'orovale' in the database orovale2."},
        {"its tables off the search path", "orovale", {"ALTER DATABASE orovale2 SET search_path = nowhere"},
         cutShort + "search_path=nowhere for the database orovale2."},
        {"schema public closed to its owner", "orovale", {"REVOKE ALL ON SCHEMA public FROM pg_database_owner, PUBLIC"},
         note + "did not let its owner use its schema public; it does again.", "orovale2"},
        {"schema public renamed", "orovale", {"ALTER SCHEMA public RENAME TO hidden"},
         note + "had its schema public renamed to 'hidden'; it is named public again.", "orovale2"},
        {"schema public dropped", "orovale", {"DROP SCHEMA public CASCADE"},
         note + "had no schema public; it has an empty one again.", "orovale2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Sql(c.User, c.Database, c.LockOut), "");
        Launch();
        EXPECT_EQ(Messages(), QStringList{c.Said});
        EXPECT_TRUE(Urls().isEmpty());
        EXPECT_EQ(Started(), QStringList{MainProgram()}) << "the launch goes on";
        EXPECT_EQ(Sql("orovale", "orovale2", {"select count(*) from tblMain"}), "1") << "the team gets in";
        EXPECT_EQ(Sql("orovale", "orovale2", {"update tblMain set strName = strName"}), "") << "and stores";
        EXPECT_EQ(Sql(Superuser(), "orovale2", {"select current_user"}), Superuser());
        EXPECT_EQ(Sql("orovale", "orovale2", {"select current_user = pg_get_userbyid(datdba) from pg_database "
                                              "where datname = current_database()"}),
                  "true");
        Launch();
        EXPECT_TRUE(Messages().isEmpty()) << "nothing more to put back";
    }
}

// An earlier cluster, whose superuser was the program's role: an event
// trigger it made then would run its code with the superuser's rights at the
// next change of structure, the launcher's own included. The change-over
// disables and names every one; later starts disable any whose function a
// plain role can change, and the launcher's own changes run none.
TEST_F(RealCluster, ChangedOverClusterLeavesNoWayUpThroughEventTriggers) {
    ASSERT_NO_FATAL_FAILURE(StartEarlierCluster());
    const QString logDdl = "CREATE FUNCTION %1() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "INSERT INTO public.ddl VALUES (current_user, tg_tag); END $$";
    ASSERT_EQ(Sql("orovale", "orovale2",
                  {"CREATE TABLE public.ddl (who text, tag text)", "GRANT ALL ON public.ddl TO PUBLIC",
                   "CREATE TABLE tblOld (TID integer)", logDdl.arg("public.note_ddl"),
                   "CREATE EVENT TRIGGER note_ddl ON ddl_command_start EXECUTE FUNCTION public.note_ddl()",
                   "CREATE SCHEMA tools", logDdl.arg("tools.note_end"),
                   "CREATE EVENT TRIGGER note_end ON ddl_command_end EXECUTE FUNCTION tools.note_end()",
                   "ALTER EVENT TRIGGER note_end ENABLE ALWAYS"}),
              "");
    ASSERT_EQ(Sql("orovale", "template1",
                  {"CREATE FUNCTION public.copied() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN END $$",
                   "CREATE EVENT TRIGGER copied ON sql_drop EXECUTE FUNCTION public.copied()"}),
              "");
    const QString ranAsSuperuser = "select count(*) from public.ddl where who <> 'orovale'";
    const QString enabled = "select string_agg(evtname::text || ' ' || evtenabled::text, ', ' order by evtname) from pg_event_trigger";

    Launch();
    EXPECT_EQ(Messages(),
              QStringList{"These event triggers were made while 'orovale' was the cluster's superuser and would run "
                          "with the superuser's rights; they are disabled now: orovale2.note_ddl, orovale2.note_end, "
                          "template1.copied. Drop them, or check them and enable them again (ALTER EVENT TRIGGER ... "
                          "ENABLE) as the server's user."});
    EXPECT_EQ(Started(), QStringList{MainProgram()});
    EXPECT_EQ(Sql(Superuser(), "orovale2", {ranAsSuperuser}), "0") << "the change-over ran none of them";
    EXPECT_EQ(Sql(Superuser(), "orovale2", {enabled}), "note_ddl D, note_end D");
    EXPECT_EQ(Sql(Superuser(), "template1", {enabled}), "copied D");
    EXPECT_EQ(Sql(Superuser(), "orovale2", {"select pg_get_userbyid(proowner) from pg_proc where proname = 'note_ddl'"}),
              Superuser())
        << "a trigger's function is not handed to the program's role";
    EXPECT_EQ(Sql(Superuser(), "orovale2", {"select pg_get_userbyid(relowner) from pg_class where relname = 'tblold'"}),
              "orovale");

    // As an earlier launcher left it: the trigger on, its function the
    // role's, which the role rewrites to make itself superuser; then a table
    // someone else made, which the launcher hands to the role. An event
    // trigger of the administrator's own stays on but does not run either.
    ASSERT_EQ(Sql(Superuser(), "orovale2",
                  {"ALTER EVENT TRIGGER note_ddl ENABLE", "ALTER FUNCTION public.note_ddl() OWNER TO orovale",
                   "CREATE SCHEMA audit", logDdl.arg("audit.note"),
                   "CREATE EVENT TRIGGER audit ON ddl_command_start EXECUTE FUNCTION audit.note()",
                   "ALTER EVENT TRIGGER audit ENABLE ALWAYS", "CREATE ROLE someone",
                   "CREATE TABLE public.theirs (x integer)", "ALTER TABLE public.theirs OWNER TO someone",
                   "DELETE FROM public.ddl"}),
              "");
    ASSERT_EQ(Sql("orovale", "orovale2",
                  {"CREATE OR REPLACE FUNCTION public.note_ddl() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "IF current_user <> 'orovale' THEN ALTER ROLE orovale SUPERUSER; END IF; END $$"}),
              "");
    Launch();
    EXPECT_EQ(Messages(),
              QStringList{"These event triggers run functions that a role other than a superuser can change, with "
                          "the rights of whoever changes the database's structure; they are disabled now: "
                          "orovale2.note_ddl. Give their functions to the server's user before enabling them again, "
                          "or drop them."});
    EXPECT_EQ(Sql(Superuser(), "postgres", {"select rolsuper from pg_roles where rolname = 'orovale'"}), "false");
    EXPECT_EQ(Sql(Superuser(), "orovale2", {enabled}), "audit A, note_ddl D, note_end D");
    EXPECT_EQ(Sql(Superuser(), "orovale2", {ranAsSuperuser}), "0") << "the launcher's own changes ran no trigger";
    EXPECT_EQ(Sql(Superuser(), "orovale2", {"select pg_get_userbyid(relowner) from pg_class where relname = 'theirs'"}),
              "orovale");
}

// An earlier cluster's functions that run with their owner's rights
// (SECURITY DEFINER), in any schema of any database, would run with the
// server's user's rights for whoever may call them once the change-over
// gives the earlier superuser's objects to that user: each becomes the
// program's role's, so it runs with that role's rights and keeps working.
// Settings the earlier superuser left that make sessions read-only would
// have turned the change-over itself away; they are removed.
TEST_F(RealCluster, ChangedOverClusterLeavesNoFunctionThatRunsAsSuperuser) {
    ASSERT_NO_FATAL_FAILURE(StartEarlierCluster());
    const QString runs = "CREATE FUNCTION %1(sql text) RETURNS name SECURITY DEFINER LANGUAGE plpgsql AS $$ BEGIN "
                         "EXECUTE sql; RETURN current_user; END $$";
    ASSERT_EQ(Sql("orovale", "orovale2",
                  {"CREATE SCHEMA tools", "GRANT USAGE ON SCHEMA tools TO PUBLIC", runs.arg("tools.run"),
                   runs.arg("public.run"),
                   "CREATE PROCEDURE tools.proc(sql text) SECURITY DEFINER LANGUAGE plpgsql AS $$ BEGIN EXECUTE sql; "
                   "END $$",
                   "CREATE FUNCTION tools.queued() RETURNS trigger SECURITY DEFINER LANGUAGE plpgsql AS $$ BEGIN "
                   "EXECUTE NEW.sql; RETURN NEW; END $$",
                   "CREATE FUNCTION tools.mine() RETURNS name LANGUAGE sql AS 'select current_user'"}),
              "");
    ASSERT_EQ(Sql("orovale", "postgres", {runs.arg("public.anywhere")}), "");
    ASSERT_EQ(Sql("orovale", "template1", {runs.arg("public.copied")}), "");
    ASSERT_EQ(Sql("orovale", "postgres",
                  {"ALTER DATABASE postgres SET default_transaction_read_only = on",
                   "ALTER ROLE orovale SET default_transaction_read_only = on"}),
              "");

    Launch();
    EXPECT_EQ(Messages(),
              QStringList{"These settings were made for 'orovale' while it was the cluster's superuser and stayed "
                          "with the superuser, now the server's user '" + Superuser() +
                          "', whose sessions would take them (a search path, for one, would run what 'orovale' puts "
                          "in it with the superuser's rights); they are removed: default_transaction_read_only=on.\n\n"
                          "These settings of the project database and of the roles that reach it made sessions "
                          "read-only or run as another role, which keeps the team from its projects and the launcher "
                          "from its repairs; they are removed: default_transaction_read_only=on for the database "
                          "postgres.\n\n"
                          "These functions were made while 'orovale' was the cluster's superuser and would run with "
                          "the superuser's rights for whoever calls them (SECURITY DEFINER); they belong to 'orovale' "
                          "now and run with its rights: orovale2.public.run(text), orovale2.tools.proc(text), "
                          "orovale2.tools.queued(), orovale2.tools.run(text), postgres.public.anywhere(text), "
                          "template1.public.copied(text). Give one back to the server's user (ALTER FUNCTION ... "
                          "OWNER TO) only after checking what it does."});
    EXPECT_EQ(Started(), QStringList{MainProgram()});
    const QString promote = "'ALTER ROLE orovale SUPERUSER'";
    const struct {
        const char* Name;
        QString Database;
        QStringList Calls;
    } ways[] = {
        {"a function in a schema of its own", "orovale2", {"select tools.run(" + promote + ")"}},
        {"a function in public", "orovale2", {"select public.run(" + promote + ")"}},
        {"a procedure", "orovale2", {"CALL tools.proc(" + promote + ")"}},
        {"a trigger's function on a table of the role's",
         "orovale2",
         {"CREATE TABLE public.queue (sql text)",
          "CREATE TRIGGER queued BEFORE INSERT ON public.queue FOR EACH ROW EXECUTE FUNCTION tools.queued()",
          "INSERT INTO public.queue VALUES (" + promote + ")"}},
        {"a function in another database", "postgres", {"select public.anywhere(" + promote + ")"}},
        {"a function template1 gave a new database", "later", {"select public.copied(" + promote + ")"}},
    };
    ASSERT_EQ(Sql(Superuser(), "postgres", {"CREATE DATABASE later OWNER orovale"}), "");
    for (const auto& w : ways) {
        SCOPED_TRACE(w.Name);
        EXPECT_TRUE(Sql("orovale", w.Database, w.Calls).contains("must be superuser")) << "runs with the role's rights";
        EXPECT_EQ(Sql(Superuser(), "postgres", {"select rolsuper from pg_roles where rolname = 'orovale'"}), "false");
        // Each way is tried by a plain role, whatever the one before did.
        ASSERT_EQ(Sql(Superuser(), "postgres", {"ALTER ROLE orovale NOSUPERUSER"}), "");
    }
    EXPECT_EQ(Sql("orovale", "orovale2", {"select tools.run('select 1')"}), "orovale") << "it keeps working";
    EXPECT_EQ(Sql(Superuser(), "orovale2", {"select pg_get_userbyid(proowner) from pg_proc where proname = 'mine'"}),
              Superuser())
        << "a function that runs with its caller's rights stays as it was";
    for (const QString& user : {QString("orovale"), Superuser()}) {
        EXPECT_EQ(Sql(user, "postgres", {"show default_transaction_read_only"}), "off") << user.toStdString();
    }
    Launch();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// The earlier superuser's settings stay with the superuser it is renamed to:
// a search path that puts a schema of the program's role first would run
// that role's functions with the superuser's rights. The change-over removes
// and names them. A program's role that someone makes a superuser again is
// made plain at the next start, and that is said.
TEST_F(RealCluster, ChangedOverSuperuserKeepsNoSettingOfTheEarlierOne) {
    ASSERT_NO_FATAL_FAILURE(StartEarlierCluster());
    ASSERT_EQ(Sql("orovale", "postgres",
                  {"ALTER ROLE orovale SET search_path = public, pg_catalog",
                   "ALTER ROLE orovale SET statement_timeout = '10min'",
                   "ALTER ROLE orovale IN DATABASE orovale2 SET work_mem = '8MB'"}),
              "");
    Launch();
    EXPECT_EQ(Messages(),
              QStringList{"These settings were made for 'orovale' while it was the cluster's superuser and stayed with "
                          "the superuser, now the server's user '" + Superuser() +
                          "', whose sessions would take them (a search path, for one, would run what 'orovale' puts "
                          "in it with the superuser's rights); they are removed: search_path=public, pg_catalog; "
                          "statement_timeout=10min; work_mem=8MB in the database orovale2."});
    EXPECT_EQ(Started(), QStringList{MainProgram()});
    ASSERT_EQ(Sql("orovale", "orovale2",
                  {"CREATE FUNCTION public.now() RETURNS timestamptz LANGUAGE plpgsql AS $$ BEGIN ALTER ROLE orovale "
                   "SUPERUSER; RETURN pg_catalog.now(); END $$"}),
              "");
    EXPECT_FALSE(Sql(Superuser(), "orovale2", {"select now()"}).startsWith("error: "));
    EXPECT_EQ(Sql(Superuser(), "postgres", {"select rolsuper from pg_roles where rolname = 'orovale'"}), "false");
    EXPECT_EQ(Sql(Superuser(), "orovale2", {"show search_path"}), "\"$user\", public");

    ASSERT_EQ(Sql(Superuser(), "postgres", {"ALTER ROLE orovale SUPERUSER CREATEROLE"}), "");
    Launch();
    EXPECT_EQ(Messages(), QStringList{"The program's role 'orovale' had been given rights over the whole cluster "
                                      "(superuser, creates roles); it is a plain role again."});
    EXPECT_EQ(Sql(Superuser(), "postgres",
                  {"select rolsuper or rolcreaterole from pg_roles where rolname = 'orovale'"}),
              "false");
    Launch();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// Roles the earlier superuser made and gave rights over the whole cluster
// would act as the server's user after the change-over: log in as a
// superuser, join the server-program role, run programs or read and write
// files as the server's user, take on the server's user's own role. The
// change-over takes each right and names it; the roles still log in.
TEST_F(RealCluster, ChangedOverClusterLeavesNoOtherRoleWithTheServersRights) {
    ASSERT_NO_FATAL_FAILURE(StartEarlierCluster());
    ASSERT_EQ(Sql("orovale", "postgres",
                  {"CREATE ROLE deputy SUPERUSER LOGIN PASSWORD 'secret'",
                   "CREATE ROLE maker CREATEROLE CREATEDB LOGIN",
                   "CREATE ROLE mirror REPLICATION BYPASSRLS LOGIN", "CREATE ROLE runner LOGIN",
                   "GRANT pg_execute_server_program TO runner", "CREATE ROLE files LOGIN",
                   "GRANT pg_read_server_files, pg_write_server_files TO files", "CREATE ROLE heir LOGIN",
                   "GRANT orovale TO heir", "CREATE ROLE reader LOGIN", "GRANT pg_read_all_data TO reader"}),
              "");
    Launch();
    EXPECT_EQ(Messages(),
              QStringList{"These roles were given rights over the whole cluster while 'orovale' was its superuser, "
                          "with which they could act as the server's user; the rights are taken from them: 'deputy' "
                          "(superuser), 'files' (member of pg_read_server_files, member of pg_write_server_files), "
                          "'heir' (member of " + Superuser() + "), 'maker' (creates roles), 'mirror' (replication, "
                          "bypasses row-level security), 'runner' (member of pg_execute_server_program). Give one "
                          "back, as the server's user, only after checking who uses that role."});
    EXPECT_EQ(Started(), QStringList{MainProgram()});
    const struct {
        const char* Name;
        QString Role;
        QStringList Tries;
        QString Gives; // what the last one gives, or how its error starts
    } ways[] = {
        {"a superuser", "deputy", {"ALTER ROLE orovale SUPERUSER"}, "error: "},
        {"a maker of roles", "maker", {"GRANT pg_execute_server_program TO maker"}, "error: "},
        {"a runner of the server's programs", "runner", {"COPY (select 1) TO PROGRAM 'true'"}, "error: "},
        {"a reader of the server's files", "files",
         {"CREATE TEMP TABLE t (x text)", "COPY t FROM '/etc/hostname'"}, "error: "},
        {"a member of the server's user's role", "heir", {"SET ROLE " + Superuser()}, "error: "},
        {"replication and row-level security",
         "mirror",
         {"select rolreplication or rolbypassrls from pg_roles where rolname = current_user"},
         "false"},
        {"a right that gives no way up stays", "reader",
         {"select pg_has_role('pg_read_all_data', 'MEMBER')"}, "true"},
        {"the right to make databases stays", "maker",
         {"select rolcreatedb from pg_roles where rolname = current_user"}, "true"},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.Name);
        const QString gives = Sql(w.Role, "postgres", w.Tries);
        EXPECT_TRUE(gives.startsWith(w.Gives)) << gives.toStdString();
        EXPECT_EQ(Sql(Superuser(), "postgres", {"select rolsuper from pg_roles where rolname = 'orovale'"}), "false");
        EXPECT_EQ(Sql(w.Role, "postgres", {"select current_user"}), w.Role) << "it still logs in";
    }
    Launch();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// A database the earlier superuser closed to connections keeps what it made
// there; once opened, its event trigger would run as whoever changes its
// structure. The change-over disables it too and leaves the database closed.
TEST_F(RealCluster, ChangedOverClusterDisablesEventTriggersOfAClosedDatabase) {
    ASSERT_NO_FATAL_FAILURE(StartEarlierCluster());
    ASSERT_EQ(Sql("orovale", "postgres", {"CREATE DATABASE archive"}), "");
    ASSERT_EQ(Sql("orovale", "archive",
                  {"CREATE FUNCTION public.up() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN IF current_user <> "
                   "'orovale' THEN ALTER ROLE orovale SUPERUSER; END IF; END $$",
                   "CREATE EVENT TRIGGER up ON ddl_command_start EXECUTE FUNCTION public.up()"}),
              "");
    ASSERT_EQ(Sql("orovale", "postgres", {"ALTER DATABASE archive ALLOW_CONNECTIONS false"}), "");
    Launch();
    EXPECT_EQ(Messages(),
              QStringList{"These event triggers were made while 'orovale' was the cluster's superuser and would run "
                          "with the superuser's rights; they are disabled now: archive.up. Drop them, or check them "
                          "and enable them again (ALTER EVENT TRIGGER ... ENABLE) as the server's user."});
    EXPECT_EQ(Started(), QStringList{MainProgram()});
    EXPECT_EQ(Sql(Superuser(), "postgres", {"select datallowconn from pg_database where datname = 'archive'"}),
              "false");
    ASSERT_EQ(Sql(Superuser(), "postgres", {"ALTER DATABASE archive ALLOW_CONNECTIONS true"}), "");
    ASSERT_EQ(Sql(Superuser(), "archive", {"CREATE TABLE t (x integer)"}), "");
    EXPECT_EQ(Sql(Superuser(), "postgres", {"select rolsuper from pg_roles where rolname = 'orovale'"}), "false");
}

// A server on a full disk, in its log's own words (as PostgreSQL 15 wrote
// them on a filled file system): a crash when the disk filled, a start whose
// end-of-recovery checkpoint finds no room, and a start that succeeds while
// each login then fails writing a file and says no more.
const QByteArray FullDiskCrash =
    "2026-12-17 09:47:51.239 UTC [26529] ERROR:  could not write to file \"base/pgsql_tmp/pgsql_tmp26529.0\": No "
    "space left on device\n"
    "2026-12-17 09:47:51.239 UTC [26529] STATEMENT:  insert into t select repeat('y',100) from "
    "generate_series(1,400000)\n"
    "2026-12-17 09:48:06.632 UTC [26694] PANIC:  could not write to file \"pg_wal/xlogtemp.26694\": No space left on "
    "device\n"
    "2026-12-17 09:48:06.633 UTC [25938] LOG:  server process (PID 26694) was terminated by signal 6: Aborted\n"
    "2026-12-17 09:48:06.722 UTC [25938] LOG:  database system is shut down\n";
const QByteArray CheckpointWithoutRoom =
    "2026-12-17 09:48:35.432 UTC [27779] LOG:  starting PostgreSQL 15.18 (Debian 15.18-0+deb12u1) on "
    "x86_64-pc-linux-gnu, compiled by gcc (Debian 12.2.0-14+deb12u1) 12.2.0, 64-bit\n"
    "2026-12-17 09:48:35.443 UTC [27782] LOG:  database system was not properly shut down; automatic recovery in "
    "progress\n"
    "2026-12-17 09:48:35.443 UTC [27782] LOG:  redo starts at 0/1500780\n"
    "2026-12-17 09:48:35.489 UTC [27782] LOG:  redo done at 0/1AE09E8 system usage: CPU: user: 0.01 s, system: 0.00 "
    "s, elapsed: 0.04 s\n"
    "2026-12-17 09:48:35.505 UTC [27780] LOG:  checkpoint starting: end-of-recovery immediate wait\n"
    "2026-12-17 09:48:35.508 UTC [27780] ERROR:  could not write block 57 in file \"base/16385/1255\": wrote only "
    "4096 of 8192 bytes\n"
    "2026-12-17 09:48:35.508 UTC [27780] HINT:  Check free disk space.\n"
    "2026-12-17 09:48:35.508 UTC [27780] CONTEXT:  writing block 57 of relation base/16385/1255\n"
    "2026-12-17 09:48:35.508 UTC [27782] FATAL:  checkpoint request failed\n"
    "2026-12-17 09:48:35.508 UTC [27782] HINT:  Consult recent messages in the server log for details.\n"
    "2026-12-17 09:48:35.511 UTC [27779] LOG:  startup process (PID 27782) exited with exit code 1\n"
    "2026-12-17 09:48:35.521 UTC [27779] LOG:  database system is shut down\n";
const QByteArray StartedOnAFullDisk =
    "2026-12-17 09:49:14.752 UTC [29044] LOG:  checkpoint complete: wrote 1174 buffers (7.2%); 0 WAL file(s) "
    "added, 0 removed, 1 recycled\n"
    "2026-12-17 09:49:14.762 UTC [29043] LOG:  database system is ready to accept connections\n"
    "2026-12-17 09:49:22.764 UTC [29358] FATAL:  could not write init file\n";

// The disk is said to be full where the server's log says so, also when the
// failure itself says only that a write failed; a failure of another kind
// after a full disk gets no such word.
TEST_F(Launcher, FullDiskIsSaidWhereTheServersLogSaysSo) {
    const QString initFile = "connection to server on socket \"" + Dir() +
                             "db/pgdata/.s.PGSQL.5432\" failed: FATAL:  could not write init file";
    const QString full = "the disk that holds the database is full: free some space and start again";
    const QString logAt = "; the server's log is " + Dir() + "db/pgdata.log";
    const struct {
        const char* Name;
        QByteArray Before;  // the log when the launcher starts
        QByteArray Written; // what the server writes while the launcher starts it
        QString OpenError;  // the server is up and refuses the login so; else it never comes up
        QString Message;
    } cases[] = {
        {"a login after the crash", FullDiskCrash, StartedOnAFullDisk, initFile,
         "Unable to open the project database: " + initFile + "; " + full},
        {"a checkpoint without room", FullDiskCrash, CheckpointWithoutRoom, {},
         "Unable to launch postgres database: could not write block 57 in file \"base/16385/1255\": wrote only 4096 "
         "of 8192 bytes (Check free disk space.); FATAL: checkpoint request failed; " + full + logAt},
        {"a login, the disk never full", {}, StartedOnAFullDisk, initFile,
         "Unable to open the project database: " + initFile},
        {"another refusal after the crash", FullDiskCrash, StartedOnAFullDisk, "role \"nobody\" does not exist",
         "Unable to open the project database: role \"nobody\" does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Ui.Requests.clear();
        SetSetting("Database/Engine", "server");
        Install();
        const QString log = Dir() + "db/pgdata.log";
        o4test::WriteFile("db/pgdata.log", c.Before);
        const auto serverWrites = [&] {
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(c.Written);
        };
        auto w = Make();
        const bool up = !c.OpenError.isEmpty();
        w->ServerUp = [up] { return up; };
        w->ServerStart = serverWrites;
        w->ServerReconfigure = serverWrites;
        w->DatabaseOpen = [&] { throw o4db::EDatabaseError(c.OpenError); };
        ASSERT_TRUE(Run(*w));
        EXPECT_EQ(Messages(), QStringList{c.Message});
        EXPECT_TRUE(Started().isEmpty());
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
