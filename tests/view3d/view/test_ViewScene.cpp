// Scene state of the terrain view: scale, view units, colour ramp, lists and
// the preview mesh, all without OpenGL.
#include "view3d/view/ViewScene.h"

#include "common/ColorRamp.h"
#include "common/DelphiMath.h"
#include "common/Parallel.h"
#include "common/dglerror.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace o4;

namespace {

// Each component is checked against the same absolute tolerance; a tolerance of 0 demands equal
// floats.
void ExpectVec(TVec3 a, TVec3 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.X, b.X, tol);
    EXPECT_NEAR(a.Y, b.Y, tol);
    EXPECT_NEAR(a.Z, b.Z, tol);
}

// A grid whose height rises by Slope metres per column.
void FillGrid(TViewScene& s, int cols, int rows, double spacingX, double spacingZ, double slope = 0) {
    // Heights are 0, slope, 2·slope… along the columns and the same in every row, so MaxHeight is
    // the last column's height; CalculateScale runs last, after the spacings it reads are set.
    ASSERT_TRUE(s.SetGridSize({cols, rows}));
    s.SpacingX = spacingX;
    s.SpacingZ = spacingZ;
    s.VerticalScale = 1.0;
    s.MinHeight = 0;
    s.MaxHeight = slope * (cols - 1);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) s.Landscape[c][r].Height = slope * c;
    s.CalculateScale();
}

} // namespace

TEST(ViewScene, ScaleAndViewUnitsOnNonSquareGrid) {
    TViewScene s;
    FillGrid(s, 257, 257, 30, 30);
    // Scale is the mean side length over 500: (257·30 + 257·30)/2/500 = 7710/500 = 15.42.
    EXPECT_NEAR(s.Scale, 15.42, 1e-12);

    TViewScene n;
    FillGrid(n, 201, 101, 10, 20, 2.0);
    EXPECT_NEAR(n.Scale, ((201 * 10.0 + 101 * 20.0) / 2) / 500, 1e-12); // 4.03
    // The grid is centred, so column c maps to (c − Columns/2)·SpacingX/Scale; index 0 lands at
    // −100.5 columns and 201, one past the last, at +100.5.
    EXPECT_NEAR(n.GridToViewX(0), -100.5 * 10 / n.Scale, 1e-9);
    EXPECT_NEAR(n.GridToViewX(201), 100.5 * 10 / n.Scale, 1e-9);
    EXPECT_NEAR(n.GridToViewZ(0), -50.5 * 20 / n.Scale, 1e-9);
    EXPECT_NEAR(n.GridToViewZ(50.5), 0, 1e-9);
    const TVec3 p = n.GridPointToView(200, 100);
    // For point (200, 100): x = (200 − 100.5)·10, height 2·200 = 400 at vertical scale 1, z = (100
    // − 50.5)·20, each divided by Scale.
    ExpectVec(p, MakeVec3(float(99.5 * 10 / n.Scale), float(400 / n.Scale), float(49.5 * 20 / n.Scale)), 1e-4f);
    EXPECT_THROW(n.GridPointToView(201, 0), std::out_of_range);
}

TEST(ViewScene, SetGridSizeKeepsSurvivorsButNotHeights) {
    TViewScene s;
    // Cell (1,2) exists in both 4x3 and 2x3, so its water flag and normal must survive the shrink,
    // while every height, 55 included, returns to -1001.
    ASSERT_TRUE(s.SetGridSize({4, 3}));
    s.Landscape[1][2].Water = 1;
    s.Landscape[1][2].Height = 55;
    s.Landscape[1][2].Normal = MakeVec3(0, 1, 0);
    ASSERT_TRUE(s.SetGridSize({2, 3}));
    EXPECT_EQ(s.Columns, 2);
    EXPECT_EQ(s.Rows, 3);
    EXPECT_EQ(s.Landscape[1][2].Water, 1);
    ExpectVec(s.Landscape[1][2].Normal, MakeVec3(0, 1, 0));
    for (auto& col : s.Landscape)
        for (auto& cell : col) EXPECT_EQ(cell.Height, -1001.0);

    TErrorReportRecorder errors;
    // A negative size is refused and reported under error code E1001.
    EXPECT_FALSE(s.SetGridSize({-1, 3}));
    EXPECT_TRUE(errors.Has("E1001"));
    // Sizes of a damaged grid row are refused before anything is allocated,
    // and leave the view empty: the grid it held belongs to another load.
    for (const TGridSize size : {TGridSize{962528571, 2129431055}, TGridSize{1, 2147483647},
                                 TGridSize{2002, 2001}, TGridSize{3, 30000000}}) {
        // Each refused size starts from a valid 2x3 grid, so the empty result shows that refusing
        // clears what was held.
        ASSERT_TRUE(s.SetGridSize({2, 3}));
        TErrorReportRecorder refused;
        EXPECT_FALSE(s.SetGridSize(size));
        EXPECT_TRUE(refused.Has("E1001"));
        EXPECT_EQ(s.Columns, 0);
        EXPECT_EQ(s.Rows, 0);
        EXPECT_TRUE(s.Landscape.empty());
    }
    // Together with 2002x2001 refused above, this puts the limit between 2001x2001 and 2002x2001.
    EXPECT_TRUE(s.SetGridSize({2001, 2001})) << "the largest grid of the limit";
}

