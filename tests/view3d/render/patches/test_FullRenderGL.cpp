// Whole full renders of small scenes: the status sequence, stop and failure,
// refusals, reproducibility, pixel statistics and the texture atlas.
#include "view3d/view/PanelGeo3D.h"

#include "common/DelphiRandom.h"
#include "common/MessageBus.h"
#include "common/dglerror.h"
#include "tests/view3d/ShadingScene.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/ParallelRows.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace o4;

namespace {

// Both colours are equal, so any blend between primary and secondary gives the same colour. Full
// coverage and small bumpiness and specularity keep each surface close to that colour.
TTerrainDefinition Surface(int id, TVec4 colour) {
    TTerrainDefinition t;
    t.SurfaceID = id;
    t.ParentID = -1;
    t.PrimaryColor = t.SecondaryColor = colour;
    t.Coverage = 1;
    t.Bumpiness = 0.05;
    t.Specularity = 0.05;
    return t;
}

// Layer ID written into the terrain bitmap, offset by LINE_LAYER_MARK, so the middle row of the
// bitmap belongs to this layer only.
constexpr int LineLayer = 7;

// 33 x 33 hills at 30 m with a lake in the south-west and a line-only layer
// across the middle; FractalDepth 3, 200 x 150 pixels, no shaders.
class FullRenderTest : public testing::Test {
protected:
    // SetUp initialises the noise and the OpenGL context before BuildScene fills the scene. The
    // bus handler stores the view's StatusText when each status message arrives, not anything
    // carried in the message. It reads progress values as signed 16-bit numbers from WParam, so a
    // WParam of 0xFFFF is stored as -1 rather than 65535.
    void SetUp() override {
        o4test::InitNoise();
        MessageBus::Instance().Clear();
        view.resize(200, 150);
        view.CameraFieldOfView = 60;
        view.InitializeOpenGL();
        BuildScene(view);
        MessageBus::Instance().Register(this, [this](TMessage& m) {
            if (m.Msg == MSG_RENDER_STATUS) Statuses.push_back(view.StatusText);
            if (m.Msg == MSG_RENDER_PROGRESS) Positions.push_back(int(int16_t(m.WParam)));
            if (m.Msg == MSG_RENDER_PROGRESS_MAX) Maxima.push_back(int(int16_t(m.WParam)));
        });
    }
    // Clearing the bus drops the handler registered in SetUp, whose lambda captures this fixture.
    void TearDown() override { MessageBus::Instance().Clear(); }

