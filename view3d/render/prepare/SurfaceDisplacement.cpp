/*
 * Works out how far 3D noise lifts each point of a terrain patch and how finely each quad is
 * subdivided. InitializeSurfaceRoughness fills every grid cell's Roughness from its height band,
 * its water flag and the layer painted under it in TerrainBitmap. ModifySurfaceHeight then samples
 * noise at a patch point and scales it by that roughness, interpolated over the four cells around
 * the point, or by the water roughness plus waves. CalculateRecursionDepth reads the thresholds
 * that PrecalculateFractalizationDistances writes, so that call must come first. Every function
 * catches any exception, reports it and returns a neutral value.
 */
#include "view3d/render/prepare/SurfaceDisplacement.h"

#include "common/DelphiMath.h"
#include "common/dglerror.h"
#include "view3d/math/noise32.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/view/RenderProgress.h"
#include "view3d/view/ViewScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace o4 {

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;

// The run-time's Round for pixel positions: halves to the even neighbour.
int32_t RoundPixel(double v) { return Round32(v); }

} // namespace

int32_t RetrieveLayerIdx(const TViewScene& S, int32_t X, int32_t Y, bool& IsLine) {
    try {
        const QImage& b = S.TerrainBitmap;
        if (X < 0 || Y < 0 || X >= b.width() || Y >= b.height()) {
            IsLine = false;
            return int32_t(NO_LAYER_PIXEL);
        }
        // The scan line is read as 32-bit QRgb values, so the bitmap must hold a 32-bit pixel
        // format.
        const QRgb p = reinterpret_cast<const QRgb*>(b.constScanLine(Y))[X];
        // Red is the low byte and blue the high byte, and alpha is dropped; red 3, green 1, blue 0
        // packs to 3 + 256 = 259.
        const uint32_t c = uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;
        // Plain layer pixels and the no-layer value come back unchanged, and IsLine keeps whatever
        // the caller put in it.
        if (c == NO_LAYER_PIXEL || c < LINE_LAYER_MARK) return int32_t(c);
        IsLine = true;
        return int32_t(c - LINE_LAYER_MARK);
    } catch (...) {
        ReportError("E1017", "TPanelGeo3D.RetrieveLayerIdx", "Retrieve layer index");
        IsLine = false;
        return int32_t(NO_LAYER_PIXEL);
    }
}

float RetrieveRoughness(const TViewScene& S, int32_t Column, int32_t Row) {
    try {
        const TLandscapeCell& cell = S.Landscape.at(size_t(Column)).at(size_t(Row));
        double range = S.MaxHeight - S.MinHeight;
        // On a flat landscape the range would be 0, so it becomes 1; every cell then gets f = 0
        // and falls in the tree-line band.
        if (range == 0) range = 1.0;
        const double h = cell.Height - S.MinHeight;
        const double f = h / range;
        // Maps the grid cell to a bitmap pixel by proportion; column 10 of 100 on a 400-pixel-wide
        // bitmap reads pixel 40.
        const int32_t px = RoundPixel(double(Column) * S.TerrainBitmap.width() / S.Columns);
        const int32_t py = RoundPixel(double(Row) * S.TerrainBitmap.height() / S.Rows);
        bool isLine = false;
        const int32_t layer = RetrieveLayerIdx(S, px, py, isLine);

        const double fuzz = S.BandEdgeFuzziness;
        double value;
        // The water flag takes precedence over the height bands; only a layer override below can
        // replace it.
        if (cell.Water == 1) {
            value = S.WaterRoughness;
        } else if (f > S.SnowLineFraction) {
            const double span = (1 - S.SnowLineFraction) * range;
            // t is the height above the snow line as a fraction of the span from there to the top.
            // With SnowLineFraction 0.8, range 100 and h 85, the span is 20 and t = 0.25.
            double t = span != 0 ? (h - S.SnowLineFraction * range) / span : 1.0;
            // A zero fuzziness gives a hard edge. Otherwise t below fuzz blends towards bare rock;
            // with fuzz 0.5, t 0.25 becomes 0.5, which is halfway between snow and bare.
            if (fuzz == 0 || t >= fuzz) {
                value = S.SnowLineRoughness;
            } else {
                t /= fuzz;
                value = S.SnowLineRoughness * t + (1 - t) * S.BareRoughness;
            }
        } else if (f > S.TreeLineFraction) {
            // Between the tree line and the snow line the cell is bare, with no blending.
            value = S.BareRoughness;
        } else {
            // With the tree line at 0 only cells at the lowest height are in
            // the band, and they lie on its edge.
            const double span = range * S.TreeLineFraction;
            // Here t is measured downward from the tree line: 0 at the line and 1 at the lowest
            // height.
            double t = span != 0 ? (span - h) / span : 0.0;
            if (fuzz == 0 || t >= fuzz) {
                value = S.TreeLineRoughness;
            } else {
                t /= fuzz;
                value = S.TreeLineRoughness * t + (1 - t) * S.BareRoughness;
            }
        }
        // Ids above MaxLayerID keep the band value. Only the first layer with a matching id is
        // consulted, and it replaces the value only when it overrides the default surface.
        if (uint32_t(layer) != NO_LAYER_PIXEL && layer <= S.MaxLayerID) {
            for (const TLayerData& l : S.Layers)
                if (l.LayerID == layer) {
                    if (l.OverrideDefaultSurface) value = l.Roughness;
                    break;
                }
        }
        return float(value);
    } catch (...) {
        ReportError("E1018", "TPanelGeo3D.RetrieveRoughness", "Retrieve roughness");
        return 0.0f;
    }
}

