// Plants drawn into a view: the billboard's size, cut-out and single upload,
// the L-system model from vertex arrays with its light, and the size on screen.
#include "view3d/render/plants/PanelPlants.h"

#include "common/Paths.h"
#include "tests/support/TestEnv.h"
#include "tests/view3d/ShaderFiles.h"
#include "view3d/render/prepare/Projector.h"
#include "view3d/view/PanelGeo3D.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>
#include <vector>

#include <GL/gl.h>

#include <gtest/gtest.h>

using namespace o4;

namespace {

class Plants : public testing::Test {
protected:
    void SetUp() override {
        view.resize(200, 160);
        view.CameraFieldOfView = 60;
        view.InitializeOpenGL();
        view.CameraEye = MakeVec3(0, 0, 20);
        view.CameraTarget = MakeVec3(0, 0, 0);
        QDir().mkpath(folder);
    }
    // A frame with the view's camera, cleared to black, ready for plants.
    void BeginFrame() {
        view.ViewReady = false; // sets the camera without drawing terrain
        view.Render(false, false);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_LIGHTING);
    }
    QImage EndFrame() {
        view.SaveFrame();
        EXPECT_TRUE(view.GrabFrame("", true));
        return view.FrameBitmap.convertToFormat(QImage::Format_RGB888);
    }
    // The box of pixels brighter than black in a channel.
    static QRect Lit(const QImage& img, int channel, int threshold = 128) {
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                const int v = channel == 0 ? c.red() : channel == 1 ? c.green() : c.blue();
                if (v > threshold) box |= QRect(x, y, 1, 1);
            }
        return box;
    }
    QString WritePicture(const QString& name, const QImage& img) {
        const QString file = folder + name;
        EXPECT_TRUE(img.save(file, "BMP"));
        return file;
    }

    TPanelGeo3D view;
    QString folder = o4test::ProgramDir() + "plants/";
};

TEST_F(Plants, BillboardIsHeightTimesAspectWideAndCutOutWhereBlack) {
    // 40 x 20: red on the right, pure black on the left, one (0, 0, 1) texel column in the middle.
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) img.setPixel(x, y, qRgb(255, 0, 0));
    TPlant plant;
    plant.Owner = &view;
    plant.TextureName = 100;
    ASSERT_TRUE(plant.CopyTextureFromBitmap(WritePicture("half.bmp", img), 64));
    EXPECT_DOUBLE_EQ(plant.AspectRatio, 2.0);
    // Bottom row first, RGBA, black transparent.
    EXPECT_EQ(plant.TextureData[0 * 4 + 3], 0);
    EXPECT_EQ(plant.TextureData[63 * 4 + 0], 255);
    EXPECT_EQ(plant.TextureData[63 * 4 + 3], 255);

    BeginFrame();
    plant.DrawPlantFromTexture(MakeVec3(0, -2, 0), 90, MakeVec3(0, 1, 0), 4.0);
    const QRect red = Lit(EndFrame(), 0);
    ASSERT_FALSE(red.isEmpty());
    // The whole rectangle is 2 x 4 x 2 = 16 units wide, 4 high; its right half is drawn.
    EXPECT_NEAR(double(red.width()) / red.height(), 2.0, 0.1);
    EXPECT_LT(red.right(), 100 + 2 * red.height() + 3);
    EXPECT_GT(red.left(), 97);
}

TEST_F(Plants, BillboardTextureIsDefinedOnceAndReused) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(qRgb(0, 255, 0));
    TPlant plant;
    plant.Owner = &view;
    plant.TextureName = 101;
    ASSERT_TRUE(plant.CopyTextureFromBitmap(WritePicture("green.bmp", img), 64));
    // Changing the kept picture does not reach the texture: nothing is uploaded per draw.
    std::fill(plant.TextureData.begin(), plant.TextureData.end(), uint8_t(0));
    BeginFrame();
    plant.DrawPlantFromTexture(MakeVec3(0, -2, 0), 90, MakeVec3(0, 1, 0), 4.0);
    EXPECT_FALSE(Lit(EndFrame(), 1).isEmpty());
}

