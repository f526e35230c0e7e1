#pragma once
// Light and aerial perspective of the full render on the processor: the sun
// and ambient light with a specular highlight, the water's blend with its
// reflection, and the haze, fog, cloud layer and sun glow along a ray. The
// sky is drawn with the same model.
//
// TAtmosphere is a copy of the scene's settings with the pure ray routines,
// so that many rays (the sky's vertices) can be evaluated on all cores. The
// routines taking a TShadeContext keep their scratch (the last segment's
// scatter, the colour being shaded, the random draws) in it, so that each
// thread colouring texels has its own; the forms without one use the
// scene's scratch fields (ScatterColor, ScatterFactor, ShadeColor) and the
// global generator, as single-threaded callers expect.
#include "common/DelphiRandom.h"
#include "view3d/math/GLExtension.h"

#include <QStringList>

namespace o4 {

class TViewScene;
struct TSurfacePoint;

// Colour and blend factor of the last atmosphere segment, per channel.
struct TScatter {
    TVec3 Color{0, 0, 0};
    TVec3 Factor{0, 0, 0};
};

struct TAtmosphere {
    TVec3 SunDirection{0, 0, 0}; // (x, z, y) as the scene keeps it
    TVec3 GlowColor{0, 0, 0};
    float GlowAmount = 0;
    float AtmosCeiling = 0, AtmosFloor = 0, InfinityDistance = 0;
    float Blueing = 0, BlueDistance = 0, FogDensity = 0, FogDistance = 0;
    float MistHeight = 0, MistBase = 0;
    TVec3 SkyColor{0, 0, 0}, HorizonColor{0, 0, 0}, FogColor{0, 0, 0}, DecayColor{0, 0, 0};
    bool DrawClouds = false;
    float CloudHeight = 0, CloudSize = 0, CloudDensity = 0, CloudCover = 0, CloudOffsetX = 0, CloudOffsetY = 0;
    TVec3 CloudColor1{0, 0, 0}, CloudColor2{0, 0, 0};
    float SkyDepth = 0;

    static TAtmosphere FromScene(const TViewScene& Scene);

    // Glow, haze, fog and clouds between From and To applied to Colour.
    // Last receives the scatter of the last segment applied (unchanged when
    // the ray has no length).
    void AlongRay(TVec3 From, TVec3 To, TVec3& Colour, bool SkyRay, TScatter& Last) const;
    // The haze between two points, applied to Colour in place.
    void Segment(bool SkyRay, TVec3& Colour, TVec3 Glow, TVec3 To, TVec3 From, TScatter& Last) const;
};

// Scratch of one caller of the shading and colour routines.
struct TShadeContext {
    TDelphiRandom* Random = nullptr;  // the draws of the surface colours; null: the global generator
    const TAtmosphere* Air = nullptr; // the settings; null: taken from the scene at each ray
    TScatter Scatter;                 // of the last atmosphere segment applied
    bool ScatterSet = false;          // a segment has been applied since the context began
    TVec3 ShadeColor{0, 0, 0};

