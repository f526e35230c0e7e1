#pragma once
// One texel of a sub-quad of the full render: placed by the patch renderer,
// coloured by the surface colour pipeline and lit by the atmospherics.
#include "view3d/math/GLExtension.h"

#include <cstdint>

namespace o4 {

struct TSurfacePoint {
    int32_t Col = 0, Row = 0, Subdivision = 0, SubX = 0, SubZ = 0;
    int32_t TextureSize = 0;
    int32_t TexelRow = 0, TexelCol = 0; // 0 .. TextureSize - 1
    TVec3 Position{0, 0, 0};            // view units
    TVec3 Normal{0, 1, 0};
    double LightFactor = 1;
    TVec4 PrimaryColor{0, 0, 0, 1};
    TVec4 SecondaryColor{0, 0, 0, 1};
    TVec4 ExtraColor1{0, 0, 0, 1}; // carried along, never read
    TVec4 ExtraColor2{0, 0, 0, 1};
    double Bumpiness = 0, Specularity = 0, Shininess = 0;
    double Emission = 1;
    int16_t SpecularSwitch = 0;
    int32_t LayerID = 0, LayerIndex = -1;
    bool IsLine = false;
    TVec4 ReflectionColor{0, 0, 0, 1};
    TVec4 SurfaceColor{0, 0, 0, 1};
};

} // namespace o4
