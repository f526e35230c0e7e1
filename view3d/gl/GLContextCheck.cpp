#include "GLContextCheck.h"

#include "ViewRenderer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QVBoxLayout>

#include <optional>

namespace o4 {

namespace {
struct TAnswer {
    bool Available = false;
    QString Reason;
};

TAnswer Probe() {
    if (!qGuiApp) return {false, QStringLiteral("OpenGL is not available: the application has no GUI")};
    const QSurfaceFormat format = TViewRenderer::ViewFormat();
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return {false, QStringLiteral("OpenGL is not available: no rendering context could be created on this display")};
    const bool usable = !context.isOpenGLES() && context.format().profile() != QSurfaceFormat::CoreProfile;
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
