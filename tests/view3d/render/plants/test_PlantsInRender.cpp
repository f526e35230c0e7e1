// Billboards as a full render draws them, after the patch under them: the
// picture's own colours, and its transparent edge showing what stands behind,
// with the fixed pipeline and with the terrain program.
#include "view3d/view/PanelGeo3D.h"

#include "common/Paths.h"
#include "tests/support/TestEnv.h"
#include "tests/view3d/ShaderFiles.h"
#include "tests/view3d/ShadingScene.h"
#include "tests/view3d/render/BillboardPixels.h"
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/ParallelRows.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <GL/gl.h>

using namespace o4;

namespace {

struct TProgramCase {
    const char* Name;
    bool Shaders;
};
void PrintTo(const TProgramCase& c, std::ostream* os) { *os << c.Name; }

class PlantsInRender : public testing::TestWithParam<TProgramCase> {
protected:
    void SetUp() override {
        o4test::InitNoise();
        if (GetParam().Shaders) {
            ASSERT_EQ(o4test::CopyShaderFiles().toStdString(), "");
        }
        view.NoShaders = !GetParam().Shaders;
        view.resize(200, 150);
        view.CameraFieldOfView = 60;
        view.InitializeOpenGL();
        ASSERT_EQ(view.ShadersLoaded, GetParam().Shaders);
        BuildScene();
    }

    // 17 x 17 gentle hills at 30 m, plants of kind 1 wherever the ground is dry.
    void BuildScene() {
        TPanelGeo3D& v = view;
        const int n = 17;
        ASSERT_TRUE(v.SetGridSize({n, n}));
        v.SpacingX = v.SpacingZ = 30;
        v.VerticalScale = 1;
        v.MinHeight = 0;
        v.MaxHeight = 100;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) v.Landscape[c][r].Height = 50 + 20 * std::sin(c * 0.4) * std::cos(r * 0.3);
        v.CalculateScale();
        v.CalculateGridNormals();
        v.SetTreeLine(0.9);
        v.SetSnowLine(0.95);
        v.FractalDepth = 2;
        v.PrimarySeed = 4711;
        v.PrecalcPending = true;
        v.Ambient = v.AmbientLevel = 0.5f;
        v.Diffuse = v.DiffuseLevel = 0.6f;
        v.ShadowDepth = 0.5;
        v.SunAzimuth = 180;
        v.SunAltitude = 45;
        o4test::SetAtmosphere(v);
        v.TerrainDefinitions.clear();
        for (int id = 0; id < 3; ++id) { // tree line, bare and snow line
            TTerrainDefinition t;
            t.SurfaceID = id;
            t.ParentID = -1;
            t.PrimaryColor = t.SecondaryColor = MakeVec4(0.2f, 0.5f, 0.15f, 1);
            t.Coverage = 1;
            v.TerrainDefinitions.push_back(t);
        }
        v.TerrainBitmap = QImage(64, 64, QImage::Format_RGB32);
        v.TerrainBitmap.fill(QColor(255, 255, 255)); // no layer: the ecology decides
        TInfoPartition eco;
        eco.LayerType = 1;
        eco.DrawEcology = true;
        eco.EcologyAltitude = 0.5;
        eco.AltitudeTolerance = 1;
        eco.EcologySlope = 1;
        eco.SlopeTolerance = 2;
        eco.EcologyAspect = 0.5;
        eco.AspectTolerance = 1;
        eco.EcologyPlantDensity = 60;
        eco.EcologyPlantSize = 12;
        eco.EcologyPlantID = 1;
        v.InfoPartitions = {eco};
        auto plant = std::make_shared<TPlant>();
        plant->Owner = &v;
        plant->VegetationID = 1;
        plant->CriticalHeight = 1 << 30; // a billboard at every size
        plant->BitmapBase = o4test::ProgramDir() + "vegetation/framed.";
        ASSERT_TRUE(o4test::WriteFramedPicture(plant->BitmapBase + "bmp"));
        ASSERT_TRUE(plant->CopyTextureFromBitmap(plant->BitmapBase + "bmp", 64));
        v.Plants = {plant};
        v.CameraEye = MakeVec3(0, 40, 150);
        v.CameraTarget = MakeVec3(0, 10, 0);
        v.ViewReady = true;
    }

    // A full render as the render dialog starts it, after the noise
    // precalculation that sets the generator the render's draws follow.
    QImage RenderFrame(bool Plants) {
        view.DrawVegetation = Plants;
        FillPreCalcNoiseArrays(view);
        view.Render(true, false);
        EXPECT_TRUE(view.GrabFrame(QString(), false));
        return view.FrameBitmap.convertToFormat(QImage::Format_RGB888);
    }

    // The plants of kind 1 as L-system models (bent at random, so each
    // one's seed shows) from CriticalHeight pixels up, grown Generations deep.
    void GrowModels(int Generations, int CriticalHeight) {
        TPlant& plant = *view.Plants.front();
        plant.LSystemBase = o4test::ProgramDir() + "vegetation/twig";
        QFile f(plant.LSystemBase + ".ls");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(Generations) +
                "\n30\n20\nc(0)FA\nA='(0.8)[&(30)~(25)FA]/(120)[&(30)~(25)c(2)FA]\n@\n");
        f.close();
        for (int k = 0; k < 16; ++k) plant.Colors[size_t(k)] = MakeVec3(0.6f, 0.1f * float(k % 4), 0.2f);
        plant.CriticalHeight = CriticalHeight;
    }

    TPanelGeo3D view;
};