    // Static, so BadInputIsRefused can build the same scene on a fresh view. Heights must be set
    // before CalculateScale and CalculateGridNormals, which run after the cell loop.
    static void BuildScene(TPanelGeo3D& v) {
        const int n = 33;
        ASSERT_TRUE(v.SetGridSize({n, n}));
        v.SpacingX = v.SpacingZ = 30;
        v.VerticalScale = 1;
        v.MinHeight = 0;
        v.MaxHeight = 300;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                // Heights range from 30 to 270, inside MinHeight 0 and MaxHeight 300; for example,
                // column 0 gives sin 0 = 0 and so a height of 150 on every row.
                const double h = 150 + 120 * std::sin(c * 0.35) * std::cos(r * 0.3);
                TLandscapeCell& cell = v.Landscape[c][r];
                // The lake covers columns 0 to 11 and rows 21 to 32, 144 cells at height 40 marked
                // as water.
                const bool lake = c < 12 && r > 20;
                cell.Height = lake ? 40 : h;
                cell.Water = lake ? 1 : 0;
            }
        v.CalculateScale();
        v.CalculateGridNormals();
        v.SetTreeLine(0.4);
        v.SetSnowLine(0.8);
        v.FractalDepth = 3;
        v.PrimarySeed = 4711;
        // StatusSequenceAndProgress checks that the render clears this flag once the
        // precalculation has run.
        v.PrecalcPending = true;
        v.WaterPrimaryColor = MakeVec4(0.1f, 0.3f, 0.8f, 1);
        v.WaterSecondaryColor = MakeVec4(0.2f, 0.4f, 0.9f, 1);
        v.WaveHeight = 0.5;
        v.WaveLength = 20;
        v.Ambient = v.AmbientLevel = 0.4f;
        v.Diffuse = v.DiffuseLevel = 0.7f;
        v.ShadowDepth = 0.5;
        v.SunAzimuth = 180;
        v.SunAltitude = 45;
        o4test::SetAtmosphere(v);
        v.TerrainDefinitions = {Surface(0, MakeVec4(0.2f, 0.5f, 0.15f, 1)), Surface(1, MakeVec4(0.5f, 0.45f, 0.35f, 1)),
                                Surface(2, MakeVec4(0.7f, 0.7f, 0.72f, 1))};
        TLayerData line;
        line.LayerID = LineLayer;
        line.OverrideDefaultColor = true;
        line.PrimaryColor = line.SecondaryColor = MakeVec4(0.8f, 0.1f, 0.1f, 1);
        v.Layers.push_back(line);
        v.TerrainBitmap = QImage(64, 64, QImage::Format_RGB32);
        v.TerrainBitmap.fill(QColor(255, 255, 255));
        // The mark is split into bytes for red (low), green (middle) and blue (high), and painted
        // along row 32 of the 64-row bitmap.
        const uint32_t mark = LineLayer + LINE_LAYER_MARK;
        for (int x = 0; x < 64; ++x)
            v.TerrainBitmap.setPixel(x, 32, qRgb(mark & 255, (mark >> 8) & 255, mark >> 16));
        // With the eye at +z looking toward the origin, the surface is drawn rows outer and
        // ascending, as StatusSequenceAndProgress expects.
        v.CameraEye = MakeVec3(0, 150, 235);
        v.CameraTarget = MakeVec3(0, 40, 0);
        v.ViewReady = true;
    }

    // A full render as the render dialog starts it: the noise precalculation
    // sets the generator the render's draws follow.
    QImage RenderFrame(TPanelGeo3D& v) {
        // The precalculation runs first so the render's random draws start from the state it
        // leaves, whatever the generator held before.
        FillPreCalcNoiseArrays(v);
        v.Render(true, false);
        EXPECT_TRUE(v.GrabFrame(QString(), false));
        return v.FrameBitmap;
    }

    TPanelGeo3D view;
    std::vector<QString> Statuses;
    std::vector<int> Positions, Maxima;
};

