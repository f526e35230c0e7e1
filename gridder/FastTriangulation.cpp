// One Delaunay triangulation of all points, kept for the run, with neighbour
// links so that an insertion or a node only visits the triangles whose
// circumcircle holds it.
//
// Points are inserted in index order with the same circle test and the same
// circumcentre formula as the straightforward form, and each new triangle
// keeps the vertex order that form gives it, so both build the same
// triangles; a node's weights come from the same triangles, only summed in a
// different order.
#include "GridderInternal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gridder {

namespace {

struct Tri {
    int v[3];
    int nb[3]; // neighbour across the edge opposite v[k], -1 for none
    double cx, cy, r2;
};

struct Boundary {
    int e0, e1, out, outSlot;
};

struct Mesh {
    bool built = false;
    bool valid = false;
    std::vector<Tri> t;
    std::vector<char> alive;
    std::vector<int> freeIds;
    std::vector<int> vertTri;   // a live triangle at each vertex
    std::vector<uint32_t> mark; // per triangle: 2 * stamp in conflict, 2 * stamp + 1 tested out
    uint32_t stamp = 0;
    std::vector<int> conflict;
    std::vector<Boundary> bnd;
    std::vector<uint32_t> vstamp; // per vertex, for the cavity check and the links
    std::vector<int> vcount, vfirst, vfirstSlot;
    std::vector<int> slotOf; // per vertex, the neighbour entry at the current node
    std::vector<int> newIds;
    int last = 0;
    int lastNode = 0;
    // Cells over the data, each remembering the last point inserted in it; a
    // coarser set stands in while the fine cells are still empty.
    int gw = 1, gh = 1, coarse = 8;
    double gx0 = 0, gy0 = 0, gsx = 1, gsy = 1;
    std::vector<int> cellVertex, coarseVertex;

    PointView pts{nullptr, 3};
    int n = 0;
    int skipped = 0;

    void NextStamp() {
        if (++stamp >= 0x7FFFFFFF) {
            std::fill(mark.begin(), mark.end(), 0u);
            std::fill(vstamp.begin(), vstamp.end(), 0u);
            stamp = 1;
        }
    }
    bool Conflicts(int id, double px, double py) {
        const Tri& tr = t[id];
        return InCircle(tr.cx, tr.cy, tr.r2, px, py);
    }
    double Orient(int a, int b, double px, double py) const {
        const double ax = pts.X(a), ay = pts.Y(a);
        return (pts.X(b) - ax) * (py - ay) - (pts.Y(b) - ay) * (px - ax);
    }
    int Allocate() {
        if (!freeIds.empty()) {
            const int id = freeIds.back();
            freeIds.pop_back();
            alive[id] = 1;
            return id;
        }
        Push(t, Tri{}, MsgSimplex);
        Push(alive, char(1), MsgSimplex);
        Push(mark, 0u, MsgSimplex);
        return static_cast<int>(t.size()) - 1;
    }
    void Cells(double x, double y, int& fine, int& rough) const {
        double fx = (x - gx0) * gsx, fy = (y - gy0) * gsy;
        fx = std::isfinite(fx) ? std::clamp(fx, 0.0, gw - 1.0) : 0;
        fy = std::isfinite(fy) ? std::clamp(fy, 0.0, gh - 1.0) : 0;
        const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
        fine = cy * gw + cx;
        const int cw = (gw + coarse - 1) / coarse;
        rough = (cy / coarse) * cw + cx / coarse;
    }

    // Visibility walk from Start to the triangle holding P; -1 when it does not settle.
    int Locate(double px, double py, int start) {
        if (start < 0 || start >= static_cast<int>(t.size()) || !alive[start]) start = last;
        int id = start;
        const size_t limit = t.size() + 16;
        for (size_t steps = 0; steps < limit; ++steps) {
            const Tri& tr = t[id];
            int next = -1;
            for (int kk = 0; kk < 3 && next < 0; ++kk) {
                const int k = static_cast<int>((kk + steps) % 3);
                const int a = tr.v[(k + 1) % 3], b = tr.v[(k + 2) % 3];
                const double oc = Orient(a, b, pts.X(tr.v[k]), pts.Y(tr.v[k]));
                const double op = Orient(a, b, px, py);
                if ((oc > 0 && op < 0) || (oc < 0 && op > 0)) {
                    next = tr.nb[k];
                    if (next < 0) return id; // beyond the outer triangle
                }
            }
            if (next < 0) return id;
            id = next;
        }
        return -1;
    }

