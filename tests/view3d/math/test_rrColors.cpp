/*
 * Checks the conversions between HLS and RGB triples whose components lie in 0..1, including the
 * range checks that throw EColorConv. Hue is a fraction of the colour circle, so 1/3 is green and
 * 2/3 is blue. The cases cover primaries, greys, black and white, plus a round trip over a 9 x 9 x
 * 9 grid of RGB values. Each conversion reads three doubles and writes three into the caller's
 * array.
 */
#include "view3d/math/rrColors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace o4;

namespace {
// Holds one colour triple; the conversions read from and write to the array v.
struct Triple {
    double v[3];
};
} // namespace

TEST(ColourConversion, HLS2RGB) {
    // Hue 0 and hue 1 both give red, and saturation 0 gives a grey equal to the luminance.
    // Luminance 0 or 1 gives black or white whatever the hue and saturation; luminance 0.75
    // lightens red to (1, 0.5, 0.5).
    struct Case { Triple hls, rgb; } cases[] = {
        {{0, 0.5, 1}, {1, 0, 0}},           {{1, 0.5, 1}, {1, 0, 0}},
        {{1.0 / 3, 0.5, 1}, {0, 1, 0}},     {{2.0 / 3, 0.5, 1}, {0, 0, 1}},
        {{1.0 / 6, 0.5, 1}, {1, 1, 0}},     {{0.5, 0.5, 1}, {0, 1, 1}},
        {{0, 0.75, 1}, {1, 0.5, 0.5}},      {{0, 0.25, 1}, {0.5, 0, 0}},
        {{0.3, 0.4, 0}, {0.4, 0.4, 0.4}},   {{5.0 / 6, 0.5, 0.5}, {0.75, 0.25, 0.75}},
        {{0.7, 0, 0.3}, {0, 0, 0}},         {{0.2, 0, 1}, {0, 0, 0}},
        {{0.7, 1, 0.3}, {1, 1, 1}},         {{0.2, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // The -1 values show that every component is written.
        double rgb[3] = {-1, -1, -1};
        HLS2RGB(c.hls.v, rgb);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], c.rgb.v[k], 1e-12) << c.hls.v[0] << " " << c.hls.v[1] << " " << c.hls.v[2] << " k=" << k;
    }
}

TEST(ColourConversion, RGB2HLS) {
    // A grey comes back with hue and saturation 0, black as (0, 0, 0) and white as (0, 1, 0).
    // Pure, dark and light red all come back with hue 1, not 0.
    struct Case { Triple rgb, hls; } cases[] = {
        {{0.5, 0.5, 0.5}, {0, 0.5, 0}},       {{0.2, 0.2, 0.2}, {0, 0.2, 0}},
        {{1, 0, 0}, {1, 0.5, 1}},             {{0, 0, 1}, {2.0 / 3, 0.5, 1}},
        {{0, 1, 0}, {1.0 / 3, 0.5, 1}},       {{1, 1, 0}, {1.0 / 6, 0.5, 1}},
        {{0, 1, 1}, {0.5, 0.5, 1}},           {{1, 0, 1}, {5.0 / 6, 0.5, 1}},
        {{0.5, 0, 0}, {1, 0.25, 1}},          {{1, 0.5, 0.5}, {1, 0.75, 1}},
        {{0.75, 0.25, 0.75}, {5.0 / 6, 0.5, 0.5}}, {{0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        double hls[3] = {-1, -1, -1};
        RGB2HLS(c.rgb.v, hls);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(hls[k], c.hls.v[k], 1e-12) << c.rgb.v[0] << " " << c.rgb.v[1] << " " << c.rgb.v[2] << " k=" << k;
    }
}

TEST(ColourConversion, RoundTrip) {
    for (double r = 0; r <= 1.0; r += 0.125)
        for (double g = 0; g <= 1.0; g += 0.125)
            for (double b = 0; b <= 1.0; b += 0.125) {
                const double rgb[3] = {r, g, b};
                double hls[3], back[3];
                RGB2HLS(rgb, hls);
                // Every HLS component stays within 0..1, so passing the result back to HLS2RGB
                // clears its range checks.
                for (double x : hls) EXPECT_TRUE(x >= 0 && x <= 1);
                HLS2RGB(hls, back);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], rgb[k], 1e-9) << r << " " << g << " " << b;
            }
}

TEST(ColourConversion, OutOfRangeRaisesAndChangesNothing) {
    // The first out-of-range component decides the message, so (2, 2, 2) reports hue and (0.5, 3,
    // -3) reports green rather than blue. NaN and infinity fail the check just like out-of-range
    // values.
    struct Case { bool toRgb; Triple in; const char* message; } cases[] = {
        {true, {1.5, 0.5, 0.5}, "HLS2RGB: 0 <= Hue value <= 1 required"},
        {true, {0.5, -0.1, 0.5}, "HLS2RGB: 0 <= Luminance value <= 1 required"},
        {true, {0.5, 0.5, 2}, "HLS2RGB: 0 <= Saturation value <= 1 required"},
        {true, {2, 2, 2}, "HLS2RGB: 0 <= Hue value <= 1 required"},
        {true, {NAN, 0.5, 0.5}, "HLS2RGB: 0 <= Hue value <= 1 required"},
        {false, {1.2, 0, 0}, "RGB2HLS: 0 <= Red value <= 1 required"},
        {false, {0, -1e-9, 0}, "RGB2HLS: 0 <= Green value <= 1 required"},
        {false, {0, 0, INFINITY}, "RGB2HLS: 0 <= Blue value <= 1 required"},
        {false, {0.5, 3, -3}, "RGB2HLS: 0 <= Green value <= 1 required"},
    };
    for (const Case& c : cases) {
        // The values 7, 8 and 9 show that a refused conversion writes no component, not even for
        // inputs whose first component passed its check.
        double out[3] = {7, 8, 9};
        try {
            if (c.toRgb)
                HLS2RGB(c.in.v, out);
            else
                RGB2HLS(c.in.v, out);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const EColorConv& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[1], 8);
        EXPECT_EQ(out[2], 9);
    }
}
