// The render dialog on projects of the test database: what it reads into its
// view, its buttons' states around a render and a stop, saving, printing, the
// plants it builds and the scene values it refuses.
#include "view3d/render/dialog/dlgo4render.h"

#include "common/GridBlob.h"
#include "common/MessageBus.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ControlNames.h"
#include "tests/support/DbRows.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnv.h"
#include "tests/view3d/ShaderFiles.h"
#include "tests/view3d/render/BillboardPixels.h"
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/render/prepare/Projector.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/view/PanelGeo3D.h"
#include "view3d/view/RenderRecords.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <functional>

using namespace o4;
using o4db::TffQuery;
using o4db::TffTable;
using o4test::Exec;

namespace {

const char* const ProjectTables[] = {"tblMain", "tblSurfaceSet", "tblGrid", "tblAtmosphere", "tblCloud", "tblWater",
                                     "tblFractal", "tblFractalLayer", "tblTerrainLayer", "tblTerrainLayerPolygon",
                                     "tblTerrainLayerPolygonVertex", "tblVegetation"};

// Copies the template's rows of the given tables to project Tid.
void CopyTemplate(int tid, std::initializer_list<const char*> tables) {
    for (const char* table : tables) {
        TffTable src(table);
        src.SetFilter("TID = 0");
        src.SetFiltered(true);
        src.Open();
        TffTable dst(table);
        dst.Open();
        for (src.First(); !src.Eof(); src.Next()) {
            dst.Append();
            o4db::CopyFields(src, dst, {"TID"});
            dst.FieldByName("TID").SetAsInteger(tid);
            dst.Post();
        }
    }
}

void CopyWholeTemplate(int tid) {
    for (const char* t : ProjectTables) CopyTemplate(tid, {t});
}

int NextTID() {
    static int tid = 100;
    return ++tid;
}

// The plants shipped with the program, in the test program folder's vegetation folder.
void InstallShippedPlants() {
    QDir().mkpath(ProgramDir() + "vegetation");
    for (const char* f : {"broadleaf.bmp", "broadleaf.ls", "conifer.bmp", "conifer.ls", "bush.bmp", "bush.ls"}) {
        const QString dest = ProgramDir() + "vegetation/" + f;
        if (QFileInfo::exists(dest)) continue;
        ASSERT_TRUE(QFile::copy(o4test::BuildBinDir() + "vegetation/" + f, dest)) << f;
    }
}

class RenderDialog : public testing::Test {
protected:
    void SetUp() override { MessageBus::Instance().Clear(); }
    void TearDown() override {
        dialog.reset();
        MessageBus::Instance().Clear();
    }

    // A dialog on project Tid as the main window hands it over.
    void Open(int tid, bool NoShaders = true) {
        TID = tid;
        main = std::make_unique<TffTable>("tblMain");
        grid = std::make_unique<TffTable>("tblGrid");
        for (TffTable* t : {main.get(), grid.get()}) {
            t->SetFilter(QString("TID = %1").arg(tid));
            t->SetFiltered(true);
            t->Open();
        }
        dialog = std::make_unique<TFO4Render>(NoShaders);
        dialog->Hooks.MainTable = [this]() -> o4db::TDataSet* { return main.get(); };
        dialog->Hooks.GridTable = [this]() -> o4db::TDataSet* { return grid.get(); };
        dialog->Hooks.CurrentTID = [this] { return TID; };
        dialog->Hooks.UseSurfaceColors = [] { return true; };
        dialog->InitializeProject();
        dialog->CameraEye = MakeVec3(0, 30, 135);
        dialog->CameraTarget = MakeVec3(0, 30, 35);
        dialog->CameraFieldOfView = 60;
        dialog->FormShow();
    }
    TPanelGeo3D& View() { return *dialog->RenderView; }

    // A 400 x 215 picture from above every hill, looking down the valley a
    // little: the horizon is in the picture.
    void LookDownTheValley() {
        dialog->resize(404, 334);
        const TPanelGeo3D& v = View();
        const float top = float(v.MaxHeight * v.VerticalScale / v.Scale);
        dialog->CameraEye = MakeVec3(0, top + 5, 200);
        dialog->CameraTarget = MakeVec3(0, top + 5 - 40, 0);
        dialog->FormShow(); // the dialog hands its camera to the view when shown
    }
    // A full render through the dialog's buttons, with or without plants.
    QImage RenderFrame(bool Plants) {
        dialog->CheckBoxDrawVegetation->setChecked(Plants);
        dialog->CheckBoxDrawVegetationClick();
        dialog->JvHTBRenderClick();
        EXPECT_TRUE(View().GrabFrame("", true));
        return View().FrameBitmap.convertToFormat(QImage::Format_RGB888);
    }

    // Status texts the view broadcasts.
    void RecordStatus() {
        MessageBus::Instance().Register(this, [this](TMessage& m) {
            if (m.Msg == MSG_RENDER_STATUS) statuses << dialog->RenderView->StatusText;
        });
    }

    int TID = 0;
    std::unique_ptr<TffTable> main, grid;
    std::unique_ptr<TFO4Render> dialog;
    QStringList statuses;
};

TEST_F(RenderDialog, InitializeProjectLoadsTheGridAndTheSun) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid", "tblAtmosphere"});
    // A short blob: its missing points get no height.
    TffTable g("tblGrid");
    g.SetFilter(QString("TID = %1").arg(tid));
    g.SetFiltered(true);
    g.Open();
    const QByteArray full = g.FieldByName("blobLandscapeGrid").AsBytes();
    g.Edit();
    g.FieldByName("blobLandscapeGrid").SetAsBytes(full.left(int(GridBlobOffset(257, 3, 256))));
    g.Post();
    Open(tid);
    TPanelGeo3D& v = View();
    EXPECT_TRUE(v.ViewReady);
    EXPECT_EQ(v.Columns, 257);
    EXPECT_EQ(v.Rows, 257);
    EXPECT_DOUBLE_EQ(v.SpacingX, 30.0);
    EXPECT_EQ(dialog->ProjectTID, tid);
    EXPECT_EQ(dialog->AtmosphereTID, tid);
    EXPECT_EQ(v.Landscape[0][0].Height, ReadGridBlobPoint(full.constData()).Height);
    EXPECT_EQ(v.Landscape[2][256].Height, ReadGridBlobPoint(full.constData() + GridBlobOffset(257, 2, 256)).Height);
    EXPECT_EQ(v.Landscape[3][256].Height, VIEW_NULL_HEIGHT);
    EXPECT_EQ(v.Landscape[256][256].Height, VIEW_NULL_HEIGHT);
    EXPECT_DOUBLE_EQ(v.SunAzimuth, 220.0);
    EXPECT_DOUBLE_EQ(v.SunAltitude, 50.0);
    EXPECT_FALSE(v.PreviewCells.empty());
    EXPECT_FALSE(v.Dragging);
}

