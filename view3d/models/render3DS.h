#pragma once
// 3DS model renderer: turns one model file into OpenGL display lists and
// draws it at a place, size and rotation in the terrain view.
#include "view3d/math/GLExtension.h"
#include "view3d/models/File3DS.h"

#include <GL/gl.h>

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace o4 {

using TColor4 = std::array<GLfloat, 4>;

struct TMaterial {
    TColor4 AmbientColor{0.1f, 0.1f, 0.1f, 1.0f};
    TColor4 DiffuseColor{0.5f, 0.5f, 0.5f, 1.0f};
    TColor4 SpecularColor{1.0f, 1.0f, 1.0f, 1.0f};
    TColor4 EmissionColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t ShininessExponent = 128;
    GLenum PolygonMode = GL_FILL;
    GLenum ShadeModel = GL_SMOOTH;
    bool TwoSided = false;
    QString TextureFile;
    GLuint TextureId = 0;
    GLenum WrapS = GL_REPEAT, WrapT = GL_REPEAT;
    GLenum MinFilter = GL_NEAREST, MagFilter = GL_NEAREST;
    GLenum TexEnvMode = GL_MODULATE;
    float Transparency = 0.0f; // 0 opaque .. 1; blending above 0
};

// Materials sorted by name without regard to case; a second material of the
// same name is refused.
class TMaterialList {
public:
    bool Add(const QString& Name, const TMaterial& Material); // false for a duplicate
    int IndexOf(const QString& Name) const;                   // -1 when absent
    int Count() const { return static_cast<int>(Items.size()); }
    const QString& Name(int Index) const { return Items.at(Index).first; }
    TMaterial& operator[](int Index) { return Items.at(Index).second; }
    const TMaterial& operator[](int Index) const { return Items.at(Index).second; }
    void Clear() { Items.clear(); }

private:
    std::vector<std::pair<QString, TMaterial>> Items;
};

// Names sorted without regard to case, duplicates refused.
class TNameList {
public:
    bool Add(const QString& Name);
    int Count() const { return static_cast<int>(Items.size()); }
    const QString& operator[](int Index) const { return Items.at(Index); }
    void Clear() { Items.clear(); }

private:
    std::vector<QString> Items;
};

struct TFaceGroup {
    int MaterialIndex = 0;
    int IndexCount = 0;             // 3 x faces
    std::vector<uint32_t> Indices;  // three per face
};

struct TModelMesh {
    QString Name;
    GLuint ListId = 0;
    bool Visible = true;
    int VertexCount = 0;
    std::vector<TVec3> Positions;
    std::vector<TVec3> Normals;
    std::vector<TVec2> TexCoords; // empty when the mesh has none
    std::vector<TFaceGroup> Groups;
};

// The release whose winding the model uses.
TReleaseLevel3DS ModelReleaseLevel(TReleaseLevel3DS MeshRelease, TReleaseLevel3DS DatabaseRelease);

// The file's materials (or "Default" alone); a duplicate name keeps the first.
TMaterialList LoadMaterials(const TFile3DS& File);
TMaterial DefaultMaterial();

// One drawable mesh from the file's mesh: vertices split along smoothing
// groups, area-weighted unit normals, one face group per material group.
// Messages about unknown materials are appended to Messages.
TModelMesh BuildMesh(TReleaseLevel3DS L, const TMesh3DS& Mesh, const TMaterialList& Materials,
                     QStringList& Messages);

// 2 to the power of the integer part of log2(N); N itself for a power of two; 0 for N < 1.
int PowerOfTwoBelow(int N);

// The first of Meshes whose name equals Name up to its first "." (case ignored); -1 none.
int MeshIndexByName(const std::vector<TModelMesh>& Meshes, const QString& Name);
// The first motion named Name (case ignored); -1 none.
int MotionIndexByName(const std::vector<TKFMesh3DS>& Motions, const QString& Name);
// The local frame of the file mesh named Name; the identity when there is none.
TMatrix4 MeshFrameMatrix(const TFile3DS& File, const QString& Name);
// The placement of motion Index at frame 0: its inverted mesh frame less the
// pivot, its own tracks, then its ancestors' tracks (a cycle of parents is
// cut at the first repeat). A motion without a parent is drawn untransformed.
TMatrix4 MotionMatrix(const TFile3DS& File, int Index);

TMatrix4 IdentityMatrix();
TMatrix4 ScalingMatrix(float Sx, float Sy, float Sz);
// Rotation by Angle radians about Axis (normalised here); a zero axis gives the identity.
TMatrix4 AxisRotationMatrix(TVec3 Axis, double Angle);
// B . A: applying A, then B.
TMatrix4 MatrixMultiply(const TMatrix4& B, const TMatrix4& A);
// Adjugate over determinant; the identity for |determinant| < 1e-100.
TMatrix4 MatrixInverse(const TMatrix4& M);

// A texture from Picture (sizes above 2 only, else 0), uploaded bottom row
// first so that texture coordinate v = 0 is the picture's bottom; one level
// for GL_NEAREST and GL_LINEAR, mipmaps otherwise. Needs a current context.
GLuint CreateTextureFromBitmap(const QImage& Picture, GLenum MinFilter);
// Reads and drops pending OpenGL errors (at most eight).
void DrainGLErrors();
// The full path of file Name in Folder, its name matched without regard to
// case; empty when Name is not a bare file name or no such file exists.
QString FindFileInFolder(const QString& Folder, const QString& Name);

// One model. OpenGL work needs the owning view's context current; without a
// current context the geometry is still built (no lists, no textures).
class TModel3DS {
public:
    TModel3DS();
    ~TModel3DS();
    TModel3DS(const TModel3DS&) = delete;
    TModel3DS& operator=(const TModel3DS&) = delete;

    // Reads FileName; textures are looked up in ModelFolder (the model
    // file's folder when empty). Reader errors reach the caller.
    void LoadModel(const QString& FileName, const QString& ModelFolder = QString());
    void PrepareModel();
    // Rotation in degrees; Size is the height the model's z extent is scaled
    // to; Shade (0..1) scales the sun's diffuse and specular light on the
    // model (0 for a model standing in shadow). Scale is the view's metres
    // per view unit; Size and Position are already in view units, so the
    // transform does not need it. The model's OpenGL state is saved and
    // restored around it. Errors end the drawing silently.
    void DrawModel(TVec3 Position, TVec4 LightPosition, double Rotation, double Size, double Shade, double Scale,
                   TVec3 Eye, TVec3 Target);
    void ClearModel();

    void BuildModel();
    void LoadTextures(const QString& Folder);

    TFile3DS Reader;
    std::vector<TModelMesh> Meshes;
    GLuint ModelList = 0;
    TVec3 Centroid{0, 0, 0};
    TVec3 BoundsMin{0, 0, 0};
    TVec3 BoundsMax{0, 0, 0};
    TMaterialList Materials;
    TNameList Lights;
    // Texture and material messages of the last preparation; the caller
    // reads and clears them (no boxes are shown while a frame is drawn).
    QStringList Messages;
    QString ModelFolder;

private:
    void CompileMesh(TModelMesh& Mesh, TReleaseLevel3DS L);
    void CompileModelList();
    bool HasContext() const;
};

} // namespace o4
