/*
 * Parses a 3DS file held in memory as a tree of little-endian chunks, each a 16-bit id and a
 * 32-bit length that counts its own 6-byte header. TSpan reads bounded values from one chunk's
 * byte range. NextChunk cuts the next child range out of a parent span and always moves the parent
 * to that child's end, so unknown or partly read chunks are skipped. The Read* helpers descend per
 * chunk kind into a local TFile3DS. LoadFromMemory clears this object first and moves the local
 * result in only after the whole parse returns, so any E3DSError leaves the object empty.
 */
#include "view3d/models/File3DS.h"

#include "common/Errors.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace o4 {

namespace {

// Four upper-case hex digits for error texts; for example 0x4D4D gives "4D4D".
std::string Hex4(uint16_t id) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", id);
    return buf;
}

// One chunk's data range [Pos, End) inside the file; every read is checked
// against End, so nothing is read past the chunk or the file.
struct TSpan {
    // Points into the caller's buffer, which must outlive the span.
    const uint8_t* Data;
    size_t Pos;
    // Exclusive end. Pos never passes End, because every read calls Need first.
    size_t End;

    size_t Left() const { return End - Pos; }
    [[noreturn]] void Fail(const std::string& what) const {
        throw E3DSError("Malformed 3DS file: " + what + " at offset " + std::to_string(Pos));
    }
    void Need(size_t n, const char* what) const {
        if (n > Left()) Fail(std::string("truncated ") + what);
    }
    uint8_t Byte() {
        Need(1, "byte");
        return Data[Pos++];
    }
    uint16_t Word() {
        Need(2, "word");
        // Low byte first: the bytes 0x34, 0x12 give 0x1234.
        uint16_t v = static_cast<uint16_t>(Data[Pos] | (Data[Pos + 1] << 8));
        Pos += 2;
        return v;
    }
    uint32_t DWord() {
        Need(4, "double word");
        uint32_t v = static_cast<uint32_t>(Data[Pos]) | (static_cast<uint32_t>(Data[Pos + 1]) << 8) |
                     (static_cast<uint32_t>(Data[Pos + 2]) << 16) | (static_cast<uint32_t>(Data[Pos + 3]) << 24);
        Pos += 4;
        return v;
    }
    float Float() {
        // Copies the 32 bits as an IEEE float. Non-finite values pass through here unchanged.
        uint32_t bits = DWord();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    TPoint3DS Point() {
        TPoint3DS p;
        p.X = Float();
        p.Y = Float();
        p.Z = Float();
        return p;
    }
    QString CString() {
        // The search is limited to this chunk, so a name without its zero fails instead of running
        // on. The bytes are taken as Latin-1.
        const void* nul = std::memchr(Data + Pos, 0, Left());
        if (!nul) Fail("name without its terminating zero");
        size_t len = static_cast<const uint8_t*>(nul) - (Data + Pos);
        QString s = QString::fromLatin1(reinterpret_cast<const char*>(Data + Pos), static_cast<qsizetype>(len));
        // Also skips the terminating zero.
        Pos += len + 1;
        return s;
    }
    // A count of Count items of ItemSize bytes that must fit in what is left.
    void NeedItems(size_t count, size_t itemSize, const char* what) const {
        // Divides rather than multiplies, so a huge count cannot overflow. For 65535 items of 12
        // bytes with 100 bytes left, 100 / 12 = 8 fails. itemSize must not be 0.
        if (count > Left() / itemSize) Fail(std::string(what) + " count larger than its chunk");
    }
};

// Reads the header of the next sub-chunk of Parent; its data range must lie
// inside the parent's.
struct TChunk {
    uint16_t Id;
    TSpan Body;
};
bool NextChunk(TSpan& parent, TChunk& chunk) {
    // Exactly empty means no more children. One to five stray bytes are an error.
    if (parent.Left() == 0) return false;
    if (parent.Left() < 6) parent.Fail("truncated chunk header");
    size_t start = parent.Pos;
    chunk.Id = parent.Word();
    uint32_t len = parent.DWord();
    // The length counts the header, so below 6 the body would end before it starts. With a parent
    // ending at 100 and a chunk starting at 40, a length of 70 exceeds the 60 available and fails.
    if (len < 6 || len > parent.End - start)
        parent.Fail("chunk " + Hex4(chunk.Id) + " of length " + std::to_string(len) + " runs past its parent");
    chunk.Body = TSpan{parent.Data, start + 6, start + len};
    // Moves the parent past the whole child whatever the child's reader consumes.
    parent.Pos = start + len;
    return true;
}

// Any other number, 0 included, is NotKnown.
TReleaseLevel3DS ToRelease(uint32_t v) {
    switch (v) {
    case 1: return TReleaseLevel3DS::Release1;
    case 2: return TReleaseLevel3DS::Release2;
    case 3: return TReleaseLevel3DS::Release3;
    default: return TReleaseLevel3DS::NotKnown;
    }
}

// NaN and infinities become 0.
float Sane(float v) { return std::isfinite(v) ? v : 0.0f; }
// Takes the magnitude and caps it at 1: -0.3 gives 0.3 and 1.5 gives 1.
float Fraction(float v) {
    v = std::fabs(Sane(v));
    return v > 1.0f ? 1.0f : v;
}

// A colour chunk's sub-chunks; the linear colour wins when both are present.
TPoint3DS ReadColor(TSpan body, TPoint3DS current) {
    TChunk c;
    bool haveLinear = false;
    while (NextChunk(body, c)) {
        bool linear = c.Id == Chunk3DS::LinColor24 || c.Id == Chunk3DS::LinColorF;
        // Once a linear colour has been read, later plain colours are skipped, and a linear one
        // read after a plain one overwrites it. Among several linear chunks the last wins.
        if (haveLinear && !linear) continue;
        switch (c.Id) {
        case Chunk3DS::ColorF:
        case Chunk3DS::LinColorF: {
            TPoint3DS p = c.Body.Point();
            current = {Sane(p.X), Sane(p.Y), Sane(p.Z)};
            break;
        }
        case Chunk3DS::Color24:
        case Chunk3DS::LinColor24: {
            // Bytes are scaled so that 255 gives 1 and 128 gives about 0.502.
            float r = c.Body.Byte() / 255.0f, g = c.Body.Byte() / 255.0f, b = c.Body.Byte() / 255.0f;
            current = {r, g, b};
            break;
        }
        // Unknown ids skip the flag update as well.
        default: continue;
        }
        haveLinear = haveLinear || linear;
    }
    return current;
}

// A percentage chunk's sub-chunk as a fraction 0..1.
float ReadPercentage(TSpan body, float current) {
    TChunk c;
    while (NextChunk(body, c)) {
        if (c.Id == Chunk3DS::IntPercentage)
            current = static_cast<int16_t>(c.Body.Word()) / 100.0f;
        else if (c.Id == Chunk3DS::FloatPercentage)
            current = c.Body.Float();
    }
    // The incoming value also passes through Fraction, so a chunk without a percentage still
    // yields 0..1.
    return Fraction(current);
}

TMaterial3DS ReadMaterial(TSpan body) {
    TMaterial3DS m;
    TChunk c;
    while (NextChunk(body, c)) {
        switch (c.Id) {
        // A repeated chunk of the same kind overwrites the earlier value.
        case Chunk3DS::MatName: m.Name = c.Body.CString(); break;
        case Chunk3DS::MatAmbient: m.Ambient = ReadColor(c.Body, m.Ambient); break;
        case Chunk3DS::MatDiffuse: m.Diffuse = ReadColor(c.Body, m.Diffuse); break;
        case Chunk3DS::MatSpecular: m.Specular = ReadColor(c.Body, m.Specular); break;
        case Chunk3DS::MatShininess: m.Shininess = ReadPercentage(c.Body, m.Shininess); break;
        case Chunk3DS::MatTransparency: m.Transparency = ReadPercentage(c.Body, m.Transparency); break;
        // The chunk's presence alone sets the flag; its body is not read.
        case Chunk3DS::MatTwoSide: m.TwoSided = true; break;
        case Chunk3DS::MatShading: m.Shading = c.Body.Word(); break;
        case Chunk3DS::MatTexmap: {
            TChunk t;
            // With several map names the last one wins.
            while (NextChunk(c.Body, t))
                if (t.Id == Chunk3DS::MatMapname) m.TextureFile = t.Body.CString();
            break;
        }
        default: break;
        }
    }
    return m;
}

void ReadFaceArray(TSpan body, TMesh3DS& mesh) {
    // Faces are four 16-bit words each, hence 8 bytes per face in the count check.
    uint16_t n = body.Word();
    body.NeedItems(n, 8, "face");
    mesh.Faces.resize(n);
    for (TFace3DS& f : mesh.Faces) {
        f.V1 = body.Word();
        f.V2 = body.Word();
        f.V3 = body.Word();
        f.Flags = body.Word();
    }
    // Clearing first means a second face array replaces the groups of the first rather than adding
    // to them.
    mesh.SmoothArray.clear();
    mesh.MatGroups.clear();
    TChunk c;
    // The group and smoothing chunks follow the face records inside the same body.
    while (NextChunk(body, c)) {
        if (c.Id == Chunk3DS::MshMatGroup) {
            TMatGroup3DS g;
            g.MatName = c.Body.CString();
            uint16_t k = c.Body.Word();
            c.Body.NeedItems(k, 2, "material group face");
            g.Faces.resize(k);
            for (uint16_t& face : g.Faces) {
                face = c.Body.Word();
                // Every group entry must name one of this array's n faces.
                if (face >= n) c.Body.Fail("material group face " + std::to_string(face) + " beyond the faces");
            }
            mesh.MatGroups.push_back(std::move(g));
        } else if (c.Id == Chunk3DS::SmoothGroup) {
            // One 32-bit word per face of this array, so the smoothing array always matches the
            // face count.
            c.Body.NeedItems(n, 4, "smoothing group");
            mesh.SmoothArray.resize(n);
            for (uint32_t& w : mesh.SmoothArray) w = c.Body.DWord();
        }
    }
}

void ReadTriObject(TSpan body, TMesh3DS& mesh) {
    TChunk c;
    while (NextChunk(body, c)) {
        switch (c.Id) {
        case Chunk3DS::PointArray: {
            // Each vertex is three floats, 12 bytes.
            uint16_t n = c.Body.Word();
            c.Body.NeedItems(n, 12, "vertex");
            mesh.Vertices.resize(n);
            for (TPoint3DS& p : mesh.Vertices) p = c.Body.Point();
            break;
        }
        case Chunk3DS::TexVerts: {
            uint16_t n = c.Body.Word();
            c.Body.NeedItems(n, 8, "texture vertex");
            mesh.TexVerts.resize(n);
            for (TTexVert3DS& t : mesh.TexVerts) {
                t.U = c.Body.Float();
                t.V = c.Body.Float();
            }
            break;
        }
        case Chunk3DS::MeshMatrix:
            // Twelve floats; a short chunk fails in Float.
            for (float& f : mesh.LocMatrix) f = c.Body.Float();
            break;
        case Chunk3DS::FaceArray: ReadFaceArray(c.Body, mesh); break;
        default: break;
        }
    }
    // Checked after all children so the point and face arrays may come in either order. Faces with
    // no point array fail here.
    for (const TFace3DS& f : mesh.Faces)
        if (f.V1 >= mesh.Vertices.size() || f.V2 >= mesh.Vertices.size() || f.V3 >= mesh.Vertices.size())
            throw E3DSError("Malformed 3DS file: mesh '" + mesh.Name.toStdString() +
                            "' has a face corner beyond its vertices");
}

void ReadMData(TSpan body, TFile3DS& file) {
    TChunk c;
    while (NextChunk(body, c)) {
        if (c.Id == Chunk3DS::MeshVersion) {
            file.MeshRelease = ToRelease(c.Body.DWord());
        } else if (c.Id == Chunk3DS::MatEntry) {
            file.Materials.push_back(ReadMaterial(c.Body));
        } else if (c.Id == Chunk3DS::NamedObject) {
            // The name comes first; the object's children follow it in the same body.
            QString name = c.Body.CString();
            bool hidden = false;
            TChunk o;
            // Two passes over a copy of the span: the hidden flag is known before any mesh is
            // built, wherever ObjHidden stands among the children.
            TSpan objects = c.Body;
            while (NextChunk(objects, o)) {
                if (o.Id == Chunk3DS::ObjHidden) hidden = true;
            }
            objects = c.Body;
            while (NextChunk(objects, o)) {
                if (o.Id == Chunk3DS::TriObject) {
                    TMesh3DS mesh;
                    mesh.Name = name;
                    mesh.IsHidden = hidden;
                    ReadTriObject(o.Body, mesh);
                    file.Meshes.push_back(std::move(mesh));
                } else if (o.Id == Chunk3DS::DirectLight) {
                    // The position is read only to step past it and check its size; light
                    // sub-chunks follow.
                    o.Body.Point(); // position
                    bool spot = false;
                    TChunk l;
                    while (NextChunk(o.Body, l))
                        if (l.Id == Chunk3DS::DlSpotlight) spot = true;
                    (spot ? file.SpotLights : file.OmniLights).push_back(name);
                }
            }
        }
    }
}

std::vector<TKey3DS> ReadTrack(TSpan body, int values) {
    // The track header (a flag word and two double words) is read only to move past it.
    uint16_t flags = body.Word();
    (void)flags;
    body.DWord();
    body.DWord();
    uint32_t n = body.DWord();
    // frame, spline flags and the values at least
    body.NeedItems(n, 6 + 4 * static_cast<size_t>(values), "track key");
    std::vector<TKey3DS> keys(n);
    for (TKey3DS& k : keys) {
        k.Frame = body.DWord();
        uint16_t spline = body.Word();
        // Each of the low five flag bits set adds one float that is skipped.
        for (int bit = 0; bit < 5; ++bit)
            if (spline & (1u << bit)) body.Float();
        for (int i = 0; i < values; ++i) k.Value[i] = Sane(body.Float());
    }
    return keys;
}

void ReadKFData(TSpan body, TFile3DS& file) {
    struct TNode {
        int Id;
        int ParentId;
        TKFMesh3DS Motion;
    };
    std::vector<TNode> nodes;
    TChunk c;
    while (NextChunk(body, c)) {
        if (c.Id != Chunk3DS::ObjectNodeTag) continue;
        // The id defaults to the node's position in the list until a NodeId chunk replaces it.
        TNode node{static_cast<int>(nodes.size()), -1, {}};
        QString name, instance;
        TChunk n;
        while (NextChunk(c.Body, n)) {
            switch (n.Id) {
            case Chunk3DS::NodeId: node.Id = n.Body.Word(); break;
            case Chunk3DS::NodeHdr: {
                name = n.Body.CString();
                n.Body.Word();
                n.Body.Word();
                uint16_t parent = n.Body.Word();
                // 0xFFFF marks a root node.
                node.ParentId = parent == 0xFFFF ? -1 : parent;
                break;
            }
            case Chunk3DS::InstanceName: instance = n.Body.CString(); break;
            case Chunk3DS::Pivot: {
                TPoint3DS p = n.Body.Point();
                node.Motion.Pivot = {Sane(p.X), Sane(p.Y), Sane(p.Z)};
                break;
            }
            case Chunk3DS::PosTrackTag: node.Motion.PosKeys = ReadTrack(n.Body, 3); break;
            case Chunk3DS::RotTrackTag: node.Motion.RotKeys = ReadTrack(n.Body, 4); break;
            case Chunk3DS::SclTrackTag: node.Motion.ScaleKeys = ReadTrack(n.Body, 3); break;
            default: break;
            }
        }
        // An instance node is named "name.instance", for example "Box.Box01".
        node.Motion.Name = instance.isEmpty() ? name : name + "." + instance;
        nodes.push_back(std::move(node));
    }
    std::unordered_map<int, size_t> byId;
    // emplace keeps the first node for a repeated id.
    for (size_t i = 0; i < nodes.size(); ++i) byId.emplace(nodes[i].Id, i);
    for (TNode& node : nodes) {
        auto it = byId.find(node.ParentId);
        // A parent id without a matching node leaves Parent empty.
        if (node.ParentId >= 0 && it != byId.end()) node.Motion.Parent = nodes[it->second].Motion.Name;
    }
    for (TNode& node : nodes) file.MeshMotions.push_back(std::move(node.Motion));
}

} // namespace

