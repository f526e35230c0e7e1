/*
 * Computes the parts of the full render that run on the CPU. These are the axis and direction the
 * terrain quads are drawn in, a patch's texture size, a texel's colour shift in HLS space, the
 * mapping of view points back to grid coordinates and a depth-edge blend over read-back pixels.
 * The functions share no state, and only ViewToGrid writes to the scene.
 */
#include "FullRender.h"

#include "Utility.h"
#include "ViewScene.h"
#include "rrColors.h"

#include <algorithm>
#include <cmath>

namespace o4 {

TSurfaceOrder ChooseSurfaceOrder(TVec3 Eye, TVec3 Target, int32_t Columns, int32_t Rows) {
    const double dx = double(Eye.X) - Target.X, dz = double(Eye.Z) - Target.Z;
    TSurfaceOrder o;
    // The axis with the larger horizontal eye-to-target offset is the outer loop, and a tie goes
    // to Z. For example, eye X 10, Z 2 and target 0, 0 give |dz| 2 < |dx| 10, so columns go outer,
    // ascending, with Maximum Columns - 2.
    if (std::abs(dz) < std::abs(dx)) {
        o.ZDominant = false;
        o.Ascending = Eye.X > Target.X;
        o.Maximum = Columns - 2;
    } else {
        o.ZDominant = true;
        o.Ascending = Eye.Z > Target.Z;
        o.Maximum = Rows - 2;
    }
    return o;
}

int32_t SurfaceOrderPosition(const TSurfaceOrder& Order, int32_t Index) {
    return Order.Ascending ? Index : Order.Maximum - Index;
}

int32_t PatchTextureSizeOfSteps(int32_t Steps) {
    // Steps below 1 count as 1, so the square root is never taken of zero or a negative number.
    return FloorPowerOfTwo(int32_t(std::trunc(std::sqrt(double(std::max(Steps, 1))))));
}

int32_t DrawnTextureSize(int32_t Steps, int32_t FractalDepth) {
    // Because t is at least 2, depths 2 and 3 still return 2 when the patch alone would give less.
    const int32_t t = std::max(PatchTextureSizeOfSteps(Steps), 2);
    switch (FractalDepth) {
    case 1: return 2;
    case 2: return std::min(t, 4);
    case 3: return std::min(t, 16);
    default: return std::min(t, 32);
    }
}

TVec4 VaryColour(TVec4 Colour, double R1, double R2, double Bumpiness, double Specularity, double Shininess) {
    // Non-finite channels become 0 and the rest are clamped before the conversion.
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    const double rgb[3] = {unit(Colour.X), unit(Colour.Y), unit(Colour.Z)};
    double hls[3] = {0, 0, 0};
    try {
        RGB2HLS(rgb, hls);
        // Only magnitudes are added: the R1 terms can only raise a component, and the R2 term can
        // only lower it.
        hls[2] = unit(hls[2] + std::abs(R1 * Shininess));
        hls[1] = unit(hls[1] + std::abs(R1 * Specularity) - std::abs(R2 * Bumpiness));
        double out[3] = {0, 0, 0};
        HLS2RGB(hls, out);
        return MakeVec4(float(out[0]), float(out[1]), float(out[2]), Colour.W);
    } catch (const EColorConv&) {
        return MakeVec4(1, 0, 0, Colour.W);
    }
}

TVec3 ScaledEyePoint(const TViewScene& S) {
    return MakeVec3(float(S.CameraEye.X / S.Scale), float(S.CameraEye.Y / S.Scale), float(S.CameraEye.Z / S.Scale));
}

TVec3 ViewToGrid(TViewScene& S, TVec3 P) {
    const double ux = S.SpacingX / S.Scale, uz = S.SpacingZ / S.Scale;
    // Called to refresh the scene's half extents; the grid origin is at its centre, so view X 0
    // maps to column Columns / 2.
    S.StoreHalfExtents();
    return MakeVec3(float(P.X / ux + S.Columns / 2.0), float(P.Y * S.Scale / S.VerticalScale),
                    float(P.Z / uz + S.Rows / 2.0));
}

void AntialiasPixels(const float* Depth, uint8_t* Work, uint8_t* Result, int32_t W, int32_t H,
                     const std::function<void(int32_t)>& Column) {
    const float t = ANTIALIAS_THRESHOLD;
    const auto at = [W](int32_t x, int32_t y) { return size_t(y) * size_t(W) + size_t(x); };
    // Border pixels are never touched, and a width or height below 3 does no work at all.
    for (int32_t x = 1; x <= W - 2; ++x) {
        for (int32_t y = 1; y <= H - 2; ++y) {
            const float d = Depth[at(x, y)];
            const bool up = d - Depth[at(x, y - 1)] >= t;
            const bool left = d - Depth[at(x - 1, y)] >= t;
            const bool right = d - Depth[at(x + 1, y)] >= t;
            uint8_t* c = Work + at(x, y) * 4;
            const uint8_t* below = Work + at(x, y - 1) * 4;
            const uint8_t* l = Work + at(x - 1, y) * 4;
            const uint8_t* r = Work + at(x + 1, y) * 4;
            for (int k = 0; k < 3; ++k) {
                // Work changes in place, so the row y - 1 and column x - 1 neighbours read here
                // are already blended.
                if (up) c[k] = uint8_t((c[k] + below[k]) / 2);
                if (left && right)
                    c[k] = uint8_t((l[k] + r[k] + c[k]) / 3);
                else if (right)
                    c[k] = uint8_t((c[k] + r[k]) / 2);
                else if (left)
                    c[k] = uint8_t((c[k] + l[k]) / 2);
                // Only red, green and blue are written, so Result keeps its own alpha.
                Result[at(x, y) * 4 + k] = c[k];
            }
        }
        if (Column) Column(x);
    }
}

} // namespace o4
