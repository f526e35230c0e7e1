/*
 * Picks the colours of terrain and water points for the processor render. GetSurfaceColors finds
 * the layer drawn under a point in the terrain bitmap. It then takes the point's colours from an
 * overlay picture blended over the surface tree, from the layer's own colours, or from the tree
 * alone. The tree pick runs GetStandardColors, then ChooseSurface, then ChooseSurfaceColour.
 * GetWaterColors passes the water colours through the atmosphere along the mirrored view ray, and
 * RaytraceGridIntercept marches that ray over the grid to find the land the water mirrors, reading
 * colours other threads may be writing. Each overload without a context loads the scene's scratch
 * through TSceneShade for the length of the call.
 */
#include "view3d/render/shading/SurfaceColors.h"

#include "common/DelphiMath.h"
#include "common/DelphiRandom.h"
#include "common/Errors.h"
#include "common/dglerror.h"
#include "view3d/math/Geometry.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/render/shading/SurfacePoint.h"
#include "view3d/view/ViewScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace o4 {

namespace {

constexpr double DegToRad = M_PI / 180.0;
const TVec4 OpaqueBlack{0, 0, 0, 1};

// 0x00BBGGRR of a picture pixel.
uint32_t PixelColor(const QImage& Image, int X, int Y) {
    // Red goes in the lowest byte; pure red (255, 0, 0) gives 0x000000FF.
    const QRgb c = Image.pixel(X, Y);
    return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16;
}

TVec4 PixelVec4(const QImage& Image, int X, int Y) { return ColorToVec4(PixelColor(Image, X, Y)); }

// Pixel index of a fraction of the bitmap's size, held inside it.
int PixelIndex(double Fraction, int Size) {
    // Size 256 with Fraction 1.0 gives 256, held to 255; a negative fraction or NaN gives 0.
    const double p = std::floor(Size * Fraction);
    if (!(p >= 0)) return 0; // NaN too
    return int(std::min(p, double(Size - 1)));
}

// The layer id drawn under the point: NO_LAYER_PIXEL where none is; a
// line-only layer's outline gives its id without the mark and sets IsLine.
int32_t LayerIdAt(const TViewScene& S, TVec3 Position, bool& IsLine) {
    const QImage& b = S.TerrainBitmap;
    // Without a bitmap or a positive half extent there is nothing to map to, and the divisions
    // below would be by zero or negative; X from -HalfExtentX to +HalfExtentX maps to 0..1 of the
    // width.
    if (b.isNull() || !(S.HalfExtentX > 0) || !(S.HalfExtentZ > 0)) return int32_t(NO_LAYER_PIXEL);
    const int px = PixelIndex((Position.X + S.HalfExtentX) / (2 * S.HalfExtentX), b.width());
    const int pz = PixelIndex((Position.Z + S.HalfExtentZ) / (2 * S.HalfExtentZ), b.height());
    return RetrieveLayerIdx(S, px, pz, IsLine);
}

int LayerIndexOf(const TViewScene& S, int32_t LayerID) {
    for (size_t i = 0; i < S.Layers.size(); ++i)
        if (S.Layers[i].LayerID == LayerID) return int(i);
    return -1;
}

float NoiseAt(const TViewScene& S, int64_t Row, int64_t Column) {
    CheckIndex(Row, 0, 64);
    CheckIndex(Column, 0, 64);
    return S.NoiseTables[0][Row][Column];
}

// Entry of the first noise table picked by a point's position and a factor.
float PositionNoise(const TViewScene& S, TVec3 Position, double Factor) {
    // The argument of Mod is never negative because of the abs; with Factor 19 and X = 3.2 the
    // column is Round(60.8) = 61.
    return NoiseAt(S, Mod(Round(std::abs(Factor * Position.X)), 64), Mod(Round(std::abs(Factor * Position.Z)), 64));
}

// 1 inside the limit, falling to 0 over Edge beyond it.
double UpperLimitFactor(double Value, double Limit, double Edge) {
    // With Limit 0.6 and Edge 0.2, Value 0.7 gives 1 - 0.1 / 0.2 = 0.5 and 0.8 or more gives 0; an
    // Edge of 0 gives a hard step with no division by zero, as does LowerLimitFactor.
    if (Value <= Limit) return 1;
    if (Value <= Limit + Edge) return 1 - std::abs(Limit - Value) / Edge;
    return 0;
}
double LowerLimitFactor(double Value, double Limit, double Edge) {
    if (Value >= Limit) return 1;
    if (Value < Limit - Edge) return 0;
    return 1 - std::abs(Limit - Value) / Edge;
}

// Num / Den where the denominator can be 0: the colour then leans wholly
// to one side (as the limit does), or stays in the middle for 0 / 0.
double SafeRatio(double Num, double Den) {
    // Together with the + 0.5 in ChooseSurfaceColour, 0 / 0 gives 0.5 and x / 0 gives 1.
    if (Den != 0) return Num / Den;
    return Num == 0 ? 0.0 : 0.5;
}

// Keeps negative values in 0..Size - 1: Wrap(-3, 10) = (-3 + 10) % 10 = 7. Size must be positive.
int64_t Wrap(int64_t Value, int64_t Size) { return ((Value % Size) + Size) % Size; }

struct TGridPoint {
    double X, Y, Z;
};

// The corner cells are clamped to Low..Columns - 1 and Low..Rows - 1, but the weights come from
// the unclamped fraction, so beyond the edge the edge cells' heights are used; at a whole X, x0
// equals x1. With Surface set, land cells add their roughness scaled by VerticalScale / Scale, and
// water cells do not.
double Bilinear(const TViewScene& S, double X, double Z, int32_t Low, bool Surface) {
    const auto cell = [&](double v, bool up, int32_t high) {
        const double r = up ? std::ceil(v) : std::floor(v);
        return int32_t(std::clamp(r, double(Low), double(high)));
    };
    const int32_t x0 = cell(X, false, S.Columns - 1), x1 = cell(X, true, S.Columns - 1);
    const int32_t z0 = cell(Z, false, S.Rows - 1), z1 = cell(Z, true, S.Rows - 1);
    const double fx = X - std::floor(X), fz = Z - std::floor(Z);
    const auto h = [&](int32_t c, int32_t r) {
        const TLandscapeCell& l = S.Landscape.at(size_t(c)).at(size_t(r));
        if (!Surface || l.Water) return l.Height;
        return l.Height + l.Roughness * S.VerticalScale / S.Scale;
    };
    return (1 - fx) * (1 - fz) * h(x0, z0) + fx * (1 - fz) * h(x1, z0) + (1 - fx) * fz * h(x0, z1) +
           fx * fz * h(x1, z1);
}

} // namespace

