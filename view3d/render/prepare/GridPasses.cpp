#include "view3d/render/prepare/GridPasses.h"

#include "common/DelphiMath.h"
#include "common/DelphiRandom.h"
#include "common/Errors.h"
#include "common/dglerror.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/view/RenderProgress.h"
#include "view3d/view/ViewScene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace o4 {

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;

TRenderProgress& Sink(TRenderProgress* p) { return p ? *p : SilentProgress(); }

// Halves to the even neighbour, as the run-time's Round, for |v| below 2^51
// (the callers keep it far smaller): adding and taking away 1.5 x 2^52 leaves
// the nearest integer under the default rounding, without a library call.
inline int64_t RoundSmall(double v) {
    constexpr double magic = 6755399441055744.0;
    const double shifted = v + magic;
    return int64_t(shifted - magic);
}

bool Finite(double v) { return std::isfinite(v); }

} // namespace

QString RenderGridProblem(const TViewScene& S, bool CheckSun) {
    if (S.Columns < 2 || S.Rows < 2) return QStringLiteral("grid under 2 x 2 points");
    if (S.Landscape.size() != size_t(S.Columns)) return QStringLiteral("grid not of its stated size");
    for (const auto& column : S.Landscape)
        if (column.size() != size_t(S.Rows)) return QStringLiteral("grid not of its stated size");
    if (!(S.SpacingX > 0) || !(S.SpacingZ > 0) || !Finite(S.SpacingX) || !Finite(S.SpacingZ))
        return QStringLiteral("grid spacing at or below 0");
    if (!(S.Scale > 0) || !Finite(S.Scale)) return QStringLiteral("Scale at or below 0");
    if (!Finite(S.VerticalScale)) return QStringLiteral("vertical scale not a number");
    if (!Finite(S.MinHeight) || !Finite(S.MaxHeight) || S.MaxHeight < S.MinHeight)
        return QStringLiteral("MaxHeight below MinHeight");
    if (CheckSun) {
        if (!(S.SunAltitude >= 0 && S.SunAltitude <= 90)) return QStringLiteral("sun altitude outside 0..90");
        if (!Finite(S.SunAzimuth)) return QStringLiteral("sun azimuth not a number");
    }
    // Columns checked on every core; the first bad one is found again in order.
    std::vector<uint8_t> bad(size_t(S.Columns), 0);
    ParallelRows(S.Columns, [&](int32_t c) {
        for (const TLandscapeCell& cell : S.Landscape[size_t(c)])
            if (!Finite(cell.Height)) {
                bad[size_t(c)] = 1;
                return;
            }
    });
    for (int32_t c = 0; c < S.Columns; ++c)
        if (bad[size_t(c)])
            for (int32_t r = 0; r < S.Rows; ++r)
                if (!Finite(S.Landscape[size_t(c)][size_t(r)].Height))
                    return QStringLiteral("height not a number at column %1, row %2").arg(c).arg(r);
    return {};
}

uint32_t AdvanceRandomSeed(uint32_t Seed, uint64_t Steps) {
    // x -> a x + 1, composed by squaring: (A, C) stands for x -> A x + C.
    uint32_t a = 134775813u, c = 1u;
    uint32_t accA = 1u, accC = 0u;
    while (Steps) {
        if (Steps & 1u) {
            accA = a * accA;
            accC = a * accC + c;
        }
        c = a * c + c;
        a = a * a;
        Steps >>= 1;
    }
    return accA * Seed + accC;
}

