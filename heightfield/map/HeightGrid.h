#pragma once
// The editable height grid of one project, without any window: points,
// sizes, spacing, height range, georeference, display-grid settings and the
// undo list of the last edit. The map control draws it; the tools, the
// height-file formats and the project storage work on it directly.
#include "common/GridBlob.h"
#include "common/LargeBuffer.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <vector>

namespace o4 {

constexpr double GRID_NULL_HEIGHT = -1001.0; // a point without height
constexpr double GRID_MIN_HEIGHT = -1000.0;  // the lowest height an edit may set

struct TGridPoint {
    double Height = GRID_NULL_HEIGHT;
    bool Water = false; // the point is water or was flooded
};

// Old height of one point, recorded before an edit.
struct TUndoRecord {
    int32_t Column = 0;
    int32_t Row = 0;
    double OldHeight = GRID_NULL_HEIGHT;
    bool OldWater = false; // filled by THeightGrid::AddUndoList from the point as it is
};

// The kind of change of SetPointHeight; values above haSetNull act as an exact height.
using THeightAction = int32_t;
constexpr THeightAction haExactHeight = 0;
constexpr THeightAction haAddHeight = 1;
constexpr THeightAction haSubtractHeight = 2;
constexpr THeightAction haSetNull = 3;

// How long work on a grid reports without a window (formats, codecs, tools).
class IGridReport {
public:
    virtual ~IGridReport() = default;
    virtual void Progress(int /*percent*/) {}
    virtual void Message(const QString& /*text*/) {}
    // A failure that the caller's error convention reports (ReportError by default).
    virtual void Error(const QString& code, const QString& place, const QString& description);
};

class THeightGrid {
public:
    // Points per grid at most (16 bytes each); a larger grid is refused.
    static constexpr int64_t MaxPoints = GridMaxPoints;

    int32_t NetSizeX() const { return m_columns; } // columns
    int32_t NetSizeY() const { return m_rows; }    // rows
    int64_t PointCount() const { return int64_t(m_columns) * m_rows; }
    bool IsEmpty() const { return m_columns == 0 || m_rows == 0; }

    // Columns x rows points, every height null. Points that existed before keep
    // their Water flag; new points have none. The undo list is emptied (its
    // records name points of the old grid). False, grid unchanged, when a size
    // is negative, only one of them is 0, the point limit is exceeded or memory
    // runs out.
    bool SetGridSize(int32_t columns, int32_t rows);

    bool Contains(int64_t column, int64_t row) const {
        return column >= 0 && row >= 0 && column < m_columns && row < m_rows;
    }
    bool Contains(QPoint p) const { return Contains(p.x(), p.y()); }

    // Checked access; ERangeError outside the grid.
    TGridPoint& At(int64_t column, int64_t row);
    const TGridPoint& At(int64_t column, int64_t row) const;
    TGridPoint& At(QPoint p) { return At(p.x(), p.y()); }
    const TGridPoint& At(QPoint p) const { return At(p.x(), p.y()); }
    double Height(int64_t column, int64_t row) const { return At(column, row).Height; }
    void SetHeight(int64_t column, int64_t row, double height) { At(column, row).Height = height; }

    // The rows of one column, contiguous (NetSizeY points); ERangeError outside the grid.
    const TGridPoint* ColumnData(int64_t column) const;
    TGridPoint* ColumnData(int64_t column);

    // WorldSizeX := (columns - 1) x SpacingX, WorldSizeY likewise (0 for an empty grid).
    void UpdateWorldSize();

    void ClearWater(); // Water := false everywhere
    void SetAllNull(); // Height := GRID_NULL_HEIGHT everywhere

    // The one point-setting routine of the edits: clamps to GRID_MIN_HEIGHT and
    // widens the height range. Returns the stored height (GRID_NULL_HEIGHT for
    // haSetNull, and for add or subtract on a base without height, which changes
    // nothing). ERangeError outside the grid.
    double SetPointHeight(QPoint p, THeightAction mode, double height, double difference, double weight);

    // The undo list holds the old heights and water flags of the last edit
    // only, and the height range from before its first record. A record is
    // added before its point changes: its water flag is read from the grid.
    void AddUndoList(const TUndoRecord& record);
    void ClearUndoList() { m_undo.clear(); }
    void ReserveUndo(size_t records) { m_undo.reserve(records); }
    const std::vector<TUndoRecord>& UndoList() const { return m_undo; }
    // Restores the recorded heights and water flags, newest first, and the
    // height range the edit started from; records outside the current grid are
    // skipped. The list stays. Returns the number of points restored.
    int Undo();

    double SpacingX = 0;   // metres between columns
    double SpacingY = 0;   // metres between rows
    double WorldSizeX = 0; // metres
    double WorldSizeY = 0;
    double MaxHeight = 0; // height range used for colouring
    double MinHeight = 0;
    double GeoRefTopLeftX = 0;
    double GeoRefTopLeftY = 0;
    double GeoRefBottomRightX = 1.0;
    double GeoRefBottomRightY = 1.0;
    double GridMeshSize = 0; // display grid spacing in georeferenced units; 0 = none
    double GridMeshOffsetX = 0;
    double GridMeshOffsetY = 0;
    double DefaultHeight = 0;  // the height most recently stored by SetPointHeight
    double LastBaseHeight = 0; // the base height of the most recent change

private:
    int64_t Index(int64_t column, int64_t row) const;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<TGridPoint, TLargeAllocator<TGridPoint>> m_points; // [column][row]: column-major
    std::vector<TUndoRecord> m_undo;
    double m_undoMin = 0, m_undoMax = 0; // height range before the recorded edit
};

} // namespace o4