TEST_F(RenderDialog, AProjectWithoutSceneRowsRendersWithTheDefaults) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    dialog->Render(false);
    const TPanelGeo3D& v = View();
    EXPECT_DOUBLE_EQ(v.TreeLineFraction, 0.4);
    EXPECT_DOUBLE_EQ(v.SnowLineFraction, 0.8);
    EXPECT_EQ(v.PrimaryFrequency, 999);
    EXPECT_EQ(v.SecondaryFrequency, 555);
    EXPECT_EQ(v.PrimarySeed, 0);
    EXPECT_EQ(v.SecondarySeed, 0);
    EXPECT_EQ(v.SkyDisplacement, -50);
    EXPECT_FLOAT_EQ(v.HazeDistance, 250.0f);
    EXPECT_FLOAT_EQ(v.FogDistance, 225.0f);
    EXPECT_FLOAT_EQ(v.FogDensity, 0.1f);
    EXPECT_FLOAT_EQ(v.CloudCover, 0.5f);
    EXPECT_FLOAT_EQ(v.CloudOffsetX, 15592941.0f);
    EXPECT_EQ(v.DrawClouds, 0);
    // The default haze colours are light blues, red first like the stored colours.
    const struct {
        const char* Name;
        TVec3 Actual, Expected;
    } colours[] = {{"sky", v.SkyColor, MakeVec3(0.51f, 0.64f, 1.0f)},
                   {"fog", v.FogColor, MakeVec3(0.97f, 0.97f, 1.0f)},
                   {"horizon", v.HorizonColor, MakeVec3(0.80f, 0.89f, 1.0f)},
                   {"decay", v.DecayColor, MakeVec3(0.25f, 0.51f, 1.0f)}};
    for (const auto& c : colours) {
        EXPECT_FLOAT_EQ(c.Actual.X, c.Expected.X) << c.Name;
        EXPECT_FLOAT_EQ(c.Actual.Y, c.Expected.Y) << c.Name;
        EXPECT_FLOAT_EQ(c.Actual.Z, c.Expected.Z) << c.Name;
    }
    EXPECT_FLOAT_EQ(float(v.MistBase), float(v.MinHeight));
    EXPECT_DOUBLE_EQ(v.ShadowDepth, 0.0);
    // A full render of it: the program's folders, no water, one empty plant slot.
    dialog->JvHTBRenderClick();
    EXPECT_EQ(v.VegetationDir, main->FieldByName("strVegetationDir").AsString());
    EXPECT_DOUBLE_EQ(v.WaveLength, 0.0);
    ASSERT_EQ(v.Plants.size(), 1u);
    EXPECT_EQ(v.Plants[0]->VegetationID, 0);
    EXPECT_DOUBLE_EQ(v.VerticalScale, 1.0);
}

TEST_F(RenderDialog, CloudCoverAndFogDistanceFromTheRows) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid", "tblAtmosphere", "tblCloud"});
    Exec(QString("update tblAtmosphere set dblFogDensity = 0.2, dblDistance = 300 where TID = %1").arg(tid));
    Open(tid);
    for (auto [cover, expected] : {std::pair{0.0, -1.0f}, std::pair{50.0, 0.0f}, std::pair{100.0, 1.0f}}) {
        Exec(QString("update tblCloud set dblCover = %1 where TID = %2").arg(cover).arg(tid));
        dialog->Render(false);
        EXPECT_FLOAT_EQ(View().CloudCover, expected) << cover;
    }
    EXPECT_FLOAT_EQ(View().FogDistance, 240.0f);
    EXPECT_EQ(View().DrawClouds, 1);
    // The template's sky, $FFA382, is light blue: the low byte is red.
    EXPECT_NEAR(View().SkyColor.X, 0x82 / 255.0, 1e-6);
    EXPECT_NEAR(View().SkyColor.Z, 1.0, 1e-6);
}

TEST_F(RenderDialog, FitViewToClientMakesTheViewAMultipleOfFourWide) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    for (auto [client, width] : {std::pair{1001, 996}, std::pair{1004, 1000}, std::pair{1000, 996}}) {
        dialog->resize(client, 680);
        dialog->FitViewToClient();
        EXPECT_EQ(dialog->Panel3D->width(), width) << client;
        EXPECT_EQ(dialog->Panel3D->height(), 680 - 115 - 4);
    }
}

// Every control of the panel under the picture shows whole: inside its
// parent, at least its minimum size, and a button wide enough for its caption
// with the style's margins, at the dialog's default size and at its minimum.
TEST_F(RenderDialog, TheControlPanelShowsEveryControlWholeAtDefaultAndMinimumSize) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QSize minimum = dialog->minimumSize();
    ASSERT_GT(minimum.width(), 0) << "the dialog has a minimum size";
    for (const QSize size : {QSize(1000, 680), minimum}) {
        dialog->resize(size);
        QTest::qWait(50);
        ASSERT_EQ(dialog->size(), size);
        const std::string at = std::to_string(size.width()) + " x " + std::to_string(size.height());
        EXPECT_TRUE(dialog->rect().contains(dialog->ControlPanel->geometry())) << at;
        for (QWidget* w : dialog->ControlPanel->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const std::string name = (w->objectName().isEmpty() ? QString(w->metaObject()->className()) + " " +
                                                                      w->property("text").toString()
                                                                : w->objectName())
                                         .toStdString() +
                                     " at " + at;
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name;
            const QSize least(w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width(),
                              w->minimumHeight() > 0 ? w->minimumHeight() : w->minimumSizeHint().height());
            EXPECT_GE(w->width(), least.width()) << name;
            EXPECT_GE(w->height(), least.height()) << name;
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                const int caption = b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width() +
                                    b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                                    2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
                EXPECT_GE(b->width(), caption) << name << ": the caption with the style's margin and frame";
            }
        }
    }
}

TEST_F(RenderDialog, MessagesOfItsOwnViewOnly) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    View().SetDisplaySectionMax(200);
    View().SetDisplaySection(150);
    View().ShowBarMessage("Rendering surface");
    EXPECT_EQ(dialog->ProgressBar->maximum(), 200);
    EXPECT_EQ(dialog->ProgressBar->value(), 150);
    EXPECT_EQ(dialog->LabelProgress->text(), "Rendering surface");
    TPanelGeo3D other;
    other.SetDisplaySection(10);
    other.ShowBarMessage("elsewhere");
    EXPECT_EQ(dialog->ProgressBar->value(), 150);
    EXPECT_EQ(dialog->LabelProgress->text(), "Rendering surface");
}

// A reader hears what the view, the bar and the status line are, and what the line tells.
TEST_F(RenderDialog, TheProgressBarAndTheStatusLineCarryNames) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    View().ShowBarMessage("Rendering surface");
    EXPECT_EQ(o4test::Misnamed({
                  {dialog->RenderView, "3D view"},
                  {dialog->ProgressBar, "Progress"},
                  {dialog->LabelProgress, "Status: Rendering surface"},
              })
                  .join("\n")
                  .toStdString(),
              "");
}

