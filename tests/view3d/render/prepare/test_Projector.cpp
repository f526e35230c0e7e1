// The processor projector against OpenGL feedback on the view's own context,
// and the view's use of the render passes (set-up tables, shadows, light).
#include "view3d/gl/PixelCover.h"
#include "view3d/render/prepare/Projector.h"
#include "view3d/view/PanelGeo3D.h"

#include "common/DelphiRandom.h"
#include "common/MessageBus.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace o4;

namespace {

struct Camera {
    TVec3 Eye, Target;
    double Fov;
    int W, H;
};

const Camera Cameras[] = {
    {{0, 30, 135}, {0, 30, 35}, 60, 203, 97},
    {{120, 260, -340}, {-15, 0, 20}, 45, 320, 240},
    {{-3, 12, 7}, {40, 2, -60}, 75, 160, 200},
};

class ProjectorAgainstFeedback : public testing::Test {
protected:
    void SetUp() override {
        renderer.Create();
        ASSERT_TRUE(renderer.BeginFrame(QSize(320, 240)));
    }
    // The frame's matrices exactly as the view sets them.
    void Load(const Camera& c) {
        ASSERT_TRUE(renderer.BeginFrame(QSize(c.W, c.H)));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glViewport(0, 0, c.W, c.H);
        gluPerspective(c.Fov, double(c.W) / c.H, 1.0, 5000.0);
        gluLookAt(c.Eye.X, c.Eye.Y, c.Eye.Z, c.Target.X, c.Target.Y, c.Target.Z, 0, 1, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
    }
    std::vector<float> FeedbackPoint(TVec3 p) {
        std::vector<float> buffer(8, -1.0f);
        glFeedbackBuffer(8, GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        glBegin(GL_POINTS);
        glVertex3f(p.X, p.Y, p.Z);
        glEnd();
        const GLint n = glRenderMode(GL_RENDER);
        buffer.resize(size_t(std::max(0, n)));
        return buffer;
    }
    std::vector<float> FeedbackFan(const TVec3* pts, int n, bool cull, bool cw) {
        std::vector<float> buffer(64, 0.0f);
        glFeedbackBuffer(64, GL_2D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        if (cull) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
        glFrontFace(cw ? GL_CW : GL_CCW);
        glBegin(GL_TRIANGLE_FAN);
        for (int i = 0; i < n; ++i) glVertex3f(pts[i].X, pts[i].Y, pts[i].Z);
        glEnd();
        GLint count = glRenderMode(GL_RENDER);
        glDisable(GL_CULL_FACE);
        if (count < 0) count = 64; // overflow: the buffer is full
        buffer.resize(size_t(count));
        return buffer;
    }
    // A vertex of the records within the viewport grown by Margin pixels on
    // each side (shrunk for a negative Margin).
    static bool ScanOnScreen(const std::vector<float>& b, int w, int h, double margin = 0) {
        size_t i = 0;
        while (i < b.size()) {
            if (b[i] != FEEDBACK_POLYGON_TOKEN) {
                ++i;
                continue;
            }
            if (i + 1 >= b.size()) break;
            const int n = int(b[i + 1]);
            i += 2;
            for (int v = 0; v < n && i + 1 < b.size(); ++v, i += 2)
                if (b[i] >= -margin && b[i] <= w + margin && b[i + 1] >= -margin && b[i + 1] <= h + margin)
                    return true;
        }
        return false;
    }
    // Whether the records' on-screen answer hangs on rounding: no vertex lies
    // inside by more than a thousandth of a pixel, but one lies within that of
    // the edge. A triangle clipped to the view volume has its new vertices on
    // the volume's faces, which map onto the viewport's edges; feedback and the
    // projector round those a few ulps apart, on either side.
    static bool OnScreenAtTheEdgeOnly(const std::vector<float>& b, int w, int h) {
        constexpr double Margin = 1e-3;
        return !ScanOnScreen(b, w, h, -Margin) && ScanOnScreen(b, w, h, Margin);
    }
    TViewRenderer renderer;
};

// Draws x, then y, then z: function arguments have no fixed order of
// evaluation, and each compiler would otherwise test points of its own.
TVec3 RandomPoint(TDelphiRandom& g, TVec3 centre, double spread) {
    const double x = centre.X + (g.RandomFloat() - 0.5) * spread;
    const double y = centre.Y + (g.RandomFloat() - 0.5) * spread;
    const double z = centre.Z + (g.RandomFloat() - 0.5) * spread;
    return MakeVec3(float(x), float(y), float(z));
}

} // namespace

// The cover test against the rasteriser: every triangle it says can light
// no pixel, drawn alone, lights none; small triangles scattered at random
// over the screen and its edges, from a tenth of a pixel to several pixels.
// With back faces culled (clockwise front faces, as the patches are drawn)
// the same holds for the test that also leaves out back faces, slivers
// whose facing hangs on rounding among them.
TEST_F(ProjectorAgainstFeedback, TrianglesTheCoverTestLeavesOutLightNoPixel) {
    for (const bool culled : {false, true}) {
        SCOPED_TRACE(culled ? "back faces culled" : "both faces drawn");
        TDelphiRandom random;
        random.RandSeed = 2024;
        int left = 0, kept = 0, slivers = 0;
        for (const Camera& c : Cameras) {
            Load(c);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_LIGHTING);
            glDisable(GL_TEXTURE_2D);
            glColor3f(1, 1, 1);
            if (culled) {
                glEnable(GL_CULL_FACE);
                glFrontFace(GL_CW);
                glCullFace(GL_BACK);
            }
            const TPixelCover cover = TPixelCover::FromCurrentContext();
            // A world point under a window point, at the target's depth.
            double mv[16], p[16], wx = 0, wy = 0, wz = 0;
            GLint viewport[4];
            glGetDoublev(GL_MODELVIEW_MATRIX, mv);
            glGetDoublev(GL_PROJECTION_MATRIX, p);
            glGetIntegerv(GL_VIEWPORT, viewport);
            ASSERT_TRUE(gluProject(c.Target.X, c.Target.Y, c.Target.Z, mv, p, viewport, &wx, &wy, &wz));
            const auto unproject = [&](double x, double y) {
                double ox = 0, oy = 0, oz = 0;
                EXPECT_TRUE(gluUnProject(x, y, wz, mv, p, viewport, &ox, &oy, &oz));
                return MakeVec3(float(ox), float(oy), float(oz));
            };
            std::vector<uint8_t> pixels(size_t(c.W) * size_t(c.H) * 4);
            for (int i = 0; i < 400; ++i) {
                const double size = 0.1 * std::pow(60.0, random.RandomFloat());
                const double x = -4 + (c.W + 8) * random.RandomFloat(), y = -4 + (c.H + 8) * random.RandomFloat();
                TVec3 t[3];
                for (TVec3& v : t) v = unproject(x + size * random.RandomFloat(), y + size * random.RandomFloat());
                if (culled && i % 4 == 0) {
                    // A sliver: the third corner a hair off the line of the other two.
                    const double a = random.RandomFloat(), off = (random.RandomFloat() - 0.5) / 64;
                    const double x0 = x, y0 = y, x1 = x + size, y1 = y + size * random.RandomFloat();
                    t[0] = unproject(x0, y0);
                    t[1] = unproject(x1, y1);
                    t[2] = unproject(x0 + a * (x1 - x0) - off * (y1 - y0), y0 + a * (y1 - y0) + off * (x1 - x0));
                    ++slivers;
                }
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                glBegin(GL_TRIANGLES);
                for (const TVec3& v : t) glVertex3f(v.X, v.Y, v.Z);
                glEnd();
                glReadPixels(0, 0, c.W, c.H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                bool lit = false;
                for (size_t k = 0; k < pixels.size() && !lit; k += 4) lit = pixels[k] != 0;
                const bool may = culled ? cover.MayCoverFront(t) : cover.MayCover(t, 3);
                if (lit) {
                    EXPECT_TRUE(may) << "camera " << (&c - Cameras) << " triangle " << i << " at " << x << ", " << y;
                }
                (may ? kept : left) += 1;
            }
            glDisable(GL_CULL_FACE);
        }
        // Both answers were put to the test.
        EXPECT_GT(left, culled ? 300 : 100);
        EXPECT_GT(kept, 100);
        if (culled) {
            EXPECT_GT(slivers, 200);
        }
    }
}

TEST_F(ProjectorAgainstFeedback, ThousandPoints) {
    TDelphiRandom g;
    g.RandSeed = 2024;
    int inView = 0, outOfView = 0;
    for (int i = 0; i < 1000; ++i) {
        const Camera& c = Cameras[i % 3];
        Load(c);
        const TViewProjector proj(c.Eye, c.Target, c.Fov, c.W, c.H);
        const TVec3 p = RandomPoint(g, c.Target, 400);
        const std::vector<float> fb = FeedbackPoint(p);
        TWindowPoint w;
        const bool mine = proj.ProjectPoint(p, w);
        ASSERT_EQ(mine, fb.size() == 4 && fb[0] == FEEDBACK_POINT_TOKEN) << i;
        if (!mine) {
            ++outOfView;
            continue;
        }
        ++inView;
        EXPECT_NEAR(w.X, fb[1], 2e-3) << i;
        EXPECT_NEAR(w.Y, fb[2], 2e-3) << i;
        EXPECT_NEAR(w.Z, fb[3], 2e-6) << i;
    }
    EXPECT_GT(inView, 200);
    EXPECT_GT(outOfView, 100);
}

TEST_F(ProjectorAgainstFeedback, CulledAndUnculledFans) {
    TDelphiRandom g;
    g.RandSeed = 77;
    int onScreen = 0, offScreen = 0, culled = 0, atTheEdge = 0;
    for (int i = 0; i < 600; ++i) {
        const Camera& c = Cameras[i % 3];
        Load(c);
        const TViewProjector proj(c.Eye, c.Target, c.Fov, c.W, c.H);
        // A quad fan as the on-screen test draws it: centre, corners 0..3, corner 0.
        const TVec3 centre = RandomPoint(g, c.Target, 500);
        const double size = 5 + g.RandomFloat() * 150;
        TVec3 corners[4];
        for (int k = 0; k < 4; ++k) corners[k] = RandomPoint(g, centre, 0);
        corners[0].X -= float(size), corners[0].Z -= float(size);
        corners[1].X += float(size), corners[1].Z -= float(size);
        corners[2].X += float(size), corners[2].Z += float(size);
        corners[3].X -= float(size), corners[3].Z += float(size);
        for (auto& k : corners) k.Y += float((g.RandomFloat() - 0.5) * size);
        const TVec3 fan[6] = {centre, corners[0], corners[1], corners[2], corners[3], corners[0]};
        for (bool cull : {false, true})
            for (bool cw : {false, true}) {
                const std::vector<float> fb = FeedbackFan(fan, 6, cull, cw);
                const bool gl = ScanOnScreen(fb, c.W, c.H);
                float mine[64];
                const int n = proj.FeedbackFan(fan, 6, cull, cw, mine, 64);
                if (proj.FanOnScreen(fan, 6, cull, cw) != gl) {
                    // Only where both answers hang on vertices on the viewport's edge.
                    ASSERT_TRUE(OnScreenAtTheEdgeOnly(fb, c.W, c.H) &&
                                OnScreenAtTheEdgeOnly(std::vector<float>(mine, mine + n), c.W, c.H))
                        << i << " cull " << cull << " cw " << cw;
                    ++atTheEdge;
                    continue;
                }
                gl ? ++onScreen : ++offScreen;
                if (cull && n < int(FeedbackFan(fan, 6, false, cw).size())) ++culled;
                // Triangles that need no clipping come out alike, vertex for vertex.
                bool allInside = true;
                for (const TVec3& p : fan) {
                    TWindowPoint w;
                    allInside = allInside && proj.ProjectPoint(p, w);
                }
                if (!allInside) continue;
                ASSERT_EQ(n, int(fb.size())) << i;
                for (int k = 0; k < n; k += 8) {
                    ASSERT_EQ(fb[size_t(k)], FEEDBACK_POLYGON_TOKEN);
                    ASSERT_EQ(fb[size_t(k + 1)], 3.0f);
                    // The same three vertices, in any rotation.
                    for (int v = 0; v < 3; ++v) {
                        bool match = false;
                        for (int u = 0; u < 3; ++u)
                            match = match || (std::abs(mine[k + 2 + 2 * v] - fb[size_t(k + 2 + 2 * u)]) < 2e-3 &&
                                              std::abs(mine[k + 3 + 2 * v] - fb[size_t(k + 3 + 2 * u)]) < 2e-3);
                        EXPECT_TRUE(match) << i << " record " << k / 8 << " vertex " << v;
                    }
                }
            }
    }
    EXPECT_GT(onScreen, 200);
    EXPECT_GT(offScreen, 100);
    EXPECT_GT(culled, 50);
    EXPECT_LE(atTheEdge, 4) << "rounding at the edge is rare";
}

TEST(ViewPasses, SetUpTablesShadowsAndLight) {
    MessageBus::Instance().Clear();
    TPanelGeo3D view;
    view.NoShaders = true;
    view.resize(200, 120);
    view.CameraFieldOfView = 60;
    view.InitializeOpenGL();
    EXPECT_FLOAT_EQ(view.WeightTable[0][0][0], 0.999f);
    EXPECT_GT(view.NoiseMean, 0);

    // The sun overhead lights straight down; on the horizon from its azimuth.
    view.SunAltitude = 0;
    view.SunAzimuth = 30;
    view.UpdateLightPosition();
    EXPECT_NEAR(view.LightDirection.X, 0, 1e-6);
    EXPECT_NEAR(view.LightDirection.Y, 1, 1e-6);
    EXPECT_NEAR(view.LightDirection.Z, 0, 1e-6);
    view.SunAltitude = 90;
    view.SunAzimuth = 90;
    view.UpdateLightPosition();
    EXPECT_NEAR(view.LightDirection.X, 1, 1e-6);
    EXPECT_NEAR(view.LightDirection.Y, 0, 1e-6);

    // The full render's environment runs the shadow pass.
    ASSERT_TRUE(view.SetGridSize({21, 5}));
    view.SpacingX = view.SpacingZ = 30;
    view.VerticalScale = 1;
    view.MaxHeight = 100;
    for (auto& column : view.Landscape)
        for (auto& cell : column) cell.Height = 0;
    for (int r = 0; r < 5; ++r) view.Landscape[10][r].Height = 100;
    view.CalculateScale();
    view.SunAltitude = 45;
    std::vector<QString> texts;
    static int form = 0;
    const int id = MessageBus::Instance().Register(&form, [&](TMessage& m) {
        if (m.Msg == MSG_RENDER_STATUS) texts.push_back(view.StatusText);
    });
    view.SetOpenGLEnvironment(QSize(200, 120), true);
    MessageBus::Instance().Unregister(id);
    EXPECT_NE(std::find(texts.begin(), texts.end(), QString("Calculating grid shadows")), texts.end());
    EXPECT_EQ(view.Landscape[8][2].InShadow, 1);
    EXPECT_EQ(view.Landscape[12][2].InShadow, 0);
    MessageBus::Instance().Clear();
}
