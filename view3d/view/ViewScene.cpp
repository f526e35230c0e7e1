/*
 * Holds the terrain view's grid and turns it into view-space geometry, normals and a coarse
 * preview mesh. SetGridSize sizes Landscape and resets every height, and it keeps Columns and Rows
 * equal to the real cell counts. CalculateScale must run once the sizes and spacings are set,
 * because every grid-to-view conversion divides by Scale. BuildPreviewMesh checks that the sizes
 * match the cells, stores the half extents and calls CalculateGridNormals. It then samples every
 * step-th grid point into PreviewCells and smooths the normals across the coarser mesh.
 * ChoosePreviewOrder uses the camera to pick the order in which those cells are walked.
 */
#include "view3d/view/ViewScene.h"

#include "common/ColorRamp.h"
#include "common/DelphiMath.h"
#include "common/Errors.h"
#include "common/GridBlob.h"
#include "common/Parallel.h"
#include "common/dglerror.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace o4 {

// Gives Layers and ModelPlacements one default entry each, so index 0 exists from construction.
TViewScene::TViewScene() { ResetLists(); }

TViewScene::~TViewScene() = default;

void TViewScene::ResetLists() {
    // Readers always find index 0.
    Layers.assign(1, TLayerData{});
    ModelPlacements.assign(1, TModelPlacementRec{});
}

bool TViewScene::SetGridSize(TGridSize Size) {
    try {
        // The editor's point limit: a damaged grid row must not take all memory here.
        if (Size.Columns < 0 || Size.Rows < 0 || int64_t(Size.Columns) * Size.Rows > GridMaxPoints)
            throw std::bad_array_new_length();
        // Surviving columns keep their cells, and new columns start empty until the parallel pass
        // sizes them.
        Landscape.resize(size_t(Size.Columns));
        // Columns are allocated and cleared on every core: a large grid is a quarter of a gigabyte.
        ParallelFor(int64_t(Landscape.size()), WorkerCount(), [&](int64_t c, int) {
            auto& column = Landscape[size_t(c)];
            column.resize(size_t(Size.Rows), TLandscapeCell{});
            for (auto& cell : column) cell.Height = VIEW_NULL_HEIGHT;
        });
        Columns = Size.Columns;
        Rows = Size.Rows;
        return true;
    } catch (...) {
        // Both the point-limit check and any allocation failure end here.
        ReportError("E1001", "TPanelGeo3D.SetGridSize", "Landscape Grid allocation");
        // Half-allocated cells of a size that failed are no grid: the view is left empty.
        Landscape.clear();
        Landscape.shrink_to_fit();
        Columns = 0;
        Rows = 0;
        return false;
    }
}

// Example: 1000 columns × 10 m and 600 rows × 10 m give (10000 + 6000) / 2 / 500 = 16 metres per
// view unit.
void TViewScene::CalculateScale() { Scale = ((Columns * SpacingX + Rows * SpacingZ) / 2) / 500; }

// Centres the grid on the origin. With 1000 columns, spacing 10 and Scale 16, column 0 maps to
// -312.5 and column 500 maps to 0.
double TViewScene::GridToViewX(double Column) const { return (Column - Columns / 2.0) * SpacingX / Scale; }

double TViewScene::GridToViewZ(double Row) const { return (Row - Rows / 2.0) * SpacingZ / Scale; }

TVec3 TViewScene::GridPointToView(int32_t Column, int32_t Row) const {
    // at() throws std::out_of_range for a point outside the grid. The height here is not
    // multiplied by VerticalScale, unlike in RetrieveOctDefn and the normals pass.
    const TLandscapeCell& cell = Landscape.at(size_t(Column)).at(size_t(Row));
    return MakeVec3(float(GridToViewX(Column)), float(cell.Height / Scale), float(GridToViewZ(Row)));
}