void CalculateGridDisplacements(TViewScene& S) {
    try {
        if (S.Columns < 0 || S.Rows < 0 || S.Landscape.size() != size_t(S.Columns))
            AssertFail("CalculateGridDisplacements");
        for (const auto& column : S.Landscape)
            if (column.size() != size_t(S.Rows)) AssertFail("CalculateGridDisplacements");
        if (S.LayerTexturesPresent && S.ZeroDisplacement) {
            for (auto& column : S.Landscape)
                for (auto& cell : column) cell.JitterX = cell.JitterZ = 0;
            return;
        }
        // Each column starts where the draws of the columns before it leave
        // the generator, so columns can be filled side by side.
        const uint32_t start = GlobalRandom().RandSeed;
        const uint64_t perColumn = 2ull * uint64_t(S.Rows);
        ParallelRows(S.Columns, [&](int32_t c) {
            TDelphiRandom g;
            g.RandSeed = AdvanceRandomSeed(start, perColumn * uint64_t(c));
            for (auto& cell : S.Landscape[size_t(c)]) {
                cell.JitterX = float((g.RandomFloat() - 0.5) * 0.45);
                cell.JitterZ = float((g.RandomFloat() - 0.5) * 0.45);
            }
        });
        GlobalRandom().RandSeed = AdvanceRandomSeed(start, perColumn * uint64_t(S.Columns));
    } catch (...) {
        ReportError("E1003", "TPanelGeo3D.CalculateGridDisplacements", "Grid displacement calculation");
    }
}

void FillPreCalcNoiseArrays(TViewScene& S) {
    try {
        FillPreCalcNoise(123456, S.NoiseTables[0], 1.0);
        const double mean = FillPreCalcNoise(123456, S.NoiseTables[1], 1.0);
        S.NoiseMean = mean / 2;
    } catch (...) {
        ReportError("E1004", "TPanelGeo3D.FillPreCalcNoiseArrays", "Noise pre-calculation");
    }
}

void FillPreCalcNoiseShadow(TViewScene& S, TRenderProgress* Progress) {
    TRenderProgress& sink = Sink(Progress);
    try {
        const double A = S.SunAzimuth, E = S.SunAltitude;
        if (!(E >= 0 && E <= 90) || !Finite(A)) {
            ReportError("E1006", "TPanelGeo3D.FillPreCalcNoiseShadow",
                        "Noise shadow calculation: sun altitude outside 0..90");
            return;
        }
        const float (&s)[65][65] = S.NoiseTables[1];
        float (&h)[65][65] = S.NoiseTables[2];
        const double f = std::cos((A - 90) * DegToRad);
        const double g = std::sin((A - 90) * DegToRad);
        const double l = std::abs(g) * S.SpacingZ + 1 - std::abs(g) * S.SpacingX;
        const double t = std::tan((90 - E) * DegToRad) * l / 64;
        for (int i = 0; i <= 64; ++i) {
            for (int j = 0; j <= 64; ++j) {
                h[i][j] = 1.0f;
                if (E == 0) continue;
                for (int d = 1; d < 64; ++d) {
                    const double fx = std::nearbyint(d * f + i), fy = std::nearbyint(d * g + j);
                    if (!(fx >= 0 && fx <= 63 && fy >= 0 && fy <= 63)) break;
                    const int x = int(fx), y = int(fy);
                    if (s[i][j] + d * t < s[x][y] && d % 2 == 0) h[i][j] = float(1.0 / std::pow(double(d), 1.05));
                }
                sink.ProcessMessages();
            }
        }
    } catch (...) {
        ReportError("E1006", "TPanelGeo3D.FillPreCalcNoiseShadow", "Noise shadow calculation");
    }
}

void FillBilinearWeights(TViewScene& S) {
    auto& w = S.WeightTable;
    for (auto& a : w)
        for (auto& b : a)
            for (float& m : b) m = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            const double a = i / 32.0, b = j / 32.0;
            const double k[4] = {(1 - a) * (1 - b), (1 - a) * b, a * b, a * (1 - b)};
            for (int m = 0; m < 4; ++m) w[i][j][m] = float(k[m]);
        }
    for (auto& a : w)
        for (auto& b : a) {
            const float s = b[0] + b[1] + b[2] + b[3];
            for (float& m : b) m = std::max(0.0f, m / s - 0.001f);
        }
}

void QuadCentre(const TVec3 (&Corners)[4], TVec3& Centre) {
    Centre = AveragePoint4(Corners[0], Corners[1], Corners[2], Corners[3]);
}

