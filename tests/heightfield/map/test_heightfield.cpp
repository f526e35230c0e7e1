// The height grid, its colouring and coordinates, the map's layers and zoom,
// the tool dispatch and the messages the map sends.
#include "common/Colors.h"
#include "common/DelphiMath.h"
#include "common/MessageBus.h"
#include "common/Parallel.h"
#include "common/WinReg.h"
#include "heightfield/map/DefNet.h"
#include "heightfield/map/HeightGrid.h"
#include "heightfield/map/circle.h"
#include "tests/support/MessageLog.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace o4;

namespace {

using o4test::TMessageLog;

// Plain channels, so a failing check names the one channel that differs.
struct TRgb {
    int R, G, B;
};

// Alpha is dropped; checks that need it read qAlpha from the raw value.
TRgb PixelOf(QRgb c) { return {qRed(c), qGreen(c), qBlue(c)}; }

// A map holding a grid of Columns x Rows points, all at height H, sized at Zoom.
void FillGrid(TDefineNet& map, int columns, int rows, double h, int zoom) {
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // with a grid that was not set up.
    ASSERT_TRUE(map.Grid.SetGridSize(columns, rows));
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) map.Grid.At(c, r).Height = h;
    // Spacing 10 is set before UpdateWorldSize, so the world size is computed from it.
    map.Grid.SpacingX = map.Grid.SpacingY = 10;
    map.Grid.UpdateWorldSize();
    // The zoom must be set before SetSize, which sizes the painted layers as grid points times
    // zoom, and PixelsPerPoint is computed only once those sizes exist.
    map.SetZoom(zoom);
    ASSERT_TRUE(map.SetSize());
    map.CalculatePixelsPerPoint();
}

