// The 3DS reader and the model renderer: fixtures are written by Writer3DS.h.
#include "tests/view3d/Writer3DS.h"
#include "view3d/models/render3DS.h"

#include "common/Errors.h"
#include "common/dglerror.h"
#include "tests/support/TestEnv.h"
#include "view3d/view/PanelGeo3D.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/glu.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#ifdef O4_HAVE_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#endif

using namespace o4;
using namespace o4test;

namespace {

// Returns the parsed file by value. Any E3DSError propagates, so a test fails here unless it
// expects the exception.
TFile3DS Read(const QByteArray& data) {
    TFile3DS f;
    f.LoadFromMemory(data, "test.3ds");
    return f;
}

TVec3 V3(float x, float y, float z) { return {x, y, z}; }

// Compares component by component with a default tolerance of 1e-5, which allows for float normals
// and transformed points.
void ExpectVec(TVec3 a, TVec3 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.X, b.X, tol);
    EXPECT_NEAR(a.Y, b.Y, tol);
    EXPECT_NEAR(a.Z, b.Z, tol);
}

// Normalises in double so that the expected normals stay accurate; callers pass only non-zero
// vectors.
TVec3 Unit(TVec3 v) {
    double l = std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z);
    return {float(v.X / l), float(v.Y / l), float(v.Z / l)};
}

// The cube with two materials (sides -z..+y red, the x sides blue and
// textured) and a texture vertex per corner.
TFixFile TwoMaterialCube() {
    TFixFile f;
    TFixMesh cube = CubeMesh();
    // Maps each corner's x and y from -1..1 onto 0..1, giving every vertex its own texture pair.
    for (const auto& v : cube.Vertices) cube.TexVerts.push_back({(v[0] + 1) / 2, (v[1] + 1) / 2});
    // Faces 0..7 go to Red and 8..11 to Blue. Blue lists its faces in reverse order, which the
    // reader must preserve.
    cube.Groups = {{"Red", {0, 1, 2, 3, 4, 5, 6, 7}}, {"Blue", {11, 10, 9, 8}}};
    cube.Smooth.assign(12, 0);
    // Setting bit i/2 gives the two triangles of each side a smoothing group of their own, so no
    // normal is shared across sides.
    for (int i = 0; i < 12; ++i) cube.Smooth[i] = 1u << (i / 2);
    f.Meshes.push_back(cube);
    TFixMaterial red;
    red.Name = "Red";
    red.Diffuse = {1, 0, 0};
    // A transparency of 25 percent is read as 0.25 and turns into a diffuse alpha of 0.75 in the
    // material list.
    red.TransparencyPct = 25;
    TFixMaterial blue;
    blue.Name = "Blue";
    blue.Diffuse = {0, 0, 1};
    blue.ShininessPct = 0;
    // Shininess 0 and shading 1 make Blue the flat, exponent-0 material checked in
    // MaterialsFollowTheFile.
    blue.Shading = 1;
    blue.TwoSided = true;
    blue.Texture = "BRICKS.PNG";
    f.Materials = {red, blue};
    return f;
}

} // namespace

// ---- reader ----

TEST(File3DSReader, ReadsMeshesMaterialsLightsAndMotions) {
    TFixFile fix = TwoMaterialCube();
    fix.Omni = {"Sun"};
    fix.Spot = {"Lamp"};
    // The database release is 2 while the mesh release comes out as 3; the reader keeps the two
    // apart.
    fix.DbVersion = 2;
    TFixNode node;
    node.Name = "Cube";
    // The instance name is appended after a dot, so the motion is called "Cube.2".
    node.Instance = "2";
    node.Pivot = {1, 2, 3};
    node.Pos = {{{4, 5, 6}}, {{7, 8, 9}}};
    fix.Nodes = {node};
    TFile3DS f = Read(Make3DS(fix));

    EXPECT_TRUE(f.Loaded);
    EXPECT_EQ(f.MeshRelease, TReleaseLevel3DS::Release3);
    EXPECT_EQ(f.DatabaseRelease, TReleaseLevel3DS::Release2);
    ASSERT_EQ(f.Meshes.size(), 1u);
    const TMesh3DS& m = f.Meshes[0];
    EXPECT_EQ(m.Name, "Cube");
    EXPECT_EQ(m.Vertices.size(), 8u);
    EXPECT_EQ(m.TexVerts.size(), 8u);
    EXPECT_EQ(m.Faces.size(), 12u);
    EXPECT_EQ(m.SmoothArray.size(), 12u);
    ASSERT_EQ(m.MatGroups.size(), 2u);
    EXPECT_EQ(m.MatGroups[1].MatName, "Blue");
    EXPECT_EQ(m.MatGroups[1].Faces, (std::vector<uint16_t>{11, 10, 9, 8}));

    ASSERT_EQ(f.Materials.size(), 2u);
    const TMaterial3DS& red = f.Materials[0];
    EXPECT_NEAR(red.Ambient.X, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(red.Diffuse.X, 1.0f);
    EXPECT_FLOAT_EQ(red.Shininess, 0.5f);
    EXPECT_FLOAT_EQ(red.Transparency, 0.25f);
    EXPECT_EQ(f.Materials[1].TextureFile, "BRICKS.PNG");
    EXPECT_TRUE(f.Materials[1].TwoSided);

    EXPECT_EQ(f.OmniLights, std::vector<QString>{"Sun"});
    EXPECT_EQ(f.SpotLights, std::vector<QString>{"Lamp"});
    ASSERT_EQ(f.MeshMotions.size(), 1u);
    EXPECT_EQ(f.MeshMotions[0].Name, "Cube.2");
    EXPECT_FLOAT_EQ(f.MeshMotions[0].Pivot.Z, 3.0f);
    ASSERT_EQ(f.MeshMotions[0].PosKeys.size(), 2u);
    // The reader places the second position key at frame 10.
    EXPECT_EQ(f.MeshMotions[0].PosKeys[1].Frame, 10u);
    EXPECT_FLOAT_EQ(f.MeshMotions[0].PosKeys[1].Value[2], 9.0f);
}

// Every truncation of a valid file is refused with E3DSError, never read past.
TEST(File3DSReader, RefusesEveryTruncation) {
    TFixFile fix = TwoMaterialCube();
    TFixNode node;
    node.Name = "Cube";
    node.Rot = {{{1, 0, 0, 1}}};
    fix.Nodes = {node};
    const QByteArray data = Make3DS(fix);
    // Every prefix, from 0 bytes up to one byte short of the whole file, must throw and leave the
    // file not loaded and with no meshes.
    for (qsizetype n = 0; n < data.size(); ++n) {
        TFile3DS f;
        EXPECT_THROW(f.LoadFromMemory(data.left(n)), E3DSError) << "length " << n;
        EXPECT_FALSE(f.Loaded);
        EXPECT_TRUE(f.Meshes.empty());
        // With the main chunk's length made to fit, the cut lands inside the
        // inner chunks: refused, or read up to a chunk boundary.
        if (n < 6) continue;
        QByteArray cut = data.left(n);
        // Writes the cut length n into the main chunk's 32-bit little-endian length at offset 2,
        // so the outer header agrees with the data that is left.
        for (int i = 0; i < 4; ++i) cut[2 + i] = char((uint32_t(n) >> (8 * i)) & 0xFF);
        // A successful read is not checked: a cut at a chunk boundary may parse. Only a refusal
        // has to leave Loaded false.
        try {
            f.LoadFromMemory(cut);
        } catch (const E3DSError&) {
            EXPECT_FALSE(f.Loaded);
        }
    }
}

namespace {
// Offset of the first chunk with this id after the start (a plain search of
// the id followed by a plausible length).
qsizetype FindChunk(const QByteArray& data, uint16_t id, qsizetype from = 6) {
    // Starts at offset 6, just past the main chunk's 2-byte id and 4-byte length, and requires
    // room for a whole 6-byte header. The id is matched low byte first; -1 means that no match was
    // found.
    for (qsizetype i = from; i + 6 <= data.size(); ++i)
        if (uint8_t(data[i]) == (id & 0xFF) && uint8_t(data[i + 1]) == (id >> 8)) return i;
    return -1;
}
// Writes the 16-bit value low byte first, the byte order in which 3DS stores its numbers.
void PutWord(QByteArray& data, qsizetype at, uint16_t v) {
    data[at] = char(v & 0xFF);
    data[at + 1] = char(v >> 8);
}
void PutDWord(QByteArray& data, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (8 * i)) & 0xFF);
}
} // namespace