TEST_F(RenderDialog, FullRenderRunsTheViewAndShowsTheTime) {
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    InstallShippedPlants();
    Open(tid);
    RecordStatus();
    dialog->JvHTBRenderClick();
    EXPECT_TRUE(statuses.contains("Render completed"));
    EXPECT_TRUE(QRegularExpression("^Time: \\d+$").match(dialog->LabelTimeToRender->text()).hasMatch())
        << dialog->LabelTimeToRender->text().toStdString();
    EXPECT_FALSE(dialog->JvHTBRender->isHidden());
    EXPECT_TRUE(dialog->JvHTBStop->isHidden());
    EXPECT_TRUE(dialog->JvHTBSave->isEnabled());
    EXPECT_TRUE(dialog->LabelProgress->text().isEmpty());
    // Two renders of the same project and camera give the same frame.
    ASSERT_TRUE(View().GrabFrame("", true));
    const QImage first = View().FrameBitmap;
    dialog->JvHTBRenderClick();
    ASSERT_TRUE(View().GrabFrame("", true));
    EXPECT_EQ(View().FrameBitmap, first);
}

// Mean grey and the share of black pixels of a picture.
struct TPictureStats {
    double Mean = 0, BlackShare = 0;
};
TPictureStats PictureStats(const QImage& image) {
    TPictureStats s;
    const int w = image.width(), h = image.height();
    if (w == 0 || h == 0) return s;
    double sum = 0;
    int black = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
            if (qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8) ++black;
        }
    s.Mean = sum / (double(w) * h);
    s.BlackShare = double(black) / (double(w) * h);
    return s;
}

// The dialog on screen repaints its progress bar at once while the render
// runs, which leaves the window's own context current: the render must go on
// in the view's, lose no patch and leave the window's textures alone.
TEST_F(RenderDialog, ARenderOnScreenDrawsTheWholeFrameAndTheViewShowsIt) {
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    // Fewer patch subdivisions keep the two renders short.
    Exec(QString("update tblFractal set intFractalDepth = 3 where TID = %1").arg(tid));
    Open(tid);
    // The view of the dialog as it opens, on any screen it fits on.
    dialog->FitViewToClient();
    ASSERT_EQ(View().size(), QSize(996, 561));
    // Off screen nothing paints during the render: the reference frame.
    dialog->JvHTBRenderClick();
    ASSERT_TRUE(View().GrabFrame("", true));
    const QImage reference = View().FrameBitmap;
    const TPictureStats expected = PictureStats(reference);
    EXPECT_GT(expected.Mean, 60);
    EXPECT_LT(expected.BlackShare, 0.01);

    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // Now and then a quad moves the bar as far as it goes, so a paint follows it.
    int quads = 0;
    View().OnQuadDrawn = [&](int32_t, int32_t) {
        if (++quads % 97 == 0) View().SetDisplaySection(int16_t(quads % 2 ? dialog->ProgressBar->maximum() : 0));
    };
    dialog->JvHTBRenderClick();
    View().OnQuadDrawn = nullptr;
    ASSERT_GT(quads, 0);
    ASSERT_TRUE(View().GrabFrame("", true));
    EXPECT_EQ(View().FrameBitmap, reference);

    // What the screen shows of the view, once the window has been painted:
    // the finished frame, not black.
    const QPoint origin = View().mapTo(dialog.get(), QPoint(0, 0));
    TPictureStats onScreen;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // On top again each time: other tests share the display, and a window
        // of theirs over the view would be grabbed with it.
        dialog->raise();
        QTest::qWait(100);
        const QImage shown = dialog->screen()
                                 ->grabWindow(dialog->winId(), origin.x(), origin.y(), View().width(), View().height())
                                 .toImage();
        ASSERT_EQ(shown.size(), reference.size());
        onScreen = PictureStats(shown);
        if (std::abs(onScreen.Mean - expected.Mean) <= 3) break;
    }
    EXPECT_LT(onScreen.BlackShare, 0.01);
    EXPECT_NEAR(onScreen.Mean, expected.Mean, 3);
    dialog->hide();
}

// Grid points where a plant may stand: dry ground in the vegetation area
// layer, or outside every layer within the ecology layer's altitude window
// (with a margin for the surface's displacement).
std::vector<std::vector<bool>> PlantableGround(const TPanelGeo3D& v) {
    std::vector<std::vector<bool>> ok(size_t(v.Columns), std::vector<bool>(size_t(v.Rows), false));
    const int w = v.TerrainBitmap.width(), h = v.TerrainBitmap.height();
    for (int c = 0; c < v.Columns; ++c)
        for (int r = 0; r < v.Rows; ++r) {
            const TLandscapeCell& cell = v.Landscape[size_t(c)][size_t(r)];
            if (cell.Water) continue;
            bool line = false;
            const int id = RetrieveLayerIdx(v, std::min(w - 1, c * w / v.Columns), std::min(h - 1, r * h / v.Rows), line);
            for (size_t i = 0; i < v.InfoPartitions.size(); ++i) {
                const TInfoPartition& p = v.InfoPartitions[i];
                if (p.LayerID == id && p.DrawVegetation) ok[size_t(c)][size_t(r)] = true;
                if (id == 0xFFFFFF && p.LayerType == 1 && p.DrawEcology) {
                    const double range = v.MaxHeight - v.MinHeight, centre = range * p.EcologyAltitude + v.MinHeight;
                    const double half = range * (p.AltitudeTolerance + 0.05);
                    if (std::abs(cell.Height - centre) <= half) ok[size_t(c)][size_t(r)] = true;
                }
            }
        }
    return ok;
}

TEST_F(RenderDialog, WithoutVegetationOnlyThePlantsGoBelowTheHorizonAndInsideTheLayers) {
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    Exec(QString("update tblFractal set intFractalDepth = 3 where TID = %1").arg(tid)); // plants need 1 or more
    InstallShippedPlants();
    Open(tid);
    LookDownTheValley();
    TPanelGeo3D& v = View();
    const float top = float(v.MaxHeight * v.VerticalScale / v.Scale);
    const QImage bare = RenderFrame(false);
    const QImage planted = RenderFrame(true);
    ASSERT_EQ(bare.size(), planted.size());
    const int w = planted.width(), h = planted.height();
    // The planted frame's depths give where each of its pixels stands.
    std::vector<float> depth(size_t(w) * size_t(h));
    ASSERT_TRUE(v.Renderer().BeginFrame(v.Renderer().FrameSize()));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    const TViewProjector projector = TViewProjector::FromScene(v);
    TWindowPoint horizon;
    ASSERT_TRUE(projector.ProjectPoint(MakeVec3(0, top + 5, 200 - 4000), horizon));
    ASSERT_GT(horizon.Y, 0);
    ASSERT_LT(horizon.Y, h);
    const auto plantable = PlantableGround(v);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const GLint viewport[4] = {0, 0, w, h};
    // A pixel (window coordinates) showing something within reach of plantable ground.
    const auto nearPlantable = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const float z = depth[size_t(y) * size_t(w) + size_t(x)];
        if (!(z < 1.0f)) return false;
        double px = 0, py = 0, pz = 0;
        if (!gluUnProject(x + 0.5, y + 0.5, z, identity, projector.Matrix(), viewport, &px, &py, &pz)) return false;
        const int c = int(std::lround(px * v.Scale / v.SpacingX + v.Columns / 2.0));
        const int r = int(std::lround(pz * v.Scale / v.SpacingZ + v.Rows / 2.0));
        for (int i = std::max(0, c - 4); i <= std::min(v.Columns - 1, c + 4); ++i)
            for (int j = std::max(0, r - 4); j <= std::min(v.Rows - 1, r + 4); ++j)
                if (plantable[size_t(i)][size_t(j)]) return true;
        return false;
    };
    int changed = 0, aboveHorizon = 0, stray = 0;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            if (bare.pixel(x, row) == planted.pixel(x, row)) continue;
            ++changed;
            const int y = h - 1 - row;
            if (y >= horizon.Y) ++aboveHorizon;
            bool reach = false;
            for (int dy = -1; dy <= 1 && !reach; ++dy)
                for (int dx = -1; dx <= 1 && !reach; ++dx) reach = nearPlantable(x + dx, y + dy);
            if (!reach) ++stray;
        }
    EXPECT_GT(changed, 50); // plants are drawn
    EXPECT_EQ(aboveHorizon, 0);
    EXPECT_EQ(stray, 0) << "of " << changed;
}

