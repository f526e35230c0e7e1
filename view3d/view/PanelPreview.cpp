// The interactive frame: the preview mesh with the sky and the models, and
// the OpenGL state and light it is drawn with.
#include "view3d/view/PanelGeo3D.h"

#include "common/Errors.h"
#include "common/dglerror.h"
#include "view3d/math/GLExtension.h"

#include <GL/gl.h>

#include <cfenv>
#include <cmath>
#include <numbers>

namespace o4 {

namespace {
constexpr double DegToRad = std::numbers::pi / 180.0;
}

// Size is unused. Clears colour and depth to a pale blue with alpha 0, tests depth with GL_LESS so
// the nearer fragment wins, turns smoothing and blending off, loads an identity modelview and sets
// smooth shading. Only a full render (Full) goes on to PrepareGridLighting. Any exception is
// reported as E1028 and not passed on, so the caller carries on drawing.
void TPanelGeo3D::SetOpenGLEnvironment(QSize /*Size*/, bool Full) {
    try {
        std::feclearexcept(FE_ALL_EXCEPT); // exceptions stay masked for the whole run
        glClearColor(0.941f, 0.984f, 1.0f, 0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFlush();
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_POLYGON_SMOOTH);
        glDisable(GL_BLEND);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glFlush();
        glShadeModel(GL_SMOOTH);
        if (Full) PrepareGridLighting();
    } catch (...) {
        ReportError("E1028", "TPanelGeo3D.SetOpenGLEnvironment", "Set OpenGL Environment");
    }
}

// Sets light 0 as a directional light from SunAzimuth and SunAltitude. Its ambient and diffuse are
// GlowColor scaled by AmbientLevel and DiffuseLevel, and its specular is GlowColor unscaled.
void TPanelGeo3D::UpdateLightPosition() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    try {
        glLoadIdentity();
        const double a = SunAzimuth * DegToRad;
        const double e = SunAltitude * DegToRad;
        // An angle e of 0 gives (0, 1, 0), light from straight above. With e = 90 and a = 0 the
        // direction is about (0, 0, -1), since cos(a + pi) = -cos(a); with a = 90 it is about (1,
        // 0, 0). W = 0 makes the light directional.
        LightPosition = MakeVec4(float(std::sin(e) * std::sin(a)), float(std::cos(e)),
                                 float(std::sin(e) * std::cos(a + std::numbers::pi)), 0);
        // The processor shading lights from where light 0 stands: with the sun
        // overhead straight down, not from 45 degrees.
        LightDirection = NormalizeVec3(Vec4ToVec3(LightPosition));
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const GLfloat ambient[4] = {GlowColor.X * AmbientLevel, GlowColor.Y * AmbientLevel,
                                    GlowColor.Z * AmbientLevel, 1};
        const GLfloat diffuse[4] = {GlowColor.X * DiffuseLevel, GlowColor.Y * DiffuseLevel,
                                    GlowColor.Z * DiffuseLevel, 1};
        const GLfloat specular[4] = {GlowColor.X, GlowColor.Y, GlowColor.Z, 1};
        const GLfloat position[4] = {LightPosition.X, LightPosition.Y, LightPosition.Z, LightPosition.W};
        // The modelview is the identity here, so OpenGL stores the position unchanged in eye
        // coordinates and does not carry it through the camera transform.
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    } catch (...) {
        ReportError("E1020", "TPanelGeo3D.UpdateLightPosition", "Update light position");
    }
    // The pop sits outside the try, so the caller's matrix comes back even when an exception was
    // reported.
    glPopMatrix();
}

// Keeps light 0's ambient and diffuse for the destructor. Ambient becomes white and diffuse black,
// so a lit vertex takes its colour material times one. An inactive object reads and changes no
// light state.
TPrelitColours::TPrelitColours(bool Active) : m_active(Active) {
    if (!m_active) return;
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, m_ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, m_diffuse);
    const GLfloat white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, white);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
}

// Puts back only the ambient and diffuse it saved; the light's specular and position are not
// touched.
TPrelitColours::~TPrelitColours() {
    if (!m_active) return;
    glLightfv(GL_LIGHT0, GL_AMBIENT, m_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, m_diffuse);
}