TEST(File3DSReader, RefusesMalformedFiles) {
    TFixFile fix;
    TFixMesh tri;
    tri.Name = "Tri";
    tri.Vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    tri.Faces = {{0, 1, 2}};
    tri.Groups = {{"M", {0}}};
    fix.Meshes = {tri};
    // A minimal file holding one triangle in one material group. It must load cleanly, so every
    // refusal below comes from the damage alone.
    const QByteArray good = Make3DS(fix);
    ASSERT_NO_THROW(Read(good));

    struct TCase {
        const char* What;
        std::function<void(QByteArray&)> Damage;
    };
    const std::vector<TCase> cases = {
        {"empty", [](QByteArray& d) { d.clear(); }},
        {"no main chunk", [](QByteArray& d) { PutWord(d, 0, 0x1234); }},
        {"main chunk longer than the file", [](QByteArray& d) { PutDWord(d, 2, uint32_t(d.size() + 1)); }},
        {"chunk length below its header", [](QByteArray& d) { PutDWord(d, FindChunk(d, Chunk3DS::MData) + 2, 3); }},
        {"chunk past its parent",
         [](QByteArray& d) {
             qsizetype p = FindChunk(d, Chunk3DS::PointArray);
             // A length of 4000 bytes makes the point array run far past the mesh chunk that
             // contains it.
             PutDWord(d, p + 2, 4000);
         }},
        {"vertex count larger than the file",
         [](QByteArray& d) { PutWord(d, FindChunk(d, Chunk3DS::PointArray) + 6, 60000); }},
        {"face count larger than the file",
         [](QByteArray& d) { PutWord(d, FindChunk(d, Chunk3DS::FaceArray) + 6, 5000); }},
        {"face corner beyond the vertices",
         [](QByteArray& d) { PutWord(d, FindChunk(d, Chunk3DS::FaceArray) + 8, 3); }},
        {"group face beyond the faces",
         [](QByteArray& d) {
             // The mesh has only face 0, so naming face 1 points beyond the faces.
             qsizetype g = FindChunk(d, Chunk3DS::MshMatGroup);
             PutWord(d, g + 6 + 2 + 2, 1); // name "M\0", count, first face
         }},
        {"group count larger than its chunk",
         [](QByteArray& d) { PutWord(d, FindChunk(d, Chunk3DS::MshMatGroup) + 8, 40); }},
        {"name without its zero",
         [](QByteArray& d) {
             // Builds a new file in which the object name "Abc" ends with its chunk and has no
             // terminating zero.
             TChunkWriter w;
             w.Begin(Chunk3DS::Main);
             w.Begin(Chunk3DS::MData);
             w.Begin(Chunk3DS::NamedObject);
             w.Data.append("Abc");
             w.End();
             w.End();
             w.End();
             d = w.Data;
         }},
    };
    for (const TCase& c : cases) {
        // Each case damages a fresh copy of the good file.
        QByteArray d = good;
        c.Damage(d);
        TFile3DS f;
        try {
            f.LoadFromMemory(d);
            ADD_FAILURE() << c.What << ": accepted";
        } catch (const E3DSError& e) {
            // Every refusal must carry a message, but its wording is not checked.
            EXPECT_FALSE(QString(e.what()).isEmpty()) << c.What;
        }
        EXPECT_FALSE(f.Loaded) << c.What;
    }
}

TEST(File3DSReader, MissingFileRaisesOpenError) {
    TFile3DS f;
    // A missing file raises EFOpenError rather than E3DSError.
    EXPECT_THROW(f.LoadFromFile(ProgramDir() + "none.3ds"), EFOpenError);
}

