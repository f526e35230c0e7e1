#pragma once
#include "view3d/math/GLExtension.h"

#include <cstdint>

namespace o4 {

// Whether a shape can light a pixel of the current context's viewport, from
// the projection, model-view and viewport set there: false only when the box
// around its points on screen holds no pixel centre (a rasteriser lights only
// pixels whose centre the shape covers), so leaving such shapes out changes
// no pixel. Shapes reaching behind the eye are always kept.
class TPixelCover {
public:
    // Reads the current context's matrices and viewport; without a context every shape is kept.
    static TPixelCover FromCurrentContext();
    bool MayCover(const TVec3* Points, int32_t Count) const;
    // The same for a triangle drawn with back faces culled (clockwise
    // front faces): false also when it is plainly seen from the back.
    bool MayCoverFront(const TVec3 (&Triangle)[3]) const;

private:
    // Window position of P; false when it reaches behind the eye or is not finite.
    bool Project(const TVec3& P, double& X, double& Y) const;
    bool BoxMayCover(const double (&Lo)[2], const double (&Hi)[2]) const;
    bool m_valid = false;
    double m_m[16] = {};      // projection times model-view, column-major
    double m_viewport[4] = {}; // x, y, width, height
};

} // namespace o4
