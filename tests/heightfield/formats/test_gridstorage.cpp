// Saving the editor's grid into the project's tblGrid row and loading it back:
// the stored bytes, short and long blobs, a project without a row, a refused
// write, event pumping and re-entry.
#include "common/Parallel.h"
#include "common/dglerror.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/map/HeightGrid.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "tests/support/DbFaults.h"
#include "tests/support/DbRows.h"

#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

using namespace o4;

namespace {

// Every fixture test starts with a grid row for this project.
constexpr int32_t ProjectId = 5;

// Collects every progress percent, message and error that the storage routines report. OnProgress
// lets a test run its own code inside each progress call.
class TRecordingReport : public IGridReport {
public:
    void Progress(int percent) override {
        Percents.push_back(percent);
        if (OnProgress) OnProgress();
    }
    void Message(const QString& text) override { Messages << text; }
    void Error(const QString& code, const QString& place, const QString& description) override {
        Errors.push_back({code, place, description});
    }
    std::vector<int> Percents;
    QStringList Messages;
    std::vector<TErrorReport> Errors;
    std::function<void()> OnProgress;
};

// The blob written out independently of the codec: rows outer, columns inner,
// little-endian double then one water byte.
QByteArray HandBuiltBlob(const THeightGrid& g) {
    // Each point takes 9 bytes, so a 5 by 3 grid gives 135 bytes.
    QByteArray out;
    for (int32_t r = 0; r < g.NetSizeY(); ++r)
        for (int32_t c = 0; c < g.NetSizeX(); ++c) {
            // bit_cast keeps the double's exact bits, the null height's included, and the
            // conversion fixes little-endian order on any host.
            const quint64 bits = qToLittleEndian(std::bit_cast<quint64>(g.At(c, r).Height));
            out.append(reinterpret_cast<const char*>(&bits), 8);
            out.append(char(g.At(c, r).Water ? 1 : 0));
        }
    return out;
}

// 5 columns x 3 rows, the two spacings different, with water and null points.
THeightGrid SampleGrid() {
    THeightGrid g;
    EXPECT_TRUE(g.SetGridSize(5, 3));
    for (int32_t c = 0; c < 5; ++c)
        for (int32_t r = 0; r < 3; ++r) {
            // For example, (2, 1) gets 3 * 10.25 - 3.5 = 27.25.
            g.At(c, r).Height = (c + 1) * 10.25 - r * 3.5;
            // Water is set where (c + r) % 3 == 0, so (1, 2) ends up both null and water.
            g.At(c, r).Water = (c + r) % 3 == 0;
        }
    g.At(1, 2).Height = GRID_NULL_HEIGHT;
    g.At(4, 0).Height = GRID_NULL_HEIGHT;
    // (4, 0) is null with water set, so a round trip must keep the water on null points too.
    g.At(4, 0).Water = true;
    g.SpacingX = 10.0;
    g.SpacingY = 25.0;
    g.UpdateWorldSize();
    g.MinHeight = -7.0;
    g.MaxHeight = 51.25;
    // The georeference spans 40 by 50, the same as (5 - 1) * 10 by (3 - 1) * 25.
    g.GeoRefTopLeftX = 1000.5;
    g.GeoRefTopLeftY = 2000.25;
    g.GeoRefBottomRightX = 1040.5;
    g.GeoRefBottomRightY = 1950.25;
    g.GridMeshSize = 12.5;
    g.GridMeshOffsetX = 3.0;
    g.GridMeshOffsetY = 4.0;
    return g;
}

// These are the contents of the fixture's stored row: 2 by 2 points, one water point, spacing 5.
THeightGrid SmallGrid() {
    THeightGrid g;
    EXPECT_TRUE(g.SetGridSize(2, 2));
    g.At(0, 0).Height = 1.0;
    g.At(1, 1).Height = 2.0;
    g.At(1, 0).Water = true;
    g.SpacingX = g.SpacingY = 5.0;
    g.UpdateWorldSize();
    return g;
}

void ExpectSamePoints(const THeightGrid& a, const THeightGrid& b) {
    ASSERT_EQ(a.NetSizeX(), b.NetSizeX());
    ASSERT_EQ(a.NetSizeY(), b.NetSizeY());
    for (int32_t c = 0; c < a.NetSizeX(); ++c)
        for (int32_t r = 0; r < a.NetSizeY(); ++r) {
            EXPECT_EQ(a.At(c, r).Height, b.At(c, r).Height) << c << "," << r;
            EXPECT_EQ(a.At(c, r).Water, b.At(c, r).Water) << c << "," << r;
        }
}

// The stored row of a project, read through a cursor of its own.
struct TStoredRow {
    bool Found = false;
    int32_t SizeX = 0, SizeY = 0, PreviewMeshSize = 0;
    QByteArray Blob;
    // std::map::at throws std::out_of_range for a column that was not read.
    double Value(const char* column) const { return Values.at(QString::fromLatin1(column)); }
    std::map<QString, double> Values;
};

// Reads through its own query, so the checks see what is stored regardless of any table a test
// holds open.
TStoredRow ReadRow(int32_t tid) {
    o4db::TffQuery q(QStringLiteral("select * from tblGrid where TID = :t"));
    q.ParamByName(QStringLiteral("t")).SetAsInteger(tid);
    q.Open();
    TStoredRow row;
    // A missing row leaves Found false and all sizes at 0.
    if (q.IsEmpty()) return row;
    row.Found = true;
    row.SizeX = q.FieldByName(QStringLiteral("intNetSizeX")).AsInteger();
    row.SizeY = q.FieldByName(QStringLiteral("intNetSizeY")).AsInteger();
    row.PreviewMeshSize = q.FieldByName(QStringLiteral("intPreviewMeshSize")).AsInteger();
    row.Blob = q.FieldByName(QStringLiteral("blobLandscapeGrid")).AsBytes();
    // Every column whose name starts with dbl is kept, whatever else the row holds.
    for (const QString& name : q.FieldNames())
        if (name.startsWith(QLatin1String("dbl"))) row.Values[name] = q.FieldByName(name).AsFloat();
    return row;
}

// A row for the project with the given sizes and blob.
void WriteRow(int32_t tid, int32_t sizeX, int32_t sizeY, const QByteArray& blob) {
    o4db::TffTable t(QStringLiteral("tblGrid"));
    t.Open();
    // An existing row is edited. Otherwise the project is added first and then a new row is
    // appended for it.
    if (t.Locate(QStringLiteral("TID"), tid)) t.Edit();
    else {
        o4test::AddProject(tid);
        t.Append();
        t.FieldByName(QStringLiteral("TID")).SetAsInteger(tid);
    }
    t.FieldByName(QStringLiteral("intNetSizeX")).SetAsInteger(sizeX);
    t.FieldByName(QStringLiteral("intNetSizeY")).SetAsInteger(sizeY);
    // The fixed values 7, 8 and 77 let tests see whether a save or load touched these columns.
    t.FieldByName(QStringLiteral("dblWorldSampleX")).SetAsFloat(7.0);
    t.FieldByName(QStringLiteral("dblWorldSampleY")).SetAsFloat(8.0);
    t.FieldByName(QStringLiteral("intPreviewMeshSize")).SetAsInteger(77);
    t.FieldByName(QStringLiteral("blobLandscapeGrid")).SetAsBytes(blob);
    t.Post();
}

class GridStorage : public ::testing::Test {
protected:
    // Each test starts with project 5 holding the small 2 by 2 grid.
    void SetUp() override { WriteRow(ProjectId, 2, 2, HandBuiltBlob(SmallGrid())); }
};

} // namespace