#ifdef O4_HAVE_LIB3DS
// Why the renderer has its own reader: lib3ds keeps one material name per
// face, so a group's face order and a face listed by two groups are lost,
// and it keeps one release level where the file has two.
TEST(File3DSReader, KeepsWhatLib3dsLoses) {
    TFixFile fix;
    TFixMesh tri;
    tri.Name = "Two";
    tri.Vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}};
    tri.Faces = {{0, 1, 2}, {1, 3, 2}};
    // Face 0 is in both groups, and Red lists face 1 before face 0.
    tri.Groups = {{"Red", {1, 0}}, {"Blue", {0}}};
    fix.Meshes = {tri};
    // Mesh release 3 and database release 2 differ, so a single shared field cannot hold both.
    fix.MeshVersion = 3;
    fix.DbVersion = 2;
    const QByteArray data = Make3DS(fix);
    const QString path = WriteFile("two.3ds", data);

    TFile3DS ours = Read(data);
    ASSERT_EQ(ours.Meshes[0].MatGroups.size(), 2u);
    EXPECT_EQ(ours.Meshes[0].MatGroups[0].Faces, (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(ours.Meshes[0].MatGroups[1].Faces, (std::vector<uint16_t>{0}));
    EXPECT_EQ(ours.DatabaseRelease, TReleaseLevel3DS::Release2);

    // lib3ds reads the same bytes from the file written above; its result is freed at the end with
    // lib3ds_file_free.
    Lib3dsFile* theirs = lib3ds_file_load(path.toLocal8Bit().constData());
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(theirs->meshes, nullptr);
    ASSERT_EQ(theirs->meshes->faces, 2u);
    // Face 0 belongs to both groups, but lib3ds can name only one material.
    EXPECT_STREQ(theirs->meshes->faceL[0].material, "Blue");
    EXPECT_STREQ(theirs->meshes->faceL[1].material, "Red");
    // One field for both releases: the mesh release overwrites the database's.
    EXPECT_EQ(theirs->mesh_version, 3u);
    EXPECT_EQ(ours.MeshRelease, TReleaseLevel3DS::Release3);
    lib3ds_file_free(theirs);
}
#endif

// ---- geometry ----

TEST(Model3DSGeometry, CubeSmoothingGroupsSplitVertices) {
    struct TCase {
        const char* What;
        std::vector<uint32_t> Smooth;
        int Vertices;
    };
    // perSide gives the two triangles of each side a bit of their own, allOne puts all twelve
    // faces in group 1, and the empty list means no smoothing.
    std::vector<uint32_t> perSide(12), allOne(12, 1);
    for (int i = 0; i < 12; ++i) perSide[i] = 1u << (i / 2);
    const std::vector<TCase> cases = {
        {"a group per side", perSide, 24}, {"one group", allOne, 8}, {"no smoothing", {}, 36}};
    for (const TCase& c : cases) {
        TFixFile fix;
        fix.Meshes = {CubeMesh()};
        fix.Meshes[0].Smooth = c.Smooth;
        TFile3DS f = Read(Make3DS(fix));
        QStringList messages;
        TModelMesh m = BuildMesh(TReleaseLevel3DS::Release3, f.Meshes[0], LoadMaterials(f), messages);
        EXPECT_EQ(m.VertexCount, c.Vertices) << c.What;
        EXPECT_EQ(m.Positions.size(), size_t(c.Vertices)) << c.What;
        ASSERT_EQ(m.Groups.size(), 1u);
        EXPECT_EQ(m.Groups[0].IndexCount, 36) << c.What;
        const std::vector<uint32_t>& idx = m.Groups[0].Indices;
        for (int face = 0; face < 12; ++face) {
            // The outward normal of the face's side.
            TVec3 a = m.Positions[idx[face * 3]], b = m.Positions[idx[face * 3 + 1]],
                  d = m.Positions[idx[face * 3 + 2]];
            // Computes the cross product (b - a) x (d - a) of the corners in index order, so the
            // expected normal follows the winding that the mesh builder produced.
            TVec3 side = Unit(TVec3{(b.Y - a.Y) * (d.Z - a.Z) - (b.Z - a.Z) * (d.Y - a.Y),
                                    (b.Z - a.Z) * (d.X - a.X) - (b.X - a.X) * (d.Z - a.Z),
                                    (b.X - a.X) * (d.Y - a.Y) - (b.Y - a.Y) * (d.X - a.X)});
            for (int k = 0; k < 3; ++k) {
                TVec3 n = m.Normals[idx[face * 3 + k]];
                // With no smoothing, or with one group per side, every corner must carry its
                // side's flat normal.
                if (c.Smooth.empty() || c.Smooth == perSide) {
                    ExpectVec(n, side);
                } else {
                    // Smoothed over the sides: points away from the centre.
                    TVec3 p = m.Positions[idx[face * 3 + k]];
                    // Corners lie at (+-1, +-1, +-1), so a normal pointing along the corner would
                    // give n . p = sqrt(3). The bound of 0.9 only requires the normal to point
                    // well away from the centre.
                    EXPECT_GT(n.X * p.X + n.Y * p.Y + n.Z * p.Z, 0.9f) << c.What;
                }
            }
        }
    }
}

// Face normals are summed unnormalised: a larger face pulls the shared normal.
TEST(Model3DSGeometry, SharedNormalIsAreaWeighted) {
    TFixFile fix;
    TFixMesh m;
    m.Name = "Fold";
    // Vertex 0 shared by a large triangle in z = 0 (area 2) and a small one
    // in x = 0 (area 0.5).
    m.Vertices = {{{0, 0, 0}}, {{2, 0, 0}}, {{0, 2, 0}}, {{0, 0, -1}}, {{0, 1, 0}}};
    m.Faces = {{0, 1, 2}, {0, 4, 3}};
    m.Smooth = {1, 1};
    fix.Meshes = {m};
    TFile3DS f = Read(Make3DS(fix));
    QStringList messages;
    TModelMesh mesh = BuildMesh(TReleaseLevel3DS::Release3, f.Meshes[0], LoadMaterials(f), messages);
    // Both faces share smoothing group 1, so no vertex is split and the five vertices stay five.
    EXPECT_EQ(mesh.VertexCount, 5);
    // (0, 0, 4) from the large face, (-1, 0, 0) from the small one.
    ExpectVec(mesh.Normals[0], Unit(V3(-1, 0, 4)));
    // Vertex 1 belongs only to the large face, so it keeps that face's normal alone.
    ExpectVec(mesh.Normals[1], V3(0, 0, 1));
    // Vertex 3 belongs only to the small face, in the plane x = 0.
    ExpectVec(mesh.Normals[3], V3(-1, 0, 0));
    // The older releases wind the other way.
    TModelMesh old = BuildMesh(TReleaseLevel3DS::Release2, f.Meshes[0], LoadMaterials(f), messages);
    ExpectVec(old.Normals[1], V3(0, 0, -1));
}

TEST(Model3DSGeometry, SmoothingGroupsSplitASharedVertex) {
    TFixFile fix;
    TFixMesh m;
    m.Name = "Hinge";
    m.Vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, -1}}};
    m.TexVerts = {{{0.1f, 0.2f}}, {{0.3f, 0.4f}}}; // fewer pairs than vertices
    // Vertex 0 and 2 in groups 1 and 2 (bit 0 and bit 1); the third face
    // carries bits 0 and 2, of which only the lowest counts.
    m.Faces = {{0, 1, 2}, {0, 2, 3}, {2, 0, 1}};
    m.Smooth = {0x1, 0x2, 0x5};
    fix.Meshes = {m};
    TFile3DS f = Read(Make3DS(fix));
    QStringList messages;
    TModelMesh mesh = BuildMesh(TReleaseLevel3DS::Release3, f.Meshes[0], LoadMaterials(f), messages);
    // Vertices 0 and 2 are duplicated for group 2; face 3 reuses group 1's.
    EXPECT_EQ(mesh.VertexCount, 6);
    const std::vector<uint32_t>& idx = mesh.Groups[0].Indices;
    // Face 2, (0, 2, 3), becomes (4, 5, 3): the copies of 0 and 2 plus the unshared vertex 3. Face
    // 3 keeps the original indices 2, 0, 1.
    EXPECT_EQ(idx, (std::vector<uint32_t>{0, 1, 2, 4, 5, 3, 2, 0, 1}));
    ExpectVec(mesh.Positions[4], mesh.Positions[0]);
    // Faces 1 and 3 both lie in z = 0 and wind the same way, so vertex 0's shared normal is +z.
    ExpectVec(mesh.Normals[0], V3(0, 0, 1));
    // The copy of vertex 0 takes only face 2's normal: (0, 1, 0) x (0, 0, -1) = (-1, 0, 0).
    ExpectVec(mesh.Normals[4], V3(-1, 0, 0));
    ASSERT_EQ(mesh.TexCoords.size(), 6u);
    EXPECT_FLOAT_EQ(mesh.TexCoords[4].X, 0.1f);  // copied with its vertex
    EXPECT_FLOAT_EQ(mesh.TexCoords[5].X, 0.0f);  // vertex 2 had no pair
}

