// The terrain view with its OpenGL context: set-up, frames, grabbing, the
// interactive frame and the messages of a camera move.
#include "view3d/view/PanelGeo3D.h"

#include "common/Errors.h"
#include "common/MessageBus.h"
#include "common/dglerror.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestEnv.h"
#include "tests/view3d/Writer3DS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QTest>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <vector>

using namespace o4;

namespace {

// Each test gets its own view with an OpenGL context already set up; the message bus is emptied
// before and after, so no receiver or message carries over from one test to the next.
class PanelGeo3DTest : public testing::Test {
protected:
    void SetUp() override {
        MessageBus::Instance().Clear();
        // 203 pixels of RGB make 609-byte rows, which is not a multiple of 4; any read or write
        // that pads rows to 4 bytes would shift every row after the first, and ExpectPattern would
        // catch it.
        view.resize(203, 97); // widths that are not multiples of 4
        view.CameraFieldOfView = 60.0;
        view.InitializeOpenGL();
    }
    // Receivers registered with this capture the test's local variables by reference, so they must
    // be gone before those locals go out of scope.
    void TearDown() override { MessageBus::Instance().Clear(); }

    // Needs cols and rows of at least 2, because the ramp divides by cols - 1 and rows - 1.
    // Heights rise 300 across the columns and 100 across the rows, so they stay between 0 and 400,
    // inside the 0 to 600 range set here; for example, column 128 of 257 on row 0 gets 150.
    void LoadGrid(int cols, int rows) {
        ASSERT_TRUE(view.SetGridSize({cols, rows}));
        view.SpacingX = view.SpacingZ = 30;
        view.MinHeight = 0;
        view.MaxHeight = 600;
        view.VerticalScale = 1;
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) view.Landscape[c][r].Height = 300.0 * c / (cols - 1) + 100.0 * r / (rows - 1);
        view.CalculateScale();
        view.UseSurfaceColors = true;
        // Dragging is true only while the preview mesh is built and is reset straight after, so
        // every test starts with no drag.
        view.Dragging = true;
        view.BuildPreviewMesh(64);
        view.Dragging = false;
        // ViewReady is set last, once the grid, scale and mesh are in place.
        view.ViewReady = true;
    }

