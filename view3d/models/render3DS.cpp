/*
 * Turns a parsed 3DS file into OpenGL display lists and draws them. LoadModel fills Reader and the
 * texture folder. PrepareModel resets the bounds and runs BuildModel, which builds materials,
 * textures and per-mesh arrays, then compiles one list per mesh and a model list that calls them
 * under keyframe matrices. DrawModel places, scales and rotates that model list under pushed GL
 * state. Creating and deleting lists and textures needs a current context. Without one, ClearModel
 * only drops the ids, and BuildModel, LoadTextures and DrawModel skip their GL work.
 */
#include "view3d/models/render3DS.h"

#include "common/Paths.h"

#include <GL/glu.h>

#include <QFileInfo>
#include <QOpenGLContext>

#include <algorithm>

namespace o4 {

namespace {

// Restores the texture binding of the caller's context.
class TTextureBindingKeeper {
public:
    // Saves the current 2-D texture binding so the destructor can rebind it on every return path.
    TTextureBindingKeeper() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &Saved); }
    ~TTextureBindingKeeper() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(Saved)); }

private:
    GLint Saved = 0;
};

} // namespace

// Reads at most eight pending errors, so a later error check reports only the call after it.
void DrainGLErrors() {
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

GLuint CreateTextureFromBitmap(const QImage& Picture, GLenum MinFilter) {
    // Pictures of two pixels or less in either side get no texture; 0 means none.
    if (Picture.width() <= 2 || Picture.height() <= 2) return 0;
    // QImage rows run top-down; the texture takes the bottom row first so
    // that v = 0 is the picture's bottom. RGB888 needs no red-blue swap.
    const QImage rows = Picture.convertToFormat(QImage::Format_RGB888).mirrored(false, true);
    if (rows.isNull()) return 0;
    // Clears older errors so the check after the upload reports only the upload.
    DrainGLErrors();
    TTextureBindingKeeper keep;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    // Saves the caller's unpack settings, which are restored below.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // A width of 5 gives 15 bytes of RGB per row, padded to 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4); // QImage pads every row to four bytes
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    bool ok;
    // Filters without mipmaps upload one level; any other minification filter gets a full mipmap
    // chain, where gluBuild2DMipmaps returns 0 on success.
    if (MinFilter == GL_NEAREST || MinFilter == GL_LINEAR) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, rows.width(), rows.height(), 0, GL_RGB, GL_UNSIGNED_BYTE, rows.constBits());
        ok = glGetError() == GL_NO_ERROR;
    } else {
        ok = gluBuild2DMipmaps(GL_TEXTURE_2D, 3, rows.width(), rows.height(), GL_RGB, GL_UNSIGNED_BYTE,
                               rows.constBits()) == 0;
    }
    glPopClientAttrib();
    // A failed upload deletes its texture name and returns 0.
    if (!ok) {
        glDeleteTextures(1, &id);
        DrainGLErrors();
        return 0;
    }
    return id;
}

TModel3DS::TModel3DS() {
    // Default GL state is set only when a context is current; ClearModel runs either way.
    if (HasContext()) {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glDisable(GL_DITHER);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        glClearColor(0, 0, 0, 1);
    }
    ClearModel();
}

TModel3DS::~TModel3DS() { ClearModel(); }

bool TModel3DS::HasContext() const { return QOpenGLContext::currentContext() != nullptr; }

void TModel3DS::LoadModel(const QString& FileName, const QString& Folder) {
    ClearModel();
    // With no folder given, textures are looked up beside the model file, with a trailing slash.
    ModelFolder = Folder.isEmpty() ? QFileInfo(FileName).absolutePath() + "/" : NormalizeFolder(Folder);
    Reader.LoadFromFile(FileName);
}

void TModel3DS::PrepareModel() {
    // The bounds start inverted at plus and minus 2^31, so the first vertex sets both.
    BoundsMin = {2147483648.0f, 2147483648.0f, 2147483648.0f};
    BoundsMax = {-2147483648.0f, -2147483648.0f, -2147483648.0f};
    BuildModel();
}

void TModel3DS::ClearModel() {
    // Lists and textures die with their context; without one current they
    // cannot be deleted here.
    if (HasContext()) {
        if (ModelList) glDeleteLists(ModelList, 1);
        for (const TModelMesh& mesh : Meshes)
            if (mesh.ListId) glDeleteLists(mesh.ListId, 1);
        for (int i = 0; i < Materials.Count(); ++i)
            if (Materials[i].TextureId) glDeleteTextures(1, &Materials[i].TextureId);
    }
    ModelList = 0;
    Meshes.clear();
    Materials.Clear();
    // The model never switches a light on, so none is switched off here:
    // GL_LIGHT0 is the scene's sun.
    Lights.Clear();
}

