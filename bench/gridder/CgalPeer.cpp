// Built with the compiler's optimisation whatever the build type, so that the
// peer is always measured at its best.
#include "bench/gridder/CgalPeer.h"

#ifdef O4_HAVE_CGAL
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/natural_neighbor_coordinates_2.h>

#include <iterator>
#include <utility>
#endif

namespace cgalpeer {

#ifdef O4_HAVE_CGAL

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<double, K>;
using Tds = CGAL::Triangulation_data_structure_2<Vb>;
using Delaunay = CGAL::Delaunay_triangulation_2<K, Tds>;

// A neighbour's coordinate paired with its height.
struct HeightOf {
    // Turns each (vertex, weight) pair into (the vertex's stored height, weight), so coords
    // receives heights directly.
    std::pair<double, double> operator()(const std::pair<Delaunay::Vertex_handle, K::FT>& p) const {
        return {p.first->info(), p.second};
    }
};

} // namespace

bool Available() { return true; }

std::vector<double> Interpolate(const std::vector<Point>& points, int columns, int rows, double x0,
                                double y0, double x1, double y1, double nullValue) {
    // Each point's height is stored as its vertex info.
    std::vector<std::pair<K::Point_2, double>> input;
    input.reserve(points.size());
    for (const Point& p : points) input.emplace_back(K::Point_2(p.x, p.y), p.z);
    Delaunay dt(input.begin(), input.end()); // spatially sorted insertion
    // The nodes span x0 to x1 plus 1e-8. Columns and rows must be at least two. Example: 257
    // columns over 0 to 1000 give a step of about 3.906.
    const double dx = (x1 + 1e-8 - x0) / (columns - 1), dy = (y1 + 1e-8 - y0) / (rows - 1);
    std::vector<double> values;
    values.reserve(static_cast<size_t>(columns) * rows);
    std::vector<std::pair<double, double>> coords;
    Delaunay::Face_handle hint;
    // Nodes are filled row by row (k outer), which matches the order of the returned vector.
    for (int k = 0; k < rows; ++k)
        for (int c = 0; c < columns; ++c) {
            const K::Point_2 p(x0 + c * dx, y0 + k * dy);
            coords.clear();
            // Located from the previous node's face, so the search starts close to the point.
            hint = dt.locate(p, hint); // the last node's face: neighbouring nodes lie close
            const auto r = CGAL::natural_neighbor_coordinates_2(dt, p, std::back_inserter(coords), HeightOf(), hint);
            // The third member is false for a node outside the convex hull, which then gets
            // nullValue.
            if (!r.third) {
                values.push_back(nullValue);
                continue;
            }
            double v = 0;
            for (const auto& [z, w] : coords) v += z * w;
            // The weighted heights are divided by the sum of the coordinates, giving a normalised
            // mean.
            values.push_back(v / r.second);
        }
    return values;
}

#else

bool Available() { return false; }

// Without CGAL nothing is computed; CgalRun checks Available() first and never calls this.
std::vector<double> Interpolate(const std::vector<Point>&, int, int, double, double, double, double, double) {
    return {};
}

#endif

} // namespace cgalpeer
