/*
 * Shades terrain points and traces sky rays through the air: ambient, diffuse and specular light,
 * then haze, fog, sun glow and a cloud plane along the ray. TAtmosphere copies the scene's air
 * settings. AlongRay works out the glow and splits the ray at the cloud plane, Segment fogs each
 * part, and the cloud colour is blended in between. The last scatter colour and factor per channel
 * travel in a TShadeContext. Overloads taking a mutable scene build a TSceneShade, which loads
 * that state from the scene and writes it back when it is destroyed.
 */
#include "view3d/render/shading/Atmospherics.h"

#include "common/dglerror.h"
#include "view3d/math/Perlin.h"
#include "view3d/render/shading/SurfacePoint.h"
#include "view3d/view/ViewScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace o4 {

namespace {

constexpr double DegToRad = M_PI / 180.0;
// The glow grows as 1 / angle towards the sun; straight at it the angle is
// held here so that the glow stays finite (the final clamp limits it).
constexpr double MinSunAngle = 0.001;
// Optical depths beyond this are opaque anyway; the cap keeps inf / inf out
// of the scatter colour.
constexpr double MaxDepth = 1e6;
// The cloud light march costs 5 x depth^2 noise sums; depth beyond 5 is not a
// setting the editors offer.
constexpr double MaxSkyDepth = 5;

// Vectors are taken to double precision here, so clipping and path lengths are not computed in
// float.
struct TDVec3 {
    double X, Y, Z;
};
TDVec3 D(TVec3 v) { return {v.X, v.Y, v.Z}; }
TVec3 F(TDVec3 v) { return MakeVec3(float(v.X), float(v.Y), float(v.Z)); }
TDVec3 Sub(TDVec3 a, TDVec3 b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
TDVec3 AddScaled(TDVec3 a, TDVec3 d, double k) { return {a.X + d.X * k, a.Y + d.Y * k, a.Z + d.Z * k}; }
double Length(TDVec3 v) { return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z); }

double Depth(double v) {
    // A zero, negative or NaN depth counts as no air; the cap stops an infinite or huge depth from
    // reaching the blend.
    if (!(v > 0)) return 0; // NaN too
    return std::min(v, MaxDepth);
}

float FiniteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }
TVec3 Finite(TVec3 v) { return MakeVec3(FiniteOr0(v.X), FiniteOr0(v.Y), FiniteOr0(v.Z)); }
// Each channel held to 0..1; what is not a number becomes 0.
TVec3 ClampFinite(TVec3 v) {
    // Positive infinity becomes 1, while negative infinity and NaN become 0.
    const auto c = [](float x) { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : (x > 0 ? 1.0f : 0.0f); };
    return MakeVec3(c(v.X), c(v.Y), c(v.Z));
}

// k selects X, Y or Z; any k other than 0 or 1 gives Z.
float& Channel(TVec3& v, int k) { return k == 0 ? v.X : (k == 1 ? v.Y : v.Z); }
float Channel(const TVec3& v, int k) { return k == 0 ? v.X : (k == 1 ? v.Y : v.Z); }

// The part of the segment From -> To below the plane y = Top; false when
// none of it is. Level segments keep or lose the whole.
bool ClipBelow(TDVec3& From, TDVec3& To, double Top) {
    const TDVec3 d = Sub(To, From);
    const bool fromAbove = From.Y > Top, toAbove = To.Y > Top;
    if (fromAbove && toAbove) return false;
    if (d.Y == 0) return !fromAbove;
    // Both cut points come from the original From and the fixed direction d, so moving To first
    // does not shift From's cut. From y 0 to y 20 with Top 10, To moves to the midpoint.
    const TDVec3 origin = From;
    if (toAbove) To = AddScaled(origin, d, (Top - origin.Y) / d.Y);
    if (fromAbove) From = AddScaled(origin, d, (Top - origin.Y) / d.Y);
    return true;
}

