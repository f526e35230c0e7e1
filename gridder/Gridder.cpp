// The library's exports: reading the points, gradients, densities and the grid.
#include "gridder/GridderInternal.h"

#include "common/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace gridder {

namespace {

const double kPi = 3.14159265358979323846;
const double kMultX[3] = {-1, 5, -1};
const double kMultY[3] = {-1, -1, 5};

void ReleaseData() {
    State& st = S();
    st.n = 0;
    st.haveData = false;
    std::vector<double>().swap(st.matrix);
    for (Workspace& ws : st.spaces) {
        std::vector<int>().swap(ws.marks);
        std::vector<double>().swap(ws.corners);
    }
    InvalidateMesh();
}

template <class V>
void Allocate(V& v, size_t count, int msgId) {
    try {
        v.assign(count, typename V::value_type{});
    } catch (...) {
        throw AllocFailure{msgId};
    }
}

void SetPseudoGradients() {
    State& st = S();
    if (st.cols < 6) return;
    for (int i = 0; i < 3; ++i) {
        st.M(st.n + i, 3) = -st.planeB;
        st.M(st.n + i, 4) = -st.planeC;
        st.M(st.n + i, 5) = 1;
    }
}

// Star of data point I, from the mesh when it can tell, else by insertion
// over all points.
void StarOf(Workspace& ws, int i, bool fast, std::vector<SimplexRecord>& star,
            std::vector<int>& neighbours, bool& hull) {
    const State& st = S();
    if (fast && MeshStar(ws, i, star, neighbours, hull)) return;
    FindNeighbours(ws, i);
    star = ws.ref.tris;
    hull = ws.hull;
    neighbours.clear();
    for (int j = 0; j < st.n; ++j)
        if (ws.marks[j]) Push(neighbours, j, MsgIvector);
}

struct NodeContext {
    bool mesh;    // weights straight from the kept triangulation
    bool perNode; // the natural neighbours of each node are triangulated on their own
    bool fast;
    LineFormat format;
};

// Natural-neighbour value at (X, Y) over the current triangulation (or the
// mesh), blended and clipped as the options say; the inside test only when asked.
double NodeValue(Workspace& ws, const NodeContext& ctx, double x, double y, bool insideTest) {
    const State& st = S();
    if (ctx.mesh)
        MeshWeights(ws, x, y);
    else
        NeighbourWeights(ws, ws.ref.tris, x, y);
    if (insideTest && !st.opt.Extrapolate && !ws.inside) return st.opt.NullValue;
    double v = InterpolateValue(ws);
    v = Blend(ws, x, y, v);
    if (st.opt.NonNegative && v < 0) v = 0;
    return v;
}

// Gradient and blend weight of data point I into G (the matrix's columns 3 to 5).
void GradientAt(Workspace& ws, bool fast, int i, double g[3]) {
    const State& st = S();
    std::vector<SimplexRecord>& star = ws.star;
    std::vector<int>& nb = ws.nb;
    bool hull = false;
    StarOf(ws, i, fast, star, nb, hull);
    const double xi = st.M(i, 0), yi = st.M(i, 1), zi = st.M(i, 2);
    if (!hull) {
        const double area = TriangulateList(ws.ref, st.Points(), st.n, nb.data(),
                                            static_cast<int>(nb.size()));
        NeighbourWeights(ws, ws.ref.tris, xi, yi);
        const double d0 = InterpolateValue(ws);
        NeighbourWeights(ws, ws.ref.tris, xi + st.eps, yi);
        const double d1 = InterpolateValue(ws);
        NeighbourWeights(ws, ws.ref.tris, xi, yi + st.eps);
        const double d2 = InterpolateValue(ws);
        g[0] = (d0 - d1) / st.eps;
        g[1] = (d0 - d2) / st.eps;
        const double m = area / kPi, delta = zi - d0;
        g[2] = 1 - std::sqrt(m / (m + delta * delta));
        return;
    }
    double lengths = 0, mx = 0, my = 0, mz = 0;
    for (const SimplexRecord& t : star) {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) p[k][c] = st.M(t.v[k], c);
        const double ux = p[0][0] - p[1][0], uy = p[0][1] - p[1][1], uz = p[0][2] - p[1][2];
        const double wx = p[0][0] - p[2][0], wy = p[0][1] - p[2][1], wz = p[0][2] - p[2][2];
        double nx = uy * wz - wy * uz, ny = uz * wx - wz * ux, nz = ux * wy - uy * wx;
        lengths += std::sqrt(nx * nx + ny * ny + nz * nz);
        if (nz < 0) {
            nx = -nx;
            ny = -ny;
            nz = -nz;
        }
        mx += nx;
        my += ny;
        mz += nz;
    }
    g[0] = mx / mz;
    g[1] = my / mz;
    g[2] = 1 - std::sqrt(mx * mx + my * my + mz * mz) / lengths;
}