TEST(ViewScene, PreviewMeshRefusesSizesThatAreNotThoseOfTheCells) {
    TViewScene s;
    ASSERT_TRUE(s.SetGridSize({5, 4}));
    s.SpacingX = s.SpacingZ = 10;
    s.CalculateScale();
    s.BuildPreviewMesh(64);
    ASSERT_EQ(s.PreviewColumns, 5);
    // Sizes written past SetGridSize would build a mesh of cells the view does not have.
    s.Columns = 100000;
    s.Rows = 100000;
    EXPECT_THROW(s.BuildPreviewMesh(100000), ERangeError);
    s.Columns = 5;
    s.Rows = 4;
    s.BuildPreviewMesh(64);
    EXPECT_EQ(s.PreviewColumns, 5);
    // An empty view has no mesh and no extent.
    EXPECT_FALSE(s.SetGridSize({-5, 3}));
    s.BuildPreviewMesh(64);
    EXPECT_TRUE(s.PreviewCells.empty());
    EXPECT_EQ(s.HalfExtentX, 0.0);
    EXPECT_EQ(s.HalfExtentZ, 0.0);
}

TEST(ViewScene, ListsAreNeverEmptyAndLinesFollowTheRange) {
    TViewScene s;
    // A fresh scene already holds one blank layer and one zero-size placement, so entry 0 can be
    // read without checking.
    ASSERT_EQ(s.Layers.size(), 1u);
    EXPECT_EQ(s.Layers[0].LayerID, 0);
    EXPECT_TRUE(s.Layers[0].ModelFile.isEmpty());
    EXPECT_TRUE(s.Layers[0].TextureSource.isEmpty());
    ASSERT_EQ(s.ModelPlacements.size(), 1u);
    EXPECT_EQ(s.ModelPlacements[0].ModelSize, 0);

    s.MinHeight = 100;
    s.MaxHeight = 600;
    // Line heights interpolate between MinHeight and MaxHeight: 100 + 0.4·500 = 300 for trees and
    // 100 + 0.9·500 = 550 for snow.
    s.SetTreeLine(0.4);
    s.SetSnowLine(0.9);
    EXPECT_DOUBLE_EQ(s.TreeLineHeight, 300);
    EXPECT_DOUBLE_EQ(s.TreeLineFraction, 0.4);
    EXPECT_DOUBLE_EQ(s.SnowLineHeight, 550);
    EXPECT_NEAR(TViewScene::SunDistance(), 533.3333333333334, 1e-12);
}