void RetrieveQuadDefn(TViewScene& S, int32_t Column, int32_t Row, TQuadDefn& Q) {
    try {
        const double halfCols = S.Columns / 2.0, halfRows = S.Rows / 2.0;
        const double unitX = S.SpacingX / S.Scale, unitZ = S.SpacingZ / S.Scale;
        S.StoreHalfExtents();
        Q.LandHalf = 0;
        Q.Distance = -1.0;
        Q.HasNull = 0;
        Q.Col = Column;
        Q.Row = Row;
        const int32_t dc[4] = {0, 1, 1, 0}, dr[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
            const int32_t c = CheckedAdd(Column, dc[k]), r = CheckedAdd(Row, dr[k]);
            if (c < 0 || r < 0) AssertFail("RetrieveQuadDefn");
            const TLandscapeCell& cell = S.Landscape.at(size_t(c)).at(size_t(r));
            Q.Corner[k].X = float((c - halfCols) * unitX);
            Q.Corner[k].Z = float((r - halfRows) * unitZ);
            Q.CornerNormal[k] = cell.Normal;
            Q.CornerWater[k] = cell.Water;
            Q.CornerShoreline[k] = cell.Shoreline;
            if (cell.Height < -1000.0 || !Finite(cell.Height)) Q.HasNull = 1;
            Q.Corner[k].Y = float(cell.Height * S.VerticalScale / S.Scale);
            Q.LightFactor[k] = cell.InShadow ? S.ShadowDepth : 1.0;
            Q.Jitter[k] = MakeDoublePoint(cell.JitterX * S.SpacingX / S.Scale, cell.JitterZ * S.SpacingZ / S.Scale);
            if (cell.ScreenDepth >= 0 && (Q.Distance < 0 || cell.ScreenDepth < Q.Distance)) Q.Distance = cell.ScreenDepth;
        }
        QuadCentre(Q.Corner, Q.Centre);
        Q.CentreLight = (Q.LightFactor[0] + Q.LightFactor[1] + Q.LightFactor[2] + Q.LightFactor[3]) / 4;
        Q.CentreNormal = AveragePoint4(Q.CornerNormal[0], Q.CornerNormal[1], Q.CornerNormal[2], Q.CornerNormal[3]);
    } catch (...) {
        Q.Distance = -1.0;
        ReportError("E1010", "TPanelGeo3D.RetrieveQuadDefn", "Retrieve quad calculation");
    }
}

void PrecalculateShoreline(TViewScene& S, TRenderProgress* Progress) {
    TRenderProgress& sink = Sink(Progress);
    const QString problem = RenderGridProblem(S);
    if (!problem.isEmpty()) {
        ReportError("E1021", "TPanelGeo3D.PrecalculateShoreline", "Precalculating Shoreline: " + problem);
        return;
    }
    sink.SetDisplaySectionMax(S.Columns - 2);
    sink.SetDisplaySection(0);
    auto& L = S.Landscape;
    // Interior columns, each writing only its own marks (its cells lie
    // together in memory).
    ParallelRows(S.Columns - 2, [&](int32_t i) {
        const int32_t c = i + 1;
        for (int32_t r = 1; r <= S.Rows - 2; ++r) {
            const uint8_t w = L[size_t(c)][size_t(r)].Water;
            uint8_t mark = 0;
            for (int32_t dc : {-1, 1})
                for (int32_t dr : {-1, 1}) {
                    const uint8_t n = L[size_t(c + dc)][size_t(r + dr)].Water;
                    if ((w == 0 && n == 1) || (w == 1 && n == 0)) mark = 2;
                }
            L[size_t(c)][size_t(r)].Shoreline = mark;
        }
    }, &sink);
    sink.SetDisplaySection(0);
}

void RetrievePointDefn(const TViewScene& S, int32_t Column, int32_t Row, TVec3& P) {
    try {
        const double h = S.Landscape.at(size_t(Column)).at(size_t(Row)).Height;
        P = MakeVec3(float(S.GridToViewX(Column)), float(h * S.VerticalScale / S.Scale), float(S.GridToViewZ(Row)));
    } catch (...) {
        AssertFail("RetrievePointDefn");
    }
}

