/*
 * Owns an offscreen OpenGL context and two framebuffer objects. Frames are drawn into the draw
 * target, SaveFrame blits a finished one into the kept target and caches it as an image, and the
 * read methods copy either target back into a QImage. Create must run first; every later method
 * makes the context current through MakeCurrent, which skips the switch when the context already
 * is current. After reading, the draw target is bound again so drawing can go on.
 */
#include "view3d/gl/ViewRenderer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <cstring>
#include <vector>

namespace o4 {

TViewRenderer::TViewRenderer() = default;

TViewRenderer::~TViewRenderer() {
    // The framebuffers are reset with the context current so their GL objects are freed in it;
    // when nothing needs freeing or the switch fails, the members are simply destroyed afterwards.
    if (m_context && (m_draw || m_kept) && m_context->makeCurrent(m_surface.get())) {
        m_draw.reset();
        m_kept.reset();
        m_context->doneCurrent();
    }
}

QSurfaceFormat TViewRenderer::ViewFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    return format;
}

void TViewRenderer::Create() {
    // A second call only makes the existing context current again.
    if (m_context) {
        MakeCurrent();
        return;
    }
    if (!qGuiApp) throw EOpenGLUnavailable("OpenGL is not available: the application has no GUI");
    const QSurfaceFormat format = ViewFormat();

    // Surface and context stay in locals until every check passes, so a throw leaves the renderer
    // uncreated and Create can be tried again.
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(format);
    surface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    if (!surface->isValid() || !context->create() || !context->makeCurrent(surface.get()))
        throw EOpenGLUnavailable("OpenGL is not available: no rendering context could be created for the 3-D view");
    // The context may not get the requested profile, so the format it actually has is checked.
    if (context->isOpenGLES() || context->format().profile() == QSurfaceFormat::CoreProfile)
        throw EOpenGLUnavailable("OpenGL is not available: the 3-D view needs a desktop compatibility-profile context");

    // Resolved through the new context while it is current; any of them may come back null.
    UseProgram = reinterpret_cast<TUseProgram>(context->getProcAddress("glUseProgram"));
    VertexAttrib4f = reinterpret_cast<TVertexAttrib4f>(context->getProcAddress("glVertexAttrib4f"));
    EnableVertexAttribArray = reinterpret_cast<TAttribArray>(context->getProcAddress("glEnableVertexAttribArray"));
    DisableVertexAttribArray = reinterpret_cast<TAttribArray>(context->getProcAddress("glDisableVertexAttribArray"));
    VertexAttribPointer = reinterpret_cast<TAttribPointer>(context->getProcAddress("glVertexAttribPointer"));
    m_surface = std::move(surface);
    m_context = std::move(context);
}

bool TViewRenderer::MakeCurrent() {
    if (!m_context) return false;
    // Already current: switching anyway makes the software rasteriser finish
    // what it holds, which per plant or per step costs more than the drawing.
    if (IsCurrent()) return true;
    return m_context->makeCurrent(m_surface.get());
}

bool TViewRenderer::IsCurrent() const {
    return m_context && QOpenGLContext::currentContext() == m_context.get() && m_context->surface() == m_surface.get();
}

bool TViewRenderer::BeginFrame(QSize Size) {
    if (!MakeCurrent()) return false;
    // Example: a 0 x 300 request becomes 1 x 300, since a framebuffer cannot be empty.
    Size = Size.expandedTo(QSize(1, 1));
    // The target is rebuilt only on first use or a size change; otherwise the existing one is just
    // rebound.
    if (!m_draw || m_size != Size) {
        m_draw.reset();
        QOpenGLFramebufferObjectFormat format;
        // A packed depth-stencil buffer is the one format that guarantees 24 depth bits.
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setInternalTextureFormat(GL_RGBA8);
        m_draw = std::make_unique<QOpenGLFramebufferObject>(Size, format);
        // m_size keeps the old value here, so the next call tries to build the target again.
        if (!m_draw->isValid()) {
            m_draw.reset();
            return false;
        }
        m_size = Size;
        // Bound before the query so GL_DEPTH_BITS reports the new framebuffer's depth rather than
        // whatever was bound before.
        m_draw->bind();
        GLint bits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &bits);
        m_depthBits = bits;
    }
    return m_draw->bind();
}

void TViewRenderer::DropKeptFrame() {
    m_keptImage = QImage();
    m_kept.reset();
}

bool TViewRenderer::SaveFrame() {
    if (!m_draw || !MakeCurrent()) return false;
    // The kept target holds colour only and follows the draw target's size.
    if (!m_kept || m_kept->size() != m_draw->size()) {
        m_kept.reset();
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setInternalTextureFormat(GL_RGBA8);
        m_kept = std::make_unique<QOpenGLFramebufferObject>(m_draw->size(), format);
        if (!m_kept->isValid()) {
            m_kept.reset();
            // The image is dropped too, so HasKeptFrame turns false instead of offering a frame of
            // another size.
            m_keptImage = QImage();
            return false;
        }
    }
    // Source and destination are the same size, so GL_NEAREST does no filtering.
    QOpenGLFramebufferObject::blitFramebuffer(m_kept.get(), m_draw.get(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    m_keptImage = ReadTarget(m_kept.get(), false);
    // ReadTarget left the kept target bound; rebinding lets drawing continue in the draw target.
    m_draw->bind();
    return !m_keptImage.isNull();
}

QImage TViewRenderer::ReadDrawTarget() {
    if (!m_draw || !MakeCurrent()) return {};
    QImage image = ReadTarget(m_draw.get(), false);
    m_draw->bind();
    return image;
}

QImage TViewRenderer::ReadKeptFrame() {
    if (!m_kept || !MakeCurrent()) return {};
    QImage image = ReadTarget(m_kept.get(), true);
    if (m_draw) m_draw->bind();
    return image;
}

QImage TViewRenderer::ReadTarget(QOpenGLFramebufferObject* fbo, bool rgb) {
    // Binding makes the glReadPixels below read this target.
    if (!fbo->bind()) return {};
    const int w = fbo->width(), h = fbo->height();
    const int bytes = rgb ? 3 : 4;
    // Tight rows: pack alignment 1 keeps any width exact.
    std::vector<unsigned char> block(size_t(w) * size_t(h) * size_t(bytes));
    // Waits until all queued drawing into the target has finished before reading it.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, w, h, rgb ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, block.data());
    // A read error gives a null image, which the callers report as no frame.
    if (glGetError() != GL_NO_ERROR) return {};
    QImage image(w, h, rgb ? QImage::Format_RGB888 : QImage::Format_RGBX8888);
    if (image.isNull()) return {};
    // OpenGL's row 0 is the bottom one.
    const size_t rowBytes = size_t(w) * size_t(bytes);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(h - 1 - y), block.data() + size_t(y) * rowBytes, rowBytes);
    return image;
}

} // namespace o4
