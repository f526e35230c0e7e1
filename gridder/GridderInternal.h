// Module-level state and the numeric core shared by the library's units.
#pragma once

#include "gridder/Gridder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gridder {

// Ids of the library's message table.
enum MessageId {
    MsgDataFile = 101, MsgInsufficient = 102, MsgGridFile = 103, MsgRangeLarge = 104,
    MsgRangeSmall = 105, MsgRatio = 106, MsgIvector = 107, MsgDmatrixRows = 113,
    MsgDmatrixCells = 114, MsgRawData = 115, MsgSimplex = 116, MsgTemp = 117, MsgNeig = 118,
    // Our own checks of the options, in the same style.
    MsgGridSize = 120, MsgWindow = 121, MsgScale = 122, MsgInputFormat = 123,
    MsgOutputFormat = 124
};

// Writes message Id (with Arg for the texts that name a file or format) into
// ErrorText, cut to 120 characters.
void WriteMessage(char* errorText, int id, const char* arg = nullptr);

// Thrown when a pooled list cannot grow; carries the message id.
struct AllocFailure { int id; };

template <class V, class T>
inline void Push(V& v, const T& x, int msgId) {
    try {
        v.push_back(x);
    } catch (...) {
        throw AllocFailure{msgId};
    }
}

struct Options {
    char DataFile[256];
    char GridFile[256];
    int UseGradients, NonFunctional, Density, TriangularGrid, Columns, Rows, NonNegative,
        ValueOnly, SlopeAspect, Radians, OptimiseSpeed;
    double RowDirection, Tautness1, Tautness2, XScale, YScale, ZScale, XMin, YMin, XMax, YMax,
        XMargin, YMargin, NullValue;
    int Extrapolate, Reserved;
    char FormatXY[32];
    char FormatXYZ[32];
    char FormatValue[32];
    char FormatValueAspectSlope[48];
    char FormatXYZOut[48];
    char FormatXYZAspectSlope[48];
    // Derived by SetOptions and GetOptions.
    bool ScaleFlag;
    double Dx, Dy;
};

void DeriveSteps(Options& o);
// Checks the sizes, window and scales; writes the message and returns false when out of range.
bool CheckOptionRanges(const Options& o, char* errorText);
// Checks that Fmt holds exactly Count conversions that read (Input) or write doubles.
bool CheckFormat(const char* fmt, int count, bool input);

// A line that the run-time's printf cannot produce.
struct WriteFailure {};

// An output format of doubles (already checked), taken apart once: Append
// writes Count values as snprintf with the format writes them.
class GRIDDER_API LineFormat {
public:
    void Compile(const char* fmt, int count);
    void Append(std::string& out, const double* values) const;
    // True when every conversion is written without printf (tests).
    bool Direct() const { return fast_; }

private:
    struct Piece {
        bool conversion = false;
        bool left = false;
        int width = 0, precision = 6;
        std::string text;
    };
    template <class... A>
    void Printf(std::string& out, A... values) const;
    std::string format_;
    int count_ = 0;
    bool fast_ = false;
    std::vector<Piece> pieces_;
};

struct SimplexRecord {
    int v[3];
    double cx, cy, r2;
};
struct TempEdgeRecord {
    int a, b;
};
struct NeighbourRecord {
    int vertex;
    double weight;
    double blend;
};
struct RawDataRecord {
    double x, y, z;
};

// x and y of point i of a row-major matrix with Stride columns.
struct PointView {
    const double* base;
    int stride;
    double X(int i) const { return base[static_cast<size_t>(i) * stride]; }
    double Y(int i) const { return base[static_cast<size_t>(i) * stride + 1]; }
};

// Circumcentre and squared radius of the triangle (E0, E1, P), relative to P.
inline void Circumcentre(double e0x, double e0y, double e1x, double e1y, double px, double py,
                         double& cx, double& cy, double& r2) {
    const double u0x = e0x - px, u0y = e0y - py, u1x = e1x - px, u1y = e1y - py;
    const double w0 = ((e0x + px) * u0x + (e0y + py) * u0y) / 2;
    const double w1 = ((e1x + px) * u1x + (e1y + py) * u1y) / 2;
    const double det = u0x * u1y - u1x * u0y;
    cx = (u1y * w0 - u0y * w1) / det;
    cy = (u0x * w1 - u1x * w0) / det;
    r2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
}

// Strictly inside the circumcircle, tested one axis at a time.
inline bool InCircle(double cx, double cy, double r2, double px, double py) {
    const double h = r2 - (px - cx) * (px - cx);
    return h > 0 && h - (py - cy) * (py - cy) > 0;
}

// The straightforward triangulation routines: every insertion and every
// weight scans the whole triangle list.
struct ReferenceCore {
    std::vector<SimplexRecord> tris;   // the current triangulation
    std::vector<TempEdgeRecord> edges; // boundary of the removed triangles

    // Starts from the triangle of the three pseudo points First..First+2.
    void Start(int first);
    // Inserts point P; with Keep >= 0 only new triangles with Keep on their
    // boundary edge are kept.
    void Insert(const PointView& pts, int p, int keep);
};