// The first definition with the id, or -1; GetStandardColors looks up ids 0, 1 and 2 as the three
// height zones.
int SurfaceIndex(const TViewScene& S, int SurfaceID) {
    for (size_t i = 0; i < S.TerrainDefinitions.size(); ++i)
        if (S.TerrainDefinitions[i].SurfaceID == SurfaceID) return int(i);
    return -1;
}

void GetSurfaceColors(const TViewScene& S, TSurfacePoint& P, TShadeContext& C) {
    try {
        // With overlay textures on, the standard colours are skipped and at the end SurfaceColor
        // is set to PrimaryColor, which stays opaque black unless a branch below filled it.
        bool overlay = S.DrawOverlayTextures && S.LayerTexturesPresent;
        // Every branch starts from opaque black, so nothing from an earlier use of P remains.
        P.PrimaryColor = P.SecondaryColor = P.ExtraColor1 = P.ExtraColor2 = OpaqueBlack;
        ClearFPUExceptions();
        bool isLine = false;
        P.LayerID = LayerIdAt(S, P.Position, isLine);
        P.IsLine = isLine;
        P.LayerIndex = LayerIndexOf(S, P.LayerID);
        if (P.LayerIndex >= 0) {
            const TLayerData& layer = S.Layers.at(size_t(P.LayerIndex));
            if (layer.LayerType == 2) {
                GetStandardColors(S, P, C);
                // The picture is read into a copy so that P keeps the standard colours to blend
                // with; each of the four colours is blended by the picture's alpha.
                TSurfacePoint copy = P;
                double alpha = 0;
                if (RetrieveOverlayBitmapColors(S, P.LayerIndex, copy, alpha)) {
                    P.PrimaryColor = LerpVec4(copy.PrimaryColor, P.PrimaryColor, alpha);
                    P.SecondaryColor = LerpVec4(copy.SecondaryColor, P.SecondaryColor, alpha);
                    P.ExtraColor1 = LerpVec4(copy.ExtraColor1, P.ExtraColor1, alpha);
                    P.ExtraColor2 = LerpVec4(copy.ExtraColor2, P.ExtraColor2, alpha);
                    // The colour chosen before the blend would hide the picture.
                    if (!overlay && alpha > 0) ChooseSurfaceColour(S, P, C);
                }
            } else if (layer.OverrideDefaultColor) {
                calcDefinedTerrainColors(S, P, P.LayerIndex, C);
                // The layer's own colour must survive, so the overlay substitution at the end is
                // turned off.
                overlay = false;
            } else if (!overlay) {
                GetStandardColors(S, P, C);
            }
            // This runs after any of the branches above and calls ChooseSurfaceColour again,
            // taking two more random draws.
            if (layer.OverrideDefaultSurface) calcDefinedTerrainSurface(S, P, P.LayerIndex, C);
        } else if (!overlay) {
            GetStandardColors(S, P, C);
        }
        if (overlay) P.SurfaceColor = P.PrimaryColor;
    } catch (...) {
        ReportError("E1037", "TPanelGeo3D.GetSurfaceColors", "Get Surface Colors");
    }
}

