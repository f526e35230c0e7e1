#include "view3d/view/ViewGridRow.h"

#include "common/EventPump.h"
#include "common/GridBlobParallel.h"
#include "common/GridRowHeader.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"

namespace o4 {

bool LoadViewGrid(TViewScene& v, const o4db::TDataSet& grid, const QString& project, const QString& place,
                  const std::function<void(int)>& progress) {
    const TGridRowHeader head = ReadGridRowHeader(grid);
    const int32_t columns = head.Columns, rows = head.Rows;
    v.ViewReady = false;
    // The sizes go to the view only through SetGridSize, so the view never
    // claims a size its cells do not have.
    if (!v.SetGridSize({columns, rows})) {
        ReportDataError(QStringLiteral("E1001"), place, QStringLiteral("%1 x %2 points").arg(columns).arg(rows),
                        GridSizeUnreadableText(project, columns, rows));
        return false;
    }
    v.WorldSizeX = head.WorldSizeX();
    v.WorldSizeZ = head.WorldSizeY();
    v.SpacingX = v.SpacingZ = head.Spacing;
    v.MinHeight = head.MinHeight;
    v.MaxHeight = head.MaxHeight;
    v.GeoRefTopLeftX = head.GeoRefTopLeftX;
    v.GeoRefTopLeftY = head.GeoRefTopLeftY;
    v.GeoRefBottomRightX = head.GeoRefBottomRightX;
    v.GeoRefBottomRightY = head.GeoRefBottomRightY;
    // A georeference without extent on an axis falls back to the world size
    // (a symmetric one such as -500 .. 500 is kept).
    if (v.GeoRefBottomRightX - v.GeoRefTopLeftX == 0 || v.GeoRefBottomRightY - v.GeoRefTopLeftY == 0) {
        v.GeoRefTopLeftX = 0;
        v.GeoRefTopLeftY = 0;
        v.GeoRefBottomRightX = v.WorldSizeX;
        v.GeoRefBottomRightY = v.WorldSizeZ;
    }
    v.LayerTexturesPresent = false;
    v.ZeroDisplacement = false;
    v.CalculateScale();
    if (progress) progress(0);
    const QByteArray blob = grid.FieldByName(QStringLiteral("blobLandscapeGrid")).AsBytes();
    // Points decoded on every core; progress shown a few times a second, since each pump repaints.
    TProgressPump pump([&progress](int percent) {
        if (progress) progress(percent);
    });
    const TGridBlobDecode d = DecodeGridBlobParallel(
        blob, columns, rows,
        [&v](int32_t c, int32_t r, double h, bool water) {
            TLandscapeCell& cell = v.Landscape[size_t(c)][size_t(r)];
            cell.Height = h;
            cell.Water = water ? 1 : 0;
        },
        [&](int32_t r) { pump.Step(int(double(r) / rows * 100.0)); });
    if (!d.Complete())
        ReportDataError(QStringLiteral("E1051"), place,
                        QStringLiteral("grid blob holds %1 of %2 points").arg(d.Sound).arg(d.Expected),
                        GridBlobShortText(project, d.Sound, d.Expected));
    return true;
}

} // namespace o4
