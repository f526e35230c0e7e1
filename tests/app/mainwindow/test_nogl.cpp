// Start-up where no OpenGL context can be made: the offscreen platform with
// no X display behind it. The start-up runs in a child process of its own,
// since the platform is chosen when the application object is made.
#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "heightfield/map/DefNet.h"
#include "view3d/gl/GLContextCheck.h"
#include "view3d/render/dialog/dlgo4render.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Runs the child test below on the offscreen platform, with or without the X display.
void StartOffscreen(bool keepDisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!keepDisplay) env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=NoOpenGLChild.DISABLED_StartsAndQuits"});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
} // namespace

TEST(NoOpenGL, StartUpReachesTheMainWindowAndQuitsCleanly) { StartOffscreen(false); }

// A remote shell with X forwarding: the offscreen platform then makes GL
// contexts through that display, yet cannot show an OpenGL widget.
TEST(NoOpenGL, StartUpWithAnXDisplaySetReachesTheMainWindow) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display to keep (scripts/test gives one)";
    StartOffscreen(true);
}

// Run by the test above in its child process only.
TEST(NoOpenGLChild, DISABLED_StartsAndQuits) {
    QString reason;
    ASSERT_FALSE(o4::OpenGLContextAvailable(&reason)) << "this platform should give no OpenGL";
    EXPECT_FALSE(reason.isEmpty());
    TO4Startup s;
    bool checked = false;
    QTimer poll;
    poll.setInterval(50);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (checked) return;
        if (waited.elapsed() > 60000) { // never reached: end the loop so the failure shows
            ADD_FAILURE() << "main window visible " << (s.Main && s.Main->isVisible()) << ", project pending "
                          << (s.Main && s.Main->ProjectPending);
            poll.stop();
            QCoreApplication::exit(2);
            return;
        }
        // Only once the message loop runs: start-up pumps messages while the window is still being shown.
        if (QThread::currentThread()->loopLevel() < 1) return;
        if (!s.Main || !s.Main->isVisible() || s.Main->ProjectPending) return;
        poll.stop();
        TFO4Main& m = *s.Main;
        checked = true;
        EXPECT_TRUE(m.isVisible());
        EXPECT_FALSE(m.ProjectPending) << "the project was loaded";
        ASSERT_NE(m.NoOpenGLPlaceholder, nullptr);
        EXPECT_TRUE(m.NoOpenGLPlaceholder->isVisible());
        ASSERT_NE(m.MainView, nullptr);
        EXPECT_FALSE(m.MainView->isVisible()) << "no view widget is shown";
        EXPECT_FALSE(m.MainView->OpenGLReady());
        // The map and the view's scene still work: the camera follows the map.
        EXPECT_FALSE(m.MainMap->GetBitmapSize().isEmpty());
        m.JvHTBResetClick();
        m.grab(); // a full paint of the window
        // The render dialog holds no view widget either, so showing it is safe.
        o4::TFO4Render* render = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<o4::TFO4Render*>(w)) render = r;
        ASSERT_NE(render, nullptr);
        ASSERT_NE(render->NoOpenGLPlaceholder, nullptr);
        ASSERT_NE(render->RenderView, nullptr);
        EXPECT_EQ(render->RenderView->parent(), nullptr);
        render->InitializeProject();
        render->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(render->NoOpenGLPlaceholder->isVisible());
        render->grab();
        render->hide();
        m.close();
    });
    poll.start();
    EXPECT_EQ(s.Run({}), 0);
    EXPECT_TRUE(checked);
}
