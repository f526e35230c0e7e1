// The full render's preparation without OpenGL: tables, grid passes, quad
// records, roughness and displacement, and plant placement.
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/render/prepare/PlantPlacement.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/view/RenderProgress.h"
#include "view3d/view/ViewScene.h"

#include "common/DelphiRandom.h"
#include "common/dglerror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace o4;

namespace {

// A flat grid at 30 m, camera looking along -z from the south edge.
void FlatGrid(TViewScene& s, int cols, int rows, double height = 0) {
    // ASSERT_TRUE in a void helper returns only from the helper, so a refused size leaves the
    // calling test running on whatever grid the scene already had.
    ASSERT_TRUE(s.SetGridSize({cols, rows}));
    // Equal 30 m spacing on both axes. The worked numbers below rely on it: a 0.09 ha quad, 30 m
    // of rise per step at 45 degrees, and jitter multiplied by 30.
    s.SpacingX = s.SpacingZ = 30;
    s.VerticalScale = 1;
    s.MinHeight = 0;
    // A 0 to 1000 m range, so SetTreeLine(0.4) and SetSnowLine(0.8) in the roughness test fall at
    // 400 m and 800 m.
    s.MaxHeight = 1000;
    for (auto& column : s.Landscape)
        for (auto& cell : column) {
            cell.Height = height;
            // Every normal points straight up, so a flat grid starts with no slope.
            cell.Normal = MakeVec3(0, 1, 0);
        }
    // Called once the size, spacing and heights are set. Tests then turn metres into drawn units
    // by dividing by s.Scale.
    s.CalculateScale();
    s.CameraFieldOfView = 60;
    // The same 320 x 240 viewport for every scene built here.
    s.ViewportRect = {0, 0, 320, 240};
}

// Heights that vary without pattern, reproducible.
void RoughGrid(TViewScene& s, int cols, int rows) {
    FlatGrid(s, cols, rows);
    // A fixed seed, so two scenes built with RoughGrid get identical heights and water. The
    // parallel tests can then compare them cell for cell.
    TDelphiRandom g;
    g.RandSeed = 99;
    for (auto& column : s.Landscape)
        for (auto& cell : column) {
            // Two draws per cell, height then water, taken in column-major order.
            cell.Height = g.RandomFloat() * 400;
            cell.Water = g.RandomFloat() < 0.2 ? 1 : 0;
        }
    // MaxHeight is raised to 400 after CalculateScale has already run, and Scale is not computed
    // again.
    s.MaxHeight = 400;
}

// Sets the render thread count for one block. The destructor passes 0 again when the block is
// left, even through a failing ASSERT, so later tests do not inherit the count.
struct ThreadCount {
    explicit ThreadCount(int n) { SetRenderThreadCount(n); }
    ~ThreadCount() { SetRenderThreadCount(0); }
};

} // namespace

TEST(RenderTables, WeightTableCells) {
    TViewScene s;
    // FillBilinearWeights needs nothing from the scene's grid. A default TViewScene is enough.
    FillBilinearWeights(s);
    const auto& w = s.WeightTable;
    // A whole share shows as 0.999, not 1. Each non-zero bilinear share comes out 0.001 less than
    // its exact value, while shares of zero stay exactly 0.
    EXPECT_FLOAT_EQ(w[0][0][0], 0.999f);
    for (int m = 1; m < 4; ++m) EXPECT_EQ(w[0][0][m], 0.0f);
    // At [16][16] each of the four shares is 0.5 x 0.5 = 0.25, and 0.25 less 0.001 gives 0.249.
    for (int m = 0; m < 4; ++m) EXPECT_NEAR(w[16][16][m], 0.249f, 1e-6);
    // At [31][0] the weight splits 31/32 and 1/32 between weights 3 and 0, each less 0.001.
    EXPECT_NEAR(w[31][0][3], 31.0 / 32 - 0.001, 1e-6);
    EXPECT_NEAR(w[31][0][0], 1.0 / 32 - 0.001, 1e-6);
    EXPECT_NEAR(w[0][31][1], 31.0 / 32 - 0.001, 1e-6);
    // The 0.001 taken off never pushes any weight below zero.
    for (auto& a : w)
        for (auto& b : a)
            for (float m : b) EXPECT_GE(m, 0.0f);
}

TEST(RenderTables, RecursionDepth) {
    TViewScene s;
    // Fills FractalThresholds, which CalculateRecursionDepth then reads. The first threshold is
    // 0.95 and the sixth is 0.995.
    PrecalculateFractalizationDistances(s);
    EXPECT_EQ(s.FractalThresholds[0], 0.95);
    EXPECT_EQ(s.FractalThresholds[5], 0.995);
    struct Case {
        double D;
        int FractalDepth;
        int Depth;
    } cases[] = {
        {0.97, 5, 5},  {0.975, 5, 4}, {0.999, 5, 2}, {0.999, 4, 1}, {0.96, 3, 3},  {0.5, 0, 0},
        {0.982, 5, 3}, {0.987, 5, 2}, {0.992, 4, 1}, {0.0, 5, 5},   {0.95, 5, 5}, {0.3, 5, 5},
        {-0.5, 5, 2},  {-1.0, 3, 0},  {0.999, 3, 0}, {0.99, 5, 2},  {0.97, 9, 5}, {0.97, -2, 0},
    };
    // Read as a table, FractalDepth is kept for D up to about 0.97 and is cut by one per band
    // above that, at most by three. A negative D is also cut by three. The result never rises
    // above 5 or falls below 0. For example, D = 0.999 gives 5 to 2, 4 to 1 and 3 to 0.
    for (const Case& c : cases) {
        s.FractalDepth = c.FractalDepth;
        EXPECT_EQ(CalculateRecursionDepth(s, c.D), c.Depth) << c.D << " at " << c.FractalDepth;
    }
    TErrorReportRecorder reports;
    // A FractalDepth above the table's reach is reported as E1011 when the distances are
    // precalculated, not when a depth is asked for.
    s.FractalDepth = 7;
    PrecalculateFractalizationDistances(s);
    EXPECT_TRUE(reports.Has("E1011"));
}

