// The full render's surface colours, light and atmosphere, and the sky's
// geometry and colours, without OpenGL.
#include "tests/view3d/ShadingScene.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/render/shading/GraduatedSky.h"
#include "view3d/render/shading/SurfaceColors.h"
#include "view3d/render/shading/SurfacePoint.h"
#include "view3d/view/ViewScene.h"

#include "common/DelphiRandom.h"
#include "common/dglerror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace o4;

namespace {

// Quiet NaN that the degenerate and bad-settings cases write into scene fields, so the checks can
// show results stay finite and that NaN settings get named.
const float NaN = std::numeric_limits<float>::quiet_NaN();

using o4test::SetAtmosphere;

// A global gtest environment, so o4test::InitNoise runs once before any test; SurfaceTest later
// overwrites only noise table 0 with flat values.
class NoiseEnvironment : public testing::Environment {
public:
    void SetUp() override { o4test::InitNoise(); }
};
// AddGlobalTestEnvironment takes ownership of the environment. Keeping the returned pointer in a
// namespace-scope constant registers it during static initialisation, ahead of RUN_ALL_TESTS.
const auto* const Noise = testing::AddGlobalTestEnvironment(new NoiseEnvironment);

// True only when all three components are finite; a NaN or an infinity in any channel makes it
// false.
bool Finite(TVec3 c) { return std::isfinite(c.X) && std::isfinite(c.Y) && std::isfinite(c.Z); }
// Also requires W to be finite, on top of the three colour channels.
bool Finite(TVec4 c) { return Finite(Vec4ToVec3(c)) && std::isfinite(c.W); }

// Both colours are set to the same value, so any blend of primary and secondary gives exactly that
// colour. The tests pass -1 as the parent for surfaces without one.
TTerrainDefinition Surface(int id, int parent, TVec4 colour, double coverage) {
    TTerrainDefinition t;
    t.SurfaceID = id;
    t.ParentID = parent;
    t.PrimaryColor = t.SecondaryColor = colour;
    t.Coverage = coverage;
    return t;
}

// Pure colours, so the channel that is lit shows which zone, child or layer was picked; Grey is
// the colour the child surfaces use.
const TVec4 Red{1, 0, 0, 1}, Green{0, 1, 0, 1}, Blue{0, 0, 1, 1}, Grey{0.5f, 0.5f, 0.5f, 1}, White{1, 1, 1, 1};

// A scene with the three basic surfaces in single colours, flat noise and a
// height range of 0..1000 m at one metre per view unit.
class SurfaceTest : public testing::Test {
protected:
    // Seeds the global random generator with 1, so any random choice the colour code makes repeats
    // from run to run.
    void SetUp() override {
        GlobalRandom().Randomize(1);
        s.Scale = 1;
        s.VerticalScale = 1;
        s.MinHeight = 0;
        s.MaxHeight = 1000;
        s.SetTreeLine(0.4);
        s.SetSnowLine(0.8);
        s.NoiseMean = 0.25;
        s.BaseTerrainBias = 0.5;
        // Every noise sample is 0.5, so the noise term is the same at every point until a test
        // calls FillNoise again.
        FillNoise(0.5f);
        // Listed out of id order: the zones go by id, not by place.
        s.TerrainDefinitions = {Surface(2, -1, Blue, 1), Surface(0, -1, Red, 1), Surface(1, -1, Green, 1)};
        s.HalfExtentX = s.HalfExtentZ = 10;
        // At 100 m the point lies below the 400 m tree line, so the lowest zone (id 0, Red)
        // applies unless a test moves it.
        p.Position = MakeVec3(0, 100, 0);
    }
    // Only table 0 is filled; any other noise tables keep what InitNoise left in them.
    void FillNoise(float v) {
        for (auto& row : s.NoiseTables[0])
            for (float& x : row) x = v;
    }
    // A terrain bitmap covered by layer Id.
    void CoverWithLayer(int id) {
        s.TerrainBitmap = QImage(20, 20, QImage::Format_RGB32);
        // Packs the id into the pixel, low byte in red, middle byte in green and high byte in
        // blue. Id 5 gives (5,0,0), and 0xFFFFFF gives white, which matches no layer used here.
        s.TerrainBitmap.fill(QColor(id & 255, (id >> 8) & 255, id >> 16));
    }
    // Compares components with an absolute tolerance of 1e-6, alpha included, so the expected
    // colours must carry the right W as well.
    static bool Same(TVec4 a, TVec4 b) {
        return std::abs(a.X - b.X) < 1e-6 && std::abs(a.Y - b.Y) < 1e-6 && std::abs(a.Z - b.Z) < 1e-6 &&
               std::abs(a.W - b.W) < 1e-6;
    }

    TViewScene s;
    TSurfacePoint p;
};

} // namespace

// ---- atmosphere ----

