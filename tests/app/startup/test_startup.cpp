/*
 * Tests start-up through TO4Startup: which forms are made and in what order, the splash texts, the
 * shader archive and its switches, a registry option honoured once, failures of the database or
 * project table, the first project and map shown, the web buttons, and a crash report from the
 * last run. The UI layer's test handler or TScriptedUi records dialog, message and URL requests,
 * so tests check those requests rather than real windows; TRealDialogs turns that off for a test.
 * Two tests run this same binary again as a child process with a gtest filter, so that
 * process-wide state set by earlier tests cannot affect what is checked.
 */
#include "app/crashreport/FatalSignals.h"
#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "app/startup/o4splash.h"
#include "common/Paths.h"
#include "common/WinReg.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include "app/mainwindow/dlgo4databaseerror.h"
#include "platform/db/DbServer.h"
#include <QFile>
#include <QSettings>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>


namespace {
// Copies the built shader archive into the program folder. The old copy is removed first because
// QFile::copy fails rather than overwrite an existing file.
bool CopyShaderArchive() {
    const QString src = o4test::BuildBinDir() + "shaders.zip";
    const QString dst = o4::ProgramDir() + "shaders.zip";
    QFile::remove(dst);
    return QFile::copy(src, dst);
}
} // namespace

TEST(Startup, CreatesWindowsInOrderWithSplashTexts) {
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({}));
    // Thirty class names; the test below that removes the archive counts on this same total.
    const QStringList expected = {
        "TFO4Main", "TFO4ShowPhoto", "TFO4ShowMedia", "TFO4ModelPlacement", "TFO4PolygonInfo",
        "TFProximity", "TFO4Render", "TFo3LandformMain", "TFo3Layers", "TFo3Project",
        "TFGeorefencing", "TSetHeightDlg", "TImportForm", "TFloodDlg", "TPGMImportForm",
        "TF3oVegetation", "TFo3Atmosphere", "TFo3Clouds", "TFo3fractal", "TFo3water",
        "TFHelpGuide", "TTerrainTypeDlg", "TModelPlacementDlg", "TMapParametersDialog",
        "TFPreviewModel", "TInterpolateDlg", "TFPathDlg", "TExceptionDialogMail",
        "Tdlgo4ImportProject", "TFdlgerrormainopen"};
    EXPECT_EQ(s.CreationOrder, expected);
    const QStringList texts = SplashHistory();
    const QStringList wanted = {"Loading main screen", "Loading photo display", "Loading media player",
                                "Loading photorealistic renderer"};
    // The wanted texts must appear in this order, but other splash texts may come between them.
    // For example, "Loading main screen", "X", "Loading photo display" moves at to 2. Out of
    // order, a text is skipped and at never reaches 4.
    int at = 0;
    for (const QString& t : texts)
        if (at < wanted.size() && t == wanted[at]) ++at;
    EXPECT_EQ(at, wanted.size()) << texts.join(" | ").toStdString();
    EXPECT_EQ(ActiveSplash(), nullptr) << "the splash is freed before the message loop";
}

// The forms, the media viewer's multimedia back end among them, are made in a
// child process of their own, so that a back end loaded by an earlier test
// cannot hide what its first start prints.
TEST(Startup, CreatingTheFormsPrintsNothingButMessages) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Logging rules inherited from the parent's environment are dropped, so the child prints what
    // start-up prints by default.
    env.remove("QT_LOGGING_RULES");
    child.setProcessEnvironment(env);
    // Runs only the form-creation test above, in a fresh process where no multimedia back end has
    // been loaded yet.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=Startup.CreatesWindowsInOrderWithSplashTexts"});
    // Waits up to 120 s. Stdout is shown only on failure; stderr alone is checked for the two
    // markers.
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_FALSE(err.contains(">>>>")) << err.toStdString();
    EXPECT_FALSE(err.contains("listing codecs")) << err.toStdString();
}

TEST(Startup, NoShadersSwitchInCaption) {
    ASSERT_TRUE(CopyShaderArchive());
    // Both switch spellings turn shaders off, even though a valid archive is in place.
    for (const char* sw : {"-n", "-N"}) {
        TO4Startup s;
        ASSERT_TRUE(s.CreateForms({QString::fromLatin1(sw)}));
        s.Main->show();
        EXPECT_TRUE(s.Main->NoShaders);
        EXPECT_EQ(s.Main->windowTitle(), "Orovale IV (no shaders)") << sw;
    }
}

