// The grid blob codec and the project's grid row. The first byte is the
// column count and the second the row count (signed, so refused sizes come
// too), the third chooses the spacing and whether the grid already has the
// row's size; the rest is the blob. The codec must set every point once and
// never read past the blob; a row that loads must give a grid of its sizes,
// and saving it again must store the blob fitted to those sizes.
#include "common/GridBlob.h"
#include "fuzz/support/FuzzDatabase.h"
#include "fuzz/support/FuzzEnv.h"
#include "fuzz/support/FuzzSeeds.h"
#include "heightfield/formats/GridStorage.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"

#include <QCoreApplication>

#include <vector>

using namespace o4;
using o4fuzz::Check;

namespace {

constexpr int32_t ProjectId = 0; // the template project

void CheckCodec(const QByteArray& blob, int32_t columns, int32_t rows) {
    const TGridBlobDecode m = MeasureGridBlob(blob.size(), columns, rows);
    std::vector<uint8_t> seen(m.SizesValid ? size_t(m.Expected) : 0);
    int32_t lastRow = -1;
    const TGridBlobDecode d = DecodeGridBlob(
        blob, columns, rows,
        [&](int32_t c, int32_t r, double, bool) {
            Check(c >= 0 && c < columns && r >= 0 && r < rows);
            Check(++seen[size_t(int64_t(r) * columns + c)] == 1);
        },
        [&](int32_t r) { Check(r == ++lastRow); });
    Check(d.SizesValid == m.SizesValid && d.Sound == m.Sound && d.ExtraBytes == m.ExtraBytes);
    for (uint8_t s : seen) Check(s == 1);
    if (!m.SizesValid) return;
    Check(m.Sound * GridBlobPointSize + m.ExtraBytes == blob.size());
    const QByteArray fitted = FitGridBlob(blob, columns, rows);
    Check(fitted.size() == GridBlobSize(columns, rows));
}

void OpenProjectRow(o4db::TffTable& row) {
    row.SetFilter(QStringLiteral("TID = %1").arg(ProjectId));
    row.SetFiltered(true);
    row.Open();
    Check(!row.IsEmpty());
}

// The blob a save writes for a grid loaded from Blob: the fitted records with
// the water flag as 0 or 1.
QByteArray SavedForm(const QByteArray& blob, int32_t columns, int32_t rows) {
    QByteArray out = FitGridBlob(blob, columns, rows);
    for (qsizetype i = 8; i < out.size(); i += GridBlobPointSize) out[i] = out[i] != 0 ? 1 : 0;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    o4fuzz::UsePrivateFolders();
    o4fuzz::Application<QCoreApplication>(argc, argv);
    o4fuzz::OpenProjectDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32_t columns = int8_t(data[0]), rows = int8_t(data[1]);
    const uint8_t choice = data[2];
    const QByteArray blob(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    CheckCodec(blob, columns, rows);

    o4db::TffTransaction rollback; // every input starts from the template's row
    {
        o4db::TffTable row(QStringLiteral("tblGrid"));
        OpenProjectRow(row);
        row.Edit();
        row.FieldByName(QStringLiteral("intNetSizeX")).SetAsInteger(columns);
        row.FieldByName(QStringLiteral("intNetSizeY")).SetAsInteger(rows);
        row.FieldByName(QStringLiteral("dblWorldSampleY")).SetAsFloat((choice >> 1) * 0.5);
        row.FieldByName(QStringLiteral("blobLandscapeGrid")).SetAsBytes(blob);
        row.Post();
    }
    THeightGrid grid;
    if ((choice & 1) && !grid.SetGridSize(columns, rows)) grid.SetGridSize(3, 2);
    TGridRowSettings settings;
    const TGridStorageResult loaded = LoadGridFromProject(ProjectId, grid, settings);
    o4fuzz::Accepted(loaded.Done());
    if (loaded.Status == TGridStorageStatus::NotCreated) {
        Check(!GridSizesAllowed(columns, rows));
        return 0;
    }
    Check(loaded.Done() && grid.NetSizeX() == columns && grid.NetSizeY() == rows && !settings.ShowGrid);
    Check(loaded.Blob.Sound == MeasureGridBlob(blob.size(), columns, rows).Sound);
    Check(SaveGridToProject(ProjectId, grid, settings).Done());
    o4db::TffTable row(QStringLiteral("tblGrid"));
    OpenProjectRow(row);
    Check(row.FieldByName(QStringLiteral("blobLandscapeGrid")).AsBytes() == SavedForm(blob, columns, rows));
    return 0;
}