TEST_F(Plants, BillboardsOfABatchLookAsDrawnAloneAndLeaveTheStateAsFound) {
    std::vector<std::unique_ptr<TPlant>> plants;
    for (QRgb colour : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}) {
        QImage img(16, 32, QImage::Format_RGB32);
        img.fill(colour);
        auto plant = std::make_unique<TPlant>();
        plant->Owner = &view;
        ASSERT_TRUE(plant->CopyTextureFromBitmap(WritePicture(QString("c%1.bmp").arg(plants.size()), img), 64));
        plants.push_back(std::move(plant));
    }
    plants.erase(plants.begin()); // a freed cell is taken by the next picture
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 0));
    plants.push_back(std::make_unique<TPlant>());
    plants.back()->Owner = &view;
    ASSERT_TRUE(plants.back()->CopyTextureFromBitmap(WritePicture("yellow.bmp", img), 64));
    const auto draw = [&] {
        for (size_t i = 0; i < plants.size(); ++i)
            plants[i]->DrawPlantFromTexture(MakeVec3(float(i) * 3 - 4.5f, -2, 0), 90, MakeVec3(0, 1, 0), 3.0);
    };
    BeginFrame();
    draw();
    const QImage alone = EndFrame();
    BeginFrame();
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    {
        TBillboardBatch batch(view);
        draw();
    }
    GLint binding = 0, mode = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(GLuint(binding), other);
    EXPECT_EQ(mode, GL_DECAL);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glDisable(GL_BLEND);
    glDeleteTextures(1, &other);
    const QImage batched = EndFrame();
    EXPECT_EQ(batched, alone);
    // Each plant in its own colour: green, blue and yellow from left to right.
    const int y = alone.height() / 2 + 5; // half a unit below the middle
    const auto at = [&](float x) {
        TWindowPoint w;
        EXPECT_TRUE(TViewProjector(view.CameraEye, view.CameraTarget, 60, 200, 160).ProjectPoint(MakeVec3(x, 0, 0), w));
        return alone.pixelColor(int(w.X), y);
    };
    EXPECT_EQ(at(-4.5f), QColor(0, 255, 0));
    EXPECT_EQ(at(-1.5f), QColor(0, 0, 255));
    EXPECT_EQ(at(1.5f), QColor(255, 255, 0));
}

