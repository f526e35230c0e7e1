#pragma once
// Reflection, dot product and 4 x 4 matrix helpers.
#include "view3d/math/GLExtension.h"

namespace o4 {

float DotProduct(TVec3 A, TVec3 B);
// V - 2 (V.N) N; N is expected to be of unit length.
TVec3 Reflect(TVec3 V, TVec3 N);
// M x V for a column-major matrix: component j = sum over i of V_i M[4 i + j].
TVec4 TransformVec4(TVec4 V, const TMatrix4& M);
// Right-handed rotation by Angle radians about Axis, as glRotate builds it.
TMatrix4 AxisAngleMatrix(TVec3 Axis, double Angle);
// Column-major product A x B of 4 x 4 matrices, as OpenGL keeps them.
void MultiplyMatrix4(const double (&A)[16], const double (&B)[16], double (&R)[16]);

} // namespace o4
