// "Take Photo" from the main window: the render dialog gets the project, the
// main view's camera and the overlay picture, and the main window takes over
// again afterwards; the template project is a landscape with plants.
#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "common/Paths.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestEnv.h"
#include "view3d/render/dialog/dlgo4render.h"
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

o4::TFO4Render* RenderDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<o4::TFO4Render*>(w)) return d;
    return nullptr;
}

} // namespace

TEST(TakePhoto, HandsTheCameraAndOverlayToTheRenderDialog) {
    TO4Startup startup;
    ASSERT_TRUE(startup.CreateForms({"-n"}));
    TFO4Main* main = startup.Main;
    main->show();
    o4::TFO4Render* render = RenderDialog();
    ASSERT_NE(render, nullptr);
    // The renderer was given the project at the main window's first show.
    EXPECT_EQ(render->ProjectTID, main->CurrentTID);
    EXPECT_TRUE(render->RenderView->ViewReady);

    main->MainView->CameraEye = o4::MakeVec3(10, 40, 100);
    main->MainView->CameraTarget = o4::MakeVec3(5, 35, 0);
    main->MainView->CameraFieldOfView = 45;
    const QString scratch =
        o4::JoinFolderFile(main->ffTblMain->FieldByName("strOverlayDir").AsString(), "scratchtexture.bmp");
    QFile f(scratch);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    main->JvComboBox3DOverlay->setCurrentIndex(0); // "Do not display"

    o4ui::TScriptedUi ui;
    main->ButtonTakePhoto->click();
    ASSERT_FALSE(ui.Requests.empty());
    EXPECT_EQ(ui.Requests.back().Kind, o4ui::TUiRequestKind::Dialog);
    EXPECT_EQ(ui.Requests.back().Text, "TFO4Render");
    EXPECT_FLOAT_EQ(render->CameraEye.X, 10);
    EXPECT_FLOAT_EQ(render->CameraTarget.Y, 35);
    EXPECT_DOUBLE_EQ(render->CameraFieldOfView, 45);
    EXPECT_EQ(render->OverlayTextureFile, scratch);

    // Without the picture no overlay is passed.
    QFile::remove(scratch);
    main->ButtonTakePhoto->click();
    EXPECT_TRUE(render->OverlayTextureFile.isEmpty());
}

TEST(TakePhoto, TheTemplateIsALandscapeWithWaterAndPlants) {
    // The plants shipped beside the program.
    QDir().mkpath(o4::ProgramDir() + "vegetation");
    for (const char* f : {"broadleaf.bmp", "broadleaf.ls", "conifer.bmp", "conifer.ls", "bush.bmp", "bush.ls"})
        QFile::copy(o4test::BuildBinDir() + "vegetation/" + f, o4::ProgramDir() + "vegetation/" + f);
    TO4Startup startup;
    ASSERT_TRUE(startup.CreateForms({"-n"}));
    startup.Main->show();
    o4::TFO4Render* render = RenderDialog();
    ASSERT_NE(render, nullptr);
    const o4::TPanelGeo3D& v = *render->RenderView;
    int water = 0, defined = 0;
    for (const auto& column : v.Landscape)
        for (const o4::TLandscapeCell& cell : column) {
            if (cell.Height != o4::VIEW_NULL_HEIGHT) ++defined;
            if (cell.Water) ++water;
        }
    EXPECT_EQ(defined, 257 * 257);
    EXPECT_GT(water, 500);
    EXPECT_GT(v.MaxHeight - v.MinHeight, 500);
    o4ui::TScriptedUi ui;
    render->JvHTBRenderClick();
    // The vegetation area layer and the ecology layer, with the three shipped plants.
    ASSERT_EQ(v.Layers.size(), 2u);
    ASSERT_EQ(v.InfoPartitions.size(), 2u);
    EXPECT_TRUE(v.InfoPartitions[0].DrawVegetation);
    EXPECT_TRUE(v.InfoPartitions[1].DrawEcology);
    // The mapping bitmap holds the vegetation areas (layer 1) and bare ground (white).
    ASSERT_FALSE(v.TerrainBitmap.isNull());
    const int w = v.TerrainBitmap.width(), h = v.TerrainBitmap.height();
    bool line = false;
    EXPECT_EQ(o4::RetrieveLayerIdx(v, int(0.35 * w), int(0.55 * h), line), 1);
    EXPECT_EQ(o4::RetrieveLayerIdx(v, int(0.05 * w), int(0.05 * h), line), 0xFFFFFF);
    EXPECT_EQ(v.Layers[0].LayerType, 4);
    EXPECT_EQ(v.Layers[1].LayerType, 1);
    EXPECT_TRUE(ui.Requests.empty()); // every plant could be loaded
    ASSERT_EQ(v.Plants.size(), 3u);
    for (const auto& p : v.Plants) EXPECT_FALSE(p->TextureData.empty()) << p->VegetationID;
}
