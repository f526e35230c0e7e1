#pragma once
// The full render's depth-edge antialiasing kernel, apart from OpenGL.
#include <cstdint>
#include <functional>

namespace o4 {

// The depth-edge blend: Depth holds Width x Height window depths (row 0 at
// the bottom), Work the RGBA bytes read with them, blended in place; the
// red, green and blue of each blended pixel go to Result (alpha kept).
// Column is called after each column x (1 .. Width - 2).
constexpr float ANTIALIAS_THRESHOLD = 0.00049999f;
void AntialiasPixels(const float* Depth, uint8_t* Work, uint8_t* Result, int32_t Width, int32_t Height,
                     const std::function<void(int32_t)>& Column = {});

} // namespace o4