    // Draws a pattern in which every pixel differs from its neighbours.
    static QColor Pattern(int x, int yFromBottom) {
        // 3 has no common factor with 256, so 3·y mod 256 differs for every row below 256, and x
        // mod 256 differs for every column below 256. Within 203×97, red and green together
        // therefore identify each pixel, so a flipped, shifted or padded copy shows up as a
        // mismatch.
        return QColor(x % 256, (yFromBottom * 3) % 256, (x * 7 + yFromBottom * 13) % 256);
    }
    // Writes the pattern straight into the frame, then keeps it with SaveFrame; the grab tests
    // read that kept frame, not the live target.
    void DrawPatternFrame() {
        const int w = view.width(), h = view.height();
        ASSERT_TRUE(view.Renderer().BeginFrame(QSize(w, h)));
        // Row 0 of this buffer is the bottom row of the viewport, because glDrawPixels fills
        // upwards from the raster position.
        std::vector<unsigned char> pixels(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor c = Pattern(x, y);
                unsigned char* p = &pixels[(size_t(y) * w + x) * 3];
                p[0] = uchar(c.red());
                p[1] = uchar(c.green());
                p[2] = uchar(c.blue());
            }
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        // The 609-byte rows are tightly packed; with the default alignment of 4, GL would expect
        // 612-byte rows and skew the picture.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // With identity matrices, (-1, -1) is the viewport's bottom-left corner, so the pattern
        // covers the frame exactly.
        glRasterPos2f(-1, -1);
        glDrawPixels(w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        // glFinish makes the drawing complete before the error check and before SaveFrame keeps
        // the frame.
        glFinish();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        view.SaveFrame();
    }
    void ExpectPattern(const QImage& image) {
        ASSERT_EQ(image.width(), view.width());
        ASSERT_EQ(image.height(), view.height());
        const int h = image.height();
        int mismatches = 0;
        // Stops after five mismatches, so a wholly wrong image reports five failures rather than
        // some twenty thousand.
        for (int y = 0; y < h && mismatches < 5; ++y)
            for (int x = 0; x < image.width() && mismatches < 5; ++x) {
                // The bottom row of the frame is the last row of the picture.
                const QColor want = Pattern(x, h - 1 - y);
                if (image.pixelColor(x, y) != want) {
                    ++mismatches;
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
    }

    TPanelGeo3D view;
};

// The scale the run asks the screen for (QT_SCALE_FACTOR), 1 without one.
double AskedScale() {
    bool ok = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? scale : 1.0;
}

} // namespace

TEST_F(PanelGeo3DTest, SetUpGivesDefaultsAndDepthBuffer) {
    EXPECT_TRUE(view.OpenGLReady());
    EXPECT_TRUE(view.ActivateContext());
    EXPECT_GE(view.Renderer().DepthBits(), 24);
    EXPECT_FLOAT_EQ(view.CameraEye.Z, 135);
    EXPECT_FLOAT_EQ(view.CameraEye.Y, 30);
    EXPECT_FLOAT_EQ(view.CameraTarget.Z, 35);
    EXPECT_FLOAT_EQ(view.AmbientLevel, 0.2f);
    EXPECT_FLOAT_EQ(view.DiffuseLevel, 0.8f);
    EXPECT_DOUBLE_EQ(view.MappingResolution, 5.0);
    // Three program slots exist even though no shader has been loaded yet.
    EXPECT_EQ(view.ShaderPrograms.size(), 3u);
    EXPECT_FALSE(view.ShadersLoaded);
    EXPECT_EQ(view.ModelsByLayer.size(), 1u);
    for (uint32_t name : view.OverlayTextureNames) EXPECT_NE(name, 0u);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LESS);
    GLfloat factor = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    EXPECT_FLOAT_EQ(factor, 2.0f);
}

TEST_F(PanelGeo3DTest, RenderWithoutGridKeepsNoFrame) {
    // No grid has been loaded, so nothing is drawn and no frame is kept.
    view.Render(false, false);
    EXPECT_FALSE(view.Renderer().HasKeptFrame());
    EXPECT_FALSE(view.GrabFrame("", true));
    // The projection was set all the same.
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // An identity projection would hold 1.0 here; any other value shows that Render still set a
    // projection.
    EXPECT_NE(projection[0], 1.0);
}

TEST_F(PanelGeo3DTest, GrabFrameReadsTheKeptFrameAtAnyWidth) {
    // The kept frame is the pattern; the red clear that follows only touches the live target.
    DrawPatternFrame();
    // Drawing over the target afterwards must not change what is grabbed.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    const QString file = o4test::ProgramDir() + "frame.bmp";
    ASSERT_TRUE(view.GrabFrame(file, true));
    EXPECT_EQ(view.FrameBitmap.format(), QImage::Format_RGB888);
    ExpectPattern(view.FrameBitmap);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // 54 bytes is a BMP's 14-byte file header plus its 40-byte info header; byte 28 of the file is
    // the info header's bits-per-pixel field.
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(uchar(bytes[28]), 24); // bits per pixel
    ExpectPattern(QImage(file));

    // No file for an empty name; a failed write is reported.
    EXPECT_TRUE(view.GrabFrame("", true));
    // The folder does not exist, so the write fails and GrabFrame returns false.
    EXPECT_FALSE(view.GrabFrame(o4test::ProgramDir() + "no/such/folder/frame.bmp", true));
}

TEST_F(PanelGeo3DTest, InteractiveFrameDrawsTheTerrain) {
    // 257 columns give a preview of 51 columns, as built by LoadGrid's BuildPreviewMesh(64).
    LoadGrid(257, 257);
    EXPECT_EQ(view.PreviewColumns, 51);
    // A frame that starts with the flag already set must still finish whole and clear the flag.
    view.AbortRender = true; // left by a click: the frame is drawn whole and clears it
    view.Render(false, false);
    EXPECT_FALSE(view.AbortRender);
    EXPECT_TRUE(view.ZDominant);
    EXPECT_TRUE(view.RowsAscending);
    ASSERT_TRUE(view.GrabFrame("", true));
    const QImage& frame = view.FrameBitmap;
    const QColor clear(240, 251, 255); // the environment's clear colour
    int terrain = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixelColor(x, y) != clear) ++terrain;
    // The camera at height 30 looks over the near terrain: the lower half is ground.
    EXPECT_GT(terrain, frame.width() * frame.height() / 4);
    EXPECT_NE(frame.pixelColor(frame.width() / 2, frame.height() - 2), clear);
    // At screen scale 1 the viewport equals the panel size; FramesHaveTheScreensPixels checks the
    // scaled case.
    EXPECT_EQ(view.ViewportRect.Right, 203);
    EXPECT_EQ(view.ViewportRect.Bottom, 97);

