#pragma once
// Window coordinates of scene points under the view's perspective and look-at,
// as OpenGL feedback would report them: nothing for a point outside the clip
// volume. The plants ask it for their size on screen.
#include "GLExtension.h"

#include <optional>

namespace o4 {

class TViewScene;

class IScreenProjector {
public:
    virtual ~IScreenProjector() = default;
    // Window x, y (pixels, y up from the bottom) and depth 0..1; empty when clipped.
    virtual std::optional<TVec3> Project(TVec3 Point) const = 0;
};

// The projector of a camera: gluPerspective(FieldOfView, Width / Height, 1, 5000),
// gluLookAt(Eye, Target, up +y) and the viewport (0, 0, Width, Height).
class TCameraProjector : public IScreenProjector {
public:
    TCameraProjector(TVec3 Eye, TVec3 Target, double FieldOfView, int Width, int Height);
    // The view's camera and its viewport rectangle.
    static TCameraProjector FromScene(const TViewScene& Scene, int Width, int Height);
    std::optional<TVec3> Project(TVec3 Point) const override;

private:
    double m_matrix[16]; // projection x modelview, column-major
    int m_width, m_height;
};

} // namespace o4