TEST(Startup, ShaderArchiveExtractedAndRemovedOnExit) {
    ASSERT_TRUE(CopyShaderArchive());
    // Extracted shaders are expected in the private temp folder while the startup object lives.
    const QString tmp = o4::PrivateTempDir();
    {
        TO4Startup s;
        ASSERT_TRUE(s.CreateForms({}));
        EXPECT_FALSE(s.Main->NoShaders);
        for (const char* f : {"vertex.glsl", "texture.glsl", "simple.glsl"})
            EXPECT_TRUE(QFileInfo::exists(tmp + f)) << f;
        s.Main->show();
        EXPECT_EQ(s.Main->windowTitle(), "Orovale IV");
    }
    // Checked after the block: destroying the startup object must have deleted every extracted
    // file.
    for (const char* f : {"vertex.glsl", "texture.glsl", "simple.glsl"}) EXPECT_FALSE(QFileInfo::exists(tmp + f)) << f;
}

TEST(Startup, MissingOrBrokenArchiveMeansNoShaders) {
    QFile::remove(o4::ProgramDir() + "shaders.zip");
    {
        TO4Startup s;
        ASSERT_TRUE(s.CreateForms({}));
        EXPECT_TRUE(s.Main->NoShaders);
        EXPECT_EQ(s.CreationOrder.size(), 30) << "start-up goes on without shaders";
    }
    // A file that is not a zip archive must also lead to NoShaders and not to a failed start.
    o4test::WriteFile("shaders.zip", "not a zip archive");
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({}));
    EXPECT_TRUE(s.Main->NoShaders);
}

TEST(Startup, AWrongArchivePasswordIsShownWithItsReason) {
    ASSERT_TRUE(CopyShaderArchive());
    QSettings().setValue("Archive/ShaderPassword", "not the password");
    // Removes the wrong password at scope exit, even when an ASSERT returns early, so later tests
    // read the archive with the usual password.
    struct TRestore {
        ~TRestore() { QSettings().remove("Archive/ShaderPassword"); }
    } restore;
    for (const bool switchedOff : {false, true}) {
        o4ui::TScriptedUi ui;
        TO4Startup s;
        ASSERT_TRUE(s.CreateForms(switchedOff ? QStringList{"-n"} : QStringList{}));
        s.Main->show();
        EXPECT_TRUE(s.Main->NoShaders);
        EXPECT_EQ(s.Main->windowTitle(), "Orovale IV (no shaders)");
        const QStringList errors = ui.Texts(o4ui::TMsgDlgType::mtError);
        // With "-n" the archive is never read, so the wrong password yields no error message.
        if (switchedOff) {
            EXPECT_TRUE(errors.isEmpty()) << "no reason is owed to a user who asked for no shaders";
            continue;
        }
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith("The shaders could not be read from")) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains("shaders.zip"));
        EXPECT_TRUE(errors[0].contains("password", Qt::CaseInsensitive)) << errors[0].toStdString();
    }
}

TEST(Startup, Use3DSTexturedHonouredForOneStartOnly) {
    o4::TWinRegistry().WriteBool("OpenGL", "Use3DSTextured", true);
    {
        TO4Startup s;
        ASSERT_TRUE(s.CreateForms({}));
        EXPECT_TRUE(s.Main->Use3DSTextured);
    }
    // The default passed is true, so this passes only if start-up wrote false back. Merely
    // deleting the key would read as true.
    EXPECT_FALSE(o4::TWinRegistry().ReadBool("OpenGL", "Use3DSTextured", true));
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({}));
    EXPECT_FALSE(s.Main->Use3DSTextured);
}

TEST(Startup, DatabaseErrorShowsDialogAndEnds) {
    // Points the default alias at a folder that does not exist, so opening the database fails.
    ASSERT_TRUE(o4db::AddAlias(o4db::DefaultAlias, o4::ProgramDir() + "no-such-folder"));
    o4ui::TScriptedUi ui;
    TO4Startup s;
    EXPECT_FALSE(s.CreateForms({}));
    EXPECT_TRUE(s.Main->DatabaseFailed);
    EXPECT_EQ(s.CreationOrder, QStringList{"TFO4Main"}) << "no window is created against a half-built main window";
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::Dialog);
    EXPECT_EQ(ui.Requests[0].Caption, "Database Error");
    // Running after the failed creation returns exit code 1.
    EXPECT_EQ(s.Run({}), 1);
}