    // Drawn through the texture path, a blank overlay changes no pixel.
    const QImage untextured = frame.copy();
    // The blank overlay is all 255, as OverlayPicturesBecomeSquareTextures shows, so the textured
    // frame must match the untextured one byte for byte.
    ASSERT_TRUE(view.LoadOverlayTexture("scratchtexture.bmp", 0));
    view.Render(false, false);
    ASSERT_TRUE(view.GrabFrame("", true));
    EXPECT_EQ(view.FrameBitmap, untextured);
}

TEST_F(PanelGeo3DTest, CameraMoveBroadcastsWithTheViewAsSender) {
    LoadGrid(33, 33);
    std::vector<TMessage> received;
    MessageBus::Instance().Register(this, [&](TMessage& m) { received.push_back(m); });

    // A press with Ctrl and the left button starts a drag and asks any running render to stop.
    view.PanelMouseDown(&view, TMouseButton::mbLeft, ssCtrl | ssLeft, 50, 40);
    EXPECT_TRUE(view.Dragging);
    EXPECT_TRUE(view.AbortRender);
    // The eye and target both start at height 30 (see SetUpGivesDefaultsAndDepthBuffer); moving
    // the mouse down 3 pixels, from 40 to 43, lifts both to 33.
    view.PanelMouseMove(&view, ssCtrl | ssLeft, 50, 43); // raise by 3
    EXPECT_FLOAT_EQ(view.CameraEye.Y, 33);
    EXPECT_FLOAT_EQ(view.CameraTarget.Y, 33);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().Msg, uint32_t(MSG_VIEW_CAMERA_MOVED));
    EXPECT_EQ(received.back().Sender, static_cast<const void*>(&view));
    // The frame drawn for the step cleared the status first.
    ASSERT_GE(received.size(), 2u);
    // The status message comes just before the camera message, because the frame drawn for the
    // step clears the status.
    EXPECT_EQ(received[received.size() - 2].Msg, uint32_t(MSG_RENDER_STATUS));
    EXPECT_TRUE(view.StatusText.isEmpty());

    received.clear();
    // Releasing the button ends the drag, so the next move sends nothing and leaves the camera
    // where it is.
    view.PanelMouseUp(&view, TMouseButton::mbLeft, ssCtrl, 50, 43);
    view.PanelMouseMove(&view, ssCtrl, 50, 60); // no drag: nothing happens
    EXPECT_TRUE(received.empty());
    EXPECT_FLOAT_EQ(view.CameraEye.Y, 33);

    // -2 as a 16-bit value is 0xFFFE, and the message carries exactly those 16 bits as WParam.
    view.SetDisplaySectionMax(int16_t(-2));
    view.SetDisplaySection(17);
    view.ShowBarMessage("Rendering surface");
    // Three messages arrive in order: the progress maximum, the section and the status text.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].Msg, uint32_t(MSG_RENDER_PROGRESS_MAX));
    EXPECT_EQ(received[0].WParam, 0xFFFE);
    EXPECT_EQ(received[1].WParam, 17);
    EXPECT_EQ(view.StatusText, "Rendering surface");
    for (const TMessage& m : received) EXPECT_EQ(m.Sender, static_cast<const void*>(&view));

    // A failing receiver becomes a failure named after the sender.
    MessageBus::Instance().Register(this, [](TMessage&) { throw std::runtime_error("receiver"); });
    try {
        view.SendPositionMsg();
        ADD_FAILURE() << "no failure";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Method, "SendPositionMsg");
    }
}

