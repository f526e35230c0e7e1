#pragma once
// The terrain view's own OpenGL target: a compatibility-profile context on an
// offscreen surface, the framebuffer object every frame is drawn into
// (24-bit depth) and the kept copy of the last finished frame, which serves
// repainting and grabbing.
#include <QImage>
#include <QSize>
#include <QSurfaceFormat>
#include <QString>

#include <memory>
#include <stdexcept>

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFramebufferObject;

namespace o4 {

// No OpenGL context could be made for the view.
class EOpenGLUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TViewRenderer {
public:
    TViewRenderer();
    ~TViewRenderer();
    TViewRenderer(const TViewRenderer&) = delete;
    TViewRenderer& operator=(const TViewRenderer&) = delete;

    // The context's format: compatibility profile, 8-bit colour and alpha, 24-bit depth.
    static QSurfaceFormat ViewFormat();
    // Creates the context and makes it current; raises EOpenGLUnavailable
    // with a readable text when the platform gives none.
    void Create();
    bool IsCreated() const { return m_context != nullptr; }
    // Makes the context current; false without a context.
    bool MakeCurrent();
    // True when the context is the thread's current one.
    bool IsCurrent() const;

    // Binds the drawing target, (re)sized to Size (at least 1 x 1).
    bool BeginFrame(QSize Size);
    QSize FrameSize() const { return m_size; }
    int DepthBits() const { return m_depthBits; }

    // Copies the drawing target into the kept frame and refreshes its image.
    bool SaveFrame();
    bool HasKeptFrame() const { return !m_keptImage.isNull(); }
    // Forgets the kept frame: the view shows its background and has no frame to grab.
    void DropKeptFrame();
    // The kept frame as shown on screen (top row first).
    const QImage& KeptImage() const { return m_keptImage; }
    // The drawing target as it stands (a frame in progress).
    QImage ReadDrawTarget();

    // The kept frame as 24-bit RGB, read with pack alignment 1 (any width);
    // a null image when there is none.
    QImage ReadKeptFrame();

    // Entry points resolved through the context (null when the driver lacks them).
    using TUseProgram = void (*)(unsigned);
    using TVertexAttrib4f = void (*)(unsigned, float, float, float, float);
    using TAttribArray = void (*)(unsigned);
    using TAttribPointer = void (*)(unsigned, int, unsigned, unsigned char, int, const void*);
    TUseProgram UseProgram = nullptr;
    TVertexAttrib4f VertexAttrib4f = nullptr;
    TAttribArray EnableVertexAttribArray = nullptr;
    TAttribArray DisableVertexAttribArray = nullptr;
    TAttribPointer VertexAttribPointer = nullptr;

private:
    QImage ReadTarget(QOpenGLFramebufferObject* fbo, bool rgb);

    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_draw;
    std::unique_ptr<QOpenGLFramebufferObject> m_kept;
    QImage m_keptImage;
    QSize m_size;
    int m_depthBits = 0;
};

} // namespace o4