    // A triangle whose circle holds P: the one P lies in, else (degenerate
    // cases only) the first one found by a scan; -1 when there is none.
    int ConflictStart(double px, double py, int start, int* located) {
        const int id = Locate(px, py, start);
        if (located) *located = id;
        if (id >= 0 && Conflicts(id, px, py)) return id;
        for (size_t k = 0; k < t.size(); ++k)
            if (alive[k] && Conflicts(static_cast<int>(k), px, py)) return static_cast<int>(k);
        return -1;
    }

    // Every triangle connected to First whose circle holds P; with Edges the
    // boundary of that region too, each edge in the order the reference takes it.
    void CollectConflict(double px, double py, int first, bool edges) {
        NextStamp();
        const uint32_t in = 2 * stamp, out = 2 * stamp + 1;
        conflict.clear();
        bnd.clear();
        conflict.push_back(first);
        mark[first] = in;
        for (size_t q = 0; q < conflict.size(); ++q) {
            const int id = conflict[q];
            for (int k = 0; k < 3; ++k) {
                const int nb = t[id].nb[k];
                bool boundary;
                if (nb < 0) {
                    boundary = true;
                } else if (mark[nb] == in) {
                    boundary = false;
                } else if (mark[nb] == out) {
                    boundary = true;
                } else if (Conflicts(nb, px, py)) {
                    mark[nb] = in;
                    Push(conflict, nb, MsgSimplex);
                    boundary = false;
                } else {
                    mark[nb] = out;
                    boundary = true;
                }
                if (!boundary || !edges) continue;
                const Tri& tr = t[id];
                Boundary b;
                if (k == 0) {
                    b.e0 = tr.v[1];
                    b.e1 = tr.v[2];
                } else if (k == 1) {
                    b.e0 = tr.v[0];
                    b.e1 = tr.v[2];
                } else {
                    b.e0 = tr.v[0];
                    b.e1 = tr.v[1];
                }
                b.out = nb;
                b.outSlot = -1;
                if (nb >= 0)
                    for (int s = 0; s < 3; ++s)
                        if (t[nb].nb[s] == id) b.outSlot = s;
                Push(bnd, b, MsgTemp);
            }
        }
    }

    // Inserts point P; false, with the mesh unchanged, when the region to
    // replace is not a simple polygon (a point within rounding of another).
    bool Insert(int p) {
        const double px = pts.X(p), py = pts.Y(p);
        int cell, rough;
        Cells(px, py, cell, rough);
        int start = last;
        if (cellVertex[cell] >= 0)
            start = vertTri[cellVertex[cell]];
        else if (coarseVertex[rough] >= 0)
            start = vertTri[coarseVertex[rough]];
        const int first = ConflictStart(px, py, start, nullptr);
        cellVertex[cell] = coarseVertex[rough] = p;
        if (first < 0) return true; // no circle holds it: the point is left out, as by the scan
        CollectConflict(px, py, first, true);
        for (const Boundary& b : bnd)
            if (b.out >= 0 && b.outSlot < 0) return false;
        // Each corner of the region must end exactly two of its edges.
        NextStamp();
        for (const Boundary& b : bnd)
            for (int v : {b.e0, b.e1}) {
                if (vstamp[v] != stamp) {
                    vstamp[v] = stamp;
                    vcount[v] = 0;
                }
                if (++vcount[v] > 2) return false;
            }
        for (const Boundary& b : bnd)
            if (vcount[b.e0] != 2 || vcount[b.e1] != 2) return false;
        for (int id : conflict) {
            alive[id] = 0;
            Push(freeIds, id, MsgSimplex);
        }
        newIds.clear();
        NextStamp();
        for (const Boundary& b : bnd) {
            const int id = Allocate();
            Push(newIds, id, MsgSimplex);
            Tri& tr = t[id];
            tr.v[0] = b.e0;
            tr.v[1] = b.e1;
            tr.v[2] = p;
            Circumcentre(pts.X(b.e0), pts.Y(b.e0), pts.X(b.e1), pts.Y(b.e1), px, py, tr.cx, tr.cy,
                         tr.r2);
            tr.nb[2] = b.out;
            if (b.out >= 0) t[b.out].nb[b.outSlot] = id;
            // Edge (e0, P) lies opposite e1 (slot 1), edge (e1, P) opposite e0 (slot 0).
            const int verts[2] = {b.e0, b.e1}, slots[2] = {1, 0};
            for (int s = 0; s < 2; ++s) {
                const int v = verts[s];
                if (vstamp[v] != stamp) {
                    vstamp[v] = stamp;
                    vfirst[v] = id;
                    vfirstSlot[v] = slots[s];
                } else {
                    tr.nb[slots[s]] = vfirst[v];
                    t[vfirst[v]].nb[vfirstSlot[v]] = id;
                }
            }
            vertTri[b.e0] = vertTri[b.e1] = vertTri[p] = id;
        }
        last = newIds.empty() ? last : newIds.back();
        return true;
    }

