// The full render's patches: each quad's recursive patch built on its
// displaced grid, its texels coloured into an atlas on every core, its
// plants placed and drawn, and its surface uploaded and drawn in batches.
#include "view3d/view/PanelGeo3D.h"

#include "view3d/render/patches/RenderPatches.h"
#include "common/DelphiRandom.h"
#include "common/Utility.h"
#include "common/dglerror.h"
#include "view3d/math/rrColors.h"
#include "view3d/render/patches/PatchPipeline.h"
#include "view3d/render/patches/PatchWork.h"
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/PlantPlacement.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/render/shading/SurfaceColors.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace o4 {

namespace {

// Mitchell resampling of RGBA8888 pictures.
QImage Mitchell(const QImage& In, int W, int H) {
    QImage out(W, H, QImage::Format_RGBA8888);
    stbir_resize_uint8_generic(In.constBits(), In.width(), In.height(), int(In.bytesPerLine()), out.bits(), W, H,
                               int(out.bytesPerLine()), 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

TVec3 Bilinear(const TVec3 (&C)[4], double u, double v) {
    TVec3 p;
    p.X = float(((1 - u) * C[0].X + u * C[1].X) * (1 - v) + ((1 - u) * C[3].X + u * C[2].X) * v);
    p.Y = float(((1 - u) * C[0].Y + u * C[1].Y) * (1 - v) + ((1 - u) * C[3].Y + u * C[2].Y) * v);
    p.Z = float(((1 - u) * C[0].Z + u * C[1].Z) * (1 - v) + ((1 - u) * C[3].Z + u * C[2].Z) * v);
    return p;
}

double Bilinear(const double (&C)[4], double u, double v) {
    return ((1 - u) * C[0] + u * C[1]) * (1 - v) + ((1 - u) * C[3] + u * C[2]) * v;
}

TVec3 Mix(TVec3 A, TVec3 B, double g, double f) {
    return MakeVec3(float(g * A.X + f * B.X), float(g * A.Y + f * B.Y), float(g * A.Z + f * B.Z));
}

TVec4 Weigh4(const TVec4 (&K)[4], double w0, double w1, double w2, double w3) {
    return MakeVec4(float(w0 * K[0].X + w1 * K[1].X + w2 * K[2].X + w3 * K[3].X),
                    float(w0 * K[0].Y + w1 * K[1].Y + w2 * K[2].Y + w3 * K[3].Y),
                    float(w0 * K[0].Z + w1 * K[1].Z + w2 * K[2].Z + w3 * K[3].Z),
                    float(w0 * K[0].W + w1 * K[1].W + w2 * K[2].W + w3 * K[3].W));
}

TVec3 Weigh4(const TVec3 (&K)[4], double w0, double w1, double w2, double w3) {
    return MakeVec3(float(w0 * K[0].X + w1 * K[1].X + w2 * K[2].X + w3 * K[3].X),
                    float(w0 * K[0].Y + w1 * K[1].Y + w2 * K[2].Y + w3 * K[3].Y),
                    float(w0 * K[0].Z + w1 * K[1].Z + w2 * K[2].Z + w3 * K[3].Z));
}

int32_t NextPowerOfTwo(int32_t n) {
    int32_t p = 1;
    while (p < n) p *= 2;
    return p;
}

} // namespace

int32_t PatchTextureSizeOfSteps(int32_t Steps) {
    return FloorPowerOfTwo(int32_t(std::trunc(std::sqrt(double(std::max(Steps, 1))))));
}

int32_t DrawnTextureSize(int32_t Steps, int32_t FractalDepth) {
    const int32_t t = std::max(PatchTextureSizeOfSteps(Steps), 2);
    switch (FractalDepth) {
    case 1: return 2;
    case 2: return std::min(t, 4);
    case 3: return std::min(t, 16);
    default: return std::min(t, 32);
    }
}

TVec4 VaryColour(TVec4 Colour, double R1, double R2, double Bumpiness, double Specularity, double Shininess) {
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    const double rgb[3] = {unit(Colour.X), unit(Colour.Y), unit(Colour.Z)};
    double hls[3] = {0, 0, 0};
    try {
        RGB2HLS(rgb, hls);
        hls[2] = unit(hls[2] + std::abs(R1 * Shininess));
        hls[1] = unit(hls[1] + std::abs(R1 * Specularity) - std::abs(R2 * Bumpiness));
        double out[3] = {0, 0, 0};
        HLS2RGB(hls, out);
        return MakeVec4(float(out[0]), float(out[1]), float(out[2]), Colour.W);
    } catch (const EColorConv&) {
        return MakeVec4(1, 0, 0, Colour.W);
    }
}

void TPanelGeo3D::RenderPatch(const TQuadDefn& P, const TQuadDefn& J, int32_t Depth) {
    if (Depth < 0 || Depth > FractalDepth || !m_patch || !m_patch->Pipeline) return;
    try {
        TPatchPipeline& pipeline = *m_patch->Pipeline;
        std::unique_ptr<TPatchJob> job = pipeline.NewJob();
        job->Failed = false;
        job->Split = false;
        job->PatchBitmap = QImage();
        job->P = P;
        job->J = J;
        job->Depth = Depth;
        job->IsWater = P.CornerWater[0] == 1;
        job->Steps = PatchStepsOfDepth(Depth);
        job->TextureSize = DrawnTextureSize(job->Steps, FractalDepth);
        // Water reflects the colours drawn before it.
        const bool checked = job->IsWater;
        pipeline.Add(std::move(job), checked);
    } catch (...) {
        ReportError("E1034", "TPanelGeo3D.RenderPatch", "Render Patch");
    }
}

// Sub-quad (a, b) of the job's grid: a copy of P on the four grid points.
TQuadDefn TPanelGeo3D::PatchSubQuad(const TPatchJob& Job, int32_t a, int32_t b) const {
    TQuadDefn q = Job.P;
    const int32_t ia[4] = {a, a + 1, a + 1, a}, jb[4] = {b, b, b + 1, b + 1};
    for (int k = 0; k < 4; ++k) {
        const size_t g = Job.GridIndex(ia[k], jb[k]);
        q.Corner[k] = Job.Points[g];
        q.CornerNormal[k] = Job.Normals[g];
        q.LightFactor[k] = Job.Light[g];
    }
    q.Centre = AveragePoint4(q.Corner[0], q.Corner[1], q.Corner[2], q.Corner[3]);
    return q;
}

// The patch's overlay piece, displaced grid, normals and sub-quads, and room
// for its atlas and vertices; reads the scene only. Returns the number of
// colour chunks: one per row of sub-quads, or none when Colour lets a small
// patch be coloured at once (one chunk when it does not).
int32_t TPanelGeo3D::BuildPatch(TPatchJob& Job, bool Colour) const {
    try {
        const TQuadDefn &P = Job.P, &J = Job.J;
        const bool isWater = Job.IsWater;
        const int32_t S = Job.Steps, T = Job.TextureSize;

        // The overlay's piece of the quad with a 2-pixel margin, softened by
        // a Mitchell down- and up-sampling and scaled to the patch's texels.
        if (DrawOverlayTextures && LayerTexturesPresent && OverlayLayerIndex >= 0 &&
            size_t(OverlayLayerIndex) < Layers.size() && Layers[size_t(OverlayLayerIndex)].OverlayBitmap) {
            const QImage& B = *Layers[size_t(OverlayLayerIndex)].OverlayBitmap;
            const int32_t x0 = int32_t(std::round(double(B.width()) / Columns * P.Col));
            const int32_t x1 = int32_t(std::round(double(B.width()) / Columns * (P.Col + 1)));
            const int32_t y0 = int32_t(std::round(double(B.height()) / Rows * P.Row));
            const int32_t y1 = int32_t(std::round(double(B.height()) / Rows * (P.Row + 1)));
            const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
            if (dx >= 1 && dy >= 1) {
                const QImage b1 = B.copy(std::min(x0, x1) - 2, std::min(y0, y1) - 2, dx + 4, dy + 4)
                                      .convertToFormat(QImage::Format_RGBA8888);
                const QImage b2 = Mitchell(b1, dx, dy);
                const QImage back = Mitchell(b2, dx + 4, dy + 4);
                Job.PatchBitmap = Mitchell(back.copy(2, 2, dx, dy), S * T, S * T);
            }
        }

        // Grid points of the jittered quad, raised by the noise.
        const size_t grid = size_t(S + 3) * size_t(S + 3);
        Job.Points.assign(grid, TVec3{0, 0, 0});
        Job.Normals.assign(grid, TVec3{0, 0, 0});
        Job.Light.assign(grid, 0.0);
        const TDoublePoint cell{std::abs(P.Corner[0].X - P.Corner[1].X), std::abs(P.Corner[1].Z - P.Corner[2].Z)};
        double r = 0;
        const auto displace = [&](TVec3& p) {
            p.Y = float(p.Y + ModifySurfaceHeight(*this, P, TDoublePoint{p.X, p.Z}, isWater, cell, r));
        };
        const auto point = [&](int32_t i, int32_t j) -> TVec3& { return Job.Points[Job.GridIndex(i, j)]; };
        for (int32_t i = 0; i <= S; ++i)
            for (int32_t j = 0; j <= S; ++j) {
                const double u = double(i) / S, v = double(j) / S;
                TVec3 p = Bilinear(J.Corner, u, v);
                if (S > 1) displace(p);
                point(i, j) = p;
                Job.Normals[Job.GridIndex(i, j)] = Bilinear(J.CornerNormal, u, v);
                Job.Light[Job.GridIndex(i, j)] = Bilinear(J.LightFactor, u, v);
            }
        if (S > 1) {
            // The ring reaching 2 / S of a quad into the neighbours.
            const double f = 2.0 / S, g = double(S - 2) / S;
            TOctDefn oa, ob, oc, od;
            RetrieveOctDefn(P.Col, P.Row, oa);
            RetrieveOctDefn(P.Col + 1, P.Row, ob);
            RetrieveOctDefn(P.Col, P.Row + 1, oc);
            RetrieveOctDefn(P.Col + 1, P.Row + 1, od);
            const TVec3* C = J.Corner;
            const auto lerp = [](TVec3 a, TVec3 b, double t) {
                return MakeVec3(float((1 - t) * a.X + t * b.X), float((1 - t) * a.Y + t * b.Y),
                                float((1 - t) * a.Z + t * b.Z));
            };
            for (int32_t i = 0; i <= S; ++i) {
                const double u = double(i) / S;
                TVec3 a = Mix(lerp(C[0], C[1], u), lerp(oa.P[1], ob.P[1], u), g, f);
                TVec3 b = Mix(lerp(C[3], C[2], u), lerp(oc.P[5], od.P[5], u), g, f);
                displace(a);
                displace(b);
                point(i, -1) = a;
                point(i, S + 1) = b;
            }
            for (int32_t j = 0; j <= S; ++j) {
                const double v = double(j) / S;
                TVec3 a = Mix(lerp(C[0], C[3], v), lerp(oa.P[7], oc.P[7], v), g, f);
                TVec3 b = Mix(lerp(C[1], C[2], v), lerp(ob.P[3], od.P[3], v), g, f);
                displace(a);
                displace(b);
                point(-1, j) = a;
                point(S + 1, j) = b;
            }
            for (int32_t i = 0; i <= S; ++i)
                for (int32_t j = 0; j <= S; ++j) {
                    const TVec3 c = point(i, j), e = point(i + 1, j), w = point(i - 1, j), n = point(i, j - 1),
                                s = point(i, j + 1);
                    TVec3 sum = AddVec3(AddVec3(TriangleNormal(e, n, c), TriangleNormal(e, c, s)),
                                        AddVec3(TriangleNormal(w, c, n), TriangleNormal(s, c, w)));
                    Job.Normals[Job.GridIndex(i, j)] = ScaleVec3(sum, 0.25);
                }
        }

        Job.SubQuads.clear();
        Job.SubQuads.reserve(size_t(S) * size_t(S));
        for (int32_t a = 0; a < S; ++a)
            for (int32_t b = 0; b < S; ++b) {
                TQuadDefn q = PatchSubQuad(Job, a, b);
                q.Subdivision = S;
                q.SubX = a;
                q.SubZ = b;
                q.TexCoord[0] = {0, 0};
                q.TexCoord[1] = {1, 0};
                q.TexCoord[2] = {1, 1};
                q.TexCoord[3] = {0, 1};
                q.CentreHeight = q.Centre.Y; // where its plants stand
                Job.SubQuads.push_back(q);
            }
        Job.Shades.assign(Job.SubQuads.size(), TSubQuadShade());
        Job.AtlasSize = NextPowerOfTwo(S * (T + 2));
        // Every cell and triangle is written when coloured.
        Job.Atlas.resize(size_t(Job.AtlasSize) * size_t(Job.AtlasSize) * 4);
        Job.Vertices.resize(Job.SubQuads.size() * 4 * PATCH_VERTEX_FLOATS);
        Job.Indices.resize(Job.SubQuads.size() * 6);
        Job.Unseen.assign(Job.SubQuads.size() * 2, 0);
        Job.Reads.resize(size_t(S));
        Job.Kept.assign(size_t(S), TPatchJob::TKept());
        for (auto& reads : Job.Reads) reads.clear(); // a job drawn before leaves its own
        // Small patches are not worth handing out in pieces.
        Job.Split = Job.Texels() >= ParallelTexels;
        if (Job.Split) return Job.ColourChunks();
        if (!Colour) return 1;
        ColourPatchChunk(Job, 0);
        return 0;
    } catch (...) {
        ReportError("E1034", "TPanelGeo3D.RenderPatch", "Render Patch");
        Job.Failed = true;
        return 0;
    }
}

// Chunk k of the job's sub-quads coloured into their atlas cells, with their
// triangles: the sub-quads' cells and vertices do not overlap, so chunks run
// side by side; each texel's draws come from its own seed.
void TPanelGeo3D::ColourPatchChunk(TPatchJob& Job, int32_t Chunk) const {
    std::vector<TDrawnColourRead>& reads = Job.Reads.at(size_t(Chunk));
    reads.clear();
    struct TRecord {
        explicit TRecord(std::vector<TDrawnColourRead>* Reads) { RecordDrawnColourReads(Reads); }
        ~TRecord() { RecordDrawnColourReads(nullptr); }
    } record(Job.IsWater ? &reads : nullptr);
    int32_t first = 0, last = 0;
    Job.ChunkSubQuads(Chunk, first, last);
    for (int32_t i = first; i < last; ++i) {
        GenerateProceduralTexture(Job, Job.SubQuads[size_t(i)]);
        DrawColorTriangleFan(Job, Job.SubQuads[size_t(i)]);
    }
    // The batch takes the triangles that can light a pixel: gathered here,
    // on the thread that colours them. Without the atlas each sub-quad is
    // drawn from its own place.
    if (!PatchAtlas) return;
    constexpr size_t QuadFloats = 4 * PATCH_VERTEX_FLOATS;
    float* const part = Job.Vertices.data() + size_t(first) * QuadFloats;
    uint32_t* const index = Job.Indices.data() + size_t(first) * 6;
    TPatchJob::TKept kept;
    for (int32_t q = first; q < last; ++q) {
        const bool a = !Job.Unseen[size_t(q) * 2], b = !Job.Unseen[size_t(q) * 2 + 1];
        if (!a && !b) continue;
        const float* from = Job.Vertices.data() + size_t(q) * QuadFloats;
        float* to = part + size_t(kept.Corners) * PATCH_VERTEX_FLOATS;
        if (to != from) std::copy_n(from, QuadFloats, to);
        const uint32_t c = uint32_t(kept.Corners);
        if (a) {
            index[kept.Indices++] = c;
            index[kept.Indices++] = c + 1;
            index[kept.Indices++] = c + 2;
        }
        if (b) {
            index[kept.Indices++] = c;
            index[kept.Indices++] = c + 2;
            index[kept.Indices++] = c + 3;
        }
        kept.Corners += 4;
    }
    Job.Kept.at(size_t(Chunk)) = kept;
}

// Whether the cell still holds, bit for bit, the drawn colour that was read.
bool TPanelGeo3D::ReadHolds(const TDrawnColourRead& Read) const {
    const TVec3 now = ReadDrawnColour(Landscape.at(size_t(Read.Col)).at(size_t(Read.Row)));
    return std::bit_cast<uint32_t>(now.X) == std::bit_cast<uint32_t>(Read.Colour.X) &&
           std::bit_cast<uint32_t>(now.Y) == std::bit_cast<uint32_t>(Read.Colour.Y) &&
           std::bit_cast<uint32_t>(now.Z) == std::bit_cast<uint32_t>(Read.Colour.Z);
}

// Whether the drawn colours the patch's water read are those the grid holds
// now that every patch before it is drawn.
bool TPanelGeo3D::DrawnColoursHold(const TPatchJob& Job) const {
    if (Job.Failed) return true; // nothing of it is drawn
    for (const auto& chunk : Job.Reads)
        for (const TDrawnColourRead& r : chunk)
            if (!ReadHolds(r)) return false;
    return true;
}

int64_t TPanelGeo3D::PendingDrawnColour(const TPatchJob& Job,
                                        const std::function<bool(int32_t Col, int32_t Row)>& DrawnBefore,
                                        const std::function<bool(int64_t Key)>& Final, bool& Stale) const {
    Stale = false;
    for (const auto& chunk : Job.Reads)
        for (const TDrawnColourRead& r : chunk) {
            // The others hold what they hold now when the job is drawn, or
            // the check before drawing finds they do not.
            if (!DrawnBefore(r.Col, r.Row)) continue;
            const int64_t key = int64_t(r.Col) * Rows + r.Row;
            if (!Final(key)) return key;
            Stale = Stale || !ReadHolds(r);
        }
    return -1;
}

// The queued patch drawn: its plants placed, its surface uploaded and drawn,
// what its colouring leaves handed on, its plants drawn.
void TPanelGeo3D::DrawPatch(TPatchJob& Job) {
    try {
        if (!Job.Failed) {
            const TQuadDefn& P = Job.P;
            const int32_t S = Job.Steps;
            PatchTextureSize = Job.TextureSize;
            // The plants draw from the generator of their own: the ground's
            // colours do not change when plants are switched off or edited.
            TPlantRandomScope plantRandom(*this);
            if (DrawVegetation && !P.LandHalf && !Job.IsWater)
                for (int32_t a = 0; a < S; ++a)
                    for (int32_t b = 0; b < S; ++b) {
                        PlacePlantsOnQuad(*this, Job.SubQuads[size_t(a) * size_t(S) + size_t(b)]);
                    }
            plantRandom.Leave();
            FlushPatch(Job);
            FinishPatchShading(Job);
            // The plants need not wait for the batch: plants and ground are
            // opaque to the depth test, so the nearer one shows either way.
            if (!PatchBatches) FlushBatch();
            plantRandom.Enter();
            DrawPatchPlants(Job.J);
            plantRandom.Leave();
        }
    } catch (...) {
        ReportError("E1034", "TPanelGeo3D.RenderPatch", "Render Patch");
    }
    PlantInstanceCount = 0;
}

void DeleteRetiredTextures(TPatchWork& Work) {
    if (!Work.RetiredTextures.empty())
        glDeleteTextures(GLsizei(Work.RetiredTextures.size()), Work.RetiredTextures.data());
    Work.RetiredTextures.clear();
    Work.RetiredTexels = 0;
}

namespace {

// The patch textures kept alive until they are deleted together: 8 MB, few
// enough calls to delete them, little of the render's memory.
constexpr int64_t RetiredTexelLimit = int64_t(1) << 21;

uint64_t Mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The seed of one texel's draws, from the render's seed and the texel's
// place: its quad, the patch's subdivision, the half of a shoreline split,
// the sub-quad and the texel in it.
uint32_t TexelSeed(uint32_t Seed, const TQuadDefn& Q, bool IsWater, int32_t s, int32_t t) {
    uint64_t h = Mix64(Seed);
    for (const int64_t v : {int64_t(Q.Col), int64_t(Q.Row), int64_t(Q.Subdivision), int64_t(IsWater),
                            int64_t(Q.LandHalf), int64_t(Q.SubX), int64_t(Q.SubZ), int64_t(s), int64_t(t)})
        h = Mix64(h ^ uint64_t(v));
    return uint32_t(h >> 32);
}

TTexelScratch& Scratch() {
    thread_local TTexelScratch scratch;
    return scratch;
}


// Mesa's conversion of a float channel to a byte: what the rasteriser made
// of the float texels, so the picture is the same as from a float upload.
uint8_t ToUnorm8(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return uint8_t(std::bit_cast<uint32_t>(f * (255.0f / 256.0f) + 32768.0f));
}
} // namespace

// The texels of sub-quad Q, lit and hazed, into X.Texture, with the overlay
// picture where it covers them. Reads the scene only (what it leaves goes to
// Out), so the sub-quads of a patch can be coloured side by side.
void TPanelGeo3D::ColourTexels(const TPatchJob& Job, bool IsWater, const TQuadDefn& Q, TTexelScratch& X,
                                 TSubQuadShade& Out) const {
    const TPatchWork& work = *m_patch;
    TShadeContext& context = Out.Context;
    context.Air = &work.Air;
    TDelphiRandom draws;
    context.Random = &draws;
    try {
        const int32_t T = Job.TextureSize, N = std::max(T - 1, 1);
        auto texel = [&](int32_t s, int32_t t) -> TSurfacePoint& { return X.Texels[size_t(s * T + t)]; };
        // The water colour of a corner scales with its normal, so the
        // normals are known before the corners are coloured.
        const auto normalAt = [&](double a, double b) {
            return Weigh4(Q.CornerNormal, (1 - a) * (1 - b), (1 - a) * b, a * b, a * (1 - b));
        };
        for (int32_t s = 0; s < T; ++s)
            for (int32_t t = 0; t < T; ++t) {
                TSurfacePoint& p = texel(s, t);
                p = TSurfacePoint();
                p.Position = Bilinear(Q.Corner, double(s) / N, double(t) / N);
                p.Normal = normalAt(double(s) / N, double(t) / N);
            }
        TVec4 K[4] = {}, M[4] = {};
        if (IsWater) {
            const int32_t cs[4][2] = {{0, 0}, {0, N}, {N, N}, {N, 0}};
            for (int k = 0; k < 4; ++k) {
                TSurfacePoint& p = texel(cs[k][0], cs[k][1]);
                TVec3 waterColor{0, 0, 0};
                GetWaterColors(*this, p, waterColor, context);
                K[k] = p.SurfaceColor;
                M[k] = p.SecondaryColor;
            }
        }
        for (int32_t s = 0; s < T; ++s)
            for (int32_t t = 0; t < T; ++t) {
                TSurfacePoint& p = texel(s, t);
                draws.RandSeed = TexelSeed(work.Seed, Q, IsWater, s, t);
                const double a = double(s) / N, b = double(t) / N;
                const double w00 = (1 - a) * (1 - b), w01 = (1 - a) * b, w11 = a * b, w10 = a * (1 - b);
                p.Normal = normalAt(a, b);
                p.Emission = 1.0;
                p.Col = Q.Col;
                p.Row = Q.Row;
                p.Subdivision = Q.Subdivision;
                p.SubX = Q.SubX;
                p.SubZ = Q.SubZ;
                p.TextureSize = T;
                p.TexelRow = s;
                p.TexelCol = t;
                if (IsWater) {
                    p.SurfaceColor = Weigh4(K, w00, w10, w11, w01);
                    p.ReflectionColor = Weigh4(M, w00, w10, w11, w01);
                } else {
                    GetSurfaceColors(*this, p, context);
                }
                const double r1 = draws.RandomFloat();
                const double r2 = draws.RandomFloat();
                if (!IsWater)
                    // The surface parameters are in the editors' units, as the
                    // light model takes them (Specularity / 100): taken as they
                    // are, a bumpiness of 1 would blacken every texel.
                    p.SurfaceColor = VaryColour(p.SurfaceColor, r1, r2, p.Bumpiness / 100, p.Specularity / 100,
                                                p.Shininess / 100);
                p.LightFactor = w00 * Q.LightFactor[0] + w01 * Q.LightFactor[1] + w11 * Q.LightFactor[2] +
                                w10 * Q.LightFactor[3];
                const TVec4 base = p.SurfaceColor;
                ShadeTexel(*this, p, IsWater, context);
                Out.LastColor = Vec4ToVec3(p.SurfaceColor);
                if (ShadersLoaded && !IsWater && s == T - 1 && t == T - 1 && Q.SubX == Job.Steps - 1 &&
                    Q.SubZ == Job.Steps - 1) {
                    // The water mirrors the cell as it is seen (the patch's last
                    // texel); with the shaders the texel holds neither its light nor its air.
                    TShadeContext seen = context;
                    Out.LastColor = LandSeenFromCamera(*this, p, base, seen);
                }
                Out.Coloured = true;
            }

        // Overlay texels where the picture covers the patch; a black surface
        // colour lets the overlay show, and nothing carries over from the
        // previous sub-quad.
        std::fill_n(X.Texture, T * T * 3, 0.0f);
        std::fill_n(X.FromOverlay, T * T, false);
        const QImage& bm = Job.PatchBitmap;
        if (DrawOverlayTextures && LayerTexturesPresent && !bm.isNull())
            for (int32_t s = 0; s < T; ++s)
                for (int32_t t = 0; t < T; ++t) {
                    const int32_t x = std::min(T * Q.SubX + s, bm.width() - 1);
                    const int32_t y = std::min(T * Q.SubZ + t, bm.height() - 1);
                    const uchar* px = bm.constScanLine(y) + size_t(x) * 4;
                    const TVec4 c = ColorToVec4(uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16);
                    const TVec4 lit =
                        ApplySimpleLightModifiers(c, texel(s, t).Emission / 100, texel(s, t).LightFactor);
                    float* out = X.Texture + (s * T + t) * 3;
                    out[0] = lit.X;
                    out[1] = lit.Y;
                    out[2] = lit.Z;
                    X.FromOverlay[s * T + t] = true;
                }
        for (int32_t s = 0; s < T; ++s)
            for (int32_t t = 0; t < T; ++t) {
                const TVec4 c = texel(s, t).SurfaceColor;
                const bool black = !(c.X > 0 || c.Y > 0 || c.Z > 0);
                if (black && X.FromOverlay[s * T + t]) continue;
                float* out = X.Texture + (s * T + t) * 3;
                out[0] = c.X;
                out[1] = c.Y;
                out[2] = c.Z;
            }
    } catch (...) {
        ReportError("E1035", "TPanelGeo3D.GenerateProceduralTexture", "Generate Procedural Texture");
    }
}

// Cell (SubX, SubZ) of the atlas: texel (s, t) at column t, row s, the edge
// texels repeated in the gutter around it. Cells do not overlap, so
// sub-quads can be stored side by side.
void TPanelGeo3D::GenerateProceduralTexture(TPatchJob& Job, const TQuadDefn& Q) const {
    const int32_t T = Job.TextureSize, cs = T + 2, ox = Q.SubX * cs, oy = Q.SubZ * cs, A = Job.AtlasSize;
    try {
        TTexelScratch& X = Scratch();
        TSubQuadShade& shade = Job.Shades.at(size_t(Q.SubX) * size_t(Job.Steps) + size_t(Q.SubZ));
        shade = TSubQuadShade();
        ColourTexels(Job, Job.IsWater, Q, X, shade);
        uint8_t converted[32 * 32 * 4];
        for (int32_t k = 0; k < T * T; ++k) {
            for (int c = 0; c < 3; ++c) converted[k * 4 + c] = ToUnorm8(X.Texture[k * 3 + c]);
            converted[k * 4 + 3] = 255;
        }
        for (int32_t row = 0; row < cs; ++row) {
            const int32_t s = std::clamp(row - 1, 0, T - 1);
            uint32_t* out = reinterpret_cast<uint32_t*>(Job.Atlas.data()) + size_t(oy + row) * size_t(A) + size_t(ox);
            const uint32_t* in = reinterpret_cast<const uint32_t*>(converted) + s * T;
            out[0] = in[0];
            std::copy(in, in + T, out + 1);
            out[T + 1] = in[T - 1];
        }
    } catch (...) {
        ReportError("E1035", "TPanelGeo3D.GenerateProceduralTexture", "Generate Procedural Texture");
        // The cell stays black, whatever an earlier patch left in the buffer.
        if (Job.Atlas.size() >= size_t(oy + cs) * size_t(A) * 4)
            for (int32_t row = 0; row < cs; ++row)
                std::fill_n(Job.Atlas.data() + (size_t(oy + row) * size_t(A) + size_t(ox)) * 4, size_t(cs) * 4, 0);
    }
}

// What the patch's colouring leaves for what follows, as if its sub-quads
// had been coloured one after the other: the cell's drawn colour (read by
// later water reflections) is the last texel's, and the scene's scatter
// that of the last atmosphere segment applied.
void TPanelGeo3D::FinishPatchShading(const TPatchJob& Job) {
    const std::vector<TSubQuadShade>& shades = Job.Shades;
    for (auto k = shades.rbegin(); k != shades.rend(); ++k)
        if (k->Coloured) {
            WriteDrawnColour(Landscape.at(size_t(Job.P.Col)).at(size_t(Job.P.Row)), k->LastColor);
            break;
        }
    for (auto k = shades.rbegin(); k != shades.rend(); ++k)
        if (k->Context.ScatterSet) {
            ScatterColor = k->Context.Scatter.Color;
            ScatterFactor = k->Context.Scatter.Factor;
            ShadeColor = k->Context.ShadeColor;
            break;
        }
}

// The corners of sub-quad Q into the job's vertex array, with the texture
// coordinates of its atlas cell in texels (or of its own texture).
void TPanelGeo3D::DrawColorTriangleFan(TPatchJob& Job, const TQuadDefn& Q) const {
    try {
        const int32_t T = Job.TextureSize;
        const double ox = Q.SubX * (T + 2) + 1, oy = Q.SubZ * (T + 2) + 1;
        float* out = Job.Vertices.data() +
                     (size_t(Q.SubX) * size_t(Job.Steps) + size_t(Q.SubZ)) * 4 * PATCH_VERTEX_FLOATS;
        for (int k = 0; k < 4; ++k) {
            double s = Q.TexCoord[k].X, t = Q.TexCoord[k].Y;
            if (PatchAtlas) {
                s = ox + s * T;
                t = oy + t * T;
            }
            const float v[PATCH_VERTEX_FLOATS] = {
                Q.Corner[k].X,       Q.Corner[k].Y, Q.Corner[k].Z, Q.CornerNormal[k].X, Q.CornerNormal[k].Y,
                Q.CornerNormal[k].Z, float(s),      float(t),      float(Q.CornerWater[k])};
            out = std::copy(v, v + PATCH_VERTEX_FLOATS, out);
        }
        // Far patches are mostly triangles smaller than a pixel that light
        // none: the rasteriser's work for each is left out of the batch.
        const TPixelCover& cover = m_patch->Cover;
        const size_t quad = size_t(Q.SubX) * size_t(Job.Steps) + size_t(Q.SubZ);
        const TVec3 first[3] = {Q.Corner[0], Q.Corner[1], Q.Corner[2]};
        const TVec3 second[3] = {Q.Corner[0], Q.Corner[2], Q.Corner[3]};
        // They are drawn with back faces culled (DrawPatchTriangles).
        Job.Unseen.at(quad * 2) = !cover.MayCoverFront(first);
        Job.Unseen.at(quad * 2 + 1) = !cover.MayCoverFront(second);
    } catch (...) {
        ReportError("E1036", "TPanelGeo3D.DrawColorTriangleFan", "Draw Color Triangle Fan");
    }
}

namespace {

void DefineTexture(int32_t Width, int32_t Height, const uint8_t* Texels) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, Texels);
}

// The batch's texture is at least this wide (texels).
constexpr int32_t BatchWidth = 512;

} // namespace

// The patch's surface: with the atlas, its cells and triangles go into the
// batch drawn by FlushBatch; otherwise each sub-quad is drawn at once from
// a texture of its own.
void TPanelGeo3D::FlushPatch(TPatchJob& Job) {
    TPatchWork& work = *m_patch;
    if (Job.Vertices.empty()) return;
    // Water texels carry their light and reflection already.
    const bool prelit = ShadersLoaded && Job.IsWater;
    if (!PatchAtlas) {
        EndBillboards();
        const TPrelitColours light(prelit);
        DrawPatchTriangles(Job.Vertices, [&] {
            // One texture per size, refilled from the sub-quad's atlas cell.
            const int32_t T = Job.TextureSize, cs = T + 2;
            uint32_t& name = work.SizeTextures[T];
            if (!name) glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, Job.AtlasSize);
            for (size_t i = 0; i < Job.SubQuads.size(); ++i) {
                const TQuadDefn& q = Job.SubQuads[i];
                glPixelStorei(GL_UNPACK_SKIP_PIXELS, q.SubX * cs + 1);
                glPixelStorei(GL_UNPACK_SKIP_ROWS, q.SubZ * cs + 1);
                if (PatchTextureFlags[size_t(T)]) {
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, T, T, GL_RGBA, GL_UNSIGNED_BYTE, Job.Atlas.data());
                } else {
                    DefineTexture(T, T, Job.Atlas.data());
                    PatchTextureFlags[size_t(T)] = true;
                }
                const uint32_t c = uint32_t(i * 4), corners[6] = {c, c + 1, c + 2, c, c + 2, c + 3};
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, corners);
            }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        });
        return;
    }
    // The atlas's used square goes on the current shelf of the batch, or on
    // a new one, or into the next batch.
    const int32_t used = Job.Steps * (Job.TextureSize + 2);
    if (!work.BatchVertices.empty() && work.BatchPrelit != prelit) FlushBatch();
    work.BatchPrelit = prelit;
    if (work.BatchWidth > 0 && work.ShelfX + used > work.BatchWidth) {
        work.ShelfY += work.ShelfHeight;
        work.ShelfX = 0;
        work.ShelfHeight = 0;
    }
    if (work.BatchWidth > 0 && (work.ShelfY + used > work.BatchWidth || used > work.BatchWidth)) FlushBatch();
    if (work.BatchWidth == 0) {
        work.BatchWidth = std::max(BatchWidth, NextPowerOfTwo(used));
        work.BatchAtlas.resize(size_t(work.BatchWidth) * size_t(work.BatchWidth) * 4);
    }
    const int32_t x0 = work.ShelfX, y0 = work.ShelfY, W = work.BatchWidth;
    for (int32_t row = 0; row < used; ++row)
        std::copy_n(Job.Atlas.data() + size_t(row) * size_t(Job.AtlasSize) * 4, size_t(used) * 4,
                    work.BatchAtlas.data() + (size_t(y0 + row) * size_t(W) + size_t(x0)) * 4);
    work.ShelfX += used;
    work.ShelfHeight = std::max(work.ShelfHeight, used);
    work.BatchUsedWidth = std::max(work.BatchUsedWidth, work.ShelfX);
    const size_t first = work.BatchVertices.size();
    constexpr size_t QuadFloats = 4 * PATCH_VERTEX_FLOATS;
    for (int32_t c = 0; c < Job.ColourChunks(); ++c) {
        int32_t from = 0, to = 0;
        Job.ChunkSubQuads(c, from, to);
        const size_t quad = size_t(from);
        const TPatchJob::TKept& kept = Job.Kept[size_t(c)];
        const uint32_t base = uint32_t(work.BatchVertices.size() / PATCH_VERTEX_FLOATS);
        const float* corners = Job.Vertices.data() + quad * QuadFloats;
        work.BatchVertices.insert(work.BatchVertices.end(), corners,
                                  corners + size_t(kept.Corners) * PATCH_VERTEX_FLOATS);
        const uint32_t* index = Job.Indices.data() + quad * 6;
        const size_t at = work.BatchIndices.size();
        work.BatchIndices.resize(at + size_t(kept.Indices));
        uint32_t* out = work.BatchIndices.data() + at;
        for (int32_t k = 0; k < kept.Indices; ++k) out[k] = base + index[k];
    }
    for (size_t v = first; v < work.BatchVertices.size(); v += PATCH_VERTEX_FLOATS) {
        work.BatchVertices[v + 6] += float(x0);
        work.BatchVertices[v + 7] += float(y0);
    }
}

