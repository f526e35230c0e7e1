// The height colour ramp: its default table and "config.ini".
#include "common/ColorRamp.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using namespace o4;

namespace {
struct TRgb {
    int R, G, B;
};
} // namespace

TEST(ColorRamp, DefaultEntriesAreTheTableColours) {
    const TRgb table[TColorRamp::EntryCount] = {{100, 130, 160}, {91, 113, 85},   {110, 149, 77},
                                                {182, 201, 116}, {206, 219, 129}, {255, 255, 156},
                                                {231, 217, 132}, {183, 143, 84},  {178, 145, 104},
                                                {173, 147, 125}, {187, 188, 191}, {255, 255, 255}};
    TColorRamp ramp;
    for (int i = 0; i < TColorRamp::EntryCount; ++i) {
        const TRampColor& c = i == 0 ? ramp.Water() : ramp.Entry(i - 1);
        EXPECT_FLOAT_EQ(c.R * 255, table[i].R) << TColorRamp::Keys[i];
        EXPECT_FLOAT_EQ(c.G * 255, table[i].G) << TColorRamp::Keys[i];
        EXPECT_FLOAT_EQ(c.B * 255, table[i].B) << TColorRamp::Keys[i];
    }
}

TEST(ColorRamp, ConfigFileReplacesOnlyTheKeysItHolds) {
    const QString file = o4test::WriteFile("config.ini", "[Colors]\n050=255\nWATER=16711680\n");
    TColorRamp ramp;
    ramp.LoadColorRamp(file);
    EXPECT_FLOAT_EQ(ramp.Entry(5).R, 1.0f);
    EXPECT_FLOAT_EQ(ramp.Entry(5).G, 0.0f);
    EXPECT_FLOAT_EQ(ramp.Water().B, 1.0f);
    EXPECT_FLOAT_EQ(ramp.Entry(4).B * 255, 156.0f);
    ramp.LoadColorRamp(o4test::ProgramDir() + "missing.ini");
    EXPECT_FLOAT_EQ(ramp.Entry(5).R * 255, 231.0f);
}