TEST(AtmosphereTest, DegenerateSegmentsStayFinite) {
    // Each case starts from SetAtmosphere's settings, optionally changed by Setup, and sends one
    // colour along From..To.
    struct Case {
        const char* Name;
        TVec3 From, To;
        bool SkyRay;
        void (*Setup)(TViewScene&);
        bool Unchanged; // the colour must come back as it went in
    };
    // Segments wholly above the ceiling or below the floor, a zero-length sky ray, and air with no
    // blueing, fog or glow must leave the colour as it was. The other cases drive the formulas to
    // zero distances, fog density of 1 or more, NaN and extreme clouds, where only finiteness is
    // required.
    const Case cases[] = {
        {"segment above the ceiling", {0, 300, 0}, {100, 250, 40}, false, nullptr, true},
        {"level segment above the ceiling", {0, 300, 0}, {100, 300, 0}, false, nullptr, true},
        {"level segment below the floor", {0, -300, 0}, {100, -300, 0}, false, nullptr, true},
        {"no blueing and no fog", {0, 30, 0}, {100, 0, 50}, false,
         [](TViewScene& s) { s.Blueing = 0, s.FogDensity = 0, s.GlowAmount = 0; }, true},
        {"no length", {5, 5, 5}, {5, 5, 5}, true, nullptr, true},
        {"straight at the sun", {0, 0, 0}, {0, 100, 0}, true, [](TViewScene& s) { SetSunDirection(s, 0, 0); }, false},
        {"distances of 0", {0, 30, 0}, {100, 0, 50}, false,
         [](TViewScene& s) { s.BlueDistance = 0, s.FogDistance = 0; }, false},
        {"fog density 1 and beyond", {0, 30, 0}, {300, 10, 50}, true,
         [](TViewScene& s) { s.FogDensity = 1.5f, s.FogDistance = -0.5f * 250; }, false},
        {"not a number", {0, 30, 0}, {100, 100, 50}, true,
         [](TViewScene& s) { s.AtmosCeiling = s.Blueing = s.HorizonColor.X = s.SunDirection.Y = NaN; }, false},
        {"clouds of size 0", {0, 30, 0}, {100, 100, 50}, true,
         [](TViewScene& s) { s.DrawClouds = 1, s.CloudSize = 0; }, false},
        {"clouds of unbounded depth", {0, 30, 0}, {100, 100, 50}, true,
         [](TViewScene& s) { s.DrawClouds = 1, s.SkyDepth = 1e9f, s.CloudCover = 1; }, false},
    };
    // A fresh scene per case, so one case's Setup cannot carry into the next.
    for (const Case& c : cases) {
        TViewScene s;
        SetAtmosphere(s);
        if (c.Setup) c.Setup(s);
        // A non-grey input, so a change in any single channel shows up in the Unchanged checks.
        TVec3 colour = MakeVec3(0.2f, 0.4f, 0.6f);
        AtmosphereAlongRay(s, c.From, c.To, colour, c.SkyRay);
        EXPECT_TRUE(Finite(colour)) << c.Name;
        // The ray call leaves ScatterColor and ScatterFactor on the scene, and these must be
        // finite too.
        EXPECT_TRUE(Finite(s.ScatterColor) && Finite(s.ScatterFactor)) << c.Name;
        if (c.Unchanged) {
            EXPECT_FLOAT_EQ(colour.X, 0.2f) << c.Name;
            EXPECT_FLOAT_EQ(colour.Y, 0.4f) << c.Name;
            EXPECT_FLOAT_EQ(colour.Z, 0.6f) << c.Name;
        }
        // ApplyAtmospherics then runs on the resulting colour at the segment's end, with the
        // normal pointing up, and its output must also be finite.
        TVec4 lit = Vec3ToVec4(ApplyAtmospherics(s, true, colour, 0, 1, 5, 0.5, 0, 1, MakeVec3(0, 1, 0), c.To), 1);
        EXPECT_TRUE(Finite(lit)) << c.Name;
    }
}

TEST(AtmosphereTest, LevelSkyRayUsesTheInfinityDistance) {
    TViewScene s;
    SetAtmosphere(s);
    s.GlowAmount = 0;
    s.InfinityDistance = 100;
    // Expected from the segment's formulas with both lengths 100.
    const double t = 0.6 * 100 / 250, fog = 0.1 * 100 / 225;
    const TVec3 base = MakeVec3(0.1f, 0.3f, 0.2f);
    TVec3 want{};
    for (int k = 0; k < 3; ++k) {
        // Per-channel constants for decay, sky, horizon and fog colour; index k runs over X, Y and
        // Z.
        const float decay[] = {0.25f, 0.51f, 1.0f}, sky[] = {0.51f, 0.64f, 1.0f}, horizon[] = {0.80f, 0.89f, 1.0f},
                    fogc[] = {0.97f, 0.97f, 1.0f}, c[] = {base.X, base.Y, base.Z};
        // For X: 1 − exp(−0.24·0.25)·exp(−0.0444) ≈ 1 − 0.9418·0.9566 ≈ 0.099, so only about a
        // tenth of the scatter colour mixes in.
        const double factor = 1 - std::exp(-t * decay[k]) * std::exp(-fog);
        // The scatter colour is the sky·horizon colour and the fog colour, averaged with the two
        // path terms as weights.
        const double scatter = (t * sky[k] * horizon[k] + fog * fogc[k]) / (t * sky[k] + fog);
        (k == 0 ? want.X : k == 1 ? want.Y : want.Z) = float(c[k] + (scatter - c[k]) * factor);
    }
    // Rays 300 and 3000 long must give the same colour, which shows that a level sky ray uses
    // InfinityDistance (100) as its length, wherever its end point lies.
    for (float far : {300.0f, 3000.0f}) {
        TVec3 colour = base;
        AtmosphereAlongRay(s, MakeVec3(0, 30, 0), MakeVec3(far, 30, 0), colour, true);
        EXPECT_NEAR(colour.X, want.X, 1e-5) << far;
        EXPECT_NEAR(colour.Y, want.Y, 1e-5) << far;
        EXPECT_NEAR(colour.Z, want.Z, 1e-5) << far;
    }
}

