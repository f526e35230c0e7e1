/*
 * Tests of the gridding library's exported C interface and of the internals that GridderInternal.h
 * exposes. Most tests build options with BaseOptions, change a few fields, run the whole sequence
 * through RunGrid and compare the grid file read back as numbers or bytes. The tests share
 * process-wide state: the library's own state between calls, the two temporary files from Data()
 * and Grid(), the working directory set by the options tests, the O4_THREADS environment variable,
 * the progress counters, and the SetReferenceForm and SetPlaceOrderBuild switches. Each switch is
 * set before the run it affects.
 */
#include "gridder/Gridder.h"
#include "gridder/GridderInternal.h"
#include "tests/gridder/GridderTestUtil.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace gtest_gridder;

namespace {

// Converts the expected aspect and slope of PlaneRisingInX from radians to degrees.
const double kPi = 3.14159265358979323846;

// Every test writes to these same two temporary files, so each run overwrites the data and grid of
// the run before it.
std::string Data() { return TempPath("points.txt"); }
std::string Grid() { return TempPath("grid.txt"); }

// The modular offsets add at most 0.13 * 4 = 0.52 in x and 0.11 * 6 = 0.66 in y. For example, i =
// 5 and j = 5 gives (9.2, 9.35). Rows and columns are therefore not exactly aligned.
std::vector<Point> Square(double (*f)(double, double)) {
    // 6 x 6 scattered-ish points inside 0..10.
    std::vector<Point> pts;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            // For i = 0 and j = 0 the offset term is 0, so the first point is (0.7, 0.6).
            const double x = 0.7 + i * 1.7 + 0.13 * ((i * 7 + j * 3) % 5);
            const double y = 0.6 + j * 1.75 + 0.11 * ((i * 5 + j * 2) % 7);
            pts.push_back({x, y, f(x, y)});
        }
    return pts;
}

// Linear, so linear interpolation can reproduce it. At node (5, 5) it is 3 + 10 - 2.5 = 10.5, the
// value that LineFormats compares against.
double Plane(double x, double y) { return 3 + 2 * x - 0.5 * y; }
// Height equals x: slope 1 along x and none along y, which PlaneRisingInX turns into a 45 degree
// slope.
double RisingX(double x, double) { return x; }
// Values stay within 5 ± 2, which keeps the 0.03 tolerance of LinearExactSmoothClose meaningful.
double Smooth(double x, double y) { return 5 + std::sin(x / 3) * std::cos(y / 4) * 2; }
// Large and curved, with the x * y term reaching 100 at (10, 10). Tests use it where gradient
// blending changes the result.
double Hilly(double x, double y) { return 40 * std::sin(x / 2.5) + 25 * std::cos(y / 3.1) + x * y; }

// Both counters are reset by each test before a progress callback is passed in.
int gProgressCalls = 0;
int gProgressStopAt = 0;
// Returns 1 (go on) for the first gProgressStopAt - 1 calls and 0 on the call that reaches the
// limit. With gProgressStopAt = 5, calls 1 to 4 return 1 and call 5 returns 0.
int32_t CountingProgress() { return ++gProgressCalls < gProgressStopAt ? 1 : 0; }

} // namespace

// Loads the built shared library directly, so the check covers the names the library actually
// exports.
TEST(GridderExports, EveryExportIsBoundByName) {
    const std::string lib = o4test::BuildBinDir().toStdString() + "/libGridder.so";
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and dlerror says
    // why.
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    // Each of these nine exported entry points must resolve by its plain C name.
    for (const char* name : {"ChoroPleth", "DoneGrid", "GetOptions", "Gradient", "InitGrid",
                             "MakeGrid", "ReadData", "SetOptions", "WriteInit"})
        EXPECT_NE(dlsym(h, name), nullptr) << name;
    EXPECT_EQ(dlsym(h, "FindNeighbours"), nullptr); // internals stay hidden
    dlclose(h);
}

// Each case pairs a point set with the result ReadData must give. Three points are too few, and
// the fourth point decides the outcome. It counts only when it lies strictly inside the window and
// at a new place; a repeat of the first point does not add a place.
TEST(GridderReadData, PointCountsAndWindowEdge) {
    struct Case {
        const char* what;
        std::vector<Point> pts;
        int read;
        const char* text;
    } cases[] = {
        {"three points", {{2, 2, 1}, {8, 2, 2}, {5, 8, 3}}, 0,
         "Insufficient data in selected region to calculate"},
        {"four points", {{2, 2, 1}, {8, 2, 2}, {5, 8, 3}, {5, 5, 9}}, 1, ""},
        {"fourth on the window edge", {{2, 2, 1}, {8, 2, 2}, {5, 8, 3}, {-1, 5, 9}}, 0,
         "Insufficient data in selected region to calculate"},
        {"fourth just inside the margin", {{2, 2, 1}, {8, 2, 2}, {5, 8, 3}, {-0.999, 5, 9}}, 1,
         ""},
        {"fourth repeats the first", {{2, 2, 1}, {8, 2, 2}, {5, 8, 3}, {2, 2, 9}}, 0,
         "Insufficient data in selected region to calculate"},
        {"fourth beyond x max", {{2, 2, 1}, {8, 2, 2}, {5, 8, 3}, {11, 5, 9}}, 0,
         "Insufficient data in selected region to calculate"},
    };
    // Each case builds fresh options and runs the whole sequence, so nothing carries over from the
    // previous case.
    for (const Case& c : cases) {
        GridOptions o = BaseOptions(Data(), Grid());
        o.XMargin = 1; // the window reads -1 < x < 11
        RunResult r = RunGrid(o, c.pts);
        EXPECT_EQ(r.read, c.read) << c.what;
        EXPECT_EQ(r.readText, c.text) << c.what;
        // A 5 x 5 grid gives 25 lines only when ReadData succeeded. After a failed read, the grid
        // has no lines.
        EXPECT_EQ(r.grid.size(), c.read ? 25u : 0u) << c.what;
    }
}

// Nodes of a 5 x 5 grid over 0..10 lie 2.5 apart. In the triangular layout each row holds every
// other node and alternate rows shift by 2.5, which gives 5 rows of 2 nodes = 10 lines.
TEST(GridderMakeGrid, NodeLayouts) {
    struct Case {
        const char* what;
        int triangular, rowDirection;
        std::vector<std::pair<double, double>> firstNodes; // x, y of the first lines
        size_t lines;
    } cases[] = {
        {"square, rows upwards", 0, 1, {{0, 0}, {2.5, 0}, {5, 0}, {7.5, 0}, {10, 0}, {0, 2.5}}, 25},
        {"square, rows downwards", 0, -1, {{0, 10}, {2.5, 10}, {5, 10}, {7.5, 10}, {10, 10}, {0, 7.5}},
         25},
        {"triangular", 1, 1, {{0, 0}, {5, 0}, {2.5, 2.5}, {7.5, 2.5}, {0, 5}, {5, 5}}, 10},
    };
    for (const Case& c : cases) {
        GridOptions o = BaseOptions(Data(), Grid());
        // With ValueOnly off, each line carries x, y and value, and the check at the inner loop
        // needs all three.
        o.ValueOnly = 0;
        o.TriangularGrid = c.triangular;
        o.RowDirection = c.rowDirection;
        // Corner nodes lie outside the hull of Square's points. Extrapolation gives them values,
        // so every line has the same numbers.
        o.Extrapolate = 1;
        RunResult r = RunGrid(o, Square(Plane));
        ASSERT_EQ(r.text, "") << c.what;
        ASSERT_EQ(r.grid.size(), c.lines) << c.what;
        // Only the first six lines are checked, because they show both the order within a row and
        // the step to the next row.
        for (size_t k = 0; k < c.firstNodes.size(); ++k) {
            ASSERT_EQ(r.grid[k].size(), 3u);
            EXPECT_NEAR(r.grid[k][0], c.firstNodes[k].first, 1e-4) << c.what << " " << k;
            EXPECT_NEAR(r.grid[k][1], c.firstNodes[k].second, 1e-4) << c.what << " " << k;
        }
    }
}

