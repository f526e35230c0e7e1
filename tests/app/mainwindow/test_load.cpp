#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "app/store/o3projectmain.h"
#include "common/GridBlob.h"
#include "common/Paths.h"
#include "heightfield/editor/o3landformmain.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/app/ProjectFixture.h"
#include "tests/support/BareTemplate.h"
#include "tests/support/DbRows.h"
#include "tests/support/TestEnv.h"
#include "view3d/render/dialog/dlgo4render.h"
#include "view3d/view/PanelGeo3D.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTreeWidget>
#include <gtest/gtest.h>

using o4db::TffQuery;
using o4db::TffTable;

namespace {

// A project 1 whose grid is Cols x Rows with a known pattern: heights c*10+r,
// every fifth point without height, water where c == r.
double PatternHeight(int c, int r) { return (c + 2 * r) % 5 == 0 ? o4::GRID_NULL_HEIGHT : c * 10.0 + r; }

using o4test::CopyTemplateAs;

void StoreGrid(int tid, int cols, int rows, double geoLeft = 0, double geoRight = 0) {
    o4::THeightGrid g;
    ASSERT_TRUE(g.SetGridSize(cols, rows));
    g.SpacingX = g.SpacingY = 25.0;
    g.UpdateWorldSize();
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            g.At(c, r).Height = PatternHeight(c, r);
            g.At(c, r).Water = c == r;
        }
    g.MinHeight = -5;
    g.MaxHeight = 5000;
    g.GeoRefTopLeftX = geoLeft;
    g.GeoRefBottomRightX = geoRight;
    g.GeoRefTopLeftY = 0;
    g.GeoRefBottomRightY = geoRight == 0 ? 0 : 1000;
    o4::TGridRowSettings settings;
    ASSERT_TRUE(o4::SaveGridToProject(tid, g, settings).Done());
}

void AddLayer(int tid, int id, int type, const QString& name, const QString& source, bool allTerrain, int order) {
    TffTable t("tblTerrainLayer");
    t.Open();
    t.Append();
    t.FieldByName("TID").SetAsInteger(tid);
    t.FieldByName("intLayerID").SetAsInteger(id);
    t.FieldByName("intLayerType").SetAsInteger(type);
    t.FieldByName("strLayerName").SetAsString(name);
    t.FieldByName("strTextureSource").SetAsString(source);
    t.FieldByName("boolTextureAllTerrain").SetAsBoolean(allTerrain);
    t.FieldByName("intLayerOrder").SetAsInteger(order);
    t.FieldByName("boolDrawLayer").SetAsBoolean(true);
    t.FieldByName("boolDrawModel").SetAsBoolean(type == 3);
    t.FieldByName("strModelSourceFile").SetAsString(type == 3 ? "house.3ds" : "");
    t.FieldByName("dblModelWidthRatio").SetAsFloat(1.5);
    t.Post();
}

struct TStarted {
    TO4Startup Startup;
    TFO4Main* Main = nullptr;
    TStarted() {
        EXPECT_TRUE(Startup.CreateForms({"-n"}));
        Main = Startup.Main;
        Main->show(); // the first show loads the last project
    }
};