// The dialog says what is wrong, not only the terminal.
TEST(Startup, DatabaseErrorDialogNamesTheReason) {
    if (o4db::ConfiguredEngine() != o4db::TEngineKind::Embedded) GTEST_SKIP() << "the file engine's reasons";
    // A 4096-byte file of 'x' stands where the database file should be, so the engine finds a file
    // that is not a database.
    o4test::WriteFile("notadb/orovale2.db", QByteArray(4096, 'x'));
    struct Case {
        const char* folder;
        const char* reason;
    } cases[] = {{"no-such-folder", "does not exist"}, {"notadb", "not a database"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Closes the session so each case opens again through the alias set next.
        o4db::Session().Close();
        ASSERT_TRUE(o4db::AddAlias(o4db::DefaultAlias, o4::ProgramDir() + c.folder));
        QString shown;
        bool visible = false;
        // Looks up the database error dialog whose objectName matches the request text and reads
        // its reason label while the dialog exists. It then returns a default answer.
        o4ui::SetTestHandler([&](const o4ui::TUiRequest& r) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TdlgDatabaseError*>(w); d && r.Text == d->objectName()) {
                    shown = d->LabelReason->text();
                    visible = !d->LabelReason->isHidden();
                }
            return o4ui::TUiAnswer{};
        });
        {
            TO4Startup s;
            EXPECT_FALSE(s.CreateForms({}));
        }
        o4ui::SetTestHandler(nullptr);
        EXPECT_TRUE(visible);
        EXPECT_TRUE(shown.contains(c.reason, Qt::CaseInsensitive)) << shown.toStdString();
    }
}

// The dialog's hint that o4server starts the server is for the program
// folder's own cluster only.
TEST(Startup, DatabaseErrorDialogOffersTheLauncherOnlyForTheLocalCluster) {
    const struct {
        QString host;
        bool local;
    } cases[] = {{"", true}, {"db.example.org", false}, {"/srv/other/pgdata", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
        s.setValue("Database/Engine", "server");
        s.setValue("Database/Host", c.host);
        s.sync();
        // MessageLines reads the engine and host just synced to the native user settings.
        const QString text = TdlgDatabaseError::MessageLines().join(' ');
        EXPECT_EQ(text.contains("o4server starts that server"), c.local) << text.toStdString();
        EXPECT_EQ(text.contains("o4server does not start it"), !c.local) << text.toStdString();
    }
}

TEST(Startup, EmptyProjectTableGivesClearMessage) {
    {
        // Empties the project table, so start-up has no project to open.
        o4db::TffQuery q("delete from tblMain");
        q.ExecSQL();
    }
    o4ui::TScriptedUi ui;
    TO4Startup s;
    EXPECT_FALSE(s.CreateForms({}));
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::Message);
    // Exactly one plain message, coded E0001, and no dialog.
    EXPECT_TRUE(ui.Requests[0].Text.startsWith("E0001")) << ui.Requests[0].Text.toStdString();
}

TEST(Startup, MainWindowOnTheLastProject) {
    {
        o4db::TffTable t("tblMain");
        t.Open();
        t.Append();
        t.FieldByName("TID").SetAsInteger(7);
        t.FieldByName("strName").SetAsString("Second");
        // Adds a second project with TID 7 and no grid rows; start-up must open this row and not
        // the first.
        t.Post();
    }
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({}));
    EXPECT_EQ(s.Main->ffTblMain->FieldByName("TID").AsInteger(), 7);
    EXPECT_EQ(s.Main->ffTblGrid->RecordCount(), 0) << "the grid follows the current project row";
}

TEST(Startup, MainMapStartsWithTheCentrePoint) {
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({}));
    // 257 × 257 nodes with spacing 30 gives a world width of 256 × 30 = 7680. Only the centre
    // node, at 127,127, has a height; the corner and the edge node are null.
    const o4::THeightGrid& g = s.Main->MainMap->Grid;
    ASSERT_EQ(g.NetSizeX(), 257);
    ASSERT_EQ(g.NetSizeY(), 257);
    EXPECT_EQ(g.Height(127, 127), 100.0);
    EXPECT_EQ(g.Height(0, 0), o4::GRID_NULL_HEIGHT);
    EXPECT_EQ(g.Height(256, 128), o4::GRID_NULL_HEIGHT);
    EXPECT_EQ(g.SpacingX, 30.0);
    EXPECT_EQ(g.WorldSizeX, 7680.0);
    EXPECT_EQ(g.MaxHeight, 1000.0);
    EXPECT_EQ(g.MinHeight, 0.0);
    EXPECT_EQ(s.Main->MainMap->Zoom, 3);
    EXPECT_EQ(s.Main->MainMap->CurrentTool, o4::etNone);
}

namespace {
// Real windows for the length of a test: no scripted answers.
struct TRealDialogs {
    // Captured when the member is initialised, before the constructor clears the handler, so the
    // destructor can restore the same one.
    o4ui::TUiTestHandler Previous = o4ui::CurrentTestHandler();
    TRealDialogs() { o4ui::SetTestHandler(nullptr); }
    ~TRealDialogs() { o4ui::SetTestHandler(Previous); }
};
} // namespace

