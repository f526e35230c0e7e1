/*
 * The 3D view panel: a Qt OpenGL widget that draws through its renderer's own context and, in
 * paintGL, only shows a picture of the last frame rather than drawing the scene there.
 * Construction and InitializeOpenGL set up the context, shaders, overlay texture slots, models and
 * camera defaults. Render sets the projection, runs the full or the moving draw, and then keeps
 * the result with SaveFrame; update() makes paintGL show the kept image. m_fullRenderRunning and
 * m_progressFrame let a render that pumps events show its picture in progress instead of starting
 * a second draw. Mouse drags move the camera and redraw the moving view, and messages reach the
 * rest of the program through MessageBus with the view's draw target restored afterwards.
 */
#include "view3d/view/PanelGeo3D.h"

#include "common/DelphiMath.h"
#include "common/Errors.h"
#include "common/LargeBuffer.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "platform/ui/Dialogs.h"
#include "view3d/gl/Shader.h"
#include "view3d/gl/dlgerrorshader.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QBuffer>
#include <QSaveFile>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <algorithm>
#include <GL/glu.h>

#include <cmath>

namespace o4 {

namespace {

// Compatibility profile because the panel uses fixed-pipeline calls (glMatrixMode, glTexEnvi,
// gluPerspective); the 24-bit depth buffer serves the depth test switched on in InitializeOpenGL.
QSurfaceFormat WidgetFormat() {
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    return format;
}

TShiftState ShiftOf(const QMouseEvent* e) {
    TShiftState s = 0;
    const auto mods = e->modifiers();
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    // buttons() no longer holds the button of a release event, so the changed button is added:
    // releasing the left button still sets ssLeft.
    const auto buttons = e->buttons() | e->button();
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

TMouseButton ButtonOf(const QMouseEvent* e) {
    // Any other button, including none during a plain move, maps to mbLeft.
    switch (e->button()) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}

} // namespace

TPanelGeo3D::TPanelGeo3D(QWidget* AOwner) : QOpenGLWidget(AOwner) {
    setFormat(WidgetFormat());
    ReadColorConfig(ProgramDir() + "config.ini");
    // Composing the widget into its window makes the widget's context
    // current again after paintGL; drawing code expects the view's.
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] { m_renderer.MakeCurrent(); });
}

TPanelGeo3D::~TPanelGeo3D() {
    disconnect(this, &QOpenGLWidget::frameSwapped, this, nullptr); // the renderer goes before the widget
    // Without the view's context current the GL objects are left alone rather than deleted in
    // another context.
    if (!m_renderer.MakeCurrent()) return;
    // A first name of 0 means SetupOverlaySlots never generated the names, since glGenTextures
    // does not hand out 0.
    if (OverlayTextureNames[0] != 0)
        glDeleteTextures(GLsizei(OverlayTextureNames.size()), OverlayTextureNames.data());
    ReleaseBillboardAtlas();
    ModelsByLayer.clear(); // their lists and textures go while their context is current
}

// Rounded as the widget's own framebuffer is, so the kept frame covers it pixel for pixel.
QSize TPanelGeo3D::PanelSize() const { return (size() * devicePixelRatioF()).expandedTo(QSize(1, 1)); }

void TPanelGeo3D::InitializeOpenGL() {
    // Because Create raises on failure, none of the state below is set without a context;
    // BeginFrame binds the draw target at the panel size before any GL state is set.
    m_renderer.Create(); // raises EOpenGLUnavailable with its reason
    m_renderer.BeginFrame(PanelSize());

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClearColor(0, 0, 0, 0);
    glPolygonOffset(2.0f, 2.0f); // switched on where it is used

    LoadShaders();
    SetupOverlaySlots();

    LoadModels(); // one model object at set-up

    InitializeRenderTables();

    Columns = 0;
    Rows = 0;
    Dragging = false;
    // The default camera stands 30 units up and looks 100 units along minus Z, level with the
    // ground.
    CameraEye = MakeVec3(0, 30, 135);
    CameraTarget = MakeVec3(0, 30, 35);
    AbortRender = false;
    OverlayTextureLoaded = false;
    GlowColor = MakeVec3(1, 1, 1);
    AmbientLevel = 0.2f;
    DiffuseLevel = 0.8f;

    FrameBitmap = QImage();
    TerrainBitmap = QImage();
    MappingResolution = 5.0;
}

