/*
 * Checks the main window's read-outs and camera links by driving it directly or through messages
 * broadcast on the shared message bus. Each test starts the forms with "-n" and shows the main
 * window before acting on it. The pointer and camera tests read the window's labels and the 3-D
 * view's camera fields after each broadcast. The editor test runs under a scripted UI that records
 * the dialogs it is asked to show.
 */
#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "common/MessageBus.h"
#include "heightfield/map/DefNet.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/BareTemplate.h"
#include "view3d/math/GLExtension.h"
#include "view3d/view/PanelGeo3D.h"

#include <QLabel>
#include <gtest/gtest.h>

TEST(MainReadouts, CoordinateTexts) {
    // Rounding is half away from zero (2.5 gives 3, -2.5 gives -3) and the text is six characters:
    // a negative value takes a minus and five digits, others two spaces and four digits, and
    // 99999.6 rounds up to the six-digit 100000.
    struct Case { double value; const char* text; } cases[] = {
        {0, "  0000"}, {123456, "123456"}, {-5, "-00005"}, {1234.4, "  1234"}, {56, "  0056"},
        {2.5, "  0003"}, {-2.5, "-00003"}, {99999.6, "100000"}};
    for (const Case& c : cases) EXPECT_EQ(TFO4Main::CoordinateText(c.value), QString(c.text)) << c.value;
}

TEST(MainReadouts, DirectionTexts) {
    const o4::TVec3 eye = o4::MakeVec3(0, 30, 0);
    // The eye and target share a height, so only the X/Z offset sets the bearing: +X is 090, +Z is
    // 180 and -Z is 000.
    struct Case { o4::TVec3 target; const char* text; } cases[] = {
        {o4::MakeVec3(10, 30, 0), "090.0"}, {o4::MakeVec3(0, 30, 10), "180.0"},
        {o4::MakeVec3(0, 30, -10), "000.0"}, {o4::MakeVec3(-10, 30, 0), "270.0"}};
    for (const Case& c : cases)
        EXPECT_EQ(TFO4Main::DirectionText(eye, c.target), QString(c.text) + QChar(176)) << c.text;
}

TEST(MainReadouts, PointerInfoShowsHeightOrNull) {
    o4test::UseBareTemplate(); // every point without height
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({"-n"}));
    s.Main->show();
    TFO4Main& m = *s.Main;
    o4::THeightGrid& g = m.MainMap->Grid;
    g.SetHeight(3, 4, 1234.6);
    // WParam carries the grid column and row, LParam the pointer's pixel position on the map.
    auto send = [&](int c, int r, int px, int py) {
        o4::TMessage msg;
        msg.Msg = o4::MSG_MAP_POINTER_INFO;
        msg.WParam = o4::MakeMapParam(c, r);
        msg.LParam = o4::MakeMapParam(px, py);
        msg.Sender = m.MainMap;
        o4::MessageBus::Instance().Broadcast(msg, o4::MessageBus::FailurePolicy::ReportAndContinue);
    };
    send(3, 4, 0, 0);
    // 1234.6 is rounded to 1235 and written five characters wide.
    EXPECT_EQ(m.HeightLabel2D->text(), " 1235");
    send(5, 5, 0, 0);
    EXPECT_EQ(m.HeightLabel2D->text(), "Null");
    // Template georeference 0 .. 7680 in both directions; pixel 0 is coordinate 0.
    EXPECT_EQ(m.FeedbackLabel2D->text(), "  0000:  0000");
    // A column far outside the template's grid must leave the last text in place.
    send(100000, 5, 0, 0); // a point of another map's grid: nothing changes
    EXPECT_EQ(m.HeightLabel2D->text(), "Null");
}

