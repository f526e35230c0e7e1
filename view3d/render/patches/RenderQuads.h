#pragma once
// The full render's quads: the grid position of a view point.
#include "view3d/math/GLExtension.h"

namespace o4 {

class TViewScene;

// CameraEye / Scale.
TVec3 ScaledEyePoint(const TViewScene& Scene);
// Grid column, height in metres and grid row of a view point; refreshes
// HalfExtentX and HalfExtentZ.
TVec3 ViewToGrid(TViewScene& Scene, TVec3 P);

} // namespace o4
