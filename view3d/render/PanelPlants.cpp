/*
 * Draws plants in the terrain view either as an upright textured rectangle or as coloured
 * triangles from an L-system file, choosing by the plant's projected height in pixels,
 * CriticalHeight and Detail. LoadPlantColors fills the 16-entry Colors table from the database,
 * and each detailed draw copies it into Palette. CopyTextureFromBitmap defines the billboard
 * texture once, and DrawPlantFromTexture only binds it. OpenGL work needs Owner's context
 * activated; without one the texel data and triangle arrays are still built, but nothing is
 * uploaded or drawn.
 */
#include "PanelPlants.h"

#include "DbDataset.h"
#include "DelphiRandom.h"
#include "Dialogs.h"
#include "PanelGeo3D.h"
#include "Projector.h"
#include "dglerror.h"
#include "lparser32.h"

#include <new>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace o4 {

namespace {

constexpr double DegToRad = M_PI / 180.0;

// Restores the owner's terrain program however the model draw ends.
struct TProgramRestore {
    TPanelGeo3D* Owner;
    ~TProgramRestore() {
        if (Owner && Owner->ShadersLoaded) Owner->SetShaderProgram(1);
    }
};

} // namespace

TPlant::TPlant() = default;
TPlant::~TPlant() = default;

// Only the first row of the matching record is read, and an empty result leaves Colors unchanged.
// The closer runs Close on every exit, including an exception from a field lookup, and field names
// are zero-padded so that k = 3 reads lngColor03.
void TPlant::LoadPlantColors(int32_t ProjectTID) {
    o4db::TffQuery q;
    q.SetSQL("select * from tblVegetation where TID = ");
    q.AppendId(ProjectTID);
    q.SetSQL(q.SQL() + " and intVegetationID = ");
    q.AppendId(VegetationID);
    struct TCloser {
        o4db::TffQuery& Q;
        ~TCloser() { Q.Close(); }
    } closer{q};
    q.Open();
    if (q.IsEmpty()) return;
    for (int k = 0; k < 16; ++k) {
        const uint32_t colour = uint32_t(q.FieldByName(QString("lngColor%1").arg(k, 2, 10, QChar('0'))).AsInteger());
        Colors[size_t(k)] = Vec4ToVec3(ColorToVec4(colour));
    }
}

// Only the header is read for the size, so an oversized picture is refused before it is decoded;
// the product is taken in 64 bits because 50000 x 50000 pixels would overflow int. Why, when
// given, receives the reason.
bool TPlant::BillboardPictureUsable(const QString& FileName, QString* Why) {
    const auto fail = [Why](const QString& text) {
        if (Why) *Why = text;
        return false;
    };
    if (!QFileInfo(FileName).isFile()) return fail("the file does not exist");
    QImageReader reader(FileName);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) return fail("the picture cannot be read");
    if (int64_t(size.width()) * size.height() > MaxPicturePixels)
        return fail(QString("the picture is too large (%1 x %2 pixels)").arg(size.width()).arg(size.height()));
    return true;
}

