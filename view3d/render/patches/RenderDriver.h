#pragma once
// The full render's driver: the back-to-front order of the quads.
#include "view3d/math/GLExtension.h"

#include <cstdint>

namespace o4 {

// The order the surface is drawn in, from the camera's horizontal direction.
struct TSurfaceOrder {
    bool ZDominant = false; // rows are the outer loop
    bool Ascending = false; // the outer index counts up
    int32_t Maximum = 0;    // progress maximum: outer count - 2
};
TSurfaceOrder ChooseSurfaceOrder(TVec3 Eye, TVec3 Target, int32_t Columns, int32_t Rows);
// Progress position after outer line Index.
int32_t SurfaceOrderPosition(const TSurfaceOrder& Order, int32_t Index);

} // namespace o4