TEST_F(GridStorage, RoundTripStoresTheExactBlobAndEveryColumn) {
    const THeightGrid grid = SampleGrid();
    TRecordingReport report;
    bool timerRan = false;
    bool timerRanDuringSave = false;
    // A zero-delay timer runs only once pending events are processed. OnProgress records whether
    // it had run by some progress call during the save.
    QTimer::singleShot(0, [&] { timerRan = true; });
    report.OnProgress = [&] { timerRanDuringSave = timerRanDuringSave || timerRan; };
    // The settings give a vertical scale of 2.5 with the display grid shown.
    const TGridStorageResult saved = SaveGridToProject(ProjectId, grid, TGridRowSettings{2.5, true}, &report);
    ASSERT_EQ(saved.Status, TGridStorageStatus::Done);
    EXPECT_TRUE(timerRanDuringSave) << "pending events are processed while saving";
    EXPECT_EQ(report.Percents, (std::vector<int>{0, 0, 33, 66, 0})) << "never 100, cleared at both ends";
    EXPECT_TRUE(report.Messages.isEmpty());

    const TStoredRow row = ReadRow(ProjectId);
    ASSERT_TRUE(row.Found);
    EXPECT_EQ(row.Blob.size(), 5 * 3 * 9);
    EXPECT_EQ(row.Blob.toHex(), HandBuiltBlob(grid).toHex());
    // GridBlobOffset must land on column 2 of row 1, the record at (1 * 5 + 2) * 9 = 63.
    EXPECT_EQ(row.Blob.mid(int(GridBlobOffset(5, 2, 1)), 9), HandBuiltBlob(grid).mid((1 * 5 + 2) * 9, 9));
    EXPECT_EQ(row.SizeX, 5);
    EXPECT_EQ(row.SizeY, 3);
    EXPECT_EQ(row.PreviewMeshSize, 77) << "not written here";
    // The stored world size comes from the grid's own spacings: (5 - 1) * 10 = 40 and (3 - 1) * 25
    // = 50.
    const std::vector<std::pair<const char*, double>> columns = {
        {"dblWorldSizeX", 40.0},          {"dblWorldSizeY", 50.0},        {"dblWorldSampleX", 10.0},
        {"dblWorldSampleY", 25.0},        {"dblMaxHeight", 51.25},        {"dblMinHeight", -7.0},
        {"dblVerticalScale", 2.5},        {"dblGeoRefTopLeftX", 1000.5},  {"dblGeoRefTopLeftY", 2000.25},
        {"dblGeoRefBottomRightX", 1040.5}, {"dblGeoRefBottomRightY", 1950.25}, {"dblGridMeshSize", 12.5},
        {"dblGridMeshOffsetX", 3.0},      {"dblGridMeshOffsetY", 4.0}};
    for (const auto& [name, value] : columns) EXPECT_EQ(row.Value(name), value) << name;

    THeightGrid loaded = SmallGrid();
    // An undo entry exists before the load, and the load must clear it.
    loaded.AddUndoList({0, 0, 1.0});
    TGridRowSettings settings{9.0, true};
    TRecordingReport loadReport;
    const TGridStorageResult result = LoadGridFromProject(ProjectId, loaded, settings, &loadReport);
    ASSERT_EQ(result.Status, TGridStorageStatus::Done);
    EXPECT_TRUE(result.Blob.Complete());
    ExpectSamePoints(loaded, grid);
    // The load uses the row's dblWorldSampleY of 25 for both spacings. World size X therefore
    // becomes (5 - 1) * 25 = 100 rather than the 40 that was saved.
    EXPECT_EQ(loaded.SpacingX, 25.0) << "the row spacing serves both directions";
    EXPECT_EQ(loaded.SpacingY, 25.0);
    EXPECT_EQ(loaded.WorldSizeX, 100.0);
    EXPECT_EQ(loaded.WorldSizeY, 50.0);
    EXPECT_EQ(loaded.MinHeight, -7.0);
    EXPECT_EQ(loaded.MaxHeight, 51.25);
    EXPECT_EQ(loaded.GeoRefTopLeftX, 1000.5);
    EXPECT_EQ(loaded.GeoRefTopLeftY, 2000.25);
    EXPECT_EQ(loaded.GeoRefBottomRightX, 1040.5);
    EXPECT_EQ(loaded.GeoRefBottomRightY, 1950.25);
    EXPECT_EQ(loaded.GridMeshSize, 12.5);
    EXPECT_EQ(loaded.GridMeshOffsetX, 3.0);
    EXPECT_EQ(loaded.GridMeshOffsetY, 4.0);
    // The vertical scale comes from the row and replaces the caller's 9.0.
    EXPECT_EQ(settings.VerticalScale, 2.5);
    EXPECT_FALSE(settings.ShowGrid) << "the display grid stays hidden after a load";
    EXPECT_TRUE(loaded.UndoList().empty());
    EXPECT_EQ(loadReport.Percents, (std::vector<int>{0, 0, 33, 66, 0}));
}

