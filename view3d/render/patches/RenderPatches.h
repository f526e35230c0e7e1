#pragma once
// The full render's patches: the texture sizes of a patch, the colour
// variation of a texel, and the release of the batches' textures.
#include "view3d/math/GLExtension.h"

#include <cstdint>

namespace o4 {

struct TPatchWork;

// T: texels per side of a sub-quad of a patch of S steps, FloorPowerOfTwo(Trunc(sqrt S)).
int32_t PatchTextureSizeOfSteps(int32_t Steps);
// T' drawn: max(T, 2) held to 2, 4, 16 or 32 by FractalDepth 1, 2, 3 or more.
int32_t DrawnTextureSize(int32_t Steps, int32_t FractalDepth);

// The colour with its lightness and saturation moved by the two draws; each
// channel is held to 0..1 first, so the conversion never fails.
TVec4 VaryColour(TVec4 Colour, double R1, double R2, double Bumpiness, double Specularity, double Shininess);

// Deletes the batches' textures kept alive since the last deletion (needs
// the view's context current).
void DeleteRetiredTextures(TPatchWork& Work);

} // namespace o4
