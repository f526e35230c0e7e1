#pragma once
// The head of a project's grid row (tblGrid) as every reader of the row
// takes it (the height-field editor, the main window's map and view, the
// render dialog, the ecology preview): one rule, so that no two readers see
// different sizes, spacings or extents in the same row.
#include "common/GridBlob.h"

#include <QString>

#include <cstdint>

namespace o4 {

struct TGridRowHeader {
    int32_t Columns = 0, Rows = 0;
    // Both spacings: dblWorldSampleX is not read.
    double Spacing = 0;
    double MinHeight = 0, MaxHeight = 0;
    double VerticalScale = 0;
    double GeoRefTopLeftX = 0, GeoRefTopLeftY = 0, GeoRefBottomRightX = 0, GeoRefBottomRightY = 0;
    double GridMeshOffsetX = 0, GridMeshOffsetY = 0, GridMeshSize = 0;

    // Sizes beyond the point limit are a damaged row: a reader makes no grid of them.
    bool SizesAllowed() const { return GridSizesAllowed(Columns, Rows); }
    // Metres from the first to the last column and row, from the sizes and
    // the spacing: the stored world sizes are not read.
    double WorldSizeX() const { return Columns > 0 ? (Columns - 1) * Spacing : 0.0; }
    double WorldSizeY() const { return Rows > 0 ? (Rows - 1) * Spacing : 0.0; }
};

// Row: a dataset on tblGrid (anything with FieldByName(name).AsInteger() and
// AsFloat()), on the project's row.
template <class TRow>
TGridRowHeader ReadGridRowHeader(const TRow& Row) {
    const auto number = [&Row](const char* name) { return Row.FieldByName(QString::fromLatin1(name)).AsFloat(); };
    TGridRowHeader h;
    h.Columns = Row.FieldByName(QStringLiteral("intNetSizeX")).AsInteger();
    h.Rows = Row.FieldByName(QStringLiteral("intNetSizeY")).AsInteger();
    h.Spacing = number("dblWorldSampleY");
    h.MinHeight = number("dblMinHeight");
    h.MaxHeight = number("dblMaxHeight");
    h.VerticalScale = number("dblVerticalScale");
    h.GeoRefTopLeftX = number("dblGeoRefTopLeftX");
    h.GeoRefTopLeftY = number("dblGeoRefTopLeftY");
    h.GeoRefBottomRightX = number("dblGeoRefBottomRightX");
    h.GeoRefBottomRightY = number("dblGeoRefBottomRightY");
    h.GridMeshOffsetX = number("dblGridMeshOffsetX");
    h.GridMeshOffsetY = number("dblGridMeshOffsetY");
    h.GridMeshSize = number("dblGridMeshSize");
    return h;
}

} // namespace o4