// Expected first-line lengths follow from the default formats: "%12.4f" is 12 characters, three of
// them with two spaces is 38, "%12.4f %8.3f %8.3f" is 30, and the five-field format is 36 + 16 + 4
// spaces = 56.
TEST(GridderMakeGrid, LineFormats) {
    struct Case {
        int valueOnly, slopeAspect;
        size_t numbers, length;
    } cases[] = {{1, 0, 1, 12}, {0, 0, 3, 38}, {1, 1, 3, 30}, {0, 1, 5, 56}};
    for (const Case& c : cases) {
        GridOptions o = BaseOptions(Data(), Grid());
        o.ValueOnly = c.valueOnly;
        o.SlopeAspect = c.slopeAspect;
        RunResult r = RunGrid(o, Square(Plane));
        ASSERT_EQ(r.text, "");
        const std::string text = ReadText(Grid());
        // Only the first line is measured, and a fixed-width format makes every line that long.
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_EQ(first.size(), c.length) << first;
        EXPECT_EQ(r.grid[12].size(), c.numbers);
        if (c.valueOnly && !c.slopeAspect) {
            char expect[32];
            std::snprintf(expect, sizeof expect, "%12.4f", r.grid[12][0]);
            // Node 12 starts at byte 12 * 13 = 156, because each of the 12 earlier lines is 12
            // characters plus a newline.
            EXPECT_EQ(text.substr(12 * 13, 13), std::string(expect) + "\n");
            // Node 12 is (5, 5), where Plane gives 10.5.
            EXPECT_NEAR(r.grid[12][0], Plane(5, 5), 1e-3);
        }
    }
    // The widest field and the most digits a number can need are still written.
    for (const char* format : {"%64.4f", "%-64.64f", "%.64e"}) {
        GridOptions o = BaseOptions(Data(), Grid());
        // FormatValue is replaced through SetFormat with the field's own size, so the text fits
        // the fixed array.
        SetFormat(o.FormatValue, sizeof o.FormatValue, format);
        RunResult r = RunGrid(o, Square(Plane));
        ASSERT_EQ(r.text, "") << format;
        const std::string text = ReadText(Grid());
        ASSERT_EQ(r.grid.size(), 25u) << format;
        // 160 bytes holds the longest of these outputs: 64 fraction digits plus the integer part,
        // or a 64-digit mantissa with its exponent.
        char expect[160];
        std::snprintf(expect, sizeof expect, format, r.grid[0][0]);
        EXPECT_EQ(text.substr(0, text.find('\n')), expect);
        // Each format must really produce at least 64 characters, so the case tests the widest
        // field and not a short one.
        EXPECT_GE(std::strlen(expect), 64u) << format;
        EXPECT_NEAR(r.grid[12][0], Plane(5, 5), 1e-3) << format;
    }
}

