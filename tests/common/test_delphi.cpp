#include "common/DelphiMath.h"
#include "common/DelphiRandom.h"
#include "common/NoiseTable.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace o4;

TEST(DelphiNumerics, RoundHalvesToEven) {
    struct Case { double in; int64_t out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {-2.6, -3}};
    for (auto c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
}

TEST(DelphiNumerics, CheckedConversionsRaise) {
    EXPECT_THROW(Round(std::nan("")), EInvalidOp);
    EXPECT_THROW(Trunc(INFINITY), EInvalidOp);
    EXPECT_THROW(Trunc32(3e9), EInvalidOp);
    EXPECT_EQ(Trunc32(-2147483648.0), INT32_MIN);
    EXPECT_THROW(CheckedAdd(INT32_MAX, 1), EIntOverflow);
    EXPECT_DOUBLE_EQ(Frac(-1.25), -0.25);
    EXPECT_EQ(Mod(-7, 3), -1);
}

TEST(DelphiRandom, SequenceAndNoiseTable) {
    InitNoiseTable();
    const int16_t first[] = {0, 1028, 28213, 6637, 8942};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(NoiseTable[i], first[i]) << i;
    for (int i = 0; i < 65536; ++i) ASSERT_TRUE(NoiseTable[i] >= 0 && NoiseTable[i] <= 32766);
    // The generator continues from the state after the 65536th draw.
    TDelphiRandom replay;
    for (int i = 0; i < 65536; ++i) replay.Random(32767);
    EXPECT_EQ(GlobalRandom().RandSeed, replay.RandSeed);
}
