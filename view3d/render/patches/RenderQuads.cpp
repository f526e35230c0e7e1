// The full render's quads: each quad with the crack fill towards the
// neighbours drawn before it, its on-screen test, the split of a shoreline
// quad into its water and land halves, and the jittered shells handed on to
// the patch renderer.
#include "view3d/view/PanelGeo3D.h"

#include "view3d/render/patches/RenderQuads.h"
#include "common/dglerror.h"
#include "view3d/render/patches/PatchWork.h"
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/view/ViewScene.h"

#include <algorithm>
#include <cmath>

namespace o4 {

// Each eye coordinate divided by Scale, e.g. eye (1000, 50, -400) at Scale 10 gives (100, 5, -40);
// these are the units ViewToGrid reads, where one grid column is SpacingX / Scale.
TVec3 ScaledEyePoint(const TViewScene& S) {
    return MakeVec3(float(S.CameraEye.X / S.Scale), float(S.CameraEye.Y / S.Scale), float(S.CameraEye.Z / S.Scale));
}

// Column = X / (SpacingX / Scale) + Columns / 2, so view X 0 falls on the grid's middle column:
// SpacingX 30, Scale 10 gives ux 3, and P.X 6 with 100 columns gives 2 + 50 = 52. Rows follow the
// same rule with SpacingZ; Y is multiplied by Scale and divided by VerticalScale. StoreHalfExtents
// runs on every call.
TVec3 ViewToGrid(TViewScene& S, TVec3 P) {
    const double ux = S.SpacingX / S.Scale, uz = S.SpacingZ / S.Scale;
    S.StoreHalfExtents();
    return MakeVec3(float(P.X / ux + S.Columns / 2.0), float(P.Y * S.Scale / S.VerticalScale),
                    float(P.Z / uz + S.Rows / 2.0));
}

// Skips a quad with negative distance or a null corner. Otherwise it draws the quad at its own
// recursion depth, then again at the depth of each neighbour drawn before it whose depth differs,
// so the edges between two subdivision levels meet. Any exception is reported as E1008 and not
// passed on.
void TPanelGeo3D::DrawPoly(int32_t Column, int32_t Row) {
    try {
        TQuadDefn Q;
        RetrieveQuadDefn(*this, Column, Row, Q);
        if (Q.Distance < 0 || Q.HasNull) return;
        const int32_t depth = CalculateRecursionDepth(*this, Q.Distance);
        Q.Depth = depth;
        // Stored before the fills so the quads drawn after this one can match it; a neighbour
        // whose stored depth is negative gets no fill.
        Landscape[size_t(Column)][size_t(Row)].RecursionDepth = int8_t(depth);
        Q.OnScreen = TestPatchOnScreen(Q, true);
        PrepareAndDoRenderPatch(Q, depth);
        const auto fill = [&](int32_t c, int32_t r) {
            if (c < 0 || r < 0 || c >= Columns || r >= Rows) return;
            const int32_t d = Landscape[size_t(c)][size_t(r)].RecursionDepth;
            if (d >= 0 && d != depth) PrepareAndDoRenderPatch(Q, d);
        };
        // The neighbour drawn earlier lies on the side the traversal came from: the previous
        // column when columns ascend, the next one when they descend; the same holds for rows
        // below.
        fill(ColumnsAscending ? Column - 1 : Column + 1, Row);
        fill(Column, RowsAscending ? Row - 1 : Row + 1);
    } catch (...) {
        ReportError("E1008", "TPanelGeo3D.DrawPoly", "Generic draw");
    }
}

// The fan runs centre, four corners, then corner 0 again to close it, six vertices in all. The
// patch's projector is used when a patch is set, otherwise one built from the scene. Returns the
// number of floats written to Buffer, or 0 after an exception.
int32_t TPanelGeo3D::TestDrawPoly(const TQuadDefn& Quad, bool Cull, float* Buffer, int32_t Capacity) {
    try {
        const TVec3 fan[6] = {Quad.Centre, Quad.Corner[0], Quad.Corner[1], Quad.Corner[2], Quad.Corner[3],
                              Quad.Corner[0]};
        const TViewProjector projector = m_patch ? m_patch->Projector : TViewProjector::FromScene(*this);
        return projector.FeedbackFan(fan, 6, Cull, true, Buffer, Capacity);
    } catch (...) {
        ReportError("E1031", "TPanelGeo3D.TestDrawPoly", "Test Draw Poly");
        return 0;
    }
}

// Walks the feedback buffer: values that are not a polygon token are skipped one at a time; a
// token is followed by a vertex count and then x, y pairs. Returns true at the first vertex inside
// the viewport, false if none is, including an empty buffer.
bool TPanelGeo3D::TestPatchOnScreen(const TQuadDefn& Quad, bool Cull) {
    float buffer[64] = {};
    const int32_t n = TestDrawPoly(Quad, Cull, buffer, 64);
    const TViewProjector projector = m_patch ? m_patch->Projector : TViewProjector::FromScene(*this);
    int32_t i = 0;
    while (i < n) {
        if (buffer[i] != FEEDBACK_POLYGON_TOKEN) {
            ++i;
            continue;
        }
        // A token in the last slot has no count, so it is read as 0.
        const int32_t count = i + 1 < n ? int32_t(buffer[i + 1]) : 0;
        i += 2;
        // Stops at the end of the written data even when the count asks for more pairs, so at most
        // 64 floats are read.
        for (int32_t k = 0; k < count && i + 1 < n; ++k, i += 2) {
            const TWindowPoint p{buffer[i], buffer[i + 1], 0};
            if (projector.InsideViewport(p)) return true;
        }
    }
    return false;
}

// m becomes the lowest Y among the water corners. A quad with a shoreline corner and both water
// and land corners is drawn as two quads; any other quad is drawn as it stands. Exceptions are
// reported as E1029.
void TPanelGeo3D::PrepareAndDoRenderPatch(const TQuadDefn& Quad, int32_t Depth) {
    try {
        double m = 2147483647.0;
        bool water = false, land = false, shore = false;
        for (int k = 0; k < 4; ++k) {
            if (Quad.CornerWater[k] == 1) {
                m = std::min(m, double(Quad.Corner[k].Y));
                water = true;
            } else {
                land = true;
            }
            if (Quad.CornerShoreline[k] == 2) shore = true;
        }
        // Only a real mix of water and land is split: without a water corner
        // the water half would lie at the start value of m.
        if (!shore || !water || !land) {
            PrepareRecursionShells(Quad, Depth);
            return;
        }
        TQuadDefn W = Quad, L = Quad;
        for (int k = 0; k < 4; ++k) {
            W.CornerWater[k] = 1;
            // Each water-half corner sits below m by a fifth of its height difference from m: with
            // m 10, a corner at 15 goes to 9 and a water corner at 10 stays at 10.
            W.Corner[k].Y = float(m - 0.2 * std::abs(Quad.Corner[k].Y - m));
            if (Quad.CornerWater[k] == 1) {
                // In the land half, the water corners are lowered or raised to the waterline m and
                // marked shoreline 1; every corner of that half counts as land.
                L.CornerShoreline[k] = 1;
                L.Corner[k].Y = float(m);
            }
            L.CornerWater[k] = 0;
        }
        L.LandHalf = 1;
        PrepareRecursionShells(W, Depth);
        PrepareRecursionShells(L, Depth);
    } catch (...) {
        ReportError("E1029", "TPanelGeo3D.PrepareAndDoRenderPatch", "Prepare And Do Render Patch");
    }
}

// P keeps the exact corners and J shifts each corner's X and Z by its Jitter X and Y; both go to
// RenderPatch. P is marked near the camera when its column and row each lie within (Columns +
// Rows) / 20 of the eye's grid position, e.g. 10 cells on a 100 by 100 grid.
void TPanelGeo3D::PrepareRecursionShells(const TQuadDefn& Quad, int32_t Depth) {
    try {
        TQuadDefn P = Quad, J = Quad;
        for (int k = 0; k < 4; ++k) {
            J.Corner[k].X = float(J.Corner[k].X + Quad.Jitter[k].X);
            J.Corner[k].Z = float(J.Corner[k].Z + Quad.Jitter[k].Y);
        }
        const TVec3 g = ViewToGrid(*this, ScaledEyePoint(*this));
        const double tol = (Columns + Rows) / 20.0;
        P.NearCamera = std::abs(P.Col - g.X) < tol && std::abs(P.Row - g.Z) < tol;
        RenderPatch(P, J, Depth);
    } catch (...) {
        ReportError("E1032", "TPanelGeo3D.PrepareRecursionShells", "Prepare Recursion Shells");
    }
}

} // namespace o4
