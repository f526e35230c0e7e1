/*
 * Checks the Perlin gradient noise and its tables: how InitPerlin fills them from the global
 * random generator straight after InitNoiseTable, their layout, and the values of PerlinNoise2D,
 * PerlinSum and PerlinSumRoot. The fixture runs both initialisations before every test, in program
 * start-up order, so each test sees the tables as they are at start-up. One test replays the
 * generator with a private TDelphiRandom to tie table entries and the final seed to exact draw
 * positions.
 */
#include "view3d/math/Perlin.h"

#include "common/DelphiRandom.h"
#include "common/NoiseTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

using namespace o4;

namespace {
// The program's start-up order: value-noise table, then the Perlin tables.
class PerlinTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitNoiseTable();
        InitPerlin();
    }
};

// Produces one gradient component: a draw below 65536 is reduced to -256..255 and divided by 256.
// For example, a draw of 300 gives (300 % 512 - 256) / 256 = 0.171875.
double Draw(TDelphiRandom& r) { return (r.Random(65536) % 512 - 256) / 256.0; }
} // namespace

TEST_F(PerlinTest, TablesFollowTheValueNoiseDraws) {
    // Replay the draws of the first entry from where the value-noise table
    // leaves the generator.
    TDelphiRandom r;
    // Only the number of these draws matters; their values are discarded and serve to move the
    // seed forward.
    for (int i = 0; i < 65536; ++i) r.Random(32767);
    // The first entry takes one 1D gradient, then two 2D components scaled to unit length, then
    // three 3D components divided by their Euclidean length.
    const double g1 = Draw(r);
    const double gx = Draw(r), gy = Draw(r);
    const double hx = Draw(r), hy = Draw(r), hz = Draw(r);
    const TPerlinTables& t = PerlinTables();
    EXPECT_DOUBLE_EQ(t.Grad1[0], g1);
    EXPECT_DOUBLE_EQ(t.Grad2[0][0], gx / std::hypot(gx, gy));
    EXPECT_DOUBLE_EQ(t.Grad2[0][1], gy / std::hypot(gx, gy));
    const double l3 = std::sqrt(hx * hx + hy * hy + hz * hz);
    EXPECT_DOUBLE_EQ(t.Grad3[0][2], hz / l3);

    // 256 entries of six draws each, then 255 swaps.
    for (int i = 6; i < 256 * 6 + 255; ++i) r.Random(1);
    // Random(1) still advances the seed once per call. Equal seeds therefore show that the setup
    // draws exactly 256 x 6 + 255 numbers.
    EXPECT_EQ(GlobalRandom().RandSeed, r.RandSeed);
}

TEST_F(PerlinTest, TablesAreAPermutationWithRepeatedTail) {
    const TPerlinTables& t = PerlinTables();
    // 256 distinct values running from 0 to 255 make P[0..255] a permutation.
    std::set<int> values(t.P, t.P + 256);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 255);
    // Entries 256..513 repeat entries 0..257, in P and in both gradient tables checked here.
    for (int i = 0; i < 258; ++i) {
        EXPECT_EQ(t.P[256 + i], t.P[i]) << i;
        EXPECT_EQ(t.Grad2[256 + i][1], t.Grad2[i][1]) << i;
        EXPECT_EQ(t.Grad3[256 + i][0], t.Grad3[i][0]) << i;
    }
    // Every 2D gradient has length 1 to within 1e-12.
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(std::hypot(t.Grad2[i][0], t.Grad2[i][1]), 1.0, 1e-12) << i;
}

TEST_F(PerlinTest, SameTablesAtEveryStart) {
    const TPerlinTables first = PerlinTables();
    const double n = PerlinNoise2D({12.3, -4.56});
    GlobalRandom().RandSeed = 777; // whatever ran before
    InitNoiseTable();
    InitPerlinTables();
    // A byte comparison of the whole table struct. Rebuilding after the seed was set to 777
    // reproduces the tables exactly, so they do not depend on the seed left by earlier code.
    EXPECT_EQ(std::memcmp(&first, &PerlinTables(), sizeof first), 0);
    EXPECT_EQ(PerlinNoise2D({12.3, -4.56}), n);
}

