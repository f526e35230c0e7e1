#pragma once
// The OpenGL terrain view: a thin widget over the scene state (ViewScene)
// and the view's own drawing target (ViewRenderer). Frames are drawn into
// the view's framebuffer object; the widget only shows the kept frame, or
// the frame in progress while a full render runs.
#include "common/MessageBus.h"
#include "view3d/gl/ViewRenderer.h"
#include "view3d/view/ViewScene.h"

#include <QColor>
#include <QImage>
#include <QOpenGLWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace o4 {

// Keys and buttons held during a mouse event, as bits.
enum : uint32_t {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};
using TShiftState = uint32_t;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// While it lives (and Active), light 0 is plain white: the shaders' vertex
// stage then passes colours that were lit on the processor on unchanged
// instead of lighting them a second time. The light is put back at the end.
class TPrelitColours {
public:
    explicit TPrelitColours(bool Active);
    ~TPrelitColours();
    TPrelitColours(const TPrelitColours&) = delete;
    TPrelitColours& operator=(const TPrelitColours&) = delete;

private:
    bool m_active;
    float m_ambient[4] = {}, m_diffuse[4] = {};
};

struct TPatchWork; // render/patches/PatchWork.h
struct TPatchJob;
struct TSurfaceOrder;
struct TTexelScratch;
struct TSubQuadShade;
struct TDrawnColourRead;

class TPanelGeo3D : public QOpenGLWidget, public TViewScene {
public:
    // No OpenGL work here: reads the colour ramp of "config.ini" in the program's folder.
    explicit TPanelGeo3D(QWidget* AOwner = nullptr);
    ~TPanelGeo3D() override;

    // Second-stage set-up: the context and its state, texture names, camera
    // and light defaults. Raises EOpenGLUnavailable when there is no OpenGL.
    void InitializeOpenGL();
    bool OpenGLReady() const { return m_renderer.IsCreated(); }
    // Makes the view's context current; false before InitializeOpenGL.
    bool ActivateContext();
    // Code outside the view (an event pump, a message handler that paints at
    // once, as a progress bar does) may leave another context current: makes
    // the view's current again, drawing into its target.
    void RestoreDrawTarget();
    bool DrawTargetCurrent() const { return m_renderer.IsCurrent(); }

    // One frame: the full render (Draw) or the interactive frame (DrawMoving).
    // BothBuffers is kept for the callers: every frame goes to the view's own target.
    void Render(bool Full, bool BothBuffers);
    // Why the last Render drew no picture (a full render refused for its
    // scene), or empty.
    const QString& RenderRefusal() const { return m_refusal; }
    // Keeps the frame just drawn; shows the kept frame again.
    void SaveFrame();
    void RestoreFrame();
    // Forgets the picture shown (a grid that is no longer the view's).
    void ClearFrame();
    // Shows the drawing target as it stands; the full render calls it as the picture grows.
    void PresentFrameInProgress();
    bool FullRenderRunning() const { return m_fullRenderRunning; }
    // The frame's size in device pixels: the panel at the screen's scale, so
    // that frames are drawn, shown and grabbed with the pixels the screen has.
    QSize PanelSize() const;

    // Copies the kept frame into FrameBitmap (24-bit) and, when FileName is
    // not empty, writes it to that file: PNG or JPEG for a name ending in
    // ".png" or ".jpg"/".jpeg", BMP for any other. False when there is no
    // frame or the file cannot be written (Why then names the reason; an
    // existing file stays as it was). FromBack is kept for the callers: the
    // kept frame is always the one read.
    bool GrabFrame(const QString& FileName, bool FromBack, QString* Why = nullptr);
    QImage FrameBitmap;

    // The messages of the view; each carries the view as its sender.
    void SendMessage(TMessage Msg);
    void SendPositionMsg();                       // 2041
    void SetDisplaySectionMax(int16_t Maximum);   // 2042
    void SetDisplaySection(int16_t Position);     // 2043
    void ShowBarMessage(const QString& Text);     // 2044

    // Camera navigation, wired by the owner to the mouse events.
    void PanelMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void PanelMouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void PanelMouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

    // The interactive frame and its cells.
    void DrawMoving();
    void DrawPolyMoving(int32_t Column, int32_t Row);
    void DrawTextureMappedPoly(int32_t Column, int32_t Row);
    void DrawOutlineTriangleFan(int32_t Column, int32_t Row);

    // OpenGL state of a frame and the sun as light 0; for a full render
    // also the grid's lighting passes (PrepareGridLighting).
    void SetOpenGLEnvironment(QSize Size, bool Full);
    void UpdateLightPosition();

    // Shader programs: [0] the fixed pipeline, [1] terrain, [2] models and plants.
    void LoadShaders();
    void SetShaderProgram(int Index);
    // The atmosphere uniforms of the given program, from the scene fields.
    void SetOpenGLShadersUniforms(uint32_t Program);
    std::vector<uint32_t> ShaderPrograms;

