/*
 * Moves the editor's height grid between memory and the project's row in tblGrid. Save encodes
 * every point into a row-major blob, then writes the sizes, spacing, height range, georeference,
 * display grid and blob in one edit and post. Load reads the row header and the blob first, then
 * reuses or resizes the grid, copies the header fields and decodes the blob into the column-major
 * grid. Both go through OnProjectRow, which takes the shared busy flag and locates the project's
 * row. Progress and event pumping happen once per grid row through TRowProgress. The overloads
 * without a table open their own cursor filtered to the project.
 */
#include "heightfield/formats/GridStorage.h"

#include "common/DelphiMath.h"
#include "common/EventPump.h"
#include "common/GridBlobParallel.h"
#include "common/GridRowHeader.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"

#include <algorithm>
#include <optional>

namespace o4 {

// Heights pass between the blob and TGridPoint unchanged, so the two markers must be equal or a
// point without height would come back from a save and load as a real height.
static_assert(GridBlobNullHeight == GRID_NULL_HEIGHT, "the blob and the grid agree on a point without height");

namespace {

// Save and load share one flag: neither may start inside the other's pumping.
bool g_busy = false;

const QString BlobColumn = QStringLiteral("blobLandscapeGrid");

// Progress after row Row of Rows, as the status bar shows it (never 100), and a pump.
class TRowProgress {
public:
    // Both the constructor and the destructor set progress to 0, so the bar starts at zero and is
    // reset even when encoding or decoding throws.
    TRowProgress(IGridReport* report, int32_t rows) : m_report(report), m_rows(rows) { Clear(); }
    ~TRowProgress() { Clear(); }
    TRowProgress(const TRowProgress&) = delete;
    TRowProgress& operator=(const TRowProgress&) = delete;
    void operator()(int32_t row) const {
        // Row is the index of the row just finished, so with 200 rows row 0 shows 0 and row 199
        // shows Trunc32(199 / 200 * 100) = 99.
        if (m_report) m_report->Progress(Trunc32(double(row) / m_rows * 100));
        TEventPump::Pump();
    }

private:
    void Clear() const {
        if (m_report) m_report->Progress(0);
    }
    IGridReport* m_report;
    int32_t m_rows;
};

void ShowRowMissing(IGridReport* report) {
    // The same text that the NoRow status stands for in the header.
    if (report) report->Message(QString::fromLatin1(GridRowMissingText));
}

void ReportFailure(IGridReport* report, const QString& code, const QString& place, const QString& description) {
    // Without a report the failure still reaches the global error report rather than being
    // dropped.
    if (report) report->Error(code, place, description);
    else ReportError(code, place, description);
}

bool LocateProject(o4db::TffTable& table, int32_t projectId) {
    // A cursor is opened on first use; Locate fails when no row has this TID, which callers turn
    // into NoRow.
    if (!table.Active()) table.Open();
    return table.Locate(QStringLiteral("TID"), projectId);
}

// A cursor on tblGrid showing the project's row only.
void FilterToProject(o4db::TffTable& table, int32_t projectId) {
    // Applied before Open, so the cursor never shows the rows of other projects.
    table.SetFilter(QStringLiteral("TID = %1").arg(projectId));
    table.SetFiltered(true);
    table.Open();
}

// Runs Work(result) on the project's current row unless save or load is already
// running or the project has no row.
template <class Work>
TGridStorageResult OnProjectRow(o4db::TffTable& table, int32_t projectId, IGridReport* report, Work&& work) {
    TGridStorageResult result;
    // When g_busy is already set the guard tests false and the call returns Busy before the table
    // or grid is touched; the guard is held for the whole of Work, which pumps events.
    TReentryGuard guard(g_busy);
    if (!guard) {
        result.Status = TGridStorageStatus::Busy;
        return result;
    }
    if (!LocateProject(table, projectId)) {
        ShowRowMissing(report);
        // Resets the bar so no earlier progress stays on show.
        if (report) report->Progress(0);
        result.Status = TGridStorageStatus::NoRow;
        return result;
    }
    work(result);
    return result;
}

} // namespace

QByteArray EncodeHeightGrid(const THeightGrid& grid, const std::function<void(int32_t)>& rowDone) {
    const int32_t columns = grid.NetSizeX();
    const int32_t rows = grid.NetSizeY();
    // An empty grid gives an empty blob, before any buffer is made or RowDone runs.
    if (grid.IsEmpty()) return QByteArray();
    QByteArray blob = NewGridBlobBuffer(GridBlobSize(columns, rows));
    char* out = blob.data();
    const TGridPoint* base = grid.ColumnData(0); // point (c, r) is base[c * rows + r]
    // The grid is column-major and the blob row-major: tiles of columns keep
    // both sides in cache, and run on every core.
    ForGridBands(
        columns, rows,
        [&](int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
            for (int32_t r = r0; r < r1; ++r) {
                // Dest starts at column c0 of row r in the blob and advances one point per column,
                // so each band writes one contiguous run of its row.
                char* dest = out + GridBlobOffset(columns, c0, r);
                for (int32_t c = c0; c < c1; ++c, dest += GridBlobPointSize) {
                    // Column-major index: with 3 rows, point (2, 1) is base[2 * 3 + 1] = base[7].
                    const TGridPoint& p = base[size_t(c) * rows + r];
                    WriteGridBlobPoint(dest, p.Height, p.Water);
                }
            }
        },
        [&rowDone](int32_t r) {
            if (rowDone) rowDone(r);
        });
    return blob;
}

TGridBlobDecode DecodeHeightGrid(const QByteArray& blob, THeightGrid& grid,
                                 const std::function<void(int32_t)>& rowDone) {
    // The sizes come from the grid, not the blob, so the caller must size the grid before
    // decoding.
    const int32_t columns = grid.NetSizeX();
    const int32_t rows = grid.NetSizeY();
    TGridPoint* base = grid.IsEmpty() ? nullptr : grid.ColumnData(0);
    return DecodeGridBlobParallel(
        blob, columns, rows,
        [base, rows](int32_t c, int32_t r, double height, bool water) {
            TGridPoint& p = base[size_t(c) * rows + r];
            p.Height = height;
            p.Water = water;
        },
        [&rowDone](int32_t r) {
            if (rowDone) rowDone(r);
        });
}

TGridStorageResult SaveGridToProject(o4db::TffTable& table, int32_t projectId, const THeightGrid& grid,
                                     const TGridRowSettings& settings, IGridReport* report) {
    return OnProjectRow(table, projectId, report, [&](TGridStorageResult& result) {
        QByteArray blob;
        {
            // Scoped so its destructor puts the bar back to 0 before the database write begins.
            TRowProgress progress(report, grid.NetSizeY());
            blob = EncodeHeightGrid(grid, std::ref(progress));
        }
        // Pumping may have moved the cursor.
        if (table.FieldByName(QStringLiteral("TID")).AsInteger() != projectId && !LocateProject(table, projectId)) {
            ShowRowMissing(report);
            result.Status = TGridStorageStatus::NoRow;
            return;
        }

        // Sizes and blob go in one update; inside the caller's transaction when it has one.
        o4db::TffDatabase& db = table.Database();
        std::optional<o4db::TffTransaction> transaction;
        // A transaction is opened here only when none runs; otherwise the caller's commit or
        // rollback decides the outcome.
        if (!db.InTransaction()) transaction.emplace(db);
        try {
            table.Edit();
            auto set = [&table](const char* name, double value) {
                table.FieldByName(QString::fromLatin1(name)).SetAsFloat(value);
            };
            table.FieldByName(QStringLiteral("intNetSizeX")).SetAsInteger(grid.NetSizeX());
            table.FieldByName(QStringLiteral("intNetSizeY")).SetAsInteger(grid.NetSizeY());
            set("dblWorldSizeX", grid.WorldSizeX);
            set("dblWorldSizeY", grid.WorldSizeY);
            set("dblWorldSampleX", grid.SpacingX);
            set("dblWorldSampleY", grid.SpacingY);
            set("dblMaxHeight", grid.MaxHeight);
            set("dblMinHeight", grid.MinHeight);
            set("dblVerticalScale", settings.VerticalScale);
            set("dblGeoRefTopLeftX", grid.GeoRefTopLeftX);
            set("dblGeoRefTopLeftY", grid.GeoRefTopLeftY);
            set("dblGeoRefBottomRightX", grid.GeoRefBottomRightX);
            set("dblGeoRefBottomRightY", grid.GeoRefBottomRightY);
            set("dblGridMeshOffsetX", grid.GridMeshOffsetX);
            set("dblGridMeshOffsetY", grid.GridMeshOffsetY);
            set("dblGridMeshSize", grid.GridMeshSize);
            table.FieldByName(BlobColumn).SetAsBytes(blob);
            table.Post();
            if (transaction) transaction->Commit();
        } catch (...) {
            // Cancel drops the pending edit so the cursor is back in browse state; the rethrow
            // passes the database error to the caller.
            table.Cancel();
            throw;
        }
    });
}

TGridStorageResult SaveGridToProject(int32_t projectId, const THeightGrid& grid, const TGridRowSettings& settings,
                                     IGridReport* report) {
    o4db::TffTable table(QStringLiteral("tblGrid"));
    FilterToProject(table, projectId);
    return SaveGridToProject(table, projectId, grid, settings, report);
}

TGridStorageResult LoadGridFromProject(o4db::TffTable& table, int32_t projectId, THeightGrid& grid,
                                       TGridRowSettings& settings, IGridReport* report) {
    return OnProjectRow(table, projectId, report, [&](TGridStorageResult& result) {
        // Everything is read before the grid changes, so a database error keeps the old grid.
        const TGridRowHeader head = ReadGridRowHeader(table);
        const int32_t columns = head.Columns, rows = head.Rows;
        // Set before the size check, so a NotCreated result still tells the caller which sizes the
        // row held.
        result.StoredColumns = columns;
        result.StoredRows = rows;
        const QByteArray blob = table.FieldByName(BlobColumn).AsBytes();

        // A grid of the same size is overwritten in place: every point is decoded.
        if (columns == grid.NetSizeX() && rows == grid.NetSizeY()) grid.ClearUndoList();
        else if (!grid.SetGridSize(columns, rows)) {
            // Returns before any header field is copied, so grid spacing, range and settings stay
            // as they were.
            ReportFailure(report, QStringLiteral("E1108"), QStringLiteral("TFo3LandformMain.SetGridSize"),
                          QStringLiteral("No grid of %1 x %2 points").arg(columns).arg(rows));
            if (report) report->Progress(0);
            result.Status = TGridStorageStatus::NotCreated;
            return;
        }
        // Both spacings take the single header spacing; UpdateWorldSize then derives the world
        // size from it instead of reading the stored world sizes.
        grid.SpacingX = head.Spacing;
        grid.SpacingY = head.Spacing;
        grid.UpdateWorldSize();
        grid.MinHeight = head.MinHeight;
        grid.MaxHeight = head.MaxHeight;
        grid.GeoRefTopLeftX = head.GeoRefTopLeftX;
        grid.GeoRefTopLeftY = head.GeoRefTopLeftY;
        grid.GeoRefBottomRightX = head.GeoRefBottomRightX;
        grid.GeoRefBottomRightY = head.GeoRefBottomRightY;
        settings.VerticalScale = head.VerticalScale;
        grid.GridMeshOffsetX = head.GridMeshOffsetX;
        grid.GridMeshOffsetY = head.GridMeshOffsetY;
        grid.GridMeshSize = head.GridMeshSize;
        settings.ShowGrid = false;

        TRowProgress progress(report, rows);
        // Result.Blob tells the caller how many points the blob held against how many the grid
        // expected.
        result.Blob = DecodeHeightGrid(blob, grid, std::ref(progress));
    });
}

TGridStorageResult LoadGridFromProject(int32_t projectId, THeightGrid& grid, TGridRowSettings& settings,
                                       IGridReport* report) {
    o4db::TffTable table(QStringLiteral("tblGrid"));
    FilterToProject(table, projectId);
    return LoadGridFromProject(table, projectId, grid, settings, report);
}

} // namespace o4