void InitializeSurfaceRoughness(TViewScene& S, TRenderProgress* Progress) {
    // A null Progress reports to the silent sink, so the rest of the code never tests for null.
    TRenderProgress& sink = Progress ? *Progress : SilentProgress();
    try {
        // A grid that RenderGridProblem rejects is reported with its reason, and no cell is
        // touched.
        const QString problem = RenderGridProblem(S);
        if (!problem.isEmpty()) {
            ReportError("E1019", "TPanelGeo3D.InitializeSurfaceRoughness", "Initialize surface roughness: " + problem);
            return;
        }
        // Column by column: each column's cells lie together in memory.
        sink.SetDisplaySectionMax(S.Columns);
        // Each task writes only its own column, while RetrieveRoughness only reads Height and
        // Water. The columns therefore do not share any written cell.
        ParallelRows(S.Columns, [&](int32_t c) {
            auto& column = S.Landscape[size_t(c)];
            for (int32_t r = 0; r < S.Rows; ++r) {
                column[size_t(r)].Roughness = RetrieveRoughness(S, c, r);
                column[size_t(r)].RecursionDepth = -1;
            }
        }, &sink);
        sink.SetDisplaySection(0);
    } catch (...) {
        ReportError("E1019", "TPanelGeo3D.InitializeSurfaceRoughness", "Initialize surface roughness");
    }
}

void PrecalculateFractalizationDistances(TViewScene& S) {
    const double t[6] = {0.95, 0.97, 0.98, 0.985, 0.99, 0.995};
    // The thresholds are copied whatever FractalDepth holds. An out-of-range depth is only
    // reported, because CalculateRecursionDepth clamps it itself.
    std::copy(std::begin(t), std::end(t), S.FractalThresholds);
    if (S.FractalDepth < 0 || S.FractalDepth > 5)
        ReportError("E1011", "TPanelGeo3D.PrecalculateFractalizationDistances",
                    QStringLiteral("FractalDepth %1 outside 0..5").arg(S.FractalDepth));
}

int32_t CalculateRecursionDepth(const TViewScene& S, double D) {
    try {
        const double* t = S.FractalThresholds;
        int32_t depth = 0;
        // D from 0 up to the first threshold gives the finest depth, 5. Larger D is scanned from
        // the highest threshold down, and the first one below D gives 5 - n. D = 0.987 passes
        // 0.995 and 0.99, stops at t[3] = 0.985 and gives 2. A negative D or one above 0.995 gives
        // 0.
        if (D >= 0 && D <= t[0]) {
            depth = 5;
        } else {
            for (int n = 5; n >= 0; --n)
                if (D > t[n]) {
                    depth = 5 - n;
                    break;
                }
        }
        // The depth is capped by FractalDepth held to 0..5. Limits 5 and 4 then impose floors of 2
        // and 1, so D = 0.999 at limit 5 gives 2, not 0.
        const int32_t limit = std::clamp(S.FractalDepth, 0, 5);
        depth = std::clamp(depth, 0, limit);
        if (limit >= 5) depth = std::max(depth, 2);
        if (limit == 4) depth = std::max(depth, 1);
        return depth;
    } catch (...) {
        ReportError("E1011", "TPanelGeo3D.CalculateRecursionDepth", "Recursion depth calculation");
        return 0;
    }
}

double CalcWaveOffset(const TViewScene& S, TDoublePoint P, double Noise) {
    try {
        // A WaveLength that is zero, negative or NaN gives no waves, which also keeps the
        // divisions below away from zero.
        if (!(S.WaveLength > 0)) return 0.0;
        const double d = std::hypot(P.X - S.WaveOrigin.X, P.Y - S.WaveOrigin.Y);
        const double wl = S.WaveLength, wh = S.WaveHeight;
        // Two sine ripples of the distance from WaveOrigin, with arguments in degrees. The noise
        // stretches each wavelength slightly, and the second ripple has a higher frequency and its
        // own amplitude.
        const double first = (std::sin(500 * d / (wl + Noise / wl) * DegToRad) - 0.25) * 0.02 * wh;
        const double second = (std::sin(500 * d * 7.3441 / (wl + Noise / (7.3441 * wl)) * DegToRad) - 0.25) * 0.146882 * wh;
        return first + second;
    } catch (...) {
        ReportError("E1012", "TPanelGeo3D.CalcWaveOffset", "Wave offset calculation");
        return 0.0;
    }
}