TEST(Model3DSGeometry, LargeMeshesKeep32BitIndices) {
    TFixFile fix;
    TFixMesh m;
    m.Name = "Many";
    m.Vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    // 21846 faces x 3 corners gives 65538 vertices, because without smoothing every corner is its
    // own vertex. That exceeds the 65536 reachable with 16-bit indices.
    m.Faces.assign(21846, {0, 1, 2});
    fix.Meshes = {m};
    TFile3DS f = Read(Make3DS(fix));
    QStringList messages;
    TModelMesh mesh = BuildMesh(TReleaseLevel3DS::Release3, f.Meshes[0], LoadMaterials(f), messages);
    EXPECT_EQ(mesh.VertexCount, 3 * 21846);
    // The last index, 65537, needs more than 16 bits.
    EXPECT_EQ(mesh.Groups[0].Indices.back(), uint32_t(3 * 21846 - 1));
    EXPECT_GT(mesh.VertexCount, 65536);
}

TEST(Model3DSGeometry, MaterialsFollowTheFile) {
    TFile3DS f = Read(Make3DS(TwoMaterialCube()));
    TMaterialList list = LoadMaterials(f);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Name(0), "Blue"); // sorted
    const TMaterial& blue = list[0];
    const TMaterial& red = list[1];
    // Red sets no shininess of its own. It was read as 0.5 above, and 0.5 x 128 gives the exponent
    // 64.
    EXPECT_EQ(red.ShininessExponent, 64);
    EXPECT_EQ(red.TexEnvMode, GLenum(GL_MODULATE));
    EXPECT_FLOAT_EQ(red.DiffuseColor[0], 1.0f);
    // Diffuse alpha is 1 minus the transparency: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(red.DiffuseColor[3], 0.75f);
    EXPECT_FLOAT_EQ(red.Transparency, 0.25f);
    EXPECT_EQ(red.ShadeModel, GLenum(GL_SMOOTH));
    // A material read from the file has emission alpha 0, while the default material below has 1.
    EXPECT_FLOAT_EQ(red.EmissionColor[3], 0.0f);
    EXPECT_EQ(blue.ShininessExponent, 0);
    EXPECT_EQ(blue.TexEnvMode, GLenum(GL_DECAL));
    EXPECT_EQ(blue.ShadeModel, GLenum(GL_FLAT));
    EXPECT_EQ(blue.PolygonMode, GLenum(GL_FILL));
    EXPECT_TRUE(blue.TwoSided);
    EXPECT_EQ(blue.TextureFile, "BRICKS.PNG");
    EXPECT_EQ(blue.WrapS, GLenum(GL_REPEAT));
    EXPECT_EQ(blue.MinFilter, GLenum(GL_NEAREST));

    TFixFile wire = TwoMaterialCube();
    // Shading 0 makes red wireframe, drawn with GL_LINE and GL_FLAT.
    wire.Materials[0].Shading = 0;
    wire.Materials[0].ShininessPct = 33; // 0.33 x 128 = 42.24
    wire.Materials.push_back(wire.Materials[1]);
    wire.Materials.back().Name = "RED"; // duplicate: the first stays
    wire.Materials.back().Diffuse = {0, 1, 0};
    TMaterialList w = LoadMaterials(Read(Make3DS(wire)));
    ASSERT_EQ(w.Count(), 2);
    // After sorting, w[1] is Red. "RED" matches "Red" regardless of case, so the green copy is
    // dropped and diffuse red stays 1.
    EXPECT_EQ(w[1].PolygonMode, GLenum(GL_LINE));
    EXPECT_EQ(w[1].ShadeModel, GLenum(GL_FLAT));
    // 42.24 becomes the whole-number exponent 42.
    EXPECT_EQ(w[1].ShininessExponent, 42);
    EXPECT_FLOAT_EQ(w[1].DiffuseColor[0], 1.0f);
}

TEST(Model3DSGeometry, NoMaterialsGiveDefaultAndUnknownNamesAreReported) {
    TFixFile fix;
    fix.Meshes = {CubeMesh()};
    TFile3DS f = Read(Make3DS(fix));
    TMaterialList list = LoadMaterials(f);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Name(0), "Default");
    EXPECT_FLOAT_EQ(list[0].AmbientColor[0], 0.1f);
    EXPECT_FLOAT_EQ(list[0].DiffuseColor[1], 0.5f);
    EXPECT_FLOAT_EQ(list[0].EmissionColor[3], 1.0f);
    EXPECT_EQ(list[0].ShininessExponent, 128);

    // Gold is unknown and is reported once, and its faces fall back to material 0. The group named
    // Default matches the default entry without a message.
    fix.Meshes[0].Groups = {{"Gold", {0, 1}}, {"Default", {2}}};
    f = Read(Make3DS(fix));
    QStringList messages;
    TModelMesh m = BuildMesh(TReleaseLevel3DS::Release3, f.Meshes[0], list, messages);
    EXPECT_EQ(messages, QStringList{"Material 'Gold' not found. Using default material."});
    ASSERT_EQ(m.Groups.size(), 2u);
    EXPECT_EQ(m.Groups[0].MaterialIndex, 0);
    // Two faces x 3 corners give 6 indices, and one face gives 3.
    EXPECT_EQ(m.Groups[0].IndexCount, 6);
    EXPECT_EQ(m.Groups[1].IndexCount, 3);
}

TEST(Model3DSGeometry, ReleaseLevelAndPowersOfTwo) {
    using R = TReleaseLevel3DS;
    struct TCase {
        R Mesh, Db, Want;
    };
    // A known database release is raised to a higher mesh release. An unknown database release
    // gives release 3 whatever the mesh says.
    for (const TCase& c : std::vector<TCase>{{R::Release3, R::Release3, R::Release3},
                                             {R::Release1, R::Release2, R::Release2},
                                             {R::Release3, R::Release2, R::Release3},
                                             {R::NotKnown, R::Release2, R::Release2},
                                             {R::Release2, R::NotKnown, R::Release3},
                                             {R::NotKnown, R::NotKnown, R::Release3}})
        EXPECT_EQ(ModelReleaseLevel(c.Mesh, c.Db), c.Want);
    // Returns the largest power of two not above n; 0 stays 0.
    for (auto [n, want] : std::vector<std::pair<int, int>>{{300, 256}, {200, 128}, {256, 256}, {2, 2}, {1, 1}, {0, 0}})
        EXPECT_EQ(PowerOfTwoBelow(n), want) << n;
}

// ---- matrices and keyframes ----

