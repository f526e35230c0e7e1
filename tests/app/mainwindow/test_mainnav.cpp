// The main window's own controls on a loaded project: navigator, zoom, map
// tools, 3-D overlay, navigation images, tips and the camera placement.
#include "app/mainwindow/NavigatorGeometry.h"
#include "app/mainwindow/PaintBox.h"
#include "app/mainwindow/o4main.h"
#include "app/mainwindow/o4tips.h"
#include "app/startup/o4app.h"
#include "common/Paths.h"
#include "common/WinReg.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/app/ProjectFixture.h"
#include "tests/support/TabRound.h"
#include "tests/support/TestEnv.h"
#include "view3d/view/PanelGeo3D.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using o4db::TffTable;

namespace {

constexpr int Cols = 120, Rows = 80;
// An imported landscape 145 to 612 m high, rising from west to east.
double Height(int c, int) { return 145.0 + 467.0 * c / (Cols - 1); }

// Project 1: a copy of the template with that grid, an overlay folder of its
// own and two overlay layers: 5 whose picture exists, 6 whose picture is missing.
void MakeProject() {
    o4test::CopyTemplateAs(1, "Imported");
    {
        o4db::TffQuery q("update tblMain set strOverlayDir = :dir where TID = 1");
        q.ParamByName("dir").SetAsString(o4test::ProgramDir() + "ov/");
        q.ExecSQL();
    }
    QDir().mkpath(o4test::ProgramDir() + "ov");
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    ASSERT_TRUE(picture.save(o4test::ProgramDir() + "ov/red.png"));
    o4::THeightGrid g;
    ASSERT_TRUE(g.SetGridSize(Cols, Rows));
    g.SpacingX = g.SpacingY = 25.0;
    g.UpdateWorldSize();
    for (int c = 0; c < Cols; ++c)
        for (int r = 0; r < Rows; ++r) g.At(c, r).Height = Height(c, r);
    g.MinHeight = 145;
    g.MaxHeight = 612;
    ASSERT_TRUE(o4::SaveGridToProject(1, g, o4::TGridRowSettings{}).Done());
    TffTable t("tblTerrainLayer");
    t.Open();
    for (auto [id, source] : {std::pair{5, "red.png"}, std::pair{6, "gone.png"}}) {
        t.Append();
        t.FieldByName("TID").SetAsInteger(1);
        t.FieldByName("intLayerID").SetAsInteger(id);
        t.FieldByName("intLayerType").SetAsInteger(2);
        t.FieldByName("strLayerName").SetAsString(QString("Overlay %1").arg(id));
        t.FieldByName("strTextureSource").SetAsString(source);
        t.FieldByName("boolTextureAllTerrain").SetAsBoolean(true);
        t.FieldByName("intLayerOrder").SetAsInteger(id);
        t.Post();
    }
}

// Removes project 1 again, so the next test in this process starts on the template alone.
struct TProjectCleanup {
    bool Made = false;
    ~TProjectCleanup() {
        if (!Made) return;
        for (const char* table : o4test::TemplateTables) {
            o4db::TffQuery q(QString("delete from %1 where TID = 1").arg(table));
            q.ExecSQL();
        }
        o4db::TffQuery q("delete from tblTerrainLayer where TID = 1");
        q.ExecSQL();
    }
};

struct TStarted {
    TProjectCleanup Cleanup; // declared first: runs after the windows are gone
    TO4Startup Startup;
    TFO4Main* Main = nullptr;
    explicit TStarted(bool project = true) {
        Cleanup.Made = project;
        if (project) MakeProject();
        EXPECT_TRUE(Startup.CreateForms({"-n"}));
        Main = Startup.Main;
        Main->show();
        Main->JvComboBox2DOverlay->setCurrentIndex(0); // heights, not the picture
        Main->JvComboBox2DOverlayChange();
    }
    // The keys go to the main window: the tips are closed, and the events of
    // their closing are handled before the main window is made active.
    void TakeTheKeys() {
        if (Main->JvTipOfDay) Main->JvTipOfDay->close();
        QCoreApplication::processEvents();
        Main->activateWindow();
        QApplication::setActiveWindow(Main);
        ASSERT_TRUE(Main->isActiveWindow());
    }
    // The same, with the map zoomed larger than its box both ways.
    void TakeTheKeysOverALargeMap() {
        TakeTheKeys();
        Main->JvTrackBarZoom->setValue(6);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(MainNavigator, ShadesTheHeightRangeAndDragScrollsTheMap) {
    TStarted s;
    TFO4Main& m = *s.Main;
    ASSERT_EQ(m.MainMap->Grid.NetSizeX(), Cols);
    // The thumbnail: the navigator's width, the grid's proportions, shaded from min to max.
    ASSERT_FALSE(m.NavigatorBitmap.isNull());
    EXPECT_EQ(m.NavigatorBitmap.height(), o4nav::NavigatorHeightFor(m.NavigatorBitmap.width(), Cols, Rows));
    EXPECT_EQ(m.PaintBoxNavigator->size(), m.NavigatorBitmap.size());
    EXPECT_EQ(qGreen(m.NavigatorBitmap.pixel(0, 5)), 0) << "the lowest point";
    EXPECT_GE(qGreen(m.NavigatorBitmap.pixel(m.NavigatorBitmap.width() - 1, 5)), 245) << "the highest point";

    // Zoom in until the map is larger than its box, then drag the rectangle.
    m.JvTrackBarZoom->setValue(8);
    EXPECT_EQ(m.MainMap->Zoom, 8);
    EXPECT_EQ(m.MainMap->GetBitmapSize(), QSize(Cols * 8, Rows * 8));
    const o4nav::TNavigatorGeometry g = m.NavigatorGeometry();
    const QRect start = o4nav::NavigatorRectAt(g, m.MapScrollOffset);
    ASSERT_LT(start.width(), g.Navigator.width());
    m.PaintBoxNavigatorMouseDown(start.center());
    m.PaintBoxNavigatorMouseMove(start.center() + QPoint(10, 5));
    EXPECT_FALSE(m.MainMap->ShowObjects) << "objects are not drawn while dragging";
    const QPoint expected = o4nav::MapOffsetFor(g, start.topLeft() + QPoint(10, 5));
    EXPECT_EQ(m.MapScrollOffset, expected);
    EXPECT_EQ(m.CanvasScrollBox->horizontalScrollBar()->value(), expected.x());
    EXPECT_EQ(m.CanvasScrollBox->verticalScrollBar()->value(), expected.y());
    EXPECT_EQ(m.NavigatorRect.topLeft(), o4nav::NavigatorRectAt(g, expected).topLeft());
    // Far past the corner: the rectangle stays inside the navigator.
    m.PaintBoxNavigatorMouseMove(QPoint(1000, 1000));
    EXPECT_LT(m.NavigatorRect.left() + m.NavigatorRect.width(), g.Navigator.width());
    EXPECT_LT(m.NavigatorRect.top() + m.NavigatorRect.height(), g.Navigator.height());
    m.PaintBoxNavigatorMouseUp();
    EXPECT_TRUE(m.MainMap->ShowObjects);

    // Scrolling the box itself moves the rectangle too.
    m.CanvasScrollBox->horizontalScrollBar()->setValue(40);
    EXPECT_EQ(m.MapScrollOffset.x(), 40);
    EXPECT_EQ(m.NavigatorRect, o4nav::NavigatorRectAt(m.NavigatorGeometry(), m.MapScrollOffset));

    // Zooming keeps the same part in view ...
    const QPoint before = m.MapScrollOffset;
    m.JvTrackBarZoom->setValue(10);
    EXPECT_EQ(m.MapScrollOffset, o4nav::ScaledOffset(before, QSize(Cols * 8, Rows * 8), QSize(Cols * 10, Rows * 10)));
    // ... until the whole map fits its box: the rectangle no longer fits the
    // navigator, and the map goes back to its top-left corner.
    m.JvTrackBarZoom->setValue(1);
    EXPECT_EQ(m.MainMap->Zoom, 1);
    EXPECT_EQ(m.MapScrollOffset, QPoint(0, 0));
}

// From the largest zoom back to 1, wherever the map was scrolled: its top-left corner.
TEST(MainNavigator, ZoomingBackToOneShowsTheTopLeftCorner) {
    for (const bool project : {false, true}) {
        SCOPED_TRACE(project ? "imported project" : "template");
        TStarted s(project);
        TFO4Main& m = *s.Main;
        for (const QPoint scroll : {QPoint(0, 0), QPoint(300, 200), QPoint(5000, 5000)}) {
            m.JvTrackBarZoom->setValue(10);
            m.CanvasScrollBox->horizontalScrollBar()->setValue(scroll.x());
            m.CanvasScrollBox->verticalScrollBar()->setValue(scroll.y());
            m.JvTrackBarZoom->setValue(1);
            EXPECT_EQ(m.MapScrollOffset, QPoint(0, 0)) << scroll.x();
            EXPECT_EQ(m.CanvasScrollBox->horizontalScrollBar()->value(), 0);
            EXPECT_EQ(m.CanvasScrollBox->verticalScrollBar()->value(), 0);
            EXPECT_EQ(m.NavigatorRect.topLeft(), QPoint(0, 0));
        }
    }
}

// Zooming either way keeps the place: the offset scales with the map, also
// when the smaller map clamps the scroll bars on the way.
TEST(MainNavigator, ZoomingScalesTheOffsetWithTheMap) {
    TStarted s(false);
    TFO4Main& m = *s.Main;
    struct TCase { int From, To; };
    for (const TCase c : {TCase{6, 3}, TCase{10, 5}, TCase{5, 10}, TCase{8, 4}}) {
        SCOPED_TRACE(QString("%1 to %2").arg(c.From).arg(c.To).toStdString());
        m.JvTrackBarZoom->setValue(c.From);
        ASSERT_EQ(m.MainMap->Zoom, c.From);
        const QSize oldSize = m.MainMap->GetBitmapSize();
        // A quarter into the map, where the navigator's rectangle is dragged to:
        // beyond what the smaller map can scroll, within it once scaled.
        QScrollBar* h = m.CanvasScrollBox->horizontalScrollBar();
        QScrollBar* v = m.CanvasScrollBox->verticalScrollBar();
        h->setValue(oldSize.width() / 4);
        v->setValue(oldSize.height() / 4);
        const QPoint before = m.MapScrollOffset;
        ASSERT_EQ(before, QPoint(h->value(), v->value()));
        ASSERT_GT(before.x(), 0);
        m.JvTrackBarZoom->setValue(c.To);
        const QPoint expected = o4nav::ScaledOffset(before, oldSize, m.MainMap->GetBitmapSize());
        ASSERT_LE(expected.x(), h->maximum()) << "the case must be reachable";
        ASSERT_LE(expected.y(), v->maximum());
        EXPECT_EQ(m.MapScrollOffset, expected);
        EXPECT_EQ(QPoint(h->value(), v->value()), expected);
    }
}

TEST(MainTools, GridCameraAndRulerTools) {
    TStarted s;
    TFO4Main& m = *s.Main;
    m.JvCBShowGrid->setChecked(true);
    m.JvCBShowGridClick();
    EXPECT_TRUE(m.MainMap->ShowGrid);

    struct Step {
        std::function<void()> act;
        o4::TEditTool tool;
        bool camera, ruler;
    } steps[] = {
        {[&] { m.JvCheckBoxCamera->setChecked(true); m.JvCheckBoxCameraClick(); }, o4::etCamera, true, false},
        {[&] { m.JvCheckBoxCamera->setChecked(false); m.JvCheckBoxCameraClick(); }, o4::etSelect, false, false},
        {[&] { m.ButtonUseCameraClick(); }, o4::etCamera, true, false},
        {[&] { m.ButtonUseRulerClick(); }, o4::etRuler, true, true},
        {[&] { m.JvCheckBoxRuler->setChecked(false); m.JvCheckBoxRulerClick(); }, o4::etSelect, true, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(m.MainMap->CurrentTool, steps[i].tool) << i;
        EXPECT_EQ(m.MainMap->ShowCamera, steps[i].camera) << i;
        EXPECT_EQ(m.JvCheckBoxCamera->isChecked(), steps[i].camera) << i;
        EXPECT_EQ(m.MainMap->ShowRuler, steps[i].ruler) << i;
        EXPECT_EQ(m.MainMap->CurrentLayerID, -1) << i;
    }

    // The ruler lands in the visible part of the map, from a quarter to half of it.
    m.JvTrackBarZoom->setValue(8);
    m.CanvasScrollBox->horizontalScrollBar()->setValue(160);
    m.JvCheckBoxRuler->setChecked(true);
    m.JvCheckBoxRulerClick();
    const o4nav::TNavigatorGeometry g = m.NavigatorGeometry();
    const double fx = 160.0 / g.Range.width(), wx = double(g.Viewport.width()) / g.Map.width();
    EXPECT_DOUBLE_EQ(m.MainMap->RulerStart.X, fx + wx / 4);
    EXPECT_DOUBLE_EQ(m.MainMap->RulerEnd.X, fx + wx / 2);
    EXPECT_TRUE(m.MainMap->ShowRuler);
    EXPECT_FALSE(m.MainMap->RulerLengthText().isEmpty());
}

// A keyboard or assistive-technology toggle changes the tick only: the boxes act on that.
TEST(MainTools, BoxesActOnTheirStateChangeByKeyboardToo) {
    TStarted s;
    TFO4Main& m = *s.Main;
    m.JvCheckBoxHeights->setChecked(false);
    EXPECT_FALSE(m.MainMap->ShowHeights);
    m.JvCheckBoxHeights->toggle();
    EXPECT_TRUE(m.MainMap->ShowHeights);
    m.JvCBShowGrid->toggle();
    EXPECT_EQ(m.MainMap->ShowGrid, m.JvCBShowGrid->isChecked());
    m.JvCheckBoxCamera->setChecked(true);
    EXPECT_EQ(m.MainMap->CurrentTool, o4::etCamera);
    EXPECT_TRUE(m.MainMap->ShowCamera);
    m.JvCheckBoxRuler->setChecked(true);
    EXPECT_EQ(m.MainMap->CurrentTool, o4::etRuler);
    EXPECT_TRUE(m.MainMap->ShowRuler);
    m.JvCheckBoxRuler->setChecked(false);
    EXPECT_EQ(m.MainMap->CurrentTool, o4::etSelect);
    EXPECT_FALSE(m.MainMap->ShowRuler);
    // By the keyboard: space on the focused box.
    m.activateWindow();
    m.CheckBoxUseSurfaceColors->setFocus();
    ASSERT_TRUE(m.CheckBoxUseSurfaceColors->isChecked());
    QTest::keyClick(m.CheckBoxUseSurfaceColors, Qt::Key_Space);
    EXPECT_FALSE(m.CheckBoxUseSurfaceColors->isChecked());
    EXPECT_FALSE(m.MainView->UseSurfaceColors);
    m.CheckBoxUseSurfaceColors->toggle();
    EXPECT_TRUE(m.MainView->UseSurfaceColors);
    // "Use Camera" ticks the box and takes the tool.
    m.JvCheckBoxCamera->setChecked(false);
    m.ButtonUseCameraClick();
    EXPECT_TRUE(m.JvCheckBoxCamera->isChecked());
    EXPECT_EQ(m.MainMap->CurrentTool, o4::etCamera);
}

TEST(MainOverlay3D, EachChoiceLoadsOnceAndAMissingFileKeepsTheLastId) {
    TStarted s;
    TFO4Main& m = *s.Main;
    TPanelGeo3D& v = *m.MainView;
    ASSERT_EQ(m.JvComboBox3DOverlay->count(), 3); // "Do not display", 5, 6
    const QString scratch = o4test::ProgramDir() + "ov/scratchtexture.bmp";
    struct Step {
        int index;
        int lastId;
        bool loads;
    } steps[] = {
        {1, 5, true},
        {1, 5, false},  // the same choice again loads nothing
        {2, 5, false},  // its picture is missing: nothing changes
        {0, -1, true},  // the built-in picture, written as scratchtexture.bmp
        {0, -1, false},
        {1, 5, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        v.OverlayTextureLoaded = false;
        m.JvComboBox3DOverlay->setCurrentIndex(steps[i].index);
        m.JvComboBox3DOverlayChange();
        EXPECT_EQ(m.LastOverlay3DID, steps[i].lastId) << i;
        EXPECT_EQ(v.OverlayTextureLoaded, steps[i].loads) << i;
        if (steps[i].index == 0) {
            EXPECT_TRUE(QFileInfo::exists(scratch)) << i;
        }
    }
    // Activation applies the choice that stands.
    v.OverlayTextureLoaded = false;
    m.LastOverlay3DID = -7;
    m.FormActivate();
    EXPECT_EQ(m.LastOverlay3DID, 5);
    EXPECT_TRUE(v.OverlayTextureLoaded);
}

TEST(MainCamera, CameraBelowTheTerrainIsPlacedAboveIt) {
    TStarted s;
    TPanelGeo3D& v = *s.Main->MainView;
    // The surface under the eye, as the view draws it.
    auto surface = [&v] {
        const int c = std::clamp(int(std::nearbyint(v.CameraEye.X * v.Scale / v.SpacingX + v.Columns / 2.0)), 0,
                                 v.Columns - 1);
        return Height(std::min(c + 2, Cols - 1), 0) / v.Scale;
    };
    EXPECT_GT(v.CameraEye.Y, surface()) << "after loading";
    EXPECT_FLOAT_EQ(v.CameraTarget.Y - v.CameraEye.Y, 0.0f) << "the view direction is kept";
    s.Main->JvHTBResetClick();
    EXPECT_GT(v.CameraEye.Y, surface()) << "after Reset";
    EXPECT_EQ(v.CameraEye.Z, 135.0f);
    // The camera marker dragged onto the high east side, the eye low: lifted too.
    v.CameraEye.Y = v.CameraTarget.Y = 1;
    s.Main->MainMap->SetCameraPosition(o4::MakeDoublePoint(0.97, 0.5));
    s.Main->SyncViewFromMap();
    EXPECT_GT(v.CameraEye.X, 0.9 * v.HalfExtentX);
    EXPECT_GT(v.CameraEye.Y, surface()) << "after the marker moved";
    EXPECT_FLOAT_EQ(v.CameraTarget.Y, v.CameraEye.Y);
    // A camera high above stays where it is.
    v.CameraEye.Y = v.CameraTarget.Y = 500;
    EXPECT_FALSE(s.Main->PlaceCameraAboveSurface());
    EXPECT_EQ(v.CameraEye.Y, 500.0f);
}

// Each project's eye stands where its own surface puts it, whichever project
// was loaded before; a height the user gave the eye stays.
TEST(MainCamera, ALoadedProjectsEyeStandsAboveItsOwnSurfaceNotTheLastOnes) {
    float ordinary = 0;
    {
        TStarted alone(false); // the template's ordinary 257 x 257 grid
        ordinary = alone.Main->MainView->CameraEye.Y;
    }
    TStarted s; // project 1, whose hills lift the eye
    TFO4Main& m = *s.Main;
    TPanelGeo3D& v = *m.MainView;
    const float hills = v.CameraEye.Y;
    ASSERT_GT(hills, ordinary + 50);
    const o4::TVec3 eye = v.CameraEye;
    auto load = [&m](int tid) {
        ASSERT_TRUE(m.ffTblMain->Locate("TID", tid));
        m.LoadProject(-1);
    };
    load(0);
    EXPECT_FLOAT_EQ(v.CameraEye.Y, ordinary);
    EXPECT_FLOAT_EQ(v.CameraTarget.Y, v.CameraEye.Y) << "the view direction is kept";
    // The read-out follows the load itself, before the window is next activated.
    EXPECT_EQ(m.FeedbackLabelPos->text().toStdString(), QStringLiteral("%1,%2,%3")
                                                            .arg(std::nearbyint(eye.X), 0, 'f', 0)
                                                            .arg(std::nearbyint(eye.Z), 0, 'f', 0)
                                                            .arg(std::nearbyint(ordinary), 0, 'f', 0)
                                                            .toStdString());
    load(1);
    EXPECT_FLOAT_EQ(v.CameraEye.Y, hills);
    // The user's own height, above both surfaces, is kept by both loads.
    v.CameraEye.Y = v.CameraTarget.Y = 2000;
    load(0);
    EXPECT_EQ(v.CameraEye.Y, 2000.0f);
    load(1);
    EXPECT_EQ(v.CameraEye.Y, 2000.0f);
}

TEST(MainCamera, ResetShowsItsViewingAngleAndTheControlsCarryTheirLabels) {
    TStarted s;
    TFO4Main& m = *s.Main;
    m.activateWindow();
    m.SpinEditViewingAngle->setFocus();
    // Up by keyboard to 70, then Reset by Space on the button.
    for (int i = 0; i < 10; ++i) QTest::keyClick(m.SpinEditViewingAngle, Qt::Key_Up);
    ASSERT_EQ(m.SpinEditViewingAngle->value(), 70);
    EXPECT_EQ(m.MainView->CameraFieldOfView, 70.0);
    m.ButtonReset->setFocus();
    QTest::keyClick(m.ButtonReset, Qt::Key_Space);
    EXPECT_EQ(m.MainView->CameraFieldOfView, 60.0);
    EXPECT_EQ(m.SpinEditViewingAngle->value(), 60);
    EXPECT_EQ(m.MainMap->FieldOfView, 60.0);
    EXPECT_EQ(m.SpinEditViewingAngle->accessibleName(), "Viewing Angle");
    EXPECT_EQ(m.JvTrackBarZoom->accessibleName(), "Zoom");
}

TEST(MainOverlay3D, TheFirstChoiceShowsWhole) {
    TStarted s;
    TFO4Main& m = *s.Main;
    m.show();
    QCoreApplication::processEvents();
    QComboBox* combo = m.JvComboBox3DOverlay;
    ASSERT_GT(combo->count(), 0);
    QStyleOptionComboBox o;
    o.initFrom(combo);
    const QRect text = combo->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, combo);
    EXPECT_GE(text.width(), combo->fontMetrics().horizontalAdvance(combo->itemText(0)));
}

TEST(MainNavigationImages, HoldingAnImageMovesTheCameraUntilReleased) {
    TStarted s;
    TFO4Main& m = *s.Main;
    TPanelGeo3D& v = *m.MainView;
    struct Case {
        TPaintBox* image;
        QPoint press;
        int rise; // the eye's height: +1 up, -1 down, 0 kept
    } cases[] = {
        {m.JvImageControllerAlt, QPoint(22, 2), 0}, // forward over the terrain
        {m.JvImageControllerMiddle, QPoint(2, 22), 0},
        {m.JvImageControllerCtrl, QPoint(22, 2), +1},  // the top arrow raises the eye
        {m.JvImageControllerCtrl, QPoint(22, 42), -1}, // the bottom one lowers it
    };
    for (const Case& c : cases) {
        const o4::TVec3 eye = v.CameraEye, target = v.CameraTarget;
        m.JvImageControllerMouseDown(c.image, c.press);
        EXPECT_TRUE(m.TimerController->isActive());
        EXPECT_EQ(m.TimerController->interval(), 100);
        m.TimerControllerTimer();
        m.TimerControllerTimer();
        const bool moved = v.CameraEye.X != eye.X || v.CameraEye.Y != eye.Y || v.CameraEye.Z != eye.Z ||
                           v.CameraTarget.X != target.X || v.CameraTarget.Z != target.Z;
        EXPECT_TRUE(moved) << c.image->objectName().toStdString();
        EXPECT_EQ((v.CameraEye.Y > eye.Y) - (v.CameraEye.Y < eye.Y), c.rise) << c.image->objectName().toStdString();
        m.JvImageControllerMouseUp(c.press);
        EXPECT_FALSE(m.TimerController->isActive());
        EXPECT_FALSE(v.Dragging);
    }
    // The map's camera marker followed the view.
    const o4::TDoublePoint cam = m.MainMap->GetCameraPosition();
    EXPECT_FLOAT_EQ(float(cam.X), float((v.CameraEye.X + v.HalfExtentX) / (2 * v.HalfExtentX)));
    EXPECT_EQ(m.CameraCrossPos, o4nav::CameraCrossAt(m.PaintBoxNavigator->size(), cam.X, cam.Y));
}

// By keyboard: Tab reaches each image, and an arrow key or Space held on it
// is the mouse held on that arrow, until the key is let go.
TEST(MainNavigationImages, ArrowKeysAndSpaceHoldTheImages) {
    TStarted s;
    TFO4Main& m = *s.Main;
    TPanelGeo3D& v = *m.MainView;
    s.TakeTheKeys();
    struct Case {
        TPaintBox* image;
        Qt::Key key;
        int rise; // the eye's height: +1 up, -1 down, 0 kept
    } cases[] = {
        {m.JvImageControllerAlt, Qt::Key_Up, 0},     {m.JvImageControllerAlt, Qt::Key_Space, 0},
        {m.JvImageControllerAlt, Qt::Key_Left, 0},   {m.JvImageControllerMiddle, Qt::Key_Right, 0},
        {m.JvImageControllerCtrl, Qt::Key_Up, +1},   {m.JvImageControllerCtrl, Qt::Key_Space, +1},
        {m.JvImageControllerCtrl, Qt::Key_Down, -1},
    };
    for (const Case& c : cases) {
        const std::string name = c.image->objectName().toStdString() + " " + std::to_string(c.key);
        EXPECT_TRUE(c.image->focusPolicy() & Qt::TabFocus) << name;
        EXPECT_FALSE(c.image->accessibleName().isEmpty()) << name;
        c.image->setFocus();
        const o4::TVec3 eye = v.CameraEye, target = v.CameraTarget;
        QTest::keyPress(c.image, c.key);
        EXPECT_TRUE(m.TimerController->isActive()) << name;
        QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(c.image, &repeat); // the key held: the press repeats, the hold goes on
        EXPECT_TRUE(m.TimerController->isActive()) << name;
        m.TimerControllerTimer();
        m.TimerControllerTimer();
        const bool moved = v.CameraEye.X != eye.X || v.CameraEye.Y != eye.Y || v.CameraEye.Z != eye.Z ||
                           v.CameraTarget.X != target.X || v.CameraTarget.Z != target.Z;
        EXPECT_TRUE(moved) << name;
        EXPECT_EQ((v.CameraEye.Y > eye.Y) - (v.CameraEye.Y < eye.Y), c.rise) << name;
        QTest::keyRelease(c.image, c.key);
        EXPECT_FALSE(m.TimerController->isActive()) << name;
        EXPECT_FALSE(v.Dragging) << name;
    }
    // Tab goes through the three images in their order to the viewing angle.
    m.JvImageControllerAlt->setFocus();
    std::vector<QWidget*> reached;
    for (int presses = 0; presses < 3; ++presses) {
        QTest::keyClick(m.focusWidget(), Qt::Key_Tab);
        reached.push_back(m.focusWidget());
    }
    EXPECT_EQ(reached, (std::vector<QWidget*>{m.JvImageControllerMiddle, m.JvImageControllerCtrl,
                                              m.SpinEditViewingAngle}));
    // And Shift+Tab back from the viewing angle.
    reached.clear();
    for (int presses = 0; presses < 3; ++presses) {
        QTest::keyClick(m.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        reached.push_back(m.focusWidget());
    }
    EXPECT_EQ(reached, (std::vector<QWidget*>{m.JvImageControllerCtrl, m.JvImageControllerMiddle,
                                              m.JvImageControllerAlt}));
    // Leaving an image with the key still down lets go of it too.
    m.JvImageControllerAlt->setFocus();
    QTest::keyPress(m.JvImageControllerAlt, Qt::Key_Up);
    ASSERT_TRUE(m.TimerController->isActive());
    m.JvImageControllerMiddle->setFocus();
    EXPECT_FALSE(m.TimerController->isActive());
    EXPECT_FALSE(v.Dragging);
}

TEST(MainNavigator, ArrowKeysMoveTheMapAsADragWould) {
    TStarted s;
    TFO4Main& m = *s.Main;
    s.TakeTheKeysOverALargeMap();
    TPaintBox* nav = m.PaintBoxNavigator;
    EXPECT_TRUE(nav->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(nav->accessibleName().isEmpty());
    nav->setFocus();
    const struct {
        Qt::Key Key;
        int Across, Down; // the sign of the offset's change
    } keys[] = {{Qt::Key_Right, 1, 0}, {Qt::Key_Down, 0, 1}, {Qt::Key_Left, -1, 0}, {Qt::Key_Up, 0, -1}};
    for (const auto& k : keys) {
        const QPoint before = m.MapScrollOffset;
        for (int presses = 0; presses < 3; ++presses) QTest::keyClick(nav, k.Key);
        const QPoint after = m.MapScrollOffset;
        // Along the key's axis; the other may settle by a pixel, as after a drag.
        if (k.Across) {
            EXPECT_EQ((after.x() > before.x()) - (after.x() < before.x()), k.Across) << k.Key;
        } else {
            EXPECT_EQ((after.y() > before.y()) - (after.y() < before.y()), k.Down) << k.Key;
        }
        EXPECT_FALSE(m.NavigatorDragging);
        EXPECT_EQ(m.NavigatorRect, o4nav::NavigatorRectAt(m.NavigatorGeometry(), m.MapScrollOffset));
        EXPECT_EQ(QApplication::focusWidget(), nav)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    }
}

// On a desktop the tips open over the main window, whichever of the two the
// window manager shows first, and stay in front.
TEST(MainTips, UnderAWindowManagerTheTipsComeToTheFront) {
    if (!o4test::UnderWindowManager()) GTEST_SKIP() << "needs a window manager (support/withwm.sh)";
    TStarted s(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.Main, 5000));
    ASSERT_NE(s.Main->JvTipOfDay, nullptr);
    TFO4Tips* tips = s.Main->JvTipOfDay;
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == tips; }, 5000));
    QTest::qWait(500); // the main window's own activation is over by now
    EXPECT_EQ(QApplication::activeWindow(), tips);
    EXPECT_TRUE(tips->isVisible());
}

TEST(MainTips, ShownAtStartUntilTheUserTurnsThemOff) {
    {
        TStarted s(false);
        ASSERT_NE(s.Main->JvTipOfDay, nullptr);
        EXPECT_TRUE(s.Main->JvTipOfDay->isVisible());
        EXPECT_EQ(TFO4Tips::Tips().size(), 8);
        TFO4Tips& tips = *s.Main->JvTipOfDay;
        const QString first = tips.LabelTip->text();
        tips.NextTipClick();
        EXPECT_NE(tips.LabelTip->text(), first);
        for (int i = 0; i < 7; ++i) tips.NextTipClick();
        EXPECT_EQ(tips.LabelTip->text(), first) << "the eighth next tip is the first again";
        EXPECT_EQ(tips.CheckBoxShowOnStartup->text(), "&Show Tips on Startup");
        tips.CheckBoxShowOnStartup->setChecked(false);
    }
    TStarted s(false);
    EXPECT_EQ(s.Main->JvTipOfDay, nullptr);
}
// The 2-D map is a Tab stop of its own, not its scroll box, whose focus
// could not be seen: with the focus it shows a frame, the arrow keys scroll it
// and the Menu key opens the popup menu of the selected object.
TEST(MainMapKeyboard, TheMapTakesTheFocusVisiblyAndOpensItsMenu) {
    TStarted s;
    TFO4Main& m = *s.Main;
    s.TakeTheKeysOverALargeMap();

    m.SpinEditViewingAngle->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> reached = o4test::TabRound(100);
    EXPECT_FALSE(reached.contains(m.CanvasScrollBox));
    ASSERT_TRUE(reached.contains(m.MainMap));

    TDefineNet* map = m.MainMap;
    auto inSight = [map] {
        QCoreApplication::processEvents();
        return map->grab(map->visibleRegion().boundingRect()).toImage();
    };
    m.SpinEditViewingAngle->setFocus(Qt::TabFocusReason);
    const QImage unfocused = inSight();
    map->setFocus(Qt::TabFocusReason);
    EXPECT_NE(inSight(), unfocused);

    QScrollBar* across = m.CanvasScrollBox->horizontalScrollBar();
    ASSERT_GT(across->maximum(), across->value());
    const int x = across->value();
    QTest::keyClick(map, Qt::Key_Right);
    EXPECT_GT(across->value(), x);
    EXPECT_EQ(QApplication::focusWidget(), map);

    map->SendPopupMenuMsg(true, o4::skPolygon);
    ASSERT_EQ(map->PopupMenu, m.SelectPolyPopupMenu);
    QTest::keyClick(map, Qt::Key_Menu);
    EXPECT_TRUE(m.SelectPolyPopupMenu->isVisible());
    m.SelectPolyPopupMenu->hide();
}

// A screen reader counts the map box's children (the viewport and the boxes
// of its two scroll bars), the map is zoomed to fit so that the bars go, and
// the reader asks for a child it counted before: no answer, and no crash.
TEST(MainMapAccessibility, ChildrenAreAnsweredWithinThoseThereAre) {
    TStarted s;
    TFO4Main& m = *s.Main;
    s.TakeTheKeysOverALargeMap();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(m.CanvasScrollBox);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->childCount(), 3) << "the viewport and both scroll bars";
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* child = box->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(box->indexOfChild(child), i);
    }

    m.JvTrackBarZoom->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m.JvTrackBarZoom, Qt::Key_Home);
    QCoreApplication::processEvents();
    ASSERT_EQ(m.MainMap->Zoom, 1);
    ASSERT_FALSE(m.CanvasScrollBox->horizontalScrollBar()->isVisible()) << "the map fits its box";
    ASSERT_FALSE(m.CanvasScrollBox->verticalScrollBar()->isVisible());

    EXPECT_EQ(box->childCount(), 1);
    for (int i : {2, 1, -1}) EXPECT_EQ(box->child(i), nullptr) << i;
    QAccessibleInterface* viewport = box->child(0);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->object(), m.CanvasScrollBox->viewport());
    EXPECT_EQ(viewport->parent(), box);
}