TEST(ViewScene, ElevationColorAtAndBetweenRampPoints) {
    // Ramp entries with distinct channels: entry k (0..10) is (10 k, 255 - 10 k, 3 k).
    QByteArray ini = "[Colors]\nWater=16711680\n";
    for (int k = 0; k <= 10; ++k) {
        // Red is packed in the low byte, green in the next and blue in the third; entry 3 is 30 |
        // 225<<8 | 9<<16.
        const uint32_t color = uint32_t(10 * k) | (uint32_t(255 - 10 * k) << 8) | (uint32_t(3 * k) << 16);
        ini += QByteArray::number(k * 10).rightJustified(3, '0') + "=" + QByteArray::number(color) + "\n";
    }
    TViewScene s;
    s.ReadColorConfig(o4test::WriteFile("config.ini", ini));
    const auto entry = [](double k) { return MakeVec3(float(10 * k / 255), float((255 - 10 * k) / 255), float(3 * k / 255)); };
    // ColorRamp[0] holds the water colour; the Water value has only its third byte set, which this
    // packing reads as pure blue.
    ExpectVec(s.ColorRamp[0], MakeVec3(0, 0, 1));
    for (int k = 0; k <= 10; ++k) ExpectVec(s.GetElevationColor(k / 10.0), entry(k));
    // 0.35 lies halfway between entries 3 and 4, so each channel is interpolated linearly, for
    // example red (30 + 40)/2 = 35; fractions outside 0..1 clamp to the end entries.
    ExpectVec(s.GetElevationColor(0.35), entry(3.5));
    ExpectVec(s.GetElevationColor(0.07), entry(0.7));
    ExpectVec(s.GetElevationColor(1.2), entry(10));
    ExpectVec(s.GetElevationColor(-0.1), entry(0));

    // A missing file keeps the map's defaults.
    TViewScene d;
    d.ReadColorConfig(o4test::ProgramDir() + "missing.ini");
    const TColorRamp ramp;
    ExpectVec(d.ColorRamp[0], MakeVec3(ramp.Water().R, ramp.Water().G, ramp.Water().B));
    ExpectVec(d.GetElevationColor(0.5), MakeVec3(ramp.Entry(5).R, ramp.Entry(5).G, ramp.Entry(5).B));
}

// Expected layout for a Cols x Rows grid at mesh size Mesh: grid steps per cell, preview cell
// counts, and the grid index span of the final cell on each axis.
struct MeshCase {
    int Cols, Rows, Mesh;
    int Step, PreviewCols, PreviewRows;
    int LastC0, LastC1, LastR0, LastR1; // grid span of the last cell
};

class PreviewMesh : public testing::TestWithParam<MeshCase> {};

TEST_P(PreviewMesh, CellCountsStepsAndSpans) {
    const MeshCase m = GetParam();
    TViewScene s;
    FillGrid(s, m.Cols, m.Rows, 30, 30);
    s.BuildPreviewMesh(m.Mesh);
    EXPECT_EQ(s.MeshSize, m.Mesh);
    ASSERT_EQ(s.PreviewColumns, m.PreviewCols);
    ASSERT_EQ(s.PreviewRows, m.PreviewRows);
    ASSERT_EQ(int(s.PreviewCells.size()), m.PreviewCols);
    ASSERT_EQ(int(s.PreviewCells[0].size()), m.PreviewRows);
    const double unit = 30 / s.Scale;
    const auto x = [&](int c) { return float((c - m.Cols / 2.0) * unit); };
    const auto z = [&](int r) { return float((r - m.Rows / 2.0) * unit); };
    const TPreviewCell& first = s.PreviewCells[0][0];
    // Corner 0 is at the cell's lowest column and row, corner 1 is Step columns on along X, corner
    // 3 is Step rows on along Z, and corner 2 is the opposite corner.
    EXPECT_NEAR(first.Position[0].X, x(0), 1e-4);
    EXPECT_NEAR(first.Position[1].X, x(m.Step), 1e-4);
    EXPECT_NEAR(first.Position[3].Z, z(m.Step), 1e-4);
    const TPreviewCell& last = s.PreviewCells[m.PreviewCols - 1][m.PreviewRows - 1];
    EXPECT_NEAR(last.Position[0].X, x(m.LastC0), 1e-4);
    EXPECT_NEAR(last.Position[2].X, x(m.LastC1), 1e-4);
    EXPECT_NEAR(last.Position[0].Z, z(m.LastR0), 1e-4);
    EXPECT_NEAR(last.Position[2].Z, z(m.LastR1), 1e-4);
    // U runs from 0 to 1 across the columns, while V runs from 1 at the first row down to 0 at the
    // last.
    EXPECT_NEAR(last.UV[2].X, 1.0, 1e-6);
    EXPECT_NEAR(last.UV[2].Y, 0.0, 1e-6);
    EXPECT_NEAR(first.UV[0].Y, 1.0, 1e-6);
    EXPECT_NEAR(s.HalfExtentX, m.Cols / 2.0 * unit, 1e-9);
}

