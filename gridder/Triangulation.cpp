// Delaunay triangulation by incremental insertion, stars, natural-neighbour
// weights and the gradient blend, in their straightforward form.
#include "gridder/GridderInternal.h"

#include "common/Parallel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gridder {

void ReferenceCore::Start(int first) {
    tris.clear();
    Push(tris, SimplexRecord{{first, first + 1, first + 2}, 0.5, 0.5, 1e37}, MsgSimplex);
}

void ReferenceCore::Insert(const PointView& pts, int p, int keep) {
    const double px = pts.X(p), py = pts.Y(p);
    edges.clear();
    auto toggle = [this](int a, int b) {
        for (size_t k = 0; k < edges.size(); ++k) {
            const TempEdgeRecord& e = edges[k];
            if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) {
                edges[k] = edges.back();
                edges.pop_back();
                return;
            }
        }
        Push(edges, TempEdgeRecord{a, b}, MsgTemp);
    };
    for (size_t i = 0; i < tris.size();) {
        const SimplexRecord t = tris[i];
        if (InCircle(t.cx, t.cy, t.r2, px, py)) {
            toggle(t.v[1], t.v[2]);
            toggle(t.v[0], t.v[2]);
            toggle(t.v[0], t.v[1]);
            tris[i] = tris.back();
            tris.pop_back();
        } else {
            ++i;
        }
    }
    for (const TempEdgeRecord& e : edges) {
        if (keep >= 0 && e.a != keep && e.b != keep) continue;
        SimplexRecord t{{e.a, e.b, p}, 0, 0, 0};
        Circumcentre(pts.X(e.a), pts.Y(e.a), pts.X(e.b), pts.Y(e.b), px, py, t.cx, t.cy, t.r2);
        Push(tris, t, MsgSimplex);
    }
}

State& S() {
    static State state;
    return state;
}

void State::EnsureSpaces(int count) {
    if (static_cast<int>(spaces.size()) >= count) return;
    try {
        spaces.resize(static_cast<size_t>(count));
    } catch (...) {
        throw AllocFailure{MsgNeig};
    }
}

namespace {
bool gReference = false;
}

void SetReferenceForm(bool on) { gReference = on; }
bool ReferenceForm() { return gReference; }

int ThreadCount() { return gReference ? 1 : o4::EnvironmentWorkerCount(); }

void FindNeighbours(Workspace& ws, int s) {
    State& st = S();
    const PointView pts = st.Points();
    ws.ref.Start(st.n);
    ws.ref.Insert(pts, s, -1);
    for (int j = 0; j < st.n; ++j)
        if (j != s) ws.ref.Insert(pts, j, s);
    if (static_cast<int>(ws.marks.size()) != st.n) {
        try {
            ws.marks.assign(static_cast<size_t>(st.n), 0);
        } catch (...) {
            throw AllocFailure{MsgIvector};
        }
    }
    for (int& m : ws.marks) m = 0;
    ws.hull = false;
    for (const SimplexRecord& t : ws.ref.tris)
        for (int v : t.v) {
            if (v >= st.n)
                ws.hull = true; // a pseudo point, or the node row itself
            else if (v != s)
                ws.marks[v] = 1;
        }
}

// Triangulates the points of List (in that order) from the pseudo triangle
// at PseudoFirst, turns every triangle counter-clockwise and returns the area
// of the triangles without a pseudo vertex.
double TriangulateList(ReferenceCore& core, const PointView& pts, int pseudoFirst,
                       const int* list, int count) {
    core.Start(pseudoFirst);
    for (int k = 0; k < count; ++k) core.Insert(pts, list[k], -1);
    double area = 0;
    for (SimplexRecord& t : core.tris) {
        const double x0 = pts.X(t.v[0]), y0 = pts.Y(t.v[0]);
        const double cross = (pts.X(t.v[1]) - x0) * (pts.Y(t.v[2]) - y0) -
                             (pts.Y(t.v[1]) - y0) * (pts.X(t.v[2]) - x0);
        if (cross < 0) std::swap(t.v[1], t.v[2]);
        if (t.v[0] < pseudoFirst) area += std::fabs(cross) / 2;
    }
    return area;
}

double TriangulateMarked(Workspace& ws) {
    State& st = S();
    ws.list.clear();
    for (int j = 0; j < static_cast<int>(ws.marks.size()); ++j)
        if (ws.marks[j]) Push(ws.list, j, MsgIvector);
    return TriangulateList(ws.ref, st.Points(), st.n, ws.list.data(),
                           static_cast<int>(ws.list.size()));
}

namespace {
inline double SubArea(double cx, double cy, double ax, double ay, double bx, double by) {
    return ((ax - cx) * (by - cy) - (bx - cx) * (ay - cy)) / 2;
}
} // namespace