void GetStandardColors(const TViewScene& S, TSurfacePoint& P, TShadeContext& C) {
    try {
        // Brings the view height back to project units, the units of MinHeight, MaxHeight and the
        // zone lines.
        double h = P.Position.Y / S.VerticalScale * S.Scale;
        if (S.BandEdgeFuzziness > 0) {
            // Fray the zone borders.
            const int64_t v = Round((S.MaxHeight - S.MinHeight) * S.BandEdgeFuzziness * 100 / 500);
            h = double(Round(4.0 * double(v) * PositionNoise(S, P.Position, 19))) + h - double(v);
            // The shifted height stays inside MinHeight .. MaxHeight - 0.01, so it is kept
            // strictly below the top.
            if (h <= S.MinHeight) h = S.MinHeight;
            else if (h >= S.MaxHeight) h = S.MaxHeight - 0.01;
        }
        // The zone number is used as the surface id: 2 above the snow line, 1 between the lines, 0
        // below the tree line.
        const int zone = h > S.SnowLineHeight ? 2 : (h > S.TreeLineHeight ? 1 : 0);
        int index = SurfaceIndex(S, zone);
        if (index < 0) {
            // A tree without this basic surface: the first surface stands in
            // (CheckSurfaceSettings names the gap).
            if (S.TerrainDefinitions.empty()) return;
            index = 0;
        }
        ChooseSurface(S, P, index, 0, C);
    } catch (...) {
        ReportError("E1039", "TPanelGeo3D.GetStandardColors", "Get Standard Colors");
    }
}