TEST(AtmosphereTest, CloudsLieBetweenTheEndsOfTheRayOnly) {
    TViewScene s;
    SetAtmosphere(s);
    // Blueing, fog and glow are off, so with clouds off the colour stays black, as the clear check
    // confirms, and any brightening comes from the clouds.
    s.Blueing = 0;
    s.FogDensity = 0;
    s.GlowAmount = 0;
    s.CloudCover = 5; // overcast
    s.CloudDensity = 50;
    struct Case {
        const char* Name;
        TVec3 From, To;
        bool SkyRay, Cloudy;
    };
    // Ground segments are cloudy only when their ends lie on opposite sides, 30 against 150 or 150
    // against 0. Sky rays are cloudy heading up from 30 or down from 150, and clear heading up
    // from 150.
    const Case cases[] = {
        {"eye below, ground below", {0, 30, 0}, {100, 0, 0}, false, false},
        {"eye below, point above", {0, 30, 0}, {100, 150, 0}, false, true},
        {"eye above, ground below", {0, 150, 0}, {100, 0, 0}, false, true},
        {"eye above, sky ray down", {0, 150, 0}, {100, 100, 0}, true, true},
        {"eye above, sky ray up", {0, 150, 0}, {100, 300, 0}, true, false},
        {"eye below, sky ray up", {0, 30, 0}, {100, 50, 0}, true, true},
    };
    for (const Case& c : cases) {
        // Both runs start from the same black colour.
        TVec3 clear = MakeVec3(0, 0, 0), cloudy = clear;
        // DrawClouds is toggled on the same scene, so clouds are the only difference between the
        // two runs.
        s.DrawClouds = 0;
        AtmosphereAlongRay(s, c.From, c.To, clear, c.SkyRay);
        s.DrawClouds = 1;
        AtmosphereAlongRay(s, c.From, c.To, cloudy, c.SkyRay);
        EXPECT_FLOAT_EQ(clear.X, 0) << c.Name;
        if (c.Cloudy) {
            // With cover 5 and density 50, a crossing must lift red above 0.3, not just above
            // zero.
            EXPECT_GT(cloudy.X, 0.3f) << c.Name;
        } else {
            EXPECT_FLOAT_EQ(cloudy.X, 0) << c.Name;
        }
    }
}

TEST(AtmosphereTest, SunDirectionAndScaledRayKeepTheScene) {
    const TVec3 d = SunDirectionOf(90, 90); // on the horizon in the east
    EXPECT_NEAR(d.X, 1, 1e-6);
    EXPECT_NEAR(d.Y, 0, 1e-6);
    EXPECT_NEAR(d.Z, 0, 1e-6);
    EXPECT_NEAR(SunDirectionOf(0, 123).Z, 1, 1e-6) << "the height is kept third";

    TViewScene s;
    SetAtmosphere(s);
    s.DrawClouds = 1;
    TVec3 scaled = MakeVec3(0.1f, 0.1f, 0.1f), plain = scaled;
    // The scaled call gets a factor of 2 and the flag false, on a scene with clouds enabled.
    AtmosphereAlongRayScaled(s, MakeVec3(0, 30, 0), MakeVec3(100, 10, 0), scaled, false, 2, false);
    // The checks below show that the scaled call puts DrawClouds, GlowAmount (0.42) and FogDensity
    // (0.1) back as they were.
    EXPECT_EQ(s.DrawClouds, 1);
    EXPECT_FLOAT_EQ(s.GlowAmount, 0.42f);
    EXPECT_FLOAT_EQ(s.FogDensity, 0.1f);
    // The plain call with clouds off, glow doubled to 0.84 and fog at 0.01 must match the scaled
    // result in X and Z.
    s.DrawClouds = 0;
    s.GlowAmount = 0.84f;
    s.FogDensity = 0.01f;
    AtmosphereAlongRay(s, MakeVec3(0, 30, 0), MakeVec3(100, 10, 0), plain, false);
    EXPECT_FLOAT_EQ(scaled.X, plain.X);
    EXPECT_FLOAT_EQ(scaled.Z, plain.Z);
}