// Whether a view's sizes are those of its cells and its preview those of its mesh.
::testing::AssertionResult HoldsItsSize(const TPanelGeo3D& v) {
    if (v.Columns < 0 || v.Rows < 0 || v.Landscape.size() != size_t(v.Columns))
        return ::testing::AssertionFailure() << v.Columns << " columns, " << v.Landscape.size() << " held";
    for (const auto& column : v.Landscape)
        if (column.size() != size_t(v.Rows))
            return ::testing::AssertionFailure() << v.Rows << " rows, a column of " << column.size();
    if (v.PreviewCells.size() != size_t(v.PreviewColumns) || v.PreviewColumns > v.Columns ||
        v.PreviewRows > v.Rows)
        return ::testing::AssertionFailure() << v.PreviewColumns << " x " << v.PreviewRows << " preview cells";
    for (const auto& column : v.PreviewCells)
        if (column.size() != size_t(v.PreviewRows)) return ::testing::AssertionFailure() << "a preview column";
    return ::testing::AssertionSuccess();
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define O4_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define O4_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef O4_ADDRESS_SANITIZER
#define O4_ADDRESS_SANITIZER 0
#endif

// Started by DamagedGridRowsLeaveEveryViewAtASizeItHolds in a process of its
// own under an address-space limit, for the row sizes in O4_DAMAGED_GRID_ROW.
TEST(DISABLED_DamagedGridRow, StartUp) {
    const QStringList sizes = qEnvironmentVariable("O4_DAMAGED_GRID_ROW").split('x');
    ASSERT_EQ(sizes.size(), 2);
    const int cols = sizes[0].toInt(), rows = sizes[1].toInt();
    CopyTemplateAs(1, "Damaged");
    // Heights of a sound 257 x 257 grid behind the damaged sizes.
    ASSERT_TRUE(o4test::Update("tblGrid", 1,
                               {{"intNetSizeX", cols},
                                {"intNetSizeY", rows},
                                {"blobLandscapeGrid", o4::EncodeGridBlob(257, 257, [](int32_t c, int32_t r) {
                                     return o4::TGridBlobPoint{double(c * r), 0};
                                 })}}));
    o4ui::TScriptedUi ui;
    TStarted s; // the main window's load, then the render dialog's
    o4::TFO4Render* render = nullptr;
    for (const auto& f : s.Startup.Forms)
        if (auto* r = dynamic_cast<o4::TFO4Render*>(f.get())) render = r;
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(s.Main->CurrentTID, 1);
    EXPECT_TRUE(HoldsItsSize(*s.Main->MainView));
    EXPECT_TRUE(HoldsItsSize(*render->RenderView));
    EXPECT_LE(s.Main->MainMap->Grid.PointCount(), o4::GridMaxPoints);
    EXPECT_FALSE(s.Main->MainView->ViewReady);
    EXPECT_FALSE(render->RenderView->ViewReady);
    const QStringList told = ui.Texts(o4ui::TMsgDlgType::mtError);
    ASSERT_EQ(told.size(), 1) << told.join(" | ").toStdString();
    EXPECT_TRUE(told[0].startsWith("The height grid of project \"Damaged\" could not be read: its stored size of " +
                                   QString("%1 x %2 points").arg(cols).arg(rows)))
        << told[0].toStdString();
    // Take Photo loads the row again: the same, told again.
    render->InitializeProject();
    EXPECT_TRUE(HoldsItsSize(*render->RenderView));
    EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError).size(), 2);
}

TEST(ProjectLoad, DamagedGridRowsLeaveEveryViewAtASizeItHolds) {
    // A gigabyte of address space: enough for the program and its views'
    // OpenGL (llvmpipe), far too little for a grid or mesh of the claimed
    // sizes. What the views need is small; glibc's malloc reserves 64 MB of
    // address space per thread's arena, so the worker and llvmpipe threads
    // would use up the limit with reservations alone: two arenas are kept.
#if O4_ADDRESS_SANITIZER
    const QString limit; // the sanitizer's shadow memory needs terabytes of address space
#else
    const QString limit = "ulimit -v 1048576 && ";
#endif
    for (const char* row : {"100000x100000", "70000x1000", "3x30000000", "-5x3"}) {
        SCOPED_TRACE(row);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("O4_DAMAGED_GRID_ROW", row);
        env.insert("MALLOC_ARENA_MAX", "2");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("/bin/sh", {"-c", limit + "exec \"$0\" \"$@\"", QCoreApplication::applicationFilePath(),
                                "--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_DamagedGridRow.StartUp"});
        ASSERT_TRUE(child.waitForStarted());
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "the start-up did not end";
        }
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
    }
}

