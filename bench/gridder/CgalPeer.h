#pragma once
// The peer the gridder is measured against: CGAL's Delaunay triangulation
// with its natural-neighbour (Sibson) coordinates, one thread, points and
// nodes in memory.
#include <vector>

namespace cgalpeer {

struct Point {
    double x, y, z;
};

// False when the benchmark was built without CGAL.
bool Available();

// Triangulates Points and interpolates every node of a Columns x Rows grid
// over [X0, X1] x [Y0, Y1] (laid out as the gridder lays its nodes), nodes
// outside the points' hull getting NullValue. Returns the values row by row.
std::vector<double> Interpolate(const std::vector<Point>& points, int columns, int rows, double x0,
                                double y0, double x1, double y1, double nullValue);

} // namespace cgalpeer