// Size must be 1 to 4096; any other value throws into the catch below and reports E1166.
// TextureSize and TexelCount are set before the file is checked, so they keep the new Size even
// when loading fails.
bool TPlant::CopyTextureFromBitmap(const QString& FileName, int32_t Size) {
    o4ui::TBusyCursor busy;
    const QString place = "TPlant.CopyTextureFromBitmap";
    try {
        if (Size <= 0 || Size > 4096) throw std::invalid_argument("texture size");
        TextureSize = Size;
        TexelCount = Size * Size;
        if (!QFileInfo::exists(FileName)) {
            ReportError("E1187", place, "Cannot find file " + FileName);
            return false;
        }
        QString why;
        if (!BillboardPictureUsable(FileName, &why)) {
            ReportError("E1185", place, "Error creating TheBitmap");
            return false;
        }
        QImage picture(FileName);
        if (picture.isNull()) {
            ReportError("E1185", place, "Error creating TheBitmap");
            return false;
        }
        // Taken from the original picture, because the texture below is square; the billboard's
        // width restores the proportion.
        AspectRatio = double(picture.width()) / picture.height();
        // Nearest texels keep the cut-out edge free of dark fringes.
        const QImage resized = picture.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                   .convertToFormat(QImage::Format_RGB32);
        if (resized.isNull()) {
            ReportError("E1186", place, "Error creating ResizedBitmap");
            return false;
        }
        try {
            TextureData.assign(size_t(TexelCount) * 4, 0);
        } catch (const std::bad_alloc&) {
            ReportError("E1170", "Load Bitmap", "Cannot allocate the texture of " + FileName);
            TextureData.clear();
            return false;
        }
        uint8_t* out = TextureData.data();
        // Rows go out bottom first so that texture coordinate v = 0, which the billboard gives its
        // base, shows the picture's bottom.
        for (int y = Size - 1; y >= 0; --y) { // bottom row first
            const QRgb* line = reinterpret_cast<const QRgb*>(resized.constScanLine(y));
            for (int x = 0; x < Size; ++x, out += 4) {
                out[0] = uint8_t(qRed(line[x]));
                out[1] = uint8_t(qGreen(line[x]));
                out[2] = uint8_t(qBlue(line[x]));
                // Only exact (0, 0, 0) becomes transparent, so (0, 0, 1) stays opaque; the sum is
                // taken in int and cannot wrap.
                out[3] = out[0] + out[1] + out[2] == 0 ? 0 : 255; // pure black is the background
            }
        }
        // Without a context the texel data is kept and m_textureDefined is left as it was.
        if (!Owner || !Owner->ActivateContext()) return true; // no context: the picture alone
        // The texture is defined here once and only bound at each draw.
        glDeleteTextures(1, &TextureName);
        if (QOpenGLContext* ctx = QOpenGLContext::currentContext()) ctx->functions()->glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, TextureName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Only level 0 is uploaded, so the minifying filter must not use mipmaps or the texture
        // would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, Size, Size, 0, GL_RGBA, GL_UNSIGNED_BYTE, TextureData.data());
        glGetError(); // read and ignored
        glBindTexture(GL_TEXTURE_2D, 0);
        m_textureDefined = true;
        return true;
    } catch (...) {
        ReportError("E1166", place, "");
        return false;
    }
}

// A set Projector is used as is; otherwise one is built for this call from the owner's camera and
// viewport, falling back to the widget size when the viewport rectangle is empty. Without either,
// the height is 0.
double TPlant::ProjectedPlantHeight(TVec3 Position, double Height) const {
    std::optional<TViewProjector> own;
    const TViewProjector* projector = Projector;
    if (!projector) {
        if (!Owner) return 0;
        int w = Owner->ViewportRect.Right - Owner->ViewportRect.Left;
        int h = Owner->ViewportRect.Bottom - Owner->ViewportRect.Top;
        if (w <= 0 || h <= 0) w = Owner->width(), h = Owner->height();
        own.emplace(Owner->CameraEye, Owner->CameraTarget, Owner->CameraFieldOfView, w, h);
        projector = &*own;
    }
    // The two points feedback would report: a point outside the view volume gives no record.
    TWindowPoint base, top;
    const bool baseShown = projector->ProjectPoint(Position, base);
    const bool topShown = projector->ProjectPoint(MakeVec3(Position.X, float(Position.Y + Height), Position.Z), top);
    // With both ends visible, the result is the distance between their window rows in pixels. With
    // only one visible it is 256, so a plant cut by the view edge counts as large; with neither it
    // is 0.
    if (baseShown && topShown) return std::fabs(double(base.Y) - top.Y);
    if (baseShown || topShown) return 256.0;
    return 0.0;
}

