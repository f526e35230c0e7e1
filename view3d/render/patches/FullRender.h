#pragma once
// Pieces of the full render that need no OpenGL: the back-to-front order of
// the quads, the texture sizes of a patch, the colour variation of a texel,
// the grid position of a view point and the depth-edge antialiasing kernel.
#include "GLExtension.h"

#include <cstdint>
#include <functional>

namespace o4 {

class TViewScene;

// The order the surface is drawn in, from the camera's horizontal direction.
struct TSurfaceOrder {
    bool ZDominant = false; // rows are the outer loop
    bool Ascending = false; // the outer index counts up
    int32_t Maximum = 0;    // progress maximum: outer count - 2
};
TSurfaceOrder ChooseSurfaceOrder(TVec3 Eye, TVec3 Target, int32_t Columns, int32_t Rows);
// Progress position after outer line Index.
int32_t SurfaceOrderPosition(const TSurfaceOrder& Order, int32_t Index);

// T: texels per side of a sub-quad of a patch of S steps, FloorPowerOfTwo(Trunc(sqrt S)).
int32_t PatchTextureSizeOfSteps(int32_t Steps);
// T' drawn: max(T, 2) held to 2, 4, 16 or 32 by FractalDepth 1, 2, 3 or more.
int32_t DrawnTextureSize(int32_t Steps, int32_t FractalDepth);

// The colour with its lightness and saturation moved by the two draws; each
// channel is held to 0..1 first, so the conversion never fails.
TVec4 VaryColour(TVec4 Colour, double R1, double R2, double Bumpiness, double Specularity, double Shininess);

// CameraEye / Scale.
TVec3 ScaledEyePoint(const TViewScene& Scene);
// Grid column, height in metres and grid row of a view point; refreshes
// HalfExtentX and HalfExtentZ.
TVec3 ViewToGrid(TViewScene& Scene, TVec3 P);

// The depth-edge blend: Depth holds Width x Height window depths (row 0 at
// the bottom), Work the RGBA bytes read with them, blended in place; the
// red, green and blue of each blended pixel go to Result (alpha kept).
// Column is called after each column x (1 .. Width - 2).
constexpr float ANTIALIAS_THRESHOLD = 0.00049999f;
void AntialiasPixels(const float* Depth, uint8_t* Work, uint8_t* Result, int32_t Width, int32_t Height,
                     const std::function<void(int32_t)>& Column = {});

} // namespace o4
