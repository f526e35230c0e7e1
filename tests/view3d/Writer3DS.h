/*
 * Builds 3DS files in memory for the model tests. TChunkWriter appends little-endian values to
 * Data and nests chunks: Begin writes a chunk id and a zero length and remembers where the chunk
 * starts, and End patches in the real length. Make3DS walks a TFixFile and writes the main chunk,
 * the optional version chunk, the mesh data (version, materials, meshes, then lights) and, when
 * there are nodes, the keyframe data. Every Begin must be matched by an End in nesting order,
 * because End always closes the innermost open chunk. CubeMesh supplies a ready-made mesh.
 */
#pragma once
// A small 3DS chunk writer for the model tests: fixtures are built in code.
#include "view3d/models/File3DS.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace o4test {

class TChunkWriter {
public:
    // The header is 6 bytes, a 2-byte id followed by a 4-byte length. Its offset is pushed onto
    // Open so that the matching End can fill in the length later.
    void Begin(uint16_t id) {
        Open.push_back(Data.size());
        Word(id);
        DWord(0);
    }
    // Closes the innermost open chunk. Its length counts the header, the payload and any nested
    // chunks. For example, Begin followed by Word and End gives 6 + 2 = 8, and the value 8 is
    // written into the four bytes at start+2, least significant byte first.
    void End() {
        qsizetype start = Open.back();
        Open.pop_back();
        uint32_t len = static_cast<uint32_t>(Data.size() - start);
        for (int i = 0; i < 4; ++i) Data[start + 2 + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
    }
    void Byte(uint8_t v) { Data.append(static_cast<char>(v)); }
    // Writes the low byte first, as every multi-byte value here is written.
    void Word(uint16_t v) {
        Byte(v & 0xFF);
        Byte(v >> 8);
    }
    void DWord(uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte((v >> (8 * i)) & 0xFF);
    }
    // Writes the float's bit pattern, copied through memcpy, in the same byte order as DWord.
    void Float(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        DWord(bits);
    }
    // Writes the Latin-1 bytes followed by a terminating zero, so a name takes its length plus one
    // byte. Characters outside Latin-1 are not kept as typed.
    void CString(const QString& s) {
        Data.append(s.toLatin1());
        Byte(0);
    }
    QByteArray Data;

private:
    // Holds the start offsets of the chunks begun but not yet ended, innermost last.
    std::vector<qsizetype> Open;
};

struct TFixMesh {
    QString Name;
    std::vector<std::array<float, 3>> Vertices;
    std::vector<std::array<float, 2>> TexVerts;
    std::vector<std::array<uint16_t, 3>> Faces;
    // Each entry is written as one DWord, in order.
    std::vector<uint32_t> Smooth; // empty: no smoothing chunk
    // Each group pairs a material name with the indices of the faces that use it.
    std::vector<std::pair<QString, std::vector<uint16_t>>> Groups;
    bool Hidden = false;
    // When non-empty, every float is written in order as the mesh matrix chunk.
    std::vector<float> Frame; // 12 floats, or empty
};

struct TFixMaterial {
    QString Name;
    std::array<float, 3> Diffuse{0.8f, 0.2f, 0.2f};
    int ShininessPct = 50;
    int TransparencyPct = 0;
    // Written as a single Word.
    int Shading = 3;
    bool TwoSided = false;
    QString Texture;
};

struct TFixNode {
    QString Name;
    QString Instance;
    int Id = 0;
    // A negative parent is written as 0xFFFF. Any other value is cast to 16 bits.
    int Parent = -1;
    std::array<float, 3> Pivot{0, 0, 0};
    // Key i gets frame FirstFrame + 10*i, so with FirstFrame 5 the keys fall on frames 5, 15, 25
    // and so on.
    std::vector<std::array<float, 3>> Pos;   // one key per entry, frames 0, 10, ...
    std::vector<std::array<float, 4>> Rot;   // angle, axis
    std::vector<std::array<float, 3>> Scale;
    uint32_t FirstFrame = 0;
};

struct TFixFile {
    std::vector<TFixMesh> Meshes;
    std::vector<TFixMaterial> Materials;
    std::vector<TFixNode> Nodes;
    std::vector<QString> Omni, Spot;
    // Both versions are written as DWords, and only when they are above zero.
    int MeshVersion = 3; // <= 0: no chunk
    int DbVersion = 3;   // <= 0: no chunk
};

// Wraps a percentage sub-chunk inside chunk id. The result is always 14 bytes: 6 for the outer
// header, 6 for the inner header and 2 for the value.
inline void WritePercent(TChunkWriter& w, uint16_t id, int pct) {
    w.Begin(id);
    w.Begin(o4::Chunk3DS::IntPercentage);
    w.Word(static_cast<uint16_t>(pct));
    w.End();
    w.End();
}

// Writes nothing for an empty key list. Otherwise it writes a Word and two DWords of zero, then
// the key count. Each key is its frame number, a Word flag, the tension float (second key onward)
// and the N floats of the key. For example, two position keys take 6 + 14 + 18 + 22 = 60 bytes.
template <size_t N>
inline void WriteTrack(TChunkWriter& w, uint16_t id, const std::vector<std::array<float, N>>& keys, uint32_t first) {
    if (keys.empty()) return;
    w.Begin(id);
    w.Word(0);
    w.DWord(0);
    w.DWord(0);
    w.DWord(static_cast<uint32_t>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        w.DWord(first + static_cast<uint32_t>(10 * i));
        w.Word(i == 0 ? 0 : 1); // a tension value on the later keys
        if (i != 0) w.Float(0.5f);
        for (float v : keys[i]) w.Float(v);
    }
    w.End();
}

inline QByteArray Make3DS(const TFixFile& f) {
    using namespace o4;
    TChunkWriter w;
    w.Begin(Chunk3DS::Main);
    if (f.DbVersion > 0) {
        w.Begin(Chunk3DS::M3DVersion);
        w.DWord(static_cast<uint32_t>(f.DbVersion));
        w.End();
    }
    w.Begin(Chunk3DS::MData);
    if (f.MeshVersion > 0) {
        w.Begin(Chunk3DS::MeshVersion);
        w.DWord(static_cast<uint32_t>(f.MeshVersion));
        w.End();
    }
    // Each material gets the same fixed ambient and specular colours. Only its name, diffuse
    // colour, percentages, shading, two-sided flag and texture come from the fixture.
    for (const TFixMaterial& m : f.Materials) {
        w.Begin(Chunk3DS::MatEntry);
        w.Begin(Chunk3DS::MatName);
        w.CString(m.Name);
        w.End();
        w.Begin(Chunk3DS::MatAmbient);
        w.Begin(Chunk3DS::Color24);
        w.Byte(51);
        w.Byte(51);
        w.Byte(51);
        w.End();
        w.End();
        w.Begin(Chunk3DS::MatDiffuse);
        w.Begin(Chunk3DS::ColorF);
        for (float v : m.Diffuse) w.Float(v);
        w.End();
        w.End();
        w.Begin(Chunk3DS::MatSpecular);
        w.Begin(Chunk3DS::ColorF);
        for (int i = 0; i < 3; ++i) w.Float(1.0f);
        w.End();
        w.End();
        WritePercent(w, Chunk3DS::MatShininess, m.ShininessPct);
        WritePercent(w, Chunk3DS::MatTransparency, m.TransparencyPct);
        w.Begin(Chunk3DS::MatShading);
        w.Word(static_cast<uint16_t>(m.Shading));
        w.End();
        if (m.TwoSided) {
            w.Begin(Chunk3DS::MatTwoSide);
            w.End();
        }
        if (!m.Texture.isEmpty()) {
            w.Begin(Chunk3DS::MatTexmap);
            // A texture map carries a 100 percent sub-chunk ahead of its map name.
            WritePercent(w, Chunk3DS::IntPercentage, 100);
            w.Begin(Chunk3DS::MatMapname);
            w.CString(m.Texture);
            w.End();
            w.End();
        }
        w.End();
    }
    for (const TFixMesh& m : f.Meshes) {
        // The payload of a named object starts with its name string, and its sub-chunks follow.
        w.Begin(Chunk3DS::NamedObject);
        w.CString(m.Name);
        if (m.Hidden) {
            w.Begin(Chunk3DS::ObjHidden);
            w.End();
        }
        w.Begin(Chunk3DS::TriObject);
        w.Begin(Chunk3DS::PointArray);
        // Counts are cast to 16 bits, so a count above 65535 is written wrapped.
        w.Word(static_cast<uint16_t>(m.Vertices.size()));
        for (const auto& v : m.Vertices)
            for (float c : v) w.Float(c);
        w.End();
        if (!m.TexVerts.empty()) {
            w.Begin(Chunk3DS::TexVerts);
            w.Word(static_cast<uint16_t>(m.TexVerts.size()));
            for (const auto& t : m.TexVerts)
                for (float c : t) w.Float(c);
            w.End();
        }
        if (!m.Frame.empty()) {
            w.Begin(Chunk3DS::MeshMatrix);
            for (float c : m.Frame) w.Float(c);
            w.End();
        }
        // The face array stays open until the first End below. That way the material groups and
        // the smoothing chunk nest inside it, after the face records.
        w.Begin(Chunk3DS::FaceArray);
        w.Word(static_cast<uint16_t>(m.Faces.size()));
        for (const auto& face : m.Faces) {
            for (uint16_t i : face) w.Word(i);
            // Every face is written as its three indices followed by the same fixed Word.
            w.Word(7);
        }
        for (const auto& [name, faces] : m.Groups) {
            w.Begin(Chunk3DS::MshMatGroup);
            w.CString(name);
            w.Word(static_cast<uint16_t>(faces.size()));
            for (uint16_t i : faces) w.Word(i);
            w.End();
        }
        if (!m.Smooth.empty()) {
            w.Begin(Chunk3DS::SmoothGroup);
            for (uint32_t s : m.Smooth) w.DWord(s);
            w.End();
        }
        w.End(); // faces
        w.End(); // tri object
        w.End(); // named object
    }
    // A light is a named object holding a direct-light chunk whose payload starts with three 1.0
    // floats. A spot light adds a spotlight sub-chunk of five zero floats.
    auto light = [&](const QString& name, bool spot) {
        w.Begin(Chunk3DS::NamedObject);
        w.CString(name);
        w.Begin(Chunk3DS::DirectLight);
        for (int i = 0; i < 3; ++i) w.Float(1.0f);
        if (spot) {
            w.Begin(Chunk3DS::DlSpotlight);
            for (int i = 0; i < 5; ++i) w.Float(0.0f);
            w.End();
        }
        w.End();
        w.End();
    };
    for (const QString& n : f.Omni) light(n, false);
    for (const QString& n : f.Spot) light(n, true);
    // The lights are written before this End, so they sit inside the mesh data chunk after the
    // meshes.
    w.End(); // mdata
    // With no nodes, no keyframe chunk is written at all.
    if (!f.Nodes.empty()) {
        w.Begin(Chunk3DS::KFData);
        for (const TFixNode& n : f.Nodes) {
            w.Begin(Chunk3DS::ObjectNodeTag);
            w.Begin(Chunk3DS::NodeId);
            w.Word(static_cast<uint16_t>(n.Id));
            w.End();
            w.Begin(Chunk3DS::NodeHdr);
            w.CString(n.Name);
            // Two zero Words come between the node name and the parent index.
            w.Word(0);
            w.Word(0);
            w.Word(n.Parent < 0 ? 0xFFFF : static_cast<uint16_t>(n.Parent));
            w.End();
            if (!n.Instance.isEmpty()) {
                w.Begin(Chunk3DS::InstanceName);
                w.CString(n.Instance);
                w.End();
            }
            w.Begin(Chunk3DS::Pivot);
            for (float c : n.Pivot) w.Float(c);
            w.End();
            // Tracks with no keys are left out. All three tracks of a node share FirstFrame.
            WriteTrack(w, Chunk3DS::PosTrackTag, n.Pos, n.FirstFrame);
            WriteTrack(w, Chunk3DS::RotTrackTag, n.Rot, n.FirstFrame);
            WriteTrack(w, Chunk3DS::SclTrackTag, n.Scale, n.FirstFrame);
            w.End();
        }
        w.End();
    }
    // Closes the main chunk, which leaves no chunk open. Its length equals the size of the whole
    // file.
    w.End();
    return w.Data;
}

// A cube from -1 to 1: 8 vertices, 12 counter-clockwise triangles (two per
// side, sides in the order -z, +z, -y, +y, -x, +x).
inline TFixMesh CubeMesh(const QString& name = "Cube") {
    // Bits 0, 1 and 2 of the vertex index choose +1 or -1 for x, y and z. For example, index 6
    // (binary 110) gives (-1, 1, 1). The mesh has no texture vertices, groups or smoothing values.
    TFixMesh m;
    m.Name = name;
    for (int i = 0; i < 8; ++i)
        m.Vertices.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    m.Faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
               {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return m;
}

} // namespace o4test
