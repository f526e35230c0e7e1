#pragma once
// Reader of 3D Studio (.3ds) files: meshes, materials, lights and the
// keyframer's mesh motions, as the model renderer needs them.
//
// Our own chunk reader rather than lib3ds: lib3ds 1.3 folds the material
// groups into one material name per face (a face's order inside its group
// and a face listed by two groups are lost), keeps one release level where
// the file has the mesh's and the database's, and does not check chunk lengths or counts against the file,
// so a damaged file can make it read past its buffers. The test that loads
// the same file through both shows the difference.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace o4 {

// A file that is not a readable 3DS file (truncated, malformed, counts that
// do not fit); the text says what and where.
class E3DSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ordered so that "unknown" compares above every known release.
enum class TReleaseLevel3DS { Release1 = 1, Release2 = 2, Release3 = 3, NotKnown = 4 };

struct TPoint3DS {
    float X, Y, Z;
};
struct TTexVert3DS {
    float U, V;
};

struct TFace3DS {
    uint16_t V1, V2, V3;
    uint16_t Flags;
};

struct TMatGroup3DS {
    QString MatName;
    std::vector<uint16_t> Faces; // indices into the mesh's faces, in file order
};

struct TMesh3DS {
    QString Name;
    bool IsHidden = false;
    std::vector<TPoint3DS> Vertices;
    std::vector<TTexVert3DS> TexVerts;
    // X axis, Y axis, Z axis, origin; the identity frame when the file has none.
    float LocMatrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<TFace3DS> Faces;
    std::vector<uint32_t> SmoothArray; // one word per face, or empty for none
    std::vector<TMatGroup3DS> MatGroups;
};

struct TMaterial3DS {
    QString Name;
    // 3D Studio's own start values for a material without colour chunks.
    TPoint3DS Ambient{0.588f, 0.588f, 0.588f};
    TPoint3DS Diffuse{0.588f, 0.588f, 0.588f};
    TPoint3DS Specular{0.898f, 0.898f, 0.898f};
    float Shininess = 0.0f;    // fraction 0..1
    float Transparency = 0.0f; // fraction 0..1, never negative here
    int Shading = 3;           // 0 wire, 1 flat, 2 and above smooth
    bool TwoSided = false;
    QString TextureFile;       // texture map file name, empty for none
};

struct TKey3DS {
    uint32_t Frame = 0;
    float Value[4] = {0, 0, 0, 0}; // position and scale: x y z; rotation: angle, axis
};

struct TKFMesh3DS {
    QString Name;   // node name, with ".instance" when the node is an instance
    QString Parent; // the parent node's full name, empty for none
    TPoint3DS Pivot{0, 0, 0};
    std::vector<TKey3DS> PosKeys, RotKeys, ScaleKeys;
};

class TFile3DS {
public:
    // Each replaces what was read before; on failure the reader is left empty
    // and E3DSError (or EFOpenError for a file that cannot be opened) is raised.
    void LoadFromFile(const QString& FileName);
    void LoadFromMemory(const QByteArray& Data, const QString& FileName = QString());
    void Clear();

    bool Loaded = false;
    QString FileName;
    TReleaseLevel3DS MeshRelease = TReleaseLevel3DS::NotKnown;
    TReleaseLevel3DS DatabaseRelease = TReleaseLevel3DS::NotKnown;
    std::vector<TMesh3DS> Meshes;
    std::vector<TMaterial3DS> Materials;
    std::vector<QString> OmniLights;
    std::vector<QString> SpotLights;
    std::vector<TKFMesh3DS> MeshMotions;
};

// Chunk identifiers (shared with the tests' writer).
namespace Chunk3DS {
enum : uint16_t {
    Main = 0x4D4D,
    M3DVersion = 0x0002,
    ColorF = 0x0010,
    Color24 = 0x0011,
    LinColor24 = 0x0012,
    LinColorF = 0x0013,
    IntPercentage = 0x0030,
    FloatPercentage = 0x0031,
    MData = 0x3D3D,
    MeshVersion = 0x3D3E,
    NamedObject = 0x4000,
    ObjHidden = 0x4010,
    TriObject = 0x4100,
    PointArray = 0x4110,
    FaceArray = 0x4120,
    MshMatGroup = 0x4130,
    TexVerts = 0x4140,
    SmoothGroup = 0x4150,
    MeshMatrix = 0x4160,
    DirectLight = 0x4600,
    DlSpotlight = 0x4610,
    MatEntry = 0xAFFF,
    MatName = 0xA000,
    MatAmbient = 0xA010,
    MatDiffuse = 0xA020,
    MatSpecular = 0xA030,
    MatShininess = 0xA040,
    MatTransparency = 0xA050,
    MatTwoSide = 0xA081,
    MatShading = 0xA100,
    MatTexmap = 0xA200,
    MatMapname = 0xA300,
    KFData = 0xB000,
    ObjectNodeTag = 0xB002,
    NodeHdr = 0xB010,
    InstanceName = 0xB011,
    Pivot = 0xB013,
    PosTrackTag = 0xB020,
    RotTrackTag = 0xB021,
    SclTrackTag = 0xB022,
    NodeId = 0xB030,
};
}

} // namespace o4
