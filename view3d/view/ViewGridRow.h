#pragma once
// A project's grid row read into a terrain view, as both views' owners read
// it (the main window and the render dialog).
#include "common/GridBlob.h"
#include "view3d/view/ViewScene.h"

#include <QString>

#include <functional>

namespace o4db {
class TDataSet;
}

namespace o4 {

// Columns, rows, world size, both spacings (from dblWorldSampleY), height
// range and georeference of Grid's current row, then every point of its blob.
// A georeference without extent on an axis takes the world size. Progress
// (percent) runs after rows, a few times a second.
//
// A row whose sizes give no grid the view holds leaves the view empty (no
// cells, 0 x 0) and not ready; that, and a blob with fewer points than the
// sizes, is told to the user as a loss of Project's grid (ReportDataError
// from Place). Returns whether the view holds the row's grid.
bool LoadViewGrid(TViewScene& View, const o4db::TDataSet& Grid, const QString& Project, const QString& Place,
                  const std::function<void(int)>& Progress);

} // namespace o4