void TPanelGeo3D::SetupOverlaySlots() {
    // Names for every slot come from one call; binding 0 at the end leaves no overlay texture
    // bound.
    glGenTextures(GLsizei(OverlayTextureNames.size()), OverlayTextureNames.data());
    const GLfloat white[4] = {1, 1, 1, 1};
    for (uint32_t name : OverlayTextureNames) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 16);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_GEN_Q);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool TPanelGeo3D::ActivateContext() { return m_renderer.MakeCurrent(); }

void TPanelGeo3D::RestoreDrawTarget() {
    // Restores only when the renderer is not already current, a frame size is known and the
    // context can be made current; BeginFrame at the kept size binds the view's target again.
    if (m_renderer.IsCurrent() || m_renderer.FrameSize().isEmpty() || !m_renderer.MakeCurrent()) return;
    m_renderer.BeginFrame(m_renderer.FrameSize());
}

void TPanelGeo3D::LoadShaders() {
    // Slot 0 stays 0, which SetShaderProgram(0) passes on to mean the fixed pipeline; with
    // NoShaders the slots stay empty and nothing below runs.
    ShaderPrograms.assign(3, 0);
    if (NoShaders) return;
    if (!m_renderer.MakeCurrent()) {
        ShadersLoaded = false;
        return;
    }
    if (!CurrentContextHasShaderExtensions()) {
        ShadersLoaded = false;
        return;
    }
    try {
        const QString folder = PrivateTempDir();
        const QString vertexFile = JoinFolderFile(folder, QStringLiteral("vertex.glsl"));
        const QString textureFile = JoinFolderFile(folder, QStringLiteral("texture.glsl"));
        const QString simpleFile = JoinFolderFile(folder, QStringLiteral("simple.glsl"));
        // All three sources must exist; otherwise the user gets a message and the panel draws
        // without shaders.
        if (!QFileInfo::exists(vertexFile) || !QFileInfo::exists(textureFile) || !QFileInfo::exists(simpleFile)) {
            o4ui::ShowMessage(QStringLiteral("E1212: Cannot load shaders, rendering quality will be reduced"));
            ShadersLoaded = false;
            return;
        }
        const TGLHandle v = LoadShaderFromFile(vertexFile, VertexShaderKind);
        const TGLHandle s = LoadShaderFromFile(simpleFile, FragmentShaderKind);
        const TGLHandle t = LoadShaderFromFile(textureFile, FragmentShaderKind);
        if (v == NoShaderHandle || s == NoShaderHandle || t == NoShaderHandle) {
            ShadersLoaded = false;
            TExceptionDialogShader dialog(this);
            o4ui::ExecDialog(dialog);
            return;
        }
        const TShaderApi api = TShaderApi::Resolve();
        // Attribute location 1 is bound to param1 in both programs before they are linked.
        const auto bindParam = [&api](TGLHandle program) { api.BindAttribLocation(program, 1, "param1"); };
        // Slot 2 pairs the vertex shader with the simple fragment shader, slot 1 with the texture
        // one.
        ShaderPrograms[2] = LinkProgram({v, s}, bindParam);
        ShaderPrograms[1] = LinkProgram({v, t}, bindParam);
        ShadersLoaded = true;
    } catch (...) {
        // A failed link leaves the fixed pipeline without a word.
        ShadersLoaded = false;
    }
}