void ChooseSurface(const TViewScene& S, TSurfacePoint& P, int Index, int Depth, TShadeContext& C) {
    const auto& defs = S.TerrainDefinitions;
    const int n = int(defs.size());
    // An empty definition list gives the range 0..-1 here.
    CheckIndex(Index, 0, n - 1);
    const TTerrainDefinition& a = defs[size_t(Index)];
    // A valid tree is at most n levels deep; deeper means a surface is its
    // own ancestor, and the surface reached so far is kept.
    int chosen = -1;
    if (Depth < n) {
        const auto isChild = [&](const TTerrainDefinition& t) { return t.ParentID == a.SurfaceID; };
        double sum = SurfaceWeight(S, P, Index);
        for (int k = 0; k < n; ++k)
            if (isChild(defs[size_t(k)])) sum += SurfaceWeight(S, P, k);
        const int d = Depth + 1;
        const double limit = PositionNoise(S, P.Position, 23.0 * d) * sum;
        double cumulative = SurfaceWeight(S, P, Index);
        // When every weight is 0 the limit is 0 and no running sum exceeds it, so the surface
        // itself is kept.
        if (!(cumulative > limit)) {
            for (int k = 0; k < n; ++k) {
                if (!isChild(defs[size_t(k)])) continue;
                cumulative += SurfaceWeight(S, P, k);
                if (cumulative > limit) {
                    chosen = k;
                    break;
                }
            }
        }
        if (chosen >= 0) {
            ChooseSurface(S, P, chosen, d, C);
            return;
        }
    }
    // The leaf reached gives the point its colours and material before the colour is drawn.
    P.PrimaryColor = a.PrimaryColor;
    P.SecondaryColor = a.SecondaryColor;
    P.Bumpiness = a.Bumpiness;
    P.Specularity = a.Specularity;
    P.Shininess = a.Shininess;
    ChooseSurfaceColour(S, P, C);
}

double SurfaceWeight(const TViewScene& S, const TSurfacePoint& P, int Index) {
    const TTerrainDefinition& t = S.TerrainDefinitions.at(size_t(Index));
    double w = t.Coverage;
    if (t.MaxAltitude || t.MinAltitude) {
        const double m = S.MinHeight * S.VerticalScale / S.Scale;
        const double M = S.MaxHeight * S.VerticalScale / S.Scale;
        // A flat grid has no height range: every point lies at its bottom.
        const double l = M - m != 0 ? (P.Position.Y - m) / (M - m) : 0.0;
        if (t.MaxAltitude) w *= UpperLimitFactor(l, t.MaxAltitudeValue, t.MaxAltitudeEdge);
        if (t.MinAltitude) w *= LowerLimitFactor(l, t.MinAltitudeValue, t.MinAltitudeEdge);
    }
    // The slope measure is 0 for a flat normal (Y = 1), 100 for Normal.Y = 0.1 and 111.1 for a
    // vertical face.
    const double g = (1 - P.Normal.Y) * 111.1;
    if (t.MaxSlope) w *= UpperLimitFactor(g, t.MaxSlopeValue, t.MaxSlopeEdge);
    if (t.MinSlope) w *= LowerLimitFactor(g, t.MinSlopeValue, t.MinSlopeEdge);
    // A NaN or infinite weight would spoil the sums in ChooseSurface, so it counts as 0.
    return std::isfinite(w) ? w : 0.0;
}