TEST(AtmosphereTest, BadSettingsAreNamed) {
    TViewScene s;
    SetAtmosphere(s);
    // The default atmosphere must give no messages; on failure the joined list is printed.
    EXPECT_TRUE(CheckAtmosphereSettings(s).isEmpty()) << CheckAtmosphereSettings(s).join(" ").toStdString();
    // Four settings are broken at once, and each must be named in the joined text.
    s.FogDensity = 1;
    s.BlueDistance = 0;
    s.DrawClouds = 1;
    s.CloudSize = -1;
    s.CloudHeight = NaN;
    const QString all = CheckAtmosphereSettings(s).join(" ");
    for (const char* part : {"mist density must be below 1", "haze distance must be above 0",
                             "cloud size must be above 0", "cloud height is not a number"})
        EXPECT_TRUE(all.contains(QLatin1String(part))) << part << ": " << all.toStdString();
}

// ---- light ----

TEST(LightTest, WaterBlendsWithItsReflectionByTheViewAngle) {
    TViewScene s;
    // With Ambient 1 and Diffuse 0, lighting does not alter the colours, so blending black with a
    // white reflection makes r.X equal to the reflection weight.
    s.Ambient = 1;
    s.Diffuse = 0;
    s.Scale = 15; // the camera is in view units whatever the scale
    struct Case {
        const char* Name;
        TVec3 Eye, Position;
        double Reflection; // weight of the reflection
    };
    // Weight = exp(−8·height/distance). From above the ratio is 1, giving exp(−8). Edge-on it is
    // 0, giving 1. From the side the eye is 10 up at horizontal range 50, so the distance is √2600
    // ≈ 51 and the weight is exp(−1.569) ≈ 0.208.
    const Case cases[] = {
        {"straight from above", {0, 100, 0}, {0, 0, 0}, std::exp(-8.0)},
        {"edge-on", {100, 0, 0}, {0, 0, 0}, 1.0},
        {"from the side", {100, 10, 0}, {50, 0, 0}, std::exp(-8.0 * 10 / std::sqrt(2600.0))},
    };
    for (const Case& c : cases) {
        s.CameraEye = c.Eye;
        const TVec3 r = ApplyBasicLightModifiersForWater(s, MakeVec3(0, 0, 0), MakeVec3(1, 1, 1), c.Position,
                                                         MakeVec3(0, 1, 0), 0, 0, 0, 1);
        EXPECT_NEAR(r.X, c.Reflection, 1e-6) << c.Name;
    }
}

TEST(LightTest, LandLightAndHighlight) {
    TViewScene s;
    s.Ambient = 0.2;
    s.Diffuse = 0.8;
    s.LightDirection = MakeVec3(0, 1, 0);
    s.LightColor = MakeVec4(1, 1, 1, 1);
    s.CameraEye = MakeVec3(0, -10, 0); // V = Position - eye points up, as the light does
    const TVec3 c = MakeVec3(0.5f, 0.5f, 0.5f), up = MakeVec3(0, 1, 0), down = MakeVec3(0, -1, 0);
    // Normal up, facing the light: ambient 0.2 plus diffuse 0.8 makes 1, so 0.5 stays 0.5. Facing
    // away, only ambient is left: 0.5·0.2 = 0.1.
    EXPECT_NEAR(ApplyBasicLightModifiers(s, c, {0, 0, 0}, up, 0, 0, 0, 0, 0, 1).X, 0.5, 1e-6);
    EXPECT_NEAR(ApplyBasicLightModifiers(s, c, {0, 0, 0}, down, 0, 0, 0, 0, 0, 1).X, 0.1, 1e-6);
    EXPECT_NEAR(ApplyBasicLightModifiers(s, c, {0, 0, 0}, up, 0, 0, 0, 0, 0.5, 0.5).X, 0.25 + 0.1 + 0.2, 1e-6);
    // Light and view both point along +Y, so N·H is 1 and the highlight adds 0.2·0.8 = 0.16.
    EXPECT_NEAR(ApplyBasicLightModifiers(s, c, {0, 0, 0}, up, 0, 1, 2, 0.1, 0, 1).X, 0.5 + 0.2 * 0.8, 1e-6)
        << "highlight of specularity x shininess x N.H x light x diffuse";
    EXPECT_NEAR(ApplyBasicLightModifiers(s, c, {0, 0, 0}, up, 0, 0, 2, 0.1, 0, 1).X, 0.5, 1e-6) << "switch off";

    const TVec4 simple = ApplySimpleLightModifiers(MakeVec4(0.5f, 0.2f, 0.1f, 0.3f), 0.01, 0.5);
    // X is 0.5·1.01·0.5, and the alpha that came in (0.3) is replaced by 1.
    EXPECT_NEAR(simple.X, 0.5 * 1.01 * 0.5, 1e-6);
    EXPECT_FLOAT_EQ(simple.W, 1);

    // With shaders the atmosphere is left to them; the result is clamped.
    s.ShadersLoaded = true;
    SetAtmosphere(s);
    // An input of 3 comes back as 1, since with shaders loaded only clamping applies.
    const TVec3 bright = ApplyAtmospherics(s, true, MakeVec3(3, 3, 3), 0, 0, 0, 0, 0, 1, up, MakeVec3(50, 0, 0));
    EXPECT_FLOAT_EQ(bright.X, 1);
}