TEST(ProjectLoad, GridInMapAndViewEqualsTheStoredOne) {
    CopyTemplateAs(1, "Pattern");
    StoreGrid(1, 23, 14);
    TStarted s;
    ASSERT_EQ(s.Main->CurrentTID, 1);
    const o4::THeightGrid& g = s.Main->MainMap->Grid;
    ASSERT_EQ(g.NetSizeX(), 23);
    ASSERT_EQ(g.NetSizeY(), 14);
    EXPECT_EQ(g.SpacingX, 25.0);
    EXPECT_EQ(g.SpacingY, 25.0);
    const TPanelGeo3D& v = *s.Main->MainView;
    ASSERT_EQ(v.Columns, 23);
    ASSERT_EQ(v.Rows, 14);
    for (int c = 0; c < 23; ++c)
        for (int r = 0; r < 14; ++r) {
            ASSERT_EQ(g.Height(c, r), PatternHeight(c, r)) << c << "," << r;
            ASSERT_EQ(g.At(c, r).Water, c == r);
            ASSERT_EQ(v.Landscape[size_t(c)][size_t(r)].Height, PatternHeight(c, r));
            ASSERT_EQ(v.Landscape[size_t(c)][size_t(r)].Water != 0, c == r);
        }
    // Points without height take no part in the range.
    EXPECT_EQ(g.MinHeight, 1.0);
    EXPECT_EQ(g.MaxHeight, 22 * 10.0 + 13);
    EXPECT_EQ(v.SunAzimuth, 345.0);
    EXPECT_EQ(v.SunAltitude, 70.0);
    EXPECT_TRUE(v.ViewReady);
    EXPECT_FALSE(s.Main->ProjectPending);
}

// A row written from a grid whose column spacing differs from its row
// spacing: the map and the view both take the row spacing both ways, and
// with it the same extent, whatever the stored world sizes say.
TEST(ProjectLoad, MapAndViewTakeTheRowSpacingAndItsExtent) {
    CopyTemplateAs(1, "Spacings");
    {
        o4::THeightGrid g;
        ASSERT_TRUE(g.SetGridSize(9, 5));
        g.SpacingX = 10;
        g.SpacingY = 25;
        g.UpdateWorldSize(); // stored as 80 x 100
        o4::TGridRowSettings settings;
        ASSERT_TRUE(o4::SaveGridToProject(1, g, settings).Done());
    }
    TStarted s;
    ASSERT_EQ(s.Main->CurrentTID, 1);
    const o4::THeightGrid& g = s.Main->MainMap->Grid;
    const TPanelGeo3D& v = *s.Main->MainView;
    EXPECT_EQ(g.SpacingX, 25.0);
    EXPECT_EQ(g.WorldSizeX, 200.0);
    EXPECT_EQ(v.SpacingX, 25.0);
    EXPECT_EQ(v.WorldSizeX, g.WorldSizeX);
    EXPECT_EQ(v.WorldSizeZ, g.WorldSizeY);
}

TEST(ProjectLoad, LoadingWritesNothingAndAnAllNullGridHasARange) {
    o4test::UseBareTemplate();
    const QByteArray before = [] {
        TffTable t("tblGrid");
        t.Open();
        return t.FieldByName("blobLandscapeGrid").AsBytes();
    }();
    TStarted s; // the template: every point without height
    EXPECT_EQ(s.Main->CurrentTID, 0);
    const o4::THeightGrid& g = s.Main->MainMap->Grid;
    EXPECT_LT(g.MinHeight, g.MaxHeight);
    TffTable t("tblGrid");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("dblMinHeight").AsFloat(), 0.0);
    EXPECT_EQ(t.FieldByName("dblMaxHeight").AsFloat(), 1000.0);
    EXPECT_EQ(t.FieldByName("blobLandscapeGrid").AsBytes(), before);
}

TEST(ProjectLoad, GeoreferenceFallbackOnlyForZeroExtent) {
    CopyTemplateAs(1, "Symmetric");
    StoreGrid(1, 5, 5, -500, 500); // left + right = 0, but a real extent
    {
        TStarted s;
        EXPECT_EQ(s.Main->MainView->GeoRefTopLeftX, -500.0);
        EXPECT_EQ(s.Main->MainView->GeoRefBottomRightX, 500.0);
    }
    StoreGrid(1, 5, 5, 0, 0); // no extent: the world size
    TStarted s;
    EXPECT_EQ(s.Main->MainView->GeoRefTopLeftX, 0.0);
    EXPECT_EQ(s.Main->MainView->GeoRefBottomRightX, 100.0);
    EXPECT_EQ(s.Main->MainMap->Grid.GeoRefBottomRightX, 0.0) << "the map keeps what is stored";
}