TEST_F(PerlinTest, ZeroAtWholeNumberedPoints) {
    const TDoublePoint points[] = {{0, 0}, {1, 0}, {-3, 7}, {255, 256}, {-5000, 12}, {1e6, -1e6},
                                   {4294967296.0, 3}, {1e15, -1e17}, {-1e300, 1e300}};
    // The noise must be exactly 0 at each whole-numbered point, including 2^32, 1e17 and -1e300.
    for (const TDoublePoint& p : points) EXPECT_EQ(PerlinNoise2D(p), 0.0) << p.X << "," << p.Y;
}

TEST_F(PerlinTest, FiniteAndBoundedEverywhere) {
    double largest = 0;
    bool nonZero = false;
    for (double x = -20; x < 20; x += 0.173)
        for (double y = -3; y < 3; y += 0.291) {
            const double n = PerlinNoise2D({x, y});
            largest = std::max(largest, std::fabs(n));
            nonZero |= n != 0.0;
        }
    EXPECT_TRUE(nonZero);
    // |n| stays below 1 everywhere on the sampled 40 by 6 area.
    EXPECT_LT(largest, 1.0);
    // Far and non-finite inputs stay defined.
    const TDoublePoint odd[] = {{3e9 + 0.5, 0.25}, {-3e9 - 0.5, 0.25}, {1e18, 0.5}, {0.5, -1e300},
                                {NAN, 0.5}, {INFINITY, 0.5}, {0.5, -INFINITY}};
    for (const TDoublePoint& p : odd) EXPECT_TRUE(std::isfinite(PerlinNoise2D(p))) << p.X << "," << p.Y;
    // A NaN coordinate gives exactly 0, not merely a finite value.
    EXPECT_EQ(PerlinNoise2D({NAN, 0.5}), 0.0);
    // The lattice repeats every 256 cells, also beyond the 32-bit range.
    EXPECT_DOUBLE_EQ(PerlinNoise2D({0.375 + 256.0 * (1 << 24) * 1024, 0.625}), PerlinNoise2D({0.375, 0.625}));
}

TEST_F(PerlinTest, SumTermCounts) {
    const TDoublePoint v{0.37, 1.91};
    const double n1 = PerlinNoise2D(v);
    const double n2 = PerlinNoise2D({v.X * 1.7, v.Y * 1.7});
    const double n3 = PerlinNoise2D({v.X * 1.7 * 1.7, v.Y * 1.7 * 1.7});
    // PerlinSum adds octaves at frequencies 1, 1.7, 1.7^2 and so on, dividing each by its
    // frequency, while the frequency stays within the limit; PerlinSumRoot divides by the square
    // root instead. A limit below 1, negative or NaN adds no term, and 1.69 still adds only the
    // first.
    struct Case { double limit, sum, root; } cases[] = {
        {0.99, 0, 0},
        {-5, 0, 0},
        {NAN, 0, 0},
        {1.0, n1, n1},
        {1.69, n1, n1},
        {1.7, n1 + n2 / 1.7, n1 + n2 / std::sqrt(1.7)},
        {2.89, n1 + n2 / 1.7 + n3 / (1.7 * 1.7), n1 + n2 / std::sqrt(1.7) + n3 / 1.7},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PerlinSum(v, c.limit), c.sum) << c.limit;
        EXPECT_DOUBLE_EQ(PerlinSumRoot(v, c.limit), c.root) << c.limit;
    }
    // An unbounded limit ends once the frequency overflows.
    EXPECT_TRUE(std::isfinite(PerlinSum(v, INFINITY)));
    EXPECT_TRUE(std::isfinite(PerlinSumRoot(v, std::numeric_limits<double>::max())));
}