// Without InitializeOpenGL there is no context, so every call must return false or do nothing,
// even with ViewReady forced on.
TEST(PanelGeo3DNoContext, CallsBeforeSetUpDoNothing) {
    TPanelGeo3D view;
    EXPECT_FALSE(view.OpenGLReady());
    EXPECT_FALSE(view.ActivateContext());
    view.ViewReady = true;
    view.Render(false, false);
    view.RestoreFrame();
    EXPECT_FALSE(view.GrabFrame("", true));
}

TEST_F(PanelGeo3DTest, ShownPanelPaintsTheKeptFrame) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    DrawPatternFrame();
    // RestoreFrame copies the kept frame into the window, and converting the grab to RGB888 lets
    // it be compared with the pattern.
    view.RestoreFrame();
    QImage shown = view.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    ExpectPattern(shown);

    // With a paint handler the kept frame is not shown.
    int painted = 0;
    // While a paint handler is set, painting calls the handler instead of showing the kept frame.
    view.OnPaint = [&](TPanelGeo3D*) { ++painted; };
    view.grabFramebuffer();
    EXPECT_GT(painted, 0);
    // Painting hands the view's own context back to the drawing code.
    view.OnPaint = nullptr;
    view.repaint();
    // A window still waiting for its last frame paints later, from the event loop.
    QElapsedTimer waited;
    waited.start();
    // Pumps events in 20 ms slices for at most 5 seconds until a later paint makes some context
    // other than the view's current.
    while (QOpenGLContext::currentContext() == view.context() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(QOpenGLContext::currentContext(), nullptr);
    EXPECT_NE(QOpenGLContext::currentContext(), view.context());
}

TEST_F(PanelGeo3DTest, FrameAskedForDuringFullRenderOnlyShowsProgress) {
    LoadGrid(33, 33);
    bool nested = false, sawRunning = false, interactiveDrawn = false;
    // The receiver runs inside the full render's status messages and starts one interactive Render
    // from there; nested keeps it from starting another when that Render sends its own status.
    MessageBus::Instance().Register(this, [&](TMessage& m) {
        if (m.Msg != MSG_RENDER_STATUS) return;
        if (nested) {
            // An interactive frame clears the status first (see
            // CameraMoveBroadcastsWithTheViewAsSender), so an empty status seen during the nested
            // call would mean a frame was drawn.
            interactiveDrawn = interactiveDrawn || view.StatusText.isEmpty();
            return;
        }
        if (!view.FullRenderRunning()) return;
        sawRunning = true;
        nested = true;
        view.Render(false, false); // as a mouse move pumped by the render would
        nested = false;
    });
    view.Render(true, false);
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(interactiveDrawn);
    EXPECT_FALSE(view.FullRenderRunning());
    EXPECT_TRUE(view.Renderer().HasKeptFrame());
}