TEST_F(GridStorage, BlobOfTheWrongLengthLoadsWithoutReadingPastItsEnd) {
    THeightGrid source;
    ASSERT_TRUE(source.SetGridSize(4, 3));
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 3; ++r) source.At(c, r) = {c * 100.0 + r, (c + r) % 2 == 1};
    const QByteArray full = HandBuiltBlob(source);
    struct TCase {
        const char* Name;
        QByteArray Blob;
        // The number of complete 9-byte records the load is expected to read.
        int64_t Sound;
    };
    const std::vector<TCase> cases = {
        {"five records and the start of a sixth", full.left(5 * 9 + 4), 5},
        {"one row exactly", full.left(4 * 9), 4},
        {"empty", QByteArray(), 0},
        {"longer: the rest ignored", full + QByteArray(100, '\x55'), 12},
    };
    // 5 * 9 + 4 = 49 bytes give 5 whole records, and the 4 trailing bytes are ignored. 36 bytes
    // are exactly row 0, an empty blob gives 0 records, and bytes past the 12th record are
    // ignored.
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        WriteRow(ProjectId, 4, 3, tc.Blob);
        // The target starts as the 5 by 3 sample, so the load must resize it to the row's 4 by 3.
        THeightGrid grid = SampleGrid();
        TGridRowSettings settings;
        const TGridStorageResult result = LoadGridFromProject(ProjectId, grid, settings);
        ASSERT_EQ(result.Status, TGridStorageStatus::Done);
        EXPECT_EQ(result.Blob.Expected, 12);
        EXPECT_EQ(result.Blob.Sound, tc.Sound);
        ASSERT_EQ(grid.NetSizeX(), 4);
        ASSERT_EQ(grid.NetSizeY(), 3);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 4; ++c) {
                // Records fill the grid row by row, so Sound 5 covers all of row 0 and column 0 of
                // row 1. Every other point must get the null height and no water.
                const bool read = r * 4 + c < tc.Sound;
                EXPECT_EQ(grid.At(c, r).Height, read ? source.At(c, r).Height : GRID_NULL_HEIGHT) << c << "," << r;
                EXPECT_EQ(grid.At(c, r).Water, read && source.At(c, r).Water) << c << "," << r;
            }
        // The spacing is the row's dblWorldSampleY of 8.0, so world size X is (4 - 1) * 8 = 24.
        EXPECT_EQ(grid.SpacingX, 8.0);
        EXPECT_EQ(grid.WorldSizeX, 24.0);
    }
}

