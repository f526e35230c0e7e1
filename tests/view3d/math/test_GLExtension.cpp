/*
 * Checks GLExtension's small vector, colour, angle, rounding, floating-point and noise-table
 * helpers against hand-worked values. Each TEST calls the helpers directly with fixed inputs and
 * compares the results. The tests share only the floating-point environment and the global random
 * generator, which the PreCalcNoise tests set and read. The noise-table tests rebuild the expected
 * entries from NoiseValue3D over a 65 by 65 grid. They then check how FillPreCalcNoise and
 * ScaleNoiseTable scale the table and what mean they return.
 */
#include "view3d/math/GLExtension.h"

#include "common/DelphiRandom.h"
#include "view3d/math/noise32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <cmath>
#include <limits>

using namespace o4;

namespace {
// Compares each component within tol. The default of 1e-6 suits values near 1; callers pass 0
// where an exact match is wanted, such as a zero vector or a clamped component.
void ExpectVec3(TVec3 v, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(v.X, x, tol);
    EXPECT_NEAR(v.Y, y, tol);
    EXPECT_NEAR(v.Z, z, tol);
}
} // namespace

TEST(VectorHelpers, ConstructorsKeepOrder) {
    const TVec3 eye = MakeVec3(0, 30, 135);
    EXPECT_EQ(eye.X, 0.0f);
    EXPECT_EQ(eye.Y, 30.0f);
    EXPECT_EQ(eye.Z, 135.0f);
    const TVec4 v = Vec3ToVec4(eye, 0.5f);
    EXPECT_EQ(v.W, 0.5f);
    // Vec4ToVec3 drops W, so the 4 at index 3 must reach no component; the zero tolerance makes
    // the check exact.
    ExpectVec3(Vec4ToVec3(MakeVec4(1, 2, 3, 4)), 1, 2, 3, 0);
}

TEST(VectorHelpers, ColoursAreRedInTheLowestByte) {
    // 0x00FF8000 has 0x00 in the lowest byte, 0x80 in the next and 0xFF above it, which gives red
    // 0, green 128/255 and blue 1.
    ExpectVec3(ColorToVec3(0x00FF8000), 0.0f, 128.0f / 255.0f, 1.0f);
    ExpectVec3(ColorToVec3(0x000000FF), 1.0f, 0.0f, 0.0f);
    const TVec4 c = ColorToVec4(0x00FFFFFF);
    EXPECT_FLOAT_EQ(c.X, 1.0f);
    EXPECT_FLOAT_EQ(c.W, 1.0f);
    // Both inputs have a zero top byte, yet W is 1 in each case, so that byte does not turn into a
    // zero alpha.
    EXPECT_FLOAT_EQ(ColorToVec4(0).W, 1.0f);
}

TEST(VectorHelpers, ArithmeticAndClamps) {
    const TVec3 a{1, 2, 3}, b{0.5f, -1, 2};
    ExpectVec3(AddVec3(a, b), 1.5f, 1, 5);
    ExpectVec3(SubVec3(a, b), 0.5f, 3, 1);
    TVec3 v = a;
    // Adding b and then subtracting it returns exactly to a for these values, so doubling
    // afterwards must give (2, 4, 6).
    AddVec3InPlace(v, b);
    SubVec3InPlace(v, b);
    ScaleVec3InPlace(v, 2.0);
    ExpectVec3(v, 2, 4, 6);
    ExpectVec3(ScaleVec3(a, -0.5), -0.5f, -1, -1.5f);
    ExpectVec3(ScaleVec3Safe(a, 3.0), 3, 6, 9);
    // ScaleColor4 scales only the colour channels: X is 0.2 x 0.5 = 0.1, while W keeps 0.7.
    const TVec4 c = ScaleColor4({0.2f, 0.4f, 0.6f, 0.7f}, 0.5);
    EXPECT_FLOAT_EQ(c.X, 0.1f);
    EXPECT_FLOAT_EQ(c.Z, 0.3f);
    EXPECT_FLOAT_EQ(c.W, 0.7f);

    // DotClamped limits the dot product to 0..1, and AbsDotClamped takes its absolute value first.
    // In the last row the dot product of -2 gives 0 and 1.
    struct Case { TVec3 a, b; float dot, clamped, absClamped; } cases[] = {
        {{1, 0, 0}, {0.5f, 0, 0}, 0.5f, 0.5f, 0.5f},
        {{1, 0, 0}, {-0.5f, 0, 0}, -0.5f, 0.0f, 0.5f},
        {{2, 0, 0}, {0, 0, 0}, 0.0f, 0.0f, 0.0f},
        {{2, 1, 0}, {1, 1, 0}, 3.0f, 1.0f, 1.0f},
        {{-2, 0, 0}, {1, 1, 0}, -2.0f, 0.0f, 1.0f},
    };
    for (const Case& k : cases) {
        EXPECT_FLOAT_EQ(DotVec3(k.a, k.b), k.dot);
        EXPECT_FLOAT_EQ(DotClamped(k.a, k.b), k.clamped);
        EXPECT_FLOAT_EQ(AbsDotClamped(k.a, k.b), k.absClamped);
    }
    // Each component is clamped to 0..1, so -1 becomes 0 and 7 becomes 1; the comparison is exact.
    ExpectVec3(ClampVec3({-1, 0.5f, 7}), 0, 0.5f, 1, 0);
    // Averages the four corners component by component: x is (0+4+4+0)/4 = 2, y is (0+0+4+4)/4 = 2
    // and z is 8/4 = 2.
    ExpectVec3(AveragePoint4({0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 8}), 2, 2, 2);
}

