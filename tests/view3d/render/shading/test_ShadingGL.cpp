// The graduated sky and the shipped terrain program under a real (software)
// OpenGL context.
#include "tests/view3d/ShaderFiles.h"
#include "view3d/view/PanelGeo3D.h"

#include "common/MessageBus.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "tests/view3d/ShadingScene.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/render/shading/GraduatedSky.h"
#include "view3d/render/shading/SurfacePoint.h"

#include <QFile>
#include <QImage>

#include <GL/gl.h>
#include <GL/glu.h>

#include <gtest/gtest.h>

using namespace o4;

namespace {

class NoiseEnvironment : public testing::Environment {
public:
    void SetUp() override { o4test::InitNoise(); }
};
const auto* const Noise = testing::AddGlobalTestEnvironment(new NoiseEnvironment);

QImage ReadFrame(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored();
}

double Blueness(QColor c) { return double(c.blue()) / std::max(1, c.red() + c.green() + c.blue()); }

class ShadingGLTest : public testing::Test {
protected:
    void SetUp() override { MessageBus::Instance().Clear(); }
    void TearDown() override { MessageBus::Instance().Clear(); }

    // Projection and camera as a frame of the view sets them.
    void BeginFrame(int w, int h) {
        ASSERT_TRUE(view.Renderer().BeginFrame(QSize(w, h)));
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60, double(w) / h, 1.0, 5000.0);
        const TVec3 e = view.CameraEye, t = view.CameraTarget;
        gluLookAt(e.X, e.Y, e.Z, t.X, t.Y, t.Z, 0, 1, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_DEPTH_BUFFER_BIT); // as the frame's environment does
    }

    // A white fan over the whole viewport with the given normal, textured
    // from the bound texture, drawn with the terrain program and read back in the middle.
    QColor TerrainFan(TVec3 Normal) {
        glViewport(0, 0, 16, 16);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        view.SetShaderProgram(1);
        glBegin(GL_TRIANGLE_FAN);
        glColor4f(1, 1, 1, 1);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            glTexCoord2f((c[0] + 1) / 2, (c[1] + 1) / 2);
            glNormal3f(Normal.X, Normal.Y, Normal.Z);
            glVertex3f(c[0], c[1], 0);
        }
        glEnd();
        view.SetShaderProgram(0);
        glDisable(GL_TEXTURE_2D);
        unsigned char px[4] = {};
        glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return QColor(px[0], px[1], px[2]);
    }

    TPanelGeo3D view;
};

} // namespace

TEST_F(ShadingGLTest, SkyIsFiniteBlueAboveAndRepeatable) {
    const int w = 200, h = 150;
    view.resize(w, h);
    view.NoShaders = true; // the sky is drawn by the fixed pipeline
    view.InitializeOpenGL();
    o4test::SetAtmosphere(view);
    view.SunAzimuth = 180; // behind the camera
    view.SunAltitude = 45;
    view.SkyDisplacement = -50;
    view.FractalDepth = 1;
    view.SkyDepth = 1;
    view.CameraEye = MakeVec3(0, 30, 135);
    view.CameraTarget = MakeVec3(0, 30, 35);

    TErrorReportRecorder reports;
    QImage frames[2];
    for (QImage& frame : frames) {
        BeginFrame(w, h);
        view.DrawGraduatedSky(false);
        frame = ReadFrame(w, h);
    }
    EXPECT_TRUE(reports.Reports().empty());
    EXPECT_EQ(frames[0], frames[1]) << "a repeat gives the same bytes";

    const QImage& f = frames[0];
    int black = 0, clear = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = f.pixelColor(x, y);
            if (c.red() == 0 && c.green() == 0 && c.blue() == 0) ++black;
            if (c == QColor(240, 251, 255)) ++clear; // the clear colour shows where no ring is
        }
    EXPECT_EQ(black, 0);
    EXPECT_LT(clear, w * h / 100) << "the dome covers the view";
    // The camera looks level: the top row is 30 degrees up, the middle row the horizon.
    const QColor top = f.pixelColor(w / 2, 0), horizon = f.pixelColor(w / 2, h / 2 - 1);
    EXPECT_GT(Blueness(top), Blueness(horizon) + 0.02)
        << "top " << top.name().toStdString() << " horizon " << horizon.name().toStdString();
}

