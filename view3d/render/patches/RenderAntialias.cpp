// The full render's last stage: the depth-edge antialiasing of the finished
// picture, its kernel on the read-back depths and colours apart from OpenGL.
#include "view3d/view/PanelGeo3D.h"

#include "view3d/render/patches/RenderAntialias.h"

#include <GL/gl.h>

#include <algorithm>
#include <new>
#include <vector>

namespace o4 {

// Columns run outermost, left to right, and rows bottom to top. Blends are written back into Work,
// so the left neighbour and the one below are already blended when a pixel reads them. A pixel
// counts as an edge against a neighbour when its depth exceeds the neighbour's by at least the
// threshold. For example, depth 0.5 against a left depth of 0.4 sets left, and with only left set,
// 100 and 200 give 150.
void AntialiasPixels(const float* Depth, uint8_t* Work, uint8_t* Result, int32_t W, int32_t H,
                     const std::function<void(int32_t)>& Column) {
    const float t = ANTIALIAS_THRESHOLD;
    const auto at = [W](int32_t x, int32_t y) { return size_t(y) * size_t(W) + size_t(x); };
    for (int32_t x = 1; x <= W - 2; ++x) {
        for (int32_t y = 1; y <= H - 2; ++y) {
            const float d = Depth[at(x, y)];
            const bool up = d - Depth[at(x, y - 1)] >= t;
            const bool left = d - Depth[at(x - 1, y)] >= t;
            const bool right = d - Depth[at(x + 1, y)] >= t;
            uint8_t* c = Work + at(x, y) * 4;
            const uint8_t* below = Work + at(x, y - 1) * 4;
            const uint8_t* l = Work + at(x - 1, y) * 4;
            const uint8_t* r = Work + at(x + 1, y) * 4;
            for (int k = 0; k < 3; ++k) {
                // The blend with the pixel below comes first, and the horizontal blend then works
                // on its result.
                if (up) c[k] = uint8_t((c[k] + below[k]) / 2);
                if (left && right)
                    c[k] = uint8_t((l[k] + r[k] + c[k]) / 3);
                else if (right)
                    c[k] = uint8_t((c[k] + r[k]) / 2);
                else if (left)
                    c[k] = uint8_t((c[k] + l[k]) / 2);
                Result[at(x, y) * 4 + k] = c[k];
            }
        }
        if (Column) Column(x);
    }
}

void TPanelGeo3D::Antialias() {
    try {
        const QSize size = m_renderer.FrameSize();
        const int32_t w = size.width(), h = size.height();
        // The kernel needs at least one interior pixel, so at least a 3 x 3 frame.
        if (w < 3 || h < 3) return;
        const size_t n = size_t(w) * size_t(h);
        std::vector<float> depth;
        std::vector<uint8_t> work, result;
        try {
            depth.resize(n);
            work.resize(n * 4);
        } catch (const std::bad_alloc&) {
            // Without memory for the buffers, the picture stays as drawn.
            return;
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, work.data());
        glFlush();
        // Result starts as the read colours, so the border pixels, which the kernel skips, keep
        // theirs.
        result = work;
        SetDisplaySectionMax(int16_t(std::min(w - 1, 32767)));
        AntialiasPixels(depth.data(), work.data(), result.data(), w, h, [&](int32_t x) {
            // The progress bar is moved on every 64th column only.
            if (x % 64 == 0) SetDisplaySection(int16_t(std::min(x, 32767)));
        });
        SetDisplaySection(0);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Window-sized orthographic units put raster position (0, 0) at the bottom-left pixel, the
        // same origin the read used.
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glRasterPos2i(0, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // With depth testing, lighting and texturing off, the blended bytes overwrite the frame
        // exactly as computed.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, result.data());
        glEnable(GL_DEPTH_TEST);
        glFlush();
        // The pops restore the matrices pushed above, so later drawing sees the projection it had.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glFlush();
    } catch (...) {
        // the picture stays as drawn
    }
}

} // namespace o4