double AverageRoughness(const TViewScene& S, TDoublePoint P, TDoublePoint CellSize, double WaterValue,
                        const TQuadDefn& Q) {
    try {
        int32_t c = Q.Col, r = Q.Row;
        double px = P.X, pz = P.Y;
        const double dx = CellSize.X, dz = CellSize.Y;
        // A point past the quad's X edges belongs to the neighbouring column. It moves there and
        // is shifted by one cell width, so its offset below is taken from that neighbour's corner.
        if (px < Q.Corner[0].X) {
            c = CheckedSub(c, 1);
            px += dx;
        } else if (px > Q.Corner[1].X) {
            c = CheckedAdd(c, 1);
            px -= dx;
        }
        // The same is done along Z, with Corner[2].Z as the far edge.
        if (pz < Q.Corner[0].Z) {
            r = CheckedSub(r, 1);
            pz += dz;
        } else if (pz > Q.Corner[2].Z) {
            r = CheckedAdd(r, 1);
            pz -= dz;
        }
        px -= Q.Corner[0].X;
        pz -= Q.Corner[0].Z;
        const bool shifted = c != Q.Col || r != Q.Row;
        // Holding c to 0..Columns-2 and r to 0..Rows-2 keeps c + 1 and r + 1 inside the grid at
        // the border.
        c = std::clamp(c, 0, S.Columns - 2);
        r = std::clamp(r, 0, S.Rows - 2);
        // The corners go round the cell: (c, r), (c+1, r), (c+1, r+1), (c, r+1). This order
        // matches the bilinear weights in the return.
        const int32_t cs[4] = {c, c + 1, c + 1, c}, rs[4] = {r, r, r + 1, r + 1};
        double R[4];
        for (int i = 0; i < 4; ++i) {
            const TLandscapeCell& cell = S.Landscape.at(size_t(cs[i])).at(size_t(rs[i]));
            // A margin point lies in the neighbouring quad and takes its water
            // flags, as that quad does for the same point.
            const bool water = shifted ? cell.Water == 1 : Q.CornerWater[i] == 1;
            // Every corner amplitude is scaled by 0.2, and callers get that scaled value.
            R[i] = (water ? WaterValue : double(cell.Roughness)) * 0.2;
        }
        // When all four corners are equal, that value is returned directly, skipping the
        // weighting.
        if (R[0] == R[1] && R[0] == R[2] && R[0] == R[3]) return R[0];
        // A zero cell size is treated as 1, so u and v stay finite.
        const double ddx = dx == 0 ? 1.0 : dx, ddz = dz == 0 ? 1.0 : dz;
        const double u = std::abs(px / ddx), v = std::abs(pz / ddz);
        // Bilinear blend: u = 0.25 and v = 0.5 weight the corners 0.375, 0.125, 0.125 and 0.375.
        return R[0] * (1 - u) * (1 - v) + R[1] * u * (1 - v) + R[2] * u * v + R[3] * (1 - u) * v;
    } catch (...) {
        ReportError("E1013", "TPanelGeo3D.AverageRoughness", "Average roughness calculation");
        return 0.0;
    }
}

double ModifySurfaceHeight(const TViewScene& S, const TQuadDefn& Q, TDoublePoint P, bool IsWater,
                           TDoublePoint CellSize, double& Roughness) {
    try {
        // The noise is sampled at a hundredth of the point's coordinates, with the seed as the
        // third coordinate, so each seed gives a different field.
        const double point[3] = {P.X / 100, P.Y / 100, double(S.PrimarySeed)};
        double n = NoiseValue3D(point, double(S.PrimaryFrequency));
        if (IsWater) {
            // Water folds the noise about 0.5 and shrinks it by 0.2, then takes the signed root of
            // roughness times noise and adds the wave offset.
            n = std::abs(n - 0.5) * 0.2;
            Roughness = S.WaterRoughness;
            // The sign of a negative roughness is kept: the root of its size.
            const double a = Roughness * n;
            const double root = a < 0 ? -std::sqrt(-a) : std::sqrt(a);
            return root + CalcWaveOffset(S, P, n);
        }
        // On land the folded noise is scaled by the roughness interpolated around the point, and
        // that roughness is also handed back to the caller.
        n = std::abs(n - 0.5);
        Roughness = AverageRoughness(S, P, CellSize, S.WaterRoughness, Q);
        return Roughness * n;
    } catch (...) {
        ReportError("E1014", "TPanelGeo3D.ModifySurfaceHeight", "Modify surface height calculation");
        return 0.0;
    }
}

} // namespace o4