TEST(LightTest, HazeGrowsFromTheCameraInViewUnits) {
    TViewScene s;
    SetAtmosphere(s);
    s.GlowAmount = 0;
    s.Ambient = 1;
    s.Scale = 15.42; // metres per view unit; the camera is in view units already
    s.CameraEye = MakeVec3(0, 30, 135);
    TSurfacePoint p;
    const TVec4 base{0.2f, 0.4f, 0.1f, 1};
    TVec4 nearby{}, far{};
    // The near point is about one view unit from the eye (about 15 m). The far point is about 436
    // view units away (√(30² + 435²)), which is enough for the blue to dominate.
    p.Position = MakeVec3(0, 29, 134);
    ShadeLandPoint(s, p, MakeVec3(0, 1, 0), nearby, base, 1);
    p.Position = MakeVec3(0, 0, -300);
    ShadeLandPoint(s, p, MakeVec3(0, 1, 0), far, base, 1);
    EXPECT_NEAR(nearby.X, 0.2, 0.01) << "next to the camera there is hardly any air";
    EXPECT_NEAR(nearby.Y, 0.4, 0.01);
    EXPECT_GT(far.Z, 0.5f) << "far away the air's blue takes over";
    EXPECT_FLOAT_EQ(far.W, 1);

    // Water straight below the camera shows its own colour.
    s.WaterShininess = 0;
    TVec4 water{};
    // Directly below the eye the view is straight down, so the reflection weight is near exp(−8),
    // as in the water-angle test, and the white reflection barely lifts red above base 0.2.
    p.Position = MakeVec3(0, 0, 135);
    ShadeWaterPoint(s, p, MakeVec3(0, 1, 0), water, MakeVec4(1, 1, 1, 1), base, 1);
    EXPECT_LT(water.X, 0.3f);
}

// ---- surface colours ----

TEST_F(SurfaceTest, ZonesChangeAtTheTreeAndSnowLines) {
    struct Case {
        double Height;
        TVec4 Colour;
    };
    // Boundaries belong to the lower zone: 400 is still Red and 400.01 Green; 800 is still Green
    // and 800.01 Blue. Ids 0, 1 and 2 are the zones from the bottom up.
    for (const Case& c : {Case{0, Red}, Case{400, Red}, Case{400.01, Green}, Case{800, Green}, Case{800.01, Blue},
                          Case{1000, Blue}}) {
        p.Position.Y = float(c.Height);
        GetStandardColors(s, p);
        EXPECT_TRUE(Same(p.PrimaryColor, c.Colour)) << c.Height;
        // Primary and secondary are equal, so the blended SurfaceColor must equal the primary too.
        EXPECT_TRUE(Same(p.SurfaceColor, c.Colour)) << c.Height;
    }
}

TEST_F(SurfaceTest, CoverageDecidesBetweenParentAndChildren) {
    struct Case {
        const char* Name;
        double Parent, Child;
        float Noise;
        TVec4 Colour;
    };
    // A child with zero coverage leaves the parent. A parent with zero coverage gives the child,
    // except at noise 1. All weights zero falls back to the parent. Equal weights split on the
    // noise: 0.4 gives the parent and 0.6 the child.
    const Case cases[] = {
        {"child of coverage 0", 1, 0, 0.5f, Red},
        {"parent of coverage 0, noise inside", 0, 1, 0.5f, Grey},
        {"parent of coverage 0, noise 1", 0, 1, 1.0f, Red},
        {"all weights 0", 0, 0, 0.5f, Red},
        {"equal weights, low noise", 1, 1, 0.4f, Red},
        {"equal weights, high noise", 1, 1, 0.6f, Grey},
    };
    for (const Case& c : cases) {
        // Surface 7 is a child of surface 0 in Grey; surfaces 1 and 2 lie above the tree line and
        // cannot apply at 100 m.
        s.TerrainDefinitions = {Surface(0, -1, Red, c.Parent), Surface(1, -1, Green, 1), Surface(2, -1, Blue, 1),
                                Surface(7, 0, Grey, c.Child)};
        FillNoise(c.Noise);
        GetStandardColors(s, p);
        EXPECT_TRUE(Same(p.PrimaryColor, c.Colour)) << c.Name;
    }
}

TEST_F(SurfaceTest, SlopeAndAltitudeWeights) {
    TTerrainDefinition t = Surface(0, -1, Red, 0.5);
    t.MinSlope = true;
    t.MinSlopeValue = 20;
    t.MinSlopeEdge = 10;
    s.TerrainDefinitions = {t};
    p.Normal = MakeVec3(0, 1, 0);
    // Flat ground has slope 0, below the ramp, so the weight is 0 even with coverage 0.5.
    EXPECT_EQ(SurfaceWeight(s, p, 0), 0) << "flat ground has slope 0";
    // Normal.Y = 1 − 15/111.1 gives slope 15 by the test's reading of slope as (1 −
    // Normal.Y)·111.1. That is half way through the edge of 10 below 20, so half of coverage 0.5
    // gives 0.25.
    p.Normal.Y = float(1 - 15 / 111.1);
    EXPECT_NEAR(SurfaceWeight(s, p, 0), 0.5 * 0.5, 1e-4) << "half way up the edge";

    t = Surface(0, -1, Red, 1);
    t.MaxAltitude = true;
    t.MaxAltitudeValue = 0.5;
    t.MaxAltitudeEdge = 0.2;
    s.TerrainDefinitions = {t};
    p.Normal = MakeVec3(0, 1, 0);
    // 600 m of the 0..1000 range is 0.6, half way into the 0.2 edge above the limit of 0.5, so the
    // weight is 0.5.
    p.Position.Y = 600;
    EXPECT_NEAR(SurfaceWeight(s, p, 0), 0.5, 1e-6);
    s.MaxHeight = s.MinHeight = 600; // a flat grid
    // With a zero height range, the altitude rule gives full weight 1 instead of a NaN from
    // dividing by zero.
    EXPECT_EQ(SurfaceWeight(s, p, 0), 1);
}

