// The full render's pieces without OpenGL: the drawing order, the texture
// sizes of a patch, the colour variation and the depth-edge antialiasing.
#include "view3d/render/patches/RenderAntialias.h"
#include "view3d/render/patches/RenderDriver.h"
#include "view3d/render/patches/RenderPatches.h"
#include "view3d/render/patches/RenderQuads.h"

#include "view3d/view/RenderRecords.h"
#include "view3d/view/ViewScene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace o4;

TEST(SurfaceOrder, FourCasesAndTheTie) {
    struct Case {
        TVec3 Eye, Target;
        bool ZDominant, Ascending;
        int32_t Maximum;
        int32_t FirstPosition; // after the line drawn first
    } cases[] = {
        {{100, 0, 0}, {0, 0, 10}, false, true, 8, 0},     // eye east: columns ascending
        {{-100, 0, 0}, {0, 0, 10}, false, false, 8, 0},   // eye west: columns descending
        {{0, 30, 135}, {0, 30, 35}, true, true, 5, 0},    // looking along -z from +z
        {{0, 30, -135}, {0, 30, -35}, true, false, 5, 0}, // looking along +z
        {{10, 0, 10}, {0, 0, 0}, true, true, 5, 0},       // |dx| = |dz|: rows outer
        {{-10, 0, -10}, {0, 0, 0}, true, false, 5, 0},
    };
    for (const Case& c : cases) {
        const TSurfaceOrder o = ChooseSurfaceOrder(c.Eye, c.Target, 10, 7);
        EXPECT_EQ(o.ZDominant, c.ZDominant) << c.Eye.X << " " << c.Eye.Z;
        EXPECT_EQ(o.Ascending, c.Ascending) << c.Eye.X << " " << c.Eye.Z;
        EXPECT_EQ(o.Maximum, c.Maximum);
        // The line drawn first is 0 ascending and Maximum descending; both report 0.
        const int32_t first = c.Ascending ? 0 : c.Maximum;
        EXPECT_EQ(SurfaceOrderPosition(o, first), c.FirstPosition);
        EXPECT_EQ(SurfaceOrderPosition(o, c.Ascending ? c.Maximum : 0), c.Maximum);
    }
}

TEST(SurfaceOrder, ProgressSequences) {
    // Columns descending over a 6-column grid: lines 4, 3, 2, 1, 0 report 0..4.
    const TSurfaceOrder down = ChooseSurfaceOrder({-5, 0, 0}, {0, 0, 0}, 6, 3);
    std::vector<int32_t> seen;
    for (int32_t line = 4; line >= 0; --line) seen.push_back(SurfaceOrderPosition(down, line));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(down.Maximum, 4);
    // Two columns: one line of quads, maximum 0; one column: maximum -1 and no line.
    EXPECT_EQ(ChooseSurfaceOrder({5, 0, 0}, {0, 0, 0}, 2, 9).Maximum, 0);
    EXPECT_EQ(ChooseSurfaceOrder({5, 0, 0}, {0, 0, 0}, 1, 9).Maximum, -1);
}