    void Build() {
        State& st = S();
        n = st.n;
        pts = st.Points();
        t.clear();
        alive.clear();
        mark.clear();
        freeIds.clear();
        const int verts = n + 3;
        vertTri.assign(verts, -1);
        vstamp.assign(verts, 0u);
        vcount.assign(verts, 0);
        vfirst.assign(verts, -1);
        vfirstSlot.assign(verts, 0);
        slotOf.assign(verts, -1);
        stamp = 0;
        try {
            const size_t expect = 2 * static_cast<size_t>(n) + 16;
            t.reserve(expect);
            alive.reserve(expect);
            mark.reserve(expect);
        } catch (...) {
            throw AllocFailure{MsgSimplex};
        }
        const int id = Allocate();
        t[id] = Tri{{n, n + 1, n + 2}, {-1, -1, -1}, 0.5, 0.5, 1e37};
        for (int k = 0; k < 3; ++k) vertTri[n + k] = id;
        last = lastNode = id;
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (int i = 0; i < n; ++i) {
            lo[0] = std::min(lo[0], pts.X(i));
            hi[0] = std::max(hi[0], pts.X(i));
            lo[1] = std::min(lo[1], pts.Y(i));
            hi[1] = std::max(hi[1], pts.Y(i));
        }
        const int side = std::max(1, static_cast<int>(std::sqrt(n / 4.0)));
        gw = gh = side;
        gx0 = lo[0];
        gy0 = lo[1];
        gsx = hi[0] > lo[0] ? side / (hi[0] - lo[0]) : 0;
        gsy = hi[1] > lo[1] ? side / (hi[1] - lo[1]) : 0;
        if (!std::isfinite(gsx)) gsx = 0;
        if (!std::isfinite(gsy)) gsy = 0;
        cellVertex.assign(static_cast<size_t>(gw) * gh, -1);
        const size_t cw = (gw + coarse - 1) / coarse, ch = (gh + coarse - 1) / coarse;
        coarseVertex.assign(cw * ch, -1);
        // A point that cannot be placed consistently lies within rounding of
        // another one; it is left out rather than breaking the mesh.
        skipped = 0;
        for (int p = 0; p < n; ++p)
            if (!Insert(p)) ++skipped;
        // Counter-clockwise, as the straightforward form leaves them.
        for (size_t k = 0; k < t.size(); ++k) {
            if (!alive[k]) continue;
            Tri& tr = t[k];
            const double x0 = pts.X(tr.v[0]), y0 = pts.Y(tr.v[0]);
            const double cross = (pts.X(tr.v[1]) - x0) * (pts.Y(tr.v[2]) - y0) -
                                 (pts.Y(tr.v[1]) - y0) * (pts.X(tr.v[2]) - x0);
            if (cross < 0) {
                std::swap(tr.v[1], tr.v[2]);
                std::swap(tr.nb[1], tr.nb[2]);
            }
        }
    }
};

Mesh gMesh;

} // namespace