bool TestPointVisibility(const TViewProjector& Projector, TVec3 P, float& Depth) {
    Depth = -1;
    try {
        TWindowPoint base, raised;
        const bool baseIn = Projector.ProjectPoint(P, base) && Projector.InsideViewport(base);
        const bool raisedIn =
            Projector.ProjectPoint(MakeVec3(P.X, P.Y + 1, P.Z), raised) && Projector.InsideViewport(raised);
        // The raised point's depth where it is in view; at the top edge of the
        // picture only the base point may be.
        if (raisedIn)
            Depth = raised.Z;
        else if (baseIn)
            Depth = base.Z;
        return baseIn || raisedIn;
    } catch (...) {
        Depth = -1;
        return false;
    }
}

void CalculateGridVisibility(TViewScene& S, TRenderProgress* Progress) {
    TRenderProgress& sink = Sink(Progress);
    try {
        const QString problem = RenderGridProblem(S);
        if (!problem.isEmpty()) {
            ReportError("E1022", "TPanelGeo3D.CalculateGridVisibility", "Calculate visibility: " + problem);
            return;
        }
        const TViewProjector projector = TViewProjector::FromScene(S);
        sink.SetDisplaySectionMax(S.Columns);
        ParallelRows(S.Columns, [&](int32_t c) {
            auto& column = S.Landscape[size_t(c)];
            for (int32_t r = 0; r < S.Rows; ++r) {
                TVec3 p;
                RetrievePointDefn(S, c, r, p);
                float depth = -1;
                column[size_t(r)].Visible = TestPointVisibility(projector, p, depth) ? 1 : 0;
                column[size_t(r)].ScreenDepth = depth;
            }
        }, &sink);
    } catch (...) {
        ReportError("E1022", "TPanelGeo3D.CalculateGridVisibility", "Calculate visibility");
    }
}

