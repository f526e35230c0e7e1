/*
 * Builds the template project's terrain and terrain layers. MakeTemplateLandscape samples a
 * closed-form height function over an N x N grid, flattens points below the lake level to that
 * level and marks them as water, then packs the points into a grid blob with the rounded height
 * range. InsertTemplateLayers writes two layer rows. It then writes, for each vegetation outline,
 * one polygon row and one row per vertex, all attached to layer 1. The heights come only from the
 * formula, so the same N gives the same heights every time.
 */
#include "platform/db/TemplateLandscape.h"

#include "common/GridBlob.h"
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace o4db {

namespace {
// Cubic ramp 3t² − 2t³ of x between the two edges. When edge0 is greater than edge1, as in the
// ridge below, the ramp falls instead of rising. Equal edges would divide by zero.
double SmoothStep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}
} // namespace

double TemplateTerrainHeight(int Column, int Row, int N) {
    // x across the valley, y along it: -1 at row 0 (the far end seen from the
    // start camera), +1 at the last row.
    const double x = 2.0 * Column / (N - 1) - 1.0;
    // With N = 5, rows 0 to 4 map to y = −1, −0.5, 0, 0.5 and 1. N must be at least 2, or the
    // division is by zero.
    const double y = 2.0 * Row / (N - 1) - 1.0;
    const double centre = 0.18 * std::sin(2.2 * y + 0.4);
    const double d = x - centre;
    // Zero on the winding axis and close to 1 away from it: d = 0.2 gives 1 − e^−0.5 ≈ 0.39. This
    // means hills and the 380 m rise appear only on the slopes.
    const double valley = 1.0 - std::exp(-d * d / 0.08);
    const double hills = 80.0 * std::sin(4.1 * x + 0.7) * std::cos(3.3 * y) +
                         45.0 * std::sin(9.3 * x + 2.1 * y) * std::cos(7.7 * y - 1.3) +
                         20.0 * std::sin(17.0 * x) * std::sin(15.0 * y);
    // A 120 m base that dips to 60 m around y = −0.05. On the axis the valley and ridge terms are
    // zero there, so this basin falls below TemplateLakeLevel and becomes the lake.
    const double floor = 120.0 - 60.0 * std::exp(-(y + 0.05) * (y + 0.05) / 0.05);
    const double ridge = 420.0 * SmoothStep(-0.2, -0.95, y);
    // The ridge (zero for y ≥ −0.2 and 420 m for y ≤ −0.95) counts half on the valley axis and
    // fully on the slopes.
    return floor + valley * (380.0 + hills) + ridge * (0.5 + 0.5 * valley);
}

TTemplateLandscape MakeTemplateLandscape(int N) {
    TTemplateLandscape out;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    out.Blob = o4::EncodeGridBlob(N, N, [&](int32_t c, int32_t r) {
        o4::TGridBlobPoint p;
        const double h = TemplateTerrainHeight(c, r, N);
        // Water points are clamped to the lake level, so the tracked minimum is never below it.
        p.Water = h < TemplateLakeLevel ? 1 : 0;
        p.Height = p.Water ? TemplateLakeLevel : h;
        low = std::min(low, p.Height);
        high = std::max(high, p.Height);
        return p;
    });
    // Rounded outwards so that the stored range contains every height.
    out.MinHeight = std::floor(low);
    out.MaxHeight = std::ceil(high);
    return out;
}

std::vector<std::vector<std::pair<double, double>>> TemplateVegetationAreas() {
    return {
        {{0.25, 0.35}, {0.44, 0.33}, {0.46, 0.55}, {0.47, 0.76}, {0.27, 0.78}, {0.22, 0.56}},
        {{0.60, 0.33}, {0.80, 0.35}, {0.82, 0.57}, {0.80, 0.78}, {0.66, 0.77}, {0.62, 0.56}},
    };
}

void InsertTemplateLayers(const QSqlDatabase& db) {
    const TCatalogue& cat = Catalogue();
    engine::InsertRow(db, cat.Table("tblTerrainLayer"), {
        {"TID", 0}, {"intLayerID", 1}, {"intLayerType", 4}, {"intLayerOrder", 1}, {"strLayerName", "Valley woods"},
        {"boolShowLayer", true}, {"boolDrawLayer", true}, {"lngLandscapeColor", 0x2E8B57}, {"intHitSize", 8},
        {"dblLineWidth", 1.0}, {"boolDrawVegetation", true},
        {"intVegPlantID1", 0}, {"dblVegSize1", 14.0}, {"dblVegDensity1", 20.0},
        {"intVegPlantID2", 1}, {"dblVegSize2", 16.0}, {"dblVegDensity2", 8.0},
        {"intVegPlantID3", 2}, {"dblVegSize3", 3.0}, {"dblVegDensity3", 25.0},
        {"intVegPlantID4", 0}, {"dblVegSize4", 0.0}, {"dblVegDensity4", 0.0}});
    engine::InsertRow(db, cat.Table("tblTerrainLayer"), {
        {"TID", 0}, {"intLayerID", 2}, {"intLayerType", 1}, {"intLayerOrder", 2}, {"strLayerName", "Mountain conifers"},
        {"boolShowLayer", true}, {"boolDrawLayer", true}, {"lngLandscapeColor", 0x228B22}, {"intHitSize", 8},
        {"dblLineWidth", 1.0}, {"boolDrawEcology", true}, {"intEcologyPlantID", 1}, {"dblEcologyPlantSize", 16.0},
        {"dblEcologyPlantDensity", 12.0}, {"dblEcologyAltitude", 0.5}, {"dblEcologyAltitudeTolerance", 0.3},
        {"dblEcologySlope", 0.5}, {"dblEcologySlopeTolerance", 0.6}, {"dblEcologyAspect", 0.5},
        {"dblEcologyAspectTolerance", 1.0}});
    // Polygon IDs start at 1 and also serve as the drawing order. Vertex numbers restart at 0 in
    // each polygon, and the first vertex is not repeated at the end.
    int polygon = 1;
    for (const auto& area : TemplateVegetationAreas()) {
        engine::InsertRow(db, cat.Table("tblTerrainLayerPolygon"), {
            {"TID", 0}, {"intLayerID", 1}, {"intPolygonID", polygon}, {"intPolygonType", 0},
            {"intPolygonOrder", polygon}, {"strFile", ""}, {"strInfoText", ""}});
        int vertex = 0;
        for (const auto& [x, y] : area)
            engine::InsertRow(db, cat.Table("tblTerrainLayerPolygonVertex"), {
                {"TID", 0}, {"intLayerID", 1}, {"intPolygonID", polygon}, {"intVertex", vertex++}, {"dblX", x},
                {"dblY", y}, {"dblZ", 0.0}});
        ++polygon;
    }
}

} // namespace o4db