void InvalidateMesh() {
    gMesh.built = false;
    gMesh.valid = false;
    std::vector<Tri>().swap(gMesh.t);
    std::vector<char>().swap(gMesh.alive);
    std::vector<uint32_t>().swap(gMesh.mark);
    std::vector<int>().swap(gMesh.freeIds);
}

bool EnsureMesh() {
    if (!gMesh.built) {
        gMesh.valid = false;
        gMesh.Build(); // a failed allocation leaves it to be built again
        gMesh.built = gMesh.valid = true;
    }
    return gMesh.valid;
}

void MeshWeights(double px, double py) {
    State& st = S();
    Mesh& m = gMesh;
    st.neig.clear();
    st.inside = false;
    int located = -1;
    const int first = m.ConflictStart(px, py, m.lastNode, &located);
    if (located >= 0) m.lastNode = located;
    if (first < 0) return;
    m.CollectConflict(px, py, first, false);
    std::sort(m.conflict.begin(), m.conflict.end(), [&](int a, int b) {
        const Tri &ta = m.t[a], &tb = m.t[b];
        if (ta.v[0] != tb.v[0]) return ta.v[0] < tb.v[0];
        if (ta.v[1] != tb.v[1]) return ta.v[1] < tb.v[1];
        return ta.v[2] < tb.v[2];
    });
    for (int id : m.conflict) {
        const Tri& tr = m.t[id];
        AddTriangleWeights(m.pts, m.n, tr.v, tr.cx, tr.cy, px, py, st.neig, m.slotOf.data(),
                           st.inside);
    }
    for (const NeighbourRecord& e : st.neig) m.slotOf[e.vertex] = -1;
}

void MeshNaturalNeighbours(double px, double py, std::vector<int>& neighbours) {
    Mesh& m = gMesh;
    neighbours.clear();
    int located = -1;
    const int first = m.ConflictStart(px, py, m.lastNode, &located);
    if (located >= 0) m.lastNode = located;
    if (first < 0) return;
    m.CollectConflict(px, py, first, false);
    for (int id : m.conflict)
        for (int v : m.t[id].v)
            if (v < m.n && m.slotOf[v] < 0) {
                m.slotOf[v] = 0;
                Push(neighbours, v, MsgIvector);
            }
    for (int v : neighbours) m.slotOf[v] = -1;
    std::sort(neighbours.begin(), neighbours.end());
}

bool MeshStar(int i, std::vector<SimplexRecord>& star, std::vector<int>& neighbours, bool& hull) {
    Mesh& m = gMesh;
    star.clear();
    neighbours.clear();
    hull = false;
    const int start = m.vertTri[i];
    if (start < 0 || !m.alive[start]) return false;
    std::vector<int>& ring = m.newIds; // scratch, not needed between insertions
    ring.clear();
    ring.push_back(start);
    for (size_t q = 0; q < ring.size(); ++q) {
        const Tri& tr = m.t[ring[q]];
        if (tr.v[0] != i && tr.v[1] != i && tr.v[2] != i) return false;
        for (int k = 0; k < 3; ++k) {
            if (tr.v[k] == i) continue;
            const int nb = tr.nb[k]; // across an edge that holds I
            if (nb < 0) return false;
            if (std::find(ring.begin(), ring.end(), nb) == ring.end()) {
                if (ring.size() > 4096) return false;
                Push(ring, nb, MsgSimplex);
            }
        }
    }
    for (int id : ring) {
        const Tri& tr = m.t[id];
        Push(star, SimplexRecord{{tr.v[0], tr.v[1], tr.v[2]}, tr.cx, tr.cy, tr.r2}, MsgSimplex);
        for (int v : tr.v) {
            if (v == i) continue;
            if (v >= m.n) {
                hull = true;
            } else if (std::find(neighbours.begin(), neighbours.end(), v) == neighbours.end()) {
                Push(neighbours, v, MsgIvector);
            }
        }
    }
    std::sort(neighbours.begin(), neighbours.end());
    return true;
}

} // namespace gridder
