/*
 * Converts colours between HLS and RGB, both with components 0..1. Hue is handled as a walk around
 * a hexagon of six corner colours, each a sign vector in -1..1. Both directions reject
 * out-of-range input with CheckUnit before writing any output, and clamp what they write to 0..1.
 */
#include "view3d/math/rrColors.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace o4 {

namespace {

// Also refuses NaN, which lies in no range.
void CheckUnit(const char* routine, const double (&v)[3], const char* const (&names)[3]) {
    // A NaN component fails both comparisons and so is refused.
    for (int k = 0; k < 3; ++k)
        if (!(v[k] >= 0.0 && v[k] <= 1.0))
            throw EColorConv(std::string(routine) + ": 0 <= " + names[k] + " value <= 1 required");
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The colour hexagon: red, yellow, green, cyan, blue, magenta.
constexpr double Corner[6][3] = {
    {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1},
};

} // namespace

void HLS2RGB(const double (&HLS)[3], double (&RGB)[3]) {
    CheckUnit("HLS2RGB", HLS, {"Hue", "Luminance", "Saturation"});
    const double H = HLS[0], L = HLS[1], S = HLS[2];
    // c is the hexagon corner at or below the hue and n is the next corner. For H = 0.25, h6 =
    // 1.5, so c = 1 (yellow), n = 2 (green), f = 0.5, and the blend is (0, 1, -1). H = 1 gives c =
    // 6 % 6 = 0 with f = 0, the same red as H = 0.
    const double h6 = 6.0 * H;
    const int c = static_cast<int>(h6) % 6, n = (c + 1) % 6;
    const double f = h6 - std::trunc(h6);
    for (int k = 0; k < 3; ++k) {
        // v lies in -S..S. Above L = 0.5 it moves the colour toward white, at or below it toward
        // black. For L = 0.75, v = -1 gives 0.5 and v = 1 gives 1.
        const double v = (Corner[c][k] + f * (Corner[n][k] - Corner[c][k])) * S;
        RGB[k] = Clamp01(L > 0.5 ? L + (1.0 - L) * v : L * (v + 1.0));
    }
}

void RGB2HLS(const double (&RGB)[3], double (&HLS)[3]) {
    CheckUnit("RGB2HLS", RGB, {"Red", "Green", "Blue"});
    double m = 0.0;
    int far = 0; // first channel farthest from 0.5
    for (int k = 0; k < 3; ++k) {
        // Distance of each channel from mid grey, 0..1. On ties the first channel is kept as far.
        const double a = std::fabs(2.0 * RGB[k] - 1.0);
        if (a > m) {
            m = a;
            far = k;
        }
    }
    // Every channel is within about 0.5e-8 of 0.5, so the result is mid grey with no hue.
    if (m < 1e-8) {
        HLS[0] = 0.0;
        HLS[1] = 0.5;
        HLS[2] = 0.0;
        return;
    }
    const double mx = std::max({RGB[0], RGB[1], RGB[2]});
    const double mn = std::min({RGB[0], RGB[1], RGB[2]});
    // The channels are practically equal, so the result is a grey of that level with hue 0.
    if (mx - mn < 0.5e-8 * m) {
        HLS[0] = 0.0;
        HLS[1] = RGB[0];
        HLS[2] = 0.0;
        return;
    }
    const bool dark = RGB[far] < 0.5;
    const double L = (mx + mn) / 2.0;
    // Chooses between the dark and light saturation formulas by the farthest channel's side of
    // 0.5, not by L.
    const double S = dark ? (mx - mn) / (mx + mn) : (mx - mn) / (2.0 - mx - mn);
    // Channels rescaled to -1..1; q is the lowest channel (in the dark case
    // the farthest one, which is the first lowest).
    double s[3];
    // Rescales so the lowest channel becomes -1 and the highest +1.
    for (int k = 0; k < 3; ++k) s[k] = 2.0 * (RGB[k] - mn) / (mx - mn) - 1.0;
    const int q = dark ? far : static_cast<int>(std::min_element(RGB, RGB + 3) - RGB);
    const double r = s[0], g = s[1], b = s[2];
    double c;
    // Picks the hue sector from the lowest channel q and which of the other two is larger. Pure
    // red (1, 0, 0) is not dark, so q = 1 (green, the first lowest). Blue is not above red, so c =
    // 6 - (b + 1) / 2 = 6 - 0 = 6, and the hue is 1.0.
    if (q == 0)
        c = RGB[1] > RGB[2] ? (b + 1.0) / 2.0 + 2.0 : 4.0 - (g + 1.0) / 2.0;
    else if (q == 1)
        c = RGB[2] > RGB[0] ? (r + 1.0) / 2.0 + 4.0 : 6.0 - (b + 1.0) / 2.0;
    else
        c = RGB[0] > RGB[1] ? (g + 1.0) / 2.0 : 2.0 - (r + 1.0) / 2.0;
    HLS[0] = Clamp01(c / 6.0);
    HLS[1] = Clamp01(L);
    HLS[2] = Clamp01(S);
}

} // namespace o4