// Takes the first width*3 bytes of each scan line, so padding at a line's end is left out, and
// returns the SHA-256 as hex text. The same text is what WritesTheFixtureDigest writes to its
// file.
QByteArray Digest(const QImage& image) {
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

TEST_F(FullRenderTest, StatusSequenceAndProgress) {
    TErrorReportRecorder errors;
    view.Render(true, false);
    const std::vector<QString> expected = {"Initializing for Render",
                                           "Set OpenGL Environment",
                                           "Calculating grid normals",
                                           "Calculating grid shadows",
                                           "Calculating grid displacements",
                                           "Precalculating Noise for Render",
                                           "Precalculating Shoreline",
                                           "Precalculating surface roughness",
                                           "Precalculating grid visibility",
                                           "Precalculating fractalization distances",
                                           "Rendering sky",
                                           "Rendering surface",
                                           "Antialiasing",
                                           "Render completed"};
    EXPECT_EQ(Statuses, expected);
    EXPECT_FALSE(view.PrecalcPending);
    // The surface's progress: maximum Rows - 2 (rows outer, eye at +z), then 0..30.
    EXPECT_NE(std::find(Maxima.begin(), Maxima.end(), 31), Maxima.end());
    std::vector<int> surface;
    for (int p = 0; p <= 31; ++p) surface.push_back(p);
    // std::search needs all 32 positions from 0 to 31 to appear consecutively, so no line of the
    // surface is skipped or reported out of order.
    const auto at = std::search(Positions.begin(), Positions.end(), surface.begin(), surface.end());
    EXPECT_NE(at, Positions.end());
    EXPECT_TRUE(view.RowsAscending);
    EXPECT_TRUE(view.ZDominant);
    // The closing steps free the overlay bitmaps, drop the plant instances and clear every patch
    // texture flag.
    for (const auto& layer : view.Layers) EXPECT_FALSE(layer.OverlayBitmap);
    EXPECT_TRUE(view.PlantInstances.empty());
    for (bool f : view.PatchTextureFlags) EXPECT_FALSE(f);
    EXPECT_FALSE(errors.Has("E1021"));
}

TEST_F(FullRenderTest, StopAtQuadKDrawsKQuadsAndSkipsAntialiasing) {
    int drawn = 0;
    // Setting AbortRender inside the fifth callback and finding exactly five calls shows the stop
    // is checked after each quad.
    view.OnQuadDrawn = [&](int32_t, int32_t) {
        if (++drawn == 5) view.AbortRender = true;
    };
    // An overlay is given so its release by the closing steps can be observed even on a stopped
    // render.
    view.Layers[0].OverlayBitmap = std::make_shared<QImage>(8, 8, QImage::Format_RGB32);
    view.Render(true, false);
    EXPECT_EQ(drawn, 5);
    ASSERT_FALSE(Statuses.empty());
    EXPECT_EQ(Statuses.back(), "Render stopped");
    EXPECT_EQ(std::count(Statuses.begin(), Statuses.end(), "Antialiasing"), 0);
    EXPECT_EQ(std::count(Statuses.begin(), Statuses.end(), "Render completed"), 0);
    // The closing steps ran.
    EXPECT_FALSE(view.Layers[0].OverlayBitmap);
    EXPECT_TRUE(view.PlantInstances.empty());
    ASSERT_FALSE(Positions.empty());
    // The last progress report goes back to 0 after the stop.
    EXPECT_EQ(Positions.back(), 0);
}

TEST_F(FullRenderTest, AStopBeforeTheRenderHolds) {
    int drawn = 0;
    view.OnQuadDrawn = [&](int32_t, int32_t) { ++drawn; };
    // A stop set before Render is honoured, so no quad is drawn, rather than being reset when the
    // render starts.
    view.AbortRender = true;
    view.Render(true, false);
    EXPECT_EQ(drawn, 0);
    ASSERT_FALSE(Statuses.empty());
    EXPECT_EQ(Statuses.back(), "Render stopped");
}

TEST_F(FullRenderTest, OneThreadAndEveryCoreGiveTheSameBytes) {
    // A ParallelTexels of 1 sends every patch to the parallel path. The digests must match across
    // thread counts and against the usual threshold of 1024.
    view.ParallelTexels = 1; // every patch of more than one sub-quad on all cores
    SetRenderThreadCount(1);
    const QImage one = RenderFrame(view);
    SetRenderThreadCount(0);
    const QImage all = RenderFrame(view);
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(Digest(one), Digest(all));
    // The same texels on all cores as in the usual split of the work.
    view.ParallelTexels = 1024;
    EXPECT_EQ(Digest(RenderFrame(view)), Digest(one));
}

TEST_F(FullRenderTest, FailureReportsE1021AndRunsTheClosingSteps) {
    TErrorReportRecorder errors;
    int drawn = 0;
    view.OnQuadDrawn = [&](int32_t, int32_t) {
        // The exception from the third quad must be caught inside Render. It is reported as E1021
        // and still followed by the closing steps.
        if (++drawn == 3) throw std::runtime_error("injected");
    };
    view.Layers[0].OverlayBitmap = std::make_shared<QImage>(8, 8, QImage::Format_RGB32);
    view.Render(true, false);
    EXPECT_EQ(drawn, 3);
    EXPECT_TRUE(errors.Has("E1021"));
    ASSERT_FALSE(Statuses.empty());
    EXPECT_EQ(Statuses.back(), "Render failed");
    EXPECT_EQ(std::count(Statuses.begin(), Statuses.end(), "Antialiasing"), 0);
    EXPECT_FALSE(view.Layers[0].OverlayBitmap);
    for (bool f : view.PatchTextureFlags) EXPECT_FALSE(f);
    // The running flag is cleared after a failure, so a later render is not refused.
    EXPECT_FALSE(view.FullRenderRunning());
}

TEST_F(FullRenderTest, BadInputIsRefused) {
    struct Case {
        const char* Name;
        std::function<void(TPanelGeo3D&)> Spoil;
    } cases[] = {
        {"no heights",
         [](TPanelGeo3D& v) {
             for (auto& column : v.Landscape)
                 for (auto& cell : column) cell.Height = VIEW_NULL_HEIGHT;
         }},
        {"no spacing", [](TPanelGeo3D& v) { v.SpacingX = 0; }},
    };
    for (const Case& c : cases) {
        // Each case builds its own smaller view so the spoiled input does not reach the fixture's
        // view.
        TPanelGeo3D v;
        v.resize(40, 30);
        v.CameraFieldOfView = 60;
        v.InitializeOpenGL();
        BuildScene(v);
        c.Spoil(v);
        TErrorReportRecorder errors;
        Statuses.clear();
        int drawn = 0;
        v.OnQuadDrawn = [&](int32_t, int32_t) { ++drawn; };
        v.Render(true, false);
        // The bad input must be refused before any quad is drawn and before the surface stage
        // starts.
        EXPECT_EQ(drawn, 0) << c.Name;
        EXPECT_TRUE(errors.Has("E1021")) << c.Name;
        EXPECT_EQ(std::count(Statuses.begin(), Statuses.end(), "Rendering surface"), 0) << c.Name;
    }
}

TEST_F(FullRenderTest, SecondRenderWhileOneRunsIsRefused) {
    int nested = 0, drawn = 0;
    view.OnQuadDrawn = [&](int32_t, int32_t) {
        // On the second quad a nested Render is started while the outer one runs. It may add only
        // its refusal status and must not start over.
        if (++drawn == 2) {
            const size_t before = Statuses.size();
            view.Render(true, false);
            nested = int(Statuses.size() - before);
        }
    };
    view.Render(true, false);
    EXPECT_EQ(nested, 1); // only the refusal
    EXPECT_EQ(Statuses.back(), "Render completed");
    // A single "Initializing for Render" shows the nested call never began its own setup.
    EXPECT_EQ(std::count(Statuses.begin(), Statuses.end(), "Initializing for Render"), 1);
}

TEST_F(FullRenderTest, FixtureRenderIsReproducibleAndPlausible) {
    const QImage first = RenderFrame(view);
    // What the generator held before the precalculation does not matter.
    GlobalRandom().Randomize(999);
    const QImage second = RenderFrame(view);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(Digest(first), Digest(second));

    // A second process renders the same picture.
    QTemporaryDir dir;
    const QString file = dir.filePath("frame.txt");
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("O4_RENDER_DIGEST_FILE", file);
    other.setProcessEnvironment(env);
    // The same test binary is restarted with a filter that runs only WritesTheFixtureDigest. The
    // digest file's path is passed through the environment, and the parent waits up to 120
    // seconds.
    other.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=FullRenderTest.WritesTheFixtureDigest"});
    ASSERT_TRUE(other.waitForFinished(120000));
    EXPECT_EQ(other.exitCode(), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Digest(first));

    // Pixel statistics: every pixel drawn, terrain in the lower band, water bluish.
    int cleared = 0, terrain = 0;
    double terrainSum = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            // A pixel of either of these two colours counts as not drawn over; none may remain.
            if (p == qRgb(255, 255, 255) || p == qRgb(240, 251, 255)) ++cleared;
            // The lower quarter of the 150-row frame is rows 113 to 149. A mean grey between 20
            // and 235 there shows the terrain is neither black nor washed out.
            if (y > first.height() * 3 / 4) {
                ++terrain;
                terrainSum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
            }
        }
    EXPECT_EQ(cleared, 0);
    const double mean = terrainSum / terrain;
    EXPECT_GT(mean, 20);
    EXPECT_LT(mean, 235);
    // The lower left corner: the hillside in front of the lake, under a bluish haze.
    double red = 0, green = 0, blue = 0;
    // This is the 50 x 25 block at the lower left, 1250 pixels, summed per channel.
    for (int y = 125; y < 150; ++y)
        for (int x = 0; x < 50; ++x) {
            const QRgb p = first.pixel(x, y);
            red += qRed(p);
            green += qGreen(p);
            blue += qBlue(p);
        }
    EXPECT_GT(blue, red);
    EXPECT_GT(blue, green);
}