// Draws nothing when Columns < 1. Otherwise it sets up the viewport, state and light, draws the
// sky and the models, then draws the preview cells with the current overlay texture modulated by
// their colour. An exception is reported as E1045.
void TPanelGeo3D::DrawMoving() {
    if (Columns < 1) return;
    try {
        // A click on the idle picture or a late Stop leaves the flag set; no
        // full render runs while a preview is drawn (Render refuses), so the
        // flag is the preview's own now, or the sky would stop at its first ring.
        AbortRender = false;
        ShowBarMessage("");
        const QSize size = PanelSize();
        ViewportRect = {0, 0, size.width(), size.height()};
        SetOpenGLEnvironment(size, false);
        UpdateLightPosition();

        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_COLOR_MATERIAL);
        // With colour material on, each glColor sets both the ambient and the diffuse of the
        // material, so vertex colours are lit by light 0.
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glDisable(GL_CULL_FACE);

        if (DrawPreviewSky) DrawGraduatedSky(true);
        if (DrawModels)
            for (size_t i = 0; i < ModelPlacements.size(); ++i) Draw3DSModel(int(i));

        glDisable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // at() throws for a CurrentOverlay outside 0..7; that goes to the E1045 report and no
        // cells are drawn.
        glBindTexture(GL_TEXTURE_2D, OverlayTextureNames.at(size_t(CurrentOverlay)));

        ChoosePreviewOrder();
        const int32_t cols = PreviewColumns, rows = PreviewRows;
        // ZDominant makes rows the outer loop, otherwise columns. The Ascending flags turn only
        // the outer loop; the inner loop always counts up from 0.
        if (ZDominant) {
            for (int32_t n = 0; n < rows; ++n) {
                // With rows = 3 and RowsAscending false, rows 2, 1 and 0 are drawn in that order.
                const int32_t r = RowsAscending ? n : rows - 1 - n;
                for (int32_t c = 0; c < cols; ++c) DrawPolyMoving(c, r);
            }
        } else {
            for (int32_t n = 0; n < cols; ++n) {
                const int32_t c = ColumnsAscending ? n : cols - 1 - n;
                for (int32_t r = 0; r < rows; ++r) DrawPolyMoving(c, r);
            }
        }
    } catch (...) {
        ReportError("E1045", "TPanelGeo3D.DrawMoving", "Generic rendering");
    }
    // These run after the catch too, so a failed frame still leaves colour material and texturing
    // off.
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    glFlush();
}

void TPanelGeo3D::DrawPolyMoving(int32_t Column, int32_t Row) {
    try {
        if (OverlayTextureLoaded)
            DrawTextureMappedPoly(Column, Row);
        else
            DrawOutlineTriangleFan(Column, Row);
    } catch (...) {
        ReportError("E1046", "TPanelGeo3D.DrawPolyMoving", "Generic draw");
    }
}

// Sends the cell's corners 0..3 as one polygon. Without UseSurfaceColors a single white is set
// first, so the texture is modulated by 1. An index outside PreviewCells throws from at() and goes
// to AssertFail.
void TPanelGeo3D::DrawTextureMappedPoly(int32_t Column, int32_t Row) {
    try {
        const TPreviewCell& p = PreviewCells.at(size_t(Column)).at(size_t(Row));
        glBegin(GL_POLYGON);
        if (!UseSurfaceColors) glColor4f(1, 1, 1, 1);
        for (int k = 0; k < 4; ++k) {
            if (UseSurfaceColors) glColor3f(p.Color[k].X, p.Color[k].Y, p.Color[k].Z);
            glNormal3f(p.Normal[k].X, p.Normal[k].Y, p.Normal[k].Z);
            glTexCoord2f(p.UV[k].X, p.UV[k].Y);
            // Attribute 1 is zeroed for each vertex, when the renderer has that function; it must
            // come before glVertex3f, which emits the vertex with the current attributes.
            if (m_renderer.VertexAttrib4f) m_renderer.VertexAttrib4f(1, 0, 0, 0, 0);
            glVertex3f(p.Position[k].X, p.Position[k].Y, p.Position[k].Z);
        }
        glEnd();
    } catch (...) {
        AssertFail("DrawTextureMappedPoly");
    }
}

// Draws the same polygon as the textured cell, but with no texture coordinates. Culling off and
// clockwise front faces stay set after it returns.
void TPanelGeo3D::DrawOutlineTriangleFan(int32_t Column, int32_t Row) {
    try {
        const TPreviewCell& p = PreviewCells.at(size_t(Column)).at(size_t(Row));
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glBegin(GL_POLYGON);
        if (!UseSurfaceColors) glColor4f(1, 1, 1, 1);
        for (int k = 0; k < 4; ++k) {
            if (UseSurfaceColors) glColor3f(p.Color[k].X, p.Color[k].Y, p.Color[k].Z);
            glNormal3f(p.Normal[k].X, p.Normal[k].Y, p.Normal[k].Z);
            glVertex3f(p.Position[k].X, p.Position[k].Y, p.Position[k].Z);
        }
        glEnd();
        // One flush per frame (DrawMoving): a flush per cell makes a software
        // rasteriser render the whole scene once per cell.
    } catch (...) {
        ReportError("E1007", "TPanelGeo3D.DrawOutlineTriangleFan", "Generic draw");
    }
}

} // namespace o4