TEST_F(RenderDialog, BillboardsOnScreenShowTheirPictureAndTheGroundAroundItWithTheShaders) {
    ASSERT_EQ(o4test::CopyShaderFiles().toStdString(), "");
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    Exec(QString("update tblFractal set intFractalDepth = 3 where TID = %1").arg(tid));
    InstallShippedPlants();
    // Every plant a billboard of the framed picture, at every size.
    ASSERT_TRUE(o4test::WriteFramedPicture(ProgramDir() + "vegetation/framed.bmp"));
    Exec(QString("update tblVegetation set strMidFarTreeBitmap = 'framed.bmp', strNearTreeLS = '', "
                 "intCriticalHeight = 100000 where TID = %1")
             .arg(tid));
    Open(tid, false);
    ASSERT_TRUE(View().ShadersLoaded);
    LookDownTheValley();
    // On screen, as a user sees it: the progress bar repaints at once while
    // the render runs, which leaves the window's own context current.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QImage bare = RenderFrame(false);
    // Twice: the second render loads the plants again and draws after the first one's textures are gone.
    for (int pass = 0; pass < 2; ++pass) o4test::ExpectPictureShown(bare, RenderFrame(true), pass);
}

TEST_F(RenderDialog, StopDuringThePreparationStopsAndTheButtonsWaitForTheEnd) {
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    Open(tid);
    RecordStatus();
    bool saveEnabledAfterStop = true, stopShownAfterStop = false, checkBoxKept = false;
    int preparations = 0;
    dialog->Preparation.InitializeInfoPartitions = [&](TFO4Render& d) {
        ++preparations;
        d.JvHTBStopClick();
        saveEnabledAfterStop = d.JvHTBSave->isEnabled();
        stopShownAfterStop = !d.JvHTBStop->isHidden();
        // Nothing else may start or change meanwhile.
        d.JvHTBRenderClick();
        d.JvHTButtonRedrawClick();
        d.CheckBoxDrawVegetation->setChecked(false);
        d.CheckBoxDrawVegetationClick();
        checkBoxKept = d.CheckBoxDrawVegetation->isChecked() && d.RenderView->DrawVegetation;
    };
    bool noiseAsked = false;
    dialog->Preparation.FillPreCalcNoiseArrays = [&](TPanelGeo3D&) { noiseAsked = true; };
    dialog->JvHTBRenderClick();
    EXPECT_EQ(preparations, 1);
    EXPECT_FALSE(noiseAsked);
    EXPECT_FALSE(statuses.contains("Render completed"));
    EXPECT_FALSE(saveEnabledAfterStop);
    EXPECT_TRUE(stopShownAfterStop);
    EXPECT_TRUE(checkBoxKept);
    // Idle once the render has returned.
    EXPECT_TRUE(dialog->JvHTBSave->isEnabled());
    EXPECT_TRUE(dialog->JvHTBStop->isHidden());
    // The next render starts afresh.
    dialog->Preparation = DefaultRenderPreparation();
    dialog->JvHTBRenderClick();
    EXPECT_TRUE(statuses.contains("Render completed"));
}

TEST_F(RenderDialog, SceneValuesTheRendererCannotTakeAreRefused) {
    struct TCase {
        const char* Sql;
        const char* Text;
    } cases[] = {
        {"update tblAtmosphere set dblFogDensity = 1 where TID = %1", "fog density"},
        {"update tblAtmosphere set dblDistance = 0 where TID = %1", "haze distance"},
        {"update tblAtmosphere set dblShadowDepth = 1.5 where TID = %1", "shadow depth"},
        {"update tblCloud set dblSize = 0 where TID = %1", "cloud size"},
        {"update tblGrid set dblVerticalScale = 0 where TID = %1", "vertical scale"},
        {"update tblFractal set intFractalDepth = 9 where TID = %1", "fractal depth"},
    };
    for (const TCase& c : cases) {
        const int tid = NextTID();
        CopyTemplate(tid, {"tblMain", "tblGrid", "tblAtmosphere", "tblCloud", "tblFractal"});
        Exec(QString(c.Sql).arg(tid));
        Open(tid);
        RecordStatus();
        bool prepared = false;
        dialog->Preparation.InitializeInfoPartitions = [&](TFO4Render&) { prepared = true; };
        o4ui::TScriptedUi ui;
        dialog->JvHTBRenderClick();
        ASSERT_EQ(ui.Requests.size(), 1u) << c.Text;
        EXPECT_EQ(ui.Requests[0].Type, o4ui::TMsgDlgType::mtError);
        EXPECT_TRUE(ui.Requests[0].Text.contains(c.Text)) << ui.Requests[0].Text.toStdString();
        EXPECT_FALSE(prepared);
        EXPECT_FALSE(statuses.contains("Render completed"));
        EXPECT_TRUE(dialog->JvHTBSave->isEnabled());
        MessageBus::Instance().Clear();
        statuses.clear();
    }
}