    // The full render: the preparation passes, the sky, the models and every
    // quad back to front, then the depth-edge antialiasing.
    void Draw();
    // Plans the quad's patches onto the surface's pipeline; no OpenGL calls.
    void DrawPoly(int32_t Column, int32_t Row);
    void Antialias();
    // The patch renderer of one quad.
    bool TestPatchOnScreen(const TQuadDefn& Quad, bool Cull);
    int32_t TestDrawPoly(const TQuadDefn& Quad, bool Cull, float* Buffer, int32_t Capacity);
    void PrepareAndDoRenderPatch(const TQuadDefn& Quad, int32_t Depth);
    void PrepareRecursionShells(const TQuadDefn& Quad, int32_t Depth);
    // Queues the patch on the pipeline of the surface being drawn.
    void RenderPatch(const TQuadDefn& P, const TQuadDefn& J, int32_t Depth);
    // Sub-quad Q of a queued patch into its atlas cell and vertex array: any thread.
    void GenerateProceduralTexture(TPatchJob& Job, const TQuadDefn& Q) const;
    void DrawColorTriangleFan(TPatchJob& Job, const TQuadDefn& Q) const;
    // The first entry of Plants with that VegetationID; -1 when none.
    int32_t FindPlantIndex(int32_t PlantID) const;
    // The plants placed on the patch just drawn (J: the patch's jittered corners).
    void DrawPatchPlants(const TQuadDefn& J);
    // The billboards gathered so far drawn and their state put back, before
    // anything else is drawn or events are processed.
    void EndBillboards();
    // Tests: sub-quads drawn with a texture each instead of one atlas per patch.
    bool PatchAtlas = true;
    // Tests: each patch's atlas uploaded and drawn alone instead of several
    // patches side by side in one texture. A pixel whose centre falls on a
    // texel edge may take the neighbouring texel in one of the two.
    bool PatchBatches = true;
    // Tests: the triangles and billboards of the surface and the plants
    // that can light no pixel are drawn all the same instead of left out.
    bool LeaveOutUnseen = true;
    // Patches with fewer texels are coloured by one thread in one piece
    // (handing them out in pieces would cost more); tests lower it.
    int32_t ParallelTexels = 1024;
    // Tests: called after every quad of the surface; a throw fails the render.
    std::function<void(int32_t Column, int32_t Row)> OnQuadDrawn;
    void DrawGraduatedSky(bool Quick);
    void LoadModels();
    void Draw3DSModel(int Index);

    std::array<uint32_t, 8> OverlayTextureNames{};
    // Overlay pictures: a file stretched to 512 or 1024 texels square, or a
    // blank white texture for a name containing "scratchtexture.bmp".
    bool LoadOverlayTexture(const QString& FileName, int Index);
    bool LoadTextureFromFile(const QString& FileName, uint32_t TextureName, bool AutoSize,
                             uint32_t TransparentColor, double Alpha, int AlphaMode);
    bool LoadNullTexture(uint32_t TextureName);

    // The panel's colour, shown until the first frame is kept.
    QColor Color = Qt::black;

    // Events of the panel.
    std::function<void(TPanelGeo3D*)> OnPaint;
    std::function<void(TPanelGeo3D*, TMouseButton, TShiftState, int, int)> OnMouseDown;
    std::function<void(TPanelGeo3D*, TShiftState, int, int)> OnMouseMove;
    std::function<void(TPanelGeo3D*, TMouseButton, TShiftState, int, int)> OnMouseUp;
    std::function<void(TPanelGeo3D*)> OnResize;

    TViewRenderer& Renderer() { return m_renderer; }

protected:
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Broadcast(uint32_t Msg, int64_t WParam, const char* SenderName);
    void CameraStep(TShiftState Shift, int X, int Y);
    void ClampCameraPosition();
    void SetupOverlaySlots();

    // The parts of the view's set-up, frame and end that belong to the full
    // render, defined beside the render's other steps: the noise and weight
    // tables and no patch texture yet; the grid normals when pending and the
    // terrain shadows; the plants' billboard texture, while the context is current.
    void InitializeRenderTables();
    void PrepareGridLighting();
    void ReleaseBillboardAtlas();

    TViewRenderer m_renderer;
    QImage m_progressFrame;
    bool m_fullRenderRunning = false;
    QString m_refusal;
    std::shared_ptr<TPatchWork> m_patch;
    void PumpDuringRender();
    void DrawSurface(const TSurfaceOrder& Order, const std::function<void()>& Before);
    TQuadDefn PatchSubQuad(const TPatchJob& Job, int32_t a, int32_t b) const;
    int32_t BuildPatch(TPatchJob& Job, bool Colour) const;
    void ColourPatchChunk(TPatchJob& Job, int32_t Chunk) const;
    bool ReadHolds(const TDrawnColourRead& Read) const;
    bool DrawnColoursHold(const TPatchJob& Job) const;
    // Of the cells the job's water read that DrawnBefore its own: the first
    // whose drawn colour is not Final yet (as a key, Col * Rows + Row), or
    // -1 and Stale when one of them has changed since.
    int64_t PendingDrawnColour(const TPatchJob& Job, const std::function<bool(int32_t Col, int32_t Row)>& DrawnBefore,
                               const std::function<bool(int64_t Key)>& Final, bool& Stale) const;
    void DrawPatch(TPatchJob& Job);
    void FlushPatch(TPatchJob& Job);
    void FlushBatch();
    void DrawPatchTriangles(const std::vector<float>& Vertices, const std::function<void()>& Draw);
    void ColourTexels(const TPatchJob& Job, bool IsWater, const TQuadDefn& Q, TTexelScratch& X,
                      TSubQuadShade& Out) const;
    void FinishPatchShading(const TPatchJob& Job);
};

} // namespace o4