TEST_F(SurfaceTest, SurfaceColourStaysFiniteAtTheBlendsSingularPoints) {
    p.PrimaryColor = Red;
    p.SecondaryColor = Blue;
    struct Case {
        double Mean;
        float Noise;
    };
    // The cases reach noise means of 0 and 1 together with noise below 0, at 0, at 1 and above 1,
    // the blend's singular points.
    for (const Case& c : {Case{0, -0.3f}, Case{1, 1}, Case{1, 1.5f}, Case{0, 0}}) {
        s.NoiseMean = c.Mean; // w = NoiseMean on flat ground with a bias of 0.5
        FillNoise(c.Noise);
        // Each case is repeated 20 times, so any variation between calls is also checked for
        // finiteness.
        for (int i = 0; i < 20; ++i) {
            ChooseSurfaceColour(s, p);
            EXPECT_TRUE(Finite(p.SurfaceColor)) << c.Mean << " " << c.Noise;
        }
    }
}

TEST_F(SurfaceTest, ASurfaceThatIsItsOwnAncestorEndsAndIsNamed) {
    // Surface 0 is its own parent, and surfaces 5 and 6 are each other's.
    s.TerrainDefinitions = {Surface(0, 0, Red, 1), Surface(1, -1, Green, 1), Surface(2, -1, Blue, 1),
                            Surface(5, 6, Grey, 1), Surface(6, 5, Grey, 1)};
    FillNoise(0.9f);
    // The parent walk must still end, and surface 0 at 100 m gives Red.
    GetStandardColors(s, p);
    EXPECT_TRUE(Same(p.PrimaryColor, Red));
    const QString text = CheckSurfaceSettings(s).join(" ");
    for (const char* part : {"Surface 0 is its own ancestor", "Surface 5 is its own", "Surface 6 is its own"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << text.toStdString();

    // Only id 1 is present, so the missing snow-line surface, id 2, must be named.
    s.TerrainDefinitions = {Surface(1, -1, Green, 1)};
    EXPECT_TRUE(CheckSurfaceSettings(s).join(" ").contains("no snow-line surface (id 2)"));
    // A single default-constructed entry counts as a project without surfaces, so no message
    // appears and colours still stay finite.
    s.TerrainDefinitions = {TTerrainDefinition{}};
    EXPECT_TRUE(CheckSurfaceSettings(s).isEmpty()) << "one empty entry: a project without surfaces";
    GetStandardColors(s, p);
    EXPECT_TRUE(Finite(p.SurfaceColor));
}

TEST_F(SurfaceTest, LayersChooseTheColours) {
    TLayerData layer;
    layer.LayerID = 5;
    layer.PrimaryColor = layer.SecondaryColor = White;
    // Index 0 holds a default entry, so LayerIndex 1 names the position in Layers, not the id 5.
    s.Layers = {TLayerData{}, layer};
    const TVec4 black{0, 0, 0, 1};
    struct Case {
        const char* Name;
        bool Covered, OverlayMode, OverrideColor, HandleAsWater;
        TVec4 Colour;
    };
    // Coverage alone keeps the zone colour Red; overlay mode without own colours gives black. Own
    // colours give White, except when the layer is handled as water, which keeps Red.
    const Case cases[] = {
        {"no layer", false, false, false, false, Red},
        {"no layer, overlay mode", false, true, false, false, black},
        {"plain layer", true, false, false, false, Red},
        {"plain layer, overlay mode", true, true, false, false, black},
        {"own colours", true, false, true, false, White},
        {"own colours, overlay mode", true, true, true, false, White},
        {"own colours, handled as water", true, false, true, true, Red},
    };
    for (const Case& c : cases) {
        s.Layers[1].OverrideDefaultColor = c.OverrideColor;
        s.Layers[1].HandleAsWater = c.HandleAsWater;
        // Overlay mode needs both flags, so they are set together.
        s.DrawOverlayTextures = s.LayerTexturesPresent = c.OverlayMode;
        // 0xFFFFFF matches no layer id, so LayerIndex must be −1.
        CoverWithLayer(c.Covered ? 5 : 0xFFFFFF);
        GetSurfaceColors(s, p);
        EXPECT_TRUE(Same(p.SurfaceColor, c.Colour)) << c.Name;
        EXPECT_EQ(p.LayerIndex, c.Covered ? 1 : -1) << c.Name;
    }
}

TEST_F(SurfaceTest, OverlayLayerBlendsItsPicture) {
    TLayerData layer;
    layer.LayerID = 9;
    layer.LayerType = 2;
    layer.DrawTexture = true;
    layer.TextureScaling = 1;
    layer.TextureTransparency = 1;
    layer.MaskTransparencyColor = 0x00FF0000; // blue
    auto picture = std::make_shared<QImage>(4, 4, QImage::Format_RGB32);
    s.Layers = {layer};
    CoverWithLayer(9);
    struct Case {
        const char* Name;
        QColor Pixel;
        bool UseMask;
        double Scaling;
        bool Picture;
        TVec4 Colour;
    };
    // An opaque white picture replaces Red. A blue pixel with the mask on lets the zone colour
    // through, and with the mask off shows blue. An empty image, or a scaling of 0 or below,
    // leaves Red.
    const Case cases[] = {
        {"opaque picture", Qt::white, false, 1, true, White},
        {"mask colour, mask on", Qt::blue, true, 1, true, Red},
        {"mask colour, mask off", Qt::blue, false, 1, true, Blue},
        {"no picture read", Qt::white, false, 1, false, Red},
        {"scaling 0", Qt::white, false, 0, true, Red},
        {"negative scaling", Qt::white, false, -2, true, Red},
    };
    for (const Case& c : cases) {
        picture->fill(c.Pixel);
        // An empty shared QImage, not a null pointer, stands for a picture that was not read.
        s.Layers[0].OverlayBitmap = c.Picture ? picture : std::make_shared<QImage>();
        s.Layers[0].UseMaskTransparency = c.UseMask;
        s.Layers[0].TextureScaling = c.Scaling;
        GetSurfaceColors(s, p);
        EXPECT_TRUE(Same(p.SurfaceColor, c.Colour)) << c.Name;
    }
    // The last case left the scaling at −2, which CheckSurfaceSettings must name.
    const QString text = CheckSurfaceSettings(s).join(" ");
    EXPECT_TRUE(text.contains("texture scaling of layer 9 must be above 0")) << text.toStdString();
}

// ---- water ----

class WaterTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // ASSERT aborts SetUp when the grid cannot be sized, so no test runs on a missing
        // Landscape.
        ASSERT_TRUE(s.SetGridSize({10, 10}));
        s.SpacingX = s.SpacingZ = 30;
        s.CalculateScale(); // 0.6 m per view unit
        // A flat green grid at height 0; column 7, all ten rows, becomes a red wall 1000 high.
        for (auto& column : s.Landscape)
            for (auto& cell : column) cell.Height = 0, cell.RenderedColor = MakeVec3(0, 1, 0);
        for (int r = 0; r < 10; ++r) {
            s.Landscape[7][size_t(r)].Height = 1000;
            s.Landscape[7][size_t(r)].RenderedColor = MakeVec3(1, 0, 0);
        }
    }
};