TVec3 LightVector(const TViewScene& S, double AzimuthOffset) {
    // With no azimuth offset the scene's stored light direction is used; otherwise a direction is
    // built from the sun azimuth plus the offset.
    if (AzimuthOffset == 0) return S.LightDirection;
    const double a = (S.SunAzimuth + AzimuthOffset) * DegToRad;
    return NormalizeVec3(MakeVec3(float(std::sin(a)), float(std::cos(S.SunAltitude * DegToRad)),
                                  float(std::cos(a + M_PI))));
}

// The sun's highlight added to Result (land and water alike).
void AddSpecular(const TViewScene& S, TVec3& Result, TVec3 Position, TVec3 N, TVec3 L, double lambert,
                 double Shininess, double Specularity, double LightFactor) {
    // There is no highlight when the surface faces away from the light or when the shininess or
    // specularity is zero or below.
    if (!(lambert > 0 && Shininess > 0 && Specularity > 0)) return;
    const TVec3 v = NormalizeVec3(SubVec3(Position, S.CameraEye));
    // h is the normalised sum of the eye-to-point direction and the light, and the highlight grows
    // linearly with its dot product with the normal.
    const TVec3 h = NormalizeVec3(AddVec3(v, L));
    const double s = Specularity * Shininess * DotClamped(N, h) * LightFactor * S.Diffuse;
    if (s > 0) AddVec3InPlace(Result, ScaleVec3(Vec4ToVec3(S.LightColor), s));
}

} // namespace

// The copy lets a ray be traced without reading the scene again. It also lets
// AtmosphereAlongRayScaled change its own copy while the scene stays as it was.
TAtmosphere TAtmosphere::FromScene(const TViewScene& S) {
    TAtmosphere a;
    a.SunDirection = S.SunDirection;
    a.GlowColor = S.GlowColor;
    a.GlowAmount = S.GlowAmount;
    a.AtmosCeiling = S.AtmosCeiling;
    a.AtmosFloor = S.AtmosFloor;
    a.InfinityDistance = S.InfinityDistance;
    a.Blueing = S.Blueing;
    a.BlueDistance = S.BlueDistance;
    a.FogDensity = S.FogDensity;
    a.FogDistance = S.FogDistance;
    a.MistHeight = S.MistHeight;
    a.MistBase = S.MistBase;
    a.SkyColor = S.SkyColor;
    a.HorizonColor = S.HorizonColor;
    a.FogColor = S.FogColor;
    a.DecayColor = S.DecayColor;
    a.DrawClouds = S.DrawClouds != 0;
    a.CloudHeight = S.CloudHeight;
    a.CloudSize = S.CloudSize;
    a.CloudDensity = S.CloudDensity;
    a.CloudCover = S.CloudCover;
    a.CloudOffsetX = S.CloudOffsetX;
    a.CloudOffsetY = S.CloudOffsetY;
    a.CloudColor1 = S.CloudColor1;
    a.CloudColor2 = S.CloudColor2;
    a.SkyDepth = S.SkyDepth;
    return a;
}