TEST(RenderTables, NoiseShadowTable) {
    TViewScene s;
    // The noise tables are filled only after the spacing is set.
    s.SpacingX = s.SpacingZ = 30;
    FillPreCalcNoiseArrays(s);
    EXPECT_NEAR(s.NoiseMean, 0, 1.0);
    EXPECT_GT(s.NoiseMean, 0);
    // After filling, tables 0 and 1 hold the same values. Table 2 is the one the shadow pass
    // writes.
    for (int i = 0; i < 65; ++i)
        for (int j = 0; j < 65; ++j) EXPECT_EQ(s.NoiseTables[0][i][j], s.NoiseTables[1][i][j]);

    s.SunAzimuth = 120;
    // An altitude of 0 puts the sun at the zenith: no cell is shaded and every entry is exactly 1.
    s.SunAltitude = 0; // overhead
    FillPreCalcNoiseShadow(s);
    bool allLit = true;
    for (auto& a : s.NoiseTables[2])
        for (float v : a) allLit = allLit && v == 1.0f;
    EXPECT_TRUE(allLit);

    // At altitude 80 an entry is either fully lit (1) or shaded. A shaded entry is positive and at
    // most 2^-1.05, about 0.483.
    s.SunAltitude = 80;
    FillPreCalcNoiseShadow(s);
    int shaded = 0;
    for (auto& a : s.NoiseTables[2])
        for (float v : a) {
            EXPECT_TRUE(v == 1.0f || (v > 0 && v <= 1 / std::pow(2.0, 1.05) + 1e-6)) << v;
            shaded += v < 1.0f;
        }
    EXPECT_GT(shaded, 0);

    for (auto& a : s.NoiseTables[1])
        for (float& v : a) v = 0.5f; // flat relief
    FillPreCalcNoiseShadow(s);
    for (auto& a : s.NoiseTables[2])
        for (float v : a) EXPECT_EQ(v, 1.0f);

    TErrorReportRecorder reports;
    // An altitude past 90 is refused with E1006.
    s.SunAltitude = 95;
    FillPreCalcNoiseShadow(s);
    EXPECT_TRUE(reports.Has("E1006"));
}

TEST(GridDisplacements, JitterAfterTheRenderSeedMatchesTable) {
    TViewScene s;
    FlatGrid(s, 3, 2);
    // The jitter draws continue from the generator state this fill leaves behind.
    FillPreCalcNoiseArrays(s); // leaves the generator at 123456
    EXPECT_EQ(GlobalRandom().RandSeed, 123456u);
    // Two draws per cell, for JitterX and JitterZ, give 12 draws for the 3 x 2 grid.
    CalculateGridDisplacements(s);
    struct Row {
        int C, R;
        float X, Z;
    } expected[] = {
        {0, 0, -0.20619677f, 0.0401111543f},    {0, 1, -0.181300879f, -0.164288759f},
        {1, 0, -0.102213986f, -0.111004844f},   {1, 1, 0.0405379832f, 0.0448415913f},
        {2, 0, -0.0926729366f, -0.0728083253f}, {2, 1, -0.0607985705f, 0.00268609356f},
    };
    for (const Row& e : expected) {
        // Exact float equality: any change to the draw order, the number of draws or the scaling
        // of a draw alters these values.
        EXPECT_EQ(s.Landscape[e.C][e.R].JitterX, e.X) << e.C << "," << e.R;
        EXPECT_EQ(s.Landscape[e.C][e.R].JitterZ, e.Z) << e.C << "," << e.R;
    }
    // The next draw follows the twelfth.
    EXPECT_EQ(GlobalRandom().RandSeed, 2173120724u);
}

TEST(GridDisplacements, ParallelEqualsOneThreadAndZeroDisplacement) {
    TViewScene a, b;
    FlatGrid(a, 61, 47);
    FlatGrid(b, 61, 47);
    // Both runs start from the same generator state.
    GlobalRandom().RandSeed = 5;
    {
        ThreadCount one(1);
        CalculateGridDisplacements(a);
    }
    const uint32_t after = GlobalRandom().RandSeed;
    GlobalRandom().RandSeed = 5;
    {
        ThreadCount many(6);
        CalculateGridDisplacements(b);
    }
    // The many-thread run leaves the generator where the one-thread run did, and every cell gets
    // the same jitter.
    EXPECT_EQ(GlobalRandom().RandSeed, after);
    for (int c = 0; c < 61; ++c)
        for (int r = 0; r < 47; ++r) {
            ASSERT_EQ(a.Landscape[c][r].JitterX, b.Landscape[c][r].JitterX);
            ASSERT_EQ(a.Landscape[c][r].JitterZ, b.Landscape[c][r].JitterZ);
            // Jitter never exceeds 0.225 of a cell in X.
            EXPECT_LE(std::abs(a.Landscape[c][r].JitterX), 0.225f);
        }
    TDelphiRandom g;
    g.RandSeed = 5;
    // Advancing a fresh generator by two draws per cell (2 x 61 x 47) reaches the same state. The
    // pass consumes exactly that many draws, whatever the thread count.
    for (int i = 0; i < 2 * 61 * 47; ++i) g.RandomFloat();
    EXPECT_EQ(g.RandSeed, after);

    // With layer textures present and ZeroDisplacement clear, the jitter is still random.
    b.LayerTexturesPresent = true;
    CalculateGridDisplacements(b); // ZeroDisplacement clear: random again
    EXPECT_NE(b.Landscape[3][3].JitterX, 0.0f);
    // ZeroDisplacement forces every jitter to 0, the far corner cell [60][46] included.
    b.ZeroDisplacement = true;
    CalculateGridDisplacements(b);
    EXPECT_EQ(b.Landscape[3][3].JitterX, 0.0f);
    EXPECT_EQ(b.Landscape[60][46].JitterZ, 0.0f);
}

TEST(Shoreline, PondCheckerboardAndBorders) {
    TViewScene s;
    FlatGrid(s, 7, 7);
    // A value planted on a border cell shows whether the pass writes there.
    s.Landscape[0][0].Shoreline = 9; // border cells are not visited
    s.Landscape[3][3].Water = 1;
    // A single water cell marks itself and its four diagonal neighbours with 2. Its four edge
    // neighbours stay 0.
    PrecalculateShoreline(s);
    for (int c = 1; c <= 5; ++c)
        for (int r = 1; r <= 5; ++r) {
            const bool marked = (c == 3 && r == 3) || (std::abs(c - 3) == 1 && std::abs(r - 3) == 1);
            EXPECT_EQ(s.Landscape[c][r].Shoreline, marked ? 2 : 0) << c << "," << r;
        }
    // The border cell keeps its planted 9, so the pass visits only columns and rows 1 to
    // Columns-2.
    EXPECT_EQ(s.Landscape[0][0].Shoreline, 9);

    // In a checkerboard every cell's edge neighbours differ from it and its diagonals match it,
    // and no interior cell is marked.
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 7; ++r) s.Landscape[c][r].Water = (c + r) % 2;
    PrecalculateShoreline(s);
    for (int c = 1; c <= 5; ++c)
        for (int r = 1; r <= 5; ++r) EXPECT_EQ(s.Landscape[c][r].Shoreline, 0);

    // With water everywhere there is no shore, so nothing is marked.
    for (auto& column : s.Landscape)
        for (auto& cell : column) cell.Water = 1;
    PrecalculateShoreline(s);
    EXPECT_EQ(s.Landscape[3][3].Shoreline, 0);
}