TEST(ProjectLoad, ShortBlobLoadsAsFarAsItIsSound) {
    CopyTemplateAs(1, "Short");
    StoreGrid(1, 10, 6);
    {
        TffTable t("tblGrid");
        t.SetFilter("TID = 1");
        t.SetFiltered(true);
        t.Open();
        t.Edit();
        t.FieldByName("blobLandscapeGrid").SetAsBytes(t.FieldByName("blobLandscapeGrid").AsBytes().left(9 * 25 + 4));
        t.Post();
    }
    o4ui::TScriptedUi ui;
    TStarted s;
    // The map's and both views' losses are one text, told once after start-up.
    EXPECT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError), QStringList{"The height grid of project \"Short\" is incomplete: only 25 of its 60 "
                                          "points could be read; the others have no height."});
    const o4::THeightGrid& g = s.Main->MainMap->Grid;
    ASSERT_EQ(g.NetSizeX(), 10);
    EXPECT_EQ(g.Height(4, 2), PatternHeight(4, 2)) << "record 24 is whole";
    EXPECT_EQ(g.Height(5, 2), o4::GRID_NULL_HEIGHT) << "record 25 is cut";
    EXPECT_FALSE(g.At(5, 5).Water);
    EXPECT_EQ(s.Main->MainView->Landscape[9][5].Height, o4::GRID_NULL_HEIGHT);
}

TEST(ProjectLoad, OverlayAndChloroListsAndTheLayerList) {
    CopyTemplateAs(1, "Layers");
    AddLayer(1, 1, 2, "Aerial", "aerial.png", true, 2);
    AddLayer(1, 2, 2, "Partial", "part.png", false, 1); // does not cover all terrain
    AddLayer(1, 3, 2, "No picture", "", true, 3);
    AddLayer(1, 4, 9, "Soils", "soils.png", false, 1);
    AddLayer(1, 5, 9, "Empty classes", "e.png", false, 2);
    AddLayer(1, 6, 3, "Houses", "", false, 4);
    AddLayer(1, 7, 0, "Rock", "", false, 0);
    AddLayer(0, 1, 2, "Template overlay", "t.png", true, 0); // another project
    for (auto [color, text] : {std::pair{0x0000FF, "Clay"}, std::pair{0x00FF00, "Sand"}}) {
        TffTable t("tblTerrainLayerChloro");
        t.Open();
        t.Append();
        t.FieldByName("TID").SetAsInteger(1);
        t.FieldByName("intLayerID").SetAsInteger(4);
        t.FieldByName("lngChloroColor").SetAsInteger(color);
        t.FieldByName("strChloroText").SetAsString(text);
        t.Post();
    }
    TStarted s;
    const auto& ov = s.Main->OverlayList;
    ASSERT_EQ(ov.size(), 2u);
    EXPECT_EQ(ov[0].LayerID, -1);
    EXPECT_EQ(ov[0].LayerName, "Do not display");
    EXPECT_EQ(ov[1].LayerID, 1);
    EXPECT_EQ(ov[1].TextureSource, "aerial.png");
    EXPECT_EQ(s.Main->JvComboBox2DOverlay->count(), 2);
    EXPECT_EQ(s.Main->JvComboBox2DOverlay->currentIndex(), 1) << "with overlays and no preference item 1 is shown";
    EXPECT_FALSE(s.Main->JvCheckBoxHeights->isChecked());

    const auto& ch = s.Main->ChloroList;
    ASSERT_EQ(ch.size(), 3u);
    EXPECT_EQ(ch[0].LayerName, "Do not display");
    EXPECT_EQ(ch[1].LayerID, 4);
    ASSERT_EQ(ch[1].Areas.size(), 2u);
    EXPECT_EQ(ch[1].Areas[0].Text, "Clay");
    EXPECT_EQ(ch[1].Areas[1].Color, 0x00FF00u);
    EXPECT_TRUE(ch[2].Areas.empty());
    EXPECT_EQ(s.Main->JvComboBoxChloro->currentIndex(), 0);

    // Layer types 0, 1, 3, 4, 6, 7 and 8 in order of intLayerOrder; the
    // proximity box only on the model layer.
    QTreeWidget* list = s.Main->PBCheckListBoxObjects;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Rock");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Houses");
    EXPECT_FALSE(list->topLevelItem(0)->data(1, Qt::CheckStateRole).isValid());
    EXPECT_TRUE(list->topLevelItem(1)->data(1, Qt::CheckStateRole).isValid());
    EXPECT_EQ(list->currentItem(), nullptr);
}