// Cell counts are Cols/Step rounded down, and the last cell starts at (count − 1)·Step unless it
// would then end past index Cols − 1, in which case it is moved back to end there: 256 columns at
// step 2 give 254, end 256 > 255, so 253..255.
INSTANTIATE_TEST_SUITE_P(Sizes, PreviewMesh,
                         testing::Values(MeshCase{257, 257, 64, 5, 51, 51, 250, 255, 250, 255},
                                         MeshCase{257, 257, 257, 2, 128, 128, 254, 256, 254, 256},
                                         MeshCase{256, 256, 200, 2, 128, 128, 253, 255, 253, 255},
                                         MeshCase{300, 100, 64, 5, 60, 20, 294, 299, 94, 99},
                                         MeshCase{2, 2, 64, 1, 2, 2, 0, 1, 0, 1},
                                         MeshCase{33, 17, 8, 5, 6, 3, 25, 30, 10, 15}));

TEST(ViewScene, PreviewMeshRefusesDegenerateInput) {
    struct Case { int Cols, Rows, Mesh; };
    // Mesh sizes of zero or below, and grids with fewer than two columns or rows, cannot form a
    // single cell.
    for (const Case c : {Case{257, 257, 0}, Case{257, 257, -3}, Case{1, 50, 64}, Case{50, 1, 64}, Case{0, 0, 64}}) {
        TViewScene s;
        FillGrid(s, c.Cols, c.Rows, 30, 30);
        // Stale cells placed beforehand show that a refused build clears the old mesh instead of
        // keeping it.
        s.PreviewCells.assign(2, std::vector<TPreviewCell>(2));
        s.BuildPreviewMesh(c.Mesh);
        EXPECT_TRUE(s.PreviewCells.empty()) << c.Cols << "x" << c.Rows << " mesh " << c.Mesh;
        EXPECT_EQ(s.PreviewColumns, 0);
        EXPECT_EQ(s.PreviewRows, 0);
    }
}

TEST(ViewScene, PreviewColoursAndSmoothedNormals) {
    TViewScene s;
    FillGrid(s, 41, 41, 10, 10, 5.0); // 0.5 m rise per metre along x
    s.Landscape[0][0].Water = 1;
    s.BuildPreviewMesh(64);
    ASSERT_EQ(s.PreviewColumns, 41);
    ExpectVec(s.PreviewCells[0][0].Color[0], s.ColorRamp[0]);
    // The colour fraction is (height − MinHeight)/(MaxHeight − MinHeight + 0.01); column 20 is at
    // 100 m, giving 100/200.01, and corner 1 uses column 21 at 105 m.
    const double range = s.MaxHeight - s.MinHeight + 0.01;
    ExpectVec(s.PreviewCells[20][3].Color[0], s.GetElevationColor(5.0 * 20 / range));
    ExpectVec(s.PreviewCells[20][3].Color[1], s.GetElevationColor(5.0 * 21 / range));

    // A plane rising along x: the normal leans towards -x.
    const TVec3 expected = NormalizeVec3(MakeVec3(-0.5f, 1, 0));
    // Columns 1 to 38 have full neighbours on the plane, so their smoothed normals equal the
    // plane's.
    for (int j = 1; j <= 38; ++j) ExpectVec(s.PreviewCells[j][10].Normal[0], expected, 1e-5f);
    // The last cell is moved back onto the one before it, so the cell next to
    // it sees a right neighbour at its own corner: two of its four triangles vanish.
    ExpectVec(s.PreviewCells[39][10].Normal[0], ScaleVec3(expected, 0.5), 1e-5f);
    // Corners agree with the neighbours' first corner.
    ExpectVec(s.PreviewCells[5][6].Normal[1], s.PreviewCells[6][6].Normal[0], 0);
    ExpectVec(s.PreviewCells[5][6].Normal[2], s.PreviewCells[6][7].Normal[0], 0);
    ExpectVec(s.PreviewCells[5][6].Normal[3], s.PreviewCells[5][7].Normal[0], 0);
    // The grid normals were computed first.
    ExpectVec(s.Landscape[0][0].Normal, expected, 1e-5f);
}