TEST_F(RenderDialog, PlantsGetTheirIdsColoursAndPicturesOrAreLeftOut) {
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    InstallShippedPlants();
    QFile broken(ProgramDir() + "vegetation/broken.bmp");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    const auto addPlant = [tid](int id, const QString& bitmap, const QString& ls) {
        Exec(QString("insert into tblVegetation (TID, intVegetationID, strName, strNearTreeLS, strMidFarTreeBitmap, "
                     "intCriticalHeight, lngColor00, lngColor15) values (%1, %2, 'P%2', '%3', '%4', 33, 255, 65280)")
                 .arg(tid)
                 .arg(id)
                 .arg(ls, bitmap));
    };
    addPlant(7, "   ", "broadleaf.ls"); // a model without a billboard
    addPlant(8, "broken.bmp", "");      // an unreadable picture
    addPlant(1, "bush.bmp", "");        // a second plant with id 1
    addPlant(9, "conifer.jpeg", "");    // the suffix is replaced: conifer.bmp
    Open(tid);
    o4ui::TScriptedUi ui;
    dialog->JvHTBRenderClick();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Type, o4ui::TMsgDlgType::mtWarning);
    EXPECT_TRUE(ui.Requests[0].Text.contains("broken.bmp"));
    EXPECT_TRUE(ui.Requests[0].Text.contains("vegetation id 1"));

    std::map<int, const TPlant*> byId;
    for (const auto& p : View().Plants) byId[p->VegetationID] = p.get();
    ASSERT_EQ(View().Plants.size(), 5u);
    for (int id : {0, 1, 2, 7, 9}) ASSERT_TRUE(byId.count(id)) << id;
    const QString folder = NormalizeFolder(main->FieldByName("strVegetationDir").AsString());
    // The shipped plants: billboards of 64 x 64 and their colours.
    for (int id : {0, 1, 2}) {
        const TPlant& p = *byId[id];
        EXPECT_EQ(p.TextureData.size(), 64u * 64u * 4u);
        EXPECT_EQ(p.TextureSize, 64);
        EXPECT_EQ(p.CriticalHeight, 40);
        EXPECT_GT(p.Colors[0].X + p.Colors[0].Y + p.Colors[0].Z, 0.0f);
        EXPECT_GE(p.TextureName, 100u);
        EXPECT_TRUE(p.LSystemBase.startsWith(folder));
        EXPECT_FALSE(p.LSystemBase.endsWith("."));
        EXPECT_TRUE(p.BitmapBase.endsWith("."));
    }
    EXPECT_EQ(byId[1]->BitmapBase, folder + "conifer.");
    // Without a billboard: found by its id, with its colours and critical height.
    const TPlant& model = *byId[7];
    EXPECT_TRUE(model.BitmapBase.isEmpty());
    EXPECT_EQ(model.LSystemBase, folder + "broadleaf");
    EXPECT_EQ(model.CriticalHeight, 33);
    EXPECT_FLOAT_EQ(model.Colors[0].X, 1.0f);
    EXPECT_FLOAT_EQ(model.Colors[15].Y, 1.0f);
    EXPECT_TRUE(model.TextureData.empty());
    EXPECT_EQ(byId[9]->BitmapBase, folder + "conifer.");
    EXPECT_FALSE(byId[9]->TextureData.empty());
}

TEST_F(RenderDialog, SaveWritesTheFrameAsA24BitBitmapAndCancelWritesNothing) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    const QString snapshots = ProgramDir() + QString("shots%1/").arg(tid);
    Exec(QString("update tblMain set strSnapshotDir = '%1', strName = '  Alpine valley' where TID = %2")
             .arg(snapshots)
             .arg(tid));
    Open(tid);
    dialog->Render(false);
    ASSERT_TRUE(View().GrabFrame("", true));
    const QImage frame = View().FrameBitmap;

    const QString file = snapshots + "picture.bmp";
    {
        o4ui::TScriptedUi ui;
        ui.AnswerPath(file);
        dialog->JvHTBSaveClick();
        ASSERT_EQ(ui.Requests.size(), 1u);
        const o4ui::TFileDialogOptions& o = ui.Requests[0].File;
        EXPECT_EQ(o.InitialDir, snapshots);
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(snapshots) +
                                       QString("Alpi-%1-\\d{8}-\\d{9}\\.bmp$").arg(tid))
                        .match(o.FileName)
                        .hasMatch())
            << o.FileName.toStdString();
        EXPECT_EQ(o.DefaultExt, "bmp");
        EXPECT_EQ(o.Filter, "Bitmaps (*.bmp)|*.bmp");
        EXPECT_TRUE(o.OverwritePrompt);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 30);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(uint8_t(bytes[28]), 24); // bits per pixel
    EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGB888), frame.convertToFormat(QImage::Format_RGB888));

    // Cancel, and Close with cancel: nothing more is written; Close closes.
    {
        o4ui::TScriptedUi ui;
        dialog->JvHTBSaveClick();
        dialog->JvHTBCloseClick();
        EXPECT_EQ(ui.Requests.size(), 2u);
    }
    EXPECT_EQ(QDir(snapshots).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The format follows the name the user typed; a write that fails (a full
// disk) keeps the file it would have replaced and says so.
TEST_F(RenderDialog, SaveWritesTheTypedFormatAndAFailedWriteKeepsTheOldFile) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    const QString snapshots = ProgramDir() + QString("formats%1/").arg(tid);
    Exec(QString("update tblMain set strSnapshotDir = '%1' where TID = %2").arg(snapshots).arg(tid));
    Open(tid);
    dialog->Render(false);
    ASSERT_TRUE(View().GrabFrame("", true));
    const QImage frame = View().FrameBitmap.convertToFormat(QImage::Format_RGB888);
    const struct {
        const char* Name;
        QByteArray Signature;
        bool Lossless;
    } cases[] = {{"photo.png", "\x89PNG", true},  {"photo.PNG", "\x89PNG", true}, {"photo.jpg", "\xFF\xD8\xFF", false},
                 {"photo.jpeg", "\xFF\xD8\xFF", false}, {"photo.bmp", "BM", true},     {"photo.tif", "BM", true}};
    for (const auto& c : cases) {
        const QString file = snapshots + c.Name;
        o4ui::TScriptedUi ui;
        ui.AnswerPath(file);
        dialog->JvHTBSaveClick();
        EXPECT_EQ(ui.Requests.size(), 1u) << c.Name;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.Name;
        EXPECT_EQ(f.read(c.Signature.size()), c.Signature) << c.Name;
        f.close();
        const QImage read = QImage(file).convertToFormat(QImage::Format_RGB888);
        EXPECT_EQ(read.size(), frame.size()) << c.Name;
        if (c.Lossless) {
            EXPECT_EQ(read, frame) << c.Name;
        }
        QFile::remove(file); // photo.PNG and photo.png are one file on some file systems
    }

    // Over an existing file, on a disk that fills up while the picture is written.
    const QString old = snapshots + "photo3.bmp";
    const QByteArray oldBytes = "an older picture";
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(oldBytes);
    }
    o4ui::TScriptedUi ui;
    ui.AnswerPath(old);
    {
        o4test::TFileSizeLimit full(4096);
        dialog->JvHTBSaveClick();
    }
    ASSERT_EQ(ui.Requests.size(), 2u);
    EXPECT_EQ(ui.Requests[1].Type, o4ui::TMsgDlgType::mtError);
    EXPECT_TRUE(ui.Requests[1].Text.startsWith("The picture could not be saved to " + old + ": "))
        << ui.Requests[1].Text.toStdString();
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the old file is still there";
    EXPECT_EQ(f.readAll(), oldBytes);
    EXPECT_EQ(QDir(snapshots).entryList(QDir::Files), QStringList{"photo3.bmp"}) << "no temporary file is left";
}

