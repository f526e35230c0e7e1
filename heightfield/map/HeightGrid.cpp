/*
 * Implements checked point access, resizing, point editing and the single-edit undo of the grid.
 * Points are stored column-major, so point (c, r) sits at c x rows + r; Index, ColumnData and the
 * resize copy all depend on that layout. An edit calls AddUndoList for each point before
 * SetPointHeight changes it. Undo then replays those records newest first and restores the height
 * range captured with the first record.
 */
#include "heightfield/map/HeightGrid.h"

#include "common/DelphiMath.h"
#include "common/dglerror.h"

#include <algorithm>
#include <new>
#include <utility>

namespace o4 {

void IGridReport::Error(const QString& code, const QString& place, const QString& description) {
    ReportError(code, place, description);
}

bool THeightGrid::SetGridSize(int32_t columns, int32_t rows) {
    // Both sizes 0 gives an empty grid, but a single 0 is refused: (0, 5) returns false and leaves
    // the grid as it was.
    if (columns < 0 || rows < 0 || (columns == 0) != (rows == 0)) return false;
    // The product is taken in 64 bits so that columns x rows cannot overflow before it is compared
    // with the limit.
    if (int64_t(columns) * rows > MaxPoints) return false;
    // The new storage is built aside and swapped in only on success, so a refused or failed
    // allocation leaves points, sizes and undo list untouched.
    std::vector<TGridPoint, TLargeAllocator<TGridPoint>> points;
    try {
        points.resize(size_t(columns) * size_t(rows));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Only the overlap of old and new sizes keeps Water, and heights are never copied. Old points
    // are read with the old row count and written with the new one: growing 2 x 3 to 4 x 5 moves
    // old (1, 2) from index 5 to index 7.
    const int32_t keepColumns = std::min(columns, m_columns);
    const int32_t keepRows = std::min(rows, m_rows);
    for (int32_t c = 0; c < keepColumns; ++c)
        for (int32_t r = 0; r < keepRows; ++r)
            points[size_t(c) * rows + r].Water = m_points[size_t(c) * m_rows + r].Water;
    m_points.swap(points);
    m_columns = columns;
    m_rows = rows;
    m_undo.clear();
    return true;
}

int64_t THeightGrid::Index(int64_t column, int64_t row) const {
    // The bounds check comes before the multiply, so At throws ERangeError rather than reading
    // outside the storage.
    if (!Contains(column, row)) throw ERangeError("Range check error");
    return column * m_rows + row;
}

TGridPoint& THeightGrid::At(int64_t column, int64_t row) { return m_points[Index(column, row)]; }
const TGridPoint& THeightGrid::At(int64_t column, int64_t row) const { return m_points[Index(column, row)]; }

const TGridPoint* THeightGrid::ColumnData(int64_t column) const {
    // A zero row count is refused as well, because an empty column has no first point to point at.
    if (column < 0 || column >= m_columns || m_rows == 0) throw ERangeError("Range check error");
    return m_points.data() + column * m_rows;
}

TGridPoint* THeightGrid::ColumnData(int64_t column) {
    // Reuses the const bounds check; removing const is sound here because this overload is only
    // reached through a non-const grid.
    return const_cast<TGridPoint*>(std::as_const(*this).ColumnData(column));
}

void THeightGrid::UpdateWorldSize() {
    WorldSizeX = m_columns > 0 ? (m_columns - 1) * SpacingX : 0.0;
    WorldSizeY = m_rows > 0 ? (m_rows - 1) * SpacingY : 0.0;
}

void THeightGrid::ClearWater() {
    for (TGridPoint& p : m_points) p.Water = false;
}

void THeightGrid::SetAllNull() {
    for (TGridPoint& p : m_points) p.Height = GRID_NULL_HEIGHT;
}

double THeightGrid::SetPointHeight(QPoint p, THeightAction mode, double height, double difference,
                                   double weight) {
    TGridPoint& point = At(p);
    // Null ignores height, difference and weight, and leaves DefaultHeight, LastBaseHeight and the
    // height range unchanged.
    if (mode == haSetNull) {
        point.Height = GRID_NULL_HEIGHT;
        return GRID_NULL_HEIGHT;
    }
    // A base without height cannot be shifted, so the point keeps its value. An exact height of
    // GRID_NULL_HEIGHT is not caught here and is clamped to -1000 below.
    if ((mode == haAddHeight || mode == haSubtractHeight) && height == GRID_NULL_HEIGHT)
        return GRID_NULL_HEIGHT;
    double delta = 0;
    // Any mode other than add and subtract keeps delta 0 and acts as an exact height. Adding
    // difference 5 at weight 0.5 to base 100 stores 102.5.
    if (mode == haAddHeight) delta = difference * weight;
    else if (mode == haSubtractHeight) delta = -difference * weight;
    LastBaseHeight = height;
    // Subtracting 30 from -990 would give -1020; the stored value is -1000.
    double value = std::max(height + delta, GRID_MIN_HEIGHT);
    DefaultHeight = value;
    point.Height = value;
    // The range only widens: lowering the former highest point leaves MaxHeight where it was.
    if (value > MaxHeight) MaxHeight = value;
    if (value < MinHeight) MinHeight = value;
    return value;
}

void THeightGrid::AddUndoList(const TUndoRecord& record) {
    // The range is captured once per edit, at its first record, which is before any point of the
    // edit has changed.
    if (m_undo.empty()) {
        m_undoMin = MinHeight;
        m_undoMax = MaxHeight;
    }
    TUndoRecord r = record;
    // The water flag is read from the grid as it is now, replacing the caller's value; a record
    // outside the grid keeps the value the caller passed.
    if (Contains(r.Column, r.Row)) r.OldWater = At(r.Column, r.Row).Water;
    m_undo.push_back(r);
}

int THeightGrid::Undo() {
    int restored = 0;
    // Newest first, so a point recorded twice ends at its oldest recorded value.
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
        if (!Contains(it->Column, it->Row)) continue;
        TGridPoint& p = At(it->Column, it->Row);
        p.Height = it->OldHeight;
        p.Water = it->OldWater;
        ++restored;
    }
    // The list is not cleared, so a second Undo repeats the same restore.
    if (!m_undo.empty()) {
        MinHeight = m_undoMin;
        MaxHeight = m_undoMax;
    }
    return restored;
}

} // namespace o4