TEST(Model3DSMatrices, RotationInverseAndProduct) {
    // The rotation the keyframer uses: minus the key's angle.
    const double a = 0.7;
    const float x = 0.6f, y = 0.0f, z = 0.8f;
    // The axis (1.8, 0, 2.4) is three times the unit axis (0.6, 0, 0.8), so the matrix must
    // normalise it. The expected terms use the unit components, and the angle -a flips the sign of
    // every s term.
    TMatrix4 r = AxisRotationMatrix({x * 3, y * 3, z * 3}, -a);
    const double c = std::cos(a), s = std::sin(a);
    EXPECT_NEAR(r[1], (1 - c) * x * y - s * z, 1e-6);
    EXPECT_NEAR(r[4], (1 - c) * x * y + s * z, 1e-6);
    EXPECT_NEAR(r[2], (1 - c) * x * z + s * y, 1e-6);
    EXPECT_NEAR(r[8], (1 - c) * x * z - s * y, 1e-6);
    EXPECT_NEAR(r[6], (1 - c) * y * z - s * x, 1e-6);
    EXPECT_NEAR(r[9], (1 - c) * y * z + s * x, 1e-6);
    EXPECT_NEAR(r[0], x * x * (1 - c) + c, 1e-6);
    // A zero axis gives the identity instead of a division by zero length.
    EXPECT_EQ(AxisRotationMatrix({0, 0, 0}, 1.0), IdentityMatrix());

    TMatrix4 m = MatrixMultiply(r, ScalingMatrix(2, 3, 4));
    m[12] = 5;
    m[13] = -1;
    // m combines rotation, non-uniform scale and translation, and its inverse times m must be the
    // identity to within 1e-5.
    TMatrix4 p = MatrixMultiply(MatrixInverse(m), m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], IdentityMatrix()[i], 1e-5) << i;
    // A singular matrix, here one with a zero scale, inverts to the identity.
    EXPECT_EQ(MatrixInverse(ScalingMatrix(1, 0, 1)), IdentityMatrix());
    // Applying A then B is B . A: scale then translate moves the scaled point.
    TMatrix4 t = IdentityMatrix();
    t[12] = 10;
    // MatrixMultiply(t, s) applies s first, so the diagonal holds the scale 2 and the translation
    // stays an unscaled 10.
    TMatrix4 st = MatrixMultiply(t, ScalingMatrix(2, 2, 2));
    EXPECT_FLOAT_EQ(st[0], 2);
    EXPECT_FLOAT_EQ(st[12], 10);
}

namespace {
TFixFile Hierarchy() {
    TFixFile fix;
    TFixMesh base = CubeMesh("Base");
    TFixMesh arm = CubeMesh("Arm");
    // The arm's frame: its local origin at (0, 0, 3).
    arm.Frame = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3};
    fix.Meshes = {base, arm};
    TFixNode b;
    b.Name = "Base";
    b.Id = 0;
    b.Pos = {{{10, 0, 0}}};
    // Gives the base a quarter turn about z. The key lists the angle first, then the axis.
    b.Rot = {{{float(M_PI / 2), 0, 0, 1}}};
    TFixNode a;
    a.Name = "Arm";
    a.Id = 1;
    a.Parent = 0;
    // The pivot is subtracted before scaling, as the trace in the next test shows.
    a.Pivot = {0, 0, 1};
    a.Pos = {{{0, 0, 5}}};
    a.Scale = {{{2, 2, 2}}};
    fix.Nodes = {b, a};
    return fix;
}
TVec3 Apply(const TMatrix4& m, TVec3 p) {
    // Treats m as column-major with w = 1, so m[12..14] add the translation.
    return {m[0] * p.X + m[4] * p.Y + m[8] * p.Z + m[12], m[1] * p.X + m[5] * p.Y + m[9] * p.Z + m[13],
            m[2] * p.X + m[6] * p.Y + m[10] * p.Z + m[14]};
}
} // namespace

TEST(Model3DSKeyframes, TwoLevelHierarchyAtFrameZero) {
    TFile3DS f = Read(Make3DS(Hierarchy()));
    ASSERT_EQ(f.MeshMotions.size(), 2u);
    EXPECT_EQ(f.MeshMotions[1].Parent, "Base");
    // The arm's matrix combines its own keys with those of its parent, the base.
    TMatrix4 w = MotionMatrix(f, 1);
    // (1, 0, 3): frame inverse -> (1, 0, 0); less pivot -> (1, 0, -1);
    // scale 2 -> (2, 0, -2); +(0, 0, 5) -> (2, 0, 3); the parent's rotation
    // by minus 90 degrees about z -> (0, -2, 3); +(10, 0, 0) -> (10, -2, 3).
    ExpectVec(Apply(w, V3(1, 0, 3)), V3(10, -2, 3), 1e-5f);
}

TEST(Model3DSKeyframes, TracksNotStartingAtFrameZeroAndCyclesAreIgnored) {
    TFixFile fix = Hierarchy();
    fix.Nodes[0].FirstFrame = 5; // the base's tracks do not apply
    fix.Nodes[0].Parent = 1;     // and the base names the arm as parent: a cycle
    TFile3DS f = Read(Make3DS(fix));
    EXPECT_EQ(f.MeshMotions[0].Parent, "Arm");
    TMatrix4 w = MotionMatrix(f, 1);
    // The arm's own steps still give (2, 0, 3), but the base's late-starting keys no longer turn
    // or shift it.
    ExpectVec(Apply(w, V3(1, 0, 3)), V3(2, 0, 3), 1e-5f);
    TMatrix4 b = MotionMatrix(f, 0);
    // The base: its own tracks start late; its parent the arm applies once.
    ExpectVec(Apply(b, V3(1, 0, 0)), V3(2, 0, 5), 1e-5f);
}

TEST(Model3DSKeyframes, NamesResolveIgnoringCaseAndInstances) {
    std::vector<TModelMesh> meshes(2);
    meshes[0].Name = "Box01";
    meshes[1].Name = "Wheel";
    // The instance suffix after the dot is ignored and case does not matter; a different name
    // gives -1.
    EXPECT_EQ(MeshIndexByName(meshes, "Box01.2"), 0);
    EXPECT_EQ(MeshIndexByName(meshes, "wheel"), 1);
    EXPECT_EQ(MeshIndexByName(meshes, "Box02"), -1);
    std::vector<TKFMesh3DS> motions(3);
    motions[0].Name = "Box01.2";
    motions[1].Name = "ARM";
    motions[2].Name = "arm";
    // Among names that differ only in case, the first wins; an empty name matches none.
    EXPECT_EQ(MotionIndexByName(motions, "arm"), 1);
    EXPECT_EQ(MotionIndexByName(motions, ""), -1);
}

TEST(Model3DSFiles, TextureNamesStayInTheModelFolder) {
    const QString dir = ProgramDir() + "models/";
    WriteFile("models/Bricks.png", "x");
    WriteFile("secret.png", "x");
    // Names match regardless of case, and the result is the name as it is spelled on disk.
    EXPECT_EQ(FindFileInFolder(dir, "BRICKS.PNG"), dir + "Bricks.png");
    EXPECT_EQ(FindFileInFolder(dir, "Bricks.png"), dir + "Bricks.png");
    // Relative names with either separator, and absolute paths outside the folder, give an empty
    // result even though secret.png exists.
    EXPECT_EQ(FindFileInFolder(dir, "../secret.png"), QString());
    EXPECT_EQ(FindFileInFolder(dir, "..\\secret.png"), QString());
    EXPECT_EQ(FindFileInFolder(dir, ProgramDir() + "secret.png"), QString());
    EXPECT_EQ(FindFileInFolder(dir, "none.png"), QString());
}

