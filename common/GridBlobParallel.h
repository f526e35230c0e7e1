#pragma once
// The grid blob codec on every core: bands of rows split into tiles of
// columns, with the row callback on the calling thread between bands.
#include "common/GridBlob.h"
#include "common/Parallel.h"

#include <algorithm>

namespace o4 {

// Visits a Columns x Rows grid a band of rows at a time (about a million
// points): each band is split into tiles of columns that Tile(firstRow,
// endRow, firstColumn, endColumn) handles on every core, then RowDone(row)
// runs on the calling thread for the band's rows, while no other thread
// runs, so it may pump events. Tile must write only its own points.
template <class Tile, class RowDone>
void ForGridBands(int32_t columns, int32_t rows, Tile&& tile, RowDone&& rowDone) {
    if (columns <= 0) {
        for (int32_t r = 0; r < rows; ++r) rowDone(r);
        return;
    }
    constexpr int32_t TileColumns = 64;
    const int32_t band = int32_t(std::clamp<int64_t>((int64_t(1) << 20) / columns, 1, std::max(rows, 1)));
    const int64_t tiles = (int64_t(columns) + TileColumns - 1) / TileColumns;
    for (int32_t first = 0; first < rows; first += band) {
        const int32_t end = first + std::min(band, rows - first);
        ParallelFor(tiles, WorkerCount(), [&](int64_t t, int) {
            const int32_t c0 = int32_t(t * TileColumns);
            tile(first, end, c0, std::min(columns, c0 + TileColumns));
        });
        for (int32_t r = first; r < end; ++r) rowDone(r);
    }
}

// DecodeGridBlob on every core: Set(column, row, height, water) is called
// once per point from any thread and must write only that point.
template <class Setter, class RowDone = TNoRowCallback>
TGridBlobDecode DecodeGridBlobParallel(const QByteArray& blob, int32_t columns, int32_t rows, Setter&& set,
                                       RowDone&& rowDone = {}) {
    const TGridBlobDecode result = MeasureGridBlob(blob.size(), columns, rows);
    if (!result.SizesValid) return result;
    const char* in = blob.constData();
    ForGridBands(
        columns, rows,
        [&](int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
            for (int32_t r = r0; r < r1; ++r)
                for (int32_t c = c0; c < c1; ++c) {
                    const int64_t index = int64_t(r) * columns + c;
                    if (index < result.Sound) {
                        const TGridBlobPoint p = ReadGridBlobPoint(in + index * GridBlobPointSize);
                        set(c, r, p.Height, p.Water != 0);
                    } else {
                        set(c, r, GridBlobNullHeight, false);
                    }
                }
        },
        rowDone);
    return result;
}

} // namespace o4
