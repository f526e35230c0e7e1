// The render dialog's names, sizes and checks, and the template landscape.
#include "common/GridBlob.h"
#include "platform/db/TemplateLandscape.h"
#include "view3d/render/dialog/RenderDialogSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace o4;

// The cases show leading spaces dropped ("  Alpine valley" gives "Alpi"), path separators,
// backslash and colon turned into underscores, and an empty project name still yielding "-0-" and
// the stamp.
TEST(RenderDialogSupport, ProposedNameCutsTrimsAndMakesTheNameSafe) {
    // The stamp is yyyyMMdd then HHmmss plus three-digit milliseconds: 07:08:09.012 gives
    // "070809012".
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9, 12));
    struct TCase {
        QString Project;
        int TID;
        QString Name;
    } cases[] = {
        {"  Alpine valley", 12, "Alpi-12-20240305-070809012.bmp"},
        {"Alps", 7, "Alps-7-20240305-070809012.bmp"},
        {"../etc/x", 3, "_etc-3-20240305-070809012.bmp"},
        {"a/b\\c:d", 4, "a_b_c_-4-20240305-070809012.bmp"},
        {"", 0, "-0-20240305-070809012.bmp"},
    };
    for (const TCase& c : cases) EXPECT_EQ(ProposedPictureName(c.Project, c.TID, now), c.Name) << c.Project.toStdString();
}

// Every expected width equals the client width less 4, rounded down to a multiple of four: 1003 -
// 4 = 999 gives 996, and 1004 - 4 = 1000 stays.
TEST(RenderDialogSupport, FitPanelSizeKeepsTheViewAMultipleOfFour) {
    struct TCase {
        int ClientWidth;
        int Width;
    } cases[] = {{1001, 996}, {1000, 996}, {1003, 996}, {1004, 1000}};
    for (const TCase& c : cases) {
        const auto size = FitPanelSize(c.ClientWidth, 680, 115, QSize(10, 10));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width(), c.Width) << c.ClientWidth;
        // The height is the client height less the 115 of the panel below and 4: 680 - 115 - 4 =
        // 561.
        EXPECT_EQ(size->height(), 680 - 115 - 4);
    }
    // Already fitted: nothing to change.
    EXPECT_FALSE(FitPanelSize(1001, 680, 115, QSize(996, 561)));
}

// With 50 on each side of a 4960 page the picture is 4860 wide, so about 4860 * 561 / 996 = 2737
// high; the tolerance lets the height round by one pixel.
TEST(RenderDialogSupport, PrintRectHasEqualMarginsAndTheFrameAspect) {
    const QRect r = PrintRect(QSize(996, 561), 4960);
    EXPECT_EQ(r.left(), 50);
    EXPECT_EQ(r.top(), 50);
    EXPECT_EQ(4960 - (r.left() + r.width()), 50);
    EXPECT_NEAR(double(r.height()) / r.width(), 561.0 / 996.0, 1.0 / r.width());
}

