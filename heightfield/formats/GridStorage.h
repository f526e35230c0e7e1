#pragma once
// The project's grid row in tblGrid: the editor's grid written to it and read
// back, sizes, spacing, height range, vertical scale, georeference and display
// grid in columns, every point in blobLandscapeGrid (layout in GridBlob.h).
//
// Both routines pump pending events (no user input) once per grid row and
// report progress through IGridReport; neither can be started while one of
// them runs. Database errors (EDatabaseError) pass to the caller.
#include "common/GridBlob.h"
#include "heightfield/map/HeightGrid.h"

#include <cstdint>
#include <functional>

namespace o4db {
class TffTable;
}

namespace o4 {

// Map settings stored in the grid row that the height grid itself does not hold.
struct TGridRowSettings {
    double VerticalScale = 1.0;
    bool ShowGrid = false; // load hides the display grid until the user shows it
};

enum class TGridStorageStatus {
    Done,
    NoRow,      // the project has no grid row: "Unable to locate grid data for this project" was shown
    NotCreated, // load: the row's sizes give no grid (E1108 reported); the grid is unchanged
    Busy        // save or load already running: refused, nothing done
};

struct TGridStorageResult {
    TGridStorageStatus Status = TGridStorageStatus::Done;
    TGridBlobDecode Blob; // load: what the blob held (Blob.Sound < Blob.Expected for a short blob)
    int32_t StoredColumns = 0, StoredRows = 0; // load: the sizes the row holds
    bool Done() const { return Status == TGridStorageStatus::Done; }
};

inline const char* const GridRowMissingText = "Unable to locate grid data for this project";

// Writes Grid and Settings into the row of ProjectId; sizes and blob are
// written by one update in one transaction (the caller's, when one is open),
// so a failed save leaves the row as it was and the cursor in browse state.
TGridStorageResult SaveGridToProject(o4db::TffTable& gridTable, int32_t projectId, const THeightGrid& grid,
                                     const TGridRowSettings& settings, IGridReport* report = nullptr);
// The same through a cursor of its own on tblGrid.
TGridStorageResult SaveGridToProject(int32_t projectId, const THeightGrid& grid, const TGridRowSettings& settings,
                                     IGridReport* report = nullptr);

// Replaces Grid and Settings by the row of ProjectId: both spacings from
// dblWorldSampleY, world size recomputed, missing points of a short blob
// without height and dry. Without a row (or when the row's sizes give no grid)
// the grid and settings stay as they were. The caller then marks its vectors
// changed and redraws, whatever the result.
TGridStorageResult LoadGridFromProject(o4db::TffTable& gridTable, int32_t projectId, THeightGrid& grid,
                                       TGridRowSettings& settings, IGridReport* report = nullptr);
TGridStorageResult LoadGridFromProject(int32_t projectId, THeightGrid& grid, TGridRowSettings& settings,
                                       IGridReport* report = nullptr);

// The blob of a grid and a grid filled from a blob (the routines above use
// them; RowDone(row) runs after each grid row).
QByteArray EncodeHeightGrid(const THeightGrid& grid, const std::function<void(int32_t)>& rowDone = {});
TGridBlobDecode DecodeHeightGrid(const QByteArray& blob, THeightGrid& grid,
                                 const std::function<void(int32_t)>& rowDone = {});

} // namespace o4