// ---- the model object without a context: geometry only ----

TEST(Model3DSModel, PreparesBoundsCentroidMaterialsAndLights) {
    TFixFile fix = TwoMaterialCube();
    TFixMesh small = CubeMesh("Small");
    // Halves the cube and moves it to x 3.5..4.5, y -0.5..0.5 and z 0.5..1.5.
    for (auto& v : small.Vertices) v = {v[0] * 0.5f + 4, v[1] * 0.5f, v[2] * 0.5f + 1};
    // The hidden mesh still counts towards the bounds and the centroid.
    small.Hidden = true;
    TFixMesh line;
    line.Name = "Line"; // fewer than three vertices: skipped
    line.Vertices = {{{100, 100, 100}}, {{101, 100, 100}}};
    fix.Meshes.push_back(small);
    fix.Meshes.push_back(line);
    // Light names are sorted and case-insensitive duplicates are dropped, so three omni lights and
    // one spot give three names.
    fix.Omni = {"Sun", "sun", "Fill"};
    fix.Spot = {"Lamp"};
    const QString path = WriteFile("cube.3ds", Make3DS(fix));

    TModel3DS model;
    model.LoadModel(path);
    model.PrepareModel();
    // The two-vertex mesh is dropped, leaving the cube and the hidden small cube.
    ASSERT_EQ(model.Meshes.size(), 2u);
    EXPECT_FALSE(model.Meshes[1].Visible);
    ExpectVec(model.BoundsMin, V3(-1, -1, -1));
    ExpectVec(model.BoundsMax, V3(4.5f, 1, 1.5f));
    // 24 split cube vertices (symmetric about the origin) and 36 unsmoothed
    // small-cube vertices, one per face corner.
    TVec3 sum{0, 0, 0};
    for (const auto& face : small.Faces)
        for (uint16_t i : face) sum = {sum.X + small.Vertices[i][0], sum.Y + small.Vertices[i][1],
                                       sum.Z + small.Vertices[i][2]};
    // Divides by all 60 built vertices, not just the small cube's 36.
    ExpectVec(model.Centroid, V3(sum.X / 60, sum.Y / 60, sum.Z / 60));
    ASSERT_EQ(model.Meshes[0].Groups.size(), 2u);
    EXPECT_EQ(model.Materials.Name(model.Meshes[0].Groups[0].MaterialIndex), "Red");
    EXPECT_EQ(model.Materials.Name(model.Meshes[0].Groups[1].MaterialIndex), "Blue");
    ASSERT_EQ(model.Lights.Count(), 3);
    EXPECT_EQ(model.Lights[0], "Fill");
    EXPECT_EQ(model.Lights[1], "Lamp");
    EXPECT_EQ(model.Lights[2], "Sun");

    // A damaged file reaches the caller and leaves the model empty.
    const QString bad = WriteFile("bad.3ds", Make3DS(fix).left(40));
    EXPECT_THROW(model.LoadModel(bad), E3DSError);
    model.PrepareModel();
    EXPECT_TRUE(model.Meshes.empty());
    EXPECT_EQ(model.ModelList, 0u);
}

// ---- drawing (OpenGL) ----

namespace {

class Model3DSGL : public ::testing::Test {
protected:
    // Creates a compatibility 2.1 context on an offscreen surface and draws into a 64 x 64
    // framebuffer with depth, because the tests use the fixed-function matrix stack and lighting.
    void SetUp() override {
        QSurfaceFormat fmt;
        fmt.setRenderableType(QSurfaceFormat::OpenGL);
        fmt.setProfile(QSurfaceFormat::CompatibilityProfile);
        fmt.setVersion(2, 1);
        fmt.setDepthBufferSize(24);
        Surface = std::make_unique<QOffscreenSurface>();
        Surface->setFormat(fmt);
        Surface->create();
        Context = std::make_unique<QOpenGLContext>();
        Context->setFormat(fmt);
        ASSERT_TRUE(Context->create());
        ASSERT_TRUE(Context->makeCurrent(Surface.get()));
        QOpenGLFramebufferObjectFormat ff;
        ff.setAttachment(QOpenGLFramebufferObject::Depth);
        Fbo = std::make_unique<QOpenGLFramebufferObject>(Size, Size, ff);
        ASSERT_TRUE(Fbo->bind());
        glViewport(0, 0, Size, Size);
    }
    // Frees the model and the framebuffer while the context is still current, so their GL objects
    // are deleted in that context.
    void TearDown() override {
        Model.reset();
        Fbo.reset();
        if (Context) Context->doneCurrent();
    }
    // The view's camera lives on the projection: an orthographic box of
    // +-10 looking down -z; the model's eye at (0, 0, 15) cancels the
    // callers' +15 on z. LookDown turns it to look down -y instead.
    void Frame(bool lookDown = false) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-10, 10, -10, 10, -100, 100);
        if (lookDown) glRotatef(90, 1, 0, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_DEPTH_TEST);
    }
    QImage Grab() { return Fbo->toImage(); }
    // Pixel at view coordinates (x, y) of the +-10 box.
    static QRgb At(const QImage& img, double x, double y) {
        // Maps -10..10 onto the 64 columns and flips y, because image row 0 is the top. For
        // example, (5, -6) becomes pixel (48, 51).
        return img.pixel(int((x + 10) / 20 * Size), int((10 - y) / 20 * Size));
    }
    void LoadFixture(const TFixFile& fix, const QString& name = "model.3ds") {
        Model = std::make_unique<TModel3DS>();
        const QString path = WriteFile("models/" + name, Make3DS(fix));
        Model->LoadModel(path, ProgramDir() + "models\\");
        Model->PrepareModel();
    }
    static constexpr int Size = 64;
    std::unique_ptr<QOffscreenSurface> Surface;
    std::unique_ptr<QOpenGLContext> Context;
    std::unique_ptr<QOpenGLFramebufferObject> Fbo;
    std::unique_ptr<TModel3DS> Model;
};

// The top half is red and the bottom half blue, so a texture's orientation can be read from its
// first and last rows.
void SavePicture(const QString& name, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    QDir().mkpath(ProgramDir() + "models");
    ASSERT_TRUE(img.save(ProgramDir() + "models/" + name));
}

} // namespace

TEST_F(Model3DSGL, DrawsTheModelWhereTheTransformPutsIt) {
    TFixFile fix;
    fix.Meshes = {CubeMesh()};
    LoadFixture(fix);
    ASSERT_NE(Model->ModelList, 0u);
    ASSERT_NE(Model->Meshes[0].ListId, 0u);
    for (double rotation : {0.0, 90.0, 33.0}) {
        Frame();
        // A 2-unit cube sized to 4: x 3..7 (about 2.3..7.7 turned), y -8..-4.
        Model->DrawModel(V3(5, -8, 15), {0, 0, 1, 0}, rotation, 4, 1, 1, V3(0, 0, 15), V3(0, 0, 0));
        QImage img = Grab();
        // The centre of the cube is covered at every rotation, while points above it, below it, at
        // the view centre and mirrored in x stay black.
        EXPECT_NE(At(img, 5, -6) & 0xFFFFFF, 0u) << rotation;
        EXPECT_EQ(At(img, 5, -3) & 0xFFFFFF, 0u) << rotation;
        EXPECT_EQ(At(img, 5, -9) & 0xFFFFFF, 0u) << rotation;
        EXPECT_EQ(At(img, 0, 0) & 0xFFFFFF, 0u) << rotation;
        EXPECT_EQ(At(img, -5, -6) & 0xFFFFFF, 0u) << rotation;
    }
}