// The sky draws only the steps of its rings that can reach the view; the
// picture is the one every step gives, whatever the camera looks at.
TEST_F(ShadingGLTest, SkyLeavesOutOnlyWhatGivesNoPixel) {
    const int w = 240, h = 160;
    view.resize(w, h);
    view.NoShaders = true;
    view.InitializeOpenGL();
    o4test::SetAtmosphere(view);
    view.SunAzimuth = 200;
    view.SunAltitude = 30;
    view.FractalDepth = 2;
    view.SkyDepth = 1;
    const struct {
        const char* what;
        TVec3 eye, target;
        int lift;
    } cameras[] = {
        {"level", MakeVec3(0, 30, 135), MakeVec3(0, 30, 35), 0},
        {"down onto the ground, lifted sky", MakeVec3(20, 400, 40), MakeVec3(0, 0, -30), -200},
        {"up into the dome", MakeVec3(0, 10, 0), MakeVec3(30, 300, -10), 50},
        {"far out, sideways", MakeVec3(2500, 100, 900), MakeVec3(2600, 90, 700), 0},
    };
    for (const auto& c : cameras) {
        view.CameraEye = c.eye;
        view.CameraTarget = c.target;
        view.SkyDisplacement = c.lift;
        QImage frames[2];
        for (int culled = 0; culled < 2; ++culled) {
            SetSkyCulling(culled != 0);
            BeginFrame(w, h);
            view.DrawGraduatedSky(false);
            frames[culled] = ReadFrame(w, h);
        }
        SetSkyCulling(true);
        EXPECT_EQ(frames[0], frames[1]) << c.what;
    }
}

TEST_F(ShadingGLTest, TerrainProgramTexturesAndLights) {
    ASSERT_EQ(o4test::CopyShaderFiles().toStdString(), "");
    view.resize(16, 16);
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ShadersLoaded);
    // Clear air: the program's colour comes through unchanged.
    view.BlueDistance = view.FogDistance = 1;
    view.AtmosFloor = -100;
    view.AtmosCeiling = 100;
    view.GlowColor = MakeVec3(1, 1, 1);
    view.AmbientLevel = 0.2f;
    view.DiffuseLevel = 0.8f;
    view.SunAzimuth = 0;
    view.SunAltitude = 0; // overhead
    view.CameraEye = MakeVec3(0, 0, 5);

    ASSERT_TRUE(view.Renderer().BeginFrame(QSize(16, 16)));
    view.UpdateLightPosition();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char red[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);

    const auto fan = [&](TVec3 normal) { return TerrainFan(normal); };
    const QColor facing = fan(MakeVec3(0, 1, 0)), away = fan(MakeVec3(0, -1, 0));
    EXPECT_GT(facing.red(), 240) << facing.name().toStdString();
    EXPECT_LT(facing.green(), 8);
    EXPECT_LT(facing.blue(), 8);
    EXPECT_NEAR(away.red(), 51, 3) << "the ambient light only";
    EXPECT_GT(facing.red(), away.red() + 100);

    // Billboards: the texture's alpha reaches the alpha test.
    const unsigned char clear[4 * 4] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    EXPECT_EQ(fan(MakeVec3(0, 1, 0)), QColor(0, 0, 0)) << "a transparent texel is cut away";
    glDisable(GL_ALPHA_TEST);
    glDeleteTextures(1, &texture);
}

