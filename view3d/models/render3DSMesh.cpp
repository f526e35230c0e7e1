// The model renderer's geometry: materials, smoothing-group splitting,
// keyframe placement and matrices. No OpenGL calls here.
#include "view3d/models/render3DS.h"

#include "common/DelphiMath.h"
#include "common/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

namespace o4 {

namespace {

TVec3 Sub(TVec3 A, TVec3 B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
TVec3 Cross(TVec3 A, TVec3 B) {
    return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
double Length(TVec3 V) { return std::sqrt(double(V.X) * V.X + double(V.Y) * V.Y + double(V.Z) * V.Z); }
// A zero vector comes back unchanged, so a degenerate face's normal stays zero instead of being
// divided by zero.
TVec3 Normalize(TVec3 V) {
    double l = Length(V);
    if (l == 0.0) return V;
    return {static_cast<float>(V.X / l), static_cast<float>(V.Y / l), static_cast<float>(V.Z / l)};
}

bool LessNoCase(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; }

TColor4 ToColor(TPoint3DS P, float Alpha) { return {P.X, P.Y, P.Z, Alpha}; }

// The mesh being split: the state DuplicateVertex extends.
struct TSplitState {
    TModelMesh& Mesh;
    // Rows[v][g] is the vertex that carries smoothing group g for corners at vertex v, or -1; a
    // copy also names itself in its own row. Used marks a vertex whose normal a face has already
    // claimed.
    std::vector<std::array<int32_t, 32>> Rows; // vertex per smoothing-group bit
    std::vector<bool> Used;
};

// The copy gets V's position and texture pair, a zero normal, a row of -1 and Used false. Its
// index is the old VertexCount, so all per-vertex arrays grow together, and the caller sets its
// normal and Used.
int DuplicateVertex(TSplitState& S, int V) {
    TModelMesh& m = S.Mesh;
    int w = m.VertexCount;
    m.Positions.push_back(m.Positions[V]);
    m.Normals.push_back({0, 0, 0});
    if (!m.TexCoords.empty()) m.TexCoords.push_back(m.TexCoords[V]);
    std::array<int32_t, 32> row;
    row.fill(-1);
    S.Rows.push_back(row);
    S.Used.push_back(false);
    ++m.VertexCount;
    return w;
}

// Only each track's first key counts, and only when it lies on frame 0. Scale, then rotation, are
// multiplied on the left of W, and the translation is added to its last column, which also acts
// after what W already does.
void ApplyTracks(const TKFMesh3DS& Motion, TMatrix4& W) {
    if (!Motion.ScaleKeys.empty() && Motion.ScaleKeys[0].Frame == 0) {
        const float* v = Motion.ScaleKeys[0].Value;
        W = MatrixMultiply(ScalingMatrix(v[0], v[1], v[2]), W);
    }
    if (!Motion.RotKeys.empty() && Motion.RotKeys[0].Frame == 0) {
        const float* v = Motion.RotKeys[0].Value;
        // Value[0] is the angle and Value[1..3] the axis; the angle is negated before the rotation
        // is built.
        W = MatrixMultiply(AxisRotationMatrix({v[1], v[2], v[3]}, -double(v[0])), W);
    }
    if (!Motion.PosKeys.empty() && Motion.PosKeys[0].Frame == 0) {
        const float* v = Motion.PosKeys[0].Value;
        W[12] += v[0];
        W[13] += v[1];
        W[14] += v[2];
    }
}

} // namespace

// A binary search keeps Items sorted, and a name equal up to case is refused, so Add("BARK") after
// "Bark" returns false. An insert shifts the index of every later name.
bool TMaterialList::Add(const QString& Name, const TMaterial& Material) {
    auto it = std::lower_bound(Items.begin(), Items.end(), Name,
                               [](const auto& item, const QString& n) { return LessNoCase(item.first, n); });
    if (it != Items.end() && it->first.compare(Name, Qt::CaseInsensitive) == 0) return false;
    Items.insert(it, {Name, Material});
    return true;
}

// The result is a position in sorted order, not file order, and it stays valid only while no
// further name is added.
int TMaterialList::IndexOf(const QString& Name) const {
    auto it = std::lower_bound(Items.begin(), Items.end(), Name,
                               [](const auto& item, const QString& n) { return LessNoCase(item.first, n); });
    if (it != Items.end() && it->first.compare(Name, Qt::CaseInsensitive) == 0)
        return static_cast<int>(it - Items.begin());
    return -1;
}

bool TNameList::Add(const QString& Name) {
    auto it = std::lower_bound(Items.begin(), Items.end(), Name, LessNoCase);
    if (it != Items.end() && it->compare(Name, Qt::CaseInsensitive) == 0) return false;
    Items.insert(it, Name);
    return true;
}

// The later of the two releases wins, and an unknown mesh release takes the database's: mesh
// NotKnown with database Release2 gives Release2, and both NotKnown give Release3.
TReleaseLevel3DS ModelReleaseLevel(TReleaseLevel3DS MeshRelease, TReleaseLevel3DS DatabaseRelease) {
    TReleaseLevel3DS l = MeshRelease;
    if (l == TReleaseLevel3DS::NotKnown || l < DatabaseRelease) l = DatabaseRelease;
    return l == TReleaseLevel3DS::NotKnown ? TReleaseLevel3DS::Release3 : l;
}

TMaterial DefaultMaterial() { return TMaterial(); }

// Without materials the list holds "Default" alone, so index 0 is the default material; otherwise
// index 0 is the first material in name order, which BuildMesh falls back to for unknown names.
TMaterialList LoadMaterials(const TFile3DS& File) {
    TMaterialList list;
    if (File.Materials.empty()) {
        list.Add("Default", DefaultMaterial());
        return list;
    }
    for (const TMaterial3DS& src : File.Materials) {
        TMaterial m;
        float t = std::fabs(src.Transparency);
        // Opacity is what the transparency leaves.
        float alpha = 1.0f - t;
        m.AmbientColor = ToColor(src.Ambient, alpha);
        m.DiffuseColor = ToColor(src.Diffuse, alpha);
        m.SpecularColor = ToColor(src.Specular, alpha);
        m.EmissionColor = {0, 0, 0, 0};
        // Shininess is scaled to the OpenGL exponent: 0.25 gives 32 and 1 gives 128.
        m.ShininessExponent = Round32(double(src.Shininess) * 128.0);
        // Shading 0 draws outlines only, 1 fills with flat shading, and 2 and above fill with
        // smooth shading.
        m.PolygonMode = src.Shading == 0 ? GL_LINE : GL_FILL;
        m.ShadeModel = src.Shading > 1 ? GL_SMOOTH : GL_FLAT;
        m.TwoSided = src.TwoSided;
        m.TextureFile = src.TextureFile;
        // A shininess of exactly 0 applies the texture in decal mode; any other value uses
        // modulate mode, which multiplies the texture by the lit colour.
        m.TexEnvMode = src.Shininess == 0.0f ? GL_DECAL : GL_MODULATE;
        m.Transparency = t;
        // A second material of the same name is dropped; the first stays.
        list.Add(src.Name, m);
    }
    return list;
}

TModelMesh BuildMesh(TReleaseLevel3DS L, const TMesh3DS& Mesh, const TMaterialList& Materials,
                     QStringList& Messages) {
    TModelMesh m;
    m.Name = Mesh.Name;
    m.Visible = !Mesh.IsHidden;
    const size_t n = Mesh.Vertices.size();
    m.VertexCount = static_cast<int>(n);
    m.Positions.reserve(n);
    for (const TPoint3DS& p : Mesh.Vertices) m.Positions.push_back({p.X, p.Y, p.Z});
    if (!Mesh.TexVerts.empty()) {
        // One pair per vertex; missing pairs are (0, 0), extra ones ignored.
        m.TexCoords.assign(n, TVec2{0, 0});
        for (size_t i = 0; i < n && i < Mesh.TexVerts.size(); ++i)
            m.TexCoords[i] = {Mesh.TexVerts[i].U, Mesh.TexVerts[i].V};
    }
    m.Normals.assign(n, TVec3{0, 0, 0});
    TSplitState s{m, std::vector<std::array<int32_t, 32>>(n), std::vector<bool>(n, false)};

    const bool smooth = !Mesh.SmoothArray.empty();
    std::vector<uint32_t> corners(Mesh.Faces.size() * 3);
    for (size_t f = 0; f < Mesh.Faces.size(); ++f) {
        const TFace3DS& face = Mesh.Faces[f];
        const uint16_t idx[3] = {face.V1, face.V2, face.V3};
        TVec3 a = Sub(m.Positions[idx[0]], m.Positions[idx[1]]);
        TVec3 b = Sub(m.Positions[idx[2]], m.Positions[idx[1]]);
        // Not normalised: larger faces weigh more in a shared normal.
        TVec3 normal = L == TReleaseLevel3DS::Release3 ? Cross(b, a) : Cross(a, b);
        uint32_t word = smooth ? Mesh.SmoothArray[f] : 0;
        // Only the lowest set bit of the smoothing word chooses the group, so a word of 0b0110
        // gives group 1; a word of 0 means no smoothing.
        int g = word ? std::countr_zero(word) : 0;
        for (int k = 0; k < 3; ++k) {
            int v = idx[k];
            int corner = v;
            // For the first face at this vertex, the face claims the vertex, and its group, if
            // any, is recorded as carried by the vertex itself.
            if (!s.Used[v]) {
                m.Normals[v] = normal;
                s.Rows[v].fill(-1);
                if (word) s.Rows[v][g] = v;
                s.Used[v] = true;
            } else if (word && s.Rows[v][g] >= 0) {
                corner = s.Rows[v][g];
                TVec3& sum = m.Normals[corner];
                sum = {sum.X + normal.X, sum.Y + normal.Y, sum.Z + normal.Z};
            } else {
                int w = DuplicateVertex(s, v);
                corner = w;
                m.Normals[w] = normal;
                if (word) {
                    s.Rows[v][g] = w;
                    s.Rows[w][g] = w;
                }
                s.Used[w] = true;
            }
            // Corners hold split indices, so the face groups below address the copies rather than
            // the file's vertex numbers.
            corners[f * 3 + k] = static_cast<uint32_t>(corner);
        }
    }
    // This runs only after all faces are summed; a vertex whose faces have zero area keeps a zero
    // normal.
    for (TVec3& nrm : m.Normals) nrm = Normalize(nrm);

    auto addFace = [&](TFaceGroup& group, size_t f) {
        group.Indices.insert(group.Indices.end(), corners.begin() + f * 3, corners.begin() + f * 3 + 3);
    };
    if (Mesh.MatGroups.empty()) {
        TFaceGroup group;
        for (size_t f = 0; f < Mesh.Faces.size(); ++f) addFace(group, f);
        group.IndexCount = static_cast<int>(group.Indices.size());
        m.Groups.push_back(std::move(group));
    } else {
        // A face named in two groups is drawn twice, a face in none is not drawn, and face numbers
        // past the end are skipped.
        for (const TMatGroup3DS& src : Mesh.MatGroups) {
            TFaceGroup group;
            group.MaterialIndex = Materials.IndexOf(src.MatName);
            if (group.MaterialIndex < 0) {
                Messages << "Material '" + src.MatName + "' not found. Using default material.";
                group.MaterialIndex = 0;
            }
            for (uint16_t f : src.Faces)
                if (f < Mesh.Faces.size()) addFace(group, f);
            group.IndexCount = static_cast<int>(group.Indices.size());
            m.Groups.push_back(std::move(group));
        }
    }
    return m;
}

// bit_width counts the bits up to the highest set one: N = 300 has 9, giving 1 << 8 = 256, and N =
// 256 also gives 256.
int PowerOfTwoBelow(int N) {
    if (N < 1) return 0;
    return 1 << (std::bit_width(static_cast<unsigned>(N)) - 1);
}

int MeshIndexByName(const std::vector<TModelMesh>& Meshes, const QString& Name) {
    // Only the argument is cut at its first ".": "Tree.1" matches a mesh named "tree", while mesh
    // names are compared whole.
    QString base = Name.section('.', 0, 0);
    for (size_t i = 0; i < Meshes.size(); ++i)
        if (Meshes[i].Name.compare(base, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

int MotionIndexByName(const std::vector<TKFMesh3DS>& Motions, const QString& Name) {
    for (size_t i = 0; i < Motions.size(); ++i)
        if (Motions[i].Name.compare(Name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

TMatrix4 IdentityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

TMatrix4 MeshFrameMatrix(const TFile3DS& File, const QString& Name) {
    for (const TMesh3DS& mesh : File.Meshes) {
        if (mesh.Name != Name) continue;
        const float* f = mesh.LocMatrix;
        // Unlike the other lookups, the name must match exactly, case included. LocMatrix holds
        // four rows of three; each row becomes a column, so its last three values land in elements
        // 12 to 14, the translation.
        return {f[0], f[1], f[2], 0, f[3], f[4], f[5], 0, f[6], f[7], f[8], 0, f[9], f[10], f[11], 1};
    }
    return IdentityMatrix();
}

TMatrix4 MotionMatrix(const TFile3DS& File, int Index) {
    const std::vector<TKFMesh3DS>& motions = File.MeshMotions;
    const TKFMesh3DS& motion = motions.at(Index);
    // The inverted frame brings the mesh's stored vertices back into its local space; subtracting
    // the pivot then moves the pivot to the origin before the tracks act.
    TMatrix4 w = MatrixInverse(MeshFrameMatrix(File, motion.Name));
    w[12] -= motion.Pivot.X;
    w[13] -= motion.Pivot.Y;
    w[14] -= motion.Pivot.Z;
    ApplyTracks(motion, w);
    // Parent names may form a cycle: each motion counts once.
    std::set<int> seen{Index};
    // A parent that names a motion already met stops the walk: with A's parent B and B's parent A,
    // A's and then B's tracks apply and the loop ends at A. An unknown parent name also ends it.
    for (int p = MotionIndexByName(motions, motion.Parent); p >= 0 && seen.insert(p).second;
         p = MotionIndexByName(motions, motions[p].Parent))
        ApplyTracks(motions[p], w);
    return w;
}

TMatrix4 ScalingMatrix(float Sx, float Sy, float Sz) {
    TMatrix4 m = IdentityMatrix();
    m[0] = Sx;
    m[5] = Sy;
    m[10] = Sz;
    return m;
}

TMatrix4 AxisRotationMatrix(TVec3 Axis, double Angle) {
    double l = Length(Axis);
    if (l == 0.0) return IdentityMatrix();
    double x = Axis.X / l, y = Axis.Y / l, z = Axis.Z / l;
    double c = std::cos(Angle), s = std::sin(Angle), t = 1.0 - c;
    TMatrix4 m = IdentityMatrix();
    m[0] = float(x * x * t + c);
    m[1] = float(t * x * y + s * z);
    m[2] = float(t * x * z - s * y);
    m[4] = float(t * x * y - s * z);
    m[5] = float(y * y * t + c);
    m[6] = float(t * y * z + s * x);
    m[8] = float(t * x * z + s * y);
    m[9] = float(t * y * z - s * x);
    m[10] = float(z * z * t + c);
    return m;
}

// The matrices are column-major, as in OpenGL: element (row, col) of the result is the sum over k
// of B(row, k) times A(k, col), accumulated in double.
TMatrix4 MatrixMultiply(const TMatrix4& B, const TMatrix4& A) {
    TMatrix4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(B[k * 4 + row]) * A[col * 4 + k];
            r[col * 4 + row] = float(sum);
        }
    return r;
}

TMatrix4 MatrixInverse(const TMatrix4& M) {
    // Element (row r, column c) is M[4 c + r].
    auto at = [&](int r, int c) { return double(M[4 * c + r]); };
    // Determinant of the 3 x 3 minor without row R and column C.
    auto minor = [&](int R, int C) {
        int rs[3], cs[3];
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != R) rs[k++] = i;
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != C) cs[k++] = i;
        return at(rs[0], cs[0]) * (at(rs[1], cs[1]) * at(rs[2], cs[2]) - at(rs[1], cs[2]) * at(rs[2], cs[1])) -
               at(rs[0], cs[1]) * (at(rs[1], cs[0]) * at(rs[2], cs[2]) - at(rs[1], cs[2]) * at(rs[2], cs[0])) +
               at(rs[0], cs[2]) * (at(rs[1], cs[0]) * at(rs[2], cs[1]) - at(rs[1], cs[1]) * at(rs[2], cs[0]));
    };
    double det = 0;
    for (int c = 0; c < 4; ++c) det += ((c % 2) ? -1.0 : 1.0) * at(0, c) * minor(0, c);
    // Written as a negated >= so that a NaN determinant also returns the identity.
    if (!(std::fabs(det) >= 1e-100)) return IdentityMatrix();
    TMatrix4 r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // inverse(row, col) = cofactor(col, row) / det
            double cof = (((row + col) % 2) ? -1.0 : 1.0) * minor(col, row);
            r[4 * col + row] = float(cof / det);
        }
    return r;
}

// An exact path is tried first; otherwise the folder is listed, hidden and system files included,
// and the first name equal up to case wins. A Name rejected by IsBareFileName, or an empty Folder,
// returns empty.
QString FindFileInFolder(const QString& Folder, const QString& Name) {
    if (!IsBareFileName(Name) || Folder.isEmpty()) return QString();
    QDir dir(Folder);
    if (QFileInfo(dir.filePath(Name)).isFile()) return dir.filePath(Name);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(Name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return QString();
}

} // namespace o4