void TViewScene::ReadColorConfig(const QString& FileName) {
    TColorRamp ramp;
    ramp.LoadColorRamp(FileName);
    const auto toVec = [](const TRampColor& c) { return MakeVec3(c.R, c.G, c.B); };
    ColorRamp[0] = toVec(ramp.Water());
    // Ramp entries 0..10 fill ColorRamp[1..11], and slot 0 holds the water colour.
    for (int i = 0; i <= 10; ++i) ColorRamp[size_t(i + 1)] = toVec(ramp.Entry(i));
}

// Example: a Fraction of 0.37 gives a = 3.7, i = 3 and t = 0.7, and LerpVec3 blends ColorRamp[5]
// and ColorRamp[4] by 0.7. Fractions of 1 or more and 0 or less return the two ends of the ramp
// directly.
TVec3 TViewScene::GetElevationColor(double Fraction) const {
    if (Fraction >= 1) return ColorRamp[11];
    if (Fraction <= 0) return ColorRamp[1];
    const double a = 10 * Fraction;
    const int32_t i = Trunc32(a); // NaN raises
    const double t = a - i;
    return LerpVec3(ColorRamp.at(size_t(2 + i)), ColorRamp.at(size_t(1 + i)), t);
}

void TViewScene::SetTreeLine(double Fraction) {
    TreeLineFraction = Fraction;
    // Example: with MinHeight 100 and MaxHeight 900, a fraction of 0.5 gives 500. The height is
    // computed once here, so it goes stale if the height range changes later.
    TreeLineHeight = MinHeight + Fraction * (MaxHeight - MinHeight);
}

void TViewScene::SetSnowLine(double Fraction) {
    SnowLineFraction = Fraction;
    SnowLineHeight = MinHeight + Fraction * (MaxHeight - MinHeight);
}

void TViewScene::RetrieveOctDefn(int32_t Column, int32_t Row, TOctDefn& Oct) const {
    try {
        // Neighbours are clamped at the border, so on column 0 the left points repeat the centre
        // column.
        const int32_t cl = Column > 0 ? Column - 1 : Column;
        const int32_t cr = Column < Columns - 1 ? Column + 1 : Column;
        const int32_t ru = Row > 0 ? Row - 1 : Row;
        const int32_t rd = Row < Rows - 1 ? Row + 1 : Row;
        const auto point = [this](int32_t c, int32_t r) {
            const double h = Landscape.at(size_t(c)).at(size_t(r)).Height;
            return MakeVec3(float(GridToViewX(c)), float(h * VerticalScale / Scale), float(GridToViewZ(r)));
        };
        Oct.P[0] = point(cl, ru);
        Oct.P[1] = point(Column, ru);
        Oct.P[2] = point(cr, ru);
        Oct.P[3] = point(cr, Row);
        Oct.P[4] = point(cr, rd);
        Oct.P[5] = point(Column, rd);
        Oct.P[6] = point(cl, rd);
        Oct.P[7] = point(cl, Row);
        Oct.P[8] = point(Column, Row);
    } catch (...) {
        // After a failure, Oct holds whatever points were written before the throw.
        ReportError("E1024", "TPanelGeo3D.RetrieveOctDefn", "retrieve octogon definition");
    }
}

