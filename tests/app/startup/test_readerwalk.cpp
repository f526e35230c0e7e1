// A screen reader's walk over every window of the program, as it stands after
// start-up, in process through QAccessible: every node asked for every child,
// cell and text request in and out of range (tests/support/AccessibleWalk.h),
// also after the user changed what the windows show. The program must stay
// alive and answer; a request that never returns ends the binary.
#include "app/editors/o3layersmain.h"
#include "app/editors/terrainlayerdlg.h"
#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "view3d/render/dialog/dlgo4render.h"
#include "heightfield/editor/o3landformmain.h"
#include "heightfield/map/DefNet.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/AccessibleWalk.h"
#include "tests/support/ControlNames.h"
#include "tests/support/TestEnv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

template <class T>
T* Form(TO4Startup& s) {
    for (auto& f : s.Forms)
        if (auto* w = dynamic_cast<T*>(f.get())) return w;
    return nullptr;
}

// Shows Window as the program would, walks it and hides it again.
QStringList WalkShown(QWidget* window) {
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << window->windowTitle().toStdString();
    QCoreApplication::processEvents();
    o4test::TAccessibleWalk walk;
    QStringList faults = walk.Walk(window);
    window->hide();
    for (QString& f : faults) f.prepend(window->windowTitle() + QStringLiteral(": "));
    return faults;
}

class ReaderWalk : public ::testing::Test {
protected:
    void SetUp() override {
        // Under the accessibility bus Qt keeps its interfaces up to date by
        // events; elsewhere as on a desktop without a reader.
        o4test::ReaderListening();
        ASSERT_TRUE(Start.CreateForms({}));
    }
    o4ui::TScriptedUi Ui; // nothing a stray action could open is shown or started
    TO4Startup Start;
};

} // namespace

TEST_F(ReaderWalk, EveryWindowAnswersEveryRequestInAndOutOfRange) {
    QStringList faults = WalkShown(Start.Main);
    for (auto& f : Start.Forms) faults += WalkShown(f.get());
    EXPECT_EQ(faults, QStringList()) << faults.join('\n').toStdString();
}

// Qt's own file chooser, as the height-field editor's File > Import... opens
// it on a folder of one file, in its list and its detail view.
TEST_F(ReaderWalk, QtsFileChooserAnswersEveryRequest) {
    QTemporaryDir dir;
    QFile(dir.filePath("heights.txt")).open(QIODevice::WriteOnly);
    auto* editor = Form<TFo3LandformMain>(Start);
    ASSERT_NE(editor, nullptr);
    for (QFileDialog::ViewMode mode : {QFileDialog::List, QFileDialog::Detail}) {
        QFileDialog chooser(editor, "Import", dir.path());
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setViewMode(mode);
        chooser.show();
        auto* files = chooser.findChild<QTreeView*>("treeView");
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) == 1; }));
        const QStringList faults = WalkShown(&chooser);
        EXPECT_EQ(faults, QStringList()) << faults.join('\n').toStdString();
    }
}

// What a user changes meanwhile: the main map zoomed, a tool of the editor
// chosen, layers added and one deleted; each window walked again.
TEST_F(ReaderWalk, WindowsAnswerAfterZoomToolsAndLayers) {
    QStringList faults;
    TFO4Main& main = *Start.Main;
    for (int zoom : {main.JvTrackBarZoom->maximum(), main.JvTrackBarZoom->minimum()}) {
        main.JvTrackBarZoom->setValue(zoom);
        faults += WalkShown(&main);
    }
    auto* editor = Form<TFo3LandformMain>(Start);
    ASSERT_NE(editor, nullptr);
    editor->ContourToolButton->trigger();
    QCoreApplication::processEvents();
    faults += WalkShown(editor);

    auto* layers = Form<TFo3Layers>(Start);
    auto* types = Form<TTerrainTypeDlg>(Start);
    ASSERT_NE(layers, nullptr);
    ASSERT_NE(types, nullptr);
    layers->show();
    layers->RefreshControls();
    for (QRadioButton* type : {types->ModelRadioButton, types->VegetationRadioButton, types->ChloroRadioButton}) {
        type->setChecked(true);
        Ui.Answer(o4ui::mrOk);
        layers->NewButtonClick();
        faults += WalkShown(layers);
        layers->show();
    }
    layers->DeleteButtonClick();
    faults += WalkShown(layers);
    EXPECT_EQ(faults, QStringList()) << faults.join('\n').toStdString();
}

