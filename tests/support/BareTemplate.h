#pragma once
// The template project as it was before it got its landscape: a grid whose
// points are all without height (range 0 .. 1000) and no terrain layers or
// objects. Tests that count rows or read heights of the whole database start
// from it. Header-only: every binary that uses it links the dataset layer.
#include "common/GridBlob.h"
#include "platform/db/DbDataset.h"

namespace o4test {

inline void UseBareTemplate() {
    for (const char* table : {"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex"}) {
        o4db::TffQuery q(QString("delete from %1 where TID = 0").arg(table));
        q.ExecSQL();
    }
    o4db::TffQuery grid("update tblGrid set blobLandscapeGrid = :varBlob, dblMinHeight = 0, dblMaxHeight = 1000 "
                        "where TID = 0");
    grid.ParamByName("varBlob").SetAsBytes(o4::NullGridBlob(257, 257));
    grid.ExecSQL();
}

} // namespace o4test