// Clips the segment to the haze layer, measures its haze and fog path lengths, turns them into
// optical depths and pulls Colour towards the air's colour channel by channel. Last records what
// was blended towards and by how much.
void TAtmosphere::Segment(bool SkyRay, TVec3& Colour, TVec3 Glow, TVec3 ToPoint, TVec3 FromPoint,
                          TScatter& Last) const {
    TDVec3 to = D(ToPoint), from = D(FromPoint);
    const TDVec3 origin = from;
    const TDVec3 d = Sub(to, from);
    const bool sloped = d.Y != 0;
    // The point on the segment's line at height y; it is used only when the segment is sloped, so
    // d.Y is never 0 there.
    const auto onLine = [&](double y) { return AddScaled(origin, d, (y - origin.Y) / d.Y); };
    bool outside = false; // a level segment wholly above the ceiling or below the floor

    // 1. Clip to the haze layer; a sky ray ends where its line meets the floor plane.
    if (sloped && (to.Y > AtmosCeiling || SkyRay)) to = onLine(AtmosCeiling);
    if (from.Y > AtmosCeiling) {
        if (sloped) from = onLine(AtmosCeiling);
        else outside = true;
    }
    if (sloped && (to.Y < AtmosFloor || SkyRay)) to = onLine(AtmosFloor);
    if (from.Y < AtmosFloor) {
        if (sloped) from = onLine(AtmosFloor);
        else outside = true;
    }

    // 2. Path lengths of the haze and of the fog below the mist's top.
    double haze = 0, fog = 0;
    const double length = Length(d);
    // A sky ray of zero length or one nearly level with the ground (rise under 1/10000 of its
    // length) never leaves the layer. It gets InfinityDistance for both paths.
    if (SkyRay && (length == 0 || std::abs(d.Y) / length < 0.0001)) {
        haze = fog = InfinityDistance;
    } else if (!outside) {
        haze = Length(Sub(to, from));
        // The mist's top lies between MistBase and the ceiling. With ceiling 200, base 0 and
        // MistHeight 0.7, it is (200 / 5) × 0.7 = 28.
        const double mistTop = MistBase + ((double(AtmosCeiling) - MistBase) / 5 - MistBase) * MistHeight;
        TDVec3 f = from, t = to;
        fog = ClipBelow(f, t, mistTop) ? Length(Sub(t, f)) : 0;
    }

    // 3. Optical depths; a distance at or below 0 leaves its term out.
    TVec3 blue{0, 0, 0}, sky{0, 0, 0};
    if (Blueing > 0 && BlueDistance > 0) {
        // Haze depth grows with distance; Blueing 0.6 over 250 units with BlueDistance 250 gives
        // 0.6, scaling DecayColor for absorption and SkyColor for scatter.
        const double t = Depth(Blueing * haze / BlueDistance);
        blue = ScaleVec3(DecayColor, t);
        sky = ScaleVec3(SkyColor, t);
    }
    const double fogDepth = FogDensity > 0 && FogDistance > 0 ? Depth(FogDensity * fog / FogDistance) : 0;

    // 4. Blend towards the colour of the air, channel by channel.
    for (int k = 0; k < 3; ++k) {
        const double b = Depth(Channel(blue, k)), s = Depth(Channel(sky, k));
        const double denominator = s + fogDepth;
        float& c = Channel(Colour, k);
        // The factor is one minus the light let through by both the haze and the fog.
        const double factor = 1 - std::exp(-b) * std::exp(-fogDepth);
        // The air's colour is a weighted mean: HorizonColor weighted by the sky depth, FogColor
        // plus glow weighted by the fog depth. With s 0.3 and fog 0.1 these weights are 0.75 and
        // 0.25.
        const double scatter =
            denominator > 0 ? (s * Channel(HorizonColor, k) + fogDepth * (double(Channel(FogColor, k)) + Channel(Glow, k))) /
                                  denominator
                            : 0.0;
        if (!(denominator > 0) || !std::isfinite(scatter)) {
            // No air in this channel, or a colour of the air that is no
            // number: nothing to blend towards.
            Channel(Last.Color, k) = c;
            Channel(Last.Factor, k) = 0;
            continue;
        }
        Channel(Last.Color, k) = float(scatter);
        Channel(Last.Factor, k) = float(factor);
        // Colour moves from its value towards the air's colour by the factor, and a factor of 1
        // replaces it entirely.
        c = float(c + (scatter - c) * factor);
    }
}