// One texel of the full render shaded on the processor alone, and shaded for
// the terrain program and drawn with it, as the patches are: land facing the
// sun and away from it, water whose reflection meets land (its own colour
// black) and water whose reflection misses it. Clear air, so that only light
// and reflection are compared.
TEST_F(ShadingGLTest, TexelsLookAlikeWithAndWithoutTheShaders) {
    ASSERT_EQ(o4test::CopyShaderFiles().toStdString(), "");
    view.resize(16, 16);
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ShadersLoaded);
    view.Blueing = 0;
    view.FogDensity = 0;
    view.GlowAmount = 0;
    view.BlueDistance = view.FogDistance = 1;
    view.AtmosFloor = -100;
    view.AtmosCeiling = 100;
    view.GlowColor = MakeVec3(1, 1, 1);
    view.Ambient = view.AmbientLevel = 0.3f;
    view.Diffuse = view.DiffuseLevel = 0.6f;
    view.WaterShininess = view.WaterSpecularity = 0;
    view.SunAzimuth = 30;
    view.SunAltitude = 40;
    view.CameraEye = MakeVec3(0, 0.5f, 5); // water seen at a low angle: reflection and own colour mix
    ASSERT_TRUE(view.Renderer().BeginFrame(QSize(16, 16)));
    view.UpdateLightPosition();
    const TVec3 sun = view.LightDirection;

    struct Case {
        const char* Name;
        bool Water;
        TVec3 Normal;
        TVec4 Colour, Reflection;
    } cases[] = {
        {"land facing the sun", false, sun, MakeVec4(0.6f, 0.4f, 0.2f, 1), MakeVec4(0, 0, 0, 1)},
        {"land facing away", false, ScaleVec3(sun, -1), MakeVec4(0.6f, 0.4f, 0.2f, 1), MakeVec4(0, 0, 0, 1)},
        {"water mirroring land", true, MakeVec3(0, 1, 0), MakeVec4(0, 0, 0, 1), MakeVec4(0.3f, 0.6f, 0.2f, 0)},
        {"water mirroring the sky", true, MakeVec3(0, 1, 0), MakeVec4(0.4f, 0.5f, 0.7f, 1),
         MakeVec4(0.6f, 0.7f, 0.9f, 1)},
    };
    GLuint texture = 0;
    glGenTextures(1, &texture);
    for (const Case& c : cases) {
        TSurfacePoint p;
        p.Position = MakeVec3(0, 0, 0);
        p.Normal = c.Normal;
        p.LightFactor = 1;
        p.Emission = 1;
        p.SurfaceColor = c.Colour;
        p.ReflectionColor = c.Reflection;
        TShadeContext context;
        TSurfacePoint alone = p, forShaders = p;
        view.ShadersLoaded = false;
        ShadeTexel(view, alone, c.Water, context);
        view.ShadersLoaded = true;
        ShadeTexel(view, forShaders, c.Water, context);

        const float texel[2 * 2 * 3] = {
            forShaders.SurfaceColor.X, forShaders.SurfaceColor.Y, forShaders.SurfaceColor.Z,
            forShaders.SurfaceColor.X, forShaders.SurfaceColor.Y, forShaders.SurfaceColor.Z,
            forShaders.SurfaceColor.X, forShaders.SurfaceColor.Y, forShaders.SurfaceColor.Z,
            forShaders.SurfaceColor.X, forShaders.SurfaceColor.Y, forShaders.SurfaceColor.Z};
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_FLOAT, texel);
        QColor shown;
        {
            const TPrelitColours prelit(c.Water); // as the patches of water are drawn
            shown = TerrainFan(c.Normal);
        }
        const int px[3] = {shown.red(), shown.green(), shown.blue()};
        const float expected[3] = {alone.SurfaceColor.X, alone.SurfaceColor.Y, alone.SurfaceColor.Z};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], expected[k] * 255, 4) << c.Name << " channel " << k;
        if (c.Water) {
            EXPECT_GT(px[1], 40) << c.Name << ": the reflection shows";
        }
    }
    glDeleteTextures(1, &texture);
}