TEST_F(RenderDialog, SaveWithoutAFrameShowsAnErrorAndWritesNothing) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Exec(QString("update tblMain set strSnapshotDir = '' where TID = %1").arg(tid));
    Open(tid);
    const QString file = ProgramDir() + QString("none%1.bmp").arg(tid);
    o4ui::TScriptedUi ui;
    ui.AnswerPath(file);
    dialog->JvHTBSaveClick(); // no render yet: no frame
    ASSERT_EQ(ui.Requests.size(), 2u);
    // An empty folder column keeps the program's snapshot folder.
    EXPECT_EQ(ui.Requests[0].File.InitialDir, ProgramDir() + "snapshots/");
    EXPECT_EQ(ui.Requests[1].Type, o4ui::TMsgDlgType::mtError);
    EXPECT_FALSE(QFileInfo::exists(file));
}

// The width and height at which a PDF page's content stream draws its image:
// the product of the scale matrices ("a 0 0 d e f cm") that lead to "Do".
std::optional<std::pair<double, double>> PlacedImageSize(const QByteArray& pdf) {
    int at = 0;
    while ((at = pdf.indexOf("stream", at)) >= 0) {
        int start = at + 6;
        if (pdf.mid(start, 2) == "\r\n") start += 2;
        else if (pdf[start] == '\n') start += 1;
        const int end = pdf.indexOf("endstream", start);
        if (end < 0) break;
        QByteArray out(4 << 20, 0);
        uLongf len = uLongf(out.size());
        const QByteArray in = pdf.mid(start, end - start);
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.constData()),
                       uLong(in.size())) == Z_OK) {
            const QString text = QString::fromLatin1(out.left(int(len)));
            const int draw = text.indexOf(QRegularExpression("/Im\\d+\\s+Do"));
            if (draw >= 0) {
                double w = 1, h = 1;
                const QRegularExpression re("([-\\d.]+) 0 0 ([-\\d.]+) [-\\d.]+ [-\\d.]+ cm");
                for (auto it = re.globalMatch(text.left(draw)); it.hasNext();) {
                    const QRegularExpressionMatch m = it.next();
                    w *= std::fabs(m.captured(1).toDouble());
                    h *= std::fabs(m.captured(2).toDouble());
                }
                return std::pair{w, h};
            }
        }
        at = end + 9; // past "endstream"
    }
    return std::nullopt;
}

TEST_F(RenderDialog, PrintToPdfKeepsTheFrameAspect) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    dialog->resize(1000, 500); // a dialog far wider than the picture's page share
    dialog->FitViewToClient();
    dialog->Render(false);
    const QString pdf = ProgramDir() + QString("print%1.pdf").arg(tid);
    {
        o4ui::TScriptedUi ui;
        ui.Answer(o4ui::mrNo);
        dialog->JvHTBPrintClick();
        EXPECT_EQ(ui.Requests.size(), 1u);
    }
    EXPECT_FALSE(QFileInfo::exists(pdf));
    {
        o4ui::TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        ui.AnswerPath(pdf);
        dialog->JvHTBPrintClick();
        ASSERT_EQ(ui.Requests.size(), 2u);
        EXPECT_EQ(ui.Requests[0].Text, "Print this image?");
        EXPECT_EQ(ui.Requests[1].Kind, o4ui::TUiRequestKind::Print);
    }
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QImage& frame = View().FrameBitmap;
    const auto placed = PlacedImageSize(f.readAll());
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->second / placed->first, double(frame.height()) / frame.width(), 0.01);
}

TEST_F(RenderDialog, AQuickClickOnTheViewStillStopsAndTheLookStaysOffThePoles) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    TPanelGeo3D& v = View();
    v.PanelMouseDown(&v, TMouseButton::mbLeft, ssLeft, 10, 10);
    v.PanelMouseUp(&v, TMouseButton::mbLeft, ssLeft, 10, 10);
    EXPECT_TRUE(v.AbortRender);
    EXPECT_FALSE(v.Dragging);
    // A look step far past straight down stops just short of it.
    for (int dy : {500, -1000}) {
        v.PanelMouseDown(&v, TMouseButton::mbLeft, ssLeft | ssShift, 10, 10);
        v.PanelMouseMove(&v, ssLeft | ssShift, 10, 10 + dy);
        v.PanelMouseUp(&v, TMouseButton::mbLeft, ssLeft, 10, 10 + dy);
        double az = 0, polar = 0, radius = 0;
        CartesianToSpherical(SubVec3(v.CameraTarget, v.CameraEye), az, polar, radius);
        EXPECT_NEAR(polar, dy > 0 ? 179.5 : 0.5, 1e-3) << dy;
        EXPECT_NEAR(radius, 100, 1e-3);
    }
}

// A click on the idle picture, or a Stop, leaves the stop flag set; the next
// quick preview still draws its whole sky.
TEST_F(RenderDialog, AClickOrAStopLeavesTheNextPreviewItsSky) {
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    Open(tid);
    dialog->resize(404, 334);
    TPanelGeo3D& v = View();
    const auto preview = [&] {
        dialog->JvHTButtonRedrawClick();
        EXPECT_TRUE(v.GrabFrame("", true));
        return v.FrameBitmap.convertToFormat(QImage::Format_RGB888);
    };
    const QImage reference = preview();
    // The eye looks level: the upper rows are sky, none of it the clear colour.
    int clear = 0;
    for (int y = 0; y < reference.height() / 4; ++y)
        for (int x = 0; x < reference.width(); ++x)
            if (reference.pixelColor(x, y) == QColor(240, 251, 255)) ++clear;
    EXPECT_EQ(clear, 0);
    v.PanelMouseDown(&v, TMouseButton::mbLeft, ssLeft, 10, 10);
    v.PanelMouseUp(&v, TMouseButton::mbLeft, ssLeft, 10, 10);
    EXPECT_EQ(preview(), reference) << "after a click on the picture";
    dialog->JvHTBStopClick();
    EXPECT_EQ(preview(), reference) << "after Stop";
    EXPECT_FALSE(v.AbortRender);
}

// A grid without a single height: nothing is rendered, and the status says why.
TEST_F(RenderDialog, AGridWithoutHeightsSaysWhyNothingIsRendered) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    TffTable g("tblGrid");
    g.SetFilter(QString("TID = %1").arg(tid));
    g.SetFiltered(true);
    g.Open();
    g.Edit();
    g.FieldByName("blobLandscapeGrid").SetAsBytes(QByteArray()); // every point without height
    g.Post();
    Open(tid);
    int drawn = 0;
    View().OnQuadDrawn = [&](int32_t, int32_t) { ++drawn; };
    dialog->JvHTBRenderClick();
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(dialog->LabelProgress->text(), "The grid has no heights to render.");
    EXPECT_TRUE(dialog->JvHTBStop->isHidden());
    // The next preview starts with an empty status.
    dialog->JvHTButtonRedrawClick();
    EXPECT_TRUE(dialog->LabelProgress->text().isEmpty());
}