// Area of the natural-neighbour cell of data point J: the circumcentres of
// its star are triangulated like points and their triangles summed.
double CellArea(Workspace& ws, bool fast, int j) {
    std::vector<SimplexRecord>& star = ws.star;
    std::vector<double>& corners = ws.corners;
    std::vector<int>& list = ws.list;
    bool hull = false;
    StarOf(ws, j, fast, star, ws.nb, hull);
    const int k = static_cast<int>(star.size());
    Allocate(corners, static_cast<size_t>(k + 3) * 2, MsgDmatrixCells);
    double lo[2] = {1e37, 1e37}, hi[2] = {-1e37, -1e37};
    for (int c = 0; c < k; ++c) {
        corners[2 * c] = star[c].cx;
        corners[2 * c + 1] = star[c].cy;
        for (int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], corners[2 * c + a]);
            hi[a] = std::max(hi[a], corners[2 * c + a]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        corners[2 * (k + i)] = lo[0] + kMultX[i] * (hi[0] - lo[0]) * 10;
        corners[2 * (k + i) + 1] = lo[1] + kMultY[i] * (hi[1] - lo[1]) * 10;
    }
    list.clear();
    for (int c = 0; c < k; ++c) Push(list, c, MsgIvector);
    return TriangulateList(ws.core, PointView{corners.data(), 2}, k, list.data(), k);
}

// One node's line, as the options say.
void AppendNode(std::string& out, const LineFormat& format, double x, double y, double v, bool isNull,
                double aspect, double slope) {
    const Options& o = S().opt;
    if (o.ScaleFlag) {
        x /= o.XScale;
        y /= o.YScale;
        if (!o.Density && !isNull) v /= o.ZScale;
    }
    double values[5];
    int k = 0;
    if (!o.ValueOnly) {
        values[k++] = x;
        values[k++] = y;
    }
    values[k++] = v;
    if (o.SlopeAspect) {
        values[k++] = aspect;
        values[k++] = slope;
    }
    format.Append(out, values);
    out.push_back('\n');
}

const char* OutputFormat(const Options& o, int& count) {
    if (!o.SlopeAspect) {
        count = o.ValueOnly ? 1 : 3;
        return o.ValueOnly ? o.FormatValue : o.FormatXYZOut;
    }
    count = o.ValueOnly ? 3 : 5;
    return o.ValueOnly ? o.FormatValueAspectSlope : o.FormatXYZAspectSlope;
}

void AspectSlope(double v, double v1, double v2, double eps, bool radians, double& aspect,
                 double& slope) {
    const double q = (v - v1) / eps, p = (v - v2) / eps;
    if (q > 0)
        aspect = kPi / 2 - std::atan(p / q);
    else if (q < 0)
        aspect = 3 * kPi / 2 - std::atan(p / q);
    else
        aspect = p > 0 ? 0 : kPi;
    slope = std::atan(std::sqrt(q * q + p * p));
    if (!radians) {
        aspect *= 180 / kPi;
        slope *= 180 / kPi;
    }
}