TEST(Shadows, WallCastsShadowTowardsTheLowSide) {
    TViewScene s;
    FlatGrid(s, 21, 5);
    for (int r = 0; r < 5; ++r) s.Landscape[10][r].Height = 100;
    // Columns 0 to 20 with a 100 m wall on column 10. Rays from a cell run towards the wall, so
    // only the columns below it can be shaded.
    s.SunAzimuth = 90; // rays run towards higher columns
    struct Case {
        double Altitude;
        int FirstShaded, LastShaded; // columns in shadow on row 2
    } cases[] = {{45, 7, 9}, {90, 0, 9}, {0, -1, -1}};
    for (const Case& k : cases) {
        s.SunAltitude = k.Altitude;
        CalculateGridShadows(s);
        for (int c = 0; c < 21; ++c) {
            const bool shaded = c >= k.FirstShaded && c <= k.LastShaded && k.FirstShaded >= 0;
            EXPECT_EQ(s.Landscape[c][2].InShadow, shaded ? 1 : 0) << "column " << c << " at " << k.Altitude;
        }
    }
    // ShadowDepth becomes the light factor of a shaded corner.
    s.ShadowDepth = 0.4;
    s.SunAltitude = 45;
    CalculateGridShadows(s);
    TQuadDefn q;
    // Quad (8, 1) lies in the shadow, so both its corner 0 and its centre take 0.4. Quad (12, 1),
    // past the wall, stays at full light.
    RetrieveQuadDefn(s, 8, 1, q);
    EXPECT_DOUBLE_EQ(q.LightFactor[0], 0.4);
    EXPECT_DOUBLE_EQ(q.CentreLight, 0.4);
    RetrieveQuadDefn(s, 12, 1, q);
    EXPECT_DOUBLE_EQ(q.LightFactor[0], 1.0);
}

TEST(Shadows, ModelsRaiseShadowHeightInMetres) {
    TViewScene s;
    FlatGrid(s, 101, 101, 10);
    s.VerticalScale = 2;
    s.DrawVegetation = true;
    // One model of size 40 at the grid's centre. Its X and Y are fractions of the grid, so 0.5
    // lands on cell 50.
    s.ModelPlacements.assign(1, TModelPlacementRec{});
    s.ModelPlacements[0].ModelSize = 40;
    s.ModelPlacements[0].WidthRatio = 0.5;
    s.ModelPlacements[0].X = 0.5f;
    s.ModelPlacements[0].Y = 0.5f;
    // An overhead sun keeps the test to shadow heights; no cell can fall in shade.
    s.SunAltitude = 0;
    CalculateGridShadows(s);
    // Footprint 0.5 x 40 x 2 = 40 m wide: k = Round(40 / 30) + 1 = 2.
    for (int c = 46; c <= 54; ++c)
        for (int r = 46; r <= 54; ++r) {
            // Within two cells of 50 the shadow height is the cell height 10 plus the model size
            // 40, giving 50. Outside, it stays the plain cell height.
            const bool inside = std::abs(c - 50) <= 2 && std::abs(r - 50) <= 2;
            EXPECT_DOUBLE_EQ(s.Landscape[c][r].ShadowHeight, inside ? 50.0 : 10.0) << c << "," << r;
        }
    // With vegetation off, models do not raise the shadow height.
    s.DrawVegetation = false;
    CalculateGridShadows(s);
    EXPECT_DOUBLE_EQ(s.Landscape[50][50].ShadowHeight, 10.0);
}

TEST(Shadows, ParallelEqualsOneThread) {
    TViewScene a, b;
    RoughGrid(a, 80, 70);
    RoughGrid(b, 80, 70);
    for (TViewScene* s : {&a, &b}) {
        s->SunAzimuth = 217;
        // A high, oblique sun on rough terrain produces a mixed pattern of shade.
        s->SunAltitude = 78;
    }
    {
        ThreadCount one(1);
        CalculateGridShadows(a);
    }
    {
        ThreadCount many(5);
        CalculateGridShadows(b);
    }
    int shaded = 0;
    for (int c = 0; c < 80; ++c)
        for (int r = 0; r < 70; ++r) {
            ASSERT_EQ(a.Landscape[c][r].InShadow, b.Landscape[c][r].InShadow);
            shaded += a.Landscape[c][r].InShadow;
        }
    // Some cells must be shaded and some lit, or the comparison proves nothing.
    EXPECT_GT(shaded, 0);
    EXPECT_LT(shaded, 80 * 70);
}