TEST(PatchTextures, DepthTable) {
    struct Case {
        int32_t Depth, Steps, T, Drawn;
    } cases[] = {{0, 1, 1, 2}, {1, 3, 1, 2}, {2, 5, 2, 2}, {3, 9, 2, 2}, {4, 17, 4, 4}, {5, 33, 4, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(PatchStepsOfDepth(c.Depth), c.Steps);
        EXPECT_EQ(PatchTextureSizeOfSteps(c.Steps), c.T) << c.Steps;
        EXPECT_EQ(DrawnTextureSize(c.Steps, 5), c.Drawn) << c.Steps;
    }
    // The fractal depth caps the drawn size: 1 always 2 texels.
    EXPECT_EQ(DrawnTextureSize(33, 1), 2);
    EXPECT_EQ(DrawnTextureSize(33, 2), 4);
    EXPECT_EQ(DrawnTextureSize(33, 3), 4);
}

TEST(VaryColour, MovesLightnessAndSaturationAndClampsChannels) {
    // No variation returns the colour and its alpha.
    const TVec4 grey = VaryColour({0.5f, 0.5f, 0.5f, 0.25f}, 0, 0, 0, 0, 0);
    EXPECT_NEAR(grey.X, 0.5, 1e-6);
    EXPECT_NEAR(grey.Z, 0.5, 1e-6);
    EXPECT_FLOAT_EQ(grey.W, 0.25f);
    // Specularity lightens, bumpiness darkens.
    EXPECT_GT(VaryColour({0.5f, 0.5f, 0.5f, 1}, 0.5, 0, 0, 0.2, 0).X, 0.55f);
    EXPECT_LT(VaryColour({0.5f, 0.5f, 0.5f, 1}, 0, 0.5, 0.2, 0, 0).X, 0.45f);
    // A channel out of range is held to 0..1, not turned red.
    const TVec4 bright = VaryColour({0.2f, 1.7f, -0.3f, 1}, 0, 0, 0, 0, 0);
    EXPECT_NEAR(bright.X, 0.2, 1e-6);
    EXPECT_NEAR(bright.Y, 1.0, 1e-6);
    EXPECT_NEAR(bright.Z, 0.0, 1e-6);
}

TEST(ViewToGrid, GridPositionAndHalfExtents) {
    TViewScene s;
    s.Columns = 10;
    s.Rows = 20;
    s.SpacingX = 30;
    s.SpacingZ = 60;
    s.Scale = 3;
    s.VerticalScale = 2;
    const TVec3 g = ViewToGrid(s, MakeVec3(10, 4, -20));
    EXPECT_FLOAT_EQ(g.X, 10.0f / 10 + 5);
    EXPECT_FLOAT_EQ(g.Y, 4 * 3 / 2.0f);
    EXPECT_FLOAT_EQ(g.Z, -20.0f / 20 + 10);
    EXPECT_DOUBLE_EQ(s.HalfExtentX, 50);
    EXPECT_DOUBLE_EQ(s.HalfExtentZ, 200);
    s.CameraEye = MakeVec3(3, 6, 9);
    const TVec3 e = ScaledEyePoint(s);
    EXPECT_FLOAT_EQ(e.X, 1);
    EXPECT_FLOAT_EQ(e.Z, 3);
}

namespace {

struct Picture {
    int32_t W, H;
    std::vector<float> Depth;
    std::vector<uint8_t> Work, Result;
    Picture(int32_t w, int32_t h, float depth) : W(w), H(h), Depth(size_t(w * h), depth), Work(size_t(w * h * 4)) {
        for (size_t i = 0; i < Work.size(); ++i) Work[i] = uint8_t(i * 37 % 251);
        Result = Work;
    }
    uint8_t* At(std::vector<uint8_t>& v, int x, int y) { return &v[size_t(y * W + x) * 4]; }
    void Run() { AntialiasPixels(Depth.data(), Work.data(), Result.data(), W, H); }
};

} // namespace

TEST(Antialias, NoDepthStepLeavesThePictureAndItsBorders) {
    Picture p(6, 5, 0.5f);
    // Steps of 0.0004 stay under the threshold.
    for (int x = 0; x < 6; ++x) p.Depth[size_t(2 * 6 + x)] = 0.5004f;
    const std::vector<uint8_t> before = p.Result;
    int columns = 0;
    AntialiasPixels(p.Depth.data(), p.Work.data(), p.Result.data(), p.W, p.H, [&](int32_t) { ++columns; });
    EXPECT_EQ(p.Result, before);
    EXPECT_EQ(columns, 4);
}

TEST(Antialias, BlendsBehindDepthEdges) {
    // Behind the pixel below only (0.0005 against the threshold); 0.0004 is no edge.
    Picture up(6, 4, 0.5f);
    for (int x = 1; x <= 3; ++x) up.Depth[size_t(6 + x)] = 0.5005f;
    up.Depth[size_t(6 + 4)] = 0.5004f;
    up.At(up.Work, 2, 1)[0] = 101;
    up.At(up.Work, 2, 0)[0] = 50;
    up.Result = up.Work;
    const uint8_t unchanged = up.At(up.Work, 4, 1)[0];
    up.Run();
    EXPECT_EQ(up.At(up.Result, 2, 1)[0], (101 + 50) / 2);
    EXPECT_EQ(up.At(up.Result, 4, 1)[0], unchanged);
    EXPECT_EQ(up.At(up.Result, 2, 0)[0], 50); // border row untouched

    // Behind both side neighbours: the mean of three, alpha as read.
    Picture sides(5, 4, 0.5f);
    sides.Depth[size_t(2 * 5 + 2)] = sides.Depth[size_t(5 + 2)] = 0.6f;
    sides.At(sides.Work, 1, 2)[1] = 30;
    sides.At(sides.Work, 2, 2)[1] = 90;
    sides.At(sides.Work, 3, 2)[1] = 61;
    sides.At(sides.Work, 2, 2)[3] = 77;
    sides.Result = sides.Work;
    sides.Result[size_t(2 * 5 + 2) * 4 + 3] = 78; // the result's own alpha stays
    sides.Run();
    EXPECT_EQ(sides.At(sides.Result, 2, 2)[1], (30 + 90 + 61) / 3);
    EXPECT_EQ(sides.At(sides.Result, 2, 2)[3], 78);
    EXPECT_EQ(sides.At(sides.Result, 1, 2)[1], 30);
}

TEST(Antialias, LeftNeighbourIsAlreadyBlended) {
    Picture p(5, 3, 0.5f);
    for (auto& v : p.Work) v = 0;
    // Depth grows to the right in every row: each pixel lies behind its left one only.
    const float depth[5] = {0.5f, 0.51f, 0.52f, 0.53f, 0.5f};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) p.Depth[size_t(y * 5 + x)] = depth[x];
    p.At(p.Work, 1, 1)[2] = 100;
    p.At(p.Work, 2, 1)[2] = 200;
    p.Result = p.Work;
    p.Run();
    EXPECT_EQ(p.At(p.Result, 1, 1)[2], (100 + 0) / 2);
    // Blended with the already blended 50, not the 100 read.
    EXPECT_EQ(p.At(p.Result, 2, 1)[2], (200 + 50) / 2);
}