TEST_F(WaterTest, RaytraceHitsAWallAndMissesPastIt) {
    struct Case {
        const char* Name;
        double Azimuth, Elevation, MaxHeight;
        bool Hit;
    };
    // From (2,5): azimuth 90 heads to the wall and hits cell (7,5); 270 heads away. At elevation
    // 45 with MaxHeight 100 the ray rises above every point and misses. A NaN elevation gives no
    // hit.
    const Case cases[] = {
        {"towards the wall", 90, 0, 2000, true},
        {"away from the wall", 270, 0, 2000, false},
        {"rising above the highest point", 90, 45, 100, false},
        {"elevation not a number", 90, std::nan(""), 2000, false},
    };
    for (const Case& c : cases) {
        s.MaxHeight = c.MaxHeight;
        QPoint cell;
        TVec4 colour{0, 0, 0, 1};
        EXPECT_EQ(RaytraceGridIntercept(s, MakeDoublePoint(2, 5), cell, c.Azimuth, c.Elevation, colour), c.Hit)
            << c.Name;
        if (c.Hit) {
            EXPECT_EQ(cell, QPoint(7, 5)) << c.Name;
            // The colour returned is the wall cell's RenderedColor, with W set to 0.
            EXPECT_TRUE(Same(colour, TVec4{1, 0, 0, 0})) << c.Name;
        }
    }
}

