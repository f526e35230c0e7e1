#pragma once
// Conversion between RGB and HLS colours, all components 0..1.
#include <stdexcept>

namespace o4 {

class EColorConv : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// HLS = (hue, luminance, saturation). Hue 1.0 gives the same colour as 0.
// A component outside 0..1 raises EColorConv and leaves RGB untouched.
void HLS2RGB(const double (&HLS)[3], double (&RGB)[3]);
// The inverse; hue lies in (0, 1] (pure red gives 1.0). A channel outside
// 0..1 raises EColorConv and leaves HLS untouched.
void RGB2HLS(const double (&RGB)[3], double (&HLS)[3]);

} // namespace o4