void ChooseSurfaceColour(const TViewScene& S, TSurfacePoint& P, TShadeContext& C) {
    const float noise1 = ValueNoise2D(P.Position.X, P.Position.Z);
    const float noise2 = ValueNoise2D(P.Position.Z, P.Position.X);
    const int64_t m = Trunc(std::abs(noise1) * 32.0), o = Trunc(std::abs(noise2) * 32.0);
    // For example, w = 0.6 with a noise entry of 0.4 gives g = 0.2, then 0.2 / 1.2 + 0.5 = 0.667
    // and i = 0.333. A noise entry of 0.8 gives -0.2, then 0.2 / (2 x -0.4) + 0.5 = 0.25, leaning
    // to the secondary colour. Steeper ground raises w.
    const double w = S.NoiseMean - (S.BaseTerrainBias - 0.5) + (1 - P.Normal.Y);
    double g = w - NoiseAt(S, int64_t(P.TexelRow) + m, int64_t(P.TexelCol) + o);
    g = g > 0 ? SafeRatio(g, 2 * w) : SafeRatio(-g, 2 * (w - 1));
    g += 0.5;
    const double i = 1 - g;
    TDelphiRandom& random = C.Draws();
    // Both draws are taken before the branch, so each point uses exactly two draws from the
    // generator.
    const double u1 = random.RandomFloat();
    const double u2 = random.RandomFloat();
    if (u1 > g) {
        // The blend writes only X, Y and Z, so SurfaceColor keeps its fourth component.
        P.SurfaceColor.X = float(g * P.PrimaryColor.X + i * P.SecondaryColor.X);
        P.SurfaceColor.Y = float(g * P.PrimaryColor.Y + i * P.SecondaryColor.Y);
        P.SurfaceColor.Z = float(g * P.PrimaryColor.Z + i * P.SecondaryColor.Z);
    } else {
        P.SurfaceColor = u2 > i ? P.PrimaryColor : P.SecondaryColor;
    }
}

void calcDefinedTerrainColors(const TViewScene& S, TSurfacePoint& P, int LayerIndex, TShadeContext& C) {
    try {
        const TLayerData& layer = S.Layers.at(size_t(LayerIndex));
        // A layer handled as water leaves the ground to the surface tree.
        if (layer.HandleAsWater) {
            // The layer's colours are not used: the ground keeps its own.
            GetStandardColors(S, P, C);
            return;
        }
        P.PrimaryColor = layer.PrimaryColor;
        P.SecondaryColor = layer.SecondaryColor;
        ChooseSurfaceColour(S, P, C);
    } catch (...) {
        AssertFail("calcDefinedTerrain");
    }
}

void calcDefinedTerrainSurface(const TViewScene& S, TSurfacePoint& P, int LayerIndex, TShadeContext& C) {
    try {
        const TLayerData& layer = S.Layers.at(size_t(LayerIndex));
        // A water layer keeps the material already on the point, but the colour is drawn again in
        // any case.
        if (!layer.HandleAsWater) {
            P.Bumpiness = layer.Bumpiness;
            P.Specularity = layer.Specularity;
            P.Shininess = layer.Shininess;
        }
        ChooseSurfaceColour(S, P, C);
    } catch (...) {
        AssertFail("calcDefinedTerrain");
    }
}

bool RetrieveOverlayBitmapColors(const TViewScene& S, int LayerIndex, TSurfacePoint& P, double& Alpha) {
    Alpha = 0;
    P.PrimaryColor = P.SecondaryColor = P.ExtraColor1 = P.ExtraColor2 = OpaqueBlack;
    try {
        const TLayerData& layer = S.Layers.at(size_t(LayerIndex));
        const QImage* picture = layer.OverlayBitmap.get();
        // A picture that could not be read is no picture.
        if (!picture || picture->isNull() || picture->width() < 1 || picture->height() < 1) return false;
        if (!layer.DrawTexture || layer.TextureAllTerrain) return false;
        const double s = layer.TextureScaling;
        if (!(s > 0) || !std::isfinite(s)) return false; // refused (CheckSurfaceSettings names it)
        const int64_t w = picture->width(), h = picture->height();
        // The picture tiles over the ground: at scaling 1, X = -500.5 maps to 0.5, giving column 0
        // for the primary colour and column 1 for the secondary.
        const double x = (P.Position.X + 501.0) * s, z = (P.Position.Z + 501.0) * s;
        const int x1 = int(Wrap(Floor(x), w)), z1 = int(Wrap(Floor(z), h));
        const int x2 = int(Wrap(Ceil(x), w)), z2 = int(Wrap(Ceil(z), h));
        P.PrimaryColor = PixelVec4(*picture, x1, z1);
        P.SecondaryColor = PixelVec4(*picture, x2, z2);
        // The mask colour is the picture colour drawn as transparent.
        const bool masked =
            layer.UseMaskTransparency && PixelColor(*picture, x2, z2) == (layer.MaskTransparencyColor & 0xFFFFFFu);
        Alpha = masked ? 0.0 : layer.TextureTransparency;
        if (!std::isfinite(Alpha)) Alpha = 0;
        return true;
    } catch (...) {
        ReportError("E1040", "TPanelGeo3D.RetrieveOverlayBitmapColors", "Retrieve Overlay Bitmap Colors");
        Alpha = 0;
        return false;
    }
}