// Runs in the program directory with the options file removed, so GetOptions falls back to
// defaults, and WriteInit then writes those defaults line by line.
TEST(GridderOptions, DefaultsWithoutOptionsFile) {
    ASSERT_EQ(chdir(o4test::ProgramDir().toStdString().c_str()), 0);
    // The result is ignored, because a file that is already absent is the state the test wants.
    std::remove("surfopt.ini");
    // The defaults leave NullValue and Reserved as they were: start from the
    // zeros of a freshly loaded library, whatever ran before in this process.
    GridOptions fresh = BaseOptions("in.dat", "out.grd");
    fresh.NullValue = 0;
    fresh.Reserved = 0;
    // The fresh options are set first, so the fields the defaults leave alone are zero when
    // WriteInit writes them.
    SetOptions(&fresh);
    InitGrid();
    GetOptions();
    // The test expects WriteInit to return 1 once the file is written.
    ASSERT_EQ(WriteInit(), 1);
    const std::string text = ReadText("surfopt.ini");
    std::vector<std::string> lines;
    // Splits the text at each newline into one string per line.
    for (size_t p = 0; p < text.size();) {
        size_t e = text.find('\n', p);
        lines.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    // The file holds 39 lines: two names, the integer options, the scales and bounds, and the
    // input and output formats.
    ASSERT_EQ(lines.size(), 39u);
    const char* expect[39] = {
        "???????????", "scratch.grd", "    0", "    0", "    0", "    0", "    5", "    5",
        "    0", "    1", "    0", "    0", "    0", "    0", "1.000000e+00", "1.500000e+00",
        "7.000000e+00", "1.000000e+00", "1.000000e+00", "1.000000e+00", "1.000000e+00",
        "1.000000e+00", "1.000000e+01", "1.000000e+01", "1.000000e+00", "1.000000e+00",
        "0.000000e+00", "    1", "    0", "    0", "    0", "    0", "    0", "%lf%lf%*s",
        "%lf%lf%lf", "%12.4f", "%12.4f %8.3f %8.3f", "%12.4f %12.4f %12.4f",
        "%12.4f %12.4f %12.4f %8.3f %8.3f"};
    // The message numbers lines from 1, matching a look at the file.
    for (int k = 0; k < 39; ++k) EXPECT_EQ(lines[k], expect[k]) << "line " << k + 1;

    // The defaults grid a 5 by 5 window over 1..10 into "scratch.grd".
    WriteText("???????????", PointsText(Square(Plane)));
    // 121 bytes hold the longest message, 120 characters, plus its terminator.
    char err[121] = "";
    ASSERT_EQ(ReadData(err), 1) << err;
    // A null progress callback runs MakeGrid to the end without stopping.
    MakeGrid(err, nullptr);
    EXPECT_STREQ(err, "");
    // The defaults give a 5 x 5 grid written to the file named on the second default line.
    EXPECT_EQ(ReadGrid("scratch.grd").size(), 25u);
    DoneGrid();
}

// Writes non-default options, loads them back with GetOptions after a new InitGrid, and expects
// WriteInit to write byte-identical text.
TEST(GridderOptions, OptionsFileRoundTrip) {
    ASSERT_EQ(chdir(o4test::ProgramDir().toStdString().c_str()), 0);
    GridOptions o = BaseOptions("in.dat", "out.grd");
    o.UseGradients = 1;
    o.Density = 1;
    o.Columns = 17;
    o.Rows = 9;
    o.RowDirection = -1;
    o.NullValue = -77;
    o.Reserved = 42;
    o.OptimiseSpeed = 1;
    InitGrid();
    SetOptions(&o);
    ASSERT_EQ(WriteInit(), 1);
    const std::string first = ReadText("surfopt.ini");
    InitGrid();
    GetOptions();
    ASSERT_EQ(WriteInit(), 1);
    EXPECT_EQ(ReadText("surfopt.ini"), first);
    // Columns and Rows are written as consecutive five-character integer lines.
    EXPECT_NE(first.find("   17\n    9\n"), std::string::npos);

    // A format shorter than its minimum brings back every default.
    std::string bad = first;
    // The first "%12.4f\n" in the file is the FormatValue line, because the longer formats that
    // end the same way come after it. Replacing its 7 characters leaves the one-letter format "f".
    bad.replace(bad.find("%12.4f\n"), 7, "f\n");
    WriteText("surfopt.ini", bad);
    // GetOptions rereads the damaged file, and the test expects it to drop every option back to
    // its default.
    GetOptions();
    WriteInit();
    const std::string text = ReadText("surfopt.ini");
    // 24 characters cover the two default file names, 11 characters and a newline each.
    EXPECT_EQ(text.substr(0, 24), "???????????\nscratch.grd\n");
    EXPECT_NE(text.find("-7.700000e+01"), std::string::npos); // NullValue is kept
    DoneGrid();
}

// The four corners carry values 10 to 40. Node (5, 5) lies inside them, so its value must fall
// strictly between them. Nodes (0, 0) and (10, 10) lie outside the hull.
TEST(GridderInterpolation, QuadrilateralInsideOutsideAndExtrapolate) {
    const std::vector<Point> quad = {{2, 2, 10}, {8, 1.5, 20}, {8.5, 8, 30}, {1.5, 7, 40}};
    for (int extrapolate : {0, 1}) {
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.Extrapolate = extrapolate;
        RunResult r = RunGrid(o, quad);
        ASSERT_EQ(r.text, "");
        ASSERT_EQ(r.grid.size(), 25u);
        // Node (5, 5) is inside, (0, 0) and (10, 10) are outside.
        const double centre = r.grid[12][0];
        EXPECT_GT(centre, 10);
        EXPECT_LT(centre, 40);
        if (!extrapolate) {
            // Without extrapolation, the test expects -1001 at nodes outside the hull.
            EXPECT_EQ(r.grid[0][0], -1001);
            EXPECT_EQ(r.grid[24][0], -1001);
        } else {
            EXPECT_NE(r.grid[0][0], -1001);
            EXPECT_TRUE(std::isfinite(r.grid[24][0]));
        }
    }
}

// 400 random points on an 11 x 11 grid, with nodes 1 apart. Only interior nodes, 1..9 in x and y,
// are compared, where edge effects are absent. Both speed settings must give the same accuracy.
TEST(GridderInterpolation, LinearExactSmoothClose) {
    for (int optimise : {0, 1}) {
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.Columns = o.Rows = 11;
        o.OptimiseSpeed = optimise;
        o.ValueOnly = 0;
        RunResult r = RunGrid(o, RandomPoints(7, 400, 0, 10, 0, 10, Plane));
        ASSERT_EQ(r.text, "");
        // The same 400 places with a curved surface. Closeness to 0.03 is expected instead of
        // exactness.
        RunResult s = RunGrid(o, RandomPoints(7, 400, 0, 10, 0, 10, Smooth));
        ASSERT_EQ(r.grid.size(), 121u);
        for (size_t k = 0; k < r.grid.size(); ++k) {
            const double x = r.grid[k][0], y = r.grid[k][1];
            if (x < 1 || x > 9 || y < 1 || y > 9) continue;
            // Every point moves by half the jitter step in x and y.
            const double h = 0.5e-5 * 10;
            EXPECT_NEAR(r.grid[k][2], Plane(x - h, y - h), 1e-8) << x << " " << y;
            EXPECT_NEAR(s.grid[k][2], Smooth(x, y), 0.03) << x << " " << y;
        }
    }
}

// Each case provokes one warning. ReadData still returns 1 and leaves the warning as its text, and
// the test expects the run to proceed as if gradients were off. NonFunctional suppresses the
// flat-height warning.
TEST(GridderGradients, WarningsSwitchGradientsOff) {
    struct Case {
        const char* what;
        int xMax, yMax, nonFunctional;
        double zScale;
        const char* text;
    } cases[] = {
        {"three times wider than deep", 30, 10, 0, 1,
         "The ratio of width to length of the selected area is too extreme for good interpolation"},
        {"heights too flat", 10, 10, 0, 0.001,
         "The height range in the selected area is too small for gradient estimation"},
        {"heights too flat, non-functional", 10, 10, 1, 0.001, ""},
        {"heights too steep", 10, 10, 0, 1000,
         "The height range in the selected area is too large for gradient estimation"},
    };
    for (const Case& c : cases) {
        // The points keep 0.5 away from the window edge, so every point is read in every case.
        std::vector<Point> pts = RandomPoints(3, 60, 0.5, c.xMax - 0.5, 0.5, c.yMax - 0.5, Hilly);
        // Scaling only z makes heights flatter or steeper while keeping the same places.
        for (Point& p : pts) p.z *= c.zScale;
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.XMax = c.xMax;
        o.YMax = c.yMax;
        o.Columns = 9;
        o.UseGradients = 1;
        o.NonFunctional = c.nonFunctional;
        RunResult with = RunGrid(o, pts);
        EXPECT_EQ(with.read, 1) << c.what;
        EXPECT_EQ(with.readText, c.text) << c.what;
        o.UseGradients = 0;
        RunResult without = RunGrid(o, pts);
        // Only cases with a warning expect identical grids. The NonFunctional case may still
        // blend.
        if (c.text[0]) {
            EXPECT_EQ(with.grid, without.grid) << c.what; // no blend in the run
        }
    }
}

// On planar data every tangent plane is the plane itself, so gradients should change interior
// values not at all and edge values only by the jitter's size.
TEST(GridderGradients, PlanarDataBlendsNothing) {
    for (int optimise : {0, 1}) {
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.Columns = o.Rows = 9;
        o.OptimiseSpeed = optimise;
        o.UseGradients = 1;
        o.Extrapolate = 1;
        RunResult with = RunGrid(o, Square(Plane));
        ASSERT_EQ(with.readText, "");
        o.UseGradients = 0;
        RunResult without = RunGrid(o, Square(Plane));
        ASSERT_EQ(with.grid.size(), without.grid.size());
        // Interior and hull points have blend weight 0; only the pseudo points'
        // tangent planes pull, by the size of the jitter.
        for (size_t k = 0; k < with.grid.size(); ++k) {
            // Lines run row by row with 9 nodes each. For example, k = 20 is column 2 of row 2.
            const int col = k % 9, row = k / 9;
            if (col >= 2 && col <= 6 && row >= 2 && row <= 6)
                EXPECT_EQ(with.grid[k][0], without.grid[k][0]) << k;
            else
                EXPECT_NEAR(with.grid[k][0], without.grid[k][0], 1e-6) << k;
        }
    }
}

// On curved data, the summed absolute error over interior nodes must drop when gradients are on.
TEST(GridderGradients, HillsBlendTowardsTangentPlanes) {
    GridOptions o = BaseOptions(Data(), Grid());
    PreciseFormats(o);
    o.Columns = o.Rows = 21;
    o.UseGradients = 1;
    o.ValueOnly = 0;
    std::vector<Point> pts = RandomPoints(11, 300, 0, 10, 0, 10, Hilly);
    RunResult with = RunGrid(o, pts);
    ASSERT_EQ(with.readText, "");
    o.UseGradients = 0;
    RunResult without = RunGrid(o, pts);
    double errWith = 0, errWithout = 0;
    for (size_t k = 0; k < with.grid.size(); ++k) {
        const double x = with.grid[k][0], y = with.grid[k][1];
        // Border nodes are skipped, because extrapolated values there say little about the blend.
        if (x < 1 || x > 9 || y < 1 || y > 9) continue;
        errWith += std::fabs(with.grid[k][2] - Hilly(x, y));
        errWithout += std::fabs(without.grid[k][2] - Hilly(x, y));
    }
    EXPECT_LT(errWith, errWithout); // the blend follows the curvature
}

// For z = x at node (5, 5), the value is 5, the aspect 1.5π and the slope π/4. In degrees, the
// test expects 1.5π * 180/π = 270 and π/4 * 180/π = 45.
TEST(GridderSlopeAspect, PlaneRisingInX) {
    for (int radians : {0, 1}) {
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.SlopeAspect = 1;
        o.Radians = radians;
        RunResult r = RunGrid(o, Square(RisingX));
        ASSERT_EQ(r.text, "");
        const double unit = radians ? 1 : 180 / kPi;
        // Node (5, 5): value, aspect, slope.
        ASSERT_EQ(r.grid[12].size(), 3u);
        EXPECT_NEAR(r.grid[12][0], 5, 1e-4); // the jitter moves the points by 5e-5
        EXPECT_NEAR(r.grid[12][1], 1.5 * kPi * unit, 1e-6);
        EXPECT_NEAR(r.grid[12][2], kPi / 4 * unit, 1e-6);
    }
}

// Two runs on the same points, with gradients and slope/aspect on, must write identical text.
TEST(GridderMakeGrid, Repeatable) {
    GridOptions o = BaseOptions(Data(), Grid());
    PreciseFormats(o);
    o.Columns = o.Rows = 12;
    o.UseGradients = 1;
    o.SlopeAspect = 1;
    std::vector<Point> pts = RandomPoints(5, 200, 0, 10, 0, 10, Hilly);
    RunGrid(o, pts);
    const std::string first = ReadText(Grid());
    RunGrid(o, pts);
    EXPECT_EQ(ReadText(Grid()), first);
    // Guards against both runs writing nothing, which would also compare equal.
    EXPECT_FALSE(first.empty());
}

// Failures share one library session and one error buffer. Each step resets err, so a message can
// only come from the call under test.
TEST(GridderFailures, MessagesAndResults) {
    char err[121];
    const std::vector<Point> pts = Square(Plane);
    WriteText(Data(), PointsText(pts));

    // Missing data file.
    GridOptions o = BaseOptions(TempPath("missing.txt"), Grid());
    InitGrid();
    SetOptions(&o);
    std::strcpy(err, "");
    EXPECT_EQ(ReadData(err), 0);
    // The message names the path exactly as given in the options.
    EXPECT_EQ(std::string(err), "Unable to open data file " + TempPath("missing.txt"));
    // MakeGrid without data writes nothing and says so.
    std::strcpy(err, "");
    // The test expects MakeGrid to return 1 here, with the insufficient-data message, and no grid.
    EXPECT_EQ(MakeGrid(err, nullptr), 1);
    EXPECT_STREQ(err, "Insufficient data in selected region to calculate");

    // A long name is cut to 120 characters.
    const std::string longName = TempPath(std::string(150, 'a'));
    o = BaseOptions(longName, Grid());
    SetOptions(&o);
    // Filling err with 'x' means strlen is 120 only if the library wrote a terminator at index
    // 120.
    std::memset(err, 'x', sizeof err);
    ReadData(err);
    EXPECT_EQ(std::strlen(err), 120u);

    // Grid file in a folder that does not exist.
    o = BaseOptions(Data(), TempPath("nofolder/grid.txt"));
    SetOptions(&o);
    std::strcpy(err, "");
    // Reading succeeds here, and the failure must come from MakeGrid when it opens the grid file.
    ASSERT_EQ(ReadData(err), 1);
    EXPECT_EQ(MakeGrid(err, nullptr), 1);
    EXPECT_EQ(std::string(err), "Unable to open grid file " + TempPath("nofolder/grid.txt"));

    // Options out of range and formats that are not formats of doubles.
    struct Case {
        const char* what;
        void (*change)(GridOptions&);
        const char* text;
    } cases[] = {
        {"one column", [](GridOptions& g) { g.Columns = 1; },
         "The grid needs at least 2 columns and 2 rows"},
        {"no rows", [](GridOptions& g) { g.Rows = 0; },
         "The grid needs at least 2 columns and 2 rows"},
        {"zero width", [](GridOptions& g) { g.XMax = g.XMin; g.XMargin = 20; },
         "The selected region has no width or no height"},
        {"zero scale", [](GridOptions& g) { g.YScale = 0; }, "The x, y and z scales must not be 0"},
        {"string input", [](GridOptions& g) { SetFormat(g.FormatXYZ, 32, "%lf%lf%s"); },
         "Invalid data file format %lf%lf%s"},
        {"float input", [](GridOptions& g) { SetFormat(g.FormatXYZ, 32, "%f%f%f"); },
         "Invalid data file format %f%f%f"},
        {"pointer output", [](GridOptions& g) { SetFormat(g.FormatValue, 32, "%n%12.4f"); },
         "Invalid grid file format %n%12.4f"},
        {"two outputs", [](GridOptions& g) { SetFormat(g.FormatValue, 32, "%f %f"); },
         "Invalid grid file format %f %f"},
        // Widths and precisions no number needs would make lines of gigabytes.
        {"huge width", [](GridOptions& g) { SetFormat(g.FormatValue, 32, "%300000000.4f"); },
         "Invalid grid file format %300000000.4f"},
        {"width past int", [](GridOptions& g) { SetFormat(g.FormatValue, 32, "%2100000000.4f"); },
         "Invalid grid file format %2100000000.4f"},
        {"width 65", [](GridOptions& g) { SetFormat(g.FormatValue, 32, "%-65.4f"); },
         "Invalid grid file format %-65.4f"},
        {"huge precision", [](GridOptions& g) { SetFormat(g.FormatValue, 32, "%12.300000000f"); },
         "Invalid grid file format %12.300000000f"},
        {"huge width of the slope",
         [](GridOptions& g) { g.SlopeAspect = 1; SetFormat(g.FormatValueAspectSlope, 32, "%12.4f %8.3f %99999.3f"); },
         "Invalid grid file format %12.4f %8.3f %99999.3f"},
    };
    // Each case starts from fresh options and removes the grid file first, so an empty ReadGrid
    // proves nothing was written.
    for (const Case& c : cases) {
        o = BaseOptions(Data(), Grid());
        c.change(o);
        SetOptions(&o);
        std::strcpy(err, "");
        std::remove(Grid().c_str());
        // MakeGrid runs only after a successful read, because the option errors may be reported by
        // either call.
        if (ReadData(err) == 1) MakeGrid(err, nullptr);
        EXPECT_STREQ(err, c.text) << c.what;
        EXPECT_TRUE(ReadGrid(Grid()).empty()) << c.what;
    }
    DoneGrid();
}

// Three full records plus a tail. "5 5 9\n" adds a fourth point and gives 1. "5 5" is half a
// record and leaves 3, giving 0. A trailing half record after four full ones still gives 1. "x"
// stops reading before "1 1 1", which leaves 3 and gives 0.
TEST(GridderFailures, HalfRecordEndsTheFile) {
    const std::string full = "2 2 1\n8 2 2\n5 8 3\n";
    struct Case {
        std::string tail;
        int read;
    } cases[] = {{"5 5 9\n", 1}, {"5 5", 0}, {"5 5 9\n1 1", 1}, {"5 5 x\n1 1 1\n", 0}};
    for (const Case& c : cases) {
        WriteText(Data(), full + c.tail);
        GridOptions o = BaseOptions(Data(), Grid());
        char err[121] = "";
        InitGrid();
        SetOptions(&o);
        EXPECT_EQ(ReadData(err), c.read) << c.tail;
        DoneGrid();
    }
}

// Fifty curved points with gradients on, so Gradient runs long enough to be stopped.
TEST(GridderFailures, ProgressStops) {
    GridOptions o = BaseOptions(Data(), Grid());
    o.UseGradients = 1;
    WriteText(Data(), PointsText(RandomPoints(2, 50, 0.5, 9.5, 0.5, 9.5, Hilly)));
    char err[121] = "";
    InitGrid();
    SetOptions(&o);
    ASSERT_EQ(ReadData(err), 1);
    ASSERT_STREQ(err, "");
    gProgressCalls = 0;
    gProgressStopAt = 5;
    // The test expects Gradient to return 0, without a message, when progress returns 0 on its
    // fifth call.
    EXPECT_EQ(Gradient(err, CountingProgress), 0);
    EXPECT_EQ(gProgressCalls, 5);
    EXPECT_STREQ(err, "");
    gProgressCalls = 0;
    gProgressStopAt = 3; // two rows done, the third call stops
    // MakeGrid returns 1 after a stop, and the grid file keeps the two finished rows, 2 * 5 = 10
    // lines.
    EXPECT_EQ(MakeGrid(err, CountingProgress), 1);
    EXPECT_STREQ(err, "");
    EXPECT_EQ(ReadGrid(Grid()).size(), 10u);
    DoneGrid();
}

// A 12 x 12 lattice of events, with odd rows shifted 0.3 in x. It is gridded at 14 x 14 nodes over
// -1..12, a step of 13 / 13 = 1, which gives 196 lines.
TEST(GridderChoroPleth, DensitiesOfAnEvenSpread) {
    // A regular lattice of events: inner cells are 1 x 1, so densities are 1.
    std::string text;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) text += std::to_string(i + 0.3 * (j % 2)) + " " +
                                             std::to_string(j * 1.0) + " event\n";
    WriteText(Data(), text);
    GridOptions o = BaseOptions(Data(), Grid());
    PreciseFormats(o);
    o.Density = 1;
    o.XMin = o.YMin = -1;
    o.XMax = o.YMax = 12;
    o.Columns = o.Rows = 14;
    o.ValueOnly = 0;
    char err[121] = "";
    InitGrid();
    SetOptions(&o);
    ASSERT_EQ(ReadData(err), 1);
    // ChoroPleth runs between ReadData and MakeGrid. The single err is checked once at the end, so
    // a message from any step fails the test.
    ChoroPleth(err);
    MakeGrid(err, nullptr);
    DoneGrid();
    EXPECT_STREQ(err, "");
    auto grid = ReadGrid(Grid());
    ASSERT_EQ(grid.size(), 196u);
    for (const auto& node : grid)
        if (node[0] > 3 && node[0] < 8 && node[1] > 3 && node[1] < 8) {
            EXPECT_NEAR(node[2], 1, 1e-6) << node[0] << " " << node[1];
        }
}