TEST(Shadows, SkippingAheadMatchesTheFullMarch) {
    // A small grid, and one over several of the coarsest blocks with ends
    // that do not fill a block.
    struct Grid {
        int Columns, Rows;
    } grids[] = {{73, 58}, {301, 263}};
    struct Sun {
        double Azimuth, Altitude;
    } suns[] = {{90, 45}, {217, 78}, {0, 89}, {180, 90}, {333, 30}, {45, 85}, {270, 60}};
    for (const Grid& g : grids) {
        TViewScene s;
        RoughGrid(s, g.Columns, g.Rows);
        for (int c = g.Columns * 20 / 73; c < g.Columns * 30 / 73; ++c)
            for (int r = g.Rows * 10 / 58; r < g.Rows * 50 / 58; ++r) s.Landscape[c][r].Height = 900; // a ridge
        for (const Sun& sun : suns) {
            s.SunAzimuth = sun.Azimuth;
            s.SunAltitude = sun.Altitude;
            // The pass being checked. The march below recomputes the result from the ShadowHeight
            // values the pass leaves.
            CalculateGridShadows(s);
            // Every step of the ray, as the pass is defined.
            const double pi = std::acos(-1.0);
            // Azimuth 90 gives dx = 1 and dz = 0, a ray towards higher columns, as in the wall
            // test.
            const double dx = std::cos((sun.Azimuth - 90) * pi / 180), dz = std::sin((sun.Azimuth - 90) * pi / 180);
            // The rise per step blends SpacingZ and SpacingX by the ray's z share. Both are 30
            // here, so it is 30 x tan(90 - altitude). That is 30 m at 45 degrees, about 0.52 m at
            // 89, and 0 at 90.
            const double rise =
                std::tan((90 - sun.Altitude) * pi / 180) * (std::abs(dz) * 30 + (1 - std::abs(dz)) * 30);
            const double limit = 1.5 * std::max(g.Columns, g.Rows) * 30;
            int differ = 0, shaded = 0;
            for (int c = 0; c < g.Columns; ++c)
                for (int r = 0; r < g.Rows; ++r) {
                    int expected = 0;
                    // The search stops at the first step that finds shade.
                    for (int d = 1; d < limit && !expected; ++d) {
                        long x = std::lrint(dx * d + c), z = std::lrint(dz * d + r);
                        // The ray may go one cell beyond the grid on any side before the march
                        // stops.
                        if (x < -1 || x >= g.Columns + 1 || z < -1 || z >= g.Rows + 1) break;
                        // Positions on or one past the border read the nearest cell in columns and
                        // rows 1 to N-1. Without this clamp, a ray near column 0 would read a
                        // different height than the pass does.
                        x = std::clamp(x, 1L, long(g.Columns - 1));
                        z = std::clamp(z, 1L, long(g.Rows - 1));
                        if (s.Landscape[c][r].Height + d * rise < s.Landscape[x][z].ShadowHeight) expected = 1;
                    }
                    // Every cell must agree with the step-by-step march. A skip that jumps past
                    // one blocking cell shows up here.
                    differ += expected != s.Landscape[c][r].InShadow;
                    shaded += expected;
                }
            EXPECT_EQ(differ, 0) << g.Columns << " x " << g.Rows << ", " << sun.Azimuth << " / " << sun.Altitude;
            // Every sun position must leave some shade, so each comparison has shaded cells to
            // check.
            EXPECT_GT(shaded, 0) << g.Columns << " x " << g.Rows << ", " << sun.Azimuth << " / " << sun.Altitude;
        }
    }
}