TEST_F(Model3DSGL, RestoresTheCallersStateAndShades) {
    TFixFile fix = TwoMaterialCube();
    // Without a texture, the result does not depend on loading a picture.
    fix.Materials[1].Texture.clear();
    fix.Omni = {"Omni01"};
    LoadFixture(fix);
    Frame();
    // Sets up caller state that drawing a model would change: culling, blending, texturing, fill
    // mode and clockwise front faces. Each one is checked again afterwards.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CW);
    GLfloat before[4];
    // The model's own lights must leave GL_LIGHT0's diffuse colour unchanged.
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, before);
    Model->DrawModel(V3(0, -2, 15), {0, 0, 1, 0}, 30, 4, 1, 1, V3(0, 0, 15), V3(0, 0, 0));
    QImage lit = Grab();
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint mode[2], front;
    glGetIntegerv(GL_POLYGON_MODE, mode);
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(mode[0], GL_FILL);
    EXPECT_EQ(front, GL_CW);
    GLfloat after[4];
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, after);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(after[i], before[i]);
    // Destroying a model leaves the sun on.
    Model.reset();
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));

    LoadFixture(fix, "again.3ds");
    Frame();
    // 0 instead of 1 as the fifth argument darkens the picture but does not make it black.
    Model->DrawModel(V3(0, -2, 15), {0, 0, 1, 0}, 30, 4, 0, 1, V3(0, 0, 15), V3(0, 0, 0));
    QImage shaded = Grab();
    QRgb a = At(lit, 0, 0), b = At(shaded, 0, 0);
    EXPECT_GT(qRed(a) + qGreen(a) + qBlue(a), qRed(b) + qGreen(b) + qBlue(b));
    EXPECT_NE(b & 0xFFFFFF, 0u); // the ambient part remains
}

TEST_F(Model3DSGL, FlatModelFallsBackToItsLargestExtent) {
    TFixFile fix;
    TFixMesh sq;
    sq.Name = "Sheet";
    sq.Vertices = {{{-1, -1, 0}}, {{1, -1, 0}}, {{1, 1, 0}}, {{-1, 1, 0}}};
    sq.Faces = {{0, 1, 2}, {0, 2, 3}};
    // Both faces use a two-sided material, so the sheet shows whichever side faces the view.
    sq.Groups = {{"Both", {0, 1}}};
    fix.Meshes = {sq};
    TFixMaterial m;
    m.Name = "Both";
    m.TwoSided = true;
    fix.Materials = {m};
    LoadFixture(fix);
    Frame(true);
    // A sheet of zero depth still gets sized and drawn around x = 3, while points 5 units up and
    // the mirrored point stay black.
    Model->DrawModel(V3(3, 0, 15), {0, 1, 0, 0}, 0, 4, 1, 1, V3(0, 0, 15), V3(0, 0, 0));
    QImage img = Grab();
    EXPECT_NE(At(img, 3, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(img, 3, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(img, -3, 0) & 0xFFFFFF, 0u);
}

TEST_F(Model3DSGL, TexturesArePowersOfTwoAndRightWayUp) {
    struct TCase {
        const char* File;
        int W, H, WantW, WantH;
    };
    // 300 x 200 shrinks to 256 x 128, the largest powers of two not above each side, and the 256
    // square stays as it is.
    const std::vector<TCase> cases = {{"wide.png", 300, 200, 256, 128}, {"square.bmp", 256, 256, 256, 256}};
    for (const TCase& c : cases) {
        SavePicture(c.File, c.W, c.H);
        TFixFile fix = TwoMaterialCube();
        fix.Materials[1].Texture = QString(c.File).toUpper(); // names from old files are upper case
        LoadFixture(fix);
        EXPECT_TRUE(Model->Messages.isEmpty()) << Model->Messages.join("; ").toStdString();
        const TMaterial& blue = Model->Materials[Model->Materials.IndexOf("Blue")];
        ASSERT_NE(blue.TextureId, 0u) << c.File;
        EXPECT_EQ(Model->Materials[Model->Materials.IndexOf("Red")].TextureId, 0u);
        glBindTexture(GL_TEXTURE_2D, blue.TextureId);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, c.WantW);
        EXPECT_EQ(h, c.WantH);
        std::vector<uint8_t> texels(size_t(w) * h * 3);
        // Rows are read with alignment 1 so that the buffer of w x h x 3 bytes matches the layout,
        // with no row padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        // Row 0 is the picture's bottom (blue), the last row its top (red).
        EXPECT_EQ(texels[2], 255);
        // In the first texel, byte 2 is blue and byte 0 is red.
        EXPECT_EQ(texels[0], 0);
        const size_t top = size_t(h - 1) * w * 3;
        EXPECT_EQ(texels[top], 255);
        EXPECT_EQ(texels[top + 2], 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

TEST_F(Model3DSGL, TextureProblemsAreCollectedNotShown) {
    SavePicture("tiny.png", 2, 2);
    WriteFile("models/broken.png", "not a picture");
    // Written next to the models folder rather than inside it.
    SavePicture("../outside2.png", 8, 8);
    struct TCase {
        QString Texture;
        QStringList Want;
    };
    // Only the 2 x 2 picture produces a texture message; an unreadable, missing or outside picture
    // is silent. The unknown material always follows as the last message.
    const std::vector<TCase> cases = {
        {"tiny.png", {"Texture object could not be created (tiny.png)"}},
        {"broken.png", {}},
        {"missing.png", {}},
        {"../outside2.png", {}},
    };
    for (const TCase& c : cases) {
        TFixFile fix = TwoMaterialCube();
        fix.Materials[1].Texture = c.Texture;
        // Adds a group with an unknown material, so every case has one known message.
        fix.Meshes[0].Groups.push_back({"Nickel", {0}});
        LoadFixture(fix);
        QStringList want = c.Want;
        want << "Material 'Nickel' not found. Using default material.";
        EXPECT_EQ(Model->Messages, want) << c.Texture.toStdString();
        // No case leaves Blue with a texture, and the unknown group falls back to material 0.
        EXPECT_EQ(Model->Materials[Model->Materials.IndexOf("Blue")].TextureId, 0u);
        EXPECT_EQ(Model->Meshes[0].Groups.back().MaterialIndex, 0);
    }
}

TEST_F(Model3DSGL, HierarchyPlacesChildrenAndHiddenMeshesStayHidden) {
    TFixFile fix;
    TFixMesh a = CubeMesh("Anchor");
    TFixMesh child = CubeMesh("Child");
    fix.Meshes = {a, child};
    TFixNode na;
    na.Name = "Anchor";
    na.Id = 0;
    TFixNode nc;
    nc.Name = "Child";
    nc.Id = 1;
    nc.Parent = 0;
    nc.Pos = {{{0, 0, 3}}}; // model z is up on screen
    fix.Nodes = {na, nc};
    LoadFixture(fix);
    // Bounds cover only the mesh data: 2 units high, sized to 4: s = 2.
    Frame();
    Model->DrawModel(V3(0, -8, 15), {0, 0, 1, 0}, 0, 4, 1, 1, V3(0, 0, 15), V3(0, 0, 0));
    QImage img = Grab();
    EXPECT_NE(At(img, 0, -6) & 0xFFFFFF, 0u);  // the anchor: y -8..-4
    EXPECT_NE(At(img, 0, 0) & 0xFFFFFF, 0u);   // the child 6 units up: y -2..2
    EXPECT_EQ(At(img, 0, -3) & 0xFFFFFF, 0u);

    fix.Meshes[1].Hidden = true;
    LoadFixture(fix, "hidden.3ds");
    Frame();
    Model->DrawModel(V3(0, -8, 15), {0, 0, 1, 0}, 0, 4, 1, 1, V3(0, 0, 15), V3(0, 0, 0));
    img = Grab();
    EXPECT_NE(At(img, 0, -6) & 0xFFFFFF, 0u);
    // The hidden child no longer covers the centre, while the anchor is still drawn.
    EXPECT_EQ(At(img, 0, 0) & 0xFFFFFF, 0u);
}

TEST_F(Model3DSGL, TextureCreationKeepsTheBindingAndBuildsMipmaps) {
    GLuint mine = 0;
    glGenTextures(1, &mine);
    // Binds a texture of the caller's own first, so the later check shows that
    // CreateTextureFromBitmap restores the binding.
    glBindTexture(GL_TEXTURE_2D, mine);
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    GLuint one = CreateTextureFromBitmap(picture, GL_NEAREST);
    // A mipmapping minification filter builds the chain, so level 1 of the 8 x 4 picture is 4
    // wide.
    GLuint mipmapped = CreateTextureFromBitmap(picture, GL_LINEAR_MIPMAP_NEAREST);
    // A 2 x 8 picture gives no texture, and 0 is returned.
    EXPECT_EQ(CreateTextureFromBitmap(QImage(2, 8, QImage::Format_RGB32), GL_NEAREST), 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), mine);
    ASSERT_NE(one, 0u);
    ASSERT_NE(mipmapped, 0u);
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, mipmapped);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 4);
    glBindTexture(GL_TEXTURE_2D, one);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w);
    // Without mipmaps level 1 does not exist, and its width reads as 0.
    EXPECT_EQ(w, 0);
    const GLuint names[3] = {mine, one, mipmapped};
    glDeleteTextures(3, names);
}