void TPlant::DrawPlant(TVec3 Position, TVec3 Normal, double Height, double LightFactor, double /*Distance*/,
                       TVec3 ScatterColor, TVec3 ScatterFactor, double SunAzimuth, double SunAltitude,
                       double Ambient, double Diffuse, int32_t Angle, int32_t Detail) {
    try {
        const double s = ProjectedPlantHeight(Position, Height);
        if (s <= 0.5) return;
        // Detail 0 or a small projected height draws the billboard; otherwise the L-system is
        // drawn, and an empty LSystemBase then draws nothing, without falling back to the
        // billboard.
        if (Detail == 0 || s < CriticalHeight) {
            if (!BitmapBase.isEmpty()) DrawPlantFromTexture(Position, Angle, Normal, Height);
        } else if (!LSystemBase.isEmpty()) {
            Palette = Colors;
            DrawPlantFromBitmap(Position, Normal, Height, LightFactor, ScatterColor, ScatterFactor, SunAzimuth,
                                SunAltitude, Ambient, Diffuse);
        }
    } catch (...) {
        ReportError("E1171", "TPlant.DrawPlant", "");
    }
}

TVec3 TPlant::PaletteColor(int32_t Index) const {
    if (Index < 0 || Index > 15) return MakeVec3(0.5f, 0.5f, 0.5f);
    return Palette[size_t(Index)];
}

TVec3 TPlant::ApplyBasicLightModifiers(TVec3 Color, TVec3 Normal, TVec3 Light, double Ambient, double Diffuse,
                                       double LightFactor) const {
    // The colour is scaled by Ambient plus half of Diffuse times LightFactor times AbsDotClamped
    // of normal and light. With Ambient 0.3, Diffuse 1, LightFactor 1 and that term at 1, the
    // colour is scaled by 0.8; nothing clamps the result.
    const double d = Diffuse * LightFactor * 0.5 * AbsDotClamped(Normal, Light);
    return AddVec3(ScaleVec3(Color, Ambient), ScaleVec3(Color, d));
}

TVec3 TPlant::ApplyHaze(TVec3 Color) const {
    // Each channel moves toward the haze colour by its factor and is clamped to 0..1: c = 0.2,
    // haze 1 and factor 0.5 give 0.6.
    const auto one = [](float c, float haze, float factor) { return std::clamp(c + (haze - c) * factor, 0.0f, 1.0f); };
    return MakeVec3(one(Color.X, HazeColor.X, HazeFactor.X), one(Color.Y, HazeColor.Y, HazeFactor.Y),
                    one(Color.Z, HazeColor.Z, HazeFactor.Z));
}

void TPlant::DrawPlantFromBitmap(TVec3 Position, TVec3 /*Normal*/, double Height, double LightFactor,
                                 TVec3 ScatterColor, TVec3 ScatterFactor, double SunAzimuth, double SunAltitude,
                                 double Ambient, double Diffuse) {
    try {
        const bool shaders = Owner && Owner->ShadersLoaded;
        // Program 2 is set before any early return, and the guard right after brings program 1
        // back on every exit.
        if (shaders) Owner->SetShaderProgram(2);
        TProgramRestore restore{shaders ? Owner : nullptr};
        if (!QFileInfo::exists(LSystemBase + ".ls")) return;
        const int32_t seed = GlobalRandom().Random(2147483647);
        if (!m_buffer) m_buffer = std::make_unique<TLParserBuffer>();
        if (!getLParserData(LSystemBase.toUtf8().constData(), seed, LPARSER_MAX_TRIANGLES, m_buffer.get())) return;
        const TLParserBuffer& b = *m_buffer;
        const double span = double(b.MaxZ) - b.MinZ;
        // A flat or NaN height range draws nothing, which avoids a division by zero.
        if (!(span > 0)) return;
        // Scale maps the file's z range onto Height: z from -1 to 3 with Height 8 gives 2, and z =
        // -1 lands on Position.Y.
        const double scale = Height / span;
        HazeColor = ScatterColor;
        HazeFactor = ScatterFactor;
        const TVec3 light = NormalizeVec3(MakeVec3(float(std::sin(SunAzimuth * DegToRad)),
                                                   float(std::sin((90.0 - SunAltitude) * DegToRad)),
                                                   float(std::cos((SunAzimuth + 180.0) * DegToRad))));
        // The count is clamped to the triangle array's size; each triangle takes nine floats in
        // each array.
        const int32_t count = std::clamp(b.Count, 0, LPARSER_MAX_TRIANGLES);
        m_vertices.resize(size_t(count) * 9);
        m_colors.resize(size_t(count) * 9);
        float* pv = m_vertices.data();
        float* pc = m_colors.data();
        for (int32_t i = 0; i < count; ++i) {
            const TLParserTriangle& t = b.Triangles[i];
            TVec3 v[3];
            for (int k = 0; k < 3; ++k) {
                // The file's z axis is up; the lowest point stands on Position.
                const TLParserVertex& s = t.Vertices[k];
                v[k] = MakeVec3(float(Position.X + scale * s.X), float(Position.Y + scale * (double(s.Z) - b.MinZ)),
                                float(Position.Z + scale * s.Y));
            }
            // The normal of the triangle as it stands in the scene.
            const TVec3 n = TriangleNormal(v[0], v[1], v[2]);
            const TVec3 lit = ApplyBasicLightModifiers(PaletteColor(t.ColorIndex), n, light, Ambient, Diffuse,
                                                       LightFactor);
            // With shaders the lit colour goes out without haze; without them the haze is baked
            // into the vertex colour here.
            const TVec3 colour = shaders ? lit : ApplyHaze(lit);
            for (int k = 0; k < 3; ++k) {
                *pv++ = v[k].X, *pv++ = v[k].Y, *pv++ = v[k].Z;
                *pc++ = colour.X, *pc++ = colour.Y, *pc++ = colour.Z;
            }
        }
        if (!Owner || !Owner->ActivateContext()) return;
        glDisable(GL_CULL_FACE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m_vertices.data());
        glColorPointer(3, GL_FLOAT, 0, m_colors.data());
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(count) * 3);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_CULL_FACE);
    } catch (...) {
        ReportError("E1165", "TPlant.DrawPlantFromBitmap", "");
    }
}