namespace {
struct TRegionMean {
    double Red = 0, Green = 0, Blue = 0;
    double Grey() const { return (Red + Green + Blue) / 3; }
};
// Both bounds are inclusive because QRect's right and bottom are the last pixel. Lake (50, 90, 80,
// 25) spans x 50 to 129 and y 90 to 114, so n = 2000.
TRegionMean Mean(const QImage& image, QRect region) {
    TRegionMean m;
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x, ++n) {
            const QRgb p = image.pixel(x, y);
            m.Red += qRed(p);
            m.Green += qGreen(p);
            m.Blue += qBlue(p);
        }
    m.Red /= n;
    m.Green /= n;
    m.Blue /= n;
    return m;
}
const QRect Lake(50, 90, 80, 25); // seen from WaterTakesItsOwnColour's camera
// This region spans x 100 to 199 and y 120 to 149, the bottom right of the 200 x 150 frame.
const QRect NearTerrain(100, 120, 100, 30);
} // namespace

// The water shows its own colour, not only what the air adds to it.
TEST_F(FullRenderTest, WaterTakesItsOwnColour) {
    // Looking down on the lake.
    view.CameraEye = MakeVec3(-170, 160, 330);
    view.CameraTarget = MakeVec3(-170, 40, 150);
    view.WaterPrimaryColor = view.WaterSecondaryColor = MakeVec4(0.9f, 0.1f, 0.1f, 1);
    const TRegionMean red = Mean(RenderFrame(view), Lake);
    view.WaterPrimaryColor = view.WaterSecondaryColor = MakeVec4(0.1f, 0.1f, 0.9f, 1);
    const TRegionMean blue = Mean(RenderFrame(view), Lake);
    // The difference between red and blue must follow the water colour by more than 10 levels.
    // Only the water colour changes between the two renders.
    EXPECT_GT(red.Red - red.Blue, blue.Red - blue.Blue + 10);
    EXPECT_GT(blue.Blue, blue.Red);
}