// A pointer move as the window system delivers it (QTest moves the screen
// cursor, which a headless display does not follow).
void MoveMouse(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
    // Button is NoButton as for any move; the held buttons travel in the separate buttons
    // argument, which is what the drag handlers read.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

// ---------------------------------------------------------------- the grid model

TEST(HeightGrid, ResizeKeepsWaterOfSurvivingPointsAndNullsHeights) {
    THeightGrid grid;
    // The grid goes from 3 x 2 to 2 x 4. Point (0,0) exists in both sizes and keeps its water;
    // point (2,1) lies in column 2, which the new width drops.
    ASSERT_TRUE(grid.SetGridSize(3, 2));
    grid.At(2, 1) = {50.0, true};
    grid.At(0, 0).Water = true;
    // An undo entry is recorded before the resize so the resize can be seen to empty the list.
    grid.AddUndoList({0, 0, 1.0});
    ASSERT_TRUE(grid.SetGridSize(2, 4));
    EXPECT_EQ(grid.NetSizeX(), 2);
    EXPECT_EQ(grid.NetSizeY(), 4);
    EXPECT_TRUE(grid.At(0, 0).Water);
    EXPECT_FALSE(grid.At(1, 3).Water);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(grid.At(c, r).Height, GRID_NULL_HEIGHT);
    EXPECT_TRUE(grid.UndoList().empty());
}

TEST(HeightGrid, RefusedSizesLeaveTheGridAsItWas) {
    THeightGrid grid;
    ASSERT_TRUE(grid.SetGridSize(4, 4));
    grid.At(1, 1).Height = 7;
    // The refused sizes are a negative column count, a zero row or column count paired with a
    // nonzero other, and 16384 x 16384. Each refusal must keep the 4 x 4 size and the height 7.
    for (auto [c, r] : {std::pair{-1, 4}, {4, 0}, {0, 4}, {1 << 14, 1 << 14}}) {
        EXPECT_FALSE(grid.SetGridSize(c, r)) << c << " x " << r;
        EXPECT_EQ(grid.NetSizeX(), 4);
        EXPECT_EQ(grid.At(1, 1).Height, 7);
    }
    // Only 0 x 0 is an accepted empty size, and it leaves the grid empty.
    EXPECT_TRUE(grid.SetGridSize(0, 0));
    EXPECT_TRUE(grid.IsEmpty());
}

TEST(HeightGrid, AccessOutsideTheGridIsRefused) {
    THeightGrid grid;
    ASSERT_TRUE(grid.SetGridSize(5, 3));
    // (4,2) is the last valid point of a 5 x 3 grid; the cases below are one step past each edge.
    EXPECT_NO_THROW(grid.At(4, 2));
    for (auto [c, r] : {std::pair{5, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
        // At throws ERangeError, while Contains gives the non-throwing answer for the same index.
        EXPECT_THROW(grid.At(c, r), ERangeError);
        EXPECT_FALSE(grid.Contains(c, r));
    }
    EXPECT_THROW(grid.ColumnData(5), ERangeError);
}

// Each case starts from height 10 and range 0 to 100. Add with weight 0.5 gives 100 + 5 x 0.5 =
// 102.5, subtract gives 100 - 5 = 95, and -5000 is clamped to GRID_MIN_HEIGHT. Adding with a null
// height yields null and leaves the point alone. Mode 7 is not a named action and behaves as an
// exact height.
TEST(HeightGrid, SetPointHeightClampsAndWidensTheRange) {
    struct Case {
        THeightAction Mode;
        double Height, Difference, Weight, Expected;
    };
    const Case cases[] = {
        {haExactHeight, 120.0, 5, 1, 120.0},
        {haAddHeight, 100.0, 5, 0.5, 102.5},
        {haSubtractHeight, 100.0, 5, 1, 95.0},
        {haExactHeight, -5000.0, 0, 1, GRID_MIN_HEIGHT},
        {haAddHeight, GRID_NULL_HEIGHT, 5, 1, GRID_NULL_HEIGHT},
        {haSetNull, 100.0, 5, 1, GRID_NULL_HEIGHT},
        {7, 30.0, 5, 1, 30.0}, // unknown modes act as an exact height
    };
    for (const Case& c : cases) {
        THeightGrid grid;
        ASSERT_TRUE(grid.SetGridSize(2, 2));
        grid.At(1, 1).Height = 10;
        grid.MinHeight = 0;
        grid.MaxHeight = 100;
        EXPECT_EQ(grid.SetPointHeight(QPoint(1, 1), c.Mode, c.Height, c.Difference, c.Weight), c.Expected);
        // Only add with a null height leaves the stored point at its old 10; every other case
        // stores the value returned.
        const bool untouched = c.Mode == haAddHeight && c.Height == GRID_NULL_HEIGHT;
        EXPECT_EQ(grid.At(1, 1).Height, untouched ? 10.0 : c.Expected);
        // A non-null result becomes the new DefaultHeight and widens MinHeight or MaxHeight when
        // it lies outside 0 to 100. A null result leaves DefaultHeight at 0, the value of a fresh
        // grid.
        if (c.Expected != GRID_NULL_HEIGHT) {
            EXPECT_EQ(grid.DefaultHeight, c.Expected);
            EXPECT_EQ(grid.MaxHeight, std::max(100.0, c.Expected));
            EXPECT_EQ(grid.MinHeight, std::min(0.0, c.Expected));
        } else {
            EXPECT_EQ(grid.DefaultHeight, 0.0);
        }
    }
}

TEST(HeightGrid, UndoRestoresNewestFirstAndSkipsPointsOutsideTheGrid) {
    THeightGrid grid;
    ASSERT_TRUE(grid.SetGridSize(3, 3));
    grid.At(1, 1).Height = 50;
    grid.AddUndoList({1, 1, 10.0});
    grid.AddUndoList({1, 1, 20.0});
    // (7,7) lies outside the 3 x 3 grid.
    grid.AddUndoList({7, 7, 30.0});
    // Undo returns 2, the entries it applied, skipping (7,7). It works from newest to oldest, so
    // the 20 is written first and then overwritten by the older 10.
    EXPECT_EQ(grid.Undo(), 2);
    EXPECT_EQ(grid.At(1, 1).Height, 10.0);
    // Undo leaves all three entries in the list.
    EXPECT_EQ(grid.UndoList().size(), 3u);
}

TEST(HeightGrid, UndoRestoresWaterAndTheRangeTheEditStartedFrom) {
    THeightGrid grid;
    ASSERT_TRUE(grid.SetGridSize(3, 3));
    grid.MinHeight = 0;
    grid.MaxHeight = 100;
    grid.At(0, 0).Water = true;
    // Each entry is taken before its point changes, so it records the water state as it was then.
    // (0,0) is recorded with water on and (2,2) with a null height and no water.
    grid.AddUndoList({0, 0, grid.Height(0, 0)});
    grid.At(0, 0).Water = false;
    grid.AddUndoList({2, 2, grid.Height(2, 2)});
    // Setting 500 widens MaxHeight from 100 to 500. Undo must return both the point and the range
    // to how they were.
    grid.SetPointHeight(QPoint(2, 2), haExactHeight, 500, 0, 1);
    grid.At(2, 2).Water = true;
    EXPECT_EQ(grid.MaxHeight, 500.0);
    grid.Undo();
    EXPECT_TRUE(grid.At(0, 0).Water);
    EXPECT_FALSE(grid.At(2, 2).Water);
    EXPECT_EQ(grid.Height(2, 2), GRID_NULL_HEIGHT);
    EXPECT_EQ(grid.MaxHeight, 100.0);
    EXPECT_EQ(grid.MinHeight, 0.0);
}

// ---------------------------------------------------------------- colouring

TEST(ColorRamp, MapColoursPointsByTheRamp) {
    // Min 100 and Max 1100 give a range of 1000, so 150 lies at fraction 0.05 and 400 at 0.3.
    // Heights outside the range are clamped to the two end colours.
    TDefineNet map;
    ASSERT_TRUE(map.Grid.SetGridSize(2, 2));
    map.Grid.MinHeight = 100;
    map.Grid.MaxHeight = 1100;
    struct Case {
        double Height;
        bool Water;
        TRgb Expected;
    } cases[] = {
        {100, false, {91, 113, 85}},     // "000"
        {1100, false, {255, 255, 255}},  // "100"
        {5000, false, {255, 255, 255}},  // above the range
        {-500, false, {91, 113, 85}},    // below the range
        {GRID_NULL_HEIGHT, true, {255, 255, 255}}, // null stays white, water or not
        {400, true, {0, 0, 255}},        // water is pure blue
        {150, false, {100, 131, 81}},    // halfway "000" .. "010"
    };
    for (const Case& c : cases) {
        // The second argument false picks the ramp; the spectrum test passes true.
        const QRgb px = map.HeightColor({c.Height, c.Water}, false);
        EXPECT_EQ(qAlpha(px), 255);
        const TRgb got = PixelOf(px);
        EXPECT_EQ(got.R, c.Expected.R) << c.Height;
        EXPECT_EQ(got.G, c.Expected.G) << c.Height;
        EXPECT_EQ(got.B, c.Expected.B) << c.Height;
    }
}

// With MaxHeight = MinHeight the range becomes 1000, so a point 500 above sits
// at fraction 0.5: the formula gives entry "050" itself (k = 5, w = 0), not a
// colour halfway between "040" and "050". The formula is kept.
TEST(ColorRamp, EqualRangeUsesThousandMetresAndTheFormula) {
    TDefineNet map;
    map.Grid.MinHeight = map.Grid.MaxHeight = 200;
    // At fraction 0 this is the same "000" colour as in the ramp test above.
    const TRgb atRange = PixelOf(map.HeightColor({200, false}, false));
    EXPECT_EQ(atRange.R, 91);
    EXPECT_EQ(atRange.G, 113);
    EXPECT_EQ(atRange.B, 85);
    const TRgb above = PixelOf(map.HeightColor({700, false}, false));
    EXPECT_EQ(above.R, 231);
    EXPECT_EQ(above.G, 217);
    EXPECT_EQ(above.B, 132);
}

TEST(ColorRamp, SpectrumColours) {
    struct Case {
        double Height, Min, Max;
        TRgb Expected;
    } cases[] = {
        {0, 0, 100, {0, 0, 255}},
        {100, 0, 100, {255, 0, 0}},
        {50, 0, 100, {180, 255, 180}},
        {-20, 0, 100, {0, 0, 255}},
        {300, 0, 100, {255, 0, 0}},
        {40, 40, 40, {0, 0, 255}}, // equal range: t = 0
    };
    TDefineNet map;
    for (const Case& c : cases) {
        map.Grid.MinHeight = c.Min;
        map.Grid.MaxHeight = c.Max;
        const TRgb got = PixelOf(map.HeightColor({c.Height, false}, true));
        EXPECT_EQ(got.R, c.Expected.R) << c.Height;
        EXPECT_EQ(got.G, c.Expected.G) << c.Height;
        EXPECT_EQ(got.B, c.Expected.B) << c.Height;
    }
    EXPECT_EQ(map.HeightColor({std::nan(""), false}, false), 0u); // conversion fails: transparent
}

TEST(ColorRamp, RegistryChoosesTheSpectrumForTheHeightsLayer) {
    TDefineNet map;
    // Every point is at 100, the top of the 0 to 100 range, so the drawn pixel is the ramp's top
    // colour.
    FillGrid(map, 4, 4, 100, 1);
    map.Grid.MinHeight = 0;
    map.Grid.MaxHeight = 100;
    ASSERT_TRUE(map.DrawHeights(true));
    EXPECT_EQ(PixelOf(map.LayerBitmap(mlHeights).pixel(2, 2)).R, 255); // ramp "100" is white
    EXPECT_EQ(PixelOf(map.LayerBitmap(mlHeights).pixel(2, 2)).G, 255);
    // Writing the registry flag switches DrawHeights to the spectrum without any call on the map.
    // The flag stays written after this test; the multi-thread test writes it per case and resets
    // it to false at its end.
    ASSERT_TRUE(TWinRegistry().WriteBool("LandscapeDisplay", "RGB", true));
    ASSERT_TRUE(map.DrawHeights(true));
    EXPECT_EQ(PixelOf(map.LayerBitmap(mlHeights).pixel(2, 2)).G, 0); // spectrum top is red
    EXPECT_EQ(PixelOf(map.LayerBitmap(mlHeights).pixel(2, 2)).R, 255);
}

TEST(ColorRamp, MaskDarkensHeightsWhileTheMaskToolIsActive) {
    TDefineNet map;
    // Zoom 2 gives an 8 x 8 painted size, and the mask must match it. Heights stay a 4 x 4 layer,
    // so pixel (1,1) of that layer is point (1,1).
    FillGrid(map, 4, 4, 1000, 2);
    map.Grid.MinHeight = 0;
    map.Grid.MaxHeight = 1000;
    map.SetToolInUse(etMask);
    ASSERT_EQ(map.MaskBitmap.size(), map.GetBitmapSize());
    // A point at the top of the range is white, 255. Darkened by d = 100 / 255 it becomes 255 x (1
    // - 100 / 255) = 155.
    map.MaskBitmap.fill(qRgb(155, 155, 155)); // d = 100 / 255
    ASSERT_TRUE(map.DrawHeights(true));
    EXPECT_EQ(PixelOf(map.LayerBitmap(mlHeights).pixel(1, 1)).R, 155);
}

// The heights layer coloured on every core equals the one-thread layer and
// each pixel is the point's own colour, for random and terraced heights,
// ramp and spectrum, a partial redraw and the mask tool.
TEST(ColorRamp, HeightsLayerOnEveryCoreEqualsOneThread) {
    struct Case {
        const char* what;
        bool terraced, spectrum, masked, partial;
    } cases[] = {
        {"random", false, false, false, false},
        {"terraced", true, false, false, false},
        {"spectrum", false, true, false, false},
        {"mask", true, false, true, false},
        {"partial", false, false, false, true},
    };
    for (const Case& c : cases) {
        QImage layers[2];
        // threads 1 draws on one worker and 0 on every core; the results go into layers[0] and
        // layers[1].
        for (int threads : {1, 0}) {
            TDefineNet map;
            FillGrid(map, 301, 211, 0, 1);
            // The generator is reseeded for each pass, so both passes draw exactly the same
            // heights.
            uint32_t seed = 99;
            for (int x = 0; x < 301; ++x)
                for (int y = 0; y < 211; ++y) {
                    seed = seed * 1103515245u + 12345u;
                    TGridPoint& p = map.Grid.At(x, y);
                    // Random heights run from -100 to 1099.99, beyond both ends of the 0 to 1000
                    // range, so clamping is exercised. Terraced heights are multiples of 90 from 0
                    // to 900, giving large flat areas of one colour.
                    p.Height = c.terraced ? double((x / 9 + y / 7) % 11 * 90) : (seed >> 8) % 120000 / 100.0 - 100;
                    // Null points and water points are scattered by fixed residues, so both
                    // special colours appear in every case.
                    if ((x * 13 + y * 7) % 97 == 0) p.Height = GRID_NULL_HEIGHT;
                    p.Water = (x + 3 * y) % 89 == 0;
                }
            map.Grid.MinHeight = 0;
            map.Grid.MaxHeight = 1000;
            ASSERT_TRUE(TWinRegistry().WriteBool("LandscapeDisplay", "RGB", c.spectrum));
            if (c.masked) {
                map.SetToolInUse(etMask);
                // The mask's red channel varies with position, so each pixel is darkened by a
                // different amount.
                for (int y = 0; y < map.MaskBitmap.height(); ++y)
                    for (int x = 0; x < map.MaskBitmap.width(); ++x)
                        map.MaskBitmap.setPixel(x, y, qRgb((x * 5 + y) % 256, 0, 0));
            }
            SetWorkerCount(threads);
            ASSERT_TRUE(map.DrawHeights(true));
            if (c.partial) {
                // Raises every point in the rectangle by 37 and then redraws only that rectangle.
                // The per-pixel check below fails unless the partial redraw covered it.
                for (int x = 40; x <= 250; ++x)
                    for (int y = 30; y <= 190; ++y) map.Grid.At(x, y).Height += 37;
                ASSERT_TRUE(map.DrawHeights(false, QRect(QPoint(40, 30), QPoint(250, 190))));
            }
            // Resets to every core before the next pass or case.
            SetWorkerCount(0);
            layers[threads ? 0 : 1] = map.LayerBitmap(mlHeights);
            // Masked pixels are darkened and no longer equal HeightColor, so for that case only
            // the two passes are compared.
            if (!c.masked) {
                for (int x = 0; x < 301; x += 7)
                    for (int y = 0; y < 211; y += 5) {
                        // The heights layer holds one pixel per grid point, so pixel (x, y) must
                        // be the colour of point (x, y).
                        ASSERT_EQ(layers[threads ? 0 : 1].pixel(x, y), map.HeightColor(map.Grid.At(x, y), c.spectrum))
                            << c.what << " " << x << " " << y;
                    }
            }
        }
        ASSERT_EQ(layers[0].size(), QSize(301, 211)) << c.what;
        // QImage equality compares every pixel.
        EXPECT_TRUE(layers[0] == layers[1]) << c.what;
    }
    // Puts the registry flag back to the ramp for later tests.
    TWinRegistry().WriteBool("LandscapeDisplay", "RGB", false);
}

// ---------------------------------------------------------------- coordinates

TEST(Coordinates, RoundTripOnSquareAndNonSquareGrids) {
    struct Case {
        int Columns, Rows, Zoom;
    } cases[] = {{257, 257, 1}, {65, 65, 3}, {100, 40, 3}, {40, 100, 2}, {21, 300, 1}};
    for (const Case& c : cases) {
        TDefineNet map;
        FillGrid(map, c.Columns, c.Rows, 0, c.Zoom);
        // Samples every third column and fifth row; each point must come back from its own canvas
        // pixel.
        for (int col = 0; col < c.Columns; col += 3)
            for (int row = 0; row < c.Rows; row += 5) {
                const QPoint pixel = map.PointIndexToCanvas(QPoint(col, row));
                const auto back = map.CanvasToPointIndex(pixel.x(), pixel.y());
                ASSERT_TRUE(back.has_value());
                EXPECT_EQ(*back, QPoint(col, row)) << c.Columns << "x" << c.Rows << " at " << col << "," << row;
            }
    }
}

TEST(Coordinates, PixelsPerPointAndClampingAtTheEdges) {
    TDefineNet map;
    FillGrid(map, 257, 257, 0, 1);
    EXPECT_EQ(map.GetBitmapSize(), QSize(257, 257));
    // At zoom 1 the 257 x 257 grid paints 257 pixels, and PixelsPerPoint is expected to be 257 /
    // 256.5.
    EXPECT_DOUBLE_EQ(map.PixelsPerPoint, 257 / 256.5);
    FillGrid(map, 257, 129, 0, 1);
    EXPECT_EQ(map.GetBitmapSize(), QSize(257, 129));
    // For the 257 x 129 grid the expected ratio is built from the rows, 129 / 128.5, not the
    // columns.
    EXPECT_DOUBLE_EQ(map.PixelsPerPoint, 129 / 128.5);
    // Canvas positions past any edge clamp to the nearest valid point, here the last point (256,
    // 128) or the first point (0, 0).
    EXPECT_EQ(map.CanvasToPointIndex(5000, 9000), QPoint(256, 128));
    EXPECT_EQ(map.CanvasToPointIndex(-40, -1), QPoint(0, 0));
    const TDoublePoint f = map.CanvasToFraction(QPoint(257, 0));
    EXPECT_DOUBLE_EQ(f.X, 1.0);
    // Half of 257 lands on pixel 128, and the full fraction 1.0 on 129, the height.
    EXPECT_EQ(map.FractionToCanvas(MakeDoublePoint(0.5, 1.0)), QPoint(128, 129));
    map.Grid.GeoRefTopLeftX = 1000;
    map.Grid.GeoRefBottomRightX = 3570;
    map.Grid.GeoRefTopLeftY = 500;
    map.Grid.GeoRefBottomRightY = -790;
    // With the georeference set, the far canvas corner maps exactly onto the bottom-right world
    // corner.
    const TDoublePoint w = map.CanvasToWorld(QPoint(257, 129));
    EXPECT_DOUBLE_EQ(w.X, 3570);
    EXPECT_DOUBLE_EQ(w.Y, -790);
}

TEST(Coordinates, AMissIsToldApartFromAPoint) {
    TDefineNet map;
    // An empty grid gives no point rather than (0,0).
    EXPECT_FALSE(map.CanvasToPointIndex(0, 0).has_value()); // empty grid
    FillGrid(map, 10, 10, 0, 1);
    EXPECT_TRUE(map.CanvasToPointIndex(0, 0).has_value());
    // With PixelsPerPoint zero or NaN no point can be derived, so a miss is returned.
    map.PixelsPerPoint = 0;
    EXPECT_FALSE(map.CanvasToPointIndex(3, 3).has_value());
    map.PixelsPerPoint = std::nan("");
    EXPECT_FALSE(map.CanvasToPointIndex(3, 3).has_value());
}

// ---------------------------------------------------------------- zoom and layer sizes

TEST(Zoom, NeverBelowOneAndSaysWhenNothingChanged) {
    TDefineNet map;
    // A new map starts at zoom 2. ChangeZoom returns whether the zoom moved; at 1 a further step
    // down returns false.
    EXPECT_EQ(map.Zoom, 2);
    EXPECT_TRUE(map.ChangeZoom(false));
    EXPECT_EQ(map.Zoom, 1);
    EXPECT_FALSE(map.ChangeZoom(false));
    EXPECT_EQ(map.Zoom, 1);
    EXPECT_TRUE(map.ChangeZoom(true));
    EXPECT_EQ(map.Zoom, 2);
    // Zero and negative zooms are ignored and leave 2 in place.
    map.SetZoom(0);
    map.SetZoom(-4);
    EXPECT_EQ(map.Zoom, 2);
    map.SetZoom(5);
    EXPECT_EQ(map.Zoom, 5);
}

TEST(LayerSizes, FollowGridAndZoomEvenWhenThePaintedSizeStays) {
    TDefineNet map;
    // Painted size is the grid times the zoom, 100 x 50 x 2 = 200 x 100, while the heights layer
    // stays at the grid size.
    FillGrid(map, 100, 50, 0, 2);
    auto expectSizes = [&](QSize grid, QSize painted) {
        EXPECT_EQ(map.GetBitmapSize(), painted);
        EXPECT_EQ(map.size(), painted);
        EXPECT_EQ(map.LayerBitmap(mlHeights).size(), grid);
        // Every other layer follows the painted size.
        for (int layer : {mlOverlay, mlGrid, mlObjects, mlCamera, mlRuler, mlSelection})
            EXPECT_EQ(map.LayerBitmap(layer).size(), painted) << layer;
    };
    expectSizes(QSize(100, 50), QSize(200, 100));
    // Twice the points at half the zoom: the painted size stays, the heights layer must not.
    FillGrid(map, 200, 100, 0, 1);
    expectSizes(QSize(200, 100), QSize(200, 100));
    map.ChangeZoom(true);
    // Zoom 2 on the 200 x 100 grid paints 400 x 200, and a full draw must still succeed with those
    // sizes.
    ASSERT_TRUE(map.SetSize());
    expectSizes(QSize(200, 100), QSize(400, 200));
    ASSERT_TRUE(map.DrawTheBitmap(true));
}

TEST(LayerSizes, SizingBroadcastsUndoDisabledOnlyWhenSomethingChanged) {
    TDefineNet map;
    FillGrid(map, 10, 10, 0, 2);
    TMessageLog log;
    // FillGrid already sized the map for this grid and zoom, so sizing again changes nothing and
    // sends no message.
    ASSERT_TRUE(map.SetSize());
    EXPECT_TRUE(log.Of(MSG_MAP_UNDO_DISABLED).empty());
    map.SetZoom(3);
    // A new zoom changes the layers, and exactly one undo-disabled message follows, sent by the
    // map.
    ASSERT_TRUE(map.SetSize());
    ASSERT_EQ(log.Of(MSG_MAP_UNDO_DISABLED).size(), 1u);
    EXPECT_EQ(log.Of(MSG_MAP_UNDO_DISABLED)[0].Sender, &map);
}

TEST(LayerSizes, OutOfMemoryLowersZoomAndStopsAtOne) {
    TDefineNet map;
    FillGrid(map, 100, 100, 0, 1);
    // With a 62500-pixel limit, zoom 5 (500 x 500), 4 (400 x 400) and 3 (300 x 300) are too large.
    // Zoom 2 gives 200 x 200 = 40000, which fits, so SetSize succeeds.
    map.PaintedPixelLimit = 250 * 250;
    map.SetZoom(5);
    EXPECT_TRUE(map.SetSize());
    EXPECT_EQ(map.Zoom, 2);
    EXPECT_EQ(map.GetBitmapSize(), QSize(200, 200));

    // At a 9801-pixel limit even zoom 1 needs 100 x 100 = 10000, so SetSize fails at zoom 1 and
    // the 200 x 200 layers from before are kept.
    map.PaintedPixelLimit = 99 * 99;
    map.SetZoom(3);
    EXPECT_FALSE(map.SetSize());
    EXPECT_EQ(map.Zoom, 1);
    EXPECT_EQ(map.GetBitmapSize(), QSize(200, 200)); // the old layers stay
    EXPECT_EQ(map.LayerBitmap(mlGrid).size(), QSize(200, 200));
}

TEST(LayerSizes, HeightsAreDrawnWithinTheirLayerWhateverTheGrid) {
    TDefineNet map;
    FillGrid(map, 10, 10, 0, 2);
    // The grid becomes 30 x 7 without SetSize; DrawHeights still makes its layer match the grid.
    ASSERT_TRUE(map.Grid.SetGridSize(30, 7)); // no SetSize
    EXPECT_TRUE(map.DrawHeights(true));
    EXPECT_EQ(map.LayerBitmap(mlHeights).size(), QSize(30, 7));
    // A redraw rectangle reaching past every edge is accepted.
    EXPECT_TRUE(map.DrawHeights(false, QRect(QPoint(-5, -5), QPoint(100, 100))));
}

// ---------------------------------------------------------------- pictures and the display grid

TEST(Layers, DisplayGridNeedsMeshAndGeoreferenceAndDrawsItsLines) {
    TDefineNet map;
    // A 1000-unit georeference on each axis over 200 pixels is 5 units per pixel.
    FillGrid(map, 100, 100, 0, 2); // 200 x 200
    map.CurrentTID = 1;
    map.SetShowGrid(true);
    map.Grid.GeoRefTopLeftX = map.Grid.GeoRefTopLeftY = 0;
    map.Grid.GeoRefBottomRightX = map.Grid.GeoRefBottomRightY = 1000;
    const QImage& layer = map.LayerBitmap(mlGrid);
    // A zero or negative mesh size draws no lines.
    for (double mesh : {0.0, -10.0}) {
        map.Grid.GridMeshSize = mesh;
        ASSERT_TRUE(map.DrawGridLayer());
        EXPECT_EQ(qAlpha(layer.pixel(0, 5)), 0);
    }
    // A mesh of 50 units is 10 pixels, giving 20 lines per axis.
    map.Grid.GridMeshSize = 50; // a line every 10 pixels
    ASSERT_TRUE(map.DrawTheBitmap(true));
    // Vertical lines are 160 alpha, and pixel 95 between two lines stays transparent.
    EXPECT_EQ(qAlpha(layer.pixel(90, 5)), 160);
    EXPECT_EQ(qBlue(layer.pixel(90, 5)), 127); // line 9: dark blue
    EXPECT_EQ(qBlue(layer.pixel(100, 5)), 255); // line 10: blue
    EXPECT_EQ(qAlpha(layer.pixel(95, 5)), 0);
    EXPECT_EQ(qBlue(layer.pixel(5, 100)), 255);

    // With zero georeferenced width no vertical line can be placed.
    map.Grid.GeoRefBottomRightX = 0; // no width: no vertical lines
    ASSERT_TRUE(map.DrawGridLayer());
    EXPECT_EQ(qAlpha(layer.pixel(90, 5)), 0);
    map.Grid.GeoRefBottomRightX = 1000;
    // 1e-9 would ask for a vast number of lines; the call must still return true.
    map.Grid.GridMeshSize = 1e-9; // capped line count
    ASSERT_TRUE(map.DrawGridLayer());

    map.Grid.GridMeshSize = 50;
    // With CurrentTID -1 the grid layer stays empty even with the grid shown.
    map.CurrentTID = -1;
    map.LayerBitmap(mlGrid).fill(Qt::transparent);
    ASSERT_TRUE(map.DrawTheBitmap(true));
    EXPECT_EQ(qAlpha(layer.pixel(90, 5)), 0); // no project: no grid lines
}

TEST(Layers, OverlayIsDecodedOnceAndAMissingPictureSkipsOnlyTheOverlay) {
    TDefineNet map;
    FillGrid(map, 20, 20, 0, 2);
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    picture.setPixel(7, 3, qRgb(200, 100, 50));
    const QString file = o4test::ProgramDir() + "overlay.png";
    ASSERT_TRUE(picture.save(file));
    // The 8 x 4 picture is stretched over the 40 x 40 map, so canvas (39,39) reads picture pixel
    // (7,3), and (40,40) lies outside and gives no colour.
    ASSERT_TRUE(map.LoadOverlay(file));
    map.SetShowOverlay(true);
    EXPECT_EQ(map.GetOverlayColor(39, 39), RGBColor(200, 100, 50));
    EXPECT_EQ(map.GetOverlayColor(0, 0), RGBColor(10, 20, 30));
    EXPECT_FALSE(map.GetOverlayColor(40, 40).has_value());
    // The file is deleted before drawing; the draw must still succeed from the picture already
    // loaded, and the overlay layer keeps the picture's 8 x 4 size.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(map.DrawTheBitmap(true));
    EXPECT_TRUE(map.HasOverlay);
    EXPECT_EQ(map.LayerBitmap(mlOverlay).size(), QSize(8, 4));

    TDefineNet other;
    FillGrid(other, 20, 20, 0, 2);
    // A file that does not exist: the overlay is dropped, yet the draw succeeds and the heights
    // are still drawn opaque.
    other.OverlayFileName = o4test::ProgramDir() + "none.png";
    other.SetShowOverlay(true);
    EXPECT_TRUE(other.DrawTheBitmap(true));
    EXPECT_FALSE(other.HasOverlay);
    EXPECT_EQ(qAlpha(other.LayerBitmap(mlHeights).pixel(3, 3)), 255);
}

TEST(Layers, LinkMarkersAndCircle) {
    const QImage photo = TDefineNet::DefaultPhotoIcon();
    const QImage media = TDefineNet::DefaultMediaIcon();
    EXPECT_EQ(photo.size(), QSize(14, 14));
    EXPECT_EQ(media.size(), QSize(14, 14));
    EXPECT_NE(photo, media);

    QImage bitmap(40, 40, QImage::Format_ARGB32);
    bitmap.fill(Qt::transparent);
    // The first call fills: the centre takes the second colour and a corner outside the circle
    // stays transparent.
    DrawCircle(bitmap, qRgba(0, 0, 0, 255), qRgba(0, 255, 0, 255), 20, 20, 10, 10, true, true, false, false);
    EXPECT_EQ(qGreen(bitmap.pixel(20, 20)), 255);
    EXPECT_EQ(qAlpha(bitmap.pixel(2, 2)), 0);
    bitmap.fill(Qt::transparent);
    DrawCircle(bitmap, qRgba(0, 0, 0, 0), qRgba(0, 255, 0, 0), 20, 20, 10, 10, true, true, false, false);
    EXPECT_EQ(qAlpha(bitmap.pixel(20, 20)), 0); // alpha 0 colours draw nothing
    // Outline only, with radius 10: the point at angle 0 is (30,20), and the centre is left empty.
    DrawCircle(bitmap, qRgba(255, 0, 0, 255), 0, 20, 20, 10, 10, false, false, false, false);
    EXPECT_EQ(qRed(bitmap.pixel(30, 20)), 255); // the point at angle 0
    EXPECT_EQ(qAlpha(bitmap.pixel(20, 20)), 0);
}

// ---------------------------------------------------------------- drawing and re-entry

TEST(Drawing, ProgressEndsAtZeroAndNestedStartsAreRefused) {
    TDefineNet map;
    FillGrid(map, 50, 50, 0, 1);
    std::vector<bool> nested;
    // From progress 50 onward, the handler tries a nested full draw, a heights draw and a resize
    // once; all three must be refused while the draw runs. The !nested.empty() check keeps it to
    // one attempt.
    const int token = MessageBus::Instance().Register(&nested, [&](TMessage& m) {
        if (m.Msg != MSG_MAP_DRAW_PROGRESS || m.WParam < 50 || !nested.empty()) return;
        nested.push_back(map.DrawTheBitmap(true));
        nested.push_back(map.DrawHeights(true));
        nested.push_back(map.SetSize());
    });
    TMessageLog log;
    EXPECT_TRUE(map.DrawTheBitmap(true));
    MessageBus::Instance().Unregister(token);
    EXPECT_EQ(nested, (std::vector<bool>{false, false, false}));
    const auto progress = log.Of(MSG_MAP_DRAW_PROGRESS);
    // Progress starts at 0, reaches 100, and then one final 0 resets it.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front().WParam, 0);
    EXPECT_EQ(progress[progress.size() - 2].WParam, 100);
    EXPECT_EQ(progress.back().WParam, 0);
    EXPECT_FALSE(map.Drawing());
}

TEST(Drawing, AFailingHandlerDoesNotStopTheOthers) {
    TDefineNet map;
    // This handler is registered before the log, and it throws on every message.
    const int token = MessageBus::Instance().Register(
        &map, [](TMessage&) { throw std::runtime_error("handler failed"); });
    TMessageLog log;
    map.EnableUndo();
    MessageBus::Instance().Unregister(token);
    // The log still received the message, so a throwing handler does not stop delivery to the
    // others.
    ASSERT_EQ(log.Of(MSG_MAP_UNDO_ENABLED).size(), 1u);
}

// ---------------------------------------------------------------- tool dispatch

namespace {

// Records which tool operation the dispatch calls.
class TRecordingMap : public TDefineNet {
public:
    std::vector<std::string> Calls;
// Each macro overrides one tool operation to record only its name. The button form adds "(other)"
// for any button but the left, so checks can tell which button reached the operation.
#define O4_RECORD0(Name)                                                                                    \
    void Name() override { Calls.push_back(#Name); }
#define O4_RECORD2(Name)                                                                                    \
    void Name(int32_t, int32_t) override { Calls.push_back(#Name); }
#define O4_RECORDB(Name)                                                                                    \
    void Name(Qt::MouseButton b, int32_t, int32_t) override {                                              \
        Calls.push_back(std::string(#Name) + (b == Qt::LeftButton ? "" : "(other)"));                      \
    }
    O4_RECORD2(StartManualContour)
    O4_RECORD0(StopManualContour)
    O4_RECORD2(MoveManualContour)
    O4_RECORD2(StartBox)
    O4_RECORD2(MoveBox)
    O4_RECORD2(EndBox)
    O4_RECORD2(StartSection)
    O4_RECORD2(MoveSection)
    O4_RECORD0(EndSection)
    O4_RECORD0(FinishSection)
    O4_RECORD0(ApplyMask)
    O4_RECORD2(MoveMask)
    O4_RECORDB(TerrainPolygonPress)
    O4_RECORDB(TerrainLinePress)
    O4_RECORD2(RubberLineMove)
    O4_RECORDB(SelectObjectAt)
    O4_RECORD2(DragSelected)
    O4_RECORD0(DropSelected)
    O4_RECORDB(LocPaintBoxMouseDown)
    O4_RECORD2(LocPaintBoxMouseMove)
    O4_RECORD0(LocPaintBoxMouseUp)
    O4_RECORD2(StartRuler)
    O4_RECORD2(MoveRuler)
    O4_RECORD2(DoSpotHeight)
    O4_RECORD2(DoDefaultHeight)
    O4_RECORD2(AutoContourDrawBegin)
    O4_RECORD2(DoLevelHeight)
    O4_RECORD2(DoInterpolation)
    O4_RECORD2(DoFlood)
    O4_RECORDB(StopTerrainPolygon)
    O4_RECORDB(StopTerrainLine)
    O4_RECORD2(DoModel)
    O4_RECORD2(DoFile)
    O4_RECORD0(DblClickSelect)
    O4_RECORD0(DrawPolygonLayer)
    bool FileLinkAt(int32_t, int32_t, bool onlyTest) override {
        Calls.push_back(onlyTest ? "FileLinkAt(test)" : "FileLinkAt");
        return false;
    }
#undef O4_RECORD0
#undef O4_RECORD2
#undef O4_RECORDB
};

using Calls = std::vector<std::string>;

} // namespace

// Each tool is pressed, moved and released once, and the calls expected at each step are listed;
// box tools call their tool operation after EndBox on release. etFileLink records nothing because
// file links are off by default.
TEST(Dispatch, EachToolRoutesPressMoveAndRelease) {
    struct Case {
        TEditTool Tool;
        Calls Press, Move, Release;
    } cases[] = {
        {etSpotHeight, {}, {}, {"DoSpotHeight"}},
        {etDefaultHeight, {}, {}, {"DoDefaultHeight"}},
        {etManualContour, {"StartManualContour"}, {"MoveManualContour"}, {}},
        {etAutoContour, {}, {}, {"AutoContourDrawBegin"}},
        {etLevelArea, {"StartBox"}, {"MoveBox"}, {"EndBox", "DoLevelHeight"}},
        {etInterpolate, {"StartBox"}, {"MoveBox"}, {"EndBox", "DoInterpolation"}},
        {etSection, {"StartSection"}, {"MoveSection"}, {"EndSection"}},
        {etFlood, {}, {}, {"DoFlood"}},
        {etMask, {}, {"MoveMask"}, {}},
        {etTerrainPolygon, {"TerrainPolygonPress"}, {"RubberLineMove"}, {"StopTerrainPolygon"}},
        {etModel, {}, {}, {"DoModel"}},
        {etSelect, {"SelectObjectAt"}, {"DragSelected"}, {"DropSelected"}},
        {etTerrainLine, {"TerrainLinePress"}, {"RubberLineMove"}, {"StopTerrainLine"}},
        {etCamera, {"LocPaintBoxMouseDown"}, {"LocPaintBoxMouseMove"}, {"LocPaintBoxMouseUp"}},
        {etFileLink, {}, {}, {}}, // file links inactive
        {etRuler, {"StartRuler"}, {"MoveRuler"}, {}},
        {etNone, {}, {}, {}},
    };
    for (const Case& c : cases) {
        TRecordingMap map;
        FillGrid(map, 20, 20, 0, 2);
        map.SetToolInUse(c.Tool);
        map.Calls.clear();
        // (10,10) lies inside the 40 x 40 painted map.
        map.MouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
        EXPECT_EQ(map.Calls, c.Press) << int(c.Tool);
        // MouseHeld is set by any accepted press, even for tools that call nothing until release.
        EXPECT_TRUE(map.MouseHeld);
        map.Calls.clear();
        map.MouseMove(Qt::NoModifier, 12, 12);
        EXPECT_EQ(map.Calls, c.Move) << int(c.Tool);
        map.Calls.clear();
        map.MouseUp(Qt::LeftButton, Qt::NoModifier, 12, 12);
        EXPECT_EQ(map.Calls, c.Release) << int(c.Tool);
        EXPECT_FALSE(map.MouseHeld);
        map.Calls.clear();
        // A release with no press and a move without a held button must reach no tool.
        map.MouseUp(Qt::LeftButton, Qt::NoModifier, 12, 12); // no press: nothing
        map.MouseMove(Qt::NoModifier, 13, 13);              // not held: nothing
        EXPECT_TRUE(map.Calls.empty()) << int(c.Tool);
    }
}

TEST(Dispatch, OtherButtonsAndFileLinks) {
    TRecordingMap map;
    FillGrid(map, 20, 20, 0, 2);
    map.SetToolInUse(etManualContour);
    // A right press with the manual contour tool ends the contour and clears ContourSkipPress.
    map.ContourSkipPress = true;
    map.Calls.clear();
    map.MouseDown(Qt::RightButton, Qt::NoModifier, 5, 5);
    EXPECT_EQ(map.Calls, Calls{"StopManualContour"});
    EXPECT_FALSE(map.ContourSkipPress);

    map.SetToolInUse(etMask);
    map.Calls.clear();
    map.MouseDown(Qt::RightButton, Qt::NoModifier, 5, 5);
    EXPECT_EQ(map.Calls, Calls{"ApplyMask"});

    map.SetToolInUse(etTerrainPolygon);
    map.Calls.clear();
    map.MouseDown(Qt::RightButton, Qt::NoModifier, 5, 5);
    map.MouseUp(Qt::RightButton, Qt::NoModifier, 5, 5);
    // A right click reaches both polygon operations, each marked "(other)".
    EXPECT_EQ(map.Calls, (Calls{"TerrainPolygonPress(other)", "StopTerrainPolygon(other)"}));

    map.SetToolInUse(etFileLink);
    map.FileLinksActive = true;
    map.Calls.clear();
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 5, 5);
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 5, 5);
    // With file links on, the press only tests for a link, and the release calls DoFile.
    EXPECT_EQ(map.Calls, (Calls{"FileLinkAt(test)", "DoFile"}));
}

TEST(Dispatch, PositionsOutsideTheMap) {
    TRecordingMap map;
    FillGrid(map, 20, 20, 0, 2); // 40 x 40
    map.SetToolInUse(etSpotHeight);
    map.Calls.clear();
    // x 41 lies past the 40-pixel width: the spot-height press is ignored, not held, but LastMouse
    // still records it.
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 41, 10);
    EXPECT_FALSE(map.MouseHeld); // ignored
    EXPECT_EQ(map.LastMouse, QPoint(41, 10));

    struct TBoxMap : TRecordingMap {
        QPoint At;
        void StartBox(int32_t x, int32_t y) override { At = QPoint(x, y); }
    } box;
    FillGrid(box, 20, 20, 0, 2);
    box.SetToolInUse(etLevelArea);
    // The box tool accepts a press outside the map, clamps it to (40, 0) for StartBox, and keeps
    // the raw position in LastMouse.
    box.MouseDown(Qt::LeftButton, Qt::NoModifier, 55, -3);
    EXPECT_TRUE(box.MouseHeld);
    EXPECT_EQ(box.At, QPoint(40, 0)); // the clamped edge position
    EXPECT_EQ(box.LastMouse, QPoint(55, -3));

    TMessageLog log;
    box.Calls.clear();
    // No pointer message is sent for a position off the map, but the box drag still moves.
    box.MouseMove(Qt::NoModifier, 60, 20); // outside: no pointer message, still drags
    EXPECT_TRUE(log.Of(MSG_MAP_POINTER_INFO).empty());
    EXPECT_EQ(box.Calls, Calls{"MoveBox"});
}

TEST(Dispatch, DoubleClicksPerTool) {
    struct Case {
        TEditTool Tool;
        Calls Expected;
        bool Skip;
    } cases[] = {
        {etSelect, {"SelectObjectAt", "DblClickSelect", "FileLinkAt"}, true},
        {etSection, {"SelectObjectAt", "FinishSection"}, false},
        {etTerrainPolygon, {"SelectObjectAt", "DblClickSelect", "StopTerrainPolygon(other)"}, true},
        {etTerrainLine, {"SelectObjectAt", "DblClickSelect", "StopTerrainLine(other)"}, true},
        {etSpotHeight, {"SelectObjectAt", "FileLinkAt"}, false},
    };
    for (const Case& c : cases) {
        TRecordingMap map;
        FillGrid(map, 20, 20, 0, 2);
        map.SetToolInUse(c.Tool);
        map.FileLinksActive = true;
        // MouseHeld is set by hand to check that a double click releases it.
        map.MouseHeld = true;
        map.Calls.clear();
        map.DblClick();
        EXPECT_EQ(map.Calls, c.Expected) << int(c.Tool);
        EXPECT_FALSE(map.MouseHeld);
        EXPECT_EQ(map.SkipNextPress, c.Skip) << int(c.Tool);
    }
}

TEST(Dispatch, QtEventsArriveInThePlatformOrder) {
    TRecordingMap map;
    FillGrid(map, 20, 20, 0, 2);
    map.SetToolInUse(etSection);
    map.Calls.clear();
    // What the window system gives a widget for a double click.
    QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(10, 10), map.mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&map, &dbl);
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(map.Calls, (Calls{"StartSection", "EndSection", "SelectObjectAt", "FinishSection", "StartSection",
                                "EndSection"}));
}

TEST(Dispatch, ForceMouseUpAndTheSwallowedPress) {
    TRecordingMap map;
    FillGrid(map, 20, 20, 0, 2);
    map.SetToolInUse(etSelect);
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 7, 8);
    map.Calls.clear();
    // A forced release ends the drag with DropSelected and marks the next press to be swallowed.
    map.ForceMouseUp();
    EXPECT_EQ(map.Calls, Calls{"DropSelected"});
    EXPECT_TRUE(map.SkipNextPress);
    map.Calls.clear();
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 7, 8);
    // The swallowed press only redraws the polygon layer, clears the flag and leaves nothing held,
    // so the following release reaches no tool.
    EXPECT_EQ(map.Calls, Calls{"DrawPolygonLayer"});
    EXPECT_FALSE(map.SkipNextPress);
    EXPECT_FALSE(map.MouseHeld);
    map.Calls.clear();
    map.MouseUp(Qt::LeftButton, Qt::NoModifier, 7, 8);
    EXPECT_TRUE(map.Calls.empty());
}

TEST(Dispatch, ToolSwitch) {
    TDefineNet map;
    FillGrid(map, 20, 20, 0, 2);
    EXPECT_EQ(map.CurrentTool, etSpotHeight);
    QMenu first, second;
    map.SetToolInUse(etMask, &first);
    EXPECT_EQ(map.PopupMenu, &first);
    map.MaskBitmap.setPixel(3, 3, qRgb(10, 10, 10));
    // etKeep replaces only the popup menu; the tool and the drawn mask stay.
    map.SetToolInUse(etKeep, &second); // only the menu changes; the mask stays
    EXPECT_EQ(map.CurrentTool, etMask);
    EXPECT_EQ(map.PopupMenu, &second);
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(3, 3)), 10);
    // Selecting the mask tool again resets the mask, red back to 255, and a call with no menu
    // leaves PopupMenu null.
    map.SetToolInUse(etMask);
    EXPECT_EQ(qRed(map.MaskBitmap.pixel(3, 3)), 255);
    EXPECT_EQ(map.PopupMenu, nullptr);

    map.SetToolInUse(etCamera);
    map.DragTarget = true;
    // Leaving the camera tool drops a pending target drag. The polygon and line tools each start
    // with a new shape pending.
    map.SetToolInUse(etTerrainPolygon);
    EXPECT_FALSE(map.DragTarget);
    EXPECT_TRUE(map.NewPolygonPending);
    map.SetToolInUse(etTerrainLine);
    EXPECT_TRUE(map.NewLinePending);
}

// ---------------------------------------------------------------- messages

TEST(Messages, PointerInfoCarriesPointAndPixelWhole) {
    TDefineNet map;
    // 80000 columns at zoom 1 put the point index past 65535, so the message must carry it whole.
    FillGrid(map, 80000, 3, 0, 1); // more than 65535 columns
    TMessageLog log;
    map.MouseMove(Qt::NoModifier, 79990, 2);
    const auto info = log.Of(MSG_MAP_POINTER_INFO);
    ASSERT_EQ(info.size(), 1u);
    const QPoint expected = *map.CanvasToPointIndex(79990, 2);
    EXPECT_GT(expected.x(), 65535);
    // WParam holds column and row, and LParam the pixel x and y.
    EXPECT_EQ(MapParamLow(info[0].WParam), expected.x());
    EXPECT_EQ(MapParamHigh(info[0].WParam), expected.y());
    EXPECT_EQ(MapParamLow(info[0].LParam), 79990);
    EXPECT_EQ(MapParamHigh(info[0].LParam), 2);
    EXPECT_EQ(info[0].Sender, &map);
}

TEST(Messages, MouseEventsOnTheWidget) {
    TDefineNet map;
    FillGrid(map, 100, 50, 10, 2); // 200 x 100
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    TMessageLog log;
    MoveMouse(&map, QPoint(41, 21), Qt::NoButton);
    auto info = log.Of(MSG_MAP_POINTER_INFO);
    ASSERT_FALSE(info.empty());
    // At zoom 2, pixel (41,21) is point (20,10).
    EXPECT_EQ(MapParamLow(info.back().WParam), 20);
    EXPECT_EQ(MapParamHigh(info.back().WParam), 10);
    EXPECT_EQ(MapParamLow(info.back().LParam), 41);
    EXPECT_EQ(MapParamHigh(info.back().LParam), 21);

    // Ruler: grab its end at (0.3, 0.2) = pixel (60, 20), drag, release.
    map.SetToolInUse(etRuler);
    log.Messages.clear();
    // (61,19) is within reach of the ruler end at pixel (60,20), so the press grabs it.
    QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, QPoint(61, 19));
    ASSERT_EQ(log.Of(MSG_MAP_RULER_START).size(), 1u);
    MoveMouse(&map, QPoint(90, 30), Qt::LeftButton);
    auto moves = log.Of(MSG_MAP_RULER_MOVE);
    ASSERT_FALSE(moves.empty());
    // The move carries the start's pixel (40,20) as anchor and the current pixel as LParam.
    EXPECT_EQ(MapParamLow(moves.back().WParam), 40); // anchor: the start's pixel
    EXPECT_EQ(MapParamHigh(moves.back().WParam), 20);
    EXPECT_EQ(MapParamLow(moves.back().LParam), 90);
    EXPECT_EQ(MapParamHigh(moves.back().LParam), 30);
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, QPoint(90, 30));
    EXPECT_EQ(log.Of(MSG_MAP_RULER_END).size(), 1u);
    // The release stores the end as a fraction: 90 / 200 = 0.45 and 30 / 100 = 0.3.
    EXPECT_DOUBLE_EQ(map.RulerEnd.X, 0.45);
    EXPECT_DOUBLE_EQ(map.RulerEnd.Y, 0.3);

    // Camera: a press far from every handle moves the camera there.
    map.SetToolInUse(etCamera);
    map.LocPaintDrawTool();
    log.Messages.clear();
    QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    auto camera = log.Of(MSG_MAP_CAMERA_MOVED);
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_EQ(camera[0].WParam, ccCamera);
    // Pixel x 20 of 200 is fraction 0.1.
    EXPECT_DOUBLE_EQ(map.CameraPosition.X, 0.1);
    EXPECT_DOUBLE_EQ(map.TargetPosition.X, 0.5 + 0.1 - 0.5);
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));

    // Section: switching announces it; a segment sends its length and samples.
    log.Messages.clear();
    map.SetToolInUse(etSection);
    ASSERT_EQ(log.Of(MSG_MAP_SECTION_SHOW).size(), 1u);
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_SHOW)[0].WParam, 1);
    QTest::mousePress(&map, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(log.Of(MSG_MAP_SECTION_AXIS).size(), 1u);
    // The press announces the vertical axis as 1.1 times MaxHeight, rounded.
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_AXIS)[0].WParam, Round(map.Grid.MaxHeight * 1.1));
    MoveMouse(&map, QPoint(50, 10), Qt::LeftButton);
    QTest::mouseRelease(&map, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    ASSERT_EQ(log.Of(MSG_MAP_SECTION_LENGTH).size(), 1u);
    const double f = map.Grid.SpacingX / map.PixelsPerPoint;
    // The 40-pixel segment converts to map units through SpacingX / PixelsPerPoint, scaled by 1.05
    // and rounded.
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_LENGTH)[0].LParam, Round(40 * 1.05 * f));
    const auto samples = log.Of(MSG_MAP_SECTION_POINT);
    ASSERT_FALSE(samples.empty());
    // The first sample is (10, 0); every point was filled at height 10.
    EXPECT_EQ(samples[0].WParam, 10);
    EXPECT_EQ(samples[0].LParam, 0);
    map.SetToolInUse(etSelect);
    // Switching away hides the section view and empties SectionList.
    EXPECT_EQ(log.Of(MSG_MAP_SECTION_SHOW).back().WParam, 0);
    EXPECT_TRUE(map.SectionList.empty());
}

