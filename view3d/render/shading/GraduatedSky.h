#pragma once
// The graduated sky: a dome of coloured rings around the scene whose colours
// come from the atmosphere model. The geometry and the colours are worked
// out here without OpenGL; TPanelGeo3D::DrawGraduatedSky draws them.
#include "view3d/render/shading/Atmospherics.h"

#include <vector>

namespace o4 {

struct TSkyLayout {
    int Bands = 0;     // 6 with the quality override, 1 for the quick sky, else FractalDepth held to 0..5
    int N = 0;         // (Bands + 1) x 101 + 1 steps around a ring
    int FirstRing = 0; // b of the lowest ring, -(N - 1)
    int LastRing = 0;  // b of the highest ring, 3 x (N div 4)
    double H = 0;      // height of a ring, 1000 / N

    int RingCount() const { return LastRing - FirstRing + 1; }
    int ProgressMax() const { return (N - 1) + 3 * (N / 4); }
    double Radius(int b) const; // upper radius of ring b
    double FirstLowerRadius() const;
};

TSkyLayout SkyLayout(int FractalDepth, bool OverrideSkyQuality, bool Quick);

// One ring's vertex colours, upper and lower for k = 0..N.
struct TSkyRing {
    double Lower = 0, Upper = 0; // radii
    int b = 0;
    std::vector<TVec3> UpperColors, LowerColors;
};

// The colours of rings First .. First + Count - 1 (counted from the lowest,
// 0-based) as seen from Eye, on Threads threads (0: every core).
std::vector<TSkyRing> SkyRingColors(const TAtmosphere& Atmosphere, const TSkyLayout& Layout, TVec3 Eye, int First,
                                    int Count, int Threads);

// Tests: false makes the view draw every step of every ring of the sky, as
// when nothing was left out (DrawGraduatedSky.cpp).
void SetSkyCulling(bool On);

} // namespace o4