// The fast path must compute what the straightforward form computes.
TEST(GridderFastPath, MatchesReferenceForm) {
    // Each case runs twice, once in the reference form and once in the fast form, with the same
    // options and points. The choro flag makes RunGrid call ChoroPleth.
    struct Case {
        const char* what;
        unsigned seed;
        int count;
        int optimise, gradients, slopeAspect, extrapolate, lattice, choro;
    } cases[] = {
        {"scattered", 1, 300, 1, 0, 0, 0, 0, 0},
        {"scattered, per node", 2, 300, 0, 0, 0, 1, 0, 0},
        {"gradients", 3, 250, 1, 1, 1, 0, 0, 0},
        {"gradients, per node", 4, 250, 0, 1, 0, 1, 0, 0},
        {"lattice with holes", 5, 0, 1, 0, 1, 0, 1, 0},
        {"lattice with holes, per node", 6, 0, 0, 0, 0, 0, 1, 0},
        {"densities", 7, 200, 1, 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<Point> pts;
        if (c.lattice) {
            // The lattice uses step 0.5 with its border removed and holes where (7i + 13j) % 5 ==
            // 0. For example, i = 1 and j = 1 gives 20, a hole, while j = 2 gives 33 and is kept.
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j)
                    if ((i * 7 + j * 13) % 5 != 0 && i > 0 && j > 0 && i < 20 && j < 20)
                        pts.push_back({i * 0.5, j * 0.5, Hilly(i * 0.5, j * 0.5)});
        } else {
            pts = RandomPoints(c.seed, c.count, 0, 10, 0, 10, Hilly);
        }
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.Columns = 23;
        o.Rows = 19;
        o.OptimiseSpeed = c.optimise;
        o.UseGradients = c.gradients;
        o.SlopeAspect = c.slopeAspect;
        o.Extrapolate = c.extrapolate;
        // SetReferenceForm is process-wide, so it is switched back to false before the fast run,
        // and that state stays for later tests.
        gridder::SetReferenceForm(true);
        RunResult ref = RunGrid(o, pts, c.choro);
        gridder::SetReferenceForm(false);
        RunResult fast = RunGrid(o, pts, c.choro);
        ASSERT_EQ(ref.text, fast.text) << c.what;
        ASSERT_EQ(ref.grid.size(), fast.grid.size()) << c.what;
        // 23 columns times 19 rows = 437 lines in both forms.
        ASSERT_EQ(ref.grid.size(), 23u * 19u) << c.what;
        for (size_t k = 0; k < ref.grid.size(); ++k)
            for (size_t v = 0; v < ref.grid[k].size(); ++v) {
                const double a = ref.grid[k][v], b = fast.grid[k][v];
                // Relative tolerance of 1e-9, but never tighter than 1e-9 absolute, so values near
                // zero are not held to impossible precision.
                EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(a))) << c.what << " node " << k;
            }
    }
}

