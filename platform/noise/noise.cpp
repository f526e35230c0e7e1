// Fractal gradient noise for the terrain renderer: two octaves of 3-D
// gradient noise on a lattice that repeats every 256 cells, softly limited
// to [0, 1]. No state: the same arguments give the same value on every run.
//
// The displacement of a full render calls this once per surface point, so
// the two octaves are evaluated side by side in the two lanes of one SSE2
// vector and the lattice hash is arithmetic rather than a chain of table
// loads; both keep the dependency chain of one call short.
#include "platform/noise/noise.h"

#include <cmath>
#include <cstdint>

namespace {

using v2d = double __attribute__((vector_size(16)));

struct alignas(32) TGrad {
    double X, Y, Z, Pad;
};
// The twelve directions to the edges of a cube, four of them repeated so
// that four hash bits choose one.
constexpr TGrad Grad[16] = {
    {1, 1, 0, 0}, {-1, 1, 0, 0}, {1, -1, 0, 0}, {-1, -1, 0, 0},
    {1, 0, 1, 0}, {-1, 0, 1, 0}, {1, 0, -1, 0}, {-1, 0, -1, 0},
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0},
    {1, 1, 0, 0}, {-1, 1, 0, 0}, {0, -1, 1, 0}, {0, -1, -1, 0},
};

inline v2d Fade(v2d t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
inline v2d Lerp(v2d t, v2d a, v2d b) { return a + t * (b - a); }

// Lattice cell (0..255) of v and the offset of v within it. Callers keep
// |v| far below 2^31, so the conversion is always defined.
inline int Cell(double v, double& offset) {
    int i = static_cast<int>(v);
    if (v < static_cast<double>(i)) --i;
    offset = v - static_cast<double>(i);
    return i & 255;
}

// Gradient index (0..15) of a lattice point.
inline int Hash(uint32_t x, uint32_t y, uint32_t z) {
    uint32_t h = x * 0x8DA6B343u + y * 0xD8163841u + z * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return static_cast<int>(h >> 28);
}

struct TCorners {
    int H[8]; // corner (dx, dy, dz) at index dx + 2 dy + 4 dz
};

inline TCorners CornerHashes(int X, int Y, int Z) {
    const uint32_t x0 = X, y0 = Y, z0 = Z;
    const uint32_t x1 = (X + 1) & 255, y1 = (Y + 1) & 255, z1 = (Z + 1) & 255;
    return {{Hash(x0, y0, z0), Hash(x1, y0, z0), Hash(x0, y1, z0), Hash(x1, y1, z0),
             Hash(x0, y0, z1), Hash(x1, y0, z1), Hash(x0, y1, z1), Hash(x1, y1, z1)}};
}

// Dot products of the corner gradients of both octaves with the offsets.
inline v2d Dot(int a, int b, v2d x, v2d y, v2d z) {
    const TGrad& g = Grad[a];
    const TGrad& k = Grad[b];
    const v2d gx = {g.X, k.X}, gy = {g.Y, k.Y}, gz = {g.Z, k.Z};
    return gx * x + gy * y + gz * z;
}

// Gradient noise at (x[l], y[l], z[l]) for both lanes l, each in about -1..1.
v2d GradientNoise(v2d x, v2d y, v2d z) {
    double fx0, fx1, fy0, fy1, fz0, fz1;
    const TCorners a = CornerHashes(Cell(x[0], fx0), Cell(y[0], fy0), Cell(z[0], fz0));
    const TCorners b = CornerHashes(Cell(x[1], fx1), Cell(y[1], fy1), Cell(z[1], fz1));
    const v2d fx = {fx0, fx1}, fy = {fy0, fy1}, fz = {fz0, fz1};
    const v2d gx = fx - 1.0, gy = fy - 1.0, gz = fz - 1.0;
    const v2d u = Fade(fx), v = Fade(fy), w = Fade(fz);
    const v2d nearZ = Lerp(v, Lerp(u, Dot(a.H[0], b.H[0], fx, fy, fz), Dot(a.H[1], b.H[1], gx, fy, fz)),
                           Lerp(u, Dot(a.H[2], b.H[2], fx, gy, fz), Dot(a.H[3], b.H[3], gx, gy, fz)));
    const v2d farZ = Lerp(v, Lerp(u, Dot(a.H[4], b.H[4], fx, fy, gz), Dot(a.H[5], b.H[5], gx, fy, gz)),
                          Lerp(u, Dot(a.H[6], b.H[6], fx, gy, gz), Dot(a.H[7], b.H[7], gx, gy, gz)));
    return Lerp(w, nearZ, farZ);
}

// Both octaves repeat every 256 units, so far coordinates are reduced
// exactly with fmod; non-finite ones count as 0.
constexpr double Far = 268435456.0;
inline double Reduce(double v) {
    if (std::fabs(v) < Far) return v;
    return std::isfinite(v) ? std::fmod(v, 256.0) : 0.0;
}

} // namespace

extern "C" double NoiseValue3D(const double* P, double Param) {
    if (P == nullptr) return 0.5;
    const double s = Param * 0.01;
    const double x = Reduce(P[0] * s), y = Reduce(P[1] * s), z = Reduce(P[2] * s);
    // The octaves are shifted off the lattice, so whole-numbered points (and
    // a seed of 0) do not fall on the zeros of the gradient noise.
    const v2d X = {x + 0.3183098862, 2.0 * x + 0.7071067812};
    const v2d Y = {y + 0.5772156649, 2.0 * y + 0.2360679775};
    const v2d Z = {z + 0.1415926536, 2.0 * z + 0.6931471806};
    const v2d n = GradientNoise(X, Y, Z);
    // Soft limit: a cubic that is nearly linear around 0.5 and meets the ends
    // of [0, 1] with zero slope.
    double t = 1.1 * (n[0] + 0.5 * n[1]);
    t = t >= 1.0 ? 1.0 : t <= -1.0 ? -1.0 : t * (1.5 - 0.5 * t * t);
    return 0.5 + 0.5 * t;
}
