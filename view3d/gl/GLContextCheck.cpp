/*
 * Answers once per process whether a terrain view can get an OpenGL widget and context, and builds
 * the white label shown when it cannot. Probe runs its checks from cheapest to most costly. First
 * it needs a GUI application, then a widget application whose platform accepts QOpenGLWidget, and
 * last an offscreen surface and context in the view's own format, which must be desktop OpenGL and
 * not core profile. OpenGLContextAvailable keeps the first answer, with its reason, in a static
 * and returns it on every later call.
 */
#include "view3d/gl/GLContextCheck.h"

#include "view3d/gl/ViewRenderer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QVBoxLayout>

#include <optional>

namespace o4 {

namespace {
struct TAnswer {
    bool Available = false;
    QString Reason;
};

// Qt gives no public way to ask whether the platform can compose an OpenGL
// widget into its windows; it says so once when such a widget is made, and a
// window holding one then crashes at its first flush (the offscreen platform
// makes GL contexts through an X display, yet cannot show the widget).
QtMessageHandler g_previousHandler = nullptr;
bool g_widgetRefused = false;

// Only the refusal warning is swallowed; every other message is passed on to the handler that was
// installed before this one.
void WatchWidgetWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("QOpenGLWidget is not supported on this platform"))) {
        g_widgetRefused = true;
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

// The flag is reset and the earlier handler put back around a throwaway widget, because Qt states
// the refusal only while such a widget is being constructed.
bool PlatformHostsOpenGLWidget() {
    g_widgetRefused = false;
    g_previousHandler = qInstallMessageHandler(&WatchWidgetWarning);
    { QOpenGLWidget probe; }
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    return !g_widgetRefused;
}

TAnswer Probe() {
    if (!qGuiApp) return {false, QStringLiteral("OpenGL is not available: the application has no GUI")};
    if (!qobject_cast<QApplication*>(qGuiApp) || !PlatformHostsOpenGLWidget())
        return {false, QStringLiteral("OpenGL is not available: the platform \"%1\" cannot show an OpenGL view")
                           .arg(QGuiApplication::platformName())};
    const QSurfaceFormat format = TViewRenderer::ViewFormat();
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return {false, QStringLiteral("OpenGL is not available: no rendering context could be created on this display")};
    // The profile is read from the context actually created, which may differ from the format
    // asked for.
    const bool usable = !context.isOpenGLES() && context.format().profile() != QSurfaceFormat::CoreProfile;
    // Released before either return, so the probe leaves no context current.
    context.doneCurrent();
    if (!usable) return {false, QStringLiteral("OpenGL is not available: the 3-D view needs a desktop compatibility-profile context")};
    return {true, QString()};
}
} // namespace

bool OpenGLContextAvailable(QString* Reason) {
    static std::optional<TAnswer> answer;
    if (!answer) answer = Probe();
    if (Reason) *Reason = answer->Reason;
    return answer->Available;
}

QWidget* CreateNoOpenGLPlaceholder(QWidget* Parent, const QString& Reason) {
    auto* label = new QLabel(Parent);
    label->setObjectName(QStringLiteral("NoOpenGLPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, Qt::white);
    label->setPalette(pal);
    label->setText(QStringLiteral("No 3-D view: %1.").arg(Reason.isEmpty() ? QStringLiteral("OpenGL is not available")
                                                                             : Reason));
    // Without a parent layout a margin-free one is made so the label fills Parent; with no Parent
    // the caller must place the returned label.
    if (Parent) {
        QLayout* layout = Parent->layout();
        if (!layout) {
            layout = new QVBoxLayout(Parent);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(label);
    }
    return label;
}

} // namespace o4