void TAtmosphere::AlongRay(TVec3 FromPoint, TVec3 ToPoint, TVec3& Colour, bool SkyRay, TScatter& Last) const {
    const TDVec3 from = D(FromPoint), to = D(ToPoint);
    TDVec3 d = Sub(to, from);
    const double length = Length(d);
    // A zero, NaN or infinite length leaves both Colour and Last untouched.
    if (!(length > 0) || !std::isfinite(length)) return;
    d = {d.X / length, d.Y / length, d.Z / length};

    // The scene keeps the sun as (x, z, y).
    double cosine = d.X * SunDirection.X + d.Z * SunDirection.Y + d.Y * SunDirection.Z;
    if (!std::isfinite(cosine)) cosine = 0;
    // The cosine is held to -1..1 so that rounding cannot make acos return NaN.
    const double angle = std::max(std::acos(std::clamp(cosine, -1.0, 1.0)), MinSunAngle);

    // A sky ray also gets a direct glow. At an angle of 0.1 rad this is GlowAmount times 1; at
    // MinSunAngle it is 10 times.
    if (SkyRay) AddVec3InPlace(Colour, ScaleVec3(GlowColor, std::sqrt(0.1 / angle) * GlowAmount));
    // This glow tints the fog and grows more gently, as 1 - exp(-(0.1/angle)^0.25); at 0.1 rad it
    // is about 0.63 of GlowAmount.
    const TVec3 glow = ScaleVec3(GlowColor, (1 - std::exp(-std::pow(0.1 / angle, 0.25))) * GlowAmount);

    // The cloud plane splits the ray only where its ends lie on opposite
    // sides; a sky ray's far end lies at infinity along its direction.
    const double h = CloudHeight;
    const bool farAbove = SkyRay ? d.Y > 0 : to.Y > h;
    const bool farBelow = SkyRay ? d.Y < 0 : to.Y < h;
    const bool crosses = (from.Y < h && farAbove) || (from.Y > h && farBelow);
    if (!crosses) {
        Segment(SkyRay, Colour, glow, ToPoint, FromPoint, Last);
        Colour = Finite(Colour);
        return;
    }
    // d.Y is not zero here, because crossing needs the two ends on opposite sides of the plane.
    const TDVec3 c = AddScaled(from, d, (h - from.Y) / d.Y);
    const TVec3 crossing = F(c);
    // The far part is fogged first and then covered by the cloud. The near part is fogged last, so
    // the air in front of the cloud lies over it.
    Segment(SkyRay, Colour, glow, ToPoint, crossing, Last);

    if (DrawClouds && CloudSize > 0 && std::isfinite(CloudSize)) {
        const double size = CloudSize;
        TDoublePoint p{(c.X + double(CloudOffsetX)) / size, (c.Z + double(CloudOffsetY)) / size};
        const double n = PerlinSumRoot(p, size);
        // t is the part of the background seen through the cloud. Noise plus cover at or below 0
        // gives t = 1, so no cloud is drawn there.
        const double t = std::exp(-std::max(n + CloudCover, 0.0) * CloudDensity);
        if (std::isfinite(t) && t < 1) {
            // Light reaching the cloud through the cloud towards the sun.
            const double depth = std::isfinite(SkyDepth) ? std::clamp(double(SkyDepth), 0.0, MaxSkyDepth) : 0;
            double light = 1;
            if (depth > 0) {
                const double step = 0.1 / depth;
                // The march steps towards the sun across the noise plane while k × step stays
                // below depth / 2. At depth 2 the step is 0.05 and there are 20 steps, each
                // dimming the light by the cloud it passes.
                for (int k = 0; k * step < depth * 0.5; ++k) {
                    p.X += step * SunDirection.X;
                    p.Y += step * SunDirection.Y;
                    light *= std::exp(-step * CloudDensity * std::max(PerlinSum(p, size) + CloudCover, 0.0));
                }
            }
            for (int k = 0; k < 3; ++k) {
                const double c2 = Channel(CloudColor2, k);
                // Fully lit cloud takes CloudColor1 plus the glow, and unlit cloud takes
                // CloudColor2.
                const double lit = c2 + (Channel(CloudColor1, k) - c2 + Channel(glow, k)) * light;
                float& ch = Channel(Colour, k);
                ch = float(ch * t + (1 - t) * lit);
            }
        }
    }
    // This part ends at the crossing point, not at infinity, so it is not traced as a sky ray.
    Segment(false, Colour, glow, crossing, FromPoint, Last);
    Colour = Finite(Colour);
}

TVec3 SunDirectionOf(double Altitude, double Azimuth) {
    const double alt = Altitude * DegToRad, az = Azimuth * DegToRad;
    // Altitude 0 gives (0, 0, 1), and altitude 90 with azimuth 0 gives (0, -1, 0).
    return MakeVec3(float(std::sin(az) * std::sin(alt)), float(-std::cos(az) * std::sin(alt)),
                    float(std::cos(alt)));
}

