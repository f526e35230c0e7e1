// One Delaunay triangulation of all points, kept for the run, with neighbour
// links so that an insertion or a node only visits the triangles whose
// circumcircle holds it.
//
// Points are inserted in index order with the same circle test and the same
// circumcentre formula as the straightforward form, and each new triangle
// keeps the vertex order that form gives it, so both build the same
// triangles; a node's weights come from the same triangles, only summed in a
// different order.
#include "gridder/GridderInternal.h"

#include "common/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace gridder {

namespace {

bool gPlaceOrder = true;

// Triangles a query's conflict region may hold before its walk needs marks.
constexpr size_t kShortList = 48;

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
    bool byPlace = false; // built in an order by place
    std::vector<Tri> t;
    std::vector<char> alive;
    std::vector<int> freeIds;
    std::vector<int> vertTri;   // a live triangle at each vertex
    MeshWalk own;               // the insertions' walk
    int generation = 0;
    std::vector<Boundary> bnd;
    std::vector<uint32_t> vstamp; // per vertex, for the cavity check and the links
    uint32_t vertexStamp = 0;
    std::vector<int> vcount, vfirst, vfirstSlot;
    std::vector<int> newIds;
    int last = 0;
    // Cells over the data, each remembering the last point inserted in it; a
    // coarser set stands in while the fine cells are still empty.
    int gw = 1, gh = 1, coarse = 8;
    double gx0 = 0, gy0 = 0, gsx = 1, gsy = 1;
    std::vector<int> cellVertex, coarseVertex;

    PointView pts{nullptr, 3};
    int n = 0;
    int skipped = 0, leftOut = 0;
    // While a mesh is built in an order by place, vertex i is the i-th point
    // inserted, its x, y and rank kept side by side in Local.
    std::vector<double> local;
    bool localRanks = false;

    static void NextStamp(MeshWalk& w) {
        if (++w.stamp >= 0x7FFFFFFF) {
            std::fill(w.mark.begin(), w.mark.end(), 0u);
            w.stamp = 1;
        }
    }
    uint32_t NextVertexStamp() {
        if (++vertexStamp >= 0xFFFFFFFF) {
            std::fill(vstamp.begin(), vstamp.end(), 0u);
            vertexStamp = 1;
        }
        return vertexStamp;
    }
    // Sizes a query's walk for this triangulation; the marks wait until a
    // region too large for the short lists needs them.
    void Prepare(MeshWalk& w) const {
        if (w.generation == generation) return;
        try {
            std::vector<uint32_t>().swap(w.mark);
            w.slotOf.assign(static_cast<size_t>(n) + 3, -1);
            w.conflict.reserve(kShortList);
        } catch (...) {
            throw AllocFailure{MsgSimplex};
        }
        w.stamp = 0;
        w.hint = -1;
        w.generation = generation;
    }
    // Where a walk to P starts: the walk's hint, else a triangle at the last
    // point inserted in P's cell.
    int StartFor(const MeshWalk& w, double px, double py) const {
        if (w.hint >= 0 && w.hint < static_cast<int>(t.size()) && alive[w.hint]) return w.hint;
        int cell, rough;
        Cells(px, py, cell, rough);
        if (cellVertex[cell] >= 0) return vertTri[cellVertex[cell]];
        if (coarseVertex[rough] >= 0) return vertTri[coarseVertex[rough]];
        return last;
    }
    bool Conflicts(int id, double px, double py) const {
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
        Push(own.mark, 0u, MsgSimplex);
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
    int Locate(double px, double py, int start) const {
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

    // The same walk over the finished mesh, whose triangles all turn
    // counter-clockwise: P lies beyond an edge when it is on its right. The
    // edge tried first turns with every step, so that degenerate triangles
    // cannot hold the walk in a cycle.
    int LocateFinished(double px, double py, int start) const {
        if (start < 0 || start >= static_cast<int>(t.size()) || !alive[start]) start = last;
        int id = start;
        const size_t limit = t.size() + 16;
        int rotate = 0;
        for (size_t steps = 0; steps < limit; ++steps) {
            const Tri& tr = t[id];
            int next = -1;
            for (int kk = 0; kk < 3; ++kk) {
                const int k = kk + rotate < 3 ? kk + rotate : kk + rotate - 3;
                const int a = tr.v[k == 2 ? 0 : k + 1], b = tr.v[k == 0 ? 2 : k - 1];
                if (Orient(a, b, px, py) < 0) {
                    next = tr.nb[k];
                    break;
                }
            }
            if (next < 0) return id;
            id = next;
            rotate = rotate == 2 ? 0 : rotate + 1;
        }
        return -1;
    }
    // A triangle whose circle holds P, for a query of the finished mesh.
    int QueryStart(double px, double py, int start) const {
        const int id = LocateFinished(px, py, start);
        if (id >= 0 && Conflicts(id, px, py)) return id;
        return ConflictStart(px, py, start);
    }

    // A triangle whose circle holds P: the one P lies in, else (degenerate
    // cases only) the first one found by a scan; -1 when there is none.
    int ConflictStart(double px, double py, int start) const {
        const int id = Locate(px, py, start);
        if (id >= 0 && Conflicts(id, px, py)) return id;
        for (size_t k = 0; k < t.size(); ++k)
            if (alive[k] && Conflicts(static_cast<int>(k), px, py)) return static_cast<int>(k);
        return -1;
    }

    // Every triangle connected to First whose circle holds P; with Edges the
    // boundary of that region too, each edge in the order the reference takes it.
    void CollectConflict(MeshWalk& w, double px, double py, int first,
                         std::vector<Boundary>* edges) const {
        NextStamp(w);
        const uint32_t in = 2 * w.stamp, out = 2 * w.stamp + 1;
        std::vector<int>& conflict = w.conflict;
        std::vector<uint32_t>& mark = w.mark;
        conflict.clear();
        if (edges) edges->clear();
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
                Push(*edges, b, MsgTemp);
            }
        }
    }

