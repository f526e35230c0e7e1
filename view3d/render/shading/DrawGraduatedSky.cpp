// The graduated sky drawn into the view: the rings the layout gives, in the
// colours worked out for them, block by block.
#include "view3d/render/shading/GraduatedSky.h"

#include "common/EventPump.h"
#include "common/dglerror.h"
#include "view3d/view/PanelGeo3D.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <future>

namespace o4 {

namespace {
// Rings whose colours are worked out together before they are drawn.
constexpr int RingBlock = 16;
bool g_skyCulling = true;

// Which clip planes a vertex lies beyond, under the current modelview and
// projection. A triangle whose vertices all lie beyond one plane gives no
// pixel. The margin keeps a vertex that OpenGL's own arithmetic could put
// just inside from being taken as outside.
struct TClipTest {
    double M[16] = {}; // projection x modelview, column-major

    static TClipTest FromCurrentMatrices() {
        double mv[16], pr[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        TClipTest t;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                double v = 0;
                for (int k = 0; k < 4; ++k) v += pr[k * 4 + r] * mv[c * 4 + k];
                t.M[c * 4 + r] = v;
            }
        return t;
    }
    uint8_t Outside(const float* p) const {
        double c[4];
        for (int r = 0; r < 4; ++r) c[r] = M[r] * p[0] + M[4 + r] * p[1] + M[8 + r] * p[2] + M[12 + r];
        const double w = c[3];
        uint8_t code = 0;
        for (int a = 0; a < 3; ++a) {
            const double margin = 1e-3 * (std::abs(c[a]) + std::abs(w)) + 1e-6;
            if (c[a] > w + margin) code |= uint8_t(1 << (2 * a));
            if (c[a] < -w - margin) code |= uint8_t(2 << (2 * a));
        }
        return code;
    }
};
} // namespace

void SetSkyCulling(bool On) { g_skyCulling = On; }

void TPanelGeo3D::DrawGraduatedSky(bool Quick) {
    bool pushed = false;
    try {
        glClearColor(0.941f, 0.984f, 1.0f, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const TSkyLayout layout = SkyLayout(FractalDepth, OverrideSkyQuality, Quick);
        SetSunDirection(*this, SunAltitude, SunAzimuth);

        glPushAttrib(GL_TEXTURE_BIT | GL_LIGHTING_BIT);
        pushed = true;
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        // The camera is in view units, as the rings are.
        const TVec3 eye = CameraEye;
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);

        SetDisplaySectionMax(int16_t(layout.ProgressMax()));
        SetDisplaySection(0);
        const TAtmosphere atmosphere = TAtmosphere::FromScene(*this);
        const float lift = float(SkyDisplacement);
        const QSize frameSize = m_renderer.FrameSize();
        const double hStep = layout.H;
        bool stop = false;
        std::vector<float> sines(size_t(layout.N) + 1), cosines(size_t(layout.N) + 1);
        for (int k = 0; k <= layout.N; ++k) {
            const double theta = -2 * M_PI * k / layout.N;
            sines[size_t(k)] = float(std::sin(theta));
            cosines[size_t(k)] = float(std::cos(theta));
        }
        const TClipTest clip = TClipTest::FromCurrentMatrices();
        // A block of rings ready to draw: each ring's strip of vertices with
        // their colours, and the runs of its steps that can reach the view.
        struct TBlock {
            std::vector<TSkyRing> Rings;
            std::vector<std::vector<float>> Positions, Colours;
            std::vector<std::vector<std::pair<int, int>>> Runs; // [first step, end step)
        };
        const auto prepare = [&](int first) {
            TBlock b;
            b.Rings = SkyRingColors(atmosphere, layout, eye, first, std::min(RingBlock, layout.RingCount() - first), 0);
            const size_t n = b.Rings.size();
            b.Positions.resize(n);
            b.Colours.resize(n);
            b.Runs.resize(n);
            std::vector<uint8_t> outside(size_t(layout.N + 1) * 2);
            for (size_t i = 0; i < n; ++i) {
                const TSkyRing& r = b.Rings[i];
                const float yUpper = float((r.b + 1) * hStep) + lift, yLower = float(r.b * hStep) + lift;
                b.Positions[i].resize(size_t(layout.N + 1) * 6);
                b.Colours[i].resize(size_t(layout.N + 1) * 6);
                float *p = b.Positions[i].data(), *q = b.Colours[i].data();
                for (int k = 0; k <= layout.N; ++k) {
                    const float s = sines[size_t(k)], c = cosines[size_t(k)];
                    const TVec3 cu = r.UpperColors[size_t(k)], cl = r.LowerColors[size_t(k)];
                    *p++ = s * float(r.Upper), *p++ = yUpper, *p++ = c * float(r.Upper);
                    *q++ = cu.X, *q++ = cu.Y, *q++ = cu.Z;
                    *p++ = s * float(r.Lower), *p++ = yLower, *p++ = c * float(r.Lower);
                    *q++ = cl.X, *q++ = cl.Y, *q++ = cl.Z;
                }
                // Only the steps of the ring that can reach the view are
                // drawn: the rest of the dome gives no pixel. Each run of
                // steps starts at a vertex pair, so its triangles keep their
                // turn and are rasterised as in the whole strip.
                for (int v = 0; v < 2 * (layout.N + 1); ++v)
                    outside[size_t(v)] = clip.Outside(&b.Positions[i][size_t(v) * 3]);
                const auto hidden = [&](int step) {
                    const uint8_t* o = &outside[size_t(step) * 2];
                    return g_skyCulling && (o[0] & o[1] & o[2] & o[3]) != 0;
                };
                for (int k = 0; k < layout.N;) {
                    if (hidden(k)) {
                        ++k;
                        continue;
                    }
                    int end = k + 1;
                    while (end < layout.N && !hidden(end)) ++end;
                    b.Runs[i].emplace_back(k, end);
                    k = end;
                }
            }
            return b;
        };
        TVec3 lastColour{1, 1, 1};
        bool drawn = false;
        // The next block is worked out on the other cores while this thread
        // draws the block at hand.
        const auto block = [&](int first) { return std::async(std::launch::async, prepare, first); };
        std::future<TBlock> next;
        if (layout.RingCount() > 0) next = block(0);
        for (int first = 0; first < layout.RingCount() && !stop; first += RingBlock) {
            const int count = std::min(RingBlock, layout.RingCount() - first);
            const TBlock here = next.get();
            if (first + RingBlock < layout.RingCount()) next = block(first + RingBlock);
            for (int i = 0; i < count; ++i) {
                SetDisplaySection(int16_t(first + i + 1));
                if (m_fullRenderRunning) {
                    // The growing sky is shown, and Stop can be pressed.
                    PumpDuringRender();
                } else {
                    TEventPump::Pump();
                    // A paint of another view may have left its own context current.
                    if (!frameSize.isEmpty()) m_renderer.BeginFrame(frameSize);
                }
                if (AbortRender) {
                    stop = true;
                    break;
                }
                glEnableClientState(GL_VERTEX_ARRAY);
                glEnableClientState(GL_COLOR_ARRAY);
                glVertexPointer(3, GL_FLOAT, 0, here.Positions[size_t(i)].data());
                glColorPointer(3, GL_FLOAT, 0, here.Colours[size_t(i)].data());
                for (const auto& [k, end] : here.Runs[size_t(i)])
                    glDrawArrays(GL_TRIANGLE_STRIP, GLint(2 * k), GLsizei(2 * (end - k + 1)));
                glDisableClientState(GL_COLOR_ARRAY);
                glDisableClientState(GL_VERTEX_ARRAY);
                lastColour = here.Rings[size_t(i)].LowerColors[size_t(layout.N)];
                drawn = true;
                // No flush per ring: under a software rasteriser each one
                // rasterises the frame so far; the progress frames show the
                // growing sky, and the pass ends with a flush.
            }
        }
        // The colour current as the rings drawn vertex by vertex left it.
        if (drawn) glColor3f(lastColour.X, lastColour.Y, lastColour.Z);
        glEnable(GL_CULL_FACE);
    } catch (...) {
        ReportError("E1025", "TPanelGeo3D.DrawGraduatedSky", "Draws sky");
    }
    if (pushed) glPopAttrib();
    glFlush();
    SetDisplaySection(0);
}

} // namespace o4
