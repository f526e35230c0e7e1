#pragma once
// Work state of the full render's patches: the displaced grid of the patch
// being drawn, the texture atlas and vertex array it is drawn from, and the
// projector of the render's camera. The texels are coloured on every core,
// each sub-quad in a scratch of its thread's own.
#include "Atmospherics.h"
#include "Projector.h"
#include "SurfacePoint.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace o4 {

constexpr int32_t PATCH_GRID = 67; // S up to 65 with the ring around it

// The texels of one sub-quad, [s * T + t], and its texture (RGB): scratch of
// the thread colouring it.
struct TTexelScratch {
    std::vector<TSurfacePoint> Texels = std::vector<TSurfacePoint>(32 * 32);
    float Texture[32 * 32 * 3] = {};
    bool FromOverlay[32 * 32] = {};
};

// What colouring one sub-quad leaves behind: the colour of its last texel
// (the cell's drawn colour) and the shading context's scratch.
struct TSubQuadShade {
    TVec3 LastColor{0, 0, 0};
    bool Coloured = false;
    TShadeContext Context;
};

struct TPatchWork {
    int32_t Steps = 0; // S
    TVec3 Points[PATCH_GRID][PATCH_GRID] = {};
    TVec3 Normals[PATCH_GRID][PATCH_GRID] = {};
    double Light[PATCH_GRID][PATCH_GRID] = {};

    QImage PatchBitmap; // RGBA8888, the overlay's piece over the patch

    // The render's atmosphere settings, taken once.
    TAtmosphere Air;
    // The base of every texel's seed (the render's seed).
    uint32_t Seed = 0;
    // What colouring each sub-quad of the patch left, [SubX * S + SubZ].
    std::vector<TSubQuadShade> Shades;

    // The patch's atlas: a cell of T + 2 texels per sub-quad, the edge texels
    // copied into a one-texel gutter; AtlasSize texels square.
    int32_t AtlasSize = 0;
    std::vector<float> Atlas;
    // Per vertex: x y z, nx ny nz, s t, water.
    std::vector<float> Vertices;
    std::vector<uint32_t> SubQuadTextures; // per-sub-quad mode: the texture of each sub-quad
    std::vector<uint32_t> RetiredTextures; // patch textures drawn from, deleted together
    int64_t RetiredTexels = 0;
    uint32_t SizeTextures[33] = {}; // per-sub-quad mode, by T

    TViewProjector Projector;
};

} // namespace o4