TEST_F(PanelGeo3DTest, OverlayPicturesBecomeSquareTextures) {
    // Reads back level 0 as a square: its width stands for both sides, and the texels are read as
    // four bytes each with no row padding.
    const auto textureInfo = [&](uint32_t name, int& size, std::vector<unsigned char>& texels) {
        view.ActivateContext();
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
        texels.assign(size_t(size) * size * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    };
    int size = 0;
    std::vector<unsigned char> texels;

    // No file is read for the blank picture.
    ASSERT_TRUE(view.LoadOverlayTexture("/nowhere/scratchtexture.bmp", 3));
    EXPECT_TRUE(view.OverlayTextureLoaded);
    EXPECT_EQ(view.CurrentOverlay, 3);
    textureInfo(view.OverlayTextureNames[3], size, texels);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[texels.size() - 1], 255);

    struct Case { int W, H, Size; };
    // Both pictures are 400 high; the 600-wide one becomes a 512 texture and the 700-wide one a
    // 1024 texture.
    for (const Case c : {Case{600, 400, 512}, Case{700, 400, 1024}}) {
        QImage picture(c.W, c.H, QImage::Format_RGB32);
        picture.fill(QColor(10, 20, 30));
        // The top half is red: it lands in the upper rows of the texture (v near 1).
        for (int y = 0; y < c.H / 2; ++y)
            for (int x = 0; x < c.W; ++x) picture.setPixelColor(x, y, QColor(200, 0, 0));
        const QString file = o4test::ProgramDir() + "overlay.png";
        ASSERT_TRUE(picture.save(file));
        ASSERT_TRUE(view.LoadOverlayTexture(file, 0));
        textureInfo(view.OverlayTextureNames[0], size, texels);
        EXPECT_EQ(size, c.Size);
        const unsigned char* bottom = &texels[0];
        // Start of the top texture row: for size 512 that is 511 × 512 × 4 = 1,046,528 bytes in.
        const unsigned char* top = &texels[(size_t(size - 1) * size) * 4];
        EXPECT_EQ(bottom[0], 10);
        EXPECT_EQ(bottom[2], 30);
        EXPECT_EQ(bottom[3], 255);
        EXPECT_EQ(top[0], 200);
    }

    // The mask colour becomes transparent, the rest stays opaque.
    QImage masked(64, 64, QImage::Format_RGB32);
    masked.fill(QColor(1, 2, 3));
    masked.setPixelColor(0, 63, QColor(9, 9, 9));
    const QString maskFile = o4test::ProgramDir() + "masked.png";
    ASSERT_TRUE(masked.save(maskFile));
    // The fill (1, 2, 3) matches 0x030201, so the mask colour holds red in the lowest byte and
    // blue in the third.
    ASSERT_TRUE(view.LoadTextureFromFile(maskFile, view.OverlayTextureNames[1], false, 0x030201, 0.0, 0));
    textureInfo(view.OverlayTextureNames[1], size, texels);
    EXPECT_EQ(size, 512);
    // Texel 0 is the texture's bottom-left, which comes from the picture's pixel (0, 63), its
    // bottom-left; that pixel is not the mask colour, so it stays opaque.
    EXPECT_EQ(texels[3], 255);                          // the (9, 9, 9) corner
    // Texel (100, 100) of 512 comes from the masked fill, so its alpha is 0.
    EXPECT_EQ(texels[(size_t(100) * size + 100) * 4 + 3], 0);

    // ui collects the texts the loader shows, so the read failure can be compared word for word.
    o4ui::TScriptedUi ui;
    EXPECT_FALSE(view.LoadOverlayTexture(o4test::ProgramDir() + "missing.png", 2));
    EXPECT_FALSE(view.OverlayTextureLoaded);
    EXPECT_EQ(ui.Texts(), QStringList{"Cannot read file " + o4test::ProgramDir() + "missing.png"});
    // An empty name fails without changing anything the earlier checks rely on.
    EXPECT_FALSE(view.LoadOverlayTexture("", 2));
}

// An overlay seen close up keeps its own colour up to the terrain's edge:
// its edge texels, magnified, are not blended with the texture's border.
TEST_F(PanelGeo3DTest, MagnifiedOverlayEdgesKeepTheirColour) {
    ASSERT_TRUE(view.LoadOverlayTexture("scratchtexture.bmp", 0)); // white
    const int w = view.width(), h = view.height();
    ASSERT_TRUE(view.Renderer().BeginFrame(QSize(w, h)));
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, view.OverlayTextureNames[0]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The texture's corner texel over the whole frame.
    const float t = 1.0f / 512;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(t, 0);
    glVertex2f(1, -1);
    glTexCoord2f(t, t);
    glVertex2f(1, 1);
    glTexCoord2f(0, t);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glFinish();
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Byte 0 is the bottom-left pixel, sampled at texture coordinate 0, where blending with the
    // border would show first; the middle pixel is checked as well.
    for (const size_t at : {size_t(0), (size_t(h / 2) * w + w / 2) * 4})
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pixels[at + k], 255) << at << " channel " << k;
}

