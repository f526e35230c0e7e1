#pragma once
// A clear day's atmosphere as the render dialog sets it (colours as red,
// green, blue), shared by the shading tests and the sky benchmark.
#include "Atmospherics.h"
#include "NoiseTable.h"
#include "Perlin.h"
#include "ViewScene.h"

namespace o4test {

inline void SetAtmosphere(o4::TViewScene& s) {
    using o4::MakeVec3;
    s.AtmosCeiling = 200;
    s.AtmosFloor = -100;
    s.InfinityDistance = 10000;
    s.Blueing = 0.6f;
    s.BlueDistance = 250;
    s.FogDensity = 0.1f;
    s.FogDistance = 225;
    s.MistHeight = 0.7f;
    s.MistBase = 0;
    s.GlowAmount = 0.42f;
    s.GlowColor = MakeVec3(1, 1, 1);
    s.SkyColor = MakeVec3(0.51f, 0.64f, 1.0f);
    s.HorizonColor = MakeVec3(0.80f, 0.89f, 1.0f);
    s.FogColor = MakeVec3(0.97f, 0.97f, 1.0f);
    s.DecayColor = MakeVec3(0.25f, 0.51f, 1.0f);
    s.CloudHeight = 72;
    s.CloudSize = 200;
    s.CloudDensity = 20;
    s.CloudCover = 0.5f;
    s.CloudOffsetX = 15592941.0f;
    s.CloudOffsetY = 11908533.0f;
    s.CloudColor1 = MakeVec3(0.93f, 0.93f, 0.93f);
    s.CloudColor2 = MakeVec3(0.71f, 0.71f, 0.71f);
    s.SkyDepth = 2;
    o4::SetSunDirection(s, 45, 180); // behind a camera that looks along -z
}

// The noise tables as the program fills them at start-up (the clouds read them).
inline void InitNoise() {
    static const bool ready = (o4::InitNoiseTable(), o4::InitPerlin(), true);
    (void)ready;
}

} // namespace o4test