TEST(ProjectLoad, NoOverlaysShowsHeightsAndNoBackground) {
    TStarted s;
    EXPECT_EQ(s.Main->OverlayList.size(), 1u);
    EXPECT_EQ(s.Main->JvComboBox2DOverlay->currentIndex(), 0);
    EXPECT_TRUE(s.Main->JvCheckBoxHeights->isChecked());
    EXPECT_TRUE(s.Main->MainMap->ShowHeights);
}

TEST(ProjectLoad, ModelPlacementsJoinedFromThreeTables) {
    CopyTemplateAs(1, "Models");
    AddLayer(1, 3, 3, "Houses", "", false, 1);
    AddLayer(1, 4, 0, "Rock", "", false, 0);
    auto addPoint = [](int layer, int id, double size, double x, double y) {
        TffTable p("tblTerrainLayerPolygon");
        p.Open();
        p.Append();
        p.FieldByName("TID").SetAsInteger(1);
        p.FieldByName("intLayerID").SetAsInteger(layer);
        p.FieldByName("intPolygonID").SetAsInteger(id);
        p.FieldByName("intPolygonType").SetAsInteger(2);
        p.FieldByName("dblModelSize").SetAsFloat(size);
        p.FieldByName("dblModelRotation").SetAsFloat(45);
        p.Post();
        TffTable v("tblTerrainLayerPolygonVertex");
        v.Open();
        v.Append();
        v.FieldByName("TID").SetAsInteger(1);
        v.FieldByName("intLayerID").SetAsInteger(layer);
        v.FieldByName("intPolygonID").SetAsInteger(id);
        v.FieldByName("intVertex").SetAsInteger(0);
        v.FieldByName("dblX").SetAsFloat(x);
        v.FieldByName("dblY").SetAsFloat(y);
        v.Post();
    };
    addPoint(3, 1, 12.0, 0.25, 0.75);
    addPoint(4, 2, 99.0, 0.5, 0.5); // not a model layer
    TStarted s;
    const TPanelGeo3D& v = *s.Main->MainView;
    ASSERT_EQ(v.ModelPlacements.size(), 1u);
    EXPECT_EQ(v.ModelPlacements[0].ModelSize, 12.0);
    EXPECT_EQ(v.ModelPlacements[0].ModelRotation, 45.0);
    EXPECT_EQ(v.ModelPlacements[0].LayerID, 3);
    EXPECT_EQ(v.ModelPlacements[0].WidthRatio, 1.5);
    EXPECT_FLOAT_EQ(v.ModelPlacements[0].X, 0.25f);
    EXPECT_FLOAT_EQ(v.ModelPlacements[0].Y, 0.75f);
    ASSERT_EQ(v.Layers.size(), 2u);
    EXPECT_EQ(v.Layers[0].LayerID, 3);
    EXPECT_TRUE(v.Layers[0].DrawModel);
    EXPECT_EQ(v.Layers[0].ModelFile, "house.3ds");
}

TEST(ProjectLoad, NoModelPointsStillGivesOnePlacement) {
    o4test::UseBareTemplate(); // no layers either
    TStarted s;
    ASSERT_EQ(s.Main->MainView->ModelPlacements.size(), 1u);
    EXPECT_EQ(s.Main->MainView->ModelPlacements[0].ModelSize, 0.0);
    EXPECT_EQ(s.Main->MainView->Layers.size(), 1u);
}

TEST(ProjectLoad, ProjectSwitchResetsTheLastShownPictures) {
    CopyTemplateAs(1, "Other");
    TStarted s;
    s.Main->LastOverlay2DID = 5;
    s.Main->LastOverlay3DID = 6;
    s.Main->LastChloroID = 7;
    s.Main->ffTblMain->First();
    s.Main->LoadProject(-1);
    EXPECT_EQ(s.Main->CurrentTID, 0);
    EXPECT_EQ(s.Main->LastOverlay2DID, -1) << "the Do-not-display choice of the new project was applied";
    EXPECT_EQ(s.Main->LastOverlay3DID, -1);
    EXPECT_EQ(s.Main->LastChloroID, -1);
}