    // The conflict region of a query, as CollectConflict gives it without
    // the boundary. The region has no vertex inside it (an insertion never
    // loses one), so its triangles form a tree across their shared edges:
    // each is reached once from the one it was found from, and no list of
    // the triangles seen is needed. A region that is not such a tree (a
    // circle test near its limits) grows past the short list and is
    // collected with the walk's marks instead.
    void CollectQuery(MeshWalk& w, double px, double py, int first) const {
        std::vector<int>& conflict = w.conflict;
        conflict.clear();
        conflict.push_back(first);
        int from[kShortList];
        from[0] = -1;
        for (size_t q = 0; q < conflict.size(); ++q) {
            const int id = conflict[q];
            const int* nbs = t[id].nb;
            for (int k = 0; k < 3; ++k) {
                const int nb = nbs[k];
                if (nb < 0 || nb == from[q] || !Conflicts(nb, px, py)) continue;
                if (conflict.size() == kShortList) {
                    if (w.mark.size() != t.size()) {
                        try {
                            w.mark.assign(t.size(), 0u);
                        } catch (...) {
                            throw AllocFailure{MsgSimplex};
                        }
                        w.stamp = 0;
                    }
                    CollectConflict(w, px, py, first, nullptr);
                    return;
                }
                from[conflict.size()] = id;
                conflict.push_back(nb); // within the capacity reserved
            }
        }
    }

