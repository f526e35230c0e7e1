#pragma once
// Whether this display can give the terrain views an OpenGL context at all.
// A QOpenGLWidget on a platform without one (a display without GLX, the
// offscreen platform) makes Qt crash when the window is first flushed, so
// the owners ask here before they create a view widget, and put the
// placeholder in its place when the answer is no.
#include <QString>

class QWidget;

namespace o4 {

// Tried once per process with the view's own format; the answer is kept.
// Reason receives a readable text when there is no context.
bool OpenGLContextAvailable(QString* Reason = nullptr);

// A plain white panel that says why there is no 3-D view, filling Parent.
QWidget* CreateNoOpenGLPlaceholder(QWidget* Parent, const QString& Reason);

} // namespace o4