TEST(VectorHelpers, LerpWeightsTheFirstArgumentByT) {
    const TVec3 a{1, 2, 3}, b{3, 6, 9};
    // t weights a, so t = 1 returns a and t = 0 returns b. At t = 0.25, x is 0.25 x 1 + 0.75 x 3 =
    // 2.5.
    ExpectVec3(LerpVec3(a, b, 1.0), 1, 2, 3);
    ExpectVec3(LerpVec3(a, b, 0.0), 3, 6, 9);
    ExpectVec3(LerpVec3(a, b, 0.25), 2.5f, 5, 7.5f);
    // At t = 0.75, X is 0.75 x 0 + 0.25 x 1 = 0.25 and W is 0.75 x 1 + 0.25 x 0 = 0.75.
    const TVec4 c = LerpVec4({0, 0, 0, 1}, {1, 1, 1, 0}, 0.75);
    EXPECT_FLOAT_EQ(c.X, 0.25f);
    EXPECT_FLOAT_EQ(c.W, 0.75f);
}

TEST(VectorHelpers, NormalizeAndTriangleNormal) {
    ExpectVec3(NormalizeVec3({3, 4, 0}), 0.6f, 0.8f, 0);
    // A zero vector normalises to zero rather than NaN, and the zero tolerance makes this exact.
    ExpectVec3(NormalizeVec3({0, 0, 0}), 0, 0, 0, 0);
    // (P1 - P2) x (P2 - P3) for a counter-clockwise triangle in the xz plane.
    ExpectVec3(TriangleNormal({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), 0, -1, 0);
    // Swapping the last two points reverses the winding and so flips the normal to +y.
    ExpectVec3(TriangleNormal({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), 0, 1, 0);
    // Collinear or coincident points must give a normal whose components are exactly zero, with no
    // small rounding residue.
    struct Case { const char* what; TVec3 p1, p2, p3; } degenerate[] = {
        {"points on a line", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
        {"points on an axis", {-3, 0, 0}, {1, 0, 0}, {5, 0, 0}},
        {"equal points", {1.5f, 2, -7}, {1.5f, 2, -7}, {1.5f, 2, -7}},
        {"two equal points", {1, 2, 3}, {1, 2, 3}, {4, 0, 1}},
    };
    for (const Case& c : degenerate) {
        const TVec3 n = TriangleNormal(c.p1, c.p2, c.p3);
        EXPECT_EQ(n.X, 0.0f) << c.what;
        EXPECT_EQ(n.Y, 0.0f) << c.what;
        EXPECT_EQ(n.Z, 0.0f) << c.what;
    }
}

TEST(AngleHelpers, CartesianToSpherical) {
    // Azimuth is measured in the xz plane from +x towards +z, and the polar angle from +y, both in
    // degrees. The zero vector gives all three outputs as 0.
    struct Case { TVec3 v; double azimuth, polar, radius; } cases[] = {
        {{0, 0, 0}, 0, 0, 0},       {{1, 0, 0}, 0, 90, 1},     {{0, 0, 1}, 90, 90, 1},
        {{0, 1, 0}, 0, 0, 1},       {{0, -2, 0}, 0, 180, 2},   {{-1, 0, 0}, 180, 90, 1},
        {{0, 0, -3}, -90, 90, 3},   {{1, 1, 1}, 45, std::acos(1 / std::sqrt(3.0)) * 180 / M_PI, std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        // Starting each output at -1 shows that every output is written, even for the zero vector.
        double a = -1, p = -1, r = -1;
        CartesianToSpherical(c.v, a, p, r);
        EXPECT_NEAR(a, c.azimuth, 1e-9) << c.v.X << "," << c.v.Y << "," << c.v.Z;
        EXPECT_NEAR(p, c.polar, 1e-9) << c.v.X << "," << c.v.Y << "," << c.v.Z;
        EXPECT_NEAR(r, c.radius, 1e-6) << c.v.X << "," << c.v.Y << "," << c.v.Z;
    }
    // Vectors along +-Y whose y / radius rounds past 1 still give a number.
    for (float y : {1.0f, 3.0e38f, -7.1f}) {
        double a, p, r;
        // The y values include 3.0e38, close to the largest float, and a negative value, which
        // must give a polar angle of 180 degrees.
        CartesianToSpherical({1e-30f, y, 0}, a, p, r);
        EXPECT_FALSE(std::isnan(p));
        EXPECT_NEAR(p, y > 0 ? 0.0 : 180.0, 1e-6);
    }
}

TEST(AngleHelpers, SphericalRoundTrip) {
    struct Case { double a, b, r; } cases[] = {
        {0, 90, 1}, {90, 45, 10}, {-135, 120, 2.5}, {179, 1, 100}, {-30, 179, 0.5}, {10, 60, 500},
    };
    for (const Case& c : cases) {
        // The round trip must recover each angle to within 1e-3 degrees and the radius to a
        // relative 1e-4. Polar angles of 1 and 179 keep the vector close to the y axis.
        const TVec3 v = SphericalToCartesian(c.a, c.b, c.r);
        double a, b, r;
        CartesianToSpherical(v, a, b, r);
        EXPECT_NEAR(a, c.a, 1e-3) << c.a << " " << c.b;
        EXPECT_NEAR(b, c.b, 1e-3) << c.a << " " << c.b;
        EXPECT_NEAR(r, c.r, 1e-4 * c.r) << c.a << " " << c.b;
    }
    ExpectVec3(SphericalToCartesian(0, 90, 2), 2, 0, 0);
    ExpectVec3(SphericalToCartesian(90, 90, 2), 0, 0, 2);
    // At polar angle 0 the vector lies on +y whatever the azimuth, here 33.
    ExpectVec3(SphericalToCartesian(33, 0, 2), 0, 2, 0);
}

TEST(AngleHelpers, PolarAngle2D) {
    // The 2D angle is measured from +Y towards +X in degrees: (1, 0) gives 90, (0, -2) gives 180
    // and (-1, -1) gives -135.
    struct Case { TVec2 p; double angle, radius; } cases[] = {
        {{1, 0}, 90, 1}, {{-1, 0}, -90, 1}, {{0, -2}, 180, 2}, {{0, 3}, 0, 3},
        {{1, 1}, 45, std::sqrt(2.0)}, {{-1, -1}, -135, std::sqrt(2.0)},
        {{0, 0}, 0, 0}, // no direction: angle 0
    };
    for (const Case& c : cases) {
        double a = -1, r = -1;
        PolarAngle2D(c.p, a, r);
        EXPECT_NEAR(a, c.angle, 1e-9) << c.p.X << "," << c.p.Y;
        EXPECT_NEAR(r, c.radius, 1e-9) << c.p.X << "," << c.p.Y;
    }
}

TEST(AngleHelpers, RoundToPointHalvesToEven) {
    // Halves round to the nearest even integer, so 2.5 gives 2 and -1.5 gives -2. A NaN, infinite
    // or out-of-int-range coordinate turns the whole point into (0, 0), even when the other
    // coordinate is valid.
    struct Case { double x, y; int px, py; } cases[] = {
        {2.5, 3.5, 2, 4}, {0.5, 1.5, 0, 2}, {-0.5, -1.5, 0, -2}, {-2.5, 2.49, -2, 2}, {7.51, -7.51, 8, -8},
        // failures give (0, 0)
        {NAN, 1, 0, 0}, {1, INFINITY, 0, 0}, {3e9, 1, 0, 0}, {1, -3e9, 0, 0},
    };
    for (const Case& c : cases) {
        const QPoint p = RoundToPoint(MakeDoublePoint(c.x, c.y));
        EXPECT_EQ(p.x(), c.px) << c.x << "," << c.y;
        EXPECT_EQ(p.y(), c.py) << c.x << "," << c.y;
    }
}

TEST(FloatingPoint, MaskedExceptionsGiveInfinities) {
    // The divide-by-zero trap is enabled first, so the check shows that MaskFPUExceptions switches
    // off traps that were on; it must also leave rounding to nearest.
    feenableexcept(FE_DIVBYZERO);
    MaskFPUExceptions();
    EXPECT_EQ(fegetexcept(), 0);
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    volatile double zero = 0.0;
    // volatile forces the division to happen at run time, so it really sets the flag. With traps
    // masked it yields infinity instead of a signal.
    EXPECT_TRUE(std::isinf(1.0 / zero));
    EXPECT_NE(fetestexcept(FE_DIVBYZERO), 0);
    // ClearFPUExceptions resets the sticky flags that the division left set.
    ClearFPUExceptions();
    EXPECT_EQ(fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
}

TEST(PreCalcNoise, ScaleOneLeavesLargestEntryOne) {
    // static keeps the 65 x 65 floats off the stack.
    static float table[65][65];
    const double mean = FillPreCalcNoise(123456, table, 1.0);
    double sum = 0, mx = 0, mn = 1;
    for (auto& row : table)
        for (float v : row) {
            sum += v;
            mx = std::max<double>(mx, v);
            mn = std::min<double>(mn, v);
        }
    // With scale 1 the largest entry becomes exactly 1. The returned mean is the plain average
    // over all 65 x 65 = 4225 entries.
    EXPECT_EQ(mx, 1.0);
    EXPECT_GE(mn, 0.0);
    EXPECT_DOUBLE_EQ(mean, sum / 4225);
    // Enough spread for the surface choice that reads it.
    EXPECT_GT(mean, 0.3);
    EXPECT_LT(mean, 0.8);
    EXPECT_LT(mn, 0.4);
}

TEST(PreCalcNoise, ScaleZeroKeepsRawValuesAndScaleMultiplies) {
    static float raw[65][65], scaled[65][65];
    FillPreCalcNoise(5, raw, 0.0);
    double mx = 0;
    for (int i = 0; i <= 64; ++i)
        for (int j = 0; j <= 64; ++j) {
            // Entry [i][j] samples the noise at (i/10, j/10) on the plane z = 2109, with 188 as
            // the second argument, so the grid spans 0..6.4 on both axes.
            const double p[3] = {i / 10.0, j / 10.0, 2109.0};
            ASSERT_EQ(raw[i][j], static_cast<float>(NoiseValue3D(p, 188.0))) << i << "," << j;
            mx = std::max<double>(mx, raw[i][j]);
        }
    FillPreCalcNoise(5, scaled, 2.5);
    // A non-zero scale multiplies every entry by scale / max, so the largest raw entry becomes
    // exactly 2.5.
    EXPECT_FLOAT_EQ(scaled[10][20], static_cast<float>(raw[10][20] * (2.5 / mx)));
    float smax = 0;
    for (auto& row : scaled)
        for (float v : row) smax = std::max(smax, v);
    EXPECT_FLOAT_EQ(smax, 2.5f);
}

TEST(PreCalcNoise, LeavesTheGeneratorAtTheSeedWithoutDrawing) {
    static float a[65][65], b[65][65];
    // The seeds include 0, -1 and INT32_MAX; -1 is expected back as its unsigned bit pattern.
    for (int32_t seed : {123456, 0, -1, INT32_MAX}) {
        // Setting 99 first shows that the seed is actually written. Any draw would move the
        // generator away from the seed, so equality also shows that no number was drawn.
        GlobalRandom().RandSeed = 99;
        FillPreCalcNoise(seed, a, 1.0);
        EXPECT_EQ(GlobalRandom().RandSeed, static_cast<uint32_t>(seed));
    }
    // The table does not depend on the seed.
    FillPreCalcNoise(1, a, 1.0);
    FillPreCalcNoise(2, b, 1.0);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST(PreCalcNoise, TableWithoutPositiveEntryStaysUnscaled) {
    // None of the tables has an entry above zero. The expected result is that every scale,
    // including 0, leaves the table unchanged and still returns a finite mean.
    struct Case { float fill; double scale; } cases[] = {{0.0f, 1.0}, {-0.25f, 1.0}, {-0.25f, 0.0}};
    for (const Case& c : cases) {
        static float t[65][65];
        for (auto& row : t)
            for (float& v : row) v = c.fill;
        // One entry differs from the rest, so any rescaling of the table would show up either
        // there or in the other entries.
        t[3][4] = c.fill * 2;
        const double mean = ScaleNoiseTable(t, c.scale);
        EXPECT_EQ(t[0][0], c.fill);
        EXPECT_EQ(t[3][4], c.fill * 2);
        EXPECT_FALSE(std::isnan(mean));
        // 4224 entries hold fill and one holds 2 x fill, so the sum is 4226 x fill and the mean is
        // 4226/4225 x fill; for -0.25 that is about -0.25006.
        EXPECT_NEAR(mean, c.fill * 4226.0 / 4225.0, 1e-9);
    }
}