void TPanelGeo3D::SetShaderProgram(int Index) {
    try {
        // Two views each own a context: the program switch must reach this one's.
        if (!m_renderer.MakeCurrent()) return;
        if (ShadersLoaded) {
            // at() throws for an index past 2, which the catch below reports as E1173; index 0
            // skips the uniforms.
            const TGLHandle program = ShaderPrograms.at(size_t(Index));
            const TShaderApi api = TShaderApi::Resolve();
            if (!api.UseProgramObject) throw EShaderError("no glUseProgramObjectARB");
            api.UseProgramObject(program);
            if (Index != 0) SetOpenGLShadersUniforms(program);
        } else {
            // Without loaded shaders any index selects program 0.
            const TShaderApi api = TShaderApi::Resolve();
            if (api.UseProgramObject) api.UseProgramObject(0);
        }
    } catch (...) {
        ReportError("E1173", "TPanelGeo3D.SetShaderProgram", "");
    }
}

// The uniform calls go to the program in use, so this must run after UseProgramObject, as
// SetShaderProgram calls it.
void TPanelGeo3D::SetOpenGLShadersUniforms(uint32_t Program) {
    try {
        const TShaderApi api = TShaderApi::Resolve();
        if (!api.Complete()) throw EShaderError("no shader objects");
        const auto at = [&](const char* name) { return api.GetUniformLocation(Program, name); };
        const auto color4 = [&](const char* name, TVec3 c) { api.Uniform4f(at(name), c.X, c.Y, c.Z, 1.0f); };
        const auto value = [&](const char* name, float f) { api.Uniform1f(at(name), f); };
        color4("skycol", SkyColor);
        // The mean of horizon and sky: horizon (1, 0.8, 0.6) and sky (0.2, 0.4, 1) give (0.6, 0.6,
        // 0.8).
        color4("convcol", AddVec3(ScaleVec3(HorizonColor, 0.5), ScaleVec3(SkyColor, 0.5)));
        color4("lightdecay", DecayColor);
        color4("fogcol", FogColor);
        color4("glowcol", GlowColor);
        color4("cpos", CameraEye);
        // The scene keeps the height third; the shaders have it second.
        api.Uniform3f(at("sunpos"), SunDirection.X, SunDirection.Z, SunDirection.Y);
        value("fogging", FogDensity);
        value("blueing", Blueing);
        value("bluedistance", BlueDistance);
        value("fogdist", FogDistance);
        value("atmosceiling", AtmosCeiling);
        value("atmosfloor", AtmosFloor);
        value("glowamount", GlowAmount);
        value("glowintensity", GlowIntensity);
        value("waterglow", WaterGlow);
        value("infinite", 1.0f);
    } catch (...) {
        ReportError("E1163", "TPanelGeo3D.SetOpenGLShadersUniforms", "");
    }
}