void SetSunDirection(TViewScene& Scene, double Altitude, double Azimuth) {
    // Written only when it changes: the full render colours on other
    // threads while its sky pass sets it again.
    const TVec3 d = SunDirectionOf(Altitude, Azimuth);
    // The comparison is byte for byte, so recomputing an equal direction does not write anything.
    if (std::memcmp(&d, &Scene.SunDirection, sizeof d) != 0) Scene.SunDirection = d;
}

// The scene's scatter and shade colours are copied into the context, and the destructor writes
// them back. Calls through a TSceneShade thus keep that state in the scene from one call to the
// next.
TSceneShade::TSceneShade(TViewScene& Scene) : m_scene(Scene) {
    Context.Scatter = {Scene.ScatterColor, Scene.ScatterFactor};
    Context.ShadeColor = Scene.ShadeColor;
}

TSceneShade::~TSceneShade() {
    m_scene.ScatterColor = Context.Scatter.Color;
    m_scene.ScatterFactor = Context.Scatter.Factor;
    m_scene.ShadeColor = Context.ShadeColor;
}

namespace {
void RunRay(const TAtmosphere& a, TVec3 From, TVec3 To, TVec3& Colour, bool SkyRay, TShadeContext& Context) {
    // The ray works on a copy of the scatter state, which is stored back afterwards and marked as
    // set.
    TScatter last = Context.Scatter;
    a.AlongRay(From, To, Colour, SkyRay, last);
    Context.Scatter = last;
    Context.ScatterSet = true;
}
TAtmosphere AirOf(const TViewScene& Scene, const TShadeContext& Context) {
    return Context.Air ? *Context.Air : TAtmosphere::FromScene(Scene);
}
} // namespace

void AtmosphereAlongRay(const TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool SkyRay,
                        TShadeContext& Context) {
    // A caller-supplied atmosphere is reused; otherwise a fresh copy is taken from the scene for
    // this one ray.
    if (Context.Air) RunRay(*Context.Air, From, To, Colour, SkyRay, Context);
    else RunRay(TAtmosphere::FromScene(Scene), From, To, Colour, SkyRay, Context);
}

void AtmosphereAlongRay(TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool SkyRay) {
    TSceneShade shade(Scene);
    AtmosphereAlongRay(Scene, From, To, Colour, SkyRay, shade.Context);
}

void AtmosphereSegment(TViewScene& Scene, bool SkyRay, TVec3& Colour, TVec3 Glow, TVec3 To, TVec3 From) {
    TScatter last{Scene.ScatterColor, Scene.ScatterFactor};
    TAtmosphere::FromScene(Scene).Segment(SkyRay, Colour, Glow, To, From, last);
    Scene.ScatterColor = last.Color;
    Scene.ScatterFactor = last.Factor;
}

void AtmosphereAlongRayScaled(const TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool Clouds,
                              double GlowFactor, bool SkyRay, TShadeContext& Context) {
    // The scene's own settings stay as they are: the changes live in the copy.
    TAtmosphere a = AirOf(Scene, Context);
    a.DrawClouds = Clouds;
    a.GlowAmount = float(a.GlowAmount * GlowFactor);
    // The scaled variant also runs with a tenth of the fog density.
    a.FogDensity = a.FogDensity / 10;
    RunRay(a, From, To, Colour, SkyRay, Context);
}

void AtmosphereAlongRayScaled(TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool Clouds,
                              double GlowFactor, bool SkyRay) {
    TSceneShade shade(Scene);
    AtmosphereAlongRayScaled(Scene, From, To, Colour, Clouds, GlowFactor, SkyRay, shade.Context);
}

TVec4 ApplySimpleLightModifiers(TVec4 Colour, double Emission, double LightFactor) {
    try {
        // Only the colour channels are scaled, and alpha is set to 1; emission 0.2 with light
        // factor 0.5 scales by 0.6.
        const double k = (1 + Emission) * LightFactor;
        return MakeVec4(float(Colour.X * k), float(Colour.Y * k), float(Colour.Z * k), 1);
    } catch (...) {
        ReportError("E1211", "TPanelGeo3D.ApplySimpleLightModifiers", "ApplySimpleLightModifiers");
        return Colour;
    }
}