TEST_F(WaterTest, WaterColoursWithTheirGlowOnce) {
    SetAtmosphere(s);
    s.WaterPrimaryColor = MakeVec4(0.1f, 0.2f, 0.4f, 1);
    s.WaterSecondaryColor = MakeVec4(0.3f, 0.3f, 0.3f, 1);
    // An emission of 2 may only be applied once, as the test's name says; the expected value below
    // adds only the 1.5 glow.
    s.WaterEmission = 2;
    s.CameraEye = MakeVec3(-100, 50, 0);
    p.Position = MakeVec3(0, 0, 0);
    p.Normal = MakeVec3(0, 1, 0);
    TVec3 water{};
    GetWaterColors(s, p, water);
    // The reflected ray rises away from the eye; 1.5 is the water's glow factor.
    const TVec3 r = NormalizeVec3(MakeVec3(100, 50, 0));
    TVec3 want = MakeVec3(0.1f, 0.2f, 0.4f);
    // The end point is r scaled until its X is 2·800, i.e. (1600, 800, 0). The flag true and glow
    // 1.5 match the water path, and the result is clamped like the water colour.
    AtmosphereAlongRayScaled(s, s.CameraEye, ScaleVec3(r, 2 / std::abs(r.X) * 800), want, false, 1.5, true);
    want = ClampVec3(want);
    EXPECT_NEAR(water.X, want.X, 1e-6);
    EXPECT_NEAR(water.Z, want.Z, 1e-6);
    // The primary colour must carry the same blue as the returned water colour.
    EXPECT_NEAR(p.PrimaryColor.Z, want.Z, 1e-6);
    EXPECT_TRUE(Finite(p.SecondaryColor));

    // Seen from straight above, the reflection is vertical.
    s.CameraEye = MakeVec3(0, 50, 0);
    GetWaterColors(s, p, water);
    EXPECT_TRUE(Finite(water) && Finite(p.PrimaryColor) && Finite(p.SecondaryColor) && Finite(p.SurfaceColor));
}

// ---- sky ----

TEST(SkyTest, RingsAndStepsPerQuality) {
    struct Case {
        int Depth;
        bool Override, Quick;
        int N, Rings;
    };
    // Depth is clamped: 9 matches 5 and −4 matches 0. Override at depth 3 gives N 708, above depth
    // 5's 607. Quick at depth 3 gives 203.
    const Case cases[] = {
        {0, false, false, 102, 177}, {5, false, false, 607, 1060}, {3, true, false, 708, 1239},
        {3, false, true, 203, 353}, {9, false, false, 607, 1060}, {-4, false, false, 102, 177},
    };
    for (const Case& c : cases) {
        const TSkyLayout l = SkyLayout(c.Depth, c.Override, c.Quick);
        EXPECT_EQ(l.N, c.N) << c.Depth;
        EXPECT_EQ(l.RingCount(), c.Rings) << c.Depth;
    }
    // At depth 0, rings run from −101 to 75 inclusive, 177 in all.
    const TSkyLayout l = SkyLayout(0, false, false);
    EXPECT_EQ(l.FirstRing, -101);
    EXPECT_EQ(l.LastRing, 75);
    // The last ring's radius is ((102 − 75)/102)²·800 ≈ 56.06.
    EXPECT_NEAR(l.Radius(l.LastRing), std::pow(27.0 / 102, 2) * 800, 1e-9);
    // The first lower radius is (154/102)²·800 ≈ 1823.6.
    EXPECT_NEAR(l.FirstLowerRadius(), std::pow(154.0 / 102, 2) * 800, 1e-9);
}

TEST(SkyTest, RingColoursAreTheSameOnEveryCore) {
    TViewScene s;
    SetAtmosphere(s);
    s.DrawClouds = 1;
    // Snapshots the scene's atmosphere into the TAtmosphere that SkyRingColors works on.
    const TAtmosphere a = TAtmosphere::FromScene(s);
    const TSkyLayout l = SkyLayout(1, false, false);
    const int first = l.RingCount() - 40; // the upper rings cross the clouds
    // Only the last argument differs between the two calls, 1 against 8, and the colours must be
    // bit-identical.
    const auto one = SkyRingColors(a, l, MakeVec3(0, 30, 135), first, 24, 1);
    const auto many = SkyRingColors(a, l, MakeVec3(0, 30, 135), first, 24, 8);
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i) {
        // Each ring edge holds N + 1 colours.
        ASSERT_EQ(one[i].UpperColors.size(), size_t(l.N + 1));
        // memcmp over 12 bytes per colour treats a TVec3 as three floats and demands exact bitwise
        // equality, not a tolerance.
        EXPECT_EQ(std::memcmp(one[i].UpperColors.data(), many[i].UpperColors.data(), one[i].UpperColors.size() * 12), 0);
        EXPECT_EQ(std::memcmp(one[i].LowerColors.data(), many[i].LowerColors.data(), one[i].LowerColors.size() * 12), 0);
        for (const TVec3& c : one[i].UpperColors) EXPECT_TRUE(Finite(c));
    }
    // A ring's upper edge shared with the next ring's lower edge is the
    // colour the ring works out alone, also across the ground's top edge.
    const int groundTop = -1 - l.FirstRing; // the ring b = -1, below the black rings
    for (int ring : {first, groundTop - 1, groundTop}) {
        // Computing two rings starting at ring must give the first ring the same upper edge as
        // computing that ring alone, with 0 as the last argument.
        const auto pair = SkyRingColors(a, l, MakeVec3(0, 30, 135), ring, 2, 0);
        const auto alone = SkyRingColors(a, l, MakeVec3(0, 30, 135), ring, 1, 0);
        EXPECT_EQ(std::memcmp(pair[0].UpperColors.data(), alone[0].UpperColors.data(), alone[0].UpperColors.size() * 12), 0)
            << ring;
    }
}