void TViewScene::CalculateGridNormals() {
    try {
        // The fast path indexes raw column data without bounds checks, so it needs every column to
        // hold exactly Rows cells and the grid to be at least 3 × 3.
        bool shaped = Columns >= 0 && Landscape.size() == size_t(Columns);
        for (size_t c = 0; shaped && c < Landscape.size(); ++c) shaped = Landscape[c].size() == size_t(Rows);
        if (shaped && Columns >= 3 && Rows >= 3) {
            // Every inner column reads heights only and writes its own normals,
            // so columns run on every core; the points are those RetrieveOctDefn gives.
            std::vector<float> xs(static_cast<size_t>(Columns)), zs(static_cast<size_t>(Rows));
            for (int32_t c = 0; c < Columns; ++c) xs[size_t(c)] = float(GridToViewX(c));
            for (int32_t r = 0; r < Rows; ++r) zs[size_t(r)] = float(GridToViewZ(r));
            // Blocks of columns: each block computes the heights of view of its
            // columns and their neighbours once (the same expression the points
            // of RetrieveOctDefn use), then the normals.
            constexpr int32_t BlockColumns = 16;
            const int32_t inner = Columns - 2;
            // Example: 100 columns give 98 inner columns and (98 + 15) / 16 = 7 blocks. The last
            // block runs from column 97 to min(112, 98) = 98.
            const int64_t blocks = (inner + BlockColumns - 1) / BlockColumns;
            const int workers = WorkerCount();
            // Each worker reuses its own scratch buffer, selected by the worker number that
            // ParallelFor passes in.
            std::vector<std::vector<float>> scratch(size_t(std::max(workers, 1)));
            ParallelFor(blocks, workers, [&](int64_t block, int worker) {
                const int32_t first = 1 + int32_t(block) * BlockColumns;
                const int32_t last = std::min(first + BlockColumns - 1, Columns - 2);
                std::vector<float>& ys = scratch[size_t(worker)];
                // The buffer holds the block's columns plus one neighbour column on each side, and
                // slot 0 is column first - 1.
                ys.resize(size_t(BlockColumns + 2) * size_t(Rows));
                for (int32_t c = first - 1; c <= last + 1; ++c) {
                    const TLandscapeCell* column = Landscape[size_t(c)].data();
                    float* y = ys.data() + size_t(c - first + 1) * size_t(Rows);
                    for (int32_t r = 0; r < Rows; ++r) y[r] = float(column[r].Height * VerticalScale / Scale);
                }
                for (int32_t c = first; c <= last; ++c) {
                    const float* left = ys.data() + size_t(c - first) * size_t(Rows);
                    const float* mid = left + Rows;
                    const float* right = mid + Rows;
                    TLandscapeCell* out = Landscape[size_t(c)].data();
                    const float xl = xs[size_t(c - 1)], xm = xs[size_t(c)], xr = xs[size_t(c + 1)];
                    for (int32_t r = 1; r <= Rows - 2; ++r) {
                        const TVec3 p1 = MakeVec3(xm, mid[r - 1], zs[size_t(r - 1)]);
                        const TVec3 p3 = MakeVec3(xr, right[r], zs[size_t(r)]);
                        const TVec3 p5 = MakeVec3(xm, mid[r + 1], zs[size_t(r + 1)]);
                        const TVec3 p7 = MakeVec3(xl, left[r], zs[size_t(r)]);
                        const TVec3 p8 = MakeVec3(xm, mid[r], zs[size_t(r)]);
                        // Only the four edge neighbours (up, right, down, left) form the
                        // triangles, and the diagonal points P[0], P[2], P[4] and P[6] are unused.
                        out[r].Normal = AveragePoint4(TriangleNormal(p1, p8, p3), TriangleNormal(p3, p8, p5),
                                                      TriangleNormal(p5, p8, p7), TriangleNormal(p7, p8, p1));
                    }
                }
            });
        } else {
            // This path goes through at(), so a misshapen grid throws into the catch and is
            // reported rather than read out of range. On grids under 3 × 3 its loops do not run.
            TOctDefn o{};
            for (int32_t c = 1; c <= Columns - 2; ++c) {
                auto& column = Landscape.at(size_t(c));
                for (int32_t r = 1; r <= Rows - 2; ++r) {
                    RetrieveOctDefn(c, r, o);
                    column.at(size_t(r)).Normal = AveragePoint4(
                        TriangleNormal(o.P[1], o.P[8], o.P[3]), TriangleNormal(o.P[3], o.P[8], o.P[5]),
                        TriangleNormal(o.P[5], o.P[8], o.P[7]), TriangleNormal(o.P[7], o.P[8], o.P[1]));
                }
            }
        }
        // Border rows and columns copy the normal of their nearest inner neighbour. The corners
        // come from column 1 or Columns - 2 after those columns' end rows have been filled.
        for (int32_t c = 1; c <= Columns - 2; ++c) {
            auto& column = Landscape.at(size_t(c));
            column.at(0).Normal = column.at(1).Normal;
            column.at(size_t(Rows - 1)).Normal = column.at(size_t(Rows - 2)).Normal;
        }
        for (int32_t r = 0; r <= Rows - 1; ++r) {
            Landscape.at(0).at(size_t(r)).Normal = Landscape.at(1).at(size_t(r)).Normal;
            Landscape.at(size_t(Columns - 1)).at(size_t(r)).Normal =
                Landscape.at(size_t(Columns - 2)).at(size_t(r)).Normal;
        }
    } catch (...) {
        ReportError("E1023", "TPanelGeo3D.CalculateGridNormals", "Calculate normals");
    }
}