TEST(Messages, SelectionEditAndFileLinkPayloads) {
    TDefineNet map;
    FillGrid(map, 20, 20, 0, 2);
    TMessageLog log;
    // 70001 exceeds 65535, so the payload must keep the ID whole.
    map.SelectedPolygonID = 70001;
    map.CurrentLayerType = 3;
    map.SelectionMarker = QPoint(33, 12);
    map.DblClickSelect();
    auto edit = log.Of(MSG_MAP_EDIT_OBJECT);
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_EQ(MapParamLow(edit[0].WParam), 70001);
    EXPECT_EQ(MapParamHigh(edit[0].WParam), 3);
    EXPECT_EQ(MapParamLow(edit[0].LParam), 12); // marker y, then x
    EXPECT_EQ(MapParamHigh(edit[0].LParam), 33);
    // The double-click edit clears the selection.
    EXPECT_EQ(map.SelectedPolygonID, -1);

    map.SendPopupMenuMsg(true, skLine);
    EXPECT_EQ(MapParamLow(log.Of(MSG_MAP_SELECTION).back().WParam), 1);
    EXPECT_EQ(MapParamHigh(log.Of(MSG_MAP_SELECTION).back().WParam), skLine);
    map.SendShowFileMsg(12, 8);
    EXPECT_EQ(log.Of(MSG_MAP_FILE_LINK).back().WParam, 12);
    EXPECT_EQ(log.Of(MSG_MAP_FILE_LINK).back().LParam, 8);

    // A select click that hits nothing clears the selection and disables Undo.
    map.SelectedPolygonID = 4;
    log.Messages.clear();
    // The map holds no objects, so this click hits nothing.
    map.SelectObjectAt(Qt::LeftButton, 5, 5);
    ASSERT_EQ(log.Of(MSG_MAP_SELECTION).size(), 1u);
    EXPECT_EQ(MapParamLow(log.Of(MSG_MAP_SELECTION)[0].WParam), 0);
    // The message reports no selection, with skFileLink as its kind.
    EXPECT_EQ(MapParamHigh(log.Of(MSG_MAP_SELECTION)[0].WParam), skFileLink);
    EXPECT_EQ(log.Of(MSG_MAP_UNDO_DISABLED).size(), 1u);
}