TVec3 ApplyBasicLightModifiers(const TViewScene& S, TVec3 Colour, TVec3 Position, TVec3 Normal,
                               double AzimuthOffset, int SpecularSwitch, double Shininess, double Specularity,
                               double Emission, double LightFactor) {
    try {
        const TVec3 l = LightVector(S, AzimuthOffset);
        const double lambert = DotClamped(Normal, l);
        // Emission, ambient and lambert-weighted diffuse are added without clamping; Hazed clamps
        // later.
        TVec3 result = AddVec3(AddVec3(ScaleVec3(Colour, Emission), ScaleVec3(Colour, S.Ambient)),
                               ScaleVec3(Colour, S.Diffuse * LightFactor * lambert));
        if (SpecularSwitch == 1) AddSpecular(S, result, Position, Normal, l, lambert, Shininess, Specularity, LightFactor);
        return result;
    } catch (...) {
        ReportError("E1042", "TPanelGeo3D.ApplyBasicLightModifiers", "ApplyBasicLightModifiers");
        return Colour;
    }
}

TVec3 ApplyBasicLightModifiersForWater(const TViewScene& S, TVec3 Colour, TVec3 Reflection, TVec3 Position,
                                       TVec3 Normal, double AzimuthOffset, double Shininess, double Specularity,
                                       double LightFactor) {
    try {
        const TVec3 l = LightVector(S, AzimuthOffset);
        const double lambert = DotClamped(Normal, l);
        TVec3 lit = AddVec3(ScaleVec3(Colour, S.Ambient), ScaleVec3(Colour, S.Diffuse * LightFactor * lambert));
        AddSpecular(S, lit, Position, Normal, l, lambert, Shininess, Specularity, LightFactor);
        // Straight down the water shows its own colour, at grazing angles the reflection.
        const double t = std::exp(-8.0 * DotClamped(Normal, NormalizeVec3(SubVec3(S.CameraEye, Position))));
        return AddVec3(ScaleVec3(Reflection, t), ScaleVec3(lit, 1 - t));
    } catch (...) {
        ReportError("E1042", "TPanelGeo3D.ApplyBasicLightModifiersForWater", "Apply Basic Light Modifiers For Water");
        return Colour;
    }
}

namespace {
// ShadeColor seen from the camera through the air when Air is set, clamped.
TVec3 Hazed(const TViewScene& S, TVec3 Position, bool Air, TShadeContext& Context) {
    // The air changes Context.ShadeColor in place, which stays unclamped; only the returned copy
    // is clamped.
    if (Air) AtmosphereAlongRay(S, S.CameraEye, Position, Context.ShadeColor, false, Context);
    return ClampFinite(Context.ShadeColor);
}

// The one land light-and-haze formula; the shaders add the air themselves unless Air is forced.
TVec3 LitLand(const TViewScene& S, bool Lit, TVec3 Colour, double AzimuthOffset, int SpecularSwitch,
              double Shininess, double Specularity, double Emission, double LightFactor, TVec3 Normal,
              TVec3 Position, bool Air, TShadeContext& Context) {
    try {
        Context.ShadeColor = Lit ? ApplyBasicLightModifiers(S, Colour, Position, Normal, AzimuthOffset,
                                                            SpecularSwitch, Shininess, Specularity, Emission,
                                                            LightFactor)
                                 : Colour;
        return Hazed(S, Position, Air, Context);
    } catch (...) {
        ReportError("E1044", "TPanelGeo3D.ApplyAtmospherics", "");
        return ClampFinite(Colour);
    }
}
} // namespace

TVec3 ApplyAtmospherics(const TViewScene& S, bool Lit, TVec3 Colour, double AzimuthOffset, int SpecularSwitch,
                        double Shininess, double Specularity, double Emission, double LightFactor, TVec3 Normal,
                        TVec3 Position, TShadeContext& Context) {
    // Without loaded shaders, nothing else adds the air, so it is applied here.
    return LitLand(S, Lit, Colour, AzimuthOffset, SpecularSwitch, Shininess, Specularity, Emission, LightFactor,
                   Normal, Position, !S.ShadersLoaded, Context);
}