void TPlant::DrawPlantFromTexture(TVec3 Position, int32_t Angle, TVec3 Normal, double Height) {
    // Nothing is drawn until CopyTextureFromBitmap has filled TextureData and also defined the
    // texture.
    if (TextureData.empty() || !m_textureDefined || !Owner) return;
    try {
        if (!Owner->ActivateContext()) return;
        // Half the width each side: the rectangle is Height x AspectRatio wide.
        const double half = Height * AspectRatio / 2.0;
        // The half-width vector lies in the ground plane, turned by Angle about the vertical:
        // Angle 0 gives (0, half) and spans along z, while Angle 90 spans along x.
        const float wx = float(std::sin(Angle * DegToRad) * half);
        const float wz = float(std::cos(Angle * DegToRad) * half);
        // TPop pops the attributes on every exit after the push, which brings back the alpha test,
        // blending and texture binding. Culling is not among these groups, so it is switched on
        // again by hand below.
        glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        struct TPop {
            ~TPop() { glPopAttrib(); }
        } pop;
        glDisable(GL_TEXTURE_1D);
        glEnable(GL_COLOR_MATERIAL);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.1f);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_CULL_FACE);
        if (QOpenGLContext* ctx = QOpenGLContext::currentContext()) ctx->functions()->glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, TextureName);
        glColor4f(1, 1, 1, 1);
        const float top = float(Position.Y + Height);
        // The strip order bottom-left, bottom-right, top-left, top-right makes the rectangle's two
        // triangles, and v = 0 at the base matches the bottom-first upload.
        glBegin(GL_TRIANGLE_STRIP);
        glNormal3f(Normal.X, Normal.Y, Normal.Z);
        glTexCoord2f(0, 0);
        glVertex3f(Position.X - wx, Position.Y, Position.Z - wz);
        glTexCoord2f(1, 0);
        glVertex3f(Position.X + wx, Position.Y, Position.Z + wz);
        glTexCoord2f(0, 1);
        glVertex3f(Position.X - wx, top, Position.Z - wz);
        glTexCoord2f(1, 1);
        glVertex3f(Position.X + wx, top, Position.Z + wz);
        glEnd();
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
    } catch (...) {
        ReportError("E1167", "TPlant.DrawPlantFromTexture", "");
    }
}

} // namespace o4