// Scratch space of a walk over the kept triangulation.
struct MeshWalk {
    int generation = -1;        // the triangulation the vectors are sized for
    std::vector<uint32_t> mark; // per triangle: 2 * stamp in conflict, 2 * stamp + 1 tested out
    uint32_t stamp = 0;
    std::vector<int> conflict;
    std::vector<int> slotOf; // per vertex, the neighbour entry at the current node
    std::vector<int> ring;
    // Where the next walk starts: the triangle of the last node of the same
    // row, or -1 at a row's start. Each row is computed by one thread from
    // its first node, so the walks and their answers do not depend on how
    // rows are shared between threads.
    int hint = -1;
};

// Everything one thread changes while it computes nodes, gradients or cells;
// the point matrix and the kept triangulation are only read meanwhile.
struct Workspace {
    std::vector<NeighbourRecord> neig; // of the last weights
    bool hull = false;   // the last star has a pseudo-point vertex
    bool inside = false; // the last weighted position lies inside the data's hull
    ReferenceCore ref;   // the last star or small triangulation
    std::vector<const SimplexRecord*> hits;
    std::vector<int> marks; // one per data point: natural neighbours of the last star
    MeshWalk walk;
    std::vector<int> nb, lastNb;
    bool haveLast = false;
    std::vector<SimplexRecord> star;
    std::vector<int> list;
    std::vector<double> corners; // ChoroPleth cell corners, x and y
    ReferenceCore core;
    std::string text; // MakeGrid: one row's lines
    void Release() { *this = Workspace(); }
};

// The state of the library: one per process.
struct State {
    Options opt{};
    int n = 0;        // data points
    int cols = 3;     // columns of the point matrix
    std::vector<double> matrix;  // (n + 4) x cols
    std::vector<RawDataRecord> raw;
    std::vector<Workspace> spaces; // [0] serves the calling thread
    double planeA = 0, planeB = 0, planeC = 0;
    double ex = 0, ey = 0, ez = 0, eps = 0;
    double minX = 0, minY = 0;
    bool haveData = false;

    double& M(int row, int col) { return matrix[static_cast<size_t>(row) * cols + col]; }
    double M(int row, int col) const { return matrix[static_cast<size_t>(row) * cols + col]; }
    PointView Points() const { return PointView{matrix.data(), cols}; }
    // Workspaces 0 .. Count - 1.
    void EnsureSpaces(int count);
    Workspace& Main() { return spaces.at(0); }
};

State& S();

// Selects the straightforward form for every later call (tests compare the
// fast path against it).
GRIDDER_API void SetReferenceForm(bool on);
bool ReferenceForm();

// The C run-time generator the jitter has always used: seeded with srand,
// values 0..32767.
class CRunTimeRandom {
public:
    explicit CRunTimeRandom(uint32_t seed) : state_(seed) {}
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
private:
    uint32_t state_;
};

// Reads the records of Fmt (Want numbers each) from F until one cannot be
// read completely, as the run-time's scanf reads them, calling Add with each
// record's numbers.
GRIDDER_API void ReadRecords(FILE* f, const char* fmt, int want, const std::function<void(const double*)>& add);

// Threads for the loops over nodes, points and cells: the machine's cores,
// capped by O4_THREADS; 1 with the straightforward form.
int ThreadCount();

// Reference numeric core; each routine works in the given workspace.
void FindNeighbours(Workspace& ws, int s);
double TriangulateMarked(Workspace& ws);
double TriangulateList(ReferenceCore& core, const PointView& pts, int pseudoFirst,
                       const int* list, int count);
void NeighbourWeights(Workspace& ws, const std::vector<SimplexRecord>& tris, double px, double py);
// The order in which the weights of a node's triangles are summed.
bool VertexOrder(const SimplexRecord* a, const SimplexRecord* b);
// Adds the sub-areas of one triangle whose circumcircle holds P to Neig; with
// SlotOf (one entry per vertex, -1 for none) entries are found without a search.
void AddTriangleWeights(const PointView& pts, int n, const int v[3], double cx, double cy,
                        double px, double py, std::vector<NeighbourRecord>& neig, int* slotOf,
                        bool& inside);
double InterpolateValue(Workspace& ws);
double Blend(Workspace& ws, double x, double y, double v);
void FitPlane(bool useZ);

// Fast path: one triangulation of all points kept for the run. It is built
// by the calling thread; the queries below only read it, so threads may run
// them at once, each with a workspace of its own. A query's answer depends
// on its position alone, not on the queries before it.
void InvalidateMesh();
// Tests: false builds the kept triangulation in index order only.
GRIDDER_API void SetPlaceOrderBuild(bool on);
// Builds the kept triangulation once per run of points; true when it is
// ready. Stars asks for the one built in index order: the triangles a star
// starts from (and so the order its sums run in) depend on that history,
// while a node's answer depends on the triangles alone.
bool EnsureMesh(bool stars);
// Weights at P into the workspace's neighbour list and inside flag.
void MeshWeights(Workspace& ws, double px, double py);
// The data points among the natural neighbours of P, in index order.
void MeshNaturalNeighbours(Workspace& ws, double px, double py, std::vector<int>& neighbours);
// The triangles around data point I, its data neighbours in index order and
// whether a pseudo point is among them; false when the mesh cannot tell.
bool MeshStar(Workspace& ws, int i, std::vector<SimplexRecord>& star, std::vector<int>& neighbours,
              bool& hull);

} // namespace gridder