TEST_F(GridStorage, ProjectWithoutRowShowsTheMessageAndChangesNothing) {
    const TStoredRow before = ReadRow(ProjectId);
    TRecordingReport report;
    const THeightGrid sample = SampleGrid();
    // Project 99 has no row, so the save stops with NoRow and its message.
    EXPECT_EQ(SaveGridToProject(99, sample, {}, &report).Status, TGridStorageStatus::NoRow);
    EXPECT_EQ(report.Messages, QStringList{"Unable to locate grid data for this project"});
    EXPECT_FALSE(ReadRow(99).Found);
    // The save to 99 must not touch project 5's row.
    EXPECT_EQ(ReadRow(ProjectId).Blob, before.Blob);

    THeightGrid grid = SampleGrid();
    TGridRowSettings settings{3.0, true};
    EXPECT_EQ(LoadGridFromProject(99, grid, settings, &report).Status, TGridStorageStatus::NoRow);
    EXPECT_EQ(report.Messages.size(), 2);
    // A failed load leaves the grid, its spacing and the settings exactly as they were.
    ExpectSamePoints(grid, sample);
    EXPECT_EQ(grid.SpacingX, 10.0);
    EXPECT_EQ(settings.VerticalScale, 3.0);
    EXPECT_TRUE(settings.ShowGrid);
    EXPECT_EQ(report.Percents.back(), 0);

    // This is the overload that takes the caller's table; the test has not opened it.
    o4db::TffTable all(QStringLiteral("tblGrid"));
    EXPECT_EQ(SaveGridToProject(all, 99, sample, {}, &report).Status, TGridStorageStatus::NoRow);
    EXPECT_EQ(report.Messages.size(), 3);
}