TEST_F(PanelGeo3DTest, PlacedModelsAreDrawnOnTheirLayer) {
    LoadGrid(65, 65);
    view.DrawModels = true;
    view.Render(false, false);
    ASSERT_TRUE(view.GrabFrame("", true));
    // The frame before any model is loaded; each case below compares against it.
    const QImage bare = view.FrameBitmap.copy();

    o4test::TFixFile cube;
    cube.Meshes.push_back(o4test::CubeMesh());
    o4test::WriteFile("models/cube.3ds", o4test::Make3DS(cube));
    view.ModelDir = o4test::ProgramDir() + "models/";
    TLayerData plain;
    plain.LayerID = 4;
    TLayerData models;
    models.LayerID = 5;
    models.LayerType = 3;
    models.DrawModel = true;
    models.ModelFile = "cube.3ds";
    view.Layers = {plain, models};
    // One set of models per layer: the empty default plus the models layer, two in all.
    view.LoadModels();
    ASSERT_EQ(view.ModelsByLayer.size(), 2u);

    TModelPlacementRec p;
    p.ModelSize = 900;
    p.LayerID = 5;
    p.X = 0.5f;
    p.Y = 0.5f;
    view.ModelPlacements = {p};

    struct Case { int32_t LayerID; float X; bool Drawn; bool Reported; };
    // Layer 5 at X 0.5 draws the cube; layer 7 has no models, so nothing is drawn and nothing
    // reported; X 1.0 on layer 5 draws nothing and reports E1011.
    for (const Case c : {Case{5, 0.5f, true, false}, Case{7, 0.5f, false, false}, Case{5, 1.0f, false, true}}) {
        view.ModelPlacements[0].LayerID = c.LayerID;
        view.ModelPlacements[0].X = c.X;
        TErrorReportRecorder errors;
        view.Render(false, false);
        ASSERT_TRUE(view.GrabFrame("", true));
        EXPECT_EQ(view.FrameBitmap != bare, c.Drawn) << c.LayerID << " " << c.X;
        EXPECT_EQ(errors.Has("E1011"), c.Reported);
    }
}

// At every screen scale the frames have the screen's pixels: the panel at
// that scale, shown one to one and grabbed and saved as shown.
TEST_F(PanelGeo3DTest, FramesHaveTheScreensPixels) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const double scale = view.devicePixelRatioF();
    EXPECT_DOUBLE_EQ(scale, AskedScale());
    // The device size is the panel size times the scale, rounded; at scale 1.5 that is 305 × 146
    // (304.5 and 145.5 rounded up).
    const QSize device(qRound(203 * scale), qRound(97 * scale));
    LoadGrid(33, 33);

    struct Case { const char* Name; bool Full; };
    for (const Case c : {Case{"interactive", false}, Case{"full", true}}) {
        SCOPED_TRACE(c.Name);
        view.Render(c.Full, false);
        EXPECT_EQ(view.ViewportRect.Right, device.width());
        EXPECT_EQ(view.ViewportRect.Bottom, device.height());
        const QString file = o4test::ProgramDir() + "scaled.png";
        ASSERT_TRUE(view.GrabFrame(file, true));
        const QImage saved(file);
        EXPECT_EQ(view.FrameBitmap.width(), device.width());
        EXPECT_EQ(view.FrameBitmap.height(), device.height());
        EXPECT_EQ(saved.width(), device.width());
        EXPECT_EQ(saved.height(), device.height());
        // The screen shows the grabbed pixels themselves, not a stretched picture.
        const QImage shown = view.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(shown.width(), device.width());
        ASSERT_EQ(shown.height(), device.height());
        int differing = 0;
        for (int y = 0; y < device.height(); ++y)
            for (int x = 0; x < device.width(); ++x)
                if (shown.pixel(x, y) != view.FrameBitmap.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}