// Every menu command of every window, the plugins' among them, pressed as a
// reader presses it: the request is answered before the command runs, so one
// that opens a modal window does not hold the reader until it closes.
TEST_F(ReaderWalk, MenuCommandsRunAfterTheReaderHasItsAnswer) {
    QList<QWidget*> windows{Start.Main};
    for (auto& f : Start.Forms) windows << f.get();
    int pressed = 0;
    for (QWidget* window : windows)
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            const QList<QAction*> actions = menu->actions();
            for (int i = 0; i < actions.size(); ++i) {
                QAction* action = actions[i];
                if (action->isSeparator() || action->menu() || !action->isEnabled()) continue;
                const std::string what = (window->windowTitle() + " > " + action->text()).toStdString();
                QAccessibleInterface* item = QAccessible::queryAccessibleInterface(menu)->child(i);
                ASSERT_NE(item, nullptr) << what;
                ASSERT_NE(item->actionInterface(), nullptr) << what;
                QSignalSpy triggered(action, &QAction::triggered);
                const size_t asked = Ui.Requests.size();
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                EXPECT_EQ(triggered.size(), 0) << what;
                EXPECT_EQ(Ui.Requests.size(), asked) << what << " asked before the press returned";
                QCoreApplication::processEvents();
                EXPECT_EQ(triggered.size(), 1) << what;
                ++pressed;
            }
        }
    EXPECT_GT(pressed, 0);
}

// In every form row of every window a reader meets the label first, then the
// field it names.
TEST_F(ReaderWalk, EveryFormRowReadsItsLabelBeforeItsField) {
    QStringList late;
    QList<QWidget*> windows{Start.Main};
    for (auto& f : Start.Forms) windows << f.get();
    for (QWidget* window : windows)
        for (const QString& label : o4test::LabelsAfterFields(window)) late << window->windowTitle() + ": " + label;
    EXPECT_EQ(late.join("\n").toStdString(), "");
}

// The render dialog walked while its render runs, and again once Stop ended it.
TEST_F(ReaderWalk, RenderDialogAnswersWhileItRendersAndAfterStop) {
    auto* render = Form<o4::TFO4Render>(Start);
    ASSERT_NE(render, nullptr);
    Start.Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Start.Main));
    render->InitializeProject();
    render->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(render));
    QStringList faults;
    bool walked = false;
    render->Preparation.InitializeInfoPartitions = [&](o4::TFO4Render& d) {
        ASSERT_TRUE(d.Rendering());
        o4test::TAccessibleWalk walk;
        faults += walk.Walk(&d);
        walked = true;
        d.JvHTBStopClick();
    };
    render->JvHTBRenderClick();
    EXPECT_TRUE(walked);
    ASSERT_FALSE(render->Rendering());
    render->Preparation = o4::DefaultRenderPreparation();
    faults += WalkShown(render);
    EXPECT_EQ(faults, QStringList()) << faults.join('\n').toStdString();
}

// Each window closed by the user halfway through the reader's walk, which
// goes on asking the nodes it holds.
TEST_F(ReaderWalk, WindowsClosedDuringTheWalkStillAnswer) {
    QStringList faults;
    for (auto& f : Start.Forms) {
        QWidget* window = f.get();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << window->windowTitle().toStdString();
        o4test::TAccessibleWalk walk;
        walk.Walk(window);
        const int half = (walk.Nodes() + 1) / 2;
        bool closed = false;
        walk.Reached = [&](int reached) {
            if (reached != half) return;
            closed = window->close() && !window->isVisible();
        };
        for (const QString& fault : walk.Walk(window)) faults << window->windowTitle() + ": " + fault;
        EXPECT_TRUE(closed) << window->windowTitle().toStdString();
        window->hide();
    }
    EXPECT_EQ(faults, QStringList()) << faults.join('\n').toStdString();
}