TEST_F(GridStorage, RowSizesThatGiveNoGridKeepTheGrid) {
    // A negative column count cannot make a grid, whatever the blob holds.
    WriteRow(ProjectId, -4, 3, QByteArray(200, '\0'));
    THeightGrid grid = SampleGrid();
    TGridRowSettings settings{3.0, true};
    TRecordingReport report;
    // The load returns NotCreated and reports E1108 once, and the grid and settings stay
    // unchanged.
    EXPECT_EQ(LoadGridFromProject(ProjectId, grid, settings, &report).Status, TGridStorageStatus::NotCreated);
    ASSERT_EQ(report.Errors.size(), 1u);
    EXPECT_EQ(report.Errors[0].Code, "E1108");
    ExpectSamePoints(grid, SampleGrid());
    EXPECT_EQ(grid.SpacingX, 10.0);
    EXPECT_EQ(settings.VerticalScale, 3.0);
}

TEST_F(GridStorage, RefusedWriteLeavesTheOldRowAndTheCursorUsable) {
    const TStoredRow before = ReadRow(ProjectId);
    struct TRefusal {
        const char* When;
        const char* Event;
        const char* Message;
    };
    const std::vector<TRefusal> triggers = {
        {"before", "update", "refused"},
        {"before", "update of blobLandscapeGrid", "no blob"},
        {"after", "update of intNetSizeY", "no size"},
    };
    // This is the overload with a table the caller keeps open over all projects' rows.
    o4db::TffTable table(QStringLiteral("tblGrid")); // all projects' rows, the editor's way
    table.Open();
    const THeightGrid grid = SampleGrid();
    for (const TRefusal& trigger : triggers) {
        SCOPED_TRACE(trigger.Event);
        // Each entry makes statements on tblGrid fail with its message: before an update, before
        // an update touching the blob, or after an update touching intNetSizeY.
        o4test::RefuseStatements("refuse", trigger.When, trigger.Event, "tblGrid", trigger.Message);
        TRecordingReport report;
        EXPECT_THROW(SaveGridToProject(table, ProjectId, grid, {}, &report), o4db::EDatabaseError);
        // After the throw the table is back in browse state, no transaction is left open and
        // progress ends at 0.
        EXPECT_EQ(table.State(), o4db::TDataSetState::dsBrowse);
        EXPECT_FALSE(o4db::Session().Database().InTransaction());
        EXPECT_EQ(report.Percents.back(), 0);
        const TStoredRow after = ReadRow(ProjectId);
        // The old sizes survive even when the failure comes after intNetSizeY was updated, so the
        // whole save is undone.
        EXPECT_EQ(after.SizeX, 2);
        EXPECT_EQ(after.SizeY, 2);
        EXPECT_EQ(after.Blob, before.Blob);
        // 8.0 is WriteRow's value, so the failed save's spacing of 25 did not stick either.
        EXPECT_EQ(after.Value("dblWorldSampleY"), 8.0);
        o4test::DropRefusal("refuse", "tblGrid");
    }
    // Once the last refusal is dropped, the same open table saves normally.
    EXPECT_EQ(SaveGridToProject(table, ProjectId, grid, {}).Status, TGridStorageStatus::Done);
    EXPECT_EQ(ReadRow(ProjectId).Blob, HandBuiltBlob(grid));
    EXPECT_EQ(ReadRow(ProjectId).SizeX, 5);
}

