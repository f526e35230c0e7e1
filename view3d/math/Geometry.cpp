/*
 * Implements the dot product, reflection and column-major 4 x 4 matrix operations that the vector
 * helpers, such as RotateAroundAxis, build on.
 */
#include "view3d/math/Geometry.h"

#include <cmath>

namespace o4 {

float DotProduct(TVec3 A, TVec3 B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }

TVec3 Reflect(TVec3 V, TVec3 N) {
    const float d = 2.0f * DotProduct(V, N);
    return {V.X - d * N.X, V.Y - d * N.Y, V.Z - d * N.Z};
}

TVec4 TransformVec4(TVec4 V, const TMatrix4& M) {
    const float v[4] = {V.X, V.Y, V.Z, V.W};
    float r[4];
    for (int j = 0; j < 4; ++j) {
        float s = 0.0f;
        // M[4 i + j] is row j, column i, so the sum is row j of M times V.
        for (int i = 0; i < 4; ++i) s += v[i] * M[4 * i + j];
        r[j] = s;
    }
    return {r[0], r[1], r[2], r[3]};
}

TMatrix4 AxisAngleMatrix(TVec3 Axis, double Angle) {
    const double c = std::cos(Angle), s = std::sin(Angle), t = 1.0 - c;
    const double x = Axis.X, y = Axis.Y, z = Axis.Z;
    const auto f = [](double v) { return static_cast<float>(v); };
    // Each group of four is one column. Example: Axis (0, 0, 1) and Angle pi/2 give c = 0, s = 1,
    // and a first column (0, 1, 0, 0), taking +X to +Y.
    return {f(x * x + c * (1.0 - x * x)), f(t * x * y + s * z), f(t * x * z - s * y), 0.0f,
            f(t * x * y - s * z), f(y * y + c * (1.0 - y * y)), f(t * y * z + s * x), 0.0f,
            f(t * x * z + s * y), f(t * y * z - s * x), f(z * z + c * (1.0 - z * z)), 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f};
}

void MultiplyMatrix4(const double (&A)[16], const double (&B)[16], double (&R)[16]) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            // A[4 k + r] is A(r, k) and B[4 c + k] is B(k, c). R must not share storage with A or
            // B, since its entries are written while both are still being read.
            for (int k = 0; k < 4; ++k) s += A[4 * k + r] * B[4 * c + k];
            R[4 * c + r] = s;
        }
}

} // namespace o4