TEST_F(Plants, MissingOrUnusablePicturesAreRefused) {
    TPlant plant;
    plant.Owner = &view;
    EXPECT_FALSE(plant.CopyTextureFromBitmap(folder + "missing.bmp", 64));
    QFile junk(folder + "junk.bmp");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("BMxx");
    junk.close();
    QString why;
    EXPECT_FALSE(TPlant::BillboardPictureUsable(junk.fileName(), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(plant.CopyTextureFromBitmap(junk.fileName(), 64));
    EXPECT_TRUE(plant.TextureData.empty());
    // Nothing to draw: the billboard call leaves the frame untouched.
    BeginFrame();
    plant.DrawPlantFromTexture(MakeVec3(0, -2, 0), 0, MakeVec3(0, 1, 0), 4.0);
    EXPECT_TRUE(Lit(EndFrame(), 0).isEmpty());
}

TEST_F(Plants, LSystemModelStandsOnItsFootAndIsLitAsItStands) {
    // A trunk of height 1 and a flat red leaf on top (horizontal in the file).
    QFile f(folder + "leaf.ls");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0\n90\n10\nF&c(5){.f.+f.}\n@\n");
    f.close();
    TPlant plant;
    plant.Owner = &view;
    plant.LSystemBase = folder + "leaf";
    for (auto& c : plant.Palette) c = MakeVec3(0, 0, 1);
    plant.Palette[5] = MakeVec3(1, 0, 0);
    BeginFrame();
    glEnable(GL_LIGHTING); // as during a render: the model keeps its own lit colours
    // Sun from azimuth 90 on the horizon: L = (0.707, 0.707, 0).
    plant.DrawPlantFromBitmap(MakeVec3(0, -3, 0), MakeVec3(0, 1, 0), 6.0, 1.0, MakeVec3(0, 0, 0), MakeVec3(0, 0, 0),
                              90.0, 0.0, 0.0, 1.0);
    const QImage frame = EndFrame();
    const std::vector<float>& v = plant.ModelVertices();
    const std::vector<float>& c = plant.ModelColors();
    ASSERT_GE(v.size(), 9u * 13u);
    ASSERT_EQ(v.size(), c.size());
    float low = 1e9f, high = -1e9f;
    for (size_t i = 1; i < v.size(); i += 3) low = std::min(low, v[i]), high = std::max(high, v[i]);
    EXPECT_NEAR(low, -3.0f, 1e-4);
    EXPECT_NEAR(high, 3.0f, 1e-4);
    // The leaf is the last triangle: level in the scene, so |n.L| = 0.707.
    const size_t leaf = v.size() - 9;
    EXPECT_NEAR(v[leaf + 1], v[leaf + 4], 1e-4);
    EXPECT_NEAR(c[leaf], 0.5f * 0.7071f, 1e-3);
    EXPECT_FLOAT_EQ(c[leaf + 1], 0.0f);
    // Drawn in their own colours: the blue trunk and the red leaf; the light is left on.
    const auto pure = [&frame](int channel) {
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QColor c = frame.pixelColor(x, y);
                const int v[3] = {c.red(), c.green(), c.blue()};
                if (v[channel] > 20 && v[(channel + 1) % 3] < 5 && v[(channel + 2) % 3] < 5) return true;
            }
        return false;
    };
    EXPECT_TRUE(pure(2));
    EXPECT_TRUE(pure(0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

// With the shaders the model's colours are lit on the processor only, with
// the ground's light vector: whatever normal the drawing before left
// current, the pixels are the same, and those of the processor's colours.
TEST(PlantsWithShaders, LSystemModelIsLitOnceFromTheGroundsLight) {
    ASSERT_EQ(o4test::CopyShaderFiles().toStdString(), "");
    const QString folder = o4test::ProgramDir() + "plants/";
    QDir().mkpath(folder);
    QFile f(folder + "leaf.ls");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0\n90\n10\nF&c(5){.f.+f.}\n@\n");
    f.close();

    TPanelGeo3D view;
    view.resize(200, 160);
    view.CameraFieldOfView = 60;
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ShadersLoaded);
    view.CameraEye = MakeVec3(0, 0, 20);
    view.CameraTarget = MakeVec3(0, 0, 0);
    // Clear air: the program passes the colour on as it is lit.
    view.Blueing = 0;
    view.FogDensity = 0;
    view.GlowAmount = 0;
    view.BlueDistance = view.FogDistance = 1;
    view.GlowColor = MakeVec3(1, 1, 1);
    view.AmbientLevel = 0.2f;
    view.DiffuseLevel = 0.8f;
    view.SunAzimuth = 90;
    view.SunAltitude = 60; // 30 degrees above the horizon

    TPlant plant;
    plant.Owner = &view;
    plant.LSystemBase = folder + "leaf";
    for (auto& c : plant.Palette) c = MakeVec3(0, 0, 1);
    plant.Palette[5] = MakeVec3(1, 0, 0);
    const auto frameWithNormal = [&](TVec3 normal) {
        view.ViewReady = false; // the camera without terrain
        view.Render(false, false);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view.UpdateLightPosition(); // as the full render sets it up before the patches
        view.SetShaderProgram(1);
        glNormal3f(normal.X, normal.Y, normal.Z);
        plant.DrawPlantFromBitmap(MakeVec3(0, -3, 0), MakeVec3(0, 1, 0), 6.0, 1.0, MakeVec3(0, 0, 0),
                                  MakeVec3(0, 0, 0), view.SunAzimuth, view.SunAltitude, 0.0, 1.0);
        view.SetShaderProgram(0);
        view.SaveFrame();
        EXPECT_TRUE(view.GrabFrame("", true));
        return view.FrameBitmap.convertToFormat(QImage::Format_RGB888);
    };
    view.ViewReady = false;
    view.Render(false, false);
    view.UpdateLightPosition();
    const TVec3 sun = view.LightDirection;
    ASSERT_GT(DotVec3(sun, sun), 0.99f);
    const QImage towards = frameWithNormal(sun), away = frameWithNormal(ScaleVec3(sun, -1)),
                 across = frameWithNormal(MakeVec3(sun.Z, 0, -sun.X));
    EXPECT_EQ(towards, away);
    EXPECT_EQ(towards, across);

    // The leaf (the last triangle) lies level: |n.L| is the light vector's height.
    const std::vector<float>& c = plant.ModelColors();
    ASSERT_GE(c.size(), 9u);
    const float leaf = c[c.size() - 9];
    EXPECT_NEAR(leaf, 0.5f * std::abs(sun.Y), 1e-3);
    int brightest = 0;
    for (int y = 0; y < towards.height(); ++y)
        for (int x = 0; x < towards.width(); ++x) {
            const QColor p = towards.pixelColor(x, y);
            if (p.green() < 5 && p.blue() < 5) brightest = std::max(brightest, p.red());
        }
    EXPECT_NEAR(brightest, leaf * 255, 3) << "drawn in the processor's colour, not lit again";
}

TEST_F(Plants, BillboardsPassTheDepthTestAgainstTheGroundDrawnBefore) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 0));
    TPlant plant;
    plant.Owner = &view;
    plant.TextureName = 103;
    ASSERT_TRUE(plant.CopyTextureFromBitmap(WritePicture("red.bmp", img), 64));
    // A green wall at z = 0 in front of (or behind) a billboard of the same place on screen.
    for (float z : {-5.0f, 5.0f}) {
        BeginFrame();
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glColor3f(0, 1, 0);
        glBegin(GL_QUADS);
        glVertex3f(-20, -20, 0);
        glVertex3f(20, -20, 0);
        glVertex3f(20, 20, 0);
        glVertex3f(-20, 20, 0);
        glEnd();
        plant.DrawPlantFromTexture(MakeVec3(0, -2, z), 90, MakeVec3(0, 1, 0), 4.0);
        EXPECT_EQ(Lit(EndFrame(), 0).isEmpty(), z < 0) << z;
    }
}

