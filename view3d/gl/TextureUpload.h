#pragma once
// The one way the view's pictures become textures (overlays and the plant
// billboard atlas).
#include <cstdint>

namespace o4 {

// Defines the bound 2-D texture from Width x Height RGBA bytes, rows packed
// at 4-byte alignment: magnified linearly, minified to the nearest texel, and
// clamped to its own edge texels, so a magnified edge never blends with the
// border colour.
void DefineRgbaTexture(int32_t Width, int32_t Height, const void* Texels);

} // namespace o4