// Settings that cannot be read are told once, in the data-error report, and
// the dialog never shows the previous project's terrain under the new one's name.
TEST_F(RenderDialog, UnreadableSettingsAreToldOnceAndNoOtherProjectsTerrainShows) {
    InstallShippedPlants();
    const auto rename = [](const char* from, const char* to) {
        return [=] { Exec(QString("alter table %1 rename to %2").arg(from, to)); };
    };
    const struct {
        const char* Name;
        bool TakePhoto;                       // of another project; else a full render of the one shown
        std::function<void(int tid)> Before;  // before that project is chosen
        std::function<void()> After, Undo;    // once it is chosen; afterwards
    } cases[] = {
        {"a project without a grid row", true, [](int tid) { Exec(QString("delete from tblGrid where TID = %1").arg(tid)); },
         [] {}, [] {}},
        {"the project table unreadable", true, [](int) {}, rename("tblMain", "tblMainGone"),
         rename("tblMainGone", "tblMain")},
        {"the atmosphere table unreadable", false, [](int) {}, rename("tblAtmosphere", "tblAtmosphereGone"),
         rename("tblAtmosphereGone", "tblAtmosphere")},
    };
    for (const auto& c : cases) {
        const int shown = NextTID();
        CopyWholeTemplate(shown);
        Exec(QString("update tblFractal set intFractalDepth = 3 where TID = %1").arg(shown));
        Open(shown);
        dialog->resize(404, 334);
        if (c.TakePhoto) {
            const int tid = NextTID();
            CopyWholeTemplate(tid);
            Exec(QString("update tblMain set strName = 'Other' where TID = %1").arg(tid));
            c.Before(tid);
            for (TffTable* t : {main.get(), grid.get()}) {
                t->Close();
                t->SetFilter(QString("TID = %1").arg(tid));
                t->Open();
            }
            TID = tid;
        }
        const QString name = main->FieldByName("strName").AsString();
        c.After();
        o4ui::TScriptedUi ui;
        if (c.TakePhoto) dialog->InitializeProject();
        dialog->JvHTBRenderClick();
        const QStringList errors = ui.Texts(o4ui::TMsgDlgType::mtError);
        // Told once, however many reads of the photo failed.
        EXPECT_EQ(errors.size(), 1) << c.Name << ": " << ui.Texts().join(" | ").toStdString();
        for (const QString& e : errors)
            EXPECT_TRUE(e.startsWith(QString("The settings of project \"%1\" could not be read: ").arg(name)))
                << c.Name << ": " << e.toStdString();
        if (c.TakePhoto) {
            EXPECT_FALSE(View().ViewReady) << c.Name;
            EXPECT_EQ(View().Columns, 0) << c.Name << ": no terrain of the project shown before";
            EXPECT_FALSE(View().GrabFrame("", true)) << c.Name << ": no picture of the project shown before";
        } else {
            EXPECT_EQ(dialog->LabelProgress->text(), "The settings of the project could not be read.") << c.Name;
        }
        c.Undo();
    }
}

// Close and Escape under a running render say that it runs and how to end
// it; the dialog stays and the render goes on to its end.
TEST_F(RenderDialog, CloseAndEscapeDuringARenderSayThatStopEndsIt) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    RecordStatus();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    o4ui::TScriptedUi ui;
    bool stillShown = false;
    dialog->Preparation.InitializeInfoPartitions = [&](TFO4Render& d) {
        DefaultRenderPreparation().InitializeInfoPartitions(d);
        d.reject();
        QTest::keyClick(&d, Qt::Key_Escape);
        QCloseEvent close;
        QCoreApplication::sendEvent(&d, &close);
        EXPECT_FALSE(close.isAccepted());
        stillShown = d.isVisible();
    };
    dialog->JvHTBRenderClick();
    EXPECT_TRUE(stillShown);
    ASSERT_EQ(ui.Requests.size(), 3u);
    for (const o4ui::TUiRequest& r : ui.Requests) {
        EXPECT_EQ(r.Type, o4ui::TMsgDlgType::mtInformation);
        EXPECT_TRUE(r.Text.contains("\"Stop Render\"")) << r.Text.toStdString();
    }
    EXPECT_TRUE(statuses.contains("Render completed"));
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
}

// Escape and the title bar's close button do what "Close" does: a photo is
// offered for saving first, and what the user names is written; with only the
// preview on the screen the dialog just closes.
TEST_F(RenderDialog, EscapeAndTheCloseButtonOfferThePhotoForSavingAsCloseDoes) {
    struct TCase {
        bool Photo;  // a full render ran
        bool Escape; // else the title bar's close button
    };
    for (const TCase c : {TCase{true, true}, TCase{true, false}, TCase{false, true}, TCase{false, false}}) {
        SCOPED_TRACE(std::string(c.Photo ? "photo" : "preview") + (c.Escape ? ", Escape" : ", close button"));
        const int tid = NextTID();
        CopyTemplate(tid, {"tblMain", "tblGrid"});
        const QString snapshots = ProgramDir() + QString("leave%1/").arg(tid);
        Exec(QString("update tblMain set strSnapshotDir = '%1' where TID = %2").arg(snapshots).arg(tid));
        Open(tid);
        dialog->resize(404, 334);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QApplication::setActiveWindow(dialog.get());
        QCoreApplication::processEvents();
        if (c.Photo) dialog->JvHTBRenderClick();
        else dialog->JvHTButtonRedrawClick();
        ASSERT_TRUE(View().GrabFrame("", true));
        const QImage shown = View().FrameBitmap.convertToFormat(QImage::Format_RGB888);

        const QString file = snapshots + "kept.bmp";
        o4ui::TScriptedUi ui;
        ui.AnswerPath(file);
        if (c.Escape) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : dialog.get(), Qt::Key_Escape);
        } else {
            dialog->close();
        }
        EXPECT_FALSE(dialog->isVisible());
        if (c.Photo) {
            ASSERT_EQ(ui.Requests.size(), 1u);
            EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::SaveFile);
            EXPECT_EQ(ui.Requests[0].File.InitialDir, snapshots);
            EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGB888), shown);
        } else {
            EXPECT_TRUE(ui.Requests.empty()) << ui.Texts().join('|').toStdString();
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        dialog.reset();
    }
}

// The check boxes act on every change of their tick (a key, assistive
// technology, the program), not only on a mouse click; during a render a
// change is put back and the render's settings stay.
TEST_F(RenderDialog, CheckBoxesActOnEveryChangeOfTheirTick) {
    const int tid = NextTID();
    CopyTemplate(tid, {"tblMain", "tblGrid"});
    Open(tid);
    TPanelGeo3D& v = View();
    const struct {
        const char* Name;
        QCheckBox* Box;
        std::function<bool()> Setting;
    } cases[] = {
        {"sky quality", dialog->CheckBoxOverrideSkyQuality, [&v] { return bool(v.OverrideSkyQuality); }},
        {"vegetation", dialog->CheckBoxDrawVegetation, [&v] { return bool(v.DrawVegetation) && bool(v.DrawModels); }},
        {"overlay", dialog->CheckBoxDrawOverlay, [&v] { return bool(v.DrawOverlayTextures); }},
    };
    for (const auto& c : cases) {
        for (int k = 0; k < 2; ++k) {
            c.Box->setChecked(!c.Box->isChecked());
            EXPECT_EQ(c.Setting(), c.Box->isChecked()) << c.Name << " set by the program";
        }
        c.Box->setFocus();
        QTest::keyClick(c.Box, Qt::Key_Space);
        EXPECT_EQ(c.Setting(), c.Box->isChecked()) << c.Name << " toggled with the keyboard";
    }
    std::vector<bool> before, during;
    dialog->Preparation.InitializeInfoPartitions = [&](TFO4Render& d) {
        DefaultRenderPreparation().InitializeInfoPartitions(d);
        for (const auto& c : cases) {
            before.push_back(c.Setting());
            c.Box->toggle();
            during.push_back(c.Box->isChecked() == c.Setting() && c.Setting() == before.back());
        }
    };
    dialog->JvHTBRenderClick();
    ASSERT_EQ(during.size(), 3u);
    for (size_t i = 0; i < during.size(); ++i) EXPECT_TRUE(during[i]) << cases[i].Name;
}