// Starts up against a broken database with real windows; the failure's
// dialog must show with the splash out of its way.
void ExpectDialogAboveTheSplash(const QString& expectedTitle) {
    TRealDialogs real;
    QString title;
    // Starts true, so the check below also fails if no modal dialog ever appeared.
    bool splashVisible = true;
    QTimer poll;
    poll.setInterval(50);
    // Every 50 ms, looks for a modal dialog. It records the dialog's title and whether the splash
    // still shows, then rejects it so CreateForms can return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        title = dialog->windowTitle();
        splashVisible = ActiveSplash() && ActiveSplash()->isVisible();
        dialog->reject();
    });
    poll.start();
    TO4Startup s;
    EXPECT_FALSE(s.CreateForms({}));
    EXPECT_EQ(title, expectedTitle);
    EXPECT_FALSE(splashVisible) << "the splash steps aside";
    // Only the main window exists when the failure is reported.
    EXPECT_EQ(s.CreationOrder, QStringList{"TFO4Main"});
}

TEST(Startup, DatabaseErrorDialogShowsAboveTheSplash) {
    ASSERT_TRUE(o4db::AddAlias(o4db::DefaultAlias, o4::ProgramDir() + "no-such-folder"));
    ExpectDialogAboveTheSplash("Database Error");
}

TEST(Startup, EmptyProjectTableMessageShowsAboveTheSplash) {
    {
        o4db::TffQuery q("delete from tblMain");
        q.ExecSQL();
    }
    ExpectDialogAboveTheSplash("Error");
}

// Help, Forum and About open their pages; without a browser a message says so.
TEST(Startup, WebButtonsSayWhenNoBrowserStarts) {
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({}));
    for (const bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "browser" : "no browser");
        std::vector<o4ui::TUiRequest> requests;
        o4ui::SetTestHandler([&](const o4ui::TUiRequest& r) {
            requests.push_back(r);
            o4ui::TUiAnswer a;
            // Accepted stands for whether a browser started. When false, each URL request must be
            // followed by a message.
            a.Accepted = browser;
            a.Result = o4ui::mrOk;
            return a;
        });
        for (QPushButton* b : {s.Main->JvHTBHelp, s.Main->JvHTBForum, s.Main->JvHTBAbout}) b->click();
        o4ui::SetTestHandler(nullptr);
        QStringList urls, messages;
        for (const o4ui::TUiRequest& r : requests)
            (r.Kind == o4ui::TUiRequestKind::OpenUrl ? urls : messages) << r.Text;
        ASSERT_EQ(urls.size(), 3);
        // Three URLs and three distinct values means each button opens its own page.
        EXPECT_EQ(urls.size(), QSet<QString>(urls.begin(), urls.end()).size()) << "three pages";
        ASSERT_EQ(messages.size(), browser ? 0 : 3);
        // Pairs each message with the URL at the same index, so messages must come in button
        // order.
        for (int i = 0; i < messages.size(); ++i) {
            EXPECT_TRUE(messages[i].startsWith("No web browser could be started")) << messages[i].toStdString();
            EXPECT_TRUE(messages[i].contains(QUrl(urls[i]).host()));
        }
    }
}

// A report left by a crash of the last run is offered once the window is up, then gone.
TEST(Startup, ACrashReportOfTheLastRunIsOfferedAtTheNextStart) {
    const QString pending = o4::PendingCrashReportPath();
    QDir().mkpath(QFileInfo(pending).absolutePath());
    {
        QFile f(pending);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A minimal report in the format the crash handler writes, placed where the next start
        // looks for it.
        f.write("Exception: Signal 11 (segmentation fault)\n\nStack list:\n./orovale4(+0x1)[0x1]\n");
    }
    QStringList dialogs;
    bool mainShown = false;
    o4ui::SetTestHandler([&](const o4ui::TUiRequest& r) {
        if (r.Kind == o4ui::TUiRequestKind::Dialog) {
            dialogs << r.Caption;
            // Records whether the main window was already visible with its project loaded when the
            // report dialog was requested.
            if (TFO4Main* m = TFO4Main::Instance()) mainShown = m->isVisible() && !m->ProjectPending;
            // Exits from a zero-delay timer so the loop ends after this handler has returned. Exit
            // code 0 marks the report as seen.
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        return o4ui::TUiAnswer{};
    });
    QTimer guard; // never needed: ends the loop should the report not come
    guard.setSingleShot(true);
    // Exit code 3 would end Run if no report dialog ever came, and the result check then fails.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(20000);
    int result = 0;
    {
        // Run happens inside a block so the startup object is destroyed before the pending
        // report's removal is checked.
        TO4Startup s;
        result = s.Run({"-n"});
    }
    o4ui::SetTestHandler(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dialogs, QStringList({"Unhandled OrovaleIV Exception"}));
    EXPECT_TRUE(mainShown) << "offered over the loaded main window";
    EXPECT_FALSE(QFileInfo::exists(pending));
}