// Bumpiness, specularity and shininess come in the editors' units (bumpiness
// up to 999): the texel variation stays a variation and does not blacken
// the ground.
TEST_F(FullRenderTest, SurfaceVariationKeepsTheGroundColour) {
    const TRegionMean plain = Mean(RenderFrame(view), NearTerrain);
    for (TTerrainDefinition& t : view.TerrainDefinitions) {
        // These are large values in the editors' units. The grey of the near terrain may move by
        // at most 10 percent, and green must stay above red.
        t.Bumpiness = 5;
        t.Specularity = 1;
        t.Shininess = 5;
    }
    const TRegionMean varied = Mean(RenderFrame(view), NearTerrain);
    EXPECT_NEAR(varied.Grey(), plain.Grey(), plain.Grey() * 0.1);
    EXPECT_GT(varied.Green, varied.Red);
}

// The jitter draws on from the seed the noise precalculation leaves, as the
// render dialog runs it just before the render; the project's primary seed
// does not restart the generator.
TEST_F(FullRenderTest, JitterFollowsTheNoisePrecalculationWhateverThePrimarySeed) {
    // A fresh generator seeded 123456 gives the two expected jitters, each (r - 0.5) * 0.45 and so
    // between -0.225 and 0.225. The test expects the precalculation to leave the global generator
    // in that state for every primary seed.
    TDelphiRandom g;
    g.RandSeed = 123456;
    const float x = float((g.RandomFloat() - 0.5) * 0.45), z = float((g.RandomFloat() - 0.5) * 0.45);
    for (int32_t seed : {4711, 1, 0}) {
        view.PrimarySeed = seed;
        GlobalRandom().Randomize(999);
        FillPreCalcNoiseArrays(view);
        view.Render(true, false);
        // Exact float equality holds because both sides come from the same draws with the same
        // arithmetic.
        EXPECT_EQ(view.Landscape[0][0].JitterX, x) << seed;
        EXPECT_EQ(view.Landscape[0][0].JitterZ, z) << seed;
    }
}