TEST(Messages, DefaultHeightEditPushesUndoAndUndoRestores) {
    TDefineNet map;
    FillGrid(map, 20, 20, 5, 2);
    map.Grid.DefaultHeight = 77;
    map.SetToolInUse(etDefaultHeight);
    TMessageLog log;
    // A click at (8,8) sets that point to DefaultHeight 77 and enables undo once.
    QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    const QPoint p = *map.CanvasToPointIndex(8, 8);
    EXPECT_EQ(map.Grid.At(p).Height, 77);
    EXPECT_EQ(log.Of(MSG_MAP_UNDO_ENABLED).size(), 1u);
    // Undo puts back the 5 and disables undo, since its list was used.
    map.Undo();
    EXPECT_EQ(map.Grid.At(p).Height, 5);
    EXPECT_EQ(log.Of(MSG_MAP_UNDO_DISABLED).size(), 1u);
}

// ---------------------------------------------------------------- composition

TEST(Composition, LayersBlendOverWhiteAndTheBoxInvertsWhatLiesBelow) {
    TDefineNet map;
    // Zoom 4 paints 40 x 40. Every point is at 0, the range minimum, so each point takes the "000"
    // colour (91,113,85).
    FillGrid(map, 10, 10, 0, 4); // 40 x 40, all at the "000" colour
    map.Grid.MinHeight = 0;
    map.Grid.MaxHeight = 100;
    ASSERT_TRUE(map.DrawTheBitmap(true));
    map.SetHeightsAlpha(255);
    QImage shot = map.grab().toImage();
    EXPECT_EQ(PixelOf(shot.pixel(20, 20)).R, 91);
    EXPECT_EQ(PixelOf(shot.pixel(20, 20)).G, 113);
    // With heights alpha 0 only the white base shows.
    map.SetHeightsAlpha(0);
    shot = map.grab().toImage();
    EXPECT_EQ(PixelOf(shot.pixel(20, 20)).G, 255); // nothing over the white base
    map.SetHeightsAlpha(255);

    map.SetToolInUse(etLevelArea);
    map.MouseDown(Qt::LeftButton, Qt::NoModifier, 5, 5);
    // Drags a box from (5,5) to (30,30).
    map.MouseMove(Qt::NoModifier, 30, 30);
    ASSERT_TRUE(map.BoxActive);
    shot = map.grab().toImage();
    // On the outline each channel is inverted: 255 - 91 and 255 - 113.
    EXPECT_EQ(PixelOf(shot.pixel(5, 20)).R, 255 - 91); // on the box outline
    EXPECT_EQ(PixelOf(shot.pixel(5, 20)).G, 255 - 113);
    EXPECT_EQ(PixelOf(shot.pixel(15, 20)).R, 91); // inside: untouched
    // Ending the box removes the outline, and the pixel shows the heights colour again.
    map.EndBox(30, 30);
    shot = map.grab().toImage();
    EXPECT_EQ(PixelOf(shot.pixel(5, 20)).R, 91); // erased
}

TEST(Composition, PopupMenuFollowsTheRightButtonRelease) {
    TRecordingMap map;
    FillGrid(map, 10, 10, 0, 4);
    map.show();
    QMenu menu;
    menu.addAction("Delete");
    map.SetToolInUse(etSelect, &menu);
    map.Calls.clear();
    QTest::mousePress(&map, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    // The menu does not open on the right press.
    EXPECT_FALSE(menu.isVisible());
    QTest::mouseRelease(&map, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    // It opens on the release, after the press selected with the other button and the release
    // dropped the selection.
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(map.Calls, (Calls{"SelectObjectAt(other)", "DropSelected"}));
    menu.hide();
}