// Points read at one place (within 1e-8 of the window) become one, at the
// place of the first: its height is their mean, or in density mode their
// count. Two heights at one place have no natural-neighbour cell between
// them, and points closer than the jitter's own spread leave the
// triangulation's arithmetic without a consistent answer.
void MergeDuplicates(const Options& o) {
    std::vector<RawDataRecord>& raw = S().raw;
    const double x0 = o.XMin - o.XMargin, y0 = o.YMin - o.YMargin;
    const double tol =
        1e-8 * std::max(o.XMax + o.XMargin - x0, o.YMax + o.YMargin - y0);
    if (!(tol > 0) || !std::isfinite(tol) || raw.empty()) return;
    // Cells of size Tol -> the point leading them, open addressing.
    const uint32_t kEmpty = UINT32_MAX;
    size_t slots = 16;
    while (slots < raw.size() * 2) slots *= 2;
    std::vector<uint64_t> keys;
    std::vector<uint32_t> leaders;
    std::vector<double> count;
    std::vector<uint32_t> leaderOf;
    try {
        keys.assign(slots, 0);
        leaders.assign(slots, kEmpty);
        count.assign(raw.size(), 0.0);
        leaderOf.assign(raw.size(), 0);
    } catch (...) {
        throw AllocFailure{MsgRawData};
    }
    const size_t maskSlots = slots - 1;
    auto slotOf = [&](uint64_t key) {
        size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & maskSlots;
        while (leaders[at] != kEmpty && keys[at] != key) at = (at + 1) & maskSlots;
        return at;
    };
    auto cellOf = [&](double v, double origin) {
        return static_cast<int64_t>(std::floor((v - origin) / tol)) + 1;
    };
    bool any = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const int64_t cx = cellOf(raw[i].x, x0), cy = cellOf(raw[i].y, y0);
        int64_t found = -1;
        for (int64_t dx = -1; dx <= 1 && found < 0; ++dx)
            for (int64_t dy = -1; dy <= 1 && found < 0; ++dy) {
                const size_t at = slotOf(static_cast<uint64_t>(cx + dx) << 32 | static_cast<uint32_t>(cy + dy));
                if (leaders[at] == kEmpty) continue;
                const RawDataRecord& l = raw[leaders[at]];
                if (std::fabs(l.x - raw[i].x) <= tol && std::fabs(l.y - raw[i].y) <= tol)
                    found = leaders[at];
            }
        if (found < 0) {
            const uint64_t key = static_cast<uint64_t>(cx) << 32 | static_cast<uint32_t>(cy);
            const size_t at = slotOf(key);
            if (leaders[at] == kEmpty) { // a cell keeps its first point, as before
                keys[at] = key;
                leaders[at] = static_cast<uint32_t>(i);
            }
            leaderOf[i] = static_cast<uint32_t>(i);
            count[i] = 1;
        } else {
            leaderOf[i] = static_cast<uint32_t>(found);
            raw[found].z += raw[i].z;
            count[found] += 1;
            any = true;
        }
    }
    if (!any) return;
    size_t kept = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (leaderOf[i] != i) continue;
        RawDataRecord r = raw[i];
        if (!o.Density) r.z /= count[i];
        raw[kept++] = r;
    }
    raw.resize(kept);
}