TEST_P(PlantsInRender, BillboardsShowTheirPictureAndTheGroundAroundIt) {
    const QImage bare = RenderFrame(false);
    // Twice: the second render draws after the first one's textures are gone.
    for (int pass = 0; pass < 2; ++pass) o4test::ExpectPictureShown(bare, RenderFrame(true), pass);
}

TEST_P(PlantsInRender, BillboardsSurviveTheirTextureNameBeingDeletedByAnotherHolder) {
    const QImage bare = RenderFrame(false);
    // A stale copy of the name deleted: the number is free for the next texture made.
    ASSERT_TRUE(view.ActivateContext());
    const GLuint name = view.BillboardAtlas->TextureName();
    glDeleteTextures(1, &name);
    o4test::ExpectPictureShown(bare, RenderFrame(true), 0);
}

TEST_P(PlantsInRender, AnotherContextMadeCurrentBetweenQuadsChangesNothing) {
    const QImage bare = RenderFrame(false);
    const QImage planted = RenderFrame(true);
    // Another view whose textures must survive the render.
    TPanelGeo3D other;
    other.NoShaders = true;
    other.resize(16, 16);
    other.InitializeOpenGL();
    std::vector<GLuint> names(12);
    glGenTextures(GLsizei(names.size()), names.data());
    for (GLuint n : names) {
        glBindTexture(GL_TEXTURE_2D, n);
        const unsigned char white[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    }
    // As a paint of the other view would leave it after a pump.
    view.OnQuadDrawn = [&](int32_t, int32_t) { other.ActivateContext(); };
    for (bool plants : {false, true}) {
        const QImage frame = RenderFrame(plants);
        EXPECT_EQ(frame, plants ? planted : bare) << plants;
    }
    view.OnQuadDrawn = nullptr;
    ASSERT_TRUE(other.ActivateContext());
    for (GLuint n : names) EXPECT_TRUE(glIsTexture(n)) << n;
}

// The billboards of consecutive patches go down together; whatever runs
// between quads (events, a paint) finds the state they changed put back.
TEST_P(PlantsInRender, BetweenQuadsTheBillboardStateIsPutBack) {
    int quads = 0, changed = 0;
    view.OnQuadDrawn = [&](int32_t, int32_t) {
        ++quads;
        if (glIsEnabled(GL_ALPHA_TEST) || !glIsEnabled(GL_CULL_FACE)) ++changed;
    };
    const QImage bare = RenderFrame(false);
    o4test::ExpectPictureShown(bare, RenderFrame(true), 0);
    view.OnQuadDrawn = nullptr;
    EXPECT_GT(quads, 0);
    EXPECT_EQ(changed, 0);
}

// Patches coloured ahead on other threads, plants drawn with their patch
// into the batches: the same bytes as on the view's thread alone.
TEST_P(PlantsInRender, OneThreadAndEveryCoreGiveTheSameBytes) {
    view.ParallelTexels = 1; // every patch handed out in rows of sub-quads
    SetRenderThreadCount(1);
    const QImage one = RenderFrame(true);
    SetRenderThreadCount(0);
    const QImage all = RenderFrame(true);
    EXPECT_EQ(one, all);
    view.ParallelTexels = 1024;
    EXPECT_EQ(RenderFrame(true), one);
}

// Near plants as L-system models among far billboards: grown on every core, drawn as on one thread.
TEST_P(PlantsInRender, ModelsGrownOnEveryCoreGiveTheSameBytes) {
    const QImage billboards = RenderFrame(true);
    ASSERT_NO_FATAL_FAILURE(GrowModels(4, 6));
    SetRenderThreadCount(1);
    const QImage one = RenderFrame(true);
    SetRenderThreadCount(0);
    const QImage all = RenderFrame(true);
    EXPECT_NE(one, billboards); // some plants are near enough to be models
    EXPECT_EQ(one, all);
}

// Far patches and models are mostly triangles that light no pixel, and
// many billboards are smaller than one: leaving those out changes no byte.
TEST_P(PlantsInRender, LeavingOutWhatLightsNoPixelChangesNoByte) {
    const QImage billboards = RenderFrame(true);
    ASSERT_NO_FATAL_FAILURE(GrowModels(5, 6));
    ASSERT_NE(RenderFrame(true), billboards); // some plants are models
    view.FractalDepth = 3;
    for (const bool plants : {false, true}) {
        view.LeaveOutUnseen = false;
        const QImage all = RenderFrame(plants);
        view.LeaveOutUnseen = true;
        EXPECT_EQ(RenderFrame(plants), all) << plants;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PlantsInRender,
                         testing::Values(TProgramCase{"FixedPipeline", false}, TProgramCase{"TerrainProgram", true}),
                         [](const testing::TestParamInfo<TProgramCase>& i) { return std::string(i.param.Name); });

} // namespace