void GetWaterColors(const TViewScene& S, TSurfacePoint& P, TVec3& WaterColor, TShadeContext& C) {
    // The camera is in view units already.
    const TVec3 e = S.CameraEye;
    const double ux = S.SpacingX / S.Scale, uz = S.SpacingZ / S.Scale;
    const auto gridOf = [&](TVec3 v) {
        return TGridPoint{S.Columns / 2.0 + v.X / ux, v.Y * S.Scale / S.VerticalScale, S.Rows / 2.0 + v.Z / uz};
    };
    const TGridPoint ge = gridOf(e);

    // Mirrors the camera-to-point vector in a level plane and normalises it.
    const TVec3 r = NormalizeVec3(Reflect(SubVec3(P.Position, e), MakeVec3(0, 1, 0)));
    const double across = std::abs(r.X) + std::abs(r.Z);
    // A vertical reflection has no horizontal part to stretch.
    const TVec3 far = ScaleVec3(r, across > 1e-6 ? 2 / across * 800 : 1600);

    // Both water colours are dimmed by how far the normal tilts from vertical before the air is
    // added.
    TVec3 c1 = ScaleVec3(Vec4ToVec3(S.WaterPrimaryColor), P.Normal.Y);
    TVec3 c2 = ScaleVec3(Vec4ToVec3(S.WaterSecondaryColor), P.Normal.Y);
    // AtmosphereAlongRayScaled multiplies the glow amount by this factor itself.
    const double glowFactor = S.WaterEmission / 4 + 1;
    AtmosphereAlongRayScaled(S, e, far, c1, false, glowFactor, true, C);
    AtmosphereAlongRayScaled(S, e, far, c2, false, glowFactor, true, C);
    c1 = ClampVec3(c1);
    c2 = ClampVec3(c2);
    // The caller always gets the first water colour, whether land is mirrored or not.
    WaterColor = c1;

    const TGridPoint gp = gridOf(P.Position);
    // The offset from the eye to the point in grid terms, with the cell offsets scaled by the
    // spacings, gives the angles of the ray that is traced.
    const TVec3 d = MakeVec3(float((gp.X - ge.X) * S.SpacingX), float(gp.Y - ge.Y), float((gp.Z - ge.Z) * S.SpacingZ));
    double azimuth = 0, polar = 0, radius = 0;
    CartesianToSpherical(d, azimuth, polar, radius);

    QPoint hitCell;
    TVec4 hitColor{0, 0, 0, 0};
    P.PrimaryColor = Vec3ToVec4(c1, 1);
    // If land is mirrored, its drawn colour (alpha 0) becomes the secondary colour and
    // SurfaceColor is black. Otherwise the two water colours are used.
    if (RaytraceGridIntercept(S, MakeDoublePoint(gp.X, gp.Z), hitCell, azimuth + 90, polar - 90, hitColor)) {
        P.SecondaryColor = hitColor;
        P.SurfaceColor = OpaqueBlack;
    } else {
        P.SecondaryColor = Vec3ToVec4(c2, 1);
        P.SurfaceColor = Vec3ToVec4(c1, 1);
    }
}

void GetSurfaceColors(TViewScene& S, TSurfacePoint& P) {
    // The scene's scratch is loaded into the context here and written back when shade goes out of
    // scope.
    TSceneShade shade(S);
    GetSurfaceColors(S, P, shade.Context);
}