int ReadPoints(char* errorText) {
    State& st = S();
    Options& o = st.opt;
    ReleaseData();
    const char* fmt = o.Density ? o.FormatXY : o.FormatXYZ;
    const int want = o.Density ? 2 : 3;
    if (!CheckFormat(fmt, want, true)) {
        WriteMessage(errorText, MsgInputFormat, fmt);
        return 0;
    }
    FILE* f = std::fopen(o.DataFile, "r");
    if (!f) {
        WriteMessage(errorText, MsgDataFile, o.DataFile);
        return 0;
    }
    st.raw.clear();
    const double x0 = o.XMin - o.XMargin, x1 = o.XMax + o.XMargin;
    const double y0 = o.YMin - o.YMargin, y1 = o.YMax + o.YMargin;
    try {
        ReadRecords(f, fmt, want, [&](const double* v) {
            const double x = v[0], y = v[1];
            if (x0 < x && x < x1 && y0 < y && y < y1)
                Push(st.raw, RawDataRecord{x, y, o.Density ? 1.0 : v[2]}, MsgRawData);
        });
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    MergeDuplicates(o);
    if (st.raw.size() < 4) {
        WriteMessage(errorText, MsgInsufficient);
        return 0;
    }
    if (st.raw.size() > INT32_MAX / 16) throw AllocFailure{MsgRawData};
    if (!CheckOptionRanges(o, errorText)) return 0;

    const int n = static_cast<int>(st.raw.size());
    st.cols = o.UseGradients ? 6 : 3;
    Allocate(st.matrix, static_cast<size_t>(n + 4) * st.cols, MsgDmatrixCells);
    st.EnsureSpaces(1);
    Allocate(st.Main().marks, n, MsgIvector);
    st.n = n;
    double lo[3] = {1e37, 1e37, 1e37}, hi[3] = {-1e37, -1e37, -1e37};
    for (int i = 0; i < n; ++i) {
        const RawDataRecord& r = st.raw[i];
        const double p[3] = {r.x * o.XScale, r.y * o.YScale, o.Density ? r.z : r.z * o.ZScale};
        for (int c = 0; c < 3; ++c) {
            st.M(i, c) = p[c];
            lo[c] = std::min(lo[c], p[c]);
            hi[c] = std::max(hi[c], p[c]);
        }
    }
    FitPlane(!o.Density);
    hi[0] = std::max(hi[0], (o.XMax + o.XMargin) * o.XScale);
    lo[0] = std::min(lo[0], (o.XMin - o.XMargin) * o.XScale);
    hi[1] = std::max(hi[1], (o.YMax + o.YMargin) * o.YScale);
    lo[1] = std::min(lo[1], (o.YMin - o.YMargin) * o.YScale);
    st.ex = hi[0] - lo[0];
    st.ey = hi[1] - lo[1];
    st.ez = hi[2] - lo[2];
    st.minX = lo[0];
    st.minY = lo[1];
    st.eps = 1e-5 * std::max(st.ex, st.ey);

    if (st.ex / st.ey > 2 || st.ey / st.ex > 2) {
        WriteMessage(errorText, MsgRatio);
        o.UseGradients = 0;
    }
    if (!o.NonFunctional && o.UseGradients) {
        const bool large = st.ez / st.ex > 60 || st.ez / st.ey > 60;
        const bool small = st.ez / st.ex < 0.017 || st.ez / st.ey < 0.017;
        if (large) WriteMessage(errorText, MsgRangeLarge);
        if (small) WriteMessage(errorText, MsgRangeSmall);
        if (large || small) o.UseGradients = 0;
    }
    for (int i = 0; i < 3; ++i) {
        const int row = n + i;
        st.M(row, 0) = lo[0] + kMultX[i] * st.ex * 10;
        st.M(row, 1) = lo[1] + kMultY[i] * st.ey * 10;
        st.M(row, 2) = o.Density ? 1.0 : st.planeA + st.planeB * st.M(row, 0) +
                                              st.planeC * st.M(row, 1);
    }
    CRunTimeRandom random(367);
    for (int i = 0; i < n; ++i) {
        st.M(i, 0) += (0.5 - random.Next() / 2147483647.0) * st.eps;
        st.M(i, 1) += (0.5 - random.Next() / 2147483647.0) * st.eps;
    }
    // The points live on in the matrix; the list they were read into is
    // given back rather than kept beside the triangulation.
    std::vector<RawDataRecord>().swap(st.raw);
    st.haveData = true;
    return 1;
}

int RunGradient(char* errorText, ProgressCallback progress) {
    State& st = S();
    if (!st.haveData) {
        WriteMessage(errorText, MsgInsufficient);
        return 0;
    }
    if (st.cols < 6) return 0; // the matrix of this run has no gradient columns
    const bool fast = !ReferenceForm() && EnsureMesh(true);
    const int workers = fast ? ThreadCount() : 1;
    st.EnsureSpaces(workers);
    // Each point's gradient reads the heights and places of others only, so
    // points are computed at once and stored in order as Progress allows.
    std::vector<double> g;
    Allocate(g, static_cast<size_t>(st.n) * 3, MsgDmatrixCells);
    bool stopped = false;
    o4::ParallelOrdered(
        st.n, workers,
        [&](int64_t i, int worker) {
            GradientAt(st.spaces[worker], fast, static_cast<int>(i), &g[static_cast<size_t>(i) * 3]);
        },
        [&](int64_t i) {
            if (progress && !progress()) {
                stopped = true;
                return false;
            }
            for (int c = 0; c < 3; ++c) st.M(static_cast<int>(i), 3 + c) = g[static_cast<size_t>(i) * 3 + c];
            return true;
        });
    if (stopped) return 0;
    SetPseudoGradients();
    return 0;
}

int RunChoroPleth(char* errorText) {
    State& st = S();
    if (!st.haveData) {
        WriteMessage(errorText, MsgInsufficient);
        return 0;
    }
    const bool fast = !ReferenceForm() && EnsureMesh(true);
    const int workers = fast ? ThreadCount() : 1;
    st.EnsureSpaces(workers);
    std::vector<double> areas;
    Allocate(areas, st.n, MsgDmatrixCells);
    o4::ParallelFor(st.n, workers, [&](int64_t j, int worker) {
        areas[static_cast<size_t>(j)] = CellArea(st.spaces[worker], fast, static_cast<int>(j));
    });
    double lo = 1e37, hi = -1e37;
    for (int j = 0; j < st.n; ++j) {
        st.M(j, 2) /= areas[j];
        lo = std::min(lo, st.M(j, 2));
        hi = std::max(hi, st.M(j, 2));
    }
    st.ez = hi - lo;
    Options& o = st.opt;
    if (o.UseGradients) {
        const double r1 = st.ez / std::max(st.ex, st.ey), r2 = st.ez / st.ey;
        const bool large = r1 > 60 || r2 > 60, small = r1 < 0.017 || r2 < 0.017;
        if (large) WriteMessage(errorText, MsgRangeLarge);
        if (small) WriteMessage(errorText, MsgRangeSmall);
        if (large || small) o.UseGradients = 0;
    }
    FitPlane(true);
    for (int i = 0; i < 3; ++i) {
        const int row = st.n + i;
        st.M(row, 2) = st.planeA + st.planeB * st.M(row, 0) + st.planeC * st.M(row, 1);
    }
    if (o.UseGradients) SetPseudoGradients();
    return 1;
}

// The lines of grid row K (1 .. Rows) into Out.
void GridRow(Workspace& ws, const NodeContext& ctx, int k, std::string& out) {
    State& st = S();
    const Options& o = st.opt;
    const double dx = o.Dx, dy = o.Dy, r = o.RowDirection;
    const double y0 = r >= 0 ? o.YMin - dy : o.YMax + dy;
    const int perRow = o.TriangularGrid ? o.Columns / 2 : o.Columns;
    const double step = o.TriangularGrid ? 2 * dx : dx;
    const double y = y0 + k * dy * r;
    const double x0 = o.XMin + ((o.TriangularGrid && k % 2 == 0) ? dx : 0);
    out.clear();
    out.reserve(static_cast<size_t>(perRow) * 16);
    ws.walk.hint = -1;
    for (int c = 0; c < perRow; ++c) {
        const double x = x0 + c * step;
        if (ctx.perNode && ctx.fast) {
            // The kept triangulation finds the node's natural neighbours.
            // Neighbouring nodes often share their neighbours, and with
            // them the same triangulation.
            MeshNaturalNeighbours(ws, x, y, ws.nb);
            if (!ws.haveLast || ws.nb != ws.lastNb) {
                TriangulateList(ws.ref, st.Points(), st.n, ws.nb.data(),
                                static_cast<int>(ws.nb.size()));
                ws.lastNb = ws.nb;
                ws.haveLast = true;
            }
        } else if (ctx.perNode) {
            // The straightforward form, one thread only: the node is a row of the matrix.
            st.M(st.n + 3, 0) = x;
            st.M(st.n + 3, 1) = y;
            FindNeighbours(ws, st.n + 3);
            TriangulateMarked(ws);
        }
        const double v = NodeValue(ws, ctx, x, y, true);
        const bool isNull = !o.Extrapolate && !ws.inside;
        double aspect = 0, slope = 0;
        if (o.SlopeAspect) {
            const double v1 = NodeValue(ws, ctx, x + st.eps, y, false);
            const double v2 = NodeValue(ws, ctx, x, y + st.eps, false);
            AspectSlope(v, v1, v2, st.eps, o.Radians, aspect, slope);
        }
        AppendNode(out, ctx.format, x, y, v, isNull, aspect, slope);
    }
}

int RunMakeGrid(char* errorText, ProgressCallback progress) {
    State& st = S();
    const Options& o = st.opt;
    if (!st.haveData) {
        WriteMessage(errorText, MsgInsufficient);
        return 1;
    }
    if (!CheckOptionRanges(o, errorText)) return 1;
    int count = 0;
    const char* fmt = OutputFormat(o, count);
    if (!CheckFormat(fmt, count, false)) {
        WriteMessage(errorText, MsgOutputFormat, fmt);
        return 1;
    }
    FILE* f = std::fopen(o.GridFile, "w");
    if (!f) {
        WriteMessage(errorText, MsgGridFile, o.GridFile);
        return 1;
    }
    struct Closer {
        FILE* f;
        ~Closer() {
            if (f) std::fclose(f);
        }
    } closer{f};
    NodeContext ctx;
    ctx.format.Compile(fmt, count);
    ctx.fast = !ReferenceForm() && EnsureMesh(false);
    ctx.perNode = !o.OptimiseSpeed;
    ctx.mesh = ctx.fast && !ctx.perNode;
    // Rows are independent over the kept triangulation; the straightforward
    // form keeps its node in the shared matrix and runs on one thread.
    const int workers = ctx.fast ? ThreadCount() : 1;
    st.EnsureSpaces(workers);
    for (Workspace& ws : st.spaces) ws.haveLast = false;
    if (!ctx.fast && o.OptimiseSpeed) {
        Workspace& ws = st.Main();
        Allocate(ws.marks, st.n, MsgIvector);
        std::fill(ws.marks.begin(), ws.marks.end(), 1);
        TriangulateMarked(ws);
    }
    std::vector<std::string> lines;
    Allocate(lines, static_cast<size_t>(o.Rows), MsgDmatrixRows);
    bool failed = false;
    try {
        // Progress comes before each row is written, on the calling thread;
        // a stop leaves the rows written so far.
        o4::ParallelOrdered(
            o.Rows, workers,
            [&](int64_t index, int worker) {
                GridRow(st.spaces[worker], ctx, static_cast<int>(index) + 1, lines[index]);
            },
            [&](int64_t index) {
                if (progress && !progress()) return false;
                std::string& text = lines[index];
                if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) failed = true;
                std::string().swap(text);
                return true;
            });
    } catch (const WriteFailure&) {
        failed = true;
    }
    failed = failed || std::ferror(f) != 0;
    closer.f = nullptr;
    if (std::fclose(f) != 0 || failed) WriteMessage(errorText, MsgGridFile, o.GridFile);
    return 1;
}

