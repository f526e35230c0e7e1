#pragma once
// A clear day's atmosphere as the render dialog sets it for a project
// without atmosphere and cloud rows, with the mist at 0 and a sky depth of 2,
// shared by the shading tests and the sky benchmark.
#include "common/NoiseTable.h"
#include "view3d/math/Perlin.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/view/ViewScene.h"

namespace o4test {

inline void SetAtmosphere(o4::TViewScene& s) {
    o4::SetDefaultAtmosphere(s);
    o4::SetDefaultClouds(s);
    s.MistBase = 0;
    s.SkyDepth = 2;
    o4::SetSunDirection(s, 45, 180); // behind a camera that looks along -z
}

// The noise tables as the program fills them at start-up (the clouds read them).
inline void InitNoise() {
    static const bool ready = (o4::InitNoiseTable(), o4::InitPerlin(), true);
    (void)ready;
}

} // namespace o4test
