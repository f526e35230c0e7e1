// Renders a plant file into the billboard picture drawn for distant plants:
// a 24-bit BMP, plant seen from the side, black (transparent) background.
//
//   lparser_billboard <plant file without .ls> <picture.bmp> [width height [seed]]
//
// The renderer stretches a picture of width W and height H over a rectangle
// Height high and 2 x Height x W / H wide, so one picture pixel spans twice
// as much across as up; the plant is drawn squeezed by that factor to look
// right on the billboard.
#include "platform/lparser/LSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Colours of the shipped plants by index (red, green, blue): bark, dark,
// mid and light foliage, twigs, berries; the rest grey.
const unsigned char Palette[16][3] = {
    {92, 64, 42},   {34, 74, 38},   {62, 112, 44},  {112, 150, 62}, {122, 92, 62},  {168, 34, 30},
    {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128},
    {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}};

constexpr int Samples = 4; // per pixel and axis

struct P2 {
    double X, Y, D;
};

double Edge(const P2& a, const P2& b, double x, double y) { return (b.X - a.X) * (y - a.Y) - (b.Y - a.Y) * (x - a.X); }

bool WriteBmp(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const int row = (w * 3 + 3) & ~3;
    const unsigned size = 54 + unsigned(row) * unsigned(h);
    unsigned char head[54] = {'B', 'M'};
    auto put32 = [&](int at, unsigned v) {
        for (int k = 0; k < 4; ++k) head[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, unsigned(w));
    put32(22, unsigned(h));
    head[26] = 1;
    head[28] = 24;
    put32(34, unsigned(row) * unsigned(h));
    put32(38, 2835);
    put32(42, 2835);
    std::fwrite(head, 1, sizeof head, f);
    std::vector<unsigned char> line(row, 0);
    for (int y = h - 1; y >= 0; --y) { // bottom row first
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
            line[x * 3] = p[2];
            line[x * 3 + 1] = p[1];
            line[x * 3 + 2] = p[0];
        }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s <plant without .ls> <out.bmp> [width height [seed]]\n", argv[0]);
        return 2;
    }
    const int w = argc >= 5 ? std::atoi(argv[3]) : 64;
    const int h = argc >= 5 ? std::atoi(argv[4]) : 128;
    const int seed = argc == 6 ? std::atoi(argv[5]) : 1;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return 2;

    auto buffer = std::make_unique<TLParserBuffer>();
    std::string error;
    if (!lparser::GrowPlant(argv[1], seed, LPARSER_MAX_TRIANGLES, *buffer, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const double span = buffer->MaxZ - buffer->MinZ;
    const int sw = w * Samples, sh = h * Samples;
    const double ky = sh / span, kx = ky / 2;
    const double lx = -0.45, ly = -0.55, lz = 0.70; // sun from the upper left, in front
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);

    std::vector<double> depth(size_t(sw) * sh, 1e300);
    std::vector<int> shadeColor(size_t(sw) * sh, -1);
    std::vector<float> shade(size_t(sw) * sh, 0);
    int clipped = 0;
    for (int i = 0; i < buffer->Count; ++i) {
        const TLParserTriangle& t = buffer->Triangles[i];
        P2 p[3];
        for (int k = 0; k < 3; ++k) {
            const TLParserVertex& v = t.Vertices[k];
            p[k] = {sw / 2.0 + v.X * kx, (buffer->MaxZ - v.Z) * ky, v.Y};
            if (p[k].X < 0 || p[k].X > sw) ++clipped;
        }
        const TLParserVertex &a = t.Vertices[0], &b = t.Vertices[1], &c = t.Vertices[2];
        double ux = a.X - b.X, uy = a.Y - b.Y, uz = a.Z - b.Z, vx = b.X - c.X, vy = b.Y - c.Y, vz = b.Z - c.Z;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        double lit = nl > 0 ? std::fabs(nx * lx + ny * ly + nz * lz) / (nl * ll) : 0;
        float s = static_cast<float>(0.45 + 0.55 * lit);

        double area = Edge(p[0], p[1], p[2].X, p[2].Y);
        if (area == 0) continue;
        int x0 = std::max(0, int(std::floor(std::min({p[0].X, p[1].X, p[2].X}))));
        int x1 = std::min(sw - 1, int(std::ceil(std::max({p[0].X, p[1].X, p[2].X}))));
        int y0 = std::max(0, int(std::floor(std::min({p[0].Y, p[1].Y, p[2].Y}))));
        int y1 = std::min(sh - 1, int(std::ceil(std::max({p[0].Y, p[1].Y, p[2].Y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double cx = x + 0.5, cy = y + 0.5;
                double w0 = Edge(p[1], p[2], cx, cy) / area, w1 = Edge(p[2], p[0], cx, cy) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double d = w0 * p[0].D + w1 * p[1].D + w2 * p[2].D;
                size_t at = size_t(y) * sw + x;
                if (d >= depth[at]) continue;
                depth[at] = d;
                shadeColor[at] = t.ColorIndex;
                shade[at] = s;
            }
    }
    if (clipped) std::fprintf(stderr, "warning: %d vertices lie outside the picture\n", clipped);

    std::vector<unsigned char> rgb(size_t(w) * h * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum[3] = {0, 0, 0};
            int covered = 0;
            for (int j = 0; j < Samples; ++j)
                for (int i = 0; i < Samples; ++i) {
                    size_t at = size_t(y * Samples + j) * sw + (x * Samples + i);
                    if (shadeColor[at] < 0) continue;
                    ++covered;
                    for (int k = 0; k < 3; ++k) sum[k] += Palette[shadeColor[at] & 15][k] * shade[at];
                }
            if (covered * 2 < Samples * Samples) continue;
            for (int k = 0; k < 3; ++k) // never pure black: that is the transparent colour
                rgb[(size_t(y) * w + x) * 3 + k] =
                    static_cast<unsigned char>(std::clamp(int(std::lround(sum[k] / covered)), 4, 255));
        }
    if (!WriteBmp(argv[2], w, h, rgb)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %d triangles, z %g..%g\n", argv[2], buffer->Count, buffer->MinZ, buffer->MaxZ);
    return 0;
}