TVec3 ApplyAtmospherics(TViewScene& S, bool Lit, TVec3 Colour, double AzimuthOffset, int SpecularSwitch,
                        double Shininess, double Specularity, double Emission, double LightFactor, TVec3 Normal,
                        TVec3 Position) {
    TSceneShade shade(S);
    return ApplyAtmospherics(S, Lit, Colour, AzimuthOffset, SpecularSwitch, Shininess, Specularity, Emission,
                             LightFactor, Normal, Position, shade.Context);
}

TVec3 ApplyAtmosphericsForWater(const TViewScene& S, bool Lit, TVec3 Colour, TVec3 Reflection, double AzimuthOffset,
                                double Shininess, double Specularity, double LightFactor, TVec3 Normal,
                                TVec3 Position, TShadeContext& Context) {
    try {
        Context.ShadeColor = Lit ? ApplyBasicLightModifiersForWater(S, Colour, Reflection, Position, Normal,
                                                                    AzimuthOffset, Shininess, Specularity,
                                                                    LightFactor)
                                 : Colour;
        return Hazed(S, Position, !S.ShadersLoaded, Context);
    } catch (...) {
        ReportError("E1043", "TPanelGeo3D.ApplyAtmosphericsForWater", "");
        return ClampFinite(Colour);
    }
}

TVec3 ApplyAtmosphericsForWater(TViewScene& S, bool Lit, TVec3 Colour, TVec3 Reflection, double AzimuthOffset,
                                double Shininess, double Specularity, double LightFactor, TVec3 Normal,
                                TVec3 Position) {
    TSceneShade shade(S);
    return ApplyAtmosphericsForWater(S, Lit, Colour, Reflection, AzimuthOffset, Shininess, Specularity, LightFactor,
                                     Normal, Position, shade.Context);
}

void ShadeLandPoint(const TViewScene& S, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Base,
                    double LightFactor, TShadeContext& Context) {
    // Specularity and emission arrive as percentages and are turned into fractions here.
    const TVec3 c = ApplyAtmospherics(S, true, Vec4ToVec3(Base), 0, P.SpecularSwitch, P.Shininess,
                                      P.Specularity / 100, P.Emission / 100, LightFactor, Normal, P.Position,
                                      Context);
    Color = Vec3ToVec4(c, 1);
}

void ShadeLandPoint(TViewScene& S, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Base,
                    double LightFactor) {
    TSceneShade shade(S);
    ShadeLandPoint(S, P, Normal, Color, Base, LightFactor, shade.Context);
}

void ShadeWaterPoint(const TViewScene& S, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Reflection,
                     TVec4 Base, double LightFactor, TShadeContext& Context) {
    const TVec3 c = ApplyAtmosphericsForWater(S, true, Vec4ToVec3(Base), Vec4ToVec3(Reflection), 0,
                                              S.WaterShininess, S.WaterSpecularity / 100, LightFactor, Normal,
                                              P.Position, Context);
    Color = Vec3ToVec4(c, 1);
}

void ShadeWaterPoint(TViewScene& S, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Reflection,
                     TVec4 Base, double LightFactor) {
    TSceneShade shade(S);
    ShadeWaterPoint(S, P, Normal, Color, Reflection, Base, LightFactor, shade.Context);
}

void ShadeTexel(const TViewScene& S, TSurfacePoint& P, bool IsWater, TShadeContext& Context) {
    // With shaders loaded, land gets only the emission and light-factor scaling. Water, and land
    // without shaders, go through full lighting and haze.
    if (S.ShadersLoaded && !IsWater) {
        P.SurfaceColor = ApplySimpleLightModifiers(P.SurfaceColor, P.Emission / 100, P.LightFactor);
        return;
    }
    TVec4 lit = P.SurfaceColor;
    if (IsWater)
        ShadeWaterPoint(S, P, P.Normal, lit, P.ReflectionColor, P.SurfaceColor, P.LightFactor, Context);
    else
        ShadeLandPoint(S, P, P.Normal, lit, P.SurfaceColor, P.LightFactor, Context);
    P.SurfaceColor = lit;
}