// Runs an export, turning a failed allocation into its message.
template <class F>
int Guard(char* errorText, int failResult, F&& body) {
    try {
        return body();
    } catch (const AllocFailure& a) {
        WriteMessage(errorText, a.id);
    } catch (const std::bad_alloc&) {
        WriteMessage(errorText, MsgDmatrixCells);
    }
    return failResult;
}

} // namespace
} // namespace gridder

using namespace gridder;

extern "C" {

GRIDDER_API int32_t InitGrid(void) {
    State& st = S();
    ReleaseData();
    st.opt.DataFile[0] = st.opt.GridFile[0] = 0;
    st.opt.FormatXY[0] = st.opt.FormatXYZ[0] = st.opt.FormatValue[0] = 0;
    st.opt.FormatValueAspectSlope[0] = st.opt.FormatXYZOut[0] = st.opt.FormatXYZAspectSlope[0] = 0;
    return 1;
}

GRIDDER_API int32_t DoneGrid(void) {
    State& st = S();
    ReleaseData();
    std::vector<RawDataRecord>().swap(st.raw);
    std::vector<Workspace>().swap(st.spaces);
    st.opt.DataFile[0] = st.opt.GridFile[0] = 0;
    st.opt.FormatXY[0] = st.opt.FormatXYZ[0] = st.opt.FormatValue[0] = 0;
    st.opt.FormatValueAspectSlope[0] = st.opt.FormatXYZOut[0] = st.opt.FormatXYZAspectSlope[0] = 0;
    return 1;
}

GRIDDER_API int32_t ReadData(char* ErrorText) {
    return Guard(ErrorText, 0, [&] { return ReadPoints(ErrorText); });
}

GRIDDER_API int32_t Gradient(char* ErrorText, ProgressCallback Progress) {
    return Guard(ErrorText, 0, [&] { return RunGradient(ErrorText, Progress); });
}

GRIDDER_API int32_t ChoroPleth(char* ErrorText) {
    return Guard(ErrorText, 0, [&] { return RunChoroPleth(ErrorText); });
}

GRIDDER_API int32_t MakeGrid(char* ErrorText, ProgressCallback Progress) {
    return Guard(ErrorText, 1, [&] { return RunMakeGrid(ErrorText, Progress); });
}

} // extern "C"