void TFile3DS::Clear() {
    *this = TFile3DS();
}

void TFile3DS::LoadFromFile(const QString& Name) {
    QFile f(Name);
    // Cleared before throwing, so a failed open leaves the reader empty.
    if (!f.open(QIODevice::ReadOnly)) {
        Clear();
        throw EFOpenError("Cannot open file \"" + Name.toStdString() + "\". " + f.errorString().toStdString());
    }
    LoadFromMemory(f.readAll(), Name);
}

void TFile3DS::LoadFromMemory(const QByteArray& Data, const QString& Name) {
    // Clears first and builds into a separate object, so a throw anywhere below leaves this one
    // empty.
    Clear();
    TFile3DS file;
    file.FileName = Name;
    TSpan whole{reinterpret_cast<const uint8_t*>(Data.constData()), 0, static_cast<size_t>(Data.size())};
    TChunk main;
    if (whole.Left() < 6) throw E3DSError("Not a 3DS file: too short");
    // The Main id stored low byte first: both bytes must be 0x4D.
    if (whole.Data[0] != (Chunk3DS::Main & 0xFF) || whole.Data[1] != (Chunk3DS::Main >> 8))
        throw E3DSError("Not a 3DS file: no main chunk");
    // At least 6 bytes are present, so this either returns the chunk or throws on a bad length.
    NextChunk(whole, main);
    TChunk c;
    while (NextChunk(main.Body, c)) {
        if (c.Id == Chunk3DS::M3DVersion)
            file.DatabaseRelease = ToRelease(c.Body.DWord());
        else if (c.Id == Chunk3DS::MData)
            ReadMData(c.Body, file);
        else if (c.Id == Chunk3DS::KFData)
            ReadKFData(c.Body, file);
    }
    // Set only once every chunk has parsed.
    file.Loaded = true;
    *this = std::move(file);
}

} // namespace o4