void TModel3DS::BuildModel() {
    ClearModel();
    Messages.clear();
    // Nothing loaded or no meshes leaves ModelList at 0, so DrawModel draws nothing.
    if (!Reader.Loaded || Reader.Meshes.empty()) return;
    const TReleaseLevel3DS L = ModelReleaseLevel(Reader.MeshRelease, Reader.DatabaseRelease);
    // Materials and their textures come first, because each mesh is built against Materials.
    Materials = LoadMaterials(Reader);
    LoadTextures(ModelFolder);

    double sum[3] = {0, 0, 0};
    size_t total = 0;
    for (const TMesh3DS& src : Reader.Meshes) {
        // Meshes with fewer than three vertices are dropped.
        if (src.Vertices.size() < 3) continue;
        TModelMesh mesh = BuildMesh(L, src, Materials, Messages);
        for (const TVec3& p : mesh.Positions) {
            sum[0] += p.X;
            sum[1] += p.Y;
            sum[2] += p.Z;
            BoundsMin = {std::min(BoundsMin.X, p.X), std::min(BoundsMin.Y, p.Y), std::min(BoundsMin.Z, p.Z)};
            BoundsMax = {std::max(BoundsMax.X, p.X), std::max(BoundsMax.Y, p.Y), std::max(BoundsMax.Z, p.Z)};
        }
        total += mesh.Positions.size();
        Meshes.push_back(std::move(mesh));
    }
    // The centroid averages every position of every kept mesh. With none kept it is left as it
    // was.
    if (total > 0) {
        double inv = 1.0 / static_cast<double>(total);
        Centroid = {float(sum[0] * inv), float(sum[1] * inv), float(sum[2] * inv)};
    }
    if (HasContext())
        for (TModelMesh& mesh : Meshes) CompileMesh(mesh, L);
    // A second light of the same name is dropped; the first stays.
    for (const QString& name : Reader.OmniLights) Lights.Add(name);
    for (const QString& name : Reader.SpotLights) Lights.Add(name);
    if (HasContext()) CompileModelList();
}

void TModel3DS::CompileMesh(TModelMesh& Mesh, TReleaseLevel3DS L) {
    // Client arrays are not recorded in a list: the draw calls copy the
    // array data when the list is compiled.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, Mesh.Positions.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, Mesh.Normals.data());
    if (!Mesh.TexCoords.empty()) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, Mesh.TexCoords.data());
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    Mesh.ListId = glGenLists(1);
    glNewList(Mesh.ListId, GL_COMPILE);
    // Front faces are counter-clockwise for release 3 and clockwise otherwise; the choice is
    // recorded in the list.
    glFrontFace(L == TReleaseLevel3DS::Release3 ? GL_CCW : GL_CW);
    for (const TFaceGroup& group : Mesh.Groups) {
        const TMaterial& m = Materials[group.MaterialIndex];
        // Clamped to the 0..128 range GL accepts for shininess.
        glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.ShininessExponent, 0, 128));
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m.EmissionColor.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.AmbientColor.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.DiffuseColor.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.SpecularColor.data());
        glPolygonMode(GL_FRONT_AND_BACK, m.PolygonMode);
        glShadeModel(m.ShadeModel);
        if (m.TwoSided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
        if (m.TextureId != 0) {
            glBindTexture(GL_TEXTURE_2D, m.TextureId);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(m.WrapS));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(m.WrapT));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(m.MinFilter));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(m.MagFilter));
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(m.TexEnvMode));
            glEnable(GL_TEXTURE_2D);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        // Any positive transparency turns on alpha blending for the whole group.
        if (m.Transparency > 0) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        // A group without indices still sets its material state but draws nothing.
        if (group.IndexCount > 0)
            glDrawElements(GL_TRIANGLES, group.IndexCount, GL_UNSIGNED_INT, group.Indices.data());
    }
    glEndList();
    glPopClientAttrib();
    DrainGLErrors();
}

void TModel3DS::CompileModelList() {
    ModelList = glGenLists(1);
    glNewList(ModelList, GL_COMPILE);
    // With keyframe data, only meshes named by a motion are drawn, once per matching motion. A
    // motion whose parent name finds no motion is drawn without a matrix.
    if (!Reader.MeshMotions.empty()) {
        for (size_t i = 0; i < Reader.MeshMotions.size(); ++i) {
            const TKFMesh3DS& motion = Reader.MeshMotions[i];
            int m = MeshIndexByName(Meshes, motion.Name);
            if (m < 0) continue;
            const TModelMesh& mesh = Meshes[m];
            if (MotionIndexByName(Reader.MeshMotions, motion.Parent) < 0) {
                if (mesh.Visible) glCallList(mesh.ListId);
                continue;
            }
            TMatrix4 w = MotionMatrix(Reader, static_cast<int>(i));
            glPushMatrix();
            glMultMatrixf(w.data());
            if (mesh.Visible) glCallList(mesh.ListId);
            glPopMatrix();
        }
    } else {
        // Without keyframe data, every visible mesh is drawn in the model's own frame.
        for (const TModelMesh& mesh : Meshes)
            if (mesh.Visible) glCallList(mesh.ListId);
    }
    glEndList();
    DrainGLErrors();
}

