/*
 * Fills one shared table set from the global generator and evaluates 2-D gradient noise from it,
 * plus two octave sums of that noise. InitPerlinTables writes a permutation P and random unit
 * gradients into the file-level Tables, drawing in a fixed order so the same seed gives the same
 * tables. PerlinNoise2D then reads only P and Grad2 from Tables, so the tables must be filled
 * before any noise is taken. For a point, it hashes the four surrounding lattice corners through
 * P, takes the dot product of each corner's gradient with the offset to that corner, and blends
 * the four with a smooth curve. Sum adds this noise at frequencies growing by Step, each term
 * divided by a weight of its frequency.
 */
#include "view3d/math/Perlin.h"

#include "common/DelphiRandom.h"
#include "view3d/math/GLExtension.h"

#include <cmath>

namespace o4 {

namespace {
// Lattice size. The masks with B - 1 only act as modulo because B is a power of two.
constexpr int B = 256;
TPerlinTables Tables;

// Maps a draw r to ((r mod 512) - 256) / 256, a value in -1 .. 255/256. For example, r = 300 gives
// 44 / 256 = 0.171875.
double RandomGradComponent(TDelphiRandom& rnd) { return (rnd.Random(65536) % (2 * B) - B) / double(B); }

// A zero-length draw stays zero instead of becoming NaN.
template <int N>
void Normalize(double (&v)[N]) {
    double s = 0.0;
    for (double c : v) s += c * c;
    s = std::sqrt(s);
    if (s == 0.0) return;
    for (double& c : v) c /= s;
}

// Lattice cell (0..255) and offset of t, with the cell taken from Trunc(t)
// in two's complement as the noise has always done. Far values are reduced
// exactly before the conversion so that it stays defined.
int Split(double t, double& r0) {
    // Below 2^31 the conversion to int32_t is defined. For t = -3.25, i = -3 and r0 = -0.25, and
    // -3 & 255 gives 253.
    if (std::fabs(t) < 2147483648.0) {
        const int32_t i = static_cast<int32_t>(t);
        r0 = t - i;
        return i & (B - 1);
    }
    // Far out, fmod keeps the sign, and the mask then gives the same cell as the two's complement
    // path. For ti = -(2^32 + 3), fmod gives -3, and the mask gives 253.
    const double ti = std::trunc(t);
    r0 = t - ti;
    return static_cast<int32_t>(std::fmod(ti, double(B))) & (B - 1);
}

constexpr double Step = 1.7;

template <typename Weight>
double Sum(TDoublePoint V, double Limit, Weight weight) {
    double s = 0.0;
    // f becomes infinite after some 1300 terms; stop there even when Limit
    // is infinite.
    for (double f = 1.0; f <= Limit && std::isfinite(f); f *= Step)
        s += PerlinNoise2D({V.X * f, V.Y * f}) / weight(f);
    return s;
}
} // namespace

const TPerlinTables& PerlinTables() { return Tables; }

void InitPerlinTables() {
    TDelphiRandom& rnd = GlobalRandom();
    TPerlinTables& t = Tables;
    // Per index, draws one value for Grad1, two for Grad2 and three for Grad3, in that order.
    // Changing the order or the count changes every later draw.
    for (int i = 0; i < B; ++i) {
        t.P[i] = i;
        t.Grad1[i] = RandomGradComponent(rnd);
        for (double& c : t.Grad2[i]) c = RandomGradComponent(rnd);
        Normalize(t.Grad2[i]);
        for (double& c : t.Grad3[i]) c = RandomGradComponent(rnd);
        Normalize(t.Grad3[i]);
    }
    // Swaps each slot from the top down with a slot j taken from the full range 0..B-1.
    for (int i = B - 1; i >= 1; --i) {
        const int k = t.P[i];
        const int j = rnd.Random(65536) % B;
        t.P[i] = t.P[j];
        t.P[j] = k;
    }
    // Repeats the first B + 2 entries after the first B. Lookups such as P[i + by0], with both
    // parts up to 255, then reach at most index 510 inside the 514 entries.
    for (int i = 0; i < B + 2; ++i) {
        t.P[B + i] = t.P[i];
        t.Grad1[B + i] = t.Grad1[i];
        t.Grad2[B + i][0] = t.Grad2[i][0];
        t.Grad2[B + i][1] = t.Grad2[i][1];
        for (int k = 0; k < 3; ++k) t.Grad3[B + i][k] = t.Grad3[i][k];
    }
}

void InitPerlin() {
    InitPerlinTables();
    // Masked only after the tables are built.
    MaskFPUExceptions();
}

double PerlinNoise2D(TDoublePoint V) {
    // The 4096 shift keeps ordinary inputs positive. NaN or infinity, before or after the shift,
    // returns 0.
    const double tx = V.X + 4096.0, ty = V.Y + 4096.0;
    if (!std::isfinite(tx) || !std::isfinite(ty)) return 0.0;
    double rx0, ry0;
    const int bx0 = Split(tx, rx0), by0 = Split(ty, ry0);
    // The next corner wraps, so cell 255 pairs with cell 0.
    const int bx1 = (bx0 + 1) & (B - 1), by1 = (by0 + 1) & (B - 1);
    const double rx1 = rx0 - 1.0, ry1 = ry0 - 1.0;

    const int32_t* P = Tables.P;
    const int i = P[bx0], j = P[bx1];
    // Hashes each corner. P[bx] gives up to 255, and adding the row cell gives up to 510.
    const int b00 = P[i + by0], b10 = P[j + by0], b01 = P[i + by1], b11 = P[j + by1];

    // The smooth curve 3r^2 - 2r^3 has zero slope at r = 0 and r = 1; r = 0.5 gives 0.5. At a
    // lattice point rx0 = ry0 = 0, so u, sx and sy are 0 and the result is 0.
    const double sx = rx0 * rx0 * (3.0 - 2.0 * rx0);
    const double sy = ry0 * ry0 * (3.0 - 2.0 * ry0);
    const auto& G = Tables.Grad2;

    double u = rx0 * G[b00][0] + ry0 * G[b00][1];
    double v = rx1 * G[b10][0] + ry0 * G[b10][1];
    const double a = u + sx * (v - u);
    u = rx0 * G[b01][0] + ry1 * G[b01][1];
    v = rx1 * G[b11][0] + ry1 * G[b11][1];
    const double b = u + sx * (v - u);
    return a + sy * (b - a);
}

double PerlinSum(TDoublePoint V, double Limit) {
    // Weight f, so the term at frequency 1.7^k counts 1/1.7^k.
    return Sum(V, Limit, [](double f) { return f; });
}

double PerlinSumRoot(TDoublePoint V, double Limit) {
    // Masks, then clears, any pending flags before the loop divides by square roots.
    MaskFPUExceptions();
    ClearFPUExceptions();
    return Sum(V, Limit, [](double f) { return std::sqrt(f); });
}

} // namespace o4
