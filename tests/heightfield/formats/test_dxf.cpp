// The DXF export: one polygon mesh whose faces join grid neighbours only.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

// A 2 by 1 grid with spacings 10 and 5 and one height set. The whole file is compared line by
// line: a group code line, then its value line.
TEST(HeightFilesWrite, DxfPolygonMeshEntities) {
    THeightGrid g;
    CreateNewGrid(g, 2, 1, 10, 5);
    g.SetHeight(0, 0, 1.5);
    const QString path = PathOf("a.dxf");
    ASSERT_EQ(ExportDXF(path, g), THeightFileResult::Done);
    // Lines end in CR LF, and the file's final CR LF leaves the empty last entry in the expected
    // list.
    const QStringList lines = QString::fromLatin1(ReadAll(path)).split("\r\n");
    // On the POLYLINE, 70 = 16 marks a 3D polygon mesh, 71 and 72 give M = 1 row and N = 2
    // columns, and 66 = 1 says vertices follow. Each VERTEX carries 70 = 64, the mesh vertex flag.
    // The unset point is written with Z -1001.00, and every value is right-aligned with two
    // decimals.
    const QStringList expected = {
        " 0", "SECTION", " 2", "ENTITIES", " 0", "POLYLINE", " 8", "0", " 66", "     1", " 10", "0", " 20", "0",
        " 30", "0", " 70", "     16", " 71", "    1", " 72", "    2",
        " 0", "VERTEX", " 8", "0", " 10", "  -10.00", " 20", "    2.50", " 30", "    1.50", " 70", "    64",
        " 0", "VERTEX", " 8", "0", " 10", "    0.00", " 20", "    2.50", " 30", "-1001.00", " 70", "    64",
        " 0", "SEQEND", " 8", "0", " 0", "ENDSEC", " 0", "EOF", ""};
    EXPECT_EQ(lines, expected);
}

// The mesh as another DXF reader rebuilds it: M from group 71, N from 72, vertex
// (m, n) the entry m * N + n, each face joining (m, n), (m, n + 1), (m + 1, n + 1), (m + 1, n).
TEST(HeightFilesWrite, DxfMeshFacesJoinOnlyGridNeighbours) {
    // The grid has 4 columns and 3 rows with spacings 10 and 5, so a true neighbour lies exactly
    // 10 away along X or 5 away along Y.
    THeightGrid g;
    CreateNewGrid(g, 4, 3, 10, 5);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) g.SetHeight(c, r, 10 * c + r);
    const QString path = PathOf("mesh.dxf");
    ASSERT_EQ(ExportDXF(path, g), THeightFileResult::Done);
    const QStringList lines = QString::fromLatin1(ReadAll(path)).split("\r\n");
    int m = 0, n = 0;
    struct TVertex {
        double X, Y, Z;
    };
    std::vector<TVertex> vertices;
    // Scans consecutive lines as code and value. At each VERTEX it reads codes 10, 20 and 30 from
    // the pairs after it until the next group code 0.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString code = lines[i].trimmed(), value = lines[i + 1].trimmed();
        if (code == "71") m = value.toInt();
        if (code == "72") n = value.toInt();
        if (code == "0" && value == "VERTEX") {
            TVertex v{};
            for (int k = i + 2; k + 1 < lines.size() && lines[k].trimmed() != "0"; k += 2) {
                const QString c = lines[k].trimmed();
                const double value = lines[k + 1].toDouble();
                if (c == "10") v.X = value;
                else if (c == "20") v.Y = value;
                else if (c == "30") v.Z = value;
            }
            vertices.push_back(v);
        }
    }
    ASSERT_EQ(m, 3);
    ASSERT_EQ(n, 4);
    // 3 rows times 4 columns must give 12 vertices, one per grid point.
    ASSERT_EQ(int(vertices.size()), m * n);
    auto at = [&](int a, int b) { return vertices[size_t(a * n + b)]; };
    for (int a = 0; a + 1 < m; ++a)
        for (int b = 0; b + 1 < n; ++b) {
            const TVertex face[4] = {at(a, b), at(a, b + 1), at(a + 1, b + 1), at(a + 1, b)};
            for (int k = 0; k < 4; ++k) {
                const TVertex &p = face[k], &q = face[(k + 1) % 4];
                const double dx = std::fabs(p.X - q.X), dy = std::fabs(p.Y - q.Y);
                // Each of a face's four edges must be a single grid step, never a diagonal or a
                // jump across a row.
                EXPECT_TRUE((dx == 10 && dy == 0) || (dx == 0 && dy == 5)) << a << "," << b << " edge " << k;
            }
        }
    // Vertex (m, n) is grid column n of row m, the northern row first.
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < n; ++b) EXPECT_EQ(at(a, b).Z, g.Height(b, a)) << a << "," << b;
    // Y falls from row 0 to row 1, so row 0 lies furthest north.
    EXPECT_GT(at(0, 0).Y, at(1, 0).Y);
}
