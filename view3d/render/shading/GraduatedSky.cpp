// The graduated sky's rings and their colours, worked out on every core
// without OpenGL.
#include "view3d/render/shading/GraduatedSky.h"

#include "common/dglerror.h"
#include "view3d/render/prepare/ParallelRows.h"

#include <algorithm>
#include <cmath>

namespace o4 {

namespace {
const TVec3 GroundColor{35.0f / 255, 142.0f / 255, 35.0f / 255};
// Vertices of a ring edge coloured by one job.
constexpr int SkyRun = 32;
} // namespace

double TSkyLayout::Radius(int b) const {
    const double f = double(N - b) / N;
    return f * f * 800;
}

double TSkyLayout::FirstLowerRadius() const {
    const double f = double(N + N / 2 + 1) / N;
    return f * f * 800;
}

TSkyLayout SkyLayout(int FractalDepth, bool OverrideSkyQuality, bool Quick) {
    TSkyLayout l;
    // The cost grows with the square of the bands; the editors offer 0..5.
    l.Bands = OverrideSkyQuality ? 6 : (Quick ? 1 : std::clamp(FractalDepth, 0, 5));
    l.N = (l.Bands + 1) * 101 + 1;
    l.FirstRing = -(l.N - 1);
    l.LastRing = 3 * (l.N / 4);
    l.H = 1000.0 / l.N;
    return l;
}

std::vector<TSkyRing> SkyRingColors(const TAtmosphere& Atmosphere, const TSkyLayout& L, TVec3 Eye, int First,
                                    int Count, int Threads) {
    std::vector<TSkyRing> rings(size_t(std::max(Count, 0)));
    for (int i = 0; i < Count; ++i) {
        TSkyRing& r = rings[size_t(i)];
        r.b = L.FirstRing + First + i;
        r.Upper = L.Radius(r.b);
        r.Lower = First + i == 0 ? L.FirstLowerRadius() : L.Radius(r.b - 1);
        r.UpperColors.resize(size_t(L.N) + 1);
        r.LowerColors.resize(size_t(L.N) + 1);
    }
    // A ring's upper edge is the next ring's lower edge: the colour is worked
    // out once unless the two rings have different base colours (the
    // ground's top edge) or the next ring is not in this block.
    const auto base = [&](int i) { return rings[size_t(i)].b >= 0 ? MakeVec3(0, 0, 0) : GroundColor; };
    std::vector<int> ownUpper;
    for (int i = 0; i < Count; ++i)
        if (i + 1 == Count || (rings[size_t(i)].b < 0) != (rings[size_t(i + 1)].b < 0)) ownUpper.push_back(i);
    // A job is a run of vertices along one edge of a ring: jobs of single
    // vertices cost more in handing out than in colour.
    const int perRing = L.N + 1;
    const int runs = (perRing + SkyRun - 1) / SkyRun;
    const int edges = Count + int(ownUpper.size());
    const int jobs = edges * runs;
    ParallelRows(jobs, [&](int32_t j) {
        const int e = j / runs;
        const bool upper = e >= Count;
        const int i = upper ? ownUpper[size_t(e - Count)] : e;
        TSkyRing& r = rings[size_t(i)];
        const double radius = upper ? r.Upper : r.Lower;
        const float y = float((upper ? r.b + 1 : r.b) * L.H);
        std::vector<TVec3>& colours = upper ? r.UpperColors : r.LowerColors;
        for (int k = (j % runs) * SkyRun, end = std::min(perRing, k + SkyRun); k < end; ++k) {
            const double theta = -2 * M_PI * k / L.N;
            const float s = float(std::sin(theta)), c = float(std::cos(theta));
            TScatter scratch;
            TVec3 colour = base(i);
            Atmosphere.AlongRay(Eye, MakeVec3(s * float(radius), y, c * float(radius)), colour, true, scratch);
            colours[size_t(k)] = colour;
        }
    }, nullptr, {}, TParallelOptions{Threads, jobs});
    for (int i = 0; i + 1 < Count; ++i)
        if (!std::binary_search(ownUpper.begin(), ownUpper.end(), i))
            rings[size_t(i)].UpperColors = rings[size_t(i + 1)].LowerColors;
    return rings;
}

} // namespace o4