    // With FromLast the walk starts at the last triangle made (points come in
    // an order by place); else at the last point inserted in P's cell.
    bool Insert(int p, bool fromLast) {
        const double px = pts.X(p), py = pts.Y(p);
        int cell, rough;
        Cells(px, py, cell, rough);
        int start = last;
        if (!fromLast && cellVertex[cell] >= 0)
            start = vertTri[cellVertex[cell]];
        else if (!fromLast && coarseVertex[rough] >= 0)
            start = vertTri[coarseVertex[rough]];
        const int first = ConflictStart(px, py, start);
        cellVertex[cell] = coarseVertex[rough] = p;
        if (first < 0) {
            ++leftOut; // no circle holds it: the point is left out, as by the scan
            return true;
        }
        CollectConflict(own, px, py, first, &bnd);
        for (const Boundary& b : bnd)
            if (b.out >= 0 && b.outSlot < 0) return false;
        // Each corner of the region must end exactly two of its edges.
        const uint32_t stamp = NextVertexStamp();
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
        for (int id : own.conflict) {
            alive[id] = 0;
            Push(freeIds, id, MsgSimplex);
        }
        newIds.clear();
        const uint32_t linkStamp = NextVertexStamp();
        for (const Boundary& b : bnd) {
            const int id = Allocate();
            Push(newIds, id, MsgSimplex);
            Tri& tr = t[id];
            tr.v[0] = b.e0;
            tr.v[1] = b.e1;
            tr.v[2] = p;
            Circle(tr);
            tr.nb[2] = b.out;
            if (b.out >= 0) t[b.out].nb[b.outSlot] = id;
            // Edge (e0, P) lies opposite e1 (slot 1), edge (e1, P) opposite e0 (slot 0).
            const int verts[2] = {b.e0, b.e1}, slots[2] = {1, 0};
            for (int s = 0; s < 2; ++s) {
                const int v = verts[s];
                if (vstamp[v] != linkStamp) {
                    vstamp[v] = linkStamp;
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

    // Insertion rank: the pseudo points come first, then the data points in
    // index order.
    int Rank(int v) const {
        if (localRanks) return static_cast<int>(pts.base[static_cast<size_t>(v) * 3 + 2]);
        return v >= n ? v - n : v + 3;
    }

    // The circle of a triangle as the insertion in index order computes it:
    // from the edge of its two earlier vertices and its latest vertex (the
    // formula gives the same bits for either order of the edge).
    void Circle(Tri& tr) const {
        int e0 = tr.v[0], e1 = tr.v[1], p = tr.v[2];
        if (Rank(e0) > Rank(p)) std::swap(e0, p);
        if (Rank(e1) > Rank(p)) std::swap(e1, p);
        Circumcentre(pts.X(e0), pts.Y(e0), pts.X(e1), pts.Y(e1), pts.X(p), pts.Y(p), tr.cx, tr.cy, tr.r2);
    }

    // Inserting the points in index order, each new triangle is (e0, e1, P)
    // with its boundary edge in the order of the triangle it replaces, and
    // by induction every triangle holds its vertices in the order of their
    // insertion. A triangle is thus set by its three points alone: its
    // vertices in rank order, turned counter-clockwise as the straightforward
    // form leaves them.
    void Canonical(Tri& tr) const {
        for (int i = 1; i < 3; ++i)
            for (int j = i; j > 0 && Rank(tr.v[j]) < Rank(tr.v[j - 1]); --j) {
                std::swap(tr.v[j], tr.v[j - 1]);
                std::swap(tr.nb[j], tr.nb[j - 1]);
            }
        const double x0 = pts.X(tr.v[0]), y0 = pts.Y(tr.v[0]);
        const double cross = (pts.X(tr.v[1]) - x0) * (pts.Y(tr.v[2]) - y0) -
                             (pts.Y(tr.v[1]) - y0) * (pts.X(tr.v[2]) - x0);
        if (cross < 0) {
            std::swap(tr.v[1], tr.v[2]);
            std::swap(tr.nb[1], tr.nb[2]);
        }
    }

    // Insertion order by place: rounds of doubling size taken in index
    // order, each round along a Hilbert curve, so that each point's walk
    // starts near it and the memory it touches is close.
    bool PlaceOrder(std::vector<int>& order) const {
        std::vector<uint32_t> key;
        try {
            order.resize(static_cast<size_t>(n));
            key.resize(static_cast<size_t>(n));
        } catch (...) {
            return false;
        }
        const int bits = 10, side = 1 << bits;
        const double sx = gsx * side / gw, sy = gsy * side / gh;
        for (int i = 0; i < n; ++i) {
            order[i] = i;
            uint32_t x = static_cast<uint32_t>(std::clamp((pts.X(i) - gx0) * sx, 0.0, side - 1.0));
            uint32_t y = static_cast<uint32_t>(std::clamp((pts.Y(i) - gy0) * sy, 0.0, side - 1.0));
            uint32_t d = 0;
            for (uint32_t q = side / 2; q > 0; q /= 2) {
                const uint32_t rx = (x & q) ? 1 : 0, ry = (y & q) ? 1 : 0;
                d += q * q * ((3 * rx) ^ ry);
                if (ry == 0) {
                    if (rx == 1) {
                        x = side - 1 - x;
                        y = side - 1 - y;
                    }
                    std::swap(x, y);
                }
            }
            key[i] = d;
        }
        for (int from = 0, to = std::min(n, 64); from < n; from = to, to = std::min(n, 2 * to))
            std::sort(order.begin() + from, order.begin() + to, [&key](int a, int b) { return key[a] < key[b]; });
        return true;
    }

    // Every edge of the mesh is clearly Delaunay: the far vertex of each
    // neighbour lies outside the triangle's circle by more than rounding, so
    // no order of insertion can end with the other diagonal.
    bool ClearlyDelaunay() const {
        std::atomic<bool> clear{true};
        ForBlocks([&](int k) {
            if (!alive[k] || !clear.load(std::memory_order_relaxed)) return;
            const Tri& tr = t[k];
            for (int j = 0; j < 3; ++j) {
                const int nb = tr.nb[j];
                if (nb < 0) continue;
                const Tri& o = t[nb];
                int far = -1;
                for (int v : o.v)
                    if (v != tr.v[0] && v != tr.v[1] && v != tr.v[2]) far = v;
                const double dx = far < 0 ? 0 : pts.X(far) - tr.cx, dy = far < 0 ? 0 : pts.Y(far) - tr.cy;
                if (far < 0 || tr.r2 >= 1e36 || !(dx * dx + dy * dy - tr.r2 > 1e-9 * tr.r2)) {
                    clear = false;
                    return;
                }
            }
        });
        return clear.load();
    }

    // Body(k) for every triangle k, blocks of them on every core; Body
    // changes nothing but triangle k.
    template <class Body>
    void ForBlocks(Body&& body) const {
        const int count = static_cast<int>(t.size());
        const int workers = ThreadCount();
        const int blocks = std::max(1, std::min(count / 4096 + 1, workers * 8));
        o4::ParallelFor(blocks, workers, [&](int64_t b, int) {
            const int from = static_cast<int>(b * count / blocks), to = static_cast<int>((b + 1) * count / blocks);
            for (int k = from; k < to; ++k) body(k);
        });
    }

    void Reset() {
        State& st = S();
        n = st.n;
        pts = st.Points();
        t.clear();
        alive.clear();
        own.mark.clear();
        own.generation = -1;
        ++generation;
        freeIds.clear();
        const int verts = n + 3;
        vertTri.assign(verts, -1);
        vstamp.assign(verts, 0u);
        vcount.assign(verts, 0);
        vfirst.assign(verts, -1);
        vfirstSlot.assign(verts, 0);
        own.stamp = 0;
        vertexStamp = 0;
        try {
            const size_t expect = 2 * static_cast<size_t>(n) + 16;
            t.reserve(expect);
            alive.reserve(expect);
            own.mark.reserve(expect);
        } catch (...) {
            throw AllocFailure{MsgSimplex};
        }
        const int id = Allocate();
        t[id] = Tri{{n, n + 1, n + 2}, {-1, -1, -1}, 0.5, 0.5, 1e37};
        for (int k = 0; k < 3; ++k) vertTri[n + k] = id;
        last = id;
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
        skipped = leftOut = 0;
    }

    // Inserts every point in Order (all of them in index order when empty).
    void InsertAll(const std::vector<int>& order) {
        // A point that cannot be placed consistently lies within rounding of
        // another one; it is left out rather than breaking the mesh.
        if (order.empty()) {
            for (int p = 0; p < n; ++p)
                if (!Insert(p, false)) ++skipped;
        } else {
            for (int p : order)
                if (!Insert(p, true)) ++skipped;
        }
        for (size_t k = 0; k < t.size(); ++k)
            if (alive[k]) Canonical(t[k]);
    }

    // The mesh the insertion in index order builds. Built in an order by
    // place when every point goes in and every edge is clearly Delaunay
    // (then the triangles, and with the rank order their vertex order and
    // circles, are those of that insertion); else in index order itself.
    void Build(bool byPlaceAllowed) {
        Reset();
        std::vector<int> order;
        byPlace = byPlaceAllowed && gPlaceOrder && n >= 64 && PlaceOrder(order) && BuildByPlace(order);
        if (byPlace) return;
        Reset();
        InsertAll({});
        Renumber();
    }

    // The build in Order, on a copy of the points in that order so that the
    // insertions touch nearby memory; false when its result may differ from
    // the insertion in index order.
    bool BuildByPlace(const std::vector<int>& order) {
        const PointView data = pts;
        try {
            local.resize(static_cast<size_t>(n + 3) * 3);
        } catch (...) {
            return false;
        }
        for (int i = 0; i < n + 3; ++i) {
            const int v = i < n ? order[i] : i;
            local[3 * i] = data.X(v);
            local[3 * i + 1] = data.Y(v);
            local[3 * i + 2] = v < n ? v + 3 : v - n;
        }
        pts = PointView{local.data(), 3};
        localRanks = true;
        for (int i = 0; i < n; ++i)
            if (!Insert(i, true)) ++skipped;
        // Triangles made in this order already lie by place in memory.
        ForBlocks([this](int k) {
            if (alive[k]) Canonical(t[k]);
        });
        const bool same = skipped == 0 && leftOut == 0 && ClearlyDelaunay();
        // Back to the points' own numbers.
        if (same) {
            for (size_t k = 0; k < t.size(); ++k)
                for (int& v : t[k].v)
                    if (v < n) v = order[v];
            std::vector<int> byPoint(vertTri.size(), -1);
            for (int i = 0; i < n + 3; ++i) byPoint[i < n ? order[i] : i] = vertTri[i];
            vertTri.swap(byPoint);
            for (int& v : cellVertex)
                if (v >= 0 && v < n) v = order[v];
            for (int& v : coarseVertex)
                if (v >= 0 && v < n) v = order[v];
        }
        pts = data;
        localRanks = false;
        std::vector<double>().swap(local);
        return same;
    }

    // Renumbers the live triangles by place, the cells of the point grid row
    // by row, so that the walks of neighbouring nodes stay in nearby memory;
    // the ids of triangles carry no meaning for the results.
    void Renumber() {
        const int count = static_cast<int>(t.size());
        const int cells = gw * gh;
        std::vector<int> perm, first;
        try {
            perm.assign(static_cast<size_t>(count), 0);
            first.assign(static_cast<size_t>(cells) + 1, 0);
        } catch (...) {
            return; // the order stays as built
        }
        for (int k = 0; k < count; ++k) {
            if (!alive[k]) continue;
            const Tri& tr = t[k];
            int cell, rough;
            Cells((pts.X(tr.v[0]) + pts.X(tr.v[1]) + pts.X(tr.v[2])) / 3,
                  (pts.Y(tr.v[0]) + pts.Y(tr.v[1]) + pts.Y(tr.v[2])) / 3, cell, rough);
            perm[k] = cell;
            ++first[cell + 1];
        }
        for (int c = 0; c < cells; ++c) first[c + 1] += first[c];
        int dead = first[cells];
        const int live = dead;
        for (int k = 0; k < count; ++k) perm[k] = alive[k] ? first[perm[k]]++ : dead++;
        for (int k = 0; k < count; ++k) {
            if (!alive[k]) continue;
            for (int& nb : t[k].nb)
                if (nb >= 0) nb = perm[nb];
        }
        for (int& v : vertTri)
            if (v >= 0) v = perm[v];
        last = perm[last];
        // The triangle at K goes to Perm[K], cycle by cycle.
        for (int k = 0; k < count; ++k)
            while (perm[k] != k) {
                const int to = perm[k];
                std::swap(t[k], t[to]);
                std::swap(perm[k], perm[to]);
            }
        t.resize(static_cast<size_t>(live));
        alive.assign(static_cast<size_t>(live), 1);
        freeIds.clear();
        std::vector<uint32_t>().swap(own.mark); // no more insertions
        own.generation = -1;
    }
};

Mesh gMesh;

} // namespace

void SetPlaceOrderBuild(bool on) {
    gPlaceOrder = on;
    InvalidateMesh();
}

void InvalidateMesh() {
    gMesh.built = false;
    gMesh.valid = false;
    ++gMesh.generation;
    std::vector<Tri>().swap(gMesh.t);
    std::vector<char>().swap(gMesh.alive);
    std::vector<uint32_t>().swap(gMesh.own.mark);
    std::vector<int>().swap(gMesh.freeIds);
}

bool EnsureMesh(bool stars) {
    if (gMesh.built && stars && gMesh.byPlace) gMesh.built = false;
    if (!gMesh.built) {
        gMesh.valid = false;
        gMesh.Build(!stars); // a failed allocation leaves it to be built again
        gMesh.built = gMesh.valid = true;
    }
    return gMesh.valid;
}

void MeshWeights(Workspace& ws, double px, double py) {
    const Mesh& m = gMesh;
    MeshWalk& w = ws.walk;
    m.Prepare(w);
    ws.neig.clear();
    ws.inside = false;
    const int first = m.QueryStart(px, py, m.StartFor(w, px, py));
    if (first < 0) return;
    w.hint = first;
    m.CollectQuery(w, px, py, first);
    // In the order of their vertices, as the straightforward form sums
    // them; a node has a handful, so an insertion sort.
    int* c = w.conflict.data();
    const int count = static_cast<int>(w.conflict.size());
    for (int i = 1; i < count; ++i) {
        const int id = c[i];
        const Tri& ti = m.t[id];
        int j = i;
        for (; j > 0; --j) {
            const Tri& tj = m.t[c[j - 1]];
            const bool before = ti.v[0] != tj.v[0]   ? ti.v[0] < tj.v[0]
                                : ti.v[1] != tj.v[1] ? ti.v[1] < tj.v[1]
                                                     : ti.v[2] < tj.v[2];
            if (!before) break;
            c[j] = c[j - 1];
        }
        c[j] = id;
    }
    for (int id : w.conflict) {
        const Tri& tr = m.t[id];
        AddTriangleWeights(m.pts, m.n, tr.v, tr.cx, tr.cy, px, py, ws.neig, w.slotOf.data(),
                           ws.inside);
    }
    for (const NeighbourRecord& e : ws.neig) w.slotOf[e.vertex] = -1;
}

void MeshNaturalNeighbours(Workspace& ws, double px, double py, std::vector<int>& neighbours) {
    const Mesh& m = gMesh;
    MeshWalk& w = ws.walk;
    m.Prepare(w);
    neighbours.clear();
    const int first = m.QueryStart(px, py, m.StartFor(w, px, py));
    if (first < 0) return;
    w.hint = first;
    m.CollectQuery(w, px, py, first);
    for (int id : w.conflict)
        for (int v : m.t[id].v)
            if (v < m.n && w.slotOf[v] < 0) {
                w.slotOf[v] = 0;
                Push(neighbours, v, MsgIvector);
            }
    for (int v : neighbours) w.slotOf[v] = -1;
    std::sort(neighbours.begin(), neighbours.end());
}

bool MeshStar(Workspace& ws, int i, std::vector<SimplexRecord>& star, std::vector<int>& neighbours,
              bool& hull) {
    const Mesh& m = gMesh;
    star.clear();
    neighbours.clear();
    hull = false;
    const int start = m.vertTri[i];
    if (start < 0 || !m.alive[start]) return false;
    std::vector<int>& ring = ws.walk.ring;
    ring.clear();
    Push(ring, start, MsgSimplex);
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