// With KeepDot the suffix is cut but its dot kept, so any picture suffix can be put back; without
// it only the last suffix goes ("a.b.ls" gives "a.b"), and blank, "../" or absolute names give an
// empty base.
TEST(RenderDialogSupport, PlantFileBaseReplacesTheSuffix) {
    struct TCase {
        QString Name;
        bool KeepDot;
        QString Base;
    } cases[] = {
        {"tree.jpeg", true, "/v/tree."},   {"tree.bmp", true, "/v/tree."},   {"tree", true, "/v/tree."},
        {"oak.ls", false, "/v/oak"},       {"a.b.ls", false, "/v/a.b"},      {"   ", false, ""},
        {"", true, ""},                    {"../x.ls", false, ""},           {"/abs/x.ls", false, ""},
        {".hidden", false, "/v/.hidden"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PlantFileBase("/v/", c.Name, c.KeepDot), c.Base) << c.Name.toStdString();
}

// Each case spoils one field of an input that passes, and exactly one problem naming that field
// must come back; NaN fog density is refused as well.
TEST(RenderDialogSupport, SceneValuesTheRendererCannotTake) {
    TSceneInput good;
    good.HasAtmosphere = good.HasCloud = good.HasFractal = true;
    good.FogDensity = 0.13;
    good.Distance = 250;
    good.ShadowDepth = 0.5;
    good.CloudSize = 50;
    good.FractalDepth = 5;
    EXPECT_TRUE(SceneInputProblems(good).isEmpty());

    struct TCase {
        const char* What;
        // Captureless lambdas convert to plain function pointers, so the table needs no
        // std::function.
        void (*Spoil)(TSceneInput&);
    } cases[] = {
        {"fog density", [](TSceneInput& i) { i.FogDensity = 1.0; }},
        {"fog density", [](TSceneInput& i) { i.FogDensity = NAN; }},
        {"haze distance", [](TSceneInput& i) { i.Distance = 0; }},
        {"cloud size", [](TSceneInput& i) { i.CloudSize = 0; }},
        {"shadow depth", [](TSceneInput& i) { i.ShadowDepth = 1.01; }},
        {"vertical scale", [](TSceneInput& i) { i.VerticalScale = 0; }},
        {"fractal depth", [](TSceneInput& i) { i.FractalDepth = 6; }},
        {"fractal depth", [](TSceneInput& i) { i.FractalDepth = -1; }},
    };
    for (const TCase& c : cases) {
        TSceneInput in = good;
        c.Spoil(in);
        const QStringList p = SceneInputProblems(in);
        ASSERT_EQ(p.size(), 1) << c.What;
        EXPECT_TRUE(p[0].contains(c.What)) << p[0].toStdString();
    }
    // A project without a row keeps the defaults, which are usable.
    EXPECT_TRUE(SceneInputProblems(TSceneInput{}).isEmpty());
}

TEST(TemplateLandscape, HillsAValleyAndALakeTheSameEveryTime) {
    const int n = 257;
    const o4db::TTemplateLandscape a = o4db::MakeTemplateLandscape(n);
    // Two builds must give identical bytes.
    EXPECT_EQ(a.Blob, o4db::MakeTemplateLandscape(n).Blob);
    ASSERT_EQ(a.Blob.size(), GridBlobSize(n, n));
    int water = 0;
    double centre = 0, side = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // The offset takes the column before the row.
            const TGridBlobPoint p = ReadGridBlobPoint(a.Blob.constData() + GridBlobOffset(n, c, r));
            EXPECT_NE(p.Height, GridBlobNullHeight);
            EXPECT_GE(p.Height, a.MinHeight);
            EXPECT_LE(p.Height, a.MaxHeight);
            if (p.Water) {
                ++water;
                EXPECT_EQ(p.Height, o4db::TemplateLakeLevel);
            }
        }
    // The valley through the middle lies well below the hills at the sides.
    for (int r = 150; r < 220; ++r) {
        centre += o4db::TemplateTerrainHeight(150, r, n);
        side += o4db::TemplateTerrainHeight(10, r, n) + o4db::TemplateTerrainHeight(246, r, n);
    }
    // The centre sums 70 rows of one column and the sides two columns, hence the halving; the
    // valley must lie more than 150 lower on average, 70 * 150 = 10500 in all.
    EXPECT_LT(centre, side / 2 - 70 * 150);
    EXPECT_GT(water, 500);  // a lake, not a puddle
    // 257 * 257 / 20 = 3302, so the lake covers under 5% of the points.
    EXPECT_LT(water, n * n / 20);
    EXPECT_GT(a.MaxHeight - a.MinHeight, 500);

    // The vegetation areas keep clear of the lake.
    for (const auto& area : o4db::TemplateVegetationAreas()) {
        // The box starts inverted on the 0..1 scale so the first vertex sets all four sides.
        double left = 1, right = 0, top = 1, bottom = 0;
        for (auto [x, y] : area) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                // Columns and rows 0..256 map onto 0..1, the scale of the area vertices.
                const double fx = double(c) / (n - 1), fy = double(r) / (n - 1);
                // The 0.02 inset, about five grid steps at 256, leaves out points on the area's
                // edge.
                if (fx > left + 0.02 && fx < right - 0.02 && fy > top + 0.02 && fy < bottom - 0.02) {
                    EXPECT_GE(o4db::TemplateTerrainHeight(c, r, n), o4db::TemplateLakeLevel) << c << "," << r;
                }
            }
    }
}
