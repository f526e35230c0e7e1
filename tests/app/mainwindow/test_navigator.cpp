#include "app/mainwindow/NavigatorGeometry.h"

#include <gtest/gtest.h>

using o4nav::TNavigatorGeometry;

namespace {
// A 100 x 100 navigator over a 300 x 200 view of a map painted at Map pixels.
TNavigatorGeometry Geometry(int mapW, int mapH) {
    return {QSize(100, 100), QSize(300, 200), QSize(mapW, mapH), QSize(mapW, mapH)};
}
} // namespace

TEST(NavigatorGeometry, RectangleFollowsTheScrollOffset) {
    struct Case {
        TNavigatorGeometry g;
        QPoint offset;
        QRect rect;
    } cases[] = {
        {Geometry(771, 771), {0, 0}, {0, 0, 38, 25}},
        {Geometry(771, 771), {385, 200}, {49, 25, 38, 25}},
        {Geometry(771, 514), {471, 314}, {61, 61, 38, 38}},
        // The whole map fits in the view: the rectangle is wider than the navigator.
        {Geometry(257, 171), {0, 0}, {0, 0, 116, 116}},
        {Geometry(0, 0), {0, 0}, QRect()},
        {{QSize(100, 100), QSize(300, 200), QSize(771, 771), QSize(0, 0)}, {10, 10}, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(o4nav::NavigatorRectAt(c.g, c.offset), c.rect) << c.g.Map.width() << " " << c.offset.x();
}

TEST(NavigatorGeometry, DraggedRectangleStaysInsideTheNavigator) {
    struct Case {
        TNavigatorGeometry g;
        QPoint pointer, grab, topLeft;
    } cases[] = {
        {Geometry(771, 771), {50, 50}, {10, 10}, {40, 40}},
        {Geometry(771, 771), {5, 3}, {10, 10}, {0, 0}},      // never above or left of 0
        {Geometry(771, 771), {90, 50}, {0, 0}, {61, 50}},    // right edge pulled back
        {Geometry(771, 771), {50, 99}, {0, 0}, {50, 74}},    // bottom edge pulled back
        {Geometry(771, 771), {400, -40}, {0, 0}, {61, 0}},
        // Wider (and higher) than the navigator: held at 0, never negative.
        {Geometry(257, 171), {30, 10}, {0, 0}, {0, 0}},
        {Geometry(257, 771), {30, 10}, {0, 0}, {0, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(o4nav::ClampNavigatorTopLeft(c.g, c.pointer, c.grab), c.topLeft)
            << c.g.Map.width() << " " << c.pointer.x() << "," << c.pointer.y();
    }
}

TEST(NavigatorGeometry, OffsetsOfRectangleZoomAndCamera) {
    EXPECT_EQ(o4nav::MapOffsetFor(Geometry(771, 771), {61, 74}), QPoint(470, 570));
    EXPECT_EQ(o4nav::MapOffsetFor(Geometry(771, 771), {0, 0}), QPoint(0, 0));
    EXPECT_EQ(o4nav::MapOffsetFor({QSize(0, 0), QSize(), QSize(771, 771), QSize()}, {5, 5}), QPoint(0, 0));

    // Zoom keeps the same part in view: nearest pixel, never negative.
    EXPECT_EQ(o4nav::ScaledOffset({100, 50}, {771, 771}, {1028, 1028}), QPoint(133, 67));
    EXPECT_EQ(o4nav::ScaledOffset({100, 50}, {771, 771}, {257, 257}), QPoint(33, 17));
    EXPECT_EQ(o4nav::ScaledOffset({100, 50}, {0, 0}, {257, 257}), QPoint(0, 0));

    EXPECT_EQ(o4nav::CameraCrossAt({100, 80}, 0.5, 0.8), QPoint(50, 64));
    EXPECT_EQ(o4nav::CameraCrossAt({100, 80}, 0.125, 0.5), QPoint(12, 40)) << "halves to even";

    EXPECT_EQ(o4nav::NavigatorHeightFor(100, 257, 129), 50);
    EXPECT_EQ(o4nav::NavigatorHeightFor(100, 120, 80), 67);
    EXPECT_EQ(o4nav::NavigatorHeightFor(100, 0, 0), 100);
}