TEST(Visibility, EveryCellAtTheDrawnHeight) {
    TViewScene s;
    FlatGrid(s, 41, 41, 0);
    s.CameraEye = MakeVec3(0, 60, 400);
    s.CameraTarget = MakeVec3(0, 0, 0);
    // The eye is at z = 400, looking back at the origin.
    CalculateGridVisibility(s);
    // Row 0 and column 0 are visited too.
    EXPECT_EQ(s.Landscape[20][0].Visible, 1);
    EXPECT_GT(s.Landscape[20][0].ScreenDepth, 0.9f);
    // Rows run towards +z, the eye's side. Row 40 is therefore nearer than row 0 and projects to a
    // smaller depth.
    const float far = s.Landscape[20][0].ScreenDepth, nearer = s.Landscape[20][40].ScreenDepth;
    EXPECT_LT(nearer, far);

    // The drawn height counts: exaggerated, the same point moves.
    TVec3 p;
    s.Landscape[20][20].Height = 100;
    s.VerticalScale = 3;
    // The drawn height is Height x VerticalScale / Scale: 100 x 3 gives 300 / Scale.
    RetrievePointDefn(s, 20, 20, p);
    EXPECT_NEAR(p.Y, 300 / s.Scale, 1e-4);

    // A point at the top edge whose raised companion is out of view keeps
    // the base point's depth: looking down steeply, search the central line.
    s.CameraEye = MakeVec3(0, 300, 300);
    const TViewProjector proj = TViewProjector::FromScene(s);
    bool found = false;
    for (double z = -2000; z < 400 && !found; z += 0.25) {
        const TVec3 base = MakeVec3(0, 0, float(z));
        TWindowPoint b, t;
        if (proj.ProjectPoint(base, b) && proj.InsideViewport(b) &&
            !(proj.ProjectPoint(MakeVec3(0, 1, float(z)), t) && proj.InsideViewport(t))) {
            float depth = 0;
            EXPECT_TRUE(TestPointVisibility(proj, base, depth));
            // In that case the reported depth is the base point's own window depth.
            EXPECT_FLOAT_EQ(depth, b.Z);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    float depth = 0;
    // A point behind the eye is not visible, and its depth is set to -1.
    EXPECT_FALSE(TestPointVisibility(proj, MakeVec3(0, 0, 5000), depth)); // behind the eye
    EXPECT_EQ(depth, -1.0f);
}

TEST(Visibility, ParallelEqualsOneThread) {
    TViewScene a, b;
    RoughGrid(a, 90, 60);
    RoughGrid(b, 90, 60);
    for (TViewScene* s : {&a, &b}) {
        s->CameraEye = MakeVec3(30, 80, 300);
        s->CameraTarget = MakeVec3(-10, 0, 0);
    }
    {
        ThreadCount one(1);
        CalculateGridVisibility(a);
    }
    {
        ThreadCount many(7);
        CalculateGridVisibility(b);
    }
    for (int c = 0; c < 90; ++c)
        for (int r = 0; r < 60; ++r) {
            ASSERT_EQ(a.Landscape[c][r].Visible, b.Landscape[c][r].Visible);
            // ScreenDepth must match exactly, not just closely, whatever the thread count.
            ASSERT_EQ(a.Landscape[c][r].ScreenDepth, b.Landscape[c][r].ScreenDepth);
        }
}

TEST(QuadRecords, CornersNullsAndDistance) {
    TViewScene s;
    FlatGrid(s, 4, 3, 50);
    s.VerticalScale = 2;
    for (auto& column : s.Landscape)
        for (auto& cell : column) cell.ScreenDepth = -1;
    s.Landscape[1][1].ScreenDepth = 0.97f;
    s.Landscape[1][2].ScreenDepth = 0.96f;
    s.Landscape[2][2].JitterX = 0.1f;
    s.Landscape[1][2].Water = 1;
    s.Landscape[2][2].Shoreline = 2;
    TQuadDefn q;
    // Corners run (c, r), (c+1, r), (c+1, r+1), (c, r+1). Quad (1, 1) therefore reads cells (1,1),
    // (2,1), (2,2) and (1,2).
    RetrieveQuadDefn(s, 1, 1, q);
    EXPECT_EQ(q.Col, 1);
    EXPECT_EQ(q.Row, 1);
    // Distance is the smallest depth among the visible corners: 0.96 from (1, 2) beats 0.97.
    EXPECT_FLOAT_EQ(q.Distance, 0.96f);
    EXPECT_EQ(q.HasNull, 0);
    // X is (column - Columns/2) x spacing / Scale and Z is (row - Rows/2) x spacing / Scale. On
    // this 4 x 3 grid the offsets are 2.0 and 1.5.
    EXPECT_NEAR(q.Corner[2].X, (2 - 2.0) * 30 / s.Scale, 1e-5);
    EXPECT_NEAR(q.Corner[2].Z, (2 - 1.5) * 30 / s.Scale, 1e-5);
    // Height 50 at vertical scale 2 draws at 100 / Scale.
    EXPECT_NEAR(q.Corner[0].Y, 100 / s.Scale, 1e-4);
    // Jitter is stored in cells and turned into drawn units by spacing / Scale.
    EXPECT_NEAR(q.Jitter[2].X, 0.1f * 30 / s.Scale, 1e-6);
    EXPECT_EQ(q.CornerWater[3], 1);
    EXPECT_EQ(q.CornerShoreline[2], 2);
    EXPECT_NEAR(q.Centre.X, (1.5 - 2.0) * 30 / s.Scale, 1e-5);
    // RetrieveQuadDefn also sets HalfExtentX to half the grid's width, here 2 cells.
    EXPECT_NEAR(s.HalfExtentX, 2 * 30 / s.Scale, 1e-9);

    s.Landscape[0][0].Height = VIEW_NULL_HEIGHT;
    // Quad (0, 0) has a null corner. Its only visible corner is (1, 1), so its distance is 0.97.
    RetrieveQuadDefn(s, 0, 0, q);
    EXPECT_EQ(q.HasNull, 1);
    EXPECT_FLOAT_EQ(q.Distance, 0.97f);
    // Corners (2,0), (3,0), (3,1) and (2,1) all have depth -1, which leaves the distance at -1.
    RetrieveQuadDefn(s, 2, 0, q); // no corner visible
    EXPECT_EQ(q.Distance, -1.0);
    s.Landscape[3][2].Height = std::numeric_limits<double>::quiet_NaN();
    // A NaN height counts as null like VIEW_NULL_HEIGHT.
    RetrieveQuadDefn(s, 2, 1, q);
    EXPECT_EQ(q.HasNull, 1);

    TErrorReportRecorder reports;
    // A quad whose corners would need column 4 is reported as E1010 and gets distance -1.
    RetrieveQuadDefn(s, 3, 0, q); // column + 1 outside
    EXPECT_TRUE(reports.Has("E1010"));
    EXPECT_EQ(q.Distance, -1.0);
}

TEST(Roughness, BandsLayersAndWater) {
    TViewScene s;
    FlatGrid(s, 11, 1 + 1);
    s.MinHeight = 0;
    s.MaxHeight = 1000;
    // On the 0 to 1000 m range the tree line sits at 400 m and the snow line at 800 m.
    s.SetTreeLine(0.4);
    s.SetSnowLine(0.8);
    s.TreeLineRoughness = 10;
    s.BareRoughness = 20;
    s.SnowLineRoughness = 30;
    s.WaterRoughness = 7;
    s.BandEdgeFuzziness = 0.5;
    struct Case {
        double Height;
        bool Water;
        double Expected;
    } cases[] = {
        {0, false, 10},              // deep in the tree band
        {300, false, 20 * 0.5 + 10 * 0.5}, // T = 0.25, 0.5 of the way to the edge
        {400, false, 20},            // at the tree line: the edge
        {600, false, 20},            // bare
        {800, false, 20},            // at the snow line: not above it
        {850, false, 30 * 0.5 + 20 * 0.5},
        {1000, false, 30},
        {500, true, 7},
    };
    // Only cell (3, 1) changes between cases. The roughness is read back for that cell alone.
    for (const Case& k : cases) {
        s.Landscape[3][1].Height = k.Height;
        s.Landscape[3][1].Water = k.Water;
        EXPECT_NEAR(RetrieveRoughness(s, 3, 1), k.Expected, 1e-4) << k.Height;
    }
    // Hard band edges without fuzziness; a flat range counts as 1 m.
    s.BandEdgeFuzziness = 0;
    s.Landscape[3][1].Water = 0;
    s.Landscape[3][1].Height = 399;
    // Without fuzziness, 399 m is still in the tree band and 801 m is already in the snow band.
    EXPECT_FLOAT_EQ(RetrieveRoughness(s, 3, 1), 10);
    s.Landscape[3][1].Height = 801;
    EXPECT_FLOAT_EQ(RetrieveRoughness(s, 3, 1), 30);
    // A tree line at 0 gives no NaN at the lowest height.
    s.BandEdgeFuzziness = 0.5;
    s.SetTreeLine(0);
    s.Landscape[3][1].Height = 0;
    // With the tree line at 0 and fuzziness on, the lowest height takes the bare roughness. With
    // fuzziness off it takes the tree roughness.
    EXPECT_FLOAT_EQ(RetrieveRoughness(s, 3, 1), 20);
    s.BandEdgeFuzziness = 0;
    EXPECT_FLOAT_EQ(RetrieveRoughness(s, 3, 1), 10);

    // A layer drawn over the cell overrides, water too; ids above MaxLayerID do not.
    s.TerrainBitmap = QImage(110, 20, QImage::Format_RGB32);
    // A 110 x 20 bitmap over an 11 x 2 grid. The red channel carries the layer id, here 5.
    s.TerrainBitmap.fill(QColor(5, 0, 0)); // layer 5 everywhere
    s.Layers.assign(2, TLayerData{});
    s.Layers[1].LayerID = 5;
    s.Layers[1].OverrideDefaultSurface = true;
    s.Layers[1].Roughness = 99;
    s.MaxLayerID = 5;
    s.Landscape[3][1].Water = 1;
    // A layer that overrides the default surface wins even over water.
    EXPECT_FLOAT_EQ(RetrieveRoughness(s, 3, 1), 99);
    s.MaxLayerID = 4;
    // A layer id above MaxLayerID is ignored, so the cell falls back to water.
    EXPECT_FLOAT_EQ(RetrieveRoughness(s, 3, 1), 7);

    s.MaxLayerID = 5;
    s.Landscape[3][1].RecursionDepth = 3;
    // InitializeSurfaceRoughness stores each cell's roughness and resets RecursionDepth to -1.
    InitializeSurfaceRoughness(s);
    EXPECT_FLOAT_EQ(s.Landscape[3][1].Roughness, 99);
    EXPECT_EQ(s.Landscape[3][1].RecursionDepth, -1);
}

TEST(Roughness, LayerIdDecode) {
    TViewScene s;
    s.TerrainBitmap = QImage(4, 1, QImage::Format_RGB32);
    const uint32_t pixels[4] = {0xFFFFFF, 5, 0xF00000 + 0x0203 + 5, 0x0A0B0C};
    for (int x = 0; x < 4; ++x)
        s.TerrainBitmap.setPixel(x, 0, qRgb(pixels[x] & 0xFF, pixels[x] >> 8 & 0xFF, pixels[x] >> 16 & 0xFF));
    struct Case {
        int X, Y;
        int32_t Id;
        bool IsLine;
    } cases[] = {
        {0, 0, 0xFFFFFF, false}, {1, 0, 5, false}, {2, 0, 0x0208, true}, {3, 0, 0x0A0B0C, false},
        {-1, 0, 0xFFFFFF, false}, {4, 0, 0xFFFFFF, false}, {0, 1, 0xFFFFFF, false},
    };
    // A pixel whose high byte is 0xF0 yields its low two bytes as the id and sets the line flag.
    // Coordinates off the bitmap give 0xFFFFFF and no line.
    for (const Case& c : cases) {
        bool isLine = false;
        EXPECT_EQ(RetrieveLayerIdx(s, c.X, c.Y, isLine), c.Id) << c.X;
        EXPECT_EQ(isLine, c.IsLine) << c.X;
    }
    bool isLine = true;
    // An area pixel leaves the flag as it was, while an off-bitmap pixel clears it.
    RetrieveLayerIdx(s, 1, 0, isLine); // an area leaves the caller's flag
    EXPECT_TRUE(isLine);
    RetrieveLayerIdx(s, 9, 0, isLine);
    EXPECT_FALSE(isLine);
}

TEST(Roughness, ParallelEqualsOneThread) {
    TViewScene a, b;
    RoughGrid(a, 70, 50);
    RoughGrid(b, 70, 50);
    for (TViewScene* s : {&a, &b}) {
        s->SetTreeLine(0.3);
        s->SetSnowLine(0.7);
        s->TreeLineRoughness = 1;
        s->BareRoughness = 2;
        s->SnowLineRoughness = 3;
        s->BandEdgeFuzziness = 0.3;
        s->WaterRoughness = 0.5;
    }
    {
        ThreadCount one(1);
        InitializeSurfaceRoughness(a);
    }
    {
        ThreadCount many(4);
        InitializeSurfaceRoughness(b);
    }
    for (int c = 0; c < 70; ++c)
        for (int r = 0; r < 50; ++r) ASSERT_EQ(a.Landscape[c][r].Roughness, b.Landscape[c][r].Roughness);
}

TEST(Displacement, SharedEdgeAndMarginPoints) {
    TViewScene s;
    FlatGrid(s, 4, 4);
    // Roughness per cell so that quad (1, 1) has corners 5, 0, 10, 5.
    const float rough[4][4] = {{1, 1, 1, 1}, {1, 5, 5, 1}, {1, 0, 10, 1}, {1, 1, 1, 1}}; // [c][r]
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) s.Landscape[c][r].Roughness = rough[c][r];
    TQuadDefn a, b;
    RetrieveQuadDefn(s, 1, 1, a);
    RetrieveQuadDefn(s, 2, 1, b); // shares a's edge from corner 1 to corner 2
    // The cell's size in drawn units comes from the quad's own corners.
    const double dx = std::abs(double(a.Corner[0].X) - a.Corner[1].X);
    const double dz = std::abs(double(a.Corner[1].Z) - a.Corner[2].Z);
    const TDoublePoint cell = MakeDoublePoint(dx, dz);
    // Corners 5, 0, 10, 5 average to the first: the value still varies.
    EXPECT_NEAR(AverageRoughness(s, MakeDoublePoint(a.Corner[0].X, a.Corner[0].Z), cell, 0, a), 1.0, 1e-6);
    EXPECT_NEAR(AverageRoughness(s, MakeDoublePoint(a.Corner[1].X, a.Corner[1].Z), cell, 0, a), 0.0, 1e-6);
    // Along the shared edge, both quads must give the same roughness and the same surface height.
    // Otherwise neighbouring quads would not meet.
    for (double t : {0.0, 0.3, 0.5, 1.0}) {
        const TDoublePoint p = MakeDoublePoint(a.Corner[1].X, a.Corner[1].Z + t * dz);
        EXPECT_NEAR(AverageRoughness(s, p, cell, 0, a), AverageRoughness(s, p, cell, 0, b), 1e-6) << t;
        double ra = 0, rb = 0;
        EXPECT_NEAR(ModifySurfaceHeight(s, a, p, false, cell, ra), ModifySurfaceHeight(s, b, p, false, cell, rb), 1e-9);
    }
    // A margin point beyond a's right edge takes b's values, water flags included.
    s.Landscape[3][1].Water = 1;
    RetrieveQuadDefn(s, 2, 1, b);
    const TDoublePoint margin = MakeDoublePoint(a.Corner[1].X + 0.25 * dx, a.Corner[1].Z + 0.5 * dz);
    // A point a quarter cell past a's edge, with a margin of 40, must read as b reads it.
    EXPECT_NEAR(AverageRoughness(s, margin, cell, 40, a), AverageRoughness(s, margin, cell, 40, b), 1e-6);
}

TEST(Displacement, WaterAndWaves) {
    TViewScene s;
    FlatGrid(s, 4, 4);
    s.PrimaryFrequency = 999;
    TQuadDefn q;
    RetrieveQuadDefn(s, 1, 1, q);
    const TDoublePoint cell = MakeDoublePoint(1, 1);
    // A wavelength of 0 gives no wave offset at all.
    s.WaveLength = 0;
    s.WaveHeight = 3;
    EXPECT_EQ(CalcWaveOffset(s, MakeDoublePoint(3, 4), 0.1), 0.0);
    s.WaterRoughness = 2;
    double r = 0;
    // A water point takes WaterRoughness as its roughness. Its height stays between 0 and sqrt(2 x
    // 0.1).
    const double h = ModifySurfaceHeight(s, q, MakeDoublePoint(1.3, 2.2), true, cell, r);
    EXPECT_EQ(r, 2.0);
    EXPECT_GE(h, 0);
    EXPECT_LE(h, std::sqrt(2 * 0.1) + 1e-9);
    s.WaterRoughness = -2; // a negative roughness lowers the water, no NaN
    const double low = ModifySurfaceHeight(s, q, MakeDoublePoint(1.3, 2.2), true, cell, r);
    EXPECT_TRUE(std::isfinite(low));
    // Negating the roughness mirrors the height exactly.
    EXPECT_NEAR(low, -h, 1e-12);

    s.WaveLength = 10;
    s.WaveOrigin = MakeDoublePoint(0, 0);
    const double w = CalcWaveOffset(s, MakeDoublePoint(0, 0), 0);
    // With wavelength 10, the offset at the wave origin is a fixed combination scaled by
    // WaveHeight 3.
    EXPECT_NEAR(w, -0.25 * 0.02 * 3 - 0.25 * 0.146882 * 3, 1e-12);
}

TEST(BadInput, PassesRefuseUnfitGrids) {
    struct Case {
        const char* Name;
        void (*Spoil)(TViewScene&);
    } cases[] = {
        {"one column", [](TViewScene& s) { s.SetGridSize({1, 5}); }},
        {"NaN height", [](TViewScene& s) { s.Landscape[2][2].Height = std::nan(""); }},
        {"infinite height", [](TViewScene& s) { s.Landscape[0][4].Height = HUGE_VAL; }},
        {"zero spacing", [](TViewScene& s) { s.SpacingX = 0; }},
        {"negative scale", [](TViewScene& s) { s.Scale = -1; }},
        {"range", [](TViewScene& s) { s.MaxHeight = s.MinHeight - 1; }},
        {"sun", [](TViewScene& s) { s.SunAltitude = 120; }},
    };
    for (const Case& k : cases) {
        TViewScene s;
        FlatGrid(s, 5, 5, 10);
        s.SunAltitude = 45;
        for (auto& column : s.Landscape)
            for (auto& cell : column) cell.ScreenDepth = 0.5f, cell.InShadow = 1, cell.Roughness = 3;
        k.Spoil(s);
        TErrorReportRecorder reports;
        CalculateGridShadows(s);
        // The shadow pass refuses every spoiled scene with E1024.
        EXPECT_TRUE(reports.Has("E1024")) << k.Name;
        // The sun spoils only the shadow pass's input, so the other passes are not run for it.
        if (std::string(k.Name) == "sun") continue;
        PrecalculateShoreline(s);
        CalculateGridVisibility(s);
        InitializeSurfaceRoughness(s);
        EXPECT_TRUE(reports.Has("E1022")) << k.Name;
        EXPECT_TRUE(reports.Has("E1019")) << k.Name;
        // The one-column case changes the grid's size, so there is no cell [1][1] to check.
        if (s.Columns == 5) {
            EXPECT_EQ(s.Landscape[1][1].ScreenDepth, 0.5f) << k.Name; // nothing computed from it
            EXPECT_EQ(s.Landscape[1][1].Roughness, 3.0f) << k.Name;
        }
    }
}

namespace {

// A vegetation layer on a flat grid, the whole bitmap showing it.
void PlantScene(TViewScene& s, double density) {
    FlatGrid(s, 9, 9);
    s.DrawVegetation = true;
    s.HalfExtentX = s.HalfExtentZ = 1; // refreshed by RetrieveQuadDefn
    s.TerrainBitmap = QImage(40, 40, QImage::Format_RGB32);
    // A 40 x 40 bitmap whose red value 3 puts layer 3 under every cell.
    s.TerrainBitmap.fill(QColor(3, 0, 0));
    s.Layers.assign(1, TLayerData{});
    s.Layers[0].LayerID = 3;
    s.InfoPartitions.assign(1, TInfoPartition{});
    TInfoPartition& p = s.InfoPartitions[0];
    p.LayerID = 3;
    p.DrawVegetation = true;
    p.PlantID1 = 11;
    // Slot 1 has density 0. Only slot 2, plant 12 at size 8, can place plants.
    p.Density1 = 0;
    p.PlantID2 = 12;
    p.Density2 = density;
    p.Size2 = 8;
    // Clears the instance patch before any placement.
    ResetPlantInstances(s);
}

TQuadDefn PlantQuad(TViewScene& s, int c, int r, int depth) {
    TQuadDefn q;
    RetrieveQuadDefn(s, c, r, q);
    q.Depth = depth;
    // Marked on screen with a centre height of 0.5, which becomes each plant's Position.Y.
    q.OnScreen = true;
    q.CentreHeight = 0.5;
    return q;
}

} // namespace

TEST(PlantPlacement, RepeatableAndDrawnFromNonEmptySlots) {
    TViewScene s;
    PlantScene(s, 20); // 20 per hectare: 1.8 plants on a 30 m quad at depth 0
    const TQuadDefn q = PlantQuad(s, 2, 3, 0);
    GlobalRandom().RandSeed = 1;
    // Placement writes into s.PlantInstances and advances s.PlantInstanceCount.
    PlacePlantsOnQuad(s, q);
    const int32_t count = s.PlantInstanceCount;
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 2);
    // Copies count + 1 records, because instances start at index 1.
    std::vector<TPlantInstance> first(s.PlantInstances.begin(), s.PlantInstances.begin() + count + 1);
    EXPECT_EQ(first[0].Height, 0.0); // record 0 is never written
    for (int i = 1; i <= count; ++i) {
        EXPECT_EQ(first[i].PlantID, 12); // slot 1 is empty
        EXPECT_GE(first[i].OffsetX, -1.5);
        EXPECT_LE(first[i].OffsetX, 1.5);
        // A plant's height is its size 8, varied by up to 20 % either way, in drawn units.
        EXPECT_GE(first[i].Height, 8 * 0.8 / s.Scale - 1e-9);
        EXPECT_LE(first[i].Height, 8 * 1.2 / s.Scale + 1e-9);
        EXPECT_FLOAT_EQ(first[i].Position.Y, 0.5f);
    }
    // Another seed state before the same quad: the same plants.
    s.PlantInstanceCount = 0;
    // Placement does not depend on the global generator's state; the quad alone fixes the plants.
    GlobalRandom().RandSeed = 777;
    PlacePlantsOnQuad(s, q);
    ASSERT_EQ(s.PlantInstanceCount, count);
    for (int i = 1; i <= count; ++i) {
        EXPECT_EQ(s.PlantInstances[i].Position.X, first[i].Position.X);
        EXPECT_EQ(s.PlantInstances[i].Position.Z, first[i].Position.Z);
        EXPECT_EQ(s.PlantInstances[i].Height, first[i].Height);
    }

    EXPECT_EQ(PickPlantSlot(s.InfoPartitions[0], 0.0), 1); // R = 0 never picks the empty slot
    TInfoPartition none;
    // A partition with no plants gives slot 0.
    EXPECT_EQ(PickPlantSlot(none, 0.0), 0);
}