// Degenerate point sets end with a grid (or a message), never a crash or a
// hang, in both forms.
TEST(GridderFastPath, DegeneratePointSets) {
    // enough says whether the set has enough distinct places for a grid once repeats are merged.
    struct Set {
        const char* what;
        std::vector<Point> pts;
        bool enough; // distinct places for a grid
    };
    std::vector<Point> line, same, dup, lattice;
    // Eight points on the line y = 5, six copies of one point, Square with its first ten points
    // repeated, and a 9 x 9 integer lattice that the step-1 nodes hit exactly.
    for (int i = 0; i < 8; ++i) line.push_back({1.0 + i, 5, double(i)});
    for (int i = 0; i < 6; ++i) same.push_back({4, 4, 1});
    dup = Square(Hilly);
    for (int i = 0; i < 10; ++i) dup.push_back(dup[i]);
    for (int i = 1; i < 10; ++i)
        for (int j = 1; j < 10; ++j) lattice.push_back({double(i), double(j), double(i * j % 7)});
    const Set sets[] = {{"collinear", line, true},
                        {"one place", same, false},
                        {"duplicates", dup, true},
                        {"lattice under the nodes", lattice, true}};
    for (const Set& set : sets)
        for (int optimise : {0, 1})
            for (int reference : {0, 1}) {
                GridOptions o = BaseOptions(Data(), Grid());
                o.Columns = o.Rows = 11;
                o.OptimiseSpeed = optimise;
                o.UseGradients = 1;
                // NonFunctional keeps the flat-height warning from switching gradients off, so the
                // gradient code runs on these sets too.
                o.NonFunctional = 1;
                o.SlopeAspect = 1;
                o.Extrapolate = 1;
                gridder::SetReferenceForm(reference);
                RunResult r = RunGrid(o, set.pts, false);
                if (!set.enough) {
                    // The six copies merge into one place, too few to grid.
                    EXPECT_EQ(r.read, 0) << set.what; // one point once repeats are merged
                    EXPECT_EQ(r.text, "Insufficient data in selected region to calculate");
                    continue;
                }
                EXPECT_EQ(r.read, 1) << set.what;
                EXPECT_EQ(r.grid.size(), 121u) << set.what << " " << r.text;
                // Every number on every line must be finite, whatever the set.
                for (const auto& node : r.grid)
                    for (double v : node) EXPECT_TRUE(std::isfinite(v)) << set.what;
            }
    // Leaves the fast form selected for the tests that follow.
    gridder::SetReferenceForm(false);
}