// Back from the height-field editor, whose changed grid was saved on closing:
// the map and the view show the stored grid, over the background picture the
// map showed before, and the map is drawn once, not at each step of the reload.
// Back from the layers or project editor the project is reloaded; the map is
// drawn once, not at each step of the reload.
TEST(ProjectLoad, LayersAndProjectEditorReturnsDrawTheMapOnce) {
    CopyTemplateAs(1, "Edited");
    StoreGrid(1, 23, 14);
    TStarted s;
    ASSERT_EQ(s.Main->CurrentTID, 1);
    int redraws = s.Main->MapRedraws;
    {
        o4ui::TScriptedUi ui; // the editor's modal run ends at once
        s.Main->JvHTButtonLayersEditorClick();
    }
    EXPECT_EQ(s.Main->MapRedraws - redraws, 1);
    auto* project = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<TFo3Project*>(w)) return p;
        return static_cast<TFo3Project*>(nullptr);
    }();
    ASSERT_NE(project, nullptr);
    project->ProjectChanged = true;
    redraws = s.Main->MapRedraws;
    {
        o4ui::TScriptedUi ui;
        s.Main->JvHTButtonProjectEditorClick();
    }
    EXPECT_EQ(s.Main->MapRedraws - redraws, 1);
    EXPECT_EQ(s.Main->CurrentTID, 1);
}

TEST(ProjectLoad, HeightEditorReturnShowsTheSavedGridAndDrawsTheMapOnce) {
    CopyTemplateAs(1, "Edited");
    StoreGrid(1, 23, 14);
    {
        TffQuery q("update tblMain set strOverlayDir = :dir where TID = 1");
        q.ParamByName("dir").SetAsString(o4test::ProgramDir() + "ov/");
        q.ExecSQL();
    }
    QDir().mkpath(o4test::ProgramDir() + "ov");
    QImage picture(46, 28, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    ASSERT_TRUE(picture.save(o4test::ProgramDir() + "ov/red.png"));
    AddLayer(1, 1, 2, "Aerial", "red.png", true, 1);
    TStarted s;
    ASSERT_EQ(s.Main->CurrentTID, 1);
    ASSERT_EQ(s.Main->JvComboBox2DOverlay->currentIndex(), 1);
    s.Main->JvCheckBoxHeights->setChecked(true); // the heights over the picture
    s.Main->JvCheckBoxHeightsClick();
    TFo3LandformMain* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = dynamic_cast<TFo3LandformMain*>(w)) editor = e;
    ASSERT_NE(editor, nullptr);
    editor->SetProjectSource([&s] { return s.Main->CurrentTID; });
    editor->FormShow();
    editor->LandformMap->Grid.At(4, 5).Height = 777.0;
    {
        o4ui::TScriptedUi ui;
        ui.Answer(o4ui::mrYes); // "Save heightfield changes?"
        editor->done(QDialog::Accepted);
        ASSERT_EQ(ui.Texts(), QStringList{"Save heightfield changes?"});
    }
    const QImage beforeReturn = s.Main->MainMap->LayerBitmap(o4::mlHeights).copy();
    const int redraws = s.Main->MapRedraws;
    {
        o4ui::TScriptedUi ui; // the editor's modal run ends at once
        s.Main->JvHTButtonHeightEditorClick();
    }
    EXPECT_EQ(s.Main->MapRedraws - redraws, 1);
    EXPECT_EQ(s.Main->MainMap->Grid.Height(4, 5), 777.0);
    EXPECT_EQ(s.Main->MainView->Landscape[4][5].Height, 777.0);
    EXPECT_EQ(s.Main->MainMap->Grid.MaxHeight, 777.0);
    EXPECT_EQ(s.Main->JvComboBox2DOverlay->currentIndex(), 1);
    EXPECT_TRUE(s.Main->MainMap->ShowBackground);
    EXPECT_TRUE(s.Main->MainMap->ShowHeights);
    // That one drawing is the whole picture of the new grid and range.
    const QImage shown = s.Main->MainMap->LayerBitmap(o4::mlHeights).copy();
    EXPECT_NE(shown, beforeReturn);
    s.Main->ForceRedraw();
    EXPECT_EQ(shown, s.Main->MainMap->LayerBitmap(o4::mlHeights));
}