void GetStandardColors(TViewScene& S, TSurfacePoint& P) {
    TSceneShade shade(S);
    GetStandardColors(S, P, shade.Context);
}

void ChooseSurfaceColour(const TViewScene& S, TSurfacePoint& P) {
    // A fresh context has a null generator, so the draws come from the global generator.
    TShadeContext global;
    ChooseSurfaceColour(S, P, global);
}

void GetWaterColors(TViewScene& S, TSurfacePoint& P, TVec3& WaterColor) {
    TSceneShade shade(S);
    GetWaterColors(S, P, WaterColor, shade.Context);
}

namespace {
// Each thread records into its own list; a null pointer means no reads are recorded.
thread_local std::vector<TDrawnColourRead>* t_drawnReads = nullptr;
} // namespace

TVec3 ReadDrawnColour(const TLandscapeCell& Cell) {
    // The const_cast is needed because atomic_ref needs a non-const referent. Each component is
    // read without a data race against WriteDrawnColour, but the three may come from different
    // writes.
    auto& c = const_cast<TVec3&>(Cell.RenderedColor);
    return MakeVec3(std::atomic_ref<float>(c.X).load(std::memory_order_relaxed),
                    std::atomic_ref<float>(c.Y).load(std::memory_order_relaxed),
                    std::atomic_ref<float>(c.Z).load(std::memory_order_relaxed));
}

void WriteDrawnColour(TLandscapeCell& Cell, TVec3 Colour) {
    std::atomic_ref<float>(Cell.RenderedColor.X).store(Colour.X, std::memory_order_relaxed);
    std::atomic_ref<float>(Cell.RenderedColor.Y).store(Colour.Y, std::memory_order_relaxed);
    std::atomic_ref<float>(Cell.RenderedColor.Z).store(Colour.Z, std::memory_order_relaxed);
}

// Applies only to the calling thread. The vector must outlive the recording, and passing null ends
// it.
void RecordDrawnColourReads(std::vector<TDrawnColourRead>* Reads) { t_drawnReads = Reads; }

bool RaytraceGridIntercept(const TViewScene& S, TDoublePoint Start, QPoint& HitCell, double AzimuthDeg,
                           double ElevationDeg, TVec4& HitColor) {
    HitCell = QPoint(-1, -1);
    try {
        if (S.Columns < 2 || S.Rows < 2) return false;
        // Steps one grid unit per iteration: azimuth 90 gives dc = 1 and dr = 0, moving along the
        // columns with a step of SpacingX.
        const double dc = std::cos((AzimuthDeg - 90) * DegToRad);
        const double dr = std::sin((AzimuthDeg - 90) * DegToRad);
        const double step = std::abs(dr) * S.SpacingZ + (1 - std::abs(dr)) * S.SpacingX;
        const double rise = std::tan(ElevationDeg * DegToRad) * step;
        if (!std::isfinite(rise) || !std::isfinite(dc) || !std::isfinite(dr)) return false;
        const double limit = S.Columns >= S.Rows ? 1.5 * S.Columns * S.SpacingX : 1.5 * S.Rows * S.SpacingZ;
        // The ray starts at the bare height of the starting point, but it is compared with the
        // surface height, roughness included, at each step.
        const double h0 = Bilinear(S, Start.X, Start.Y, 0, false);
        for (int64_t t = 1; t < limit; ++t) {
            const double ray = h0 + double(t) * rise;
            // Once the ray is above the highest terrain, nothing further along can be hit.
            if (ray > S.MaxHeight) return false;
            double x = Start.X + double(t) * dc, z = Start.Y + double(t) * dr;
            if (!(x >= -1 && x < S.Columns + 1 && z >= -1 && z < S.Rows + 1)) return false;
            x = std::clamp(x, 1.0, double(S.Columns - 1));
            z = std::clamp(z, 1.0, double(S.Rows - 1));
            const double terrain = Bilinear(S, x, z, 1, true);
            // HitCell is updated at every sampled step, so a later return of false leaves it at
            // the last cell sampled rather than at (-1, -1).
            HitCell = QPoint(std::clamp(Round32(x), 0, S.Columns - 1), std::clamp(Round32(z), 0, S.Rows - 1));
            if (ray >= terrain) continue;
            const TLandscapeCell& cell = S.Landscape.at(size_t(HitCell.x())).at(size_t(HitCell.y()));
            const TVec3 drawn = ReadDrawnColour(cell);
            // The raw drawn colour is recorded, before its alpha is set to 0.
            if (t_drawnReads) t_drawnReads->push_back({HitCell.x(), HitCell.y(), drawn});
            HitColor = Vec3ToVec4(drawn, 0);
            return true;
        }
        return false;
    } catch (...) {
        ReportError("E1038", "TPanelGeo3D.RaytraceGridIntercept", "Raytrace Grid Intercept");
        return false;
    }
}