// The editor's use: a box of grid points ten units apart, some without
// height, gridded back onto the same points.
TEST(GridderFastPath, EditorBoxMatchesReferenceForm) {
    // A 31 x 25 box with points 10 apart, holes in a block of columns 9..13 and rows 6..11, and
    // holes where (31r + 17c) % 7 == 0. The nodes at step 10 fall exactly on the box's places.
    std::vector<Point> pts;
    for (int r = 0; r <= 24; ++r)
        for (int c = 0; c <= 30; ++c) {
            const bool hole = (c > 8 && c < 14 && r > 5 && r < 12) || (r * 31 + c * 17) % 7 == 0;
            if (!hole) pts.push_back({c * 10.0, r * 10.0, Hilly(c / 3.0, r / 3.0)});
        }
    for (int optimise : {0, 1})
        for (int gradients : {0, 1}) {
            GridOptions o = BaseOptions(Data(), Grid());
            PreciseFormats(o);
            o.Columns = 31;
            o.Rows = 25;
            o.XMax = 300;
            o.YMax = 240;
            // Rows run downwards, as in the editor's box.
            o.RowDirection = -1;
            o.UseGradients = gradients;
            o.OptimiseSpeed = optimise;
            gridder::SetReferenceForm(true);
            RunResult ref = RunGrid(o, pts);
            gridder::SetReferenceForm(false);
            RunResult fast = RunGrid(o, pts);
            ASSERT_EQ(ref.text, "");
            ASSERT_EQ(fast.text, "");
            ASSERT_EQ(ref.grid.size(), 31u * 25u);
            ASSERT_EQ(fast.grid.size(), ref.grid.size());
            int nulls = 0;
            for (size_t k = 0; k < ref.grid.size(); ++k) {
                const double a = ref.grid[k][0], b = fast.grid[k][0];
                // Counts nodes written as -1001, the value the test expects where nodes lie
                // outside the hull.
                nulls += a == -1001;
                EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(a)))
                    << "node " << k << " optimise " << optimise << " gradients " << gradients;
            }
            EXPECT_GT(nulls, 0); // the box's edge lies outside the data's hull
        }
}