TEST_F(Plants, ColoursOutsideThePaletteAreGreyAndHazeBlends) {
    TPlant plant;
    plant.Palette[3] = MakeVec3(1, 0, 0);
    EXPECT_FLOAT_EQ(plant.PaletteColor(3).X, 1.0f);
    for (int i : {-1, 16, 1000}) {
        EXPECT_FLOAT_EQ(plant.PaletteColor(i).X, 0.5f);
        EXPECT_FLOAT_EQ(plant.PaletteColor(i).Z, 0.5f);
    }
    plant.HazeColor = MakeVec3(1, 1, 1);
    plant.HazeFactor = MakeVec3(0.5f, 0, 2);
    const TVec3 h = plant.ApplyHaze(MakeVec3(0, 0.25f, 0.5f));
    EXPECT_FLOAT_EQ(h.X, 0.5f);
    EXPECT_FLOAT_EQ(h.Y, 0.25f);
    EXPECT_FLOAT_EQ(h.Z, 1.0f); // held within 0..1
}

TEST_F(Plants, SizeOnScreenFromTheProjector) {
    TPlant plant;
    plant.Owner = &view;
    view.ViewportRect = {0, 0, 200, 160};
    // Both ends on screen: the difference of their window heights.
    const double s = plant.ProjectedPlantHeight(MakeVec3(0, 0, 0), 2.0);
    const TViewProjector p = TViewProjector::FromScene(view);
    TWindowPoint top, base;
    ASSERT_TRUE(p.ProjectPoint(MakeVec3(0, 2, 0), top));
    ASSERT_TRUE(p.ProjectPoint(MakeVec3(0, 0, 0), base));
    EXPECT_NEAR(s, top.Y - base.Y, 1e-3);
    EXPECT_GT(s, 5);
    EXPECT_DOUBLE_EQ(plant.ProjectedPlantHeight(MakeVec3(0, 0, 0), 100.0), 256.0); // top off screen
    EXPECT_DOUBLE_EQ(plant.ProjectedPlantHeight(MakeVec3(0, 0, 40), 1.0), 0.0);    // behind the eye
    // Less than half a pixel high: nothing is drawn, even with a picture.
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 0));
    plant.TextureName = 102;
    plant.BitmapBase = folder + "tiny.";
    ASSERT_TRUE(plant.CopyTextureFromBitmap(WritePicture("tiny.bmp", img), 64));
    BeginFrame();
    plant.DrawPlant(MakeVec3(0, 0, 0), MakeVec3(0, 1, 0), 0.01, 1, 0, {}, {}, 0, 0, 0.2, 0.8, 90, 5);
    EXPECT_TRUE(Lit(EndFrame(), 0).isEmpty());
    BeginFrame();
    plant.DrawPlant(MakeVec3(0, -2, 0), MakeVec3(0, 1, 0), 4.0, 1, 0, {}, {}, 0, 0, 0.2, 0.8, 90, 0);
    EXPECT_FALSE(Lit(EndFrame(), 0).isEmpty());
}

} // namespace