void TModel3DS::LoadTextures(const QString& Folder) {
    if (!HasContext()) return;
    for (int i = 0; i < Materials.Count(); ++i) {
        TMaterial& m = Materials[i];
        if (m.TextureFile.isEmpty()) continue;
        // Only a file of the model's own folder; a missing or unreadable
        // picture leaves the material untextured without a message.
        const QString path = FindFileInFolder(Folder, m.TextureFile);
        QImage picture;
        // A missing or unloadable file is passed over without a message.
        if (path.isEmpty() || !picture.load(path)) continue;
        if (picture.width() == 0 || picture.height() == 0) {
            Messages << "Invalid texture image  (" + m.TextureFile + ")";
            continue;
        }
        const int w = PowerOfTwoBelow(picture.width());
        const int h = PowerOfTwoBelow(picture.height());
        // Rescaled only when PowerOfTwoBelow changes a side.
        if (w != picture.width() || h != picture.height())
            picture = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m.TextureId = CreateTextureFromBitmap(picture, m.MinFilter);
        if (m.TextureId == 0) Messages << "Texture object could not be created (" + m.TextureFile + ")";
    }
}

void TModel3DS::DrawModel(TVec3 Position, TVec4 LightPosition, double Rotation, double Size, double Shade,
                          double /*Scale*/, TVec3 Eye, TVec3 Target) {
    // No context or no model list means nothing is drawn.
    if (!HasContext() || ModelList == 0) return;
    // Everything the model's lists change is restored afterwards, so no
    // model leaves culling, texturing, blending or a light switched for the
    // next one or for the terrain.
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT |
                 GL_CURRENT_BIT);
    glPushMatrix();
    // The push above and the pops below sit outside the try, so they stay paired even if drawing
    // throws.
    try {
        glLoadIdentity();
        gluLookAt(Eye.X, Eye.Y, Eye.Z, Target.X, Target.Y, Target.Z, 0, 1, 0);
        const GLfloat light[4] = {LightPosition.X, LightPosition.Y, LightPosition.Z, LightPosition.W};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        // A non-finite shade counts as 1. It scales the sun's diffuse and specular RGB, and the
        // attribute pop restores them.
        const float shade = std::isfinite(Shade) ? static_cast<float>(std::clamp(Shade, 0.0, 1.0)) : 1.0f;
        for (GLenum part : {GL_DIFFUSE, GL_SPECULAR}) {
            GLfloat c[4];
            glGetLightfv(GL_LIGHT0, part, c);
            for (int k = 0; k < 3; ++k) c[k] *= shade;
            glLightfv(GL_LIGHT0, part, c);
        }
        const TVec3 e{BoundsMax.X - BoundsMin.X, BoundsMax.Y - BoundsMin.Y, BoundsMax.Z - BoundsMin.Z};
        // A flat model (no z extent) is sized by its largest extent instead.
        double extent = e.Z;
        // Falls back from the z extent to the largest extent, then to 1, which also catches NaN.
        // Extents (2, 4, 0) give 4, so s = Size / 4.
        if (!(extent > 0)) extent = std::max({e.X, e.Y, e.Z});
        if (!(extent > 0)) extent = 1.0;
        const double s = Size / extent;
        glScalef(float(s), float(s), float(s));
        glTranslatef(-Centroid.X, -Centroid.Y, -Centroid.Z);
        // A 270-degree turn about x maps the model's z axis onto the view's y axis.
        glRotatef(270, 1, 0, 0);
        glRotatef(float(Rotation), 0, 0, 1);
        // Maps the placement into the scaled, turned model frame: divided by s, axes swapped to
        // (x, -z, y), and turned back by -Rotation to undo the glRotatef above.
        const TVec3 w = RotateAroundAxis(
            {float(Position.X / s), float(-Position.Z / s), float(Position.Y / s)}, {0, 0, 1}, -Rotation);
        // Lifts the model by half its z extent.
        glTranslatef(0, 0, e.Z / 2);
        glTranslatef(w.X, w.Y, w.Z);
        glCallList(ModelList);
    } catch (...) {
        // Drawing a model never stops the frame.
    }
    glPopMatrix();
    glPopAttrib();
}

} // namespace o4