void TViewScene::StoreHalfExtents() {
    // Example: 1000 columns with spacing 10 and Scale 16 give a half extent of 312.5 view units.
    const double x = Columns / 2.0 * (SpacingX / Scale), z = Rows / 2.0 * (SpacingZ / Scale);
    if (HalfExtentX != x) HalfExtentX = x;
    if (HalfExtentZ != z) HalfExtentZ = z;
}

void TViewScene::BuildPreviewMesh(int32_t Size) {
    // Sizes that are not those of the cells (set past SetGridSize) would
    // build a mesh of a grid the view does not hold.
    bool cellsMatch = Landscape.size() == size_t(std::max(Columns, 0));
    for (size_t c = 0; cellsMatch && c < Landscape.size(); ++c) cellsMatch = Landscape[c].size() == size_t(Rows);
    // The ERangeError is not caught here and goes to the caller.
    if (!cellsMatch) throw ERangeError("TPanelGeo3D.BuildPreviewMesh: the grid sizes are not those of its cells");
    const double halfCols = Columns / 2.0;
    const double halfRows = Rows / 2.0;
    const double unitX = SpacingX / Scale;
    const double unitZ = SpacingZ / Scale;
    // The extents are stored before the early return, so they update even when the mesh stays
    // empty.
    StoreHalfExtents();
    MeshSize = Size;

    // The step search never ends for a size below 1, and a grid without a
    // quad has no cell to show.
    if (Size < 1 || Columns < 2 || Rows < 2) {
        if (Landscape.empty()) HalfExtentX = HalfExtentZ = 0; // no scale to divide by
        PreviewCells.clear();
        PreviewColumns = 0;
        PreviewRows = 0;
        return;
    }

    CalculateGridNormals();

    const int32_t longer = std::max(Columns, Rows);
    // Picks the smallest step that brings the longer side below Size. Example: 1000 points with
    // Size 256 gives 1000 / 4 = 250 < 256, so step is 4 and the preview has 250 columns.
    int32_t step = 1;
    while (longer / step >= Size) ++step;
    const int32_t previewColumns = Columns / step;
    const int32_t previewRows = Rows / step;
    // Every field of every cell is written below: cells of the same shape are
    // kept rather than freed and faulted in again.
    bool sameShape = PreviewCells.size() == size_t(previewColumns);
    for (size_t j = 0; sameShape && j < PreviewCells.size(); ++j)
        sameShape = PreviewCells[j].size() == size_t(previewRows);
    if (!sameShape) {
        PreviewCells.clear();
        PreviewCells.assign(size_t(previewColumns), std::vector<TPreviewCell>(size_t(previewRows)));
    }
    PreviewColumns = previewColumns;
    PreviewRows = previewRows;

    // Each pass writes every cell's own fields from inputs no cell of the
    // pass writes, so the preview's columns run on every core.
    const double range = MaxHeight - MinHeight + 0.01;
    const int workers = WorkerCount();
    // Colours divide by range, which is widened by 0.01 so that MaxHeight maps just below 1 and a
    // flat grid (MinHeight equal to MaxHeight) still divides by a non-zero value.
    ParallelFor(previewColumns, workers, [&](int64_t column, int) {
        const int32_t j = int32_t(column);
        std::vector<TPreviewCell>& cells = PreviewCells[size_t(j)];
        for (int32_t i = 0; i < previewRows; ++i) {
            int32_t c0 = j * step, c1 = (j + 1) * step, r0 = i * step, r1 = (i + 1) * step;
            // Shifts a quad that would reach past the grid back by one point. Example: with 1000
            // columns, step 4 and j = 249, c1 would be 1000, so the quad becomes columns 995..999.
            if (c1 >= Columns) --c0, --c1;
            if (r1 >= Rows) --r0, --r1;
            const int32_t cs[4] = {c0, c1, c1, c0};
            const int32_t rs[4] = {r0, r0, r1, r1};
            const int32_t js[4] = {j, j + 1, j + 1, j};
            const int32_t is[4] = {i, i, i + 1, i + 1};
            TPreviewCell& p = cells[size_t(i)];
            for (int k = 0; k < 4; ++k) {
                const TLandscapeCell& cell = Landscape.at(size_t(cs[k])).at(size_t(rs[k]));
                // u runs over the preview columns, and v is flipped so that preview row 0 has v =
                // 1.
                p.UV[k] = MakeVec3(float(double(js[k]) / previewColumns), float(1 - double(is[k]) / previewRows), 0);
                p.Position[k] = MakeVec3(float((cs[k] - halfCols) * unitX), float(cell.Height / Scale),
                                         float((rs[k] - halfRows) * unitZ));
                p.Normal[k] = cell.Normal;
                // Only a Water value of exactly 1 takes the water colour.
                p.Color[k] = cell.Water == 1 ? ColorRamp[0] : GetElevationColor((cell.Height - MinHeight) / range);
            }
        }
    });

    // Recomputes corner 0 of each inner preview cell from the corner-0 positions of its four
    // neighbouring cells, so the shading follows the coarse mesh. Border cells keep the grid
    // normals from the first pass. The pass reads only Position and writes only Normal[0], so
    // columns can run in parallel.
    ParallelFor(std::max(previewColumns - 2, 0), workers, [&](int64_t column, int) {
        const int32_t j = int32_t(column) + 1;
        for (int32_t i = 1; i <= previewRows - 2; ++i) {
            const TVec3 c = PreviewCells[size_t(j)][size_t(i)].Position[0];
            const TVec3 l = PreviewCells[size_t(j - 1)][size_t(i)].Position[0];
            const TVec3 u = PreviewCells[size_t(j)][size_t(i - 1)].Position[0];
            const TVec3 r = PreviewCells[size_t(j + 1)][size_t(i)].Position[0];
            const TVec3 d = PreviewCells[size_t(j)][size_t(i + 1)].Position[0];
            PreviewCells[size_t(j)][size_t(i)].Normal[0] = AveragePoint4(
                TriangleNormal(l, c, u), TriangleNormal(u, c, r), TriangleNormal(r, c, d), TriangleNormal(d, c, l));
        }
    });
    // Copies the neighbours' corner-0 normals into corners 1..3, so vertices shared between cells
    // get the same normal. The last preview column and row keep their first-pass normals in those
    // corners.
    ParallelFor(std::max(previewColumns - 1, 0), workers, [&](int64_t column, int) {
        const int32_t j = int32_t(column);
        for (int32_t i = 0; i < previewRows - 1; ++i) {
            TPreviewCell& p = PreviewCells[size_t(j)][size_t(i)];
            p.Normal[1] = PreviewCells[size_t(j + 1)][size_t(i)].Normal[0];
            p.Normal[2] = PreviewCells[size_t(j + 1)][size_t(i + 1)].Normal[0];
            p.Normal[3] = PreviewCells[size_t(j)][size_t(i + 1)].Normal[0];
        }
    });
}

void TViewScene::ChoosePreviewOrder() {
    const double dx = double(CameraEye.X) - CameraTarget.X;
    const double dz = double(CameraEye.Z) - CameraTarget.Z;
    // A tie goes to z. Example: eye at z 10 and target at x 3, z 0 give |dz| 10 ≥ |dx| 3, so z
    // dominates and RowsAscending is true.
    ZDominant = std::abs(dz) >= std::abs(dx);
    if (ZDominant) {
        RowsAscending = CameraEye.Z > CameraTarget.Z;
        ColumnsAscending = true;
    } else {
        ColumnsAscending = CameraEye.X > CameraTarget.X;
        RowsAscending = true;
    }
}

} // namespace o4