TEST(PlantPlacement, AreaPerSubQuadAndPatchCap) {
    TViewScene s;
    PlantScene(s, 1000);
    // (30 / 5)^2 m^2 per sub-quad at depth 2, (30 / 33)^2 at depth 5.
    EXPECT_NEAR(PlantQuadArea(s, 0), 0.09, 1e-12);
    EXPECT_NEAR(PlantQuadArea(s, 2), 36.0 / 10000, 1e-12);
    EXPECT_NEAR(PlantQuadArea(s, 5), (30.0 / 33) * (30.0 / 33) / 10000, 1e-12);

    // A huge density on many quads: the patch holds 254.
    s.InfoPartitions[0].Density2 = 1e300;
    // Five quads at an enormous density fill the patch up to PLANT_INSTANCE_LAST and no further.
    for (int i = 0; i < 5; ++i) PlacePlantsOnQuad(s, PlantQuad(s, i, 2, 0));
    EXPECT_EQ(s.PlantInstanceCount, PLANT_INSTANCE_LAST);
    EXPECT_GT(s.PlantInstances[254].Height, 0);

    // All densities 0: nothing.
    s.PlantInstanceCount = 0;
    s.InfoPartitions[0].Density2 = 0;
    // With every density 0, no plant is placed.
    PlacePlantsOnQuad(s, PlantQuad(s, 1, 1, 0));
    EXPECT_EQ(s.PlantInstanceCount, 0);

    // Water or a shoreline-split corner on no layer: no plants at all.
    s.TerrainBitmap.fill(Qt::white);
    TQuadDefn q = PlantQuad(s, 1, 1, 0);
    q.CornerWater[0] = 1;
    PlacePlantsOnQuad(s, q);
    EXPECT_EQ(s.PlantInstanceCount, 0);
}