    TDelphiRandom& Draws() const { return Random ? *Random : GlobalRandom(); }
};

// The scene's scratch fields as a context for the length of a call: loaded
// when it begins, written back when it ends.
class TSceneShade {
public:
    explicit TSceneShade(TViewScene& Scene);
    ~TSceneShade();
    TSceneShade(const TSceneShade&) = delete;
    TSceneShade& operator=(const TSceneShade&) = delete;
    TShadeContext Context;

private:
    TViewScene& m_scene;
};

// The sun direction (x, z, y) from the altitude (from the zenith) and azimuth, degrees.
TVec3 SunDirectionOf(double Altitude, double Azimuth);
void SetSunDirection(TViewScene& Scene, double Altitude, double Azimuth);

void AtmosphereAlongRay(TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool SkyRay);
void AtmosphereSegment(TViewScene& Scene, bool SkyRay, TVec3& Colour, TVec3 Glow, TVec3 To, TVec3 From);
// AtmosphereAlongRay with the cloud switch given, the glow multiplied by
// GlowFactor and a tenth of the fog density.
void AtmosphereAlongRayScaled(TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool Clouds, double GlowFactor,
                              bool SkyRay);
void AtmosphereAlongRay(const TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool SkyRay,
                        TShadeContext& Context);
void AtmosphereAlongRayScaled(const TViewScene& Scene, TVec3 From, TVec3 To, TVec3& Colour, bool Clouds,
                              double GlowFactor, bool SkyRay, TShadeContext& Context);

// Colour x (1 + Emission) x LightFactor, alpha 1.
TVec4 ApplySimpleLightModifiers(TVec4 Colour, double Emission, double LightFactor);
TVec3 ApplyBasicLightModifiers(const TViewScene& Scene, TVec3 Colour, TVec3 Position, TVec3 Normal,
                               double AzimuthOffset, int SpecularSwitch, double Shininess, double Specularity,
                               double Emission, double LightFactor);
TVec3 ApplyBasicLightModifiersForWater(const TViewScene& Scene, TVec3 Colour, TVec3 Reflection, TVec3 Position,
                                       TVec3 Normal, double AzimuthOffset, double Shininess, double Specularity,
                                       double LightFactor);
TVec3 ApplyAtmospherics(TViewScene& Scene, bool Lit, TVec3 Colour, double AzimuthOffset, int SpecularSwitch,
                        double Shininess, double Specularity, double Emission, double LightFactor, TVec3 Normal,
                        TVec3 Position);
TVec3 ApplyAtmosphericsForWater(TViewScene& Scene, bool Lit, TVec3 Colour, TVec3 Reflection, double AzimuthOffset,
                                double Shininess, double Specularity, double LightFactor, TVec3 Normal,
                                TVec3 Position);
TVec3 ApplyAtmospherics(const TViewScene& Scene, bool Lit, TVec3 Colour, double AzimuthOffset, int SpecularSwitch,
                        double Shininess, double Specularity, double Emission, double LightFactor, TVec3 Normal,
                        TVec3 Position, TShadeContext& Context);
TVec3 ApplyAtmosphericsForWater(const TViewScene& Scene, bool Lit, TVec3 Colour, TVec3 Reflection,
                                double AzimuthOffset, double Shininess, double Specularity, double LightFactor,
                                TVec3 Normal, TVec3 Position, TShadeContext& Context);

// The per-point entries of the patch renderer without shaders.
void ShadeLandPoint(TViewScene& Scene, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Base,
                    double LightFactor);
void ShadeWaterPoint(TViewScene& Scene, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Reflection,
                     TVec4 Base, double LightFactor);
void ShadeLandPoint(const TViewScene& Scene, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Base,
                    double LightFactor, TShadeContext& Context);
void ShadeWaterPoint(const TViewScene& Scene, const TSurfacePoint& P, TVec3 Normal, TVec4& Color, TVec4 Reflection,
                     TVec4 Base, double LightFactor, TShadeContext& Context);

// The lit colour of one texel of the full render, from its SurfaceColor,
// ReflectionColor, Normal and LightFactor, into SurfaceColor. With the
// shaders a land texel gets only its light factor (the shaders light it and
// add the air); water is lit and blended with its reflection here on both
// paths, since the reflection is known only here, and with the shaders only
// the air is left to them (the water is drawn with TPrelitColours).
void ShadeTexel(const TViewScene& Scene, TSurfacePoint& P, bool IsWater, TShadeContext& Context);
// A land texel of colour Base as the camera sees it, lit and through the air
// on the processor whether the shaders are in use or not: what the water
// mirrors of the cell.
TVec3 LandSeenFromCamera(const TViewScene& Scene, const TSurfacePoint& P, TVec4 Base, TShadeContext& Context);

// Texts for the atmosphere, cloud and light settings the model cannot use
// (NaN, distances at or below 0, fog density at or above 1, cloud size at or
// below 0); empty when all are usable. The routines above stay finite with
// such settings by leaving out the term concerned.
QStringList CheckAtmosphereSettings(const TViewScene& Scene);

// The atmosphere and the clouds a full render has before its project's rows
// are read, as the render dialog sets them (colours as red, green, blue: the
// same light blues and greys as the stored defaults): a clear day without
// clouds. The sky depth follows FractalDepth and the mist starts at
// MinHeight, so those are set first.
void SetDefaultAtmosphere(TViewScene& Scene);
void SetDefaultClouds(TViewScene& Scene);

} // namespace o4
