#pragma once
// The 2001 x 2001 grid the storage benchmarks save and load: a slope with
// every seventh point (by c xor r) flagged as water, built once.
#include "heightfield/map/HeightGrid.h"

namespace o4bench {

constexpr int32_t LargeGridSize = 2001;

inline const o4::THeightGrid& LargeGrid() {
    static const o4::THeightGrid grid = [] {
        o4::THeightGrid g;
        g.SetGridSize(LargeGridSize, LargeGridSize);
        for (int32_t c = 0; c < LargeGridSize; ++c) {
            o4::TGridPoint* column = g.ColumnData(c);
            for (int32_t r = 0; r < LargeGridSize; ++r) column[r] = {c * 0.5 + r * 0.25, (c ^ r) % 7 == 0};
        }
        g.SpacingX = g.SpacingY = 30.0;
        g.UpdateWorldSize();
        return g;
    }();
    return grid;
}

} // namespace o4bench