TEST(PlantPlacement, EcologyWeightsTheWindows) {
    TViewScene s;
    PlantScene(s, 0);
    // With no layer drawn, plants come from the partition's ecology instead.
    s.TerrainBitmap.fill(Qt::white); // no layer drawn: ecology
    TInfoPartition& p = s.InfoPartitions[0];
    p.LayerType = 1;
    p.DrawEcology = true;
    p.EcologyPlantID = 21;
    p.EcologyPlantSize = 5;
    p.EcologyPlantDensity = 400;
    p.EcologyAltitude = 0;      // h = 0 at the window's centre
    p.EcologySlope = 1;         // ny = 1 at the centre
    p.EcologyAspect = 0.5;      // nz = 0 at the centre
    TQuadDefn q = PlantQuad(s, 1, 1, 0);
    q.CentreNormal = MakeVec3(0, 1, 0);
    GlobalRandom().RandSeed = 3;
    // With every tolerance 0 and the quad exactly at the window centres, the weight is 1. The
    // count is then exactly 400 x 0.09 = 36.
    PlacePlantsOnQuad(s, q); // all tolerances 0: weight 1, E = 400 x 0.09 = 36
    EXPECT_EQ(s.PlantInstanceCount, 36);
    EXPECT_EQ(s.PlantInstances[36].PlantID, 21);

    s.PlantInstanceCount = 0;
    // Any tilt falls outside windows of zero width.
    q.CentreNormal = MakeVec3(0, 0.9f, 0.1f); // outside the zero-width windows
    PlacePlantsOnQuad(s, q);
    EXPECT_EQ(s.PlantInstanceCount, 0);

    p.SlopeTolerance = 1;
    p.AspectTolerance = 1;
    p.AltitudeTolerance = std::nan("");
    // Without a reset, the count would still be 0 from the previous call. A NaN tolerance skips
    // the window.
    PlacePlantsOnQuad(s, q); // NaN window: skipped, no crash
    EXPECT_EQ(s.PlantInstanceCount, 0);
}