void AddTriangleWeights(const PointView& pts, int n, const int v[3], double cx, double cy,
                        double px, double py, std::vector<NeighbourRecord>& neig, int* slotOf,
                        bool& inside) {
    // q_k: circumcentre of the edge opposite vertex k with P; s_k: the
    // sub-area between C, q_(k+1) and q_(k+2). Written out, not looped, so
    // that the index arithmetic costs nothing in any build.
    const double x0 = pts.X(v[0]), y0 = pts.Y(v[0]), x1 = pts.X(v[1]), y1 = pts.Y(v[1]);
    const double x2 = pts.X(v[2]), y2 = pts.Y(v[2]);
    double qx0, qy0, qx1, qy1, qx2, qy2, r2;
    Circumcentre(x1, y1, x2, y2, px, py, qx0, qy0, r2);
    Circumcentre(x2, y2, x0, y0, px, py, qx1, qy1, r2);
    Circumcentre(x0, y0, x1, y1, px, py, qx2, qy2, r2);
    const double s[3] = {SubArea(cx, cy, qx1, qy1, qx2, qy2), SubArea(cx, cy, qx2, qy2, qx0, qy0),
                         SubArea(cx, cy, qx0, qy0, qx1, qy1)};
    if (s[0] > 0 && s[1] > 0 && s[2] > 0 && v[0] < n) inside = true;
    if (slotOf) {
        if (neig.capacity() < neig.size() + 3) {
            try {
                neig.reserve(neig.size() + 16);
            } catch (...) {
                throw AllocFailure{MsgNeig};
            }
        }
        for (int k = 0; k < 3; ++k) {
            int& slot = slotOf[v[k]];
            if (slot < 0) {
                slot = static_cast<int>(neig.size());
                neig.push_back(NeighbourRecord{v[k], 0.0 + s[k], 0}); // a sum from 0: never -0
            } else {
                neig[static_cast<size_t>(slot)].weight += s[k];
            }
        }
        return;
    }
    for (int k = 0; k < 3; ++k) {
        bool found = false;
        for (NeighbourRecord& e : neig)
            if (e.vertex == v[k]) {
                e.weight += s[k];
                found = true;
                break;
            }
        if (!found) Push(neig, NeighbourRecord{v[k], s[k], 0}, MsgNeig);
    }
}

bool VertexOrder(const SimplexRecord* a, const SimplexRecord* b) {
    if (a->v[0] != b->v[0]) return a->v[0] < b->v[0];
    if (a->v[1] != b->v[1]) return a->v[1] < b->v[1];
    return a->v[2] < b->v[2];
}

void NeighbourWeights(Workspace& ws, const std::vector<SimplexRecord>& tris, double px,
                      double py) {
    const State& st = S();
    ws.neig.clear();
    ws.inside = false;
    const PointView pts = st.Points();
    // Summed in the order of the vertices, not of the list: near-collinear
    // nodes give large sub-areas that cancel, and a fixed order keeps the
    // result independent of how the triangulation was built.
    std::vector<const SimplexRecord*>& hits = ws.hits;
    hits.clear();
    for (const SimplexRecord& t : tris)
        if (InCircle(t.cx, t.cy, t.r2, px, py)) Push(hits, &t, MsgNeig);
    std::sort(hits.begin(), hits.end(), VertexOrder);
    for (const SimplexRecord* t : hits)
        AddTriangleWeights(pts, st.n, t->v, t->cx, t->cy, px, py, ws.neig, nullptr, ws.inside);
}

double InterpolateValue(Workspace& ws) {
    const State& st = S();
    double sum = 0;
    for (const NeighbourRecord& e : ws.neig) sum += e.weight;
    double value = 0;
    for (NeighbourRecord& e : ws.neig) {
        e.weight /= sum;
        value += e.weight * st.M(e.vertex, 2);
    }
    return value;
}

double Blend(Workspace& ws, double x, double y, double v) {
    const State& st = S();
    if (!(st.opt.UseGradients > 0) || st.cols < 6) return v;
    double total = 0;
    for (NeighbourRecord& e : ws.neig) {
        e.blend = 0;
        const double w = e.weight, b = std::fabs(st.M(e.vertex, 5));
        if (!(w > 1e-5 && w < 2 && b > 1e-5)) continue;
        const double t = b + st.opt.Tautness1;
        const double s = t * st.opt.Tautness2;
        const double p = std::pow(w, s);
        const double smooth =
            p <= 0.5 ? 0.5 * std::pow(2 * p, t) : 1 - 0.5 * std::pow(2 * (1 - p), t);
        const double c = std::pow(smooth, 1 / s);
        const double tangent = st.M(e.vertex, 2) + st.M(e.vertex, 3) * (st.M(e.vertex, 0) - x) +
                               st.M(e.vertex, 4) * (st.M(e.vertex, 1) - y);
        e.blend = (tangent - v) * c;
        total += e.blend;
    }
    return v + total;
}

void FitPlane(bool useZ) {
    State& st = S();
    double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0;
    for (int i = 0; i < st.n; ++i) {
        const double x = st.M(i, 0), y = st.M(i, 1), z = st.M(i, 2);
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        if (useZ) {
            sz += z;
            sxz += x * z;
            syz += y * z;
        }
    }
    const double n = st.n;
    const double w = sxx * syy - sxy * sxy;
    const double d = syy * sx - sxy * sy;
    const double e = sxy * sx - sxx * sy;
    const double det = w * n - sx * d + sy * e;
    const double k = sx * syz - sy * sxz;
    st.planeA = (w * sz - d * sxz + e * syz) / det;
    st.planeB = ((syy * sxz - sxy * syz) * n - d * sz + sy * k) / det;
    st.planeC = ((sxx * syz - sxy * sxz) * n - sx * k + e * sz) / det;
    if (!std::isfinite(st.planeA) || !std::isfinite(st.planeB) || !std::isfinite(st.planeC)) {
        // Points on one line: no plane fits, the level of their mean stands in.
        st.planeA = sz / n;
        st.planeB = st.planeC = 0;
    }
}

} // namespace gridder
