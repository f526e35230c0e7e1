// The graduated sky drawn into the view: the rings the layout gives, in the
// colours worked out for them, block by block.
#include "GraduatedSky.h"

#include "EventPump.h"
#include "PanelGeo3D.h"
#include "dglerror.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <future>

namespace o4 {

namespace {
// Rings whose colours are worked out together before they are drawn.
constexpr int RingBlock = 16;
} // namespace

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
        std::vector<float> positions(size_t(layout.N + 1) * 6), colours(size_t(layout.N + 1) * 6);
        TVec3 lastColour{1, 1, 1};
        bool drawn = false;
        // The colours of the next block are worked out on the other cores
        // while this thread draws the block at hand.
        const auto block = [&](int first) {
            return std::async(std::launch::async, [&, first] {
                return SkyRingColors(atmosphere, layout, eye, first, std::min(RingBlock, layout.RingCount() - first), 0);
            });
        };
        std::future<std::vector<TSkyRing>> next;
        if (layout.RingCount() > 0) next = block(0);
        for (int first = 0; first < layout.RingCount() && !stop; first += RingBlock) {
            const int count = std::min(RingBlock, layout.RingCount() - first);
            const std::vector<TSkyRing> rings = next.get();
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
                const TSkyRing& r = rings[size_t(i)];
                const float yUpper = float((r.b + 1) * hStep) + lift, yLower = float(r.b * hStep) + lift;
                float *p = positions.data(), *q = colours.data();
                for (int k = 0; k <= layout.N; ++k) {
                    const float s = sines[size_t(k)], c = cosines[size_t(k)];
                    const TVec3 cu = r.UpperColors[size_t(k)], cl = r.LowerColors[size_t(k)];
                    *p++ = s * float(r.Upper), *p++ = yUpper, *p++ = c * float(r.Upper);
                    *q++ = cu.X, *q++ = cu.Y, *q++ = cu.Z;
                    *p++ = s * float(r.Lower), *p++ = yLower, *p++ = c * float(r.Lower);
                    *q++ = cl.X, *q++ = cl.Y, *q++ = cl.Z;
                }
                glEnableClientState(GL_VERTEX_ARRAY);
                glEnableClientState(GL_COLOR_ARRAY);
                glVertexPointer(3, GL_FLOAT, 0, positions.data());
                glColorPointer(3, GL_FLOAT, 0, colours.data());
                glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(2 * (layout.N + 1)));
                glDisableClientState(GL_COLOR_ARRAY);
                glDisableClientState(GL_VERTEX_ARRAY);
                lastColour = r.LowerColors[size_t(layout.N)];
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