void CalculateGridShadows(TViewScene& S, TRenderProgress* Progress) {
    TRenderProgress& sink = Sink(Progress);
    try {
        const QString problem = RenderGridProblem(S, true);
        if (!problem.isEmpty()) {
            ReportError("E1024", "TPanelGeo3D.CalculateGridShadows", "Calculate shadows: " + problem);
            return;
        }
        const double A = S.SunAzimuth, E = S.SunAltitude;
        const double dx = std::cos((A - 90) * DegToRad), dz = std::sin((A - 90) * DegToRad);
        auto& L = S.Landscape;
        const int32_t cols = S.Columns, rows = S.Rows;

        // The march reads heights row by row: the cells of a row march side by
        // side, so their samples lie together when the heights are kept by
        // rows ([r * cols + c]), copied over in tiles of the grid.
        const size_t n = size_t(cols) * size_t(rows);
        const auto at = [cols](int32_t c, int32_t r) { return size_t(r) * size_t(cols) + size_t(c); };
        constexpr int32_t Tile = 64;
        const int32_t tileRows = (rows + Tile - 1) / Tile;
        const auto byTiles = [&](const auto& Cell) {
            ParallelRows(tileRows, [&](int32_t t) {
                const int32_t r0 = t * Tile, r1 = std::min(rows, r0 + Tile);
                for (int32_t c0 = 0; c0 < cols; c0 += Tile)
                    for (int32_t c = c0; c < std::min(cols, c0 + Tile); ++c)
                        for (int32_t r = r0; r < r1; ++r) Cell(c, r);
            });
        };
        const auto resetGrid = [&] {
            // Each column's cells lie together in memory.
            ParallelRows(cols, [&](int32_t c) {
                for (TLandscapeCell& cell : L[size_t(c)]) {
                    cell.ShadowHeight = cell.Height;
                    cell.InShadow = 0;
                }
            });
        };
        // Left uninitialised: every element is written by the reset below, on
        // every core, where the memory is first touched. Not needed with the
        // sun overhead.
        std::unique_ptr<double[]> packed, base;
        std::unique_ptr<uint8_t[]> shaded;
        if (E != 0) {
            try {
                packed.reset(new double[n]);
                // The rays start from the ground: a copy of it only when
                // models raise the shadow heights above it.
                if (S.DrawVegetation && !S.ModelPlacements.empty()) base.reset(new double[n]);
                shaded.reset(new uint8_t[n]);
            } catch (...) {
                resetGrid(); // what a failed pass leaves: no cell in shadow
                throw;
            }
            // The reset of the grid and its copies in one sweep.
            byTiles([&](int32_t c, int32_t r) {
                TLandscapeCell& cell = L[size_t(c)][size_t(r)];
                const double h = cell.Height;
                cell.ShadowHeight = h;
                cell.InShadow = 0;
                packed[at(c, r)] = h;
                if (base) base[at(c, r)] = h;
                shaded[at(c, r)] = 0;
            });
        } else {
            resetGrid();
        }

        if (S.DrawVegetation) {
            sink.ShowBarMessage(QStringLiteral("Applying models to shadow map"));
            for (const TModelPlacementRec& m : S.ModelPlacements) {
                // Shadow heights are grid metres: a model drawn ModelSize x
                // VerticalScale / Scale view units high stands ModelSize above
                // its point there, and its footprint is as wide in metres as
                // it is drawn.
                const double h = m.ModelSize;
                const double width = m.WidthRatio * m.ModelSize * S.VerticalScale;
                if (!Finite(h) || !Finite(width) || !Finite(m.X) || !Finite(m.Y)) {
                    ReportError("E1024", "TPanelGeo3D.CalculateGridShadows",
                                "Calculate shadows: model placement not a number");
                    continue;
                }
                const double reach = width / S.SpacingX, cx = cols * double(m.X), ry = rows * double(m.Y);
                if (std::abs(cx) > 1e9 || std::abs(ry) > 1e9 || std::abs(reach) > 1e9) continue; // far off the grid
                const int64_t k = std::min<int64_t>(Round(reach), std::max(cols, rows)) + 1;
                const int64_t column = Trunc(cx), row = Trunc(ry);
                const int64_t c0 = std::max<int64_t>(0, column - k), c1 = std::min<int64_t>(cols - 1, column + k);
                const int64_t r0 = std::max<int64_t>(0, row - k), r1 = std::min<int64_t>(rows - 1, row + k);
                for (int64_t c = c0; c <= c1; ++c)
                    for (int64_t r = r0; r <= r1; ++r) {
                        L[size_t(c)][size_t(r)].ShadowHeight += h;
                        if (packed) packed[at(int32_t(c), int32_t(r))] += h;
                    }
            }
        }

        if (E == 0) return; // the sun overhead casts no shadow
        const double stepLength = std::abs(dz) * S.SpacingZ + (1 - std::abs(dz)) * S.SpacingX;
        const double rise = std::tan((90 - E) * DegToRad) * stepLength;
        const double limit = cols < rows ? 1.5 * rows * S.SpacingZ : 1.5 * cols * S.SpacingX;
        // The ray only climbs (rise >= 0): once above every shadow height it
        // can meet nothing more, and while it is above the highest point of a
        // block of cells it can skip the samples that fall in that block.
        // Block sizes from coarse to fine: the coarse blocks skip long
        // stretches of a ray high above the ground, the fine ones the rest.
        // The tops are kept by rows of blocks ([bz * Cols + bx]), as the
        // heights are.
        struct TBlockTops {
            int32_t Shift; // blocks of 1 << Shift cells square
            int64_t Cols, Rows;
            std::vector<double> Top;
            size_t At(int64_t bx, int64_t bz) const { return size_t(bz * Cols + bx); }
        };
        TBlockTops levels[3] = {{7, 0, 0, {}}, {5, 0, 0, {}}, {3, 0, 0, {}}};
        for (TBlockTops& b : levels) {
            const int64_t size = int64_t(1) << b.Shift;
            b.Cols = (cols + size - 1) / size;
            b.Rows = (rows + size - 1) / size;
            b.Top.assign(size_t(b.Cols * b.Rows), -std::numeric_limits<double>::infinity());
        }
        // The finest tops from the heights, each coarser level from the one below.
        {
            TBlockTops& fine = levels[2];
            ParallelRows(int32_t(fine.Rows), [&](int32_t bz) {
                const int32_t r0 = bz << fine.Shift, r1 = std::min(rows, (bz + 1) << fine.Shift);
                for (int32_t r = r0; r < r1; ++r)
                    for (int32_t c = 0; c < cols; ++c) {
                        double& t = fine.Top[fine.At(c >> fine.Shift, bz)];
                        t = std::max(t, packed[size_t(r) * size_t(cols) + size_t(c)]);
                    }
            });
            for (int k = 1; k >= 0; --k) {
                const TBlockTops& from = levels[k + 1];
                TBlockTops& to = levels[k];
                const int32_t shift = to.Shift - from.Shift;
                for (int64_t bz = 0; bz < from.Rows; ++bz)
                    for (int64_t bx = 0; bx < from.Cols; ++bx) {
                        double& t = to.Top[to.At(bx >> shift, bz >> shift)];
                        t = std::max(t, from.Top[from.At(bx, bz)]);
                    }
            }
        }
        double top = -std::numeric_limits<double>::infinity();
        for (double t : levels[0].Top) top = std::max(top, t);
        // Steps from the ray's origin until the rounded sample position along
        // one axis leaves block b of the given size; steps below the returned
        // value stay inside it (the margin taken off covers the rounding of
        // the inverse).
        const bool alongX = std::abs(dx) > 1e-12, alongZ = std::abs(dz) > 1e-12;
        const double invX = alongX ? 1 / std::abs(dx) : 0, invZ = alongZ ? 1 / std::abs(dz) : 0;
        const auto blockExit = [](bool along, double dir, double inv, int64_t origin, int64_t b, int32_t shift) {
            if (!along) return std::numeric_limits<double>::infinity();
            if (dir > 0) return (double((b + 1) << shift) - 0.5 - double(origin)) * inv;
            return (double(origin) + 0.5 - double(b << shift)) * inv;
        };

        sink.SetDisplaySectionMax(rows);
        ParallelRows(rows, [&](int32_t r) {
            const double* heights = (base ? base.get() : packed.get()) + size_t(r) * size_t(cols);
            for (int32_t c = 0; c < cols; ++c) {
                const double start = heights[c];
                uint8_t shadow = 0;
                for (int64_t d = 1; d < limit;) {
                    const double level = start + double(d) * rise;
                    if (level >= top) break;
                    int64_t x = RoundSmall(dx * double(d) + c), z = RoundSmall(dz * double(d) + r);
                    if (x < -1 || x >= cols + 1 || z < -1 || z >= rows + 1) break;
                    int64_t nextD = d + 1;
                    if (x >= 1 && x <= cols - 1 && z >= 1 && z <= rows - 1) {
                        // Above a block's top the ray passes the sample too,
                        // so the height itself is read only under the finest.
                        // A block's top is at least those of the blocks inside
                        // it: from the finest out, the coarsest block the ray
                        // is above is skipped.
                        const auto above = [&](const TBlockTops& b) {
                            return level >= b.Top[b.At(x >> b.Shift, z >> b.Shift)];
                        };
                        if (!above(levels[2])) {
                            if (level < packed[size_t(z) * size_t(cols) + size_t(x)]) {
                                shadow = 1;
                                break;
                            }
                        } else {
                            int k = 2;
                            while (k > 0 && above(levels[k - 1])) --k;
                            const TBlockTops& b = levels[k];
                            const double e = std::min(blockExit(alongX, dx, invX, c, x >> b.Shift, b.Shift),
                                                      blockExit(alongZ, dz, invZ, r, z >> b.Shift, b.Shift)) -
                                             1e-9;
                            if (e > double(nextD)) nextD = std::min<int64_t>(int64_t(std::floor(e)), int64_t(limit) + 1);
                            nextD = std::max(nextD, d + 1);
                        }
                    } else {
                        x = std::clamp<int64_t>(x, 1, cols - 1);
                        z = std::clamp<int64_t>(z, 1, rows - 1);
                        if (level < packed[size_t(z) * size_t(cols) + size_t(x)]) {
                            shadow = 1;
                            break;
                        }
                    }
                    d = nextD;
                }
                shaded[at(c, r)] = shadow;
            }
        }, &sink, [&S] { return S.AbortRender; });
        // The reset left every cell lit: only the shaded ones are touched.
        byTiles([&](int32_t c, int32_t r) {
            if (shaded[at(c, r)]) L[size_t(c)][size_t(r)].InShadow = 1;
        });
        sink.SetDisplaySection(0);
    } catch (...) {
        ReportError("E1024", "TPanelGeo3D.CalculateGridShadows", "Calculate shadows");
    }
}

} // namespace o4