// The gathered patches, in the order they came, with one upload and one
// draw. The texture's sides are powers of two: the texel coordinates divide
// exactly, and every texel is sampled as from the patch's own atlas.
void TPanelGeo3D::FlushBatch() {
    EndBillboards();
    TPatchWork& work = *m_patch;
    if (work.BatchVertices.empty()) {
        work.BatchWidth = work.BatchUsedWidth = work.ShelfX = work.ShelfY = work.ShelfHeight = 0;
        return;
    }
    // Only the used part goes up: a batch of one patch is its atlas alone.
    const int32_t W = NextPowerOfTwo(work.BatchUsedWidth), H = NextPowerOfTwo(work.ShelfY + work.ShelfHeight);
    // Powers of two: the reciprocals are exact, and so are the products.
    const float sx = 1.0f / float(W), sy = 1.0f / float(H);
    float* vertex = work.BatchVertices.data();
    for (size_t v = 0; v < work.BatchVertices.size(); v += PATCH_VERTEX_FLOATS) {
        vertex[v + 6] *= sx;
        vertex[v + 7] *= sy;
    }
    const TPrelitColours light(work.BatchPrelit);
    DrawPatchTriangles(work.BatchVertices, [&] {
        // A fresh texture for every batch: refilling one that the pending
        // drawing still reads makes a software rasteriser draw everything
        // queued first. The used ones go in batches.
        if (work.RetiredTexels >= RetiredTexelLimit) DeleteRetiredTextures(work);
        uint32_t name = 0;
        glGenTextures(1, &name);
        work.RetiredTextures.push_back(name);
        work.RetiredTexels += int64_t(W) * H;
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, work.BatchWidth);
        DefineTexture(W, H, work.BatchAtlas.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glDrawElements(GL_TRIANGLES, GLsizei(work.BatchIndices.size()), GL_UNSIGNED_INT, work.BatchIndices.data());
    });
    work.BatchVertices.clear();
    work.BatchIndices.clear();
    work.BatchWidth = work.BatchUsedWidth = work.ShelfX = work.ShelfY = work.ShelfHeight = 0;
}

// Vertices as textured triangles, face culling on, drawn by Draw.
void TPanelGeo3D::DrawPatchTriangles(const std::vector<float>& Vertices, const std::function<void()>& Draw) {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    const GLsizei stride = PATCH_VERTEX_FLOATS * sizeof(float);
    const float* base = Vertices.data();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, base);
    glNormalPointer(GL_FLOAT, stride, base + 3);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 6);
    const bool attrib = m_renderer.EnableVertexAttribArray && m_renderer.VertexAttribPointer;
    if (attrib) {
        m_renderer.EnableVertexAttribArray(1);
        m_renderer.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, stride, base + 8);
    }
    Draw();
    if (attrib) m_renderer.DisableVertexAttribArray(1);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // No flush per draw: under a software rasteriser each one rasterises the
    // whole frame's bins; the progress frames and the end of the render flush.
    glDisable(GL_TEXTURE_2D);
}

} // namespace o4