TEST_F(Model3DSGL, AViewMakesAndDeletesItsModelsInItsOwnContext) {
    SavePicture("square.bmp", 256, 256);
    TFixFile fix = TwoMaterialCube();
    fix.Materials[1].Texture = "SQUARE.BMP";
    WriteFile("models/model.3ds", Make3DS(fix));
    TPanelGeo3D view;
    view.NoShaders = true;
    view.resize(16, 16);
    view.InitializeOpenGL();
    TLayerData layer;
    // LayerType 3 with DrawModel set makes LoadModels load ModelFile from ModelDir.
    layer.LayerType = 3;
    layer.DrawModel = true;
    layer.ModelFile = "model.3ds";
    view.Layers = {layer};
    view.ModelDir = ProgramDir() + "models/";
    const auto textureOf = [&] {
        const TModel3DS& m = *view.ModelsByLayer.at(0);
        return m.Materials[m.Materials.IndexOf("Blue")].TextureId;
    };
    // Another context current, as a pump may leave it.
    ASSERT_TRUE(Context->makeCurrent(Surface.get()));
    view.LoadModels();
    // LoadModels switches to the view's own context, where the texture must exist.
    const GLuint first = textureOf();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(view.ActivateContext());
    EXPECT_TRUE(glIsTexture(first));
    // The other context's texture of the same number survives the model's reload.
    ASSERT_TRUE(Context->makeCurrent(Surface.get()));
    // Generating first + 1 names in the other context ensures that the number first is in use
    // there as well.
    std::vector<GLuint> names(first + 1);
    glGenTextures(GLsizei(names.size()), names.data());
    ASSERT_NE(std::find(names.begin(), names.end(), first), names.end());
    glBindTexture(GL_TEXTURE_2D, first);
    const unsigned char white[4] = {255, 255, 255, 255};
    // Gives that texture an image, so the other context holds real data under the same number.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    view.LoadModels();
    ASSERT_TRUE(Context->makeCurrent(Surface.get()));
    EXPECT_TRUE(glIsTexture(first));
    glDeleteTextures(GLsizei(names.size()), names.data());
    ASSERT_TRUE(view.ActivateContext());
    // After the reload, the view's context holds the new model's texture.
    EXPECT_TRUE(glIsTexture(textureOf()));
    // Leaves the fixture's context current for TearDown.
    ASSERT_TRUE(Context->makeCurrent(Surface.get()));
}

// The lists' placeholder entries (one layer and one placement, both of layer
// 0, before anything is loaded) and a layer without a model are nothing to
// draw: they report nothing. A model that cannot be placed is still reported.
TEST(Model3DSPlacement, NothingToDrawReportsNothing) {
    TFixFile fix = TwoMaterialCube();
    WriteFile("models/model.3ds", Make3DS(fix));
    TLayerData model;
    // The placement's layer id 4 ties it to the model layer.
    model.LayerID = 4;
    model.LayerType = 3;
    model.DrawModel = true;
    model.ModelFile = "model.3ds";
    TModelPlacementRec onModel;
    onModel.LayerID = 4;
    const struct {
        const char* Name;
        std::function<void(TPanelGeo3D&)> Setup;
        bool Reported;
    } cases[] = {
        {"a new view's placeholders", [](TPanelGeo3D&) {}, false},
        {"the placeholders with their models loaded", [](TPanelGeo3D& v) { v.LoadModels(); }, false},
        {"a model layer whose model is missing",
         [&](TPanelGeo3D& v) {
             TLayerData missing = model;
             missing.ModelFile = "none.3ds";
             v.Layers = {missing};
             v.ModelPlacements = {onModel};
             v.LoadModels();
         },
         false},
        {"a model on a view without terrain",
         [&](TPanelGeo3D& v) {
             v.Layers = {model};
             v.ModelPlacements = {onModel};
             v.LoadModels();
         },
         true},
    };
    for (const auto& c : cases) {
        TPanelGeo3D view;
        view.ModelDir = ProgramDir() + "models/";
        c.Setup(view);
        TErrorReportRecorder errors;
        view.Draw3DSModel(0);
        // The recorder collects the reports made while it exists. E1011 is expected only for a
        // model that cannot be placed.
        EXPECT_EQ(errors.Has("E1011"), c.Reported) << c.Name;
    }
}
