#pragma once
// The template project's landscape: hills on both sides of a winding valley
// with a lake, and a higher ridge at the far end, computed the same way every
// time a database is created; and the vegetation areas on the valley's slopes.
#include <QByteArray>
#include <QSqlDatabase>

#include <utility>
#include <vector>

namespace o4db {

struct TTemplateLandscape {
    QByteArray Blob; // the grid blob of N x N points
    double MinHeight = 0;
    double MaxHeight = 0;
};

// Heights in metres at 30 m spacing; the lake's points are water at its level.
TTemplateLandscape MakeTemplateLandscape(int N);

// Height of grid point (Column, Row) of an N x N template grid before the lake is filled.
double TemplateTerrainHeight(int Column, int Row, int N);
inline constexpr double TemplateLakeLevel = 100.0;

// The vegetation areas as map fractions (x to the right, y downward), each a
// closed outline; they keep clear of the lake.
std::vector<std::vector<std::pair<double, double>>> TemplateVegetationAreas();

// The template's terrain layers: the vegetation areas with the three shipped
// plants, and an ecology layer of conifers on the higher slopes.
void InsertTemplateLayers(const QSqlDatabase& db);

} // namespace o4db
