#pragma once
// Work state of the full render's patches: each patch queued for drawing
// with its displaced grid, its texture atlas and vertex array, and the
// render-wide settings they are coloured with. The texels are coloured on
// every core, each sub-quad in a scratch of its thread's own.
#include "view3d/gl/PixelCover.h"
#include "view3d/render/prepare/Projector.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/render/shading/SurfaceColors.h"
#include "view3d/render/shading/SurfacePoint.h"
#include "view3d/view/RenderRecords.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace o4 {

class TBillboardBatch;
class TPatchPipeline;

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

// Floats per vertex of a patch: x y z, nx ny nz, s t, water.
constexpr int32_t PATCH_VERTEX_FLOATS = 9;

// One patch, from its quad to what is drawn: built and coloured by any
// thread, drawn by the view's.
struct TPatchJob {
    TQuadDefn P; // the quad with its grid corners
    TQuadDefn J; // the same with its jittered corners
    int32_t Depth = 0;
    bool IsWater = false;
    int32_t Steps = 0;       // S
    int32_t TextureSize = 0; // T drawn
    bool Failed = false;     // nothing of it is drawn
    bool Split = false;      // coloured in chunks of a row of sub-quads each, not in one

    // The displaced grid with its ring: point (i, j), i, j = -1 .. S + 1, at
    // [(i + 1) * (S + 3) + j + 1].
    std::vector<TVec3> Points, Normals;
    std::vector<double> Light;
    size_t GridIndex(int32_t i, int32_t j) const { return size_t(i + 1) * size_t(Steps + 3) + size_t(j + 1); }

    QImage PatchBitmap; // RGBA8888, the overlay's piece over the patch

    // The drawn colours water read while each chunk was coloured.
    std::vector<std::vector<TDrawnColourRead>> Reads;

    std::vector<TQuadDefn> SubQuads;   // [SubX * S + SubZ]
    std::vector<TSubQuadShade> Shades; // what colouring each sub-quad left, same order

    // The atlas: a cell of T + 2 texels per sub-quad, the edge texels copied
    // into a one-texel gutter; AtlasSize texels square, RGBA bytes.
    int32_t AtlasSize = 0;
    std::vector<uint8_t> Atlas;
    // The four corners of each sub-quad, in the order of SubQuads, drawn as
    // two triangles (0 1 2 and 0 2 3); with the atlas, the texture
    // coordinates are in its texels.
    std::vector<float> Vertices;
    // Per triangle: it can light no pixel, and the batch leaves it out.
    std::vector<uint8_t> Unseen;
    // With the atlas, each colour chunk's sub-quads with a triangle that can
    // light a pixel have their corners moved to the front of the chunk's
    // part of Vertices, and those triangles listed in its part of Indices,
    // counted from the chunk's first corner.
    std::vector<uint32_t> Indices;
    struct TKept {
        int32_t Corners = 0, Indices = 0;
    };
    std::vector<TKept> Kept; // per chunk

    int64_t Texels() const { return int64_t(Steps) * Steps * TextureSize * TextureSize; }
    // Its colour chunks: one per row of sub-quads when split, else one.
    int32_t ColourChunks() const { return Split ? Steps : 1; }
    // The sub-quads of chunk C: [First, Last).
    void ChunkSubQuads(int32_t C, int32_t& First, int32_t& Last) const {
        const int32_t n = int32_t(SubQuads.size());
        First = Split ? std::min(n, C * Steps) : 0;
        Last = Split ? std::min(n, First + Steps) : n;
    }
};

struct TPatchWork {
    // The render's atmosphere settings, taken once.
    TAtmosphere Air;
    // The base of every texel's seed (the render's seed).
    uint32_t Seed = 0;

    // The patches queued while the surface is drawn.
    TPatchPipeline* Pipeline = nullptr;

    // Patches gathered for one upload and one draw: their atlases side by
    // side on shelves of a BatchWidth-wide texture, their vertices with
    // texture coordinates in its texels.
    int32_t BatchWidth = 0;
    std::vector<uint8_t> BatchAtlas;
    std::vector<float> BatchVertices;
    std::vector<uint32_t> BatchIndices; // the triangles, into BatchVertices
    int32_t ShelfX = 0, ShelfY = 0, ShelfHeight = 0;
    int32_t BatchUsedWidth = 0; // the widest shelf
    bool BatchPrelit = false;   // water lit on the processor, drawn with a plain white light

    std::vector<uint32_t> RetiredTextures; // patch textures drawn from, deleted together
    int64_t RetiredTexels = 0;
    uint32_t SizeTextures[33] = {}; // per-sub-quad mode, by T

    TViewProjector Projector;
    // The surface pass's projection: which triangles can light a pixel.
    TPixelCover Cover;
    // The billboards of the patches drawn since anything else was drawn:
    // one state change and one draw for all of them.
    std::unique_ptr<TBillboardBatch> Billboards;
};

} // namespace o4