// The crack fill redraws a quad at the depth of the neighbour drawn before it
// along each axis: with the eye on either side of the target, that
// neighbour has been drawn when the quad is.
TEST_F(FullRenderTest, CrackFillLooksAtNeighboursAlreadyDrawn) {
    const struct {
        const char* Name;
        TVec3 Eye;
    } cases[] = {
        {"looking along -z, eye left of the target", MakeVec3(-60, 150, 235)},
        {"looking along -z, eye right of the target", MakeVec3(60, 150, 235)},
        {"looking along +x, eye behind the target", MakeVec3(-235, 150, -60)},
        {"looking along -x, eye in front of the target", MakeVec3(235, 150, 60)},
    };
    for (const auto& c : cases) {
        view.CameraEye = c.Eye;
        view.CameraTarget = MakeVec3(0, 40, 0);
        std::vector<std::vector<bool>> visited(size_t(view.Columns), std::vector<bool>(size_t(view.Rows), false));
        int missing = 0, quads = 0;
        view.OnQuadDrawn = [&](int32_t col, int32_t row) {
            ++quads;
            // The neighbour drawn earlier lies one step against the drawing direction: col - 1
            // when columns ascend, col + 1 when they descend, and likewise for rows.
            const int32_t nc = view.ColumnsAscending ? col - 1 : col + 1;
            const int32_t nr = view.RowsAscending ? row - 1 : row + 1;
            // Quad indices run from 0 to Columns - 2. A neighbour outside that range is not
            // counted, and one not yet visited counts as missing.
            if (nc >= 0 && nc <= view.Columns - 2 && !visited[size_t(nc)][size_t(row)]) ++missing;
            if (nr >= 0 && nr <= view.Rows - 2 && !visited[size_t(col)][size_t(nr)]) ++missing;
            visited[size_t(col)][size_t(row)] = true;
        };
        RenderFrame(view);
        // The callback captures this iteration's locals, so it is removed before they go out of
        // scope.
        view.OnQuadDrawn = nullptr;
        // Every one of the 32 x 32 = 1024 quads must be drawn exactly once per camera.
        EXPECT_EQ(quads, (view.Columns - 1) * (view.Rows - 1)) << c.Name;
        EXPECT_EQ(missing, 0) << c.Name;
    }
}

TEST_F(FullRenderTest, WritesTheFixtureDigest) {
    const QByteArray file = qgetenv("O4_RENDER_DIGEST_FILE");
    // The test does nothing when run on its own. It writes only when started as the child process
    // with the file path set.
    if (file.isEmpty()) GTEST_SKIP() << "run by FixtureRenderIsReproducibleAndPlausible";
    const QImage frame = RenderFrame(view);
    QFile f(QString::fromLocal8Bit(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Digest(frame));
}

int DifferingPixels(const QImage& A, const QImage& B) {
    // A size mismatch returns -1, which the callers' comparisons reject.
    if (A.size() != B.size()) return -1;
    int differ = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) differ += A.pixel(x, y) != B.pixel(x, y);
    return differ;
}

TEST_F(FullRenderTest, AtlasMatchesOneTexturePerSubQuad) {
    // Batches are turned off first, so only the atlas differs between the two renders compared.
    view.PatchBatches = false;
    const QImage atlas = RenderFrame(view);
    view.PatchAtlas = false;
    const QImage single = RenderFrame(view);
    EXPECT_EQ(DifferingPixels(atlas, single), 0);
}

// Patches drawn side by side from one texture show the same texels as from
// their own atlases; only a pixel whose centre falls on a texel edge may
// round to the neighbouring texel.
TEST_F(FullRenderTest, BatchedPatchesMatchTheirOwnAtlases) {
    const QImage batched = RenderFrame(view);
    view.PatchBatches = false;
    const QImage alone = RenderFrame(view);
    const int differ = DifferingPixels(batched, alone);
    EXPECT_GE(differ, 0);
    // At most 1 pixel in 2000 may differ, which is 15 of the 30000 pixels in a 200 x 150 frame.
    EXPECT_LE(differ, batched.width() * batched.height() / 2000);
}