TVec3 LandSeenFromCamera(const TViewScene& S, const TSurfacePoint& P, TVec4 Base, TShadeContext& Context) {
    // Air is always applied here, whether or not shaders are loaded.
    return LitLand(S, true, Vec4ToVec3(Base), 0, P.SpecularSwitch, P.Shininess, P.Specularity / 100,
                   P.Emission / 100, P.LightFactor, P.Normal, P.Position, true, Context);
}

QStringList CheckAtmosphereSettings(const TViewScene& S) {
    QStringList out;
    const struct {
        const char* Name;
        double Value;
    } numbers[] = {
        {"atmosphere ceiling", S.AtmosCeiling}, {"atmosphere floor", S.AtmosFloor},
        {"infinity distance", S.InfinityDistance}, {"haze distance", S.BlueDistance},
        {"fog distance", S.FogDistance}, {"blueing", S.Blueing}, {"mist density", S.FogDensity},
        {"mist height", S.MistHeight}, {"mist base", S.MistBase}, {"glow", S.GlowAmount},
        {"sun azimuth", S.SunAzimuth}, {"sun altitude", S.SunAltitude}, {"ambient light", S.Ambient},
        {"diffuse light", S.Diffuse}, {"cloud height", S.CloudHeight}, {"cloud size", S.CloudSize},
        {"cloud density", S.CloudDensity}, {"cloud cover", S.CloudCover}, {"cloud offset x", S.CloudOffsetX},
        {"cloud offset y", S.CloudOffsetY},
    };
    for (const auto& n : numbers)
        if (!std::isfinite(n.Value)) out << QStringLiteral("The %1 is not a number.").arg(QLatin1String(n.Name));
    // A NaN fails every comparison below, so the loop above is the only place it is reported.
    if (S.FogDensity >= 1) out << QStringLiteral("The mist density must be below 1.");
    if (S.BlueDistance <= 0) out << QStringLiteral("The haze distance must be above 0.");
    if (S.FogDistance <= 0) out << QStringLiteral("The fog distance must be above 0.");
    if (S.InfinityDistance <= 0) out << QStringLiteral("The infinity distance must be above 0.");
    if (S.DrawClouds && S.CloudSize <= 0) out << QStringLiteral("The cloud size must be above 0.");
    return out;
}

void SetDefaultAtmosphere(TViewScene& v) {
    v.AtmosCeiling = 200.0f;
    v.AtmosFloor = -100.0f;
    v.HazeDistance = 250.0f;
    v.InfinityDistance = 10000.0f;
    v.Blueing = 0.6f;
    v.GlowAmount = 0.42f;
    v.BlueDistance = 250.0f;
    v.FogDensity = 0.1f;
    v.AmbientLevel = 0.2f;
    v.DiffuseLevel = 0.8f;
    v.FogDistance = 225.0f;
    // SkyDepth and MistBase are taken from FractalDepth and MinHeight, so those two must be set
    // before this call.
    v.SkyDepth = float(v.FractalDepth);
    v.MistHeight = 0.7f;
    v.MistBase = float(v.MinHeight);
    v.SkyColor = MakeVec3(0.51f, 0.64f, 1.0f);
    v.FogColor = MakeVec3(0.97f, 0.97f, 1.0f);
    v.HorizonColor = MakeVec3(0.80f, 0.89f, 1.0f);
    v.DecayColor = MakeVec3(0.25f, 0.51f, 1.0f);
    v.GlowColor = MakeVec3(1.0f, 1.0f, 1.0f);
    v.SkyDisplacement = -50;
}

void SetDefaultClouds(TViewScene& v) {
    v.CloudColor1 = MakeVec3(0.93f, 0.93f, 0.93f);
    v.CloudColor2 = MakeVec3(0.71f, 0.71f, 0.71f);
    // Clouds are off by default; the other values take effect only once drawing is turned on.
    v.DrawClouds = 0;
    v.CloudSize = 200.0f;
    v.CloudDensity = 20.0f;
    v.CloudCover = 0.5f;
    v.CloudHeight = 72.0f;
    v.CloudOffsetX = 15592941.0f;
    v.CloudOffsetY = 11908533.0f;
}

} // namespace o4