void TPanelGeo3D::Render(bool Full, bool /*BothBuffers*/) {
    // The full render pumps events: a frame asked for meanwhile would draw
    // over the picture in progress, so it only shows that picture.
    if (m_fullRenderRunning) {
        if (Full) ShowBarMessage("A render is already running.");
        PresentFrameInProgress();
        return;
    }
    // m_refusal is emptied at the start of every render that is allowed to run.
    m_refusal.clear();
    const QSize size = PanelSize();
    if (!m_renderer.BeginFrame(size)) return; // no context yet

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, size.width(), size.height());
    // The aspect ratio comes from device pixels; gluLookAt is applied to the projection matrix, so
    // the modelview starts as identity.
    gluPerspective(CameraFieldOfView, double(size.width()) / size.height(), 1.0, 5000.0);
    gluLookAt(CameraEye.X, CameraEye.Y, CameraEye.Z, CameraTarget.X, CameraTarget.Y, CameraTarget.Z, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (ShadersLoaded) SetShaderProgram(0);
    // Before the view is ready only the projection is set: no draw, no kept frame, no update.
    if (!ViewReady) return;

    if (Full) {
        // The full render clears to white, the moving view to whatever clear colour is set.
        glClearColor(1, 1, 1, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_fullRenderRunning = true;
        try {
            Draw();
        } catch (...) {
            // The flag is reset before the exception goes on, or every later Render would be
            // refused.
            m_fullRenderRunning = false;
            throw;
        }
        m_fullRenderRunning = false;
        // Dropping the picture in progress makes paintGL show the kept image again.
        m_progressFrame = QImage();
    } else {
        glDisable(GL_CULL_FACE);
        DrawMoving();
    }
    // Copies the finished draw target into the kept frame that paintGL shows.
    SaveFrame();
    // The patches' buffers, megabytes each, are made and freed on every
    // core: the freed pages stay with the allocator's per-thread heaps, and
    // without giving them back the resident size creeps up render by render.
    if (Full) ReturnFreedMemory();
    update();
}

void TPanelGeo3D::SaveFrame() {
    try {
        m_renderer.SaveFrame();
    } catch (...) {
        // a missing kept frame leaves the panel as it is
    }
}

void TPanelGeo3D::ClearFrame() {
    // With no kept frame, paintGL fills the panel with Color.
    m_renderer.DropKeptFrame();
    m_progressFrame = QImage();
    update();
}

void TPanelGeo3D::RestoreFrame() {
    if (m_renderer.HasKeptFrame()) update();
}

void TPanelGeo3D::PresentFrameInProgress() {
    try {
        // A failed read empties the picture, and paintGL then falls back to the kept image.
        m_progressFrame = m_renderer.ReadDrawTarget();
    } catch (...) {
        m_progressFrame = QImage();
    }
    update();
}

void TPanelGeo3D::paintGL() {
    // A set OnPaint replaces the panel's own painting entirely.
    if (OnPaint) {
        OnPaint(this);
    } else {
        const QImage& frame =
            m_fullRenderRunning && !m_progressFrame.isNull() ? m_progressFrame : m_renderer.KeptImage();
        QPainter painter(this);
        // The frame has device pixels: placed in logical units it lands one to one.
        const qreal ratio = devicePixelRatioF();
        // With ratio 2 a 1600 by 1200 frame is drawn into an 800 by 600 logical rectangle.
        if (!frame.isNull()) painter.drawImage(QRectF(0, 0, frame.width() / ratio, frame.height() / ratio), frame);
        else painter.fillRect(rect(), Color);
    }
    // The widget's own context is current now; drawing code expects the view's.
    m_renderer.MakeCurrent();
}

void TPanelGeo3D::resizeGL(int, int) {
    // Resizing draws nothing itself; the next Render takes its size from PanelSize.
    if (OnResize) OnResize(this);
    m_renderer.MakeCurrent();
}

namespace {
const char* PictureFormatFor(const QString& FileName) {
    // Any other suffix, or none, gives BMP whatever the name says.
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (suffix == "png") return "PNG";
    if (suffix == "jpg" || suffix == "jpeg") return "JPEG";
    return "BMP";
}
} // namespace

bool TPanelGeo3D::GrabFrame(const QString& FileName, bool /*FromBack*/, QString* Why) {
    if (Why) Why->clear();
    try {
        // With no kept frame, or on an exception, the result is false and Why stays empty.
        QImage frame = m_renderer.ReadKeptFrame();
        if (frame.isNull()) return false;
        // FrameBitmap takes the frame even when no file is asked for.
        FrameBitmap = frame;
        if (FileName.isEmpty()) return true;
        // Encoded first, so that a failed write names the system's reason (a
        // full disk) rather than the encoder's "unknown error".
        QByteArray bytes;
        QBuffer encoded(&bytes);
        if (!encoded.open(QIODevice::WriteOnly) || !FrameBitmap.save(&encoded, PictureFormatFor(FileName))) {
            if (Why) *Why = QStringLiteral("the picture could not be encoded");
            return false;
        }
        // Written beside the target and put in its place only when whole: a
        // failed write leaves an existing file as it was. Unbuffered, a short
        // write is retried until the system refuses with its reason.
        QSaveFile file(FileName);
        qint64 done = 0;
        // n starts at 1 only to enter the loop; a write of 0 or -1 ends it without moving done.
        // For 10000 bytes written as 6000 then 4000, done reaches 10000 and the loop stops.
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            for (qint64 n = 1; n > 0 && done < bytes.size(); done += std::max<qint64>(n, 0))
                n = file.write(bytes.constData() + done, bytes.size() - done);
        // Unless every byte is written and committed, QSaveFile discards its temporary file and
        // the target stays untouched.
        if (done == bytes.size() && file.commit()) return true;
        if (Why) *Why = file.errorString();
        return false;
    } catch (...) {
        return false;
    }
}

// ---- messages ----

void TPanelGeo3D::SendMessage(TMessage Msg) {
    // Every message leaves with this view as its Sender.
    Msg.Sender = static_cast<const void*>(this);
    // A handler may paint its window at once; drawing that follows the
    // message must still reach this view's target.
    const bool drawing = m_renderer.IsCurrent();
    try {
        // With StopOnThrow a throwing handler ends the broadcast; the exception lands here, the
        // target is restored and AssertFail is called.
        MessageBus::Instance().Broadcast(Msg, MessageBus::FailurePolicy::StopOnThrow);
    } catch (...) {
        if (drawing) RestoreDrawTarget();
        AssertFail("SendMessage");
    }
    if (drawing) RestoreDrawTarget();
}

void TPanelGeo3D::Broadcast(uint32_t Msg, int64_t WParam, const char* SenderName) {
    // Only Msg and WParam are filled; the other fields keep their defaults.
    TMessage m;
    m.Msg = Msg;
    m.WParam = WParam;
    try {
        SendMessage(m);
    } catch (...) {
        AssertFail(SenderName);
    }
}

void TPanelGeo3D::SendPositionMsg() { Broadcast(MSG_VIEW_CAMERA_MOVED, 0, "SendPositionMsg"); }

void TPanelGeo3D::SetDisplaySectionMax(int16_t Maximum) {
    // The cast wraps negative values: a Maximum of -1 arrives as 65535.
    Broadcast(MSG_RENDER_PROGRESS_MAX, uint16_t(Maximum), "SetDisplaySection");
}

void TPanelGeo3D::SetDisplaySection(int16_t Position) {
    Broadcast(MSG_RENDER_PROGRESS, uint16_t(Position), "SetDisplaySection");
}

void TPanelGeo3D::ShowBarMessage(const QString& Text) {
    StatusText = Text;
    // The message carries no text; the text stays in StatusText.
    Broadcast(MSG_RENDER_STATUS, 0, "ShowBarMessage");
}

// ---- mouse ----

void TPanelGeo3D::mousePressEvent(QMouseEvent* e) {
    // The position is rounded to whole logical pixels.
    if (OnMouseDown) OnMouseDown(this, ButtonOf(e), ShiftOf(e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TPanelGeo3D::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) OnMouseMove(this, ShiftOf(e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TPanelGeo3D::mouseReleaseEvent(QMouseEvent* e) {
    if (OnMouseUp) OnMouseUp(this, ButtonOf(e), ShiftOf(e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TPanelGeo3D::PanelMouseDown(QObject*, TMouseButton, TShiftState, int X, int Y) {
    // Each press starts a drag, sets AbortRender so a running render can stop, keeps the start
    // point for the first step and marks the view as changed.
    if (!ViewReady) return;
    Dragging = true;
    AbortRender = true;
    LastMouseX = X;
    LastMouseY = Y;
    ViewChanged = true;
}

void TPanelGeo3D::PanelMouseUp(QObject*, TMouseButton, TShiftState, int, int) {
    if (!ViewReady) return;
    // AbortRender stays set: a quick click must still stop a running render.
    Dragging = false;
}

void TPanelGeo3D::PanelMouseMove(QObject*, TShiftState Shift, int X, int Y) {
    if (!ViewReady || !Dragging) return;
    CameraStep(Shift, X, Y);
    // Kept only after CameraStep, which measures its step from the previous point.
    LastMouseX = X;
    LastMouseY = Y;
    SendPositionMsg();
}

void TPanelGeo3D::CameraStep(TShiftState Shift, int X, int Y) {
    const double dX = double(CheckedSub(X, LastMouseX));
    const double dY = double(CheckedSub(Y, LastMouseY));
    // Polar angles are measured from straight up, so a polar angle of 90 below means level
    // movement.
    const TVec3 v = SubVec3(CameraTarget, CameraEye);
    double az = 0, po = 0, radius = 0;
    CartesianToSpherical(v, az, po, radius);
    const auto move = [this](TVec3 d) {
        AddVec3InPlace(CameraEye, d);
        AddVec3InPlace(CameraTarget, d);
    };
    bool clamp = true;
    if (Shift & ssShift) {
        // Straight up or down the look-at has no direction left to turn.
        const double polar = std::clamp(po + dY, 0.5, 179.5);
        // The new target is always 100 units from the eye, whatever the old distance was; with po
        // 179 and dY 3 the polar angle stops at 179.5.
        CameraTarget = AddVec3(CameraEye, SphericalToCartesian(az + dX, polar, 100));
    } else if (Shift & ssAlt) {
        // Alt moves along the view direction by dY and sideways by dX, eye and target together.
        move(SphericalToCartesian(az, po, dY));
        if (dX != 0) move(SphericalToCartesian(az + 90, po, dX));
    } else if (Shift & ssCtrl) {
        CameraEye.Y += float(dY);
        CameraTarget.Y += float(dY);
    } else if (Shift & ssMiddle) {
        // The middle button turns the level view by dX and moves level by dY, keeping both
        // heights; it is never clamped.
        const float eyeY = CameraEye.Y, targetY = CameraTarget.Y;
        double az2 = 0, po2 = 0, r2 = 0;
        CartesianToSpherical(MakeVec3(v.X, 0, v.Z), az2, po2, r2);
        az2 += dX;
        const TVec3 t = SphericalToCartesian(az2, po2, 100);
        move(SphericalToCartesian(az2, po2, -dY));
        CameraTarget = AddVec3(CameraEye, t);
        CameraEye.Y = eyeY;
        CameraTarget.Y = targetY;
        clamp = false;
    } else {
        // A plain drag moves level along the view's azimuth and sideways, keeping the height.
        move(SphericalToCartesian(az, 90, -dY));
        if (dX != 0) move(SphericalToCartesian(az + 90, 90, dX));
    }
    if (clamp && ClampCamera) ClampCameraPosition();
    Render(false, false);
}

void TPanelGeo3D::ClampCameraPosition() {
    // Without preview cells the camera is left unclamped.
    if (PreviewCells.empty() || PreviewCells[0].empty()) return;
    // The first position of the first cell is taken as a corner of a grid centred on the origin.
    const TVec3 corner = PreviewCells[0][0].Position[0];
    const auto limit = [](float& value, float bound) { value = std::clamp(value, -bound, bound); };
    // With a corner X of -200 the eye may go to 220 either way, while the target stays within 180.
    limit(CameraEye.X, 1.1f * std::abs(corner.X));
    limit(CameraEye.Z, 1.1f * std::abs(corner.Z));
    limit(CameraTarget.X, 0.9f * std::abs(corner.X));
    limit(CameraTarget.Z, 0.9f * std::abs(corner.Z));
    CameraEye.Y = std::max(CameraEye.Y, 0.0f);
    CameraTarget.Y = std::max(CameraTarget.Y, 0.0f); // the target stays above ground level too
}

} // namespace o4