// The jitter's generator is the C run-time's, the same on every platform.
TEST(GridderJitter, RunTimeSequenceFromSeed367) {
    // The test expects these six values first, then draws that cover the full range 0..32767
    // within 100000 calls.
    gridder::CRunTimeRandom random(367);
    const int expect[] = {1237, 20224, 23789, 19081, 25984, 11115};
    for (int v : expect) EXPECT_EQ(random.Next(), v);
    int lo = 32767, hi = 0;
    for (int k = 0; k < 100000; ++k) {
        const int v = random.Next();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
}

// Points read at one place (here within 1e-8 of the window) become one point
// with their mean height.
TEST(GridderReadData, RepeatedPlacesAreMerged) {
    // Three points share place (5, 5) within 5e-8. Merged, they give (10 + 20 + 15) / 3 = 15.
    // Every other point is also 15, so node (5, 5) must be exactly 15.
    const std::vector<Point> pts = {{1, 1, 15}, {9, 1, 15}, {9, 9, 15}, {1, 9, 15},
                                    {5, 5, 10}, {3, 7, 15}, {5 + 5e-8, 5, 20}, {5, 5, 15}};
    for (int optimise : {0, 1}) {
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.OptimiseSpeed = optimise;
        RunResult r = RunGrid(o, pts);
        ASSERT_EQ(r.text, "");
        ASSERT_EQ(r.grid.size(), 25u);
        EXPECT_NEAR(r.grid[12][0], 15, 1e-9); // node (5, 5)
    }
}

namespace {

// Runs the whole export sequence with the thread count capped at Threads
// (0: every core) and returns the grid file's text.
std::string GridTextWithThreads(const GridOptions& o, const std::vector<Point>& pts, bool choro,
                                int threads, RunResult* result = nullptr) {
    // O4_THREADS caps the thread count for this run only. It is unset afterwards, so later tests
    // use every core.
    if (threads > 0)
        setenv("O4_THREADS", std::to_string(threads).c_str(), 1);
    else
        unsetenv("O4_THREADS");
    RunResult r = RunGrid(o, pts, choro);
    unsetenv("O4_THREADS");
    if (result) *result = r;
    // Returns the file's bytes, not the parsed numbers, so callers can compare formatting exactly.
    return ReadText(o.GridFile);
}

// One run of a table of runs over the same points.
struct RunCase {
    const char* what;
    // A pointer, so several table rows share one point vector.
    const std::vector<Point>* pts;
    int optimise, gradients, slopeAspect, extrapolate, choro;
};

// Builds precise-format options for a RunCase, with the grid size given by the caller.
GridOptions CaseOptions(const RunCase& c, int columns, int rows) {
    GridOptions o = BaseOptions(Data(), Grid());
    PreciseFormats(o);
    o.Columns = columns;
    o.Rows = rows;
    o.OptimiseSpeed = c.optimise;
    o.UseGradients = c.gradients;
    o.SlopeAspect = c.slopeAspect;
    o.Extrapolate = c.extrapolate;
    return o;
}

} // namespace

// Nodes, gradients and cells computed on every core give the bytes one
// thread gives, on scattered and on lattice points.
TEST(GridderThreads, EveryCoreGivesTheOneThreadGrid) {
    // 31 x 31 places with step 1/3, dropping those where (7i + 13j) % 6 == 0.
    std::vector<Point> lattice;
    for (int i = 0; i <= 30; ++i)
        for (int j = 0; j <= 30; ++j)
            if ((i * 7 + j * 13) % 6 != 0) lattice.push_back({i / 3.0, j / 3.0, Hilly(i / 3.0, j / 3.0)});
    const std::vector<Point> scattered = RandomPoints(11, 1500, 0, 10, 0, 10, Hilly);
    const RunCase cases[] = {
        {"scattered", &scattered, 1, 0, 0, 0, 0},
        {"scattered, per node", &scattered, 0, 0, 1, 1, 0},
        {"scattered, gradients", &scattered, 1, 1, 1, 0, 0},
        {"scattered, densities", &scattered, 1, 0, 0, 1, 1},
        {"lattice", &lattice, 1, 0, 1, 0, 0},
        {"lattice, per node, gradients", &lattice, 0, 1, 0, 1, 0},
        {"lattice, densities", &lattice, 0, 0, 0, 0, 1},
    };
    for (const RunCase& c : cases) {
        GridOptions o = CaseOptions(c, 61, 47);
        // Density cases also use the triangular layout, which has 30 nodes per row for 61 columns,
        // giving 30 * 47 lines.
        o.TriangularGrid = c.choro; // the other node layout too
        RunResult one, all;
        const std::string a = GridTextWithThreads(o, *c.pts, c.choro, 1, &one);
        const std::string b = GridTextWithThreads(o, *c.pts, c.choro, 0, &all);
        EXPECT_EQ(one.text, "") << c.what;
        EXPECT_EQ(all.text, one.text) << c.what;
        EXPECT_EQ(one.grid.size(), size_t(c.choro ? 30 * 47 : 61 * 47)) << c.what;
        // EXPECT_TRUE on the comparison makes a failure report the case name rather than print
        // both grid files.
        EXPECT_TRUE(a == b) << c.what;
    }
}

// A stop from Progress leaves the rows written before it, and Gradient
// stops at the point it was asked to, on every core as on one.
TEST(GridderThreads, ProgressStopsInOrder) {
    // 40 rows of 9 nodes, run once with one thread and once with every core.
    const std::vector<Point> pts = RandomPoints(5, 400, 0, 10, 0, 10, Hilly);
    for (int threads : {1, 0}) {
        // threads = 1 caps at one thread, and 0 unsets the variable for every core.
        if (threads) setenv("O4_THREADS", "1", 1);
        else unsetenv("O4_THREADS");
        GridOptions o = BaseOptions(Data(), Grid());
        o.Columns = 9;
        o.Rows = 40;
        o.OptimiseSpeed = 1;
        WriteText(o.DataFile, PointsText(pts));
        char err[121] = "";
        InitGrid();
        SetOptions(&o);
        ASSERT_EQ(ReadData(err), 1);
        gProgressCalls = 0;
        // Calls 1 to 12 return 1 and call 13 returns 0, so exactly 12 rows, 12 * 9 = 108 lines,
        // must be in the file in both settings.
        gProgressStopAt = 13; // rows 1 .. 12 are written
        EXPECT_EQ(MakeGrid(err, CountingProgress), 1);
        EXPECT_STREQ(err, "");
        EXPECT_EQ(gProgressCalls, 13);
        EXPECT_EQ(ReadGrid(o.GridFile).size(), 12u * 9u) << threads;
        DoneGrid();
        unsetenv("O4_THREADS");
    }
}

// The direct reading of the point file gives what scanf gives, and records
// scanf would read differently go through scanf.
TEST(GridderReadData, DirectReadingAgreesWithScanf) {
    // Each case is read twice, by fscanf and by gridder::ReadRecords, with the same window filter.
    // Both must give the same points bit for bit. The two long texts are filled in below.
    struct Case {
        const char* what;
        const char* text;
        const char* format;
        int density;
    } cases[] = {
        {"plain", "1 1 5\n9 1 6\n9 9 7\n1 9 8\n5 5 9\n", "%lf%lf%lf", 0},
        {"signs and exponents", "+1 1e0 5\n9. 1 -6e-1\n9 .9e1 7\n1 9 8E+0\n5\t5\r\n9", "%lf %lf %lf", 0},
        {"density words", "1 1 a\n9 1 b\n9 9 c\n1 9 d\n5 5\n", "%lf%lf%*s", 1},
        {"half a record at the end", "1 1 5\n9 1 6\n9 9 7\n1 9 8\n5 5 9\n3 3\n", "%lf%lf%lf", 0},
        {"text ends the file", "1 1 5\n9 1 6\n9 9 7\n1 9 8\n5 5 9\n3 x 3\n4 4 4\n", "%lf%lf%lf", 0},
        {"trailing letters", "1 1 5\n9 1 6\n9 9 7\n1 9 8\n5 5 9z\n4 4 4\n", "%lf%lf%lf", 0},
        {"commas", "1,1,5\n9,1,6\n9,9,7\n1,9,8\n5,5,9\n", "%lf,%lf,%lf", 0},
        {"skipped number", "1 0 1 5\n9 0 1 6\n9 0 9 7\n1 0 9 8\n5 0 5 9\n", "%lf%*lf%lf%lf", 0},
        {"hex and infinity", "1 1 5\n9 1 6\n9 9 7\n1 9 8\n0x5 5 9\n4 4 inf\n", "%lf%lf%lf", 0},
        {"long file, records across lines", nullptr, "%lf%lf%lf", 0},
        {"long file of density words, cut in a record", nullptr, "%lf%lf%*s", 1},
    };
    // Texts long enough to be read in several pieces at once.
    std::string longText, longWords;
    {
        // Fixed seeds make the long texts the same on every run.
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> u(0.5, 10.5);
        char line[160];
        for (int i = 0; i < 30000; ++i) {
            // Every seventh record, starting at i = 0, splits across a newline and a tab and ends
            // in a space, so records cross line ends.
            std::snprintf(line, sizeof line, i % 7 ? "%.17g %.9g %.3e\n" : "%.17g\n%.9g\t%.3e ", u(gen), u(gen), u(gen));
            longText += line;
            std::snprintf(line, sizeof line, "%.6f %.6f w%d\n", u(gen), u(gen), i);
            longWords += line;
        }
        // Ends the word file with a lone x, half a record.
        longWords += "7.5 ";
    }
    // The pointers stay valid because both strings live until the test ends.
    cases[9].text = longText.c_str();
    cases[10].text = longWords.c_str();
    for (const Case& c : cases) {
        GridOptions o = BaseOptions(Data(), Grid());
        PreciseFormats(o);
        o.Density = c.density;
        o.NonFunctional = 1;
        // Density reads only x and y through FormatXY; otherwise FormatXYZ reads three numbers.
        SetFormat(c.density ? o.FormatXY : o.FormatXYZ, 32, c.format);
        o.Extrapolate = 1;
        WriteText(o.DataFile, c.text);
        // What scanf reads of the same text, record by record.
        FILE* f = fopen(o.DataFile, "r");
        ASSERT_NE(f, nullptr);
        std::vector<Point> expect;
        // z starts at 1 and stays 1 for density formats, which read only two values.
        double x = 0, y = 0, z = 1;
        // Stops at the first record that fscanf cannot fully read, as at end of file, matching the
        // half-record rule.
        while (fscanf(f, c.format, &x, &y, &z) == (c.density ? 2 : 3))
            if (x > 0 && x < 11 && y > 0 && y < 11) expect.push_back({x, y, c.density ? 1.0 : z});
        fclose(f);
        std::vector<Point> got;
        f = fopen(o.DataFile, "r");
        // The callback receives the values of one full record, 2 or 3 of them.
        gridder::ReadRecords(f, c.format, c.density ? 2 : 3, [&](const double* v) {
            if (v[0] > 0 && v[0] < 11 && v[1] > 0 && v[1] < 11) got.push_back({v[0], v[1], c.density ? 1.0 : v[2]});
        });
        fclose(f);
        ASSERT_EQ(got.size(), expect.size()) << c.what;
        for (size_t k = 0; k < got.size(); ++k) {
            // Exact equality: the direct reader must convert text to the same doubles as scanf.
            EXPECT_EQ(got[k].x, expect[k].x) << c.what << " " << k;
            EXPECT_EQ(got[k].y, expect[k].y) << c.what << " " << k;
            EXPECT_EQ(got[k].z, expect[k].z) << c.what << " " << k;
        }
    }
}

namespace {

// 64-bit FNV-1a over the bytes, using its standard starting value and multiplier.
uint64_t Fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

// The grid files of a fixed set of runs keep the bytes they had before the
// library was made faster (their length and checksum), for the caller's
// formats and the layouts that change how nodes are written.
TEST(GridderMakeGrid, SameBytesAsEarlierVersions) {
    // 2000 points scattered 5 beyond each side of the 0..100 window, so some fall outside it.
    const std::vector<Point> scattered = RandomPoints(21, 2000, -5, 105, -5, 105, [](double x, double y) {
        return 40 * std::sin(x / 9) * std::cos(y / 13) + x / 3 - 12;
    });
    struct Case {
        const char* what;
        int optimise, gradients, slopeAspect, valueOnly, extrapolate, triangular, rowDirection, scale;
        const char *value, *valueAspectSlope, *xyz, *xyzAspectSlope;
        size_t length;
        uint64_t checksum;
    } cases[] = {
        {"the editor's formats", 1, 0, 0, 1, 0, 0, 1, 1, "%12.4f", "", "", "", 76609, 0xb4172648fdb2949eull},
        {"coordinates", 1, 0, 0, 0, 0, 0, -1, 1, "", "", "%12.4f %12.4f %12.4f", "", 229827, 0x24b0ce24e9ab713bull},
        {"slope and aspect", 1, 1, 1, 1, 1, 0, 1, 1, "", "%12.4f %8.3f %8.3f", "", "", 182683, 0xe7d7bf4ea07de7aaull},
        {"coordinates, slope and aspect", 0, 1, 1, 0, 0, 1, 1, 1, "", "", "",
         "%12.4f %12.4f %12.4f %8.3f %8.3f", 165927, 0x2f5714e357b50e08ull},
        {"scaled, other widths", 1, 0, 0, 0, 1, 0, 1, 2, "", "", "%.3f;%9.2f|%-11.5f", "", 169690, 0x523f2a1f2ab03514ull},
        {"no width, no decimals", 1, 0, 0, 1, 1, 0, -1, 1, "%.0f", "", "", "", 18225, 0x9f8f0772141359a2ull},
    };
    // Each case fixes the caller's formats and the options that change how nodes are written. The
    // expected length and checksum must hold with one thread and with every core.
    for (const Case& c : cases) {
        GridOptions o = BaseOptions(Data(), Grid());
        // 83 columns by 71 rows.
        o.Columns = 83;
        o.Rows = 71;
        o.XMax = o.YMax = 100;
        o.OptimiseSpeed = c.optimise;
        o.UseGradients = c.gradients;
        o.SlopeAspect = c.slopeAspect;
        o.ValueOnly = c.valueOnly;
        o.Extrapolate = c.extrapolate;
        o.TriangularGrid = c.triangular;
        o.RowDirection = c.rowDirection;
        // Scale 2 in one case changes the numbers written without changing the points.
        o.XScale = o.YScale = o.ZScale = c.scale;
        // An empty string in the table keeps that format's default.
        if (*c.value) SetFormat(o.FormatValue, sizeof o.FormatValue, c.value);
        if (*c.valueAspectSlope)
            SetFormat(o.FormatValueAspectSlope, sizeof o.FormatValueAspectSlope, c.valueAspectSlope);
        if (*c.xyz) SetFormat(o.FormatXYZOut, sizeof o.FormatXYZOut, c.xyz);
        if (*c.xyzAspectSlope) SetFormat(o.FormatXYZAspectSlope, sizeof o.FormatXYZAspectSlope, c.xyzAspectSlope);
        for (int threads : {1, 0}) {
            RunResult r;
            // Runs once with one thread and once with every core. Both must give the same length
            // and checksum.
            const std::string text = GridTextWithThreads(o, scattered, false, threads, &r);
            EXPECT_EQ(r.text, "") << c.what;
            EXPECT_EQ(text.size(), c.length) << c.what << " threads " << threads;
            EXPECT_EQ(Fnv1a(text), c.checksum) << c.what << " threads " << threads;
        }
    }
}

// Node lines written without printf carry the bytes printf writes: exact
// ties rounded to even, signs of zero and of values that round to zero,
// widths and the left flag, and values and formats printf alone handles.
TEST(GridderMakeGrid, LinesAsPrintfWritesThem) {
    // Edge values: both zeros, exact ties, values that round to zero, the null value -1001, very
    // large and very small magnitudes, NaNs of both signs and infinities.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1e-5, -1e-5,
                                  -0.00004999, 0.00005, 0.00015, 0.00025, 123456.78125, -1001, 1e15 + 0.5,
                                  1e22, -1.7976931348623157e308, 4.9e-324, 2.675, 1.0000500000000001,
                                  std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> spread(-5000, 5000);
    for (int i = 0; i < 5000; ++i) values.push_back(spread(gen));
    // Exact ties at every precision used below, and values beside them.
    for (int i = 0; i < 2000; ++i) {
        // Multiples of 1/32 are exact in binary, so at 4 or more decimals they can be exact ties.
        // For example, 1/32 = 0.03125 under "%12.4f" must round to even and give 0.0312.
        values.push_back((i - 1000) / 32.0);
        values.push_back((i - 1000) / 2.0);
        // The 1/2048 shift and the nextafter values lie just beside those ties and must round away
        // from them.
        values.push_back((i - 1000) / 32.0 + 1 / 2048.0);
        values.push_back(std::nextafter((i - 1000) / 32.0, 1e9));
    }
    // direct says whether LineFormat must write the format itself. Flags such as +, 0, space and
    // #, and the e and g conversions, are expected to go through printf.
    const struct {
        const char* format;
        bool direct;
    } formats[] = {{"%12.4f", true}, {"%8.3f", true}, {"%.0f", true}, {"%f", true}, {"%-11.5f|", true},
                   {"%lf", true}, {"%3.1f", true}, {"%12.4F", true}, {"%.17f", true}, {"x%%%12.4f%%", true},
                   {"%+12.4f", false}, {"%012.4f", false}, {"% .2f", false}, {"%#.0f", false},
                   {"%12.4e", false}, {"%g", false}};
    for (const auto& [f, direct] : formats) {
        gridder::LineFormat format;
        // Compiled for one value per line.
        format.Compile(f, 1);
        EXPECT_EQ(format.Direct(), direct) << f;
        for (double v : values) {
            char expect[600];
            // 600 bytes hold "%.17f" of -1.79e308: 309 integer digits, a sign, a point and 17
            // decimals.
            std::snprintf(expect, sizeof expect, f, v);
            std::string got;
            format.Append(got, &v);
            // ASSERT stops at the first differing value, so one bad rounding rule does not flood
            // the log.
            ASSERT_EQ(got, expect) << f << " " << v;
        }
    }
    // Several values in one line.
    gridder::LineFormat five;
    // Five values in one line, as in the coordinates-with-slope-and-aspect layout, still written
    // directly.
    five.Compile("%12.4f %12.4f %12.4f %8.3f %8.3f", 5);
    EXPECT_TRUE(five.Direct());
    // Values near rounding boundaries at 4 and 3 decimals, and a negative value that rounds to
    // zero.
    const double line[5] = {999.99995, -0.00005, 12.3456, 270.0005, 0.0005};
    char expect[200];
    std::snprintf(expect, sizeof expect, "%12.4f %12.4f %12.4f %8.3f %8.3f", line[0], line[1], line[2], line[3], line[4]);
    std::string got;
    five.Append(got, line);
    EXPECT_EQ(got, expect);
}

// The kept triangulation built in an order by place gives the bytes of the
// one built in index order, in every use of it: nodes, nodes whose
// neighbours are triangulated on their own, gradients and densities.
TEST(GridderFastPath, OrderByPlaceGivesTheIndexOrderBytes) {
    // 3000 scattered points, and a 41 x 51 row-by-row box with holes whose x values are nudged by
    // up to 0.01, so places are not exactly aligned.
    const std::vector<Point> scattered = RandomPoints(17, 3000, 0, 10, 0, 10, Hilly);
    std::vector<Point> rows; // as the editor writes a box: row by row, with holes
    for (int r = 0; r <= 40; ++r)
        for (int c = 0; c <= 50; ++c)
            if ((r * 31 + c * 17) % 5 != 0) rows.push_back({c * 0.2 + 0.01 * std::sin(r * c), r * 0.25, Hilly(c * 0.2, r * 0.25)});
    const RunCase cases[] = {
        {"nodes", &scattered, 1, 0, 0, 1, 0},
        {"nodes, per node", &scattered, 0, 0, 0, 0, 0},
        {"gradients, slope and aspect", &scattered, 1, 1, 1, 0, 0},
        {"densities", &scattered, 1, 0, 0, 1, 1},
        {"rows with holes", &rows, 1, 0, 1, 1, 0},
        {"rows with holes, gradients", &rows, 1, 1, 0, 1, 0},
    };
    for (const RunCase& c : cases) {
        const GridOptions o = CaseOptions(c, 57, 43);
        // The switch is process-wide. After this test, place-order building remains selected.
        gridder::SetPlaceOrderBuild(false);
        RunResult byIndex;
        // Both builds run on every core, so only the build order differs between a and b.
        const std::string a = GridTextWithThreads(o, *c.pts, c.choro, 0, &byIndex);
        gridder::SetPlaceOrderBuild(true);
        RunResult byPlace;
        const std::string b = GridTextWithThreads(o, *c.pts, c.choro, 0, &byPlace);
        EXPECT_EQ(byIndex.text, "") << c.what;
        EXPECT_EQ(byPlace.text, byIndex.text) << c.what;
        EXPECT_EQ(byIndex.grid.size(), 57u * 43u) << c.what;
        EXPECT_TRUE(a == b) << c.what;
        // On a mismatch, finds the first differing byte and prints 120 bytes of each file starting
        // 40 bytes before it.
        if (a != b) {
            size_t k = 0;
            while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
            ADD_FAILURE() << c.what << " at " << k << ": " << a.substr(k > 40 ? k - 40 : 0, 120) << " | " << b.substr(k > 40 ? k - 40 : 0, 120);
        }
    }
}