TEST_F(GridStorage, SaveInsideTheCallersTransactionIsUndoneWithIt) {
    const TStoredRow before = ReadRow(ProjectId);
    o4db::TffTable table(QStringLiteral("tblGrid"));
    {
        // This is the caller's transaction. The block ends without a commit, and afterwards the
        // row reads as it was before the save.
        o4db::TffTransaction transaction;
        EXPECT_EQ(SaveGridToProject(table, ProjectId, SampleGrid(), {}).Status, TGridStorageStatus::Done);
        EXPECT_TRUE(o4db::Session().Database().InTransaction()) << "the caller's transaction stays open";
    }
    EXPECT_EQ(ReadRow(ProjectId).Blob, before.Blob);
    EXPECT_EQ(ReadRow(ProjectId).SizeX, 2);
}

TEST_F(GridStorage, NeitherRoutineStartsInsideTheOther) {
    const THeightGrid grid = SampleGrid();
    std::vector<TGridStorageStatus> inner;
    TRecordingReport report;
    // At each progress call of the outer save and load, the callback tries a nested save and a
    // nested load.
    report.OnProgress = [&] {
        THeightGrid other;
        TGridRowSettings settings;
        inner.push_back(SaveGridToProject(ProjectId, other, settings).Status);
        inner.push_back(LoadGridFromProject(ProjectId, other, settings).Status);
        // Busy calls leave the target grid untouched, so `other` stays empty.
        EXPECT_TRUE(other.IsEmpty());
    };
    EXPECT_EQ(SaveGridToProject(ProjectId, grid, {}, &report).Status, TGridStorageStatus::Done);
    THeightGrid loaded;
    TGridRowSettings settings;
    EXPECT_EQ(LoadGridFromProject(ProjectId, loaded, settings, &report).Status, TGridStorageStatus::Done);
    // This proves the callback ran at least once, so the Busy checks below are not vacuous.
    ASSERT_FALSE(inner.empty());
    for (TGridStorageStatus s : inner) EXPECT_EQ(s, TGridStorageStatus::Busy);
    ExpectSamePoints(loaded, grid);
    // Afterwards both run again.
    report.OnProgress = nullptr;
    // Once the outer calls return, the next load runs normally.
    EXPECT_EQ(LoadGridFromProject(ProjectId, loaded, settings, &report).Status, TGridStorageStatus::Done);
}