// The threads kept between passes: a pass inside a line of another, and
// passes from several threads at once, each run every line exactly once.
TEST(ParallelRows, NestedAndConcurrentPassesRunEveryLineOnce) {
    std::vector<std::atomic<int>> done(64 * 32);
    ParallelRows(64, [&](int32_t i) {
        // The same pass runs inside each line of another, with the same options. Each of the 64 x
        // 32 cells must be hit exactly once.
        ParallelRows(32, [&](int32_t j) { done[size_t(i * 32 + j)] += 1; }, nullptr, {}, TParallelOptions{4, 1});
    }, nullptr, {}, TParallelOptions{4, 1});
    for (const auto& d : done) ASSERT_EQ(d.load(), 1);

    std::vector<std::atomic<int>> each(4 * 5000);
    std::vector<std::thread> callers;
    // Four threads run passes at the same time. Each writes only its own block of 5000 counters.
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            ParallelRows(5000, [&](int32_t i) { each[size_t(c * 5000 + i)] += 1; }, nullptr, {},
                         TParallelOptions{3, 1});
        });
    for (auto& t : callers) t.join();
    for (const auto& d : each) ASSERT_EQ(d.load(), 1);
}

TEST(ParallelRows, StopsOnRequestAndRaisesLineFailures) {
    struct Counting : TRenderProgress {
        int Events = 0;
        int32_t Last = 0;
        void SetDisplaySection(int32_t p) override { Last = p; }
        void ProcessMessages() override { ++Events; }
    } progress;
    std::vector<int> done(1000, 0);
    // Returns the number of lines started. Progress is told the final section, 1000, and gets
    // message calls along the way.
    const int32_t all = ParallelRows(1000, [&](int32_t i) { done[size_t(i)] += 1; }, &progress, {},
                                     TParallelOptions{4, 10});
    EXPECT_EQ(all, 1000);
    EXPECT_EQ(progress.Last, 1000);
    EXPECT_GT(progress.Events, 0);
    for (int d : done) ASSERT_EQ(d, 1);

    // A stop request leaves the lines not yet started.
    const int32_t started = ParallelRows(100000, [](int32_t) {}, nullptr, [] { return true; }, TParallelOptions{1, 10});
    EXPECT_EQ(started, 10);

    // An exception thrown in one line reaches the caller of ParallelRows.
    EXPECT_THROW(ParallelRows(200, [](int32_t i) {
                     if (i == 57) throw std::runtime_error("line");
                 }, nullptr, {}, TParallelOptions{3, 0}),
                 std::runtime_error);
}
