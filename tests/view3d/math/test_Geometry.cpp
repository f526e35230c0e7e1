/*
 * Checks the Geometry helpers on hand-worked cases: dot products, reflection of a vector about a
 * plane normal, column-major 4 x 4 transforms of points and directions, and right-handed
 * axis-angle rotation, both as a function on a vector and as a matrix. The tests share no state.
 */
#include "view3d/math/Geometry.h"

#include <gtest/gtest.h>

using namespace o4;

namespace {
void ExpectVec3(TVec3 v, float x, float y, float z) {
    EXPECT_NEAR(v.X, x, 1e-6f);
    EXPECT_NEAR(v.Y, y, 1e-6f);
    EXPECT_NEAR(v.Z, z, 1e-6f);
}
} // namespace

TEST(Geometry, DotAndReflect) {
    EXPECT_FLOAT_EQ(DotProduct({1, 2, 3}, {4, -5, 6}), 12.0f);
    // The component along the normal (0, 1, 0) changes sign and the rest stays, so (1, -1, 0)
    // becomes (1, 1, 0).
    ExpectVec3(Reflect({1, -1, 0}, {0, 1, 0}), 1, 1, 0);
    ExpectVec3(Reflect({0, 0, -2}, {0, 0, 1}), 0, 0, 2);
}

TEST(Geometry, TransformIsColumnMajor) {
    TMatrix4 m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    m[12] = 10; // translation in the last column
    m[13] = 20;
    m[14] = 30;
    const TVec4 p = TransformVec4({1, 2, 3, 1}, m);
    EXPECT_FLOAT_EQ(p.X, 11);
    EXPECT_FLOAT_EQ(p.Y, 22);
    EXPECT_FLOAT_EQ(p.Z, 33);
    EXPECT_FLOAT_EQ(p.W, 1);
    // W = 0 marks a direction, so the translation column does not apply and X stays 1.
    const TVec4 d = TransformVec4({1, 2, 3, 0}, m);
    EXPECT_FLOAT_EQ(d.X, 1);
}

TEST(Geometry, AxisAngleRotationsAreRightHanded) {
    struct Case { TVec3 v, axis; double degrees; TVec3 expect; } cases[] = {
        {{1, 0, 0}, {0, 0, 1}, 90, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, 90, {0, 0, 1}},
        {{0, 0, 1}, {0, 1, 0}, 90, {1, 0, 0}},
        {{1, 2, 3}, {0, 1, 0}, 180, {-1, 2, -3}},
        {{1, 2, 3}, {1, 0, 0}, 0, {1, 2, 3}},
        {{1, 0, 0}, {0, 0, 1}, -90, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        const TVec3 r = RotateAroundAxis(c.v, c.axis, c.degrees);
        EXPECT_NEAR(r.X, c.expect.X, 1e-5f) << c.degrees;
        EXPECT_NEAR(r.Y, c.expect.Y, 1e-5f) << c.degrees;
        EXPECT_NEAR(r.Z, c.expect.Z, 1e-5f) << c.degrees;
    }
    const TMatrix4 m = AxisAngleMatrix({0, 0, 1}, M_PI / 2);
    // A quarter turn about z maps x onto y. In column-major order m[1] is row 1 of column 0 and
    // m[4] is row 0 of column 1, which gives +1 and -1.
    EXPECT_NEAR(m[1], 1, 1e-6);
    EXPECT_NEAR(m[4], -1, 1e-6);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(m[12], 0);
    EXPECT_EQ(m[15], 1);
}