QStringList CheckSurfaceSettings(const TViewScene& S) {
    QStringList out;
    const auto& defs = S.TerrainDefinitions;
    // One zero entry stands for a project without fractal surfaces.
    const bool noSurfaces = defs.empty() || (defs.size() == 1 && defs[0].SurfaceID == 0 && defs[0].ParentID == 0 &&
                                             defs[0].Coverage == 0);
    if (!noSurfaces) {
        static const char* const basicNames[] = {"tree-line", "bare", "snow-line"};
        for (int id = 0; id <= 2; ++id)
            if (SurfaceIndex(S, id) < 0)
                out << QStringLiteral("The surface tree has no %1 surface (id %2).")
                           .arg(QLatin1String(basicNames[id]))
                           .arg(id);
        const int n = int(defs.size());
        // Members of a cycle (a self-parent too) meet themselves going up.
        for (int i = 0; i < n; ++i) {
            int current = i;
            // Walking up at most n parents ends at a root (ParentID -1), at an unknown parent, or
            // back at the start.
            for (int steps = 0; steps < n && defs[size_t(current)].ParentID != -1; ++steps) {
                current = SurfaceIndex(S, defs[size_t(current)].ParentID);
                if (current < 0) break; // an orphan is never reached
                if (current == i) {
                    out << QStringLiteral("Surface %1 is its own ancestor in the surface tree.")
                               .arg(defs[size_t(i)].SurfaceID);
                    break;
                }
            }
        }
    }
    for (const TLayerData& layer : S.Layers) {
        if (!layer.DrawTexture) continue;
        const QImage* picture = layer.OverlayBitmap.get();
        if (!layer.TextureSource.isEmpty() && (!picture || picture->isNull()))
            out << QStringLiteral("The overlay picture \"%1\" of layer %2 could not be read.")
                       .arg(layer.TextureSource)
                       .arg(layer.LayerID);
        const bool usable = layer.TextureScaling > 0 && std::isfinite(layer.TextureScaling);
        // Scaling is checked only for picture layers of type 2 that do not texture all the
        // terrain, matching the refusal in RetrieveOverlayBitmapColors.
        if (layer.LayerType == 2 && !layer.TextureAllTerrain && !usable)
            out << QStringLiteral("The texture scaling of layer %1 must be above 0.").arg(layer.LayerID);
    }
    return out;
}

QStringList ReportShadingInputs(const TViewScene& S) {
    const QStringList surface = CheckSurfaceSettings(S);
    // Each text is reported under its own code, and the returned list puts the surface texts
    // before the atmosphere texts.
    for (const QString& text : surface) ReportError("E1037", "TPanelGeo3D.GetSurfaceColors", text);
    const QStringList atmosphere = CheckAtmosphereSettings(S);
    for (const QString& text : atmosphere) ReportError("E1044", "TPanelGeo3D.ApplyAtmospherics", text);
    return surface + atmosphere;
}

} // namespace o4