TEST(MainCamera, MapAndViewFollowEachOther) {
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({"-n"}));
    s.Main->show();
    TFO4Main& m = *s.Main;
    TPanelGeo3D& v = *m.MainView;
    ASSERT_GT(v.HalfExtentX, 0);
    m.MainMap->SetCameraPosition(o4::MakeDoublePoint(0.25, 0.75));
    m.MainMap->SetTargetPosition(o4::MakeDoublePoint(0.5, 0.5));
    m.MainMap->FieldOfView = 45;
    v.CameraEye.Y = 400; // high above the template's hills (an eye below them is lifted)
    const float eyeY = v.CameraEye.Y;
    o4::TMessage msg;
    msg.Msg = o4::MSG_MAP_CAMERA_MOVED;
    msg.Sender = m.MainMap;
    o4::MessageBus::Instance().Broadcast(msg, o4::MessageBus::FailurePolicy::ReportAndContinue);
    // A map position p of 0 to 1 lands at (2p - 1) times the half extent: 0.25 gives -0.5 and 0.75
    // gives +0.5, and the 0.5 target gives 0.
    EXPECT_FLOAT_EQ(v.CameraEye.X, float(-0.5 * v.HalfExtentX));
    EXPECT_FLOAT_EQ(v.CameraEye.Z, float(0.5 * v.HalfExtentZ));
    EXPECT_FLOAT_EQ(v.CameraEye.Y, eyeY) << "the height stays";
    EXPECT_FLOAT_EQ(v.CameraTarget.X, 0.0f);
    EXPECT_EQ(v.CameraFieldOfView, 45.0);

    // The opposite corner of the view, +X and -Z at full half extent, maps back to map position
    // (1, 0).
    v.CameraEye = o4::MakeVec3(float(v.HalfExtentX), 10, float(-v.HalfExtentZ));
    msg.Msg = o4::MSG_VIEW_CAMERA_MOVED;
    msg.Sender = &v;
    o4::MessageBus::Instance().Broadcast(msg, o4::MessageBus::FailurePolicy::ReportAndContinue);
    EXPECT_DOUBLE_EQ(m.MainMap->GetCameraPosition().X, 1.0);
    EXPECT_DOUBLE_EQ(m.MainMap->GetCameraPosition().Y, 0.0);
    EXPECT_TRUE(m.FeedbackLabel3D->text().endsWith(QChar(176)));
}

TEST(MainCamera, ResetPutsTheCameraBack) {
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({"-n"}));
    s.Main->show();
    TPanelGeo3D& v = *s.Main->MainView;
    v.CameraEye = o4::MakeVec3(1, 2, 3);
    v.CameraFieldOfView = 90;
    // Whatever eye and field of view were set before, Reset puts back the fixed eye and target
    // depths and a 60 degree field of view.
    s.Main->JvHTBResetClick();
    EXPECT_EQ(v.CameraEye.Z, 135.0f);
    EXPECT_EQ(v.CameraTarget.Z, 35.0f);
    EXPECT_EQ(v.CameraFieldOfView, 60.0);
}

TEST(MainEditors, ButtonsOpenTheirEditorsModally) {
    TO4Startup s;
    ASSERT_TRUE(s.CreateForms({"-n"}));
    s.Main->show();
    // While this object lives, dialogs are recorded in its Requests instead of being shown.
    o4ui::TScriptedUi ui;
    s.Main->CurrentTID = 99; // a reload after the layers editor sets it back
    s.Main->JvHTButtonLayersEditorClick();
    s.Main->JvHTButtonVegetationEditorClick();
    s.Main->JvHTButtonProjectEditorClick();
    QStringList captions;
    for (const auto& r : ui.Requests)
        if (r.Kind == o4ui::TUiRequestKind::Dialog) captions << r.Caption;
    EXPECT_EQ(captions, (QStringList{"Terrain Layers Editor", "Vegetation Editor", "Orovale IV"}));
    // CurrentTID is back at 0 only because the reload after the layers editor resets it.
    EXPECT_EQ(s.Main->CurrentTID, 0);
}