TEST(ViewScene, PreviewOrderFollowsTheCamera) {
    struct Case { TVec3 Eye, Target; bool Z, RowsUp, ColsUp; };
    const Case cases[] = {
        {{0, 30, 135}, {0, 30, 35}, true, true, true},   // far rows first
        {{0, 30, -135}, {0, 30, 35}, true, false, true},
        {{200, 30, 0}, {0, 30, 10}, false, true, true},
        {{-200, 30, 0}, {0, 30, 10}, false, true, false},
        {{10, 0, 10}, {0, 0, 0}, true, true, true},      // equal: rows outer
    };
    // The axis with the larger |eye − target| difference is dominant, with Z on a tie; along it,
    // indices run upward when the eye lies on the higher side, so far cells come first.
    for (const Case& c : cases) {
        TViewScene s;
        s.CameraEye = c.Eye;
        s.CameraTarget = c.Target;
        s.ChoosePreviewOrder();
        EXPECT_EQ(s.ZDominant, c.Z);
        EXPECT_EQ(s.RowsAscending, c.RowsUp);
        EXPECT_EQ(s.ColumnsAscending, c.ColsUp);
    }
}

// The grid normals and the preview mesh come out the same on every core as
// on one thread, and as the per-point octagon gives them, for random and
// for terraced (lattice) heights on a grid that is not square.
TEST(ViewScene, PreviewMeshOnEveryCoreEqualsOneThread) {
    // One run uses pseudo-random heights; the other uses terraced blocks of 7 columns by 5 rows at
    // multiples of 100 m up to 800, which give many equal heights.
    for (int terraced : {0, 1}) {
        auto fill = [terraced](TViewScene& s) {
            ASSERT_TRUE(s.SetGridSize({203, 157}));
            s.SpacingX = s.SpacingZ = 25;
            s.VerticalScale = 1.7;
            s.MinHeight = 0;
            s.MaxHeight = 900;
            uint32_t seed = 12345;
            for (int c = 0; c < 203; ++c)
                for (int r = 0; r < 157; ++r) {
                    seed = seed * 1103515245u + 12345u;
                    TLandscapeCell& cell = s.Landscape[c][r];
                    cell.Height = terraced ? double(((c / 7) * 13 + (r / 5) * 29) % 9 * 100) : (seed >> 8) % 90000 / 100.0;
                    // Water lies wherever c·r is a multiple of 41, which includes all of column 0
                    // and row 0.
                    cell.Water = (c * r) % 41 == 0;
                }
            s.CalculateScale();
        };
        TViewScene one, all;
        fill(one);
        fill(all);
        SetWorkerCount(1);
        one.BuildPreviewMesh(64);
        SetWorkerCount(0);
        all.BuildPreviewMesh(64);
        for (int c = 0; c < 203; ++c)
            for (int r = 0; r < 157; ++r) {
                const TVec3 a = one.Landscape[c][r].Normal, b = all.Landscape[c][r].Normal;
                // Exact float equality: splitting the work over workers must not change a single
                // result.
                ASSERT_TRUE(a.X == b.X && a.Y == b.Y && a.Z == b.Z) << c << " " << r;
            }
        for (int c = 1; c < 202; c += 17)
            for (int r = 1; r < 156; r += 13) {
                TOctDefn o{};
                one.RetrieveOctDefn(c, r, o);
                // The reference normal averages the four triangles fanning round the octagon's
                // P[8] through P[1], P[3], P[5] and P[7].
                const TVec3 n = AveragePoint4(TriangleNormal(o.P[1], o.P[8], o.P[3]), TriangleNormal(o.P[3], o.P[8], o.P[5]),
                                              TriangleNormal(o.P[5], o.P[8], o.P[7]), TriangleNormal(o.P[7], o.P[8], o.P[1]));
                const TVec3 got = one.Landscape[c][r].Normal;
                EXPECT_TRUE(n.X == got.X && n.Y == got.Y && n.Z == got.Z) << c << " " << r;
            }
        ASSERT_EQ(one.PreviewColumns, all.PreviewColumns);
        ASSERT_EQ(one.PreviewRows, all.PreviewRows);
        for (int j = 0; j < one.PreviewColumns; ++j)
            for (int i = 0; i < one.PreviewRows; ++i)
                ASSERT_EQ(std::memcmp(&one.PreviewCells[j][i], &all.PreviewCells[j][i], sizeof(TPreviewCell)), 0)
                    << terraced << " " << j << " " << i;
    }
}
