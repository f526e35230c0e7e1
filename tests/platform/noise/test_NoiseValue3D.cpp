/*
 * Checks NoiseValue3D, which takes a pointer to three coordinates and a frequency parameter. Equal
 * inputs must give bit-identical results, and every input, extreme and non-finite ones included,
 * must give a finite value from 0 to 1. The parameter must scale the point. The field must have
 * the spread, smoothness and seed dependence the tests name for the render tables.
 */
#include "platform/noise/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Packs the point into the three-element array the function reads.
double Noise(double x, double y, double z, double param) {
    const double p[3] = {x, y, z};
    return NoiseValue3D(p, param);
}
} // namespace

TEST(NoiseValue3D, SameArgumentsSameValue) {
    struct Case { double x, y, z, param; } cases[] = {
        {0.1, 0.2, 2109.0, 188.0}, {-3.75, 12.5, 0, 999}, {5e5, -7e4, 17, 555}, {1e-300, 0, 0, 100},
    };
    for (const Case& c : cases) {
        const double a = Noise(c.x, c.y, c.z, c.param);
        for (int i = 0; i < 3; ++i) {
            const double b = Noise(c.x, c.y, c.z, c.param);
            // memcmp rather than == so that even the sign of a zero or the bits of a NaN must
            // repeat.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.x;
        }
    }
}

TEST(NoiseValue3D, FiniteInUnitRangeForAnyInput) {
    constexpr double big = std::numeric_limits<double>::max();
    constexpr double tiny = std::numeric_limits<double>::denorm_min();
    // 13 values for x and for y times 5 parameters give 845 points, with values past the 32-bit
    // integer range and far past the 64-bit one.
    const double values[] = {0, -0.0, tiny, -tiny, 0.5, -1.5, 2147483648.0, -3e9, 1e17, -1e17, 1e300, -big, big};
    for (double x : values)
        for (double y : values)
            for (double param : {0.0, 188.0, -999.0, 1e300, big}) {
                const double n = Noise(x, y, 2109.0, param);
                ASSERT_TRUE(std::isfinite(n)) << x << " " << y << " " << param;
                ASSERT_GE(n, 0.0);
                ASSERT_LE(n, 1.0);
            }
    // Non-finite coordinates count as 0; no point at all gives 0.5.
    EXPECT_EQ(Noise(NAN, 1.25, 3, 100), Noise(0, 1.25, 3, 100));
    EXPECT_EQ(Noise(1.25, INFINITY, 3, 100), Noise(1.25, 0, 3, 100));
    EXPECT_TRUE(std::isfinite(Noise(1, 2, 3, NAN)));
    EXPECT_EQ(NoiseValue3D(nullptr, 188.0), 0.5);
}

TEST(NoiseValue3D, ParamIsTheFrequency) {
    // Param 0 flattens the noise to one value.
    for (double x : {-5.0, 0.3, 77.0}) EXPECT_EQ(Noise(x, x * 2, 9, 0.0), Noise(0, 0, 0, 0.0));
    // Doubling Param is the same as doubling the point.
    for (double x : {-5.0, 0.3, 77.7})
        for (double y : {0.11, -2.5}) EXPECT_EQ(Noise(x, y, 3, 376.0), Noise(2 * x, 2 * y, 6, 188.0));
    // The lattice repeats every 256 units after scaling; far points continue
    // the same pattern instead of degrading.
    const double period = 256.0 * (1 << 20);
    EXPECT_EQ(Noise(0.375 + period, 0.625, 4, 100), Noise(0.375, 0.625, 4, 100));
}

TEST(NoiseValue3D, CharacterOfTheRenderTables) {
    // The grid of the precalculated noise table.
    double sum = 0, sum2 = 0, lo = 1, hi = 0;
    for (int i = 0; i <= 64; ++i)
        for (int j = 0; j <= 64; ++j) {
            const double n = Noise(i / 10.0, j / 10.0, 2109.0, 188.0);
            sum += n;
            sum2 += n * n;
            lo = std::min(lo, n);
            hi = std::max(hi, n);
        }
    // 65 by 65 grid points make 4225; the standard deviation comes from the mean of squares minus
    // the squared mean.
    const double mean = sum / 4225, sd = std::sqrt(sum2 / 4225 - mean * mean);
    EXPECT_NEAR(mean, 0.5, 0.1);
    EXPECT_GT(sd, 0.12);
    EXPECT_LT(lo, 0.2);
    EXPECT_GT(hi, 0.8);

    // Displacement: continuous along the surface, and each seed its own.
    const double step = 1e-4;
    double maxJump = 0, seedDiff = 0;
    for (int i = 0; i < 2000; ++i) {
        const double x = i * 0.0371 - 30, z = i * 0.0213 - 20;
        // Neighbours 1e-4 apart must differ by under 0.05, while z 0 and z 1 act as separate seeds
        // that differ by more than 0.1 on average.
        maxJump = std::max(maxJump, std::fabs(Noise(x, z, 0, 999) - Noise(x + step, z, 0, 999)));
        seedDiff += std::fabs(Noise(x, z, 0, 999) - Noise(x, z, 1, 999));
    }
    EXPECT_LT(maxJump, 0.05);
    EXPECT_GT(seedDiff / 2000, 0.1);
}