// The first photo of a new project, with the shaders as a user gets it: a
// blue sky, ground that is neither washed out by the haze nor black.
TEST_F(RenderDialog, TheTemplatesFirstPhotoLooksLikeALandscape) {
    ASSERT_EQ(o4test::CopyShaderFiles().toStdString(), "");
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    InstallShippedPlants();
    Open(tid, false);
    ASSERT_TRUE(View().ShadersLoaded);
    dialog->resize(404, 334);
    const QImage photo = RenderFrame(true);
    ASSERT_FALSE(photo.isNull());
    const int w = photo.width(), h = photo.height();
    const auto mean = [&](int y0, int y1) {
        double r = 0, g = 0, b = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor c = photo.pixelColor(x, y);
                r += c.red(), g += c.green(), b += c.blue();
            }
        const double n = double(w) * (y1 - y0);
        return std::array<double, 3>{r / n, g / n, b / n};
    };
    const auto sky = mean(0, h / 4), ground = mean(h / 2, h);
    EXPECT_GT(sky[2], sky[0] + 40) << "the sky is blue";
    const double groundGrey = (ground[0] + ground[1] + ground[2]) / 3;
    EXPECT_GT(groundGrey, 50);
    EXPECT_LT(groundGrey, 190) << "the hills are not lost in a white haze";
    int dark = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = photo.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < 60) ++dark;
        }
    EXPECT_LT(dark, w * h * 3 / 100) << "few near-black pixels";
}

} // namespace

namespace {

// Shows Box modally and closes it once the window manager has activated it
// (true) or after five seconds (false); the window that was active before is
// activated again afterwards.
bool ExecUntilActive(QDialog& box) {
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    bool active = false;
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        active = box.isActiveWindow();
        if (active || waited.elapsed() > 5000) box.accept();
    });
    poll.start(20);
    box.exec();
    return active;
}

// A real window over Parent for the time of one request, as a file dialog, a
// question box or a print dialog is.
bool ExecRealWindow(QWidget* parent, const QString& title) {
    QDialog box(parent);
    box.setWindowTitle(title);
    box.resize(200, 100);
    return ExecUntilActive(box);
}

// Answers the dialog's requests as the handler before it does, each after a
// real window of the program over the asking window, as a file dialog, a
// question box or a print dialog would be.
class TRealWindowsUi {
public:
    TRealWindowsUi() : m_answers(o4ui::CurrentTestHandler()) {
        o4ui::SetTestHandler([this](const o4ui::TUiRequest& r) {
            Activated += ExecRealWindow(QApplication::activeWindow(), "Request") ? 1 : 0;
            return m_answers(r);
        });
    }
    ~TRealWindowsUi() { o4ui::SetTestHandler(m_answers); }
    int Activated = 0;

private:
    o4ui::TUiTestHandler m_answers;
};

// Waits until Window is active and the events of its activation are handled.
bool ActiveAgain(QWidget* window) {
    const bool active = QTest::qWaitForWindowActive(window, 5000);
    QTest::qWait(300);
    return active;
}

} // namespace

// With a window manager every window that closes over the dialog activates it
// again: its own file dialog, question box and print dialog must leave the
// photo in the view, and every Save and Print take that photo.
TEST_F(RenderDialog, UnderAWindowManagerThePhotoStaysThroughSavesAndPrint) {
    if (!o4test::UnderWindowManager()) GTEST_SKIP() << "needs a window manager (support/withwm.sh)";
    const int tid = NextTID();
    CopyWholeTemplate(tid);
    Exec(QString("update tblFractal set intFractalDepth = 3 where TID = %1").arg(tid));
    const QString snapshots = ProgramDir() + QString("shots%1/").arg(tid);
    Exec(QString("update tblMain set strSnapshotDir = '%1' where TID = %2").arg(snapshots).arg(tid));
    Open(tid);
    LookDownTheValley();
    dialog->show();
    ASSERT_TRUE(ActiveAgain(dialog.get()));
    ASSERT_TRUE(View().GrabFrame("", true));
    const QImage preview = View().FrameBitmap.convertToFormat(QImage::Format_RGB888);
    const QImage photo = RenderFrame(false);
    ASSERT_NE(photo, preview) << "the photo must differ from the preview for this test to tell them apart";
    const auto shown = [&] {
        EXPECT_TRUE(View().GrabFrame("", true));
        return View().FrameBitmap.convertToFormat(QImage::Format_RGB888);
    };

    o4ui::TScriptedUi answers;
    TRealWindowsUi windows;
    const QString files[] = {snapshots + "first.bmp", snapshots + "second.bmp"};
    for (const QString& file : files) {
        answers.AnswerPath(file);
        dialog->JvHTBSaveClick();
        EXPECT_TRUE(ActiveAgain(dialog.get()));
        EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGB888), photo) << file.toStdString();
        EXPECT_EQ(shown(), photo) << "after saving " << file.toStdString();
    }
    const QString pdf = ProgramDir() + QString("photo%1.pdf").arg(tid);
    answers.Answer(o4ui::mrYes);
    answers.AnswerPath(pdf);
    dialog->JvHTBPrintClick();
    EXPECT_TRUE(ActiveAgain(dialog.get()));
    EXPECT_EQ(windows.Activated, 4) << "each request's window was activated";
    EXPECT_EQ(View().FrameBitmap.convertToFormat(QImage::Format_RGB888), photo) << "the printed frame";
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    EXPECT_EQ(shown(), photo) << "after printing";

    // A scene editor opened from the dialog changes what the picture shows:
    // the preview follows it.
    // The editors are forms of the program that outlive their showing.
    QDialog editor;
    editor.setWindowTitle("Editor");
    editor.resize(200, 100);
    dialog->Hooks.ShowEditor = [&editor](TRenderEditor) { ExecUntilActive(editor); };
    dialog->ButtonAtmosphere->click();
    EXPECT_TRUE(ActiveAgain(dialog.get()));
    // The preview is drawn on the activation, which a loaded machine's window
    // manager may deliver late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() != photo; }, 5000)) << "after an editor";
}