TEST_F(GridStorage, TallGridAndLoadIntoAGridOfTheSameSize) {
    // 19 rows: more than one band of rows, the last one partial.
    THeightGrid grid;
    ASSERT_TRUE(grid.SetGridSize(7, 19));
    for (int32_t c = 0; c < 7; ++c)
        for (int32_t r = 0; r < 19; ++r) grid.At(c, r) = {c * 1000.0 + r, (c * r) % 4 == 1};
    grid.SpacingX = grid.SpacingY = 2.0;
    std::vector<int32_t> rows;
    // The callback receives each row index once, in order, and the blob matches the hand-built
    // bytes.
    EXPECT_EQ(EncodeHeightGrid(grid, [&rows](int32_t r) { rows.push_back(r); }).toHex(), HandBuiltBlob(grid).toHex());
    ASSERT_EQ(rows.size(), 19u);
    for (int32_t r = 0; r < 19; ++r) EXPECT_EQ(rows[size_t(r)], r);

    ASSERT_EQ(SaveGridToProject(ProjectId, grid, {}).Status, TGridStorageStatus::Done);
    EXPECT_EQ(ReadRow(ProjectId).Blob, HandBuiltBlob(grid));

    THeightGrid same;
    ASSERT_TRUE(same.SetGridSize(7, 19));
    for (int32_t c = 0; c < 7; ++c)
        for (int32_t r = 0; r < 19; ++r) same.At(c, r) = {-5.0, true};
    // The undo entry must be gone after the load, even though the grid size does not change.
    same.AddUndoList({1, 1, 3.0});
    TGridRowSettings settings;
    ASSERT_EQ(LoadGridFromProject(ProjectId, same, settings).Status, TGridStorageStatus::Done);
    ExpectSamePoints(same, grid);
    EXPECT_TRUE(same.UndoList().empty());

    // A short blob into a grid of the same size: the points it lacks lose their old values.
    WriteRow(ProjectId, 7, 19, HandBuiltBlob(grid).left(10 * 9));
    for (int32_t c = 0; c < 7; ++c)
        for (int32_t r = 0; r < 19; ++r) same.At(c, r) = {-5.0, true};
    EXPECT_EQ(LoadGridFromProject(ProjectId, same, settings).Blob.Sound, 10);
    // (2, 1) is record 1 * 7 + 2 = 9, inside the 10. (3, 1) is record 10, the first one missing.
    EXPECT_EQ(same.At(2, 1).Height, grid.At(2, 1).Height);
    EXPECT_EQ(same.At(3, 1).Height, GRID_NULL_HEIGHT);
    EXPECT_FALSE(same.At(3, 1).Water);
    EXPECT_EQ(same.At(6, 18).Height, GRID_NULL_HEIGHT);
}

// A grid of several bands encodes and decodes the same on every core as on
// one thread, random and terraced heights alike.
TEST(GridBlobCodec, EveryCoreEqualsOneThread) {
    THeightGrid grid;
    ASSERT_TRUE(grid.SetGridSize(1301, 1700));
    uint64_t seed = 3;
    for (int32_t c = 0; c < 1301; ++c)
        for (int32_t r = 0; r < 1700; ++r) {
            // A 64-bit linear congruential step wrapping mod 2^64, so every run gets the same
            // points.
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            // Rows below 850 get pseudo-random heights up to 2^52 / 1e9 ≈ 4.5e6. The rest form
            // terraces of 0 to 400 in 8 by 8 blocks. About one point in 11 is water.
            grid.At(c, r) = {r < 850 ? double(seed >> 12) / 1e9 : double((c / 8 + r / 8) % 5 * 100), (seed >> 9) % 11 == 0};
        }
    const QByteArray expect = HandBuiltBlob(grid);
    // First one worker, then 0, which the heading treats as every core.
    for (int threads : {1, 0}) {
        SetWorkerCount(threads);
        std::vector<int32_t> rows;
        const QByteArray blob = EncodeHeightGrid(grid, [&rows](int32_t r) { rows.push_back(r); });
        // Both blobs are compared as plain bytes; each is 1301 * 1700 * 9 = 19,905,300 bytes long.
        EXPECT_TRUE(blob == expect) << threads;
        ASSERT_EQ(rows.size(), 1700u);
        for (int32_t r = 0; r < 1700; ++r) ASSERT_EQ(rows[size_t(r)], r);
        THeightGrid back;
        ASSERT_TRUE(back.SetGridSize(1301, 1700));
        EXPECT_TRUE(DecodeHeightGrid(blob, back).Complete());
        // Only every third column of every second row is checked, about one point in six.
        for (int32_t c = 0; c < 1301; c += 3)
            for (int32_t r = 0; r < 1700; r += 2) {
                ASSERT_EQ(back.At(c, r).Height, grid.At(c, r).Height) << c << " " << r;
                ASSERT_EQ(back.At(c, r).Water, grid.At(c, r).Water) << c << " " << r;
            }
    }
    // The worker count is left at 0 for the tests that follow.
    SetWorkerCount(0);
}
