// Height-file imports and exports: round trips, exact bytes of what is written,
// the formats' edge cases and bad input.
#include "HeightFiles.h"
#include "HeightFilesSupport.h"
#include "Paths.h"
#include "TestEnv.h"
#include "dglerror.h"
#include "heightio.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace o4;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Write(const QString& name, const QByteArray& bytes) { return o4test::WriteFile(name, bytes); }
QString PathOf(const QString& name) { return o4test::ProgramDir() + name; }

// 7 x 5 points at 10 m: heights 100 + 10 c + r, nulls at (1, 1) and (5, 3), a low point of 20.5 at (6, 0).
THeightGrid SampleGrid() {
    THeightGrid g;
    EXPECT_TRUE(CreateNewGrid(g, 7, 5, 10, 10));
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 5; ++r) g.SetHeight(c, r, 100 + 10 * c + r);
    g.SetHeight(1, 1, GRID_NULL_HEIGHT);
    g.SetHeight(5, 3, GRID_NULL_HEIGHT);
    g.SetHeight(6, 0, 20.5);
    g.MaxHeight = 164;
    g.MinHeight = 20.5;
    return g;
}

struct TRecordingReport : IHeightFileReport {
    std::vector<int> Progresses;
    QStringList Status, Detail;
    void Progress(int p) override { Progresses.push_back(p); }
    void StatusText(const QString& t) override { Status << t; }
    void StatusDetail(const QString& t) override { Detail << t; }
};

QByteArray Le16(int16_t v) {
    QByteArray b(2, '\0');
    qToLittleEndian<int16_t>(v, b.data());
    return b;
}
QByteArray LeF(float v) {
    QByteArray b(4, '\0');
    qToLittleEndian<float>(v, b.data());
    return b;
}

} // namespace

// --- Round trips ---------------------------------------------------------------

TEST(HeightFilesRoundTrip, TextKeepsEveryHeightAndNulls) {
    const THeightGrid g = SampleGrid();
    const QString path = PathOf("grid.txt");
    ASSERT_EQ(ExportTxt(path, g), THeightFileResult::Done);
    THeightGrid back;
    CreateNewGrid(back, 7, 5, 1, 1);
    ASSERT_EQ(ImportText(path, back), THeightFileResult::Done);
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 5; ++r) EXPECT_DOUBLE_EQ(back.Height(c, r), g.Height(c, r)) << c << "," << r;
    EXPECT_EQ(back.MaxHeight, 164);
    EXPECT_EQ(back.MinHeight, GRID_MIN_HEIGHT); // a null value lowers the range to -1000
}

TEST(HeightFilesRoundTrip, XyzKeepsSizeSpacingAndNegativeHeights) {
    struct TCase {
        double Spacing;
        double Min; // the range's minimum: Round of the lowest height
    } cases[] = {{10, -3}, {0.5, -3}, {1.49, -3}};
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Spacing);
        THeightGrid g = SampleGrid();
        g.SpacingX = g.SpacingY = t.Spacing;
        g.SetHeight(2, 4, -3);
        g.SetHeight(3, 4, -0.25);
        const QString path = PathOf("grid.xyz");
        ASSERT_EQ(ExportXYZ(path, g), THeightFileResult::Done);
        THeightGrid back;
        ASSERT_EQ(ImportXYZ(path, back, TImportParams{}), THeightFileResult::Done);
        ASSERT_EQ(back.NetSizeX(), 7);
        ASSERT_EQ(back.NetSizeY(), 5);
        EXPECT_EQ(back.SpacingX, t.Spacing);
        for (int c = 0; c < 7; ++c)
            for (int r = 0; r < 5; ++r) EXPECT_DOUBLE_EQ(back.Height(c, r), g.Height(c, r)) << c << "," << r;
        EXPECT_EQ(back.MaxHeight, 164);
        EXPECT_EQ(back.MinHeight, t.Min);
    }
}

TEST(HeightFilesRoundTrip, PgmGivesHeightsAboveTheMinimum) {
    THeightGrid g = SampleGrid();
    g.MinHeight = 0;
    const QString path = PathOf("grid.pgm");
    ASSERT_EQ(ExportPGM(path, g), THeightFileResult::Done);
    THeightGrid back;
    ASSERT_EQ(ImportPGM(path, back, TPGMImportParams{12.5, 7.5}), THeightFileResult::Done);
    ASSERT_EQ(back.NetSizeX(), 7);
    ASSERT_EQ(back.NetSizeY(), 5);
    EXPECT_EQ(back.SpacingX, 12.5);
    EXPECT_EQ(back.SpacingY, 7.5);
    EXPECT_EQ(back.Height(3, 2), 132);
    EXPECT_EQ(back.Height(6, 0), 20);                 // Round(20.5)
    EXPECT_EQ(back.Height(1, 1), 0);                   // null written as the lowest sample
    EXPECT_EQ(back.MaxHeight, 164);
    EXPECT_EQ(back.MinHeight, 0);
    // Other greymap readers take the file: every sample lies within the maximum grey value.
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(7, 5));
    EXPECT_LT(qGray(picture.pixel(1, 1)), qGray(picture.pixel(6, 0)));
}

TEST(HeightFilesRoundTrip, TerragenWithinInt16Resolution) {
    THeightGrid g = SampleGrid();
    const QString path = PathOf("grid.ter");
    ASSERT_EQ(ExportTerragen(path, g), THeightFileResult::Done);
    EXPECT_EQ(g.MinHeight, GRID_NULL_HEIGHT); // the export keeps the recomputed range
    EXPECT_EQ(g.MaxHeight, 164);
    THeightGrid back;
    ASSERT_EQ(ImportTerragen(path, back), THeightFileResult::Done);
    ASSERT_EQ(back.NetSizeX(), 7);
    ASSERT_EQ(back.NetSizeY(), 5);
    EXPECT_EQ(back.SpacingX, 10);
    // -100.1 to 16.4 spacings: base Round(-41.85) = -42, 58.4 spacings either side in
    // 32767 steps: scale Ceil(58.4 * 65536 / 32767) = 117; a height is within half a step.
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 60), 117);
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 62), -42);
    const double halfStep = 117.0 / 65536 * 10 / 2;
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 5; ++r) EXPECT_NEAR(back.Height(c, r), g.Height(c, r), halfStep) << c << "," << r;
}

TEST(HeightFilesRoundTrip, NtfKeepsWholeHeightsOfA401Grid) {
    THeightGrid g;
    CreateNewGrid(g, 401, 401, 50, 50);
    for (int c = 0; c < 401; ++c)
        for (int r = 0; r < 401; ++r) g.SetHeight(c, r, (c * 7 + r * 3) % 4000 - 100);
    g.SetHeight(10, 20, 12.5);
    const QString path = PathOf("grid.ntf");
    ASSERT_EQ(ExportNTF(path, g), THeightFileResult::Done);
    THeightGrid back;
    TImportParams p;
    PrepareImportForNTF(p);
    ASSERT_EQ(ImportNTF(path, back, p), THeightFileResult::Done);
    ASSERT_EQ(back.NetSizeX(), 401);
    EXPECT_EQ(back.SpacingX, 50);
    for (int c = 0; c < 401; c += 13)
        for (int r = 0; r < 401; r += 7) ASSERT_EQ(back.Height(c, r), g.Height(c, r)) << c << "," << r;
    EXPECT_EQ(back.Height(10, 20), 12); // Round halves to even
    EXPECT_EQ(back.MinHeight, -100);
    double highest = 0;
    for (int c = 0; c < 401; ++c)
        for (int r = 0; r < 401; ++r) highest = std::max(highest, std::nearbyint(g.Height(c, r)));
    EXPECT_EQ(back.MaxHeight, highest);
}

TEST(HeightFilesRoundTrip, BmpGreyComesBackInOrder) {
    THeightGrid g = SampleGrid();
    const QString path = PathOf("grid.bmp");
    ASSERT_EQ(ExportBMP(path, g), THeightFileResult::Done);
    THeightGrid back;
    TBMPImportParams p;
    p.MaxHeight = 1000;
    ASSERT_EQ(ImportBMP(path, back, p), THeightFileResult::Done);
    ASSERT_EQ(back.NetSizeX(), 7);
    ASSERT_EQ(back.NetSizeY(), 5);
    // Grey g reads as 1000 - Round(1000 g 65793 / 16777215): brighter is lower.
    EXPECT_EQ(back.Height(6, 0), 1000);   // the minimum: black
    EXPECT_EQ(back.Height(1, 1), 0);      // null: white
    EXPECT_GT(back.Height(2, 2), back.Height(3, 2));
    const int grey = int(std::trunc((132 - 20.5) / (164 - 20.5) * 255));
    EXPECT_EQ(back.Height(3, 2), 1000 - std::nearbyint(1000.0 * grey * 65793 / 16777215));
}

// --- What the exports write --------------------------------------------------------

TEST(HeightFilesWrite, TextIsFixedScientificWithoutLineEnds) {
    THeightGrid g;
    CreateNewGrid(g, 3, 1, 1, 1);
    g.SetHeight(0, 0, 100.0);
    g.SetHeight(1, 0, -0.25);
    g.SetHeight(2, 0, 0);
    const QString path = PathOf("a.txt");
    ASSERT_EQ(ExportTxt(path, g), THeightFileResult::Done);
    EXPECT_EQ(ReadAll(path),
              QByteArray(" 1.00000000000000E+0002 -2.50000000000000E-0001  0.00000000000000E+0000 "));
}

TEST(HeightFilesWrite, XyzHeaderAndPoints) {
    THeightGrid g;
    CreateNewGrid(g, 2, 2, 30, 20);
    g.SetHeight(0, 0, 5);
    g.SetHeight(1, 1, 7.25);
    const QString path = PathOf("a.xyz");
    ASSERT_EQ(ExportXYZ(path, g), THeightFileResult::Done);
    EXPECT_EQ(ReadAll(path), QByteArray("m,0,0,   30.000000,   20.000000,   30.000000,   20.000000,noattr\r\n"
                                        "Exported from Orovale2\r\n0\r\n"
                                        "    0.000000,   20.000000,    5.000000\r\n"
                                        "   30.000000,    0.000000,    7.250000\r\n"));
}

TEST(HeightFilesWrite, PgmMaximumGreyIsRangePlus1000) {
    THeightGrid g;
    CreateNewGrid(g, 3, 2, 1, 1);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) g.SetHeight(c, r, 100.0 * (c + 3 * r));
    g.SetHeight(2, 1, GRID_NULL_HEIGHT);
    g.MinHeight = 0;
    g.MaxHeight = 500;
    const QString path = PathOf("a.pgm");
    ASSERT_EQ(ExportPGM(path, g), THeightFileResult::Done);
    EXPECT_EQ(ReadAll(path), QByteArray("P2\r\n3 2\r\n1500\r\n0 100 200 300 400 0  \r\n")); // null as 0
    // Samples stay within 0 and the maximum grey value.
    g.SetHeight(0, 0, -50);
    g.SetHeight(1, 0, 2000);
    ASSERT_EQ(ExportPGM(path, g), THeightFileResult::Done);
    EXPECT_EQ(ReadAll(path), QByteArray("P2\r\n3 2\r\n1500\r\n0 1500 200 300 400 0  \r\n"));
}

TEST(HeightFilesWrite, BmpIs24BitGreyWithWhiteOutsideTheRange) {
    THeightGrid g;
    CreateNewGrid(g, 3, 2, 1, 1);
    g.SetHeight(0, 0, 0);
    g.SetHeight(1, 0, 50);
    g.SetHeight(2, 0, 100);
    g.SetHeight(0, 1, 150); // above the range
    g.MinHeight = 0;
    g.MaxHeight = 100;
    const QString path = PathOf("a.bmp");
    ASSERT_EQ(ExportBMP(path, g), THeightFileResult::Done);
    const QByteArray bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(qFromLittleEndian<int32_t>(bytes.constData() + 18), 3);
    EXPECT_EQ(qFromLittleEndian<int32_t>(bytes.constData() + 22), 2);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(bytes.constData() + 28), 24);
    const QImage back(path);
    EXPECT_EQ(back.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(back.pixel(1, 0), qRgb(127, 127, 127));
    EXPECT_EQ(back.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(1, 1), qRgb(255, 255, 255)); // null
}

// The C library's numbers for this process in German ("1,5"): the system's
// locale, or one compiled into the program folder when the system has none.
class TGermanProcess {
public:
    TGermanProcess() : m_was(std::setlocale(LC_ALL, nullptr)), m_desktop(QLocale()) {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return;
        const QString folder = PathOf("locales");
        QDir().mkpath(folder);
        QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                           folder + QStringLiteral("/de_DE.UTF-8")});
        qputenv("LOCPATH", QFile::encodeName(folder));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~TGermanProcess() {
        std::setlocale(LC_ALL, m_was.c_str());
        qunsetenv("LOCPATH");
        QLocale::setDefault(m_desktop);
    }
    static bool Active() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    std::string m_was;
    QLocale m_desktop;
};

TEST(HeightFilesWrite, TextFormatsWriteTheSameBytesInAGermanProcess) {
    THeightGrid g = SampleGrid();
    g.SpacingX = g.SpacingY = 12.5;
    g.SetHeight(2, 2, -0.25);
    g.SetHeight(3, 3, 1234.5);
    const std::pair<const char*, std::function<THeightFileResult(const QString&)>> writers[] = {
        {"txt", [&](const QString& p) { return ExportTxt(p, g); }},
        {"xyz", [&](const QString& p) { return ExportXYZ(p, g); }},
        {"dxf", [&](const QString& p) { return ExportDXF(p, g); }},
    };
    std::vector<QByteArray> plain;
    for (const auto& [ext, write] : writers) {
        const QString path = PathOf(QStringLiteral("c.%1").arg(QLatin1String(ext)));
        ASSERT_EQ(write(path), THeightFileResult::Done) << ext;
        plain.push_back(ReadAll(path));
        EXPECT_TRUE(plain.back().contains('.')) << ext;
    }
    TGermanProcess german;
    if (!TGermanProcess::Active()) GTEST_SKIP() << "no German locale can be made here (localedef)";
    for (size_t k = 0; k < std::size(writers); ++k) {
        const QString path = PathOf(QStringLiteral("de.%1").arg(QLatin1String(writers[k].first)));
        ASSERT_EQ(writers[k].second(path), THeightFileResult::Done) << writers[k].first;
        EXPECT_EQ(ReadAll(path), plain[k]) << writers[k].first;
    }
}

TEST(HeightFilesWrite, DxfPolygonMeshEntities) {
    THeightGrid g;
    CreateNewGrid(g, 2, 1, 10, 5);
    g.SetHeight(0, 0, 1.5);
    const QString path = PathOf("a.dxf");
    ASSERT_EQ(ExportDXF(path, g), THeightFileResult::Done);
    const QStringList lines = QString::fromLatin1(ReadAll(path)).split("\r\n");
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
    ASSERT_EQ(int(vertices.size()), m * n);
    auto at = [&](int a, int b) { return vertices[size_t(a * n + b)]; };
    for (int a = 0; a + 1 < m; ++a)
        for (int b = 0; b + 1 < n; ++b) {
            const TVertex face[4] = {at(a, b), at(a, b + 1), at(a + 1, b + 1), at(a + 1, b)};
            for (int k = 0; k < 4; ++k) {
                const TVertex &p = face[k], &q = face[(k + 1) % 4];
                const double dx = std::fabs(p.X - q.X), dy = std::fabs(p.Y - q.Y);
                EXPECT_TRUE((dx == 10 && dy == 0) || (dx == 0 && dy == 5)) << a << "," << b << " edge " << k;
            }
        }
    // Vertex (m, n) is grid column n of row m, the northern row first.
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < n; ++b) EXPECT_EQ(at(a, b).Z, g.Height(b, a)) << a << "," << b;
    EXPECT_GT(at(0, 0).Y, at(1, 0).Y);
}

TEST(HeightFilesWrite, FlatGridsExport) {
    THeightGrid g;
    CreateNewGrid(g, 3, 2, 30, 30);
    SetAllHeights(g, 5);
    g.SetHeight(2, 1, GRID_NULL_HEIGHT);
    g.MaxHeight = g.MinHeight = 5;
    const QString bmp = PathOf("flat.bmp");
    ASSERT_EQ(ExportBMP(bmp, g), THeightFileResult::Done);
    const QImage picture(bmp);
    ASSERT_EQ(picture.size(), QSize(3, 2));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0)); // the one height of the range
    EXPECT_EQ(picture.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(2, 1), qRgb(255, 255, 255)); // null: outside the range
    SetAllHeights(g, 5);
    const QString ter = PathOf("flat.ter");
    ASSERT_EQ(ExportTerragen(ter, g), THeightFileResult::Done);
    THeightGrid back;
    ASSERT_EQ(ImportTerragen(ter, back), THeightFileResult::Done);
    EXPECT_NEAR(back.Height(1, 1), 5, 30.0 / 65536);
}

TEST(HeightFilesWrite, TerragenChunksByteExact) {
    THeightGrid g;
    CreateNewGrid(g, 3, 2, 30, 30);
    // Bottom row first in the file: row 1 then row 0.
    g.SetHeight(0, 0, 0);
    g.SetHeight(1, 0, 300);
    g.SetHeight(2, 0, 600);
    g.SetHeight(0, 1, 150);
    g.SetHeight(1, 1, 450);
    g.SetHeight(2, 1, 30);
    const QString path = PathOf("a.ter");
    ASSERT_EQ(ExportTerragen(path, g), THeightFileResult::Done);
    // 0 to 20 spacings: base 10, scale Ceil(10 * 65536 / 32767) = 21.
    auto v = [](double h) { return int16_t(std::nearbyint((h / 30 - 10) * 65536 / 21)); };
    QByteArray expected = "TERRAGENTERRAIN SIZE" + Le16(1) + "  XPTS" + Le16(3) + "  YPTS" + Le16(2) + "  SCAL" +
                          LeF(30) + LeF(30) + LeF(30) + "ALTW" + Le16(21) + Le16(10);
    for (double h : {150.0, 450.0, 30.0, 0.0, 300.0, 600.0}) expected += Le16(v(h));
    expected += "EOF "; // six values: no padding
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(HeightFilesWrite, TerragenOddCountPads) {
    THeightGrid g;
    CreateNewGrid(g, 257, 257, 30, 30);
    SetAllHeights(g, 100);
    g.SetHeight(0, 0, 0);
    const QString path = PathOf("b.ter");
    ASSERT_EQ(ExportTerragen(path, g), THeightFileResult::Done);
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 20), 256);
    const int data = 16 + 8 + 8 + 8 + 16 + 8;
    ASSERT_EQ(bytes.size(), data + 2 * 257 * 257 + 2 + 4);
    EXPECT_EQ(bytes.right(6), Le16(0) + "EOF ");
    // 0 to 3.33 spacings: base 2, scale Ceil(2 * 65536 / 32767) = 5; 100 m gives
    // Round(1.333 * 65536 / 5) = 17476, 0 m gives Round(-2 * 65536 / 5) = -26214.
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + data), 17476);
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + data + 2 * 257 * 256), -26214); // row 0 comes last
}

TEST(HeightFilesWrite, TerragenRangeTakesTheInt16Span) {
    struct TCase {
        double Low, High, Spacing;
        int16_t Scale, Base;
    } cases[] = {
        {100, 136, 30, 2, 4},        // 36 m: 3.33 to 4.53 spacings around base 4
        {10, 40, 30, 2, 1},          // under two spacings
        {12, 479, 30, 16, 8},        // 467 m
        {0, 4000, 10, 401, 200},     // 400 spacings, 200 either side of the base
        {1000, 5000, 10, 401, 300},  // base in the middle of the range
        {0, 1000, 10, 101, 50},
        {250, 250, 30, 1, 8},        // flat: one level
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.High - t.Low);
        THeightGrid g;
        CreateNewGrid(g, 5, 1, t.Spacing, t.Spacing);
        for (int c = 0; c < 5; ++c) g.SetHeight(c, 0, t.Low + (t.High - t.Low) * c / 4);
        const QString path = PathOf("c.ter");
        ASSERT_EQ(ExportTerragen(path, g), THeightFileResult::Done);
        const QByteArray bytes = ReadAll(path);
        EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 60), t.Scale);
        EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 62), t.Base);
        THeightGrid back;
        ASSERT_EQ(ImportTerragen(path, back), THeightFileResult::Done);
        // Within range / 30000, or the file's finest step of 1 / 65536 spacing for a flat grid.
        const double tolerance = std::max((t.High - t.Low) / 30000, t.Spacing / 65536);
        for (int c = 0; c < 5; ++c) EXPECT_NEAR(back.Height(c, 0), g.Height(c, 0), tolerance) << c;
        if (t.High > t.Low) {
            // The stored values reach at least half of the span on the range's farther side.
            int low = 0, high = 0;
            for (int c = 0; c < 5; ++c) {
                const int16_t v = qFromLittleEndian<int16_t>(bytes.constData() + 64 + 2 * c);
                low = std::min<int>(low, v);
                high = std::max<int>(high, v);
            }
            EXPECT_GE(std::max(-low, high), 16384);
        }
    }
}

TEST(HeightFilesWrite, NtfLayoutForASmallGrid) {
    THeightGrid g;
    CreateNewGrid(g, 3, 2, 50, 50);
    SetAllHeights(g, 7);
    g.SetHeight(0, 1, -12);
    g.SetHeight(1, 1, GRID_NULL_HEIGHT);
    g.SetHeight(2, 1, 12345);
    const QString path = PathOf("a.ntf");
    ASSERT_EQ(ExportNTF(path, g), THeightFileResult::Done);
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    ASSERT_EQ(lines.size(), 42 + 401 * 24 + 1 + 1);
    EXPECT_EQ(lines[0], "01ORDNANCE SURVEY                                       50200V \\\\0%\r");
    EXPECT_EQ(lines[41], "0000000000000000000000000000000000000000000000000000000%\r");
    const QByteArray tail = "000104010001000100011000000000000000010001%\r";
    EXPECT_EQ(lines[42], "51" + QByteArray(24, '0') + "00000000" + tail);
    EXPECT_EQ(lines[43], "00000004011%\r");
    // Grid rows 400 down to 0: missing points as 0000, row 1 and row 0 end the column.
    EXPECT_EQ(lines[44], "00" + QByteArray(19 * 4, '0') + "1%\r");
    EXPECT_EQ(lines[65], "00-0120007" + QByteArray("0%\r"));
    EXPECT_EQ(lines[42 + 24], "51" + QByteArray(24, '0') + "00010001" + tail);
    EXPECT_EQ(lines[42 + 24 + 23], "0000000007" + QByteArray("0%\r"));  // null point
    EXPECT_EQ(lines[42 + 48 + 23], "0099990007" + QByteArray("0%\r"));  // limited to four characters
    EXPECT_EQ(lines[42 + 72 + 23], "0000000000" + QByteArray("0%\r"));  // beyond the grid
    EXPECT_EQ(lines[42 + 401 * 24], "99End Of Transfer Set0%\r");
}

// --- Import edge cases ------------------------------------------------------------

TEST(HeightFilesImport, TextShortFileAndNonNumber) {
    THeightGrid g;
    CreateNewGrid(g, 3, 2, 1, 1);
    g.MaxHeight = 77;
    g.MinHeight = 11;
    ASSERT_EQ(ImportText(Write("short.txt", "5 6\n7"), g), THeightFileResult::Done);
    EXPECT_EQ(g.Height(0, 0), 5);
    EXPECT_EQ(g.Height(2, 0), 7);
    EXPECT_EQ(g.Height(0, 1), GRID_NULL_HEIGHT);
    EXPECT_EQ(g.MaxHeight, 7);
    EXPECT_EQ(g.MinHeight, 5);

    ASSERT_EQ(ImportText(Write("low.txt", "-5000 2"), g), THeightFileResult::Done);
    EXPECT_EQ(g.Height(0, 0), GRID_NULL_HEIGHT); // -5000 becomes -1001
    EXPECT_EQ(g.MinHeight, GRID_MIN_HEIGHT);

    ASSERT_EQ(ImportText(Write("short.txt", "5 6\n7"), g), THeightFileResult::Done);
    {
        // Text that is no number refuses the file: the grid stays as it was.
        TErrorReportRecorder errors;
        const THeightFileResult r = ImportText(Write("bad.txt", "1 2\n x 4"), g);
        EXPECT_EQ(r, THeightFileResult::Failed);
        EXPECT_EQ(r.Texts(), QStringList{QStringLiteral("%1: line 2 holds \"x\", which is no number.").arg(TextInvalidText)});
        EXPECT_TRUE(errors.Has("E1113"));
    }
    EXPECT_EQ(g.Height(0, 0), 5);
    EXPECT_EQ(g.Height(1, 0), 6);
    EXPECT_EQ(g.MaxHeight, 7); // range untouched
    EXPECT_EQ(g.MinHeight, 5);

    ASSERT_EQ(ImportText(Write("empty.txt", " \n"), g), THeightFileResult::Done);
    EXPECT_EQ(g.MaxHeight, 7); // nothing read: the range is not inverted
}

namespace {
QByteArray XyzFile(const QByteArray& unit, const QByteArray& points) {
    return unit + ",0,0,40,40,10,10,noattr\r\nsome text\r\n2\r\n1,first\r\n2,second\r\n" + points;
}
} // namespace

// 16-bit BMPs as ImageMagick writes them: each 5- or 6-bit field spans 0..255,
// so the heights are those of the colours ImageMagick reads (and within one
// colour level of netpbm's): white is 0 and black the maximum height.
TEST(HeightFilesImport, SixteenBitBmpFieldsSpanTheWholeColourRange) {
    const struct {
        const char* File;
        std::vector<uint32_t> Magick; // 0xRRGGBB per pixel, row 0 first
        std::vector<int> Netpbm;      // red, green, blue per pixel
    } cases[] = {
        {"magick_rgb565.bmp",
         {0xFF0000, 0x00FF00, 0x0000FF, 0x7B3C18, 0x081C29, 0xFFFFFF, 0xA5AAA5, 0xA5AAA5, 0xA5AAA5, 0xA5AAA5,
          0xA5AAA5, 0xA5AAA5, 0x525552, 0x525552, 0x525552, 0x525552, 0x525552, 0x525552, 0, 0, 0, 0, 0, 0},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 123, 60, 24, 8, 28, 41, 255, 255, 255, 164, 170, 164, 164, 170, 164,
          164, 170, 164, 164, 170, 164, 164, 170, 164, 164, 170, 164, 82, 85, 82, 82, 85, 82, 82, 85, 82, 82, 85,
          82, 82, 85, 82, 82, 85, 82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"magick_rgb555.bmp",
         {0xFF0000, 0x00FF00, 0x0000FF, 0x7B3918, 0x081829, 0xFFFFFF, 0xA5A5A5, 0xA5A5A5, 0xA5A5A5, 0xA5A5A5,
          0xA5A5A5, 0xA5A5A5, 0x525252, 0x525252, 0x525252, 0x525252, 0x525252, 0x525252, 0, 0, 0, 0, 0, 0},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 123, 57, 24, 8, 24, 41, 255, 255, 255, 164, 164, 164, 164, 164, 164,
          164, 164, 164, 164, 164, 164, 164, 164, 164, 164, 164, 164, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82,
          82, 82, 82, 82, 82, 82, 82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.File);
        QImage picture;
        ASSERT_EQ(LoadHeightPicture(QStringLiteral(O4_FORMATS_DATA) + t.File, picture), THeightFileResult::Done);
        ASSERT_EQ(picture.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const int i = y * 6 + x;
                const QRgb mine = picture.pixel(x, y);
                EXPECT_EQ(mine & 0xFFFFFF, t.Magick[size_t(i)]) << x << "," << y;
                // Netpbm rounds down where ImageMagick repeats the field's bits: one level apart at most.
                const int channels[3] = {qRed(mine), qGreen(mine), qBlue(mine)};
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_LE(std::abs(channels[ch] - t.Netpbm[size_t(3 * i + ch)]), 1) << x << "," << y << " " << ch;
            }
        THeightGrid g;
        ASSERT_EQ(ImportBMP(picture, g, TBMPImportParams{}), THeightFileResult::Done);
        EXPECT_EQ(g.Height(5, 0), 0);    // white
        EXPECT_EQ(g.Height(0, 3), 1000); // black
        EXPECT_EQ(g.Height(0, 0), 1000 - std::nearbyint(1000.0 * 0xFF0000 / 16777215)); // pure red
        EXPECT_EQ(g.MinHeight, 0);
        EXPECT_EQ(g.MaxHeight, 1000);
    }
}

TEST(HeightFilesImport, XyzSampleUnitsAndZeroMaximum) {
    QByteArray points;
    for (int x = 0; x <= 40; x += 10)
        for (int y = 0; y <= 40; y += 10) points += QByteArray::number(x) + "," + QByteArray::number(y) + "," +
                                                    QByteArray::number(x + y / 10) + "\n";
    THeightGrid g;
    TImportParams p;
    p.Sample = 2;
    TRecordingReport rep;
    ASSERT_EQ(ImportXYZ(Write("s.xyz", XyzFile("M", points)), g, p, &rep), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 3);
    ASSERT_EQ(g.NetSizeY(), 3);
    EXPECT_EQ(g.SpacingX, 20);
    EXPECT_EQ(g.Height(1, 2), 20); // x 20, y 0: the southern row
    EXPECT_EQ(g.Height(2, 0), 44); // x 40, y 40
    EXPECT_EQ(rep.Status, QStringList({"Importing XYZ", ""}));
    EXPECT_EQ(rep.Detail, QStringList({"Initializing", ""}));
    EXPECT_EQ(rep.Progresses.back(), 0);

    ASSERT_EQ(ImportXYZ(Write("u.xyz", XyzFile("u", "10,10,2.5\n20,20,-1001\n")), g, TImportParams{}),
              THeightFileResult::Done);
    EXPECT_EQ(g.Height(1, 3), 25);
    EXPECT_EQ(g.Height(2, 2), GRID_NULL_HEIGHT);

    ASSERT_EQ(ImportXYZ(Write("z.xyz", XyzFile("m", "10,10,0\n\n20,20,-5\n")), g, TImportParams{}),
              THeightFileResult::Done);
    EXPECT_EQ(g.MaxHeight, 100);
    EXPECT_EQ(g.MinHeight, -5);
}

TEST(HeightFilesImport, XyzLoadIntoCurrentMap) {
    THeightGrid g;
    CreateNewGrid(g, 4, 4, 10, 10);
    SetAllHeights(g, 3);
    TImportParams p;
    p.AutoSize = false;
    p.Overwrite = false;
    p.XOrigin = 1;
    p.YOrigin = 1;
    ASSERT_EQ(ImportXYZ(Write("l.xyz", XyzFile("i", "0,0,9\n10,0,8\n")), g, p), THeightFileResult::Done);
    EXPECT_EQ(g.NetSizeX(), 4);
    EXPECT_EQ(g.Height(1, 2), 9); // row 4 - 1 - (0 + 1)
    EXPECT_EQ(g.Height(2, 2), 8);
    EXPECT_EQ(g.Height(0, 0), 3);
    p.Overwrite = true;
    p.UseNull = false;
    p.DefaultHeight = 50;
    ASSERT_EQ(ImportXYZ(Write("l2.xyz", XyzFile("i", "")), g, p), THeightFileResult::Done);
    EXPECT_EQ(g.Height(3, 3), 50);
}

TEST(HeightFilesImport, BmpChannelOrders) {
    QImage picture(3, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 255, 255));
    picture.setPixel(1, 0, qRgb(0, 0, 0));
    picture.setPixel(2, 0, qRgb(0, 0, 255));
    struct TCase {
        TChannelOrder Order;
        double Blue;
    } cases[] = {
        {TChannelOrder::RGB, 1000 - std::nearbyint(1000.0 * 255 / 16777215)},
        {TChannelOrder::BGR, 1000 - std::nearbyint(1000.0 * 16711680 / 16777215)},
        {TChannelOrder::GBR, 1000 - std::nearbyint(1000.0 * 65280 / 16777215)},
        {TChannelOrder::None, 1000},
    };
    for (const TCase& t : cases) {
        THeightGrid g;
        TBMPImportParams p;
        p.Order = t.Order;
        ASSERT_EQ(ImportBMP(picture, g, p), THeightFileResult::Done);
        EXPECT_EQ(g.Height(0, 0), t.Order == TChannelOrder::None ? 1000 : 0);
        EXPECT_EQ(g.Height(1, 0), 1000);
        EXPECT_EQ(g.Height(2, 0), t.Blue) << int(t.Order);
        EXPECT_EQ(g.SpacingX, 0.1);
    }
}

TEST(HeightFilesImport, PgmWithCommentAndRefusals) {
    THeightGrid g;
    ASSERT_EQ(ImportPGM(Write("c.pgm", "P2\n# made by hand\n2 2\n255\n1 2\n3 -2000\n"), g, TPGMImportParams{}),
              THeightFileResult::Done);
    EXPECT_EQ(g.Height(1, 0), 2);
    EXPECT_EQ(g.Height(1, 1), GRID_MIN_HEIGHT);
    EXPECT_EQ(g.SpacingX, 30);
    // The header's numbers may share the magic number's line, as netpbm allows.
    struct TCase {
        QByteArray File;
        int Columns, Rows;
        double Last;
    } cases[] = {
        {"P2 3 2 9\n1 2 3\n4 5 6\n", 3, 2, 6},
        {"P2 2 1\n255 7 8\n", 2, 1, 8},
        {"P2 3 1 9 1 2 3\n", 3, 1, 3},
        {"P2 # 5 5\n2 1\n255\n7 8\n", 2, 1, 8},
        {"P2 plain\n2 1\n255\n7 8\n", 2, 1, 8},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.File.toStdString());
        THeightGrid h;
        ASSERT_EQ(ImportPGM(Write("one.pgm", t.File), h, TPGMImportParams{}), THeightFileResult::Done);
        ASSERT_EQ(h.NetSizeX(), t.Columns);
        ASSERT_EQ(h.NetSizeY(), t.Rows);
        EXPECT_EQ(h.Height(t.Columns - 1, t.Rows - 1), t.Last);
    }
}

TEST(HeightFilesImport, TerragenSizeOnlyAnd257Grid) {
    QByteArray file = "TERRAGENTERRAIN SIZE" + Le16(256) + "  XPTS" + Le16(99) + "  ALTW" + Le16(1) + Le16(0);
    // Only XPTS given: both sides follow SIZE.
    for (int i = 0; i < 257 * 257; ++i) file += Le16(int16_t(i % 300 - 150));
    THeightGrid g;
    TRecordingReport rep;
    ASSERT_EQ(ImportTerragen(Write("s.ter", file), g, &rep), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 257);
    ASSERT_EQ(g.NetSizeY(), 257);
    EXPECT_EQ(g.SpacingX, 30);
    // v * 1 / 65536 * 30: the first file row is the bottom row.
    EXPECT_DOUBLE_EQ(g.Height(0, 256), -150.0 / 65536 * 30);
    EXPECT_DOUBLE_EQ(g.Height(1, 256), -149.0 / 65536 * 30);
    EXPECT_DOUBLE_EQ(g.MaxHeight, 149.0 / 65536 * 30);
    EXPECT_EQ(rep.Progresses.back(), 0);
}

TEST(HeightFilesImport, TerragenUnknownChunksArePassedOver) {
    QByteArray file = "TERRAGENTERRAIN JUNKSIZE" + Le16(1) + "  SCAL" + LeF(5) + LeF(1) + LeF(1) + "CRAD" + LeF(1) +
                      "CRVM" + QByteArray(4, '\0') + "ALTW" + Le16(2) + Le16(3);
    for (int16_t v : {0, 32767, -32768, 100}) file += Le16(v);
    THeightGrid g;
    ASSERT_EQ(ImportTerragen(Write("j.ter", file), g), THeightFileResult::Done);
    EXPECT_EQ(g.SpacingX, 5);
    EXPECT_DOUBLE_EQ(g.Height(0, 1), 3 * 5.0);
    EXPECT_DOUBLE_EQ(g.Height(1, 1), (3 + 32767 * 2 / 65536.0) * 5);
    EXPECT_DOUBLE_EQ(g.Height(0, 0), (3 - 32768 * 2 / 65536.0) * 5);
}

namespace {
// A 401-column NTF file: every height of column c at position p is c * 10 + p (as four digits).
QByteArray NtfFile(const std::function<QByteArray(int, int)>& field = {}) {
    QByteArray f = "01HEADER%\r\n02MORE%\r\n";
    for (int c = 1; c <= 401; ++c) {
        f += "51COLUMN%\r\n00SECOND%\r\n";
        int p = 0;
        for (int rec = 0; rec < 22; ++rec) {
            f += "00";
            for (int k = 0; k < (rec < 21 ? 19 : 2); ++k) {
                ++p;
                char text[8];
                std::snprintf(text, sizeof text, "%04d", (c * 10 + p) % 10000);
                f += field ? field(c, p) : QByteArray(text);
            }
            f += rec < 21 ? "1%\r\n" : "0%\r\n";
        }
    }
    return f + "99End Of Transfer Set0%\r\n";
}
} // namespace

TEST(HeightFilesImport, NtfSampleTwoKeepsOddPositions) {
    THeightGrid g;
    TImportParams p;
    PrepareImportForNTF(p);
    p.Sample = 2;
    ASSERT_EQ(ImportNTF(Write("s.ntf", NtfFile()), g, p), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 201);
    ASSERT_EQ(g.NetSizeY(), 201);
    EXPECT_EQ(g.SpacingX, 100);
    // Column 1 position 1 lands bottom left; column 3 position 3 one up and one right.
    EXPECT_EQ(g.Height(0, 200), 11);
    EXPECT_EQ(g.Height(1, 199), 33);
    EXPECT_EQ(g.Height(200, 0), (401 * 10 + 401) % 10000);
}

TEST(HeightFilesImport, NtfFieldValuesAndOffsets) {
    THeightGrid g;
    TImportParams p;
    ASSERT_EQ(ImportNTF(Write("v.ntf", NtfFile([](int c, int p) -> QByteArray {
                            if (c == 1 && p == 1) return "0123";
                            if (c == 1 && p == 2) return "-999";
                            if (c == 2 && p == 1) return " -12";
                            return "0000";
                        })),
                        g, p),
              THeightFileResult::Done);
    EXPECT_EQ(g.Height(0, 400), 123);
    EXPECT_EQ(g.Height(0, 399), -999);
    EXPECT_EQ(g.Height(1, 400), -12);
    EXPECT_EQ(g.MaxHeight, 123);
    EXPECT_EQ(g.MinHeight, -999);

    TImportParams q;
    q.AutoSize = false;
    q.XOffset = 1;
    q.Overwrite = true;
    q.DefaultHeight = 5;
    CreateNewGrid(g, 3, 3, 50, 50);
    ASSERT_EQ(ImportNTF(Write("o.ntf", NtfFile()), g, q), THeightFileResult::Done);
    EXPECT_EQ(g.Height(0, 2), 21); // column 2 position 1
    EXPECT_EQ(g.Height(2, 0), 43);
    EXPECT_EQ(g.MaxHeight, 43);
}

namespace {
// A USGS DEM as the standard lays it out: a 1024-byte A record, then one B
// record per profile, its elevations in 6-character fields, 146 in the
// record's first 1024-byte block and 170 in each further block. LineEnds ends
// each block with a line end in place of its padding.
struct TUsgsProfile {
    double X, Y;
    std::vector<int> Values;
    double Datum = 0;
    int ColumnID = 0; // 0: the profile's place in the file, from 1
};
struct TUsgsLayout {
    double Dx = 30, Dy = 30, Dz = 1;
    int PlanimetricUnits = 2, ElevationUnits = 2;
    double Latitude = 0; // the corners' second coordinate
    bool LineEnds = false;
};
QByteArray Real24(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%24.15E", v);
    QByteArray s(t);
    s.replace('E', 'D');
    return s;
}
QByteArray Real12(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%12.6E", v);
    return QByteArray(t);
}
QByteArray Int6(int v) { return QByteArray::number(v).rightJustified(6); }
QByteArray UsgsFile(const std::vector<TUsgsProfile>& profiles, const TUsgsLayout& l = {}) {
    auto block = [&](QByteArray b) { return l.LineEnds ? b + "\n" : b.leftJustified(1024, ' '); };
    QByteArray a = QByteArray("test quadrangle").leftJustified(144, ' ');
    a += Int6(1) + Int6(1) + Int6(l.PlanimetricUnits == 3 ? 0 : 1) + Int6(10);
    for (int i = 0; i < 15; ++i) a += Real24(0);
    a += Int6(l.PlanimetricUnits) + Int6(l.ElevationUnits) + Int6(4);
    for (int i = 0; i < 4; ++i) a += Real24(profiles[0].X) + Real24(l.Latitude);
    a += Real24(0) + Real24(1000) + Real24(0) + Int6(0);
    a += Real12(l.Dx) + Real12(l.Dy) + Real12(l.Dz);
    a += Int6(1) + Int6(int(profiles.size()));
    QByteArray f = block(a);
    for (size_t c = 0; c < profiles.size(); ++c) {
        const TUsgsProfile& p = profiles[c];
        QByteArray b = Int6(1) + Int6(p.ColumnID ? p.ColumnID : int(c) + 1) + Int6(int(p.Values.size())) + Int6(1);
        b += Real24(p.X) + Real24(p.Y) + Real24(p.Datum) + Real24(0) + Real24(0);
        size_t e = 0;
        for (; e < p.Values.size() && e < 146; ++e) b += Int6(p.Values[e]);
        f += block(b);
        while (e < p.Values.size()) {
            QByteArray more;
            for (size_t k = 0; k < 170 && e < p.Values.size(); ++k, ++e) more += Int6(p.Values[e]);
            f += block(more);
        }
    }
    return f;
}
// Columns x rows profiles at 30 m from (500000, 4100000), elevation e of profile c = Height(c, e).
std::vector<TUsgsProfile> UsgsGrid(int columns, int rows, const std::function<int(int, int)>& height) {
    std::vector<TUsgsProfile> profiles;
    for (int c = 0; c < columns; ++c) {
        TUsgsProfile p{500000.0 + 30 * c, 4100000, {}};
        for (int e = 0; e < rows; ++e) p.Values.push_back(height(c, e));
        profiles.push_back(p);
    }
    return profiles;
}
} // namespace

TEST(HeightFilesImport, UsgsProfileLengths) {
    auto plain = [](int c, int e) { return c * 1000 + e; };
    // Coastal heights of -1 and -2 and voids: values like any other, read by their place.
    auto coastal = [](int c, int e) { return e % 7 == 0 ? -1 : e % 7 == 1 ? -2 : e % 11 == 3 ? -32767 : c * 1000 + e; };
    struct TCase {
        const char* Name;
        int Columns, Rows;
        std::function<int(int, int)> Height;
        bool LineEnds;
    } cases[] = {
        {"65 x 49", 65, 49, plain, false},
        {"5 x 463", 5, 463, plain, true},
        {"5 x 463, -1 and -2", 5, 463, coastal, false},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        THeightGrid g;
        TRecordingReport rep;
        TUsgsLayout layout;
        layout.LineEnds = t.LineEnds;
        const QByteArray file = UsgsFile(UsgsGrid(t.Columns, t.Rows, t.Height), layout);
        ASSERT_EQ(ImportDEM5(Write("s.dem", file), g, TImportParams{}, &rep), THeightFileResult::Done);
        ASSERT_EQ(g.NetSizeX(), t.Columns);
        ASSERT_EQ(g.NetSizeY(), t.Rows);
        EXPECT_EQ(g.SpacingX, 30);
        EXPECT_EQ(g.SpacingY, 30);
        double lowest = 1e9, highest = -1e9;
        int wrong = 0;
        for (int c = 0; c < t.Columns; ++c)
            for (int e = 0; e < t.Rows; ++e) {
                const int v = t.Height(c, e);
                const double expected = v == -32767 ? GRID_NULL_HEIGHT : v;
                // The first elevation is the southernmost: the bottom row.
                if (g.Height(c, t.Rows - 1 - e) != expected) ++wrong;
                if (v != -32767) {
                    lowest = std::min(lowest, expected);
                    highest = std::max(highest, expected);
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(g.MaxHeight, highest);
        EXPECT_EQ(g.MinHeight, lowest); // from the data, not from 0
        EXPECT_EQ(rep.Status, QStringList({"Importing USGS DEM", ""}));
        EXPECT_EQ(rep.Detail, QStringList({"Initializing", "Reading data", ""}));
    }
}

TEST(HeightFilesImport, UsgsPlacesProfilesByTheirCoordinates) {
    // A quadrangle's edge: the second profile starts two rows further north and is shorter.
    std::vector<TUsgsProfile> profiles = UsgsGrid(3, 6, [](int c, int e) { return 10 * c + e; });
    profiles[1].Y += 2 * 30;
    profiles[1].Values = {500, 501, 502};
    profiles[2].Datum = 100; // elevations above the profile's datum
    TUsgsLayout feet;
    feet.Dz = 0.5;
    feet.ElevationUnits = 1;
    THeightGrid g;
    ASSERT_EQ(ImportUSGSDEM(Write("q.dem", UsgsFile(profiles, feet)), g, TImportParams{}), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 3);
    ASSERT_EQ(g.NetSizeY(), 6);
    EXPECT_DOUBLE_EQ(g.Height(0, 5), 0);
    EXPECT_DOUBLE_EQ(g.Height(0, 0), 5 * 0.5 * 0.3048);
    EXPECT_EQ(g.Height(1, 5), GRID_NULL_HEIGHT);
    EXPECT_DOUBLE_EQ(g.Height(1, 3), 500 * 0.5 * 0.3048);
    EXPECT_DOUBLE_EQ(g.Height(1, 1), 502 * 0.5 * 0.3048);
    EXPECT_EQ(g.Height(1, 0), GRID_NULL_HEIGHT);
    EXPECT_DOUBLE_EQ(g.Height(2, 5), (100 + 20 * 0.5) * 0.3048);

    // Every second point from the second column, loaded into the current map at an origin.
    THeightGrid current;
    CreateNewGrid(current, 4, 4, 1, 1);
    SetAllHeights(current, 7);
    TImportParams p;
    p.AutoSize = false;
    p.Overwrite = false;
    p.Sample = 2;
    p.XOffset = 1;
    p.XOrigin = 1;
    p.YOrigin = 1;
    ASSERT_EQ(ImportUSGSDEM(Write("q2.dem", UsgsFile(UsgsGrid(3, 6, [](int c, int e) { return 10 * c + e; }))),
                            current, p),
              THeightFileResult::Done);
    EXPECT_EQ(current.NetSizeX(), 4);
    EXPECT_EQ(current.Height(1, 1), 15); // file column 1, file row 0 (the north: elevation 5)
    EXPECT_EQ(current.Height(1, 2), 13);
    EXPECT_EQ(current.Height(1, 3), 11);
    EXPECT_EQ(current.Height(2, 1), 7); // file column 3 does not exist
    EXPECT_EQ(current.Height(0, 0), 7);
}

TEST(HeightFilesImport, UsgsGeographicFile) {
    TUsgsLayout seconds;
    seconds.PlanimetricUnits = 3;
    seconds.Dx = seconds.Dy = 3;
    seconds.Latitude = 60 * 3600;
    std::vector<TUsgsProfile> profiles;
    for (int c = 0; c < 4; ++c) profiles.push_back({-400000.0 + 3 * c, 60 * 3600.0, {c, c + 1, c + 2}});
    THeightGrid g;
    ASSERT_EQ(ImportUSGSDEM(Write("d.dem", UsgsFile(profiles, seconds)), g, TImportParams{}), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 4);
    ASSERT_EQ(g.NetSizeY(), 3);
    EXPECT_NEAR(g.SpacingY, 92.6, 1e-9);
    EXPECT_NEAR(g.SpacingX, 92.76 / 2, 1e-9); // cosine of 60 degrees north
    EXPECT_EQ(g.Height(3, 0), 5);
}

// Older 1-degree files give every profile the same x: the column ids, or the
// file order where the ids repeat too, tell the columns apart.
TEST(HeightFilesImport, UsgsProfilesOfOneXKeepTheirColumns) {
    TUsgsLayout seconds;
    seconds.PlanimetricUnits = 3;
    seconds.Dx = seconds.Dy = 3;
    seconds.Latitude = 42 * 3600;
    struct TCase {
        const char* Name;
        std::vector<int> Ids;
        std::vector<int> Columns; // the grid column of each profile
    } cases[] = {
        {"ids 1 and 2", {1, 2}, {0, 1}},
        {"ids in reverse", {2, 1}, {1, 0}},
        {"ids repeated", {1, 1, 1}, {0, 1, 2}},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        std::vector<TUsgsProfile> profiles;
        for (size_t c = 0; c < t.Ids.size(); ++c) {
            TUsgsProfile p{72003, 42 * 3600.0, {}};
            for (int e = 0; e < 1201; ++e) p.Values.push_back(int(c) * 10000 + e);
            p.ColumnID = t.Ids[c];
            profiles.push_back(p);
        }
        THeightGrid g;
        const THeightFileResult r = ImportDEM5(Write("one-x.dem", UsgsFile(profiles, seconds)), g, TImportParams{});
        ASSERT_EQ(r, THeightFileResult::Done);
        EXPECT_TRUE(r.Messages.empty()) << r.Texts().join('|').toStdString();
        ASSERT_EQ(g.NetSizeX(), int(t.Ids.size()));
        ASSERT_EQ(g.NetSizeY(), 1201);
        int wrong = 0;
        for (size_t c = 0; c < t.Ids.size(); ++c)
            for (int e = 0; e < 1201; ++e)
                if (g.Height(t.Columns[c], 1200 - e) != int(c) * 10000 + e) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// A file of the chosen type that is damaged names the cause; only a file that
// is not of the type is told to be imported as another.
TEST(HeightFilesBadInput, ADamagedUsgsFileNamesTheCause) {
    const QByteArray dem = UsgsFile(UsgsGrid(5, 20, [](int c, int e) { return c + e; }));
    const QString damaged = QString::fromLatin1(UsgsDamagedText) + ": ";
    const struct {
        const char* Name;
        QByteArray Bytes;
        QString Box;
        bool Advice;
    } cases[] = {
        {"cut inside a profile", dem.left(2048 + 200), damaged + "the file ends inside profile 2 of 5.", false},
        {"cut between profiles", dem.left(1024 * 4), damaged + "the file ends before profile 4 of 5.", false},
        {"a letter", dem.left(1024 + 150) + "x" + dem.mid(1024 + 151),
         damaged + "\"x\" stands where a number belongs in profile 1 of 5.", false},
        {"no resolution", dem.left(816) + Real12(0) + dem.mid(828), damaged + "its header gives no spatial resolution.",
         false},
        {"a height text file", "1 2 3\n4 5 6\n", QString::fromLatin1(UsgsInvalidText), true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        THeightGrid g;
        CreateNewGrid(g, 3, 2, 4, 4);
        SetAllHeights(g, 9);
        TErrorReportRecorder errors;
        const THeightFileResult r = ImportDEM5(Write("damaged.dem", t.Bytes), g, TImportParams{});
        EXPECT_EQ(r, THeightFileResult::Failed);
        ASSERT_EQ(r.Messages.size(), 1u);
        EXPECT_EQ(r.Messages[0].Text, t.Box);
        EXPECT_EQ(r.Messages[0].NotOfType, t.Advice);
        EXPECT_TRUE(errors.Has("E1120"));
        EXPECT_EQ(g.NetSizeX(), 3);
        EXPECT_EQ(g.Height(2, 1), 9);
    }
}

// A DEM that GDAL wrote from a grid of known heights reads back as that grid.
TEST(HeightFilesImport, UsgsFileWrittenByGdal) {
    const QString data = QStringLiteral(O4_FORMATS_DATA);
    const QList<QByteArray> grid = ReadAll(data + "gdal_utm.asc").split('\n');
    ASSERT_GT(grid.size(), 10);
    THeightGrid g;
    ASSERT_EQ(ImportDEM5(data + "gdal_utm.dem", g, TImportParams{}), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 7);
    ASSERT_EQ(g.NetSizeY(), 5);
    EXPECT_EQ(g.SpacingX, 30);
    for (int r = 0; r < 5; ++r) {
        const QList<QByteArray> row = grid[6 + r].simplified().split(' ');
        ASSERT_EQ(row.size(), 7);
        for (int c = 0; c < 7; ++c) EXPECT_EQ(g.Height(c, r), row[c].toDouble()) << c << "," << r;
    }
    EXPECT_EQ(g.MinHeight, -25);
    EXPECT_EQ(g.MaxHeight, 1234);
}

namespace {
// A Vista DEM of Columns x Rows written by the library, height (c, r) = 10 r + c with row 0 first.
QByteArray VistaFile(int columns, int rows) {
    std::vector<std::vector<int16_t>> heights(size_t(rows), std::vector<int16_t>(size_t(columns), 0));
    std::vector<const int16_t*> pointers;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) heights[size_t(r)][size_t(c)] = int16_t(10 * r + c);
        pointers.push_back(heights[size_t(r)].data());
    }
    const QString path = PathOf("made.dem");
    COLORMAP colours[256] = {};
    EXPECT_EQ(SAVE_DEM(QFile::encodeName(path).constData(), pointers.data(), columns, rows, colours), 1);
    return ReadAll(path);
}
} // namespace

TEST(HeightFilesImport, VistaproDemPlacedByItsOwnWidth) {
    struct TCase {
        int Columns, Rows;
    } cases[] = {{100, 80}, {258, 258}, {3, 1}};
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Columns);
        THeightGrid g;
        ASSERT_EQ(ImportVistaDEM(Write("v.dem", VistaFile(t.Columns, t.Rows)), g), THeightFileResult::Done);
        ASSERT_EQ(g.NetSizeX(), t.Columns);
        ASSERT_EQ(g.NetSizeY(), t.Rows);
        EXPECT_EQ(g.SpacingX, 30);
        int wrong = 0;
        for (int r = 0; r < t.Rows; ++r)
            for (int c = 0; c < t.Columns; ++c)
                if (g.Height(c, t.Rows - 1 - r) != 10 * r + c) ++wrong; // the file's first row at the bottom
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(g.MinHeight, 0);
        EXPECT_EQ(g.MaxHeight, 10 * (t.Rows - 1) + t.Columns - 1);
    }
    EXPECT_FALSE(QFile::exists(JoinFolderFile(PrivateTempDir(), QStringLiteral("~dem.tmp"))));
}

TEST(HeightFilesWrite, VistaproExportReadsBack) {
    THeightGrid g;
    CreateNewGrid(g, 258, 258, 30, 30);
    for (int c = 0; c < 258; ++c)
        for (int r = 0; r < 258; ++r) g.SetHeight(c, r, (c * 7 + r * 3) % 500 - 20);
    const QString path = PathOf("e.dem");
    QByteArray header(2048, '\0');
    header.replace(0, 14, "Vista DEM File");
    ASSERT_EQ(ExportVista(path, g, header), THeightFileResult::Done);
    EXPECT_EQ(ReadAll(path).left(2048), header);
    THeightGrid back;
    ASSERT_EQ(ImportVistaDEM(path, back), THeightFileResult::Done);
    for (int c = 0; c < 258; c += 17)
        for (int r = 0; r < 258; r += 13) EXPECT_EQ(back.Height(c, 257 - r), g.Height(c, r)) << c << "," << r;
}

// A Terragen file that GDAL wrote from the same grid: its base, scale and row order.
TEST(HeightFilesImport, TerragenFileWrittenByGdal) {
    const QString data = QStringLiteral(O4_FORMATS_DATA);
    const QList<QByteArray> grid = ReadAll(data + "gdal_utm.asc").split('\n');
    THeightGrid g;
    ASSERT_EQ(ImportTerragen(data + "gdal.ter", g), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 7);
    ASSERT_EQ(g.NetSizeY(), 5);
    EXPECT_EQ(g.SpacingX, 30);
    for (int r = 0; r < 5; ++r) {
        const QList<QByteArray> row = grid[6 + r].simplified().split(' ');
        for (int c = 0; c < 7; ++c) EXPECT_NEAR(g.Height(c, r), row[c].toDouble(), 0.05) << c << "," << r;
    }
}

// --- Dialog logic ------------------------------------------------------------------

TEST(HeightFilesDialogs, ImportFormEnablingAndPreparation) {
    TImportParams p;
    TImportFormEnabling e = ImportFormEnabling(p);
    EXPECT_FALSE(e.Origin || e.DefaultHeight || e.Overwrite || e.UseNull);
    p.AutoSize = false;
    e = ImportFormEnabling(p);
    EXPECT_TRUE(e.Origin && e.Overwrite && e.UseNull);
    EXPECT_FALSE(e.DefaultHeight);
    p.UseNull = false;
    EXPECT_TRUE(ImportFormEnabling(p).DefaultHeight);
    p.Sample = 7;
    PrepareImportForDEM(p);
    EXPECT_FALSE(p.AutoSize);
    EXPECT_EQ(p.Sample, 1);
    p.Sample = 3;
    PrepareImportForNTF(p);
    EXPECT_TRUE(p.AutoSize);
    EXPECT_EQ(p.Sample, 1);
    TImportParams wild;
    wild.Sample = 0;
    wild.XOffset = -4;
    wild.YOrigin = 500000;
    wild = LimitImportParams(wild);
    EXPECT_EQ(wild.Sample, 1);
    EXPECT_EQ(wild.XOffset, 0);
    EXPECT_EQ(wild.YOrigin, 99999);
}

// --- Bad input and failed writes -------------------------------------------------------

namespace {
struct TBadCase {
    const char* Name;
    QByteArray Bytes;
    std::function<THeightFileResult(const QString&, THeightGrid&)> Import;
    THeightFileStatus Result;
    QString Box;       // the message shown, empty for none
    const char* Code;  // the failure reported, empty for none
};

THeightFileResult Xyz(const QString& f, THeightGrid& g) { return ImportXYZ(f, g, TImportParams{}); }
// What a refusal of an x,y,z file's header says the header holds.
const QString XyzHeaderHelp =
    "the first three lines must be the header of an Orovale2 xyz file: the unit letter (m, i or u), the extent "
    "x0, y0, x1, y1, the point spacing dx, dy and an attribute flag, separated by commas "
    "(\"m,0,0,900,600,30,30,noattr\"), then a line of any text, then the number of attribute lines";
THeightFileResult Pgm(const QString& f, THeightGrid& g) { return ImportPGM(f, g, TPGMImportParams{}); }
THeightFileResult Ter(const QString& f, THeightGrid& g) { return ImportTerragen(f, g); }
THeightFileResult Ntf(const QString& f, THeightGrid& g) { return ImportNTF(f, g, TImportParams{}); }
THeightFileResult Dem(const QString& f, THeightGrid& g) { return ImportDEM5(f, g, TImportParams{}); }
THeightFileResult Bmp(const QString& f, THeightGrid& g) { return ImportBMP(f, g, TBMPImportParams{}); }
THeightFileResult Vista(const QString& f, THeightGrid& g) { return ImportVistaDEM(f, g); }
THeightFileResult Txt(const QString& f, THeightGrid& g) { return ImportText(f, g); }

// An uncompressed one-colour BMP of Width x Height.
QByteArray BmpBytes(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "BMP");
    return bytes;
}
} // namespace

TEST(HeightFilesBadInput, EveryReaderRefusesCleanly) {
    const QByteArray head = "TERRAGENTERRAIN ";
    const QString xyzBox = XyzInvalidText, terBox = TerragenInvalidText;
    const QString ntfBox = NtfInvalidText, demBox = UsgsInvalidText, openBox = FileOpenErrorText;
    auto demDamaged = [](const char* cause) { return QStringLiteral("%1: %2.").arg(UsgsDamagedText, cause); };
    auto cause = [](const char* text, const QString& what) { return QStringLiteral("%1: %2.").arg(text, what); };
    const QString sizeGrid = cause(MapSizeInvalidText, "the extent and spacing of its first line give no grid");
    auto xyzHeader = [&](const char* what) { return cause(XyzInvalidText, QStringLiteral("%1: %2").arg(what, XyzHeaderHelp)); };
    const QString binaryPgm = "E0055 This greymap is binary (P5): only plain (P2) greymaps can be imported. Make a "
                              "plain copy with netpbm and import that:\npnmtopnm -plain \"bad.bin\" > "
                              "\"bad-plain.pgm\"";
    auto pgmValue = [&](int n) { return cause(MapSizeInvalidText, QStringLiteral("value %1 of 4 is missing or no whole number").arg(n)); };
    const QString terNoHeights = cause(TerragenDamagedText, "the file ends before its heights (no ALTW chunk)");
    const QString vistaBox = VistaInvalidText;
    const QByteArray dem = UsgsFile(UsgsGrid(5, 20, [](int c, int e) { return c + e; }));
    std::vector<TUsgsProfile> farProfiles = UsgsGrid(2, 3, [](int, int) { return 1; });
    farProfiles[1].X = 1e12;
    const QByteArray vista = VistaFile(20, 10);
    QByteArray hugeBmp = "BM" + QByteArray(12, '\0');
    qToLittleEndian<int32_t>(54, hugeBmp.data() + 10);
    {
        QByteArray info(40, '\0');
        qToLittleEndian<int32_t>(40, info.data());
        qToLittleEndian<int32_t>(100000, info.data() + 4);
        qToLittleEndian<int32_t>(100000, info.data() + 8);
        qToLittleEndian<uint16_t>(1, info.data() + 12);
        qToLittleEndian<uint16_t>(24, info.data() + 14);
        hugeBmp += info;
    }
    const QByteArray pictureBmp = BmpBytes(201, 199);
    const TBadCase cases[] = {
        {"xyz empty", "", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz unit", "q,0,0,10,10,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz missing field", "m,0,0,10,10,1,1\n\n0\n", Xyz, THeightFileResult::Failed,
         xyzHeader("line 1 holds 7 of the 8 fields of the header"), "E1118"},
        {"xyz bad number", "m,0,zz,10,10,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed,
         xyzHeader("field 3 of line 1, \"zz\", is no number"), "E1118"},
        {"xyz zero step", "m,0,0,10,10,0,1,n\n\n0\n", Xyz, THeightFileResult::Failed,
         xyzHeader("the point spacing of line 1 is not above 0"), "E1118"},
        {"xyz huge map", "m,0,0,1e9,1e9,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed, sizeGrid, "E1118"},
        {"xyz reversed", "m,10,0,0,10,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed, sizeGrid, "E1118"},
        {"xyz attributes", "m,0,0,10,10,1,1,a\n\n3\n1,a\nb\n", Xyz, THeightFileResult::Failed,
         cause(XyzInvalidText, "line 5 does not start with a whole number and a comma"), "E1118"},
        {"xyz short attributes", "m,0,0,10,10,1,1,a\n\n99999999\n1,a\n", Xyz, THeightFileResult::Failed,
         cause(XyzInvalidText, "the file ends before attribute line 2 of 99999999"),
         "E1118"},
        {"xyz short point", "m,0,0,10,10,1,1,n\n\n0\n1,2\n", Xyz, THeightFileResult::Failed,
         cause(XyzInvalidText, "line 4 holds no x,y,z point"), "E1118"},
        {"xyz nan point", "m,0,0,10,10,1,1,n\n\n0\n1,2,nan\n", Xyz, THeightFileResult::Failed,
         cause(XyzInvalidText, "line 4: \"nan\" is no number"), "E1118"},
        {"xyz far point", "m,0,0,10,10,1,1,n\n\n0\n1e300,2,5\n", Xyz, THeightFileResult::Done, "", ""},
        {"pgm P5", "P5\n2 2\n255\n", Pgm, THeightFileResult::Refused, binaryPgm, ""},
        {"pgm huge", "P2\n100000 100000\n255\n", Pgm, THeightFileResult::Refused,
         cause(MapSizeInvalidText, "its size of 100000 x 100000 points gives no grid"), "E1108"},
        {"pgm zero", "P2\n0 0\n255\n", Pgm, THeightFileResult::Refused,
         cause(MapSizeInvalidText, "its size of 0 x 0 points gives no grid"), "E1108"},
        {"pgm short", "P2\n2 2\n255\n1 2 3", Pgm, THeightFileResult::Refused, pgmValue(4), ""},
        {"pgm real", "P2\n2 2\n255\n1 2.5 3 4", Pgm, THeightFileResult::Refused, pgmValue(2), ""},
        {"pgm overflow", "P2\n2 2\n255\n1 99999999999 3 4", Pgm, THeightFileResult::Refused, pgmValue(2), ""},
        {"ter empty", "", Ter, THeightFileResult::Refused, terBox, ""},
        {"ter magic", "TERRAGENTERRAINX", Ter, THeightFileResult::Refused, terBox, ""},
        {"ter no ALTW", head + "SIZE" + Le16(4) + "  ", Ter, THeightFileResult::Refused, terNoHeights, ""},
        {"ter no SIZE", head + "ALTW" + Le16(1) + Le16(0), Ter, THeightFileResult::Refused,
         cause(TerragenDamagedText, "it has no SIZE chunk"), ""},
        {"ter short SIZE", head + "SIZE" + QByteArray(1, '\1'), Ter, THeightFileResult::Refused,
         cause(TerragenDamagedText, "the file ends inside its SIZE chunk"), ""},
        {"ter short marker", head + "SI", Ter, THeightFileResult::Refused, terNoHeights, ""},
        {"ter short data", head + "SIZE" + Le16(2) + "  ALTW" + Le16(1) + Le16(0) + Le16(5), Ter,
         THeightFileResult::Refused, cause(TerragenDamagedText, "the file ends inside height row 1 of 3"), ""},
        {"ter huge", head + "XPTS" + Le16(32767) + "  YPTS" + Le16(32767) + "  SIZE" + Le16(32766) + "  ALTW" +
                         Le16(1) + Le16(0),
         Ter, THeightFileResult::Failed, QString::fromLatin1(TooManyPointsText), "E1108"},
        {"ter above the limit", head + "XPTS" + Le16(2002) + "  YPTS" + Le16(2001) + "  SIZE" + Le16(2001) +
                                    "  ALTW" + Le16(1) + Le16(0),
         Ter, THeightFileResult::Failed, QString::fromLatin1(TooManyPointsText), "E1108"},
        {"ter negative", head + "XPTS" + Le16(-3) + "  YPTS" + Le16(2) + "  SIZE" + Le16(1) + "  ALTW" + Le16(1) +
                             Le16(0) + QByteArray(8, '\0'),
         Ter, THeightFileResult::Done, "", ""}, // a negative side counts as missing: 2 x 2 from SIZE
        {"ter zero", head + "XPTS" + Le16(0) + "  YPTS" + Le16(2) + "  SIZE" + Le16(2) + "  ALTW" + Le16(1) + Le16(0),
         Ter, THeightFileResult::Failed, "", "E1108"},
        {"ter nan scale", head + "SIZE" + Le16(1) + "  SCAL" + LeF(NAN) + LeF(1) + LeF(1) + "ALTW" + Le16(1) + Le16(0),
         Ter, THeightFileResult::Refused, cause(TerragenDamagedText, "its SCAL chunk gives no positive scale"), ""},
        {"ntf empty", "", Ntf, THeightFileResult::Failed, ntfBox, "E1117"},
        {"ntf no columns", "01A%\n02B%\n", Ntf, THeightFileResult::Failed,
         cause(NtfDamagedText, "the file ends before its first grid column"), "E1117"},
        {"ntf truncated", NtfFile().left(5000), Ntf, THeightFileResult::Failed,
         cause(NtfDamagedText, "the file ends inside grid column 3 of 401"), "E1117"},
        {"ntf letters", NtfFile([](int, int) { return QByteArray("12ab"); }), Ntf, THeightFileResult::Failed,
         cause(NtfDamagedText, "line 5 holds \"12ab\" where height 1 of grid column 1 belongs"), "E1117"},
        {"dem empty", "", Dem, THeightFileResult::Failed, demBox, "E1120"},
        {"dem truncated", dem.left(3000), Dem, THeightFileResult::Failed,
         demDamaged("the file ends before profile 3 of 5"), "E1120"},
        {"dem letters", dem.left(1024 + 150) + "x" + dem.mid(1024 + 151), Dem, THeightFileResult::Failed,
         demDamaged("\"x\" stands where a number belongs in profile 1 of 5"), "E1120"},
        {"dem huge count", dem.left(1024 + 12) + "999999" + dem.mid(1024 + 18), Dem, THeightFileResult::Failed,
         demDamaged("a field is no whole number in profile 1 of 5"), "E1120"},
        {"dem huge columns", dem.left(858) + "999999" + dem.mid(864), Dem, THeightFileResult::Failed,
         demDamaged("the file ends before profile 6 of 999999"), "E1120"},
        {"dem no resolution", dem.left(816) + Real12(0) + dem.mid(828), Dem, THeightFileResult::Failed,
         demDamaged("its header gives no spatial resolution"), "E1120"},
        {"dem far profile", UsgsFile(farProfiles), Dem, THeightFileResult::Failed,
         demDamaged("the profiles' coordinates lie too far apart to be placed"), "E1120"},
        {"dem no profiles", dem.left(858) + "     0" + dem.mid(864), Dem, THeightFileResult::Failed,
         demDamaged("its header counts no profiles"), "E1120"},
        {"dem short header", dem.left(500), Dem, THeightFileResult::Failed, demBox, "E1120"},
        {"bmp garbage", "BMxxxx", Bmp, THeightFileResult::Failed, openBox, "E1115"},
        {"bmp huge", hugeBmp, Bmp, THeightFileResult::Failed,
         cause(BmpDamagedText, "the file holds 54 of the 30000000054 bytes its header gives"), "E1115"},
        {"bmp cut short", pictureBmp.left(pictureBmp.size() / 3), Bmp, THeightFileResult::Failed,
         cause(BmpDamagedText, QStringLiteral("the file holds %1 of the %2 bytes its header gives")
                                   .arg(pictureBmp.size() / 3)
                                   .arg(pictureBmp.size())), "E1115"},
        {"vista not a dem", "Vista DEM Filf" + QByteArray(3000, '\0'), Vista, THeightFileResult::Failed, vistaBox,
         "E1119"},
        {"vista truncated", vista.left(2100), Vista, THeightFileResult::Failed,
         cause(VistaDamagedText, "the file ends inside height row 8 of 10"), "E1119"},
    };
    for (const TBadCase& t : cases) {
        SCOPED_TRACE(t.Name);
        THeightGrid g;
        CreateNewGrid(g, 3, 2, 4, 4);
        SetAllHeights(g, 9);
        g.MaxHeight = g.MinHeight = 9;
        TErrorReportRecorder errors;
        const QString path = Write("bad.bin", t.Bytes);
        const THeightFileResult r = t.Import(path, g);
        EXPECT_EQ(r, t.Result);
        EXPECT_EQ(r.Texts(), t.Box.isEmpty() ? QStringList() : QStringList{t.Box});
        if (*t.Code) EXPECT_TRUE(errors.Has(t.Code));
        else EXPECT_TRUE(errors.Reports().empty());
        // A file that cannot be read leaves the grid and its range as they were.
        if (t.Result != THeightFileResult::Done) {
            EXPECT_EQ(g.NetSizeX(), 3);
            EXPECT_EQ(g.NetSizeY(), 2);
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 2; ++r) EXPECT_EQ(g.Height(c, r), 9);
            EXPECT_EQ(g.MaxHeight, 9);
            EXPECT_EQ(g.MinHeight, 9);
        }
    }
}

// Headers whose pixels would need more bytes than any file can hold are
// refused on their size, before the decoder sees them.
TEST(HeightFilesBadInput, BmpHeaderOfAnImpossibleSizeIsRefused) {
    struct TCase {
        const char* Name;
        int32_t Width, Height;
        uint16_t Bits;
    } cases[] = {
        {"huge width and height", 1701017701, 1869182064, 32},
        {"huge width, lowest height", 1701017701, std::numeric_limits<int32_t>::min(), 32},
        {"widest, 24 bits", std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 24},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray bmp = "BM" + QByteArray(12, '\0');
        qToLittleEndian<int32_t>(54, bmp.data() + 10);
        QByteArray info(40, '\0');
        qToLittleEndian<int32_t>(40, info.data());
        qToLittleEndian<int32_t>(c.Width, info.data() + 4);
        qToLittleEndian<int32_t>(c.Height, info.data() + 8);
        qToLittleEndian<uint16_t>(1, info.data() + 12);
        qToLittleEndian<uint16_t>(c.Bits, info.data() + 14);
        bmp += info + QByteArray(64, '\x55');
        THeightGrid g;
        CreateNewGrid(g, 3, 2, 4, 4);
        TErrorReportRecorder errors;
        const THeightFileResult r = Bmp(Write("impossible.bmp", bmp), g);
        EXPECT_EQ(r, THeightFileResult::Failed);
        EXPECT_EQ(r.Texts(),
                  QStringList{QStringLiteral("%1: its header gives a picture larger than any file can hold.")
                                  .arg(QLatin1String(BmpDamagedText))});
        ASSERT_EQ(errors.Reports().size(), 1u);
        EXPECT_EQ(errors.Reports()[0].Code, "E1115");
        EXPECT_TRUE(errors.Reports()[0].Description.contains("larger than any file can hold"))
            << errors.Reports()[0].Description.toStdString();
        EXPECT_EQ(g.NetSizeX(), 3);
        EXPECT_EQ(g.NetSizeY(), 2);
    }
}

// A file of the chosen type that is damaged or cut short names the cause, and
// so do other programs' files that no file type reads; only a file that is
// not of the type is told to be imported as another.
TEST(HeightFilesBadInput, ADamagedFileOfTheChosenTypeNamesTheCause) {
    auto damaged = [](const char* text, const QString& cause) { return QStringLiteral("%1: %2.").arg(text, cause); };
    const QString data = QStringLiteral(O4_FORMATS_DATA);
    const QByteArray ntf = NtfFile();
    const int ntfHead = 20, ntfColumn = 1758; // bytes of the two header records and of one grid column
    const QByteArray ter = "TERRAGENTERRAIN ";
    const QByteArray vista = VistaFile(20, 10); // 2048 header bytes, then rows of 7 bytes
    QByteArray vistaGarbled = vista;
    vistaGarbled[2048 + 2] = char(0x7F); // a literal run longer than its row
    const QByteArray bmp = BmpBytes(201, 199);
    const QByteArray bmpCut = bmp.left(bmp.size() / 3);
    const struct {
        const char* Name;
        const char* Type;
        std::function<THeightFileResult(const QString&, THeightGrid&)> Import;
        QByteArray Bytes;
        QString Box; // the whole box, or the start of a box with the advice
        bool Advice;
    } cases[] = {
        {"ntf cut inside a column", "ntf", Ntf, ntf.left(5000),
         damaged(NtfDamagedText, "the file ends inside grid column 3 of 401"), false},
        {"ntf cut between columns", "ntf", Ntf, ntf.left(ntfHead + 2 * ntfColumn),
         damaged(NtfDamagedText, "the file ends before grid column 3 of 401"), false},
        {"ntf header only", "ntf", Ntf, ntf.left(ntfHead),
         damaged(NtfDamagedText, "the file ends before its first grid column"), false},
        {"ntf letters", "ntf", Ntf, NtfFile([](int, int) { return QByteArray("12ab"); }),
         damaged(NtfDamagedText, "line 5 holds \"12ab\" where height 1 of grid column 1 belongs"), false},
        {"ntf of text", "ntf", Ntf, "1 2 3\n4 5 6\n", NtfInvalidText, true},
        {"ter no ALTW", "ter", Ter, ter + "SIZE" + Le16(4) + "  ",
         damaged(TerragenDamagedText, "the file ends before its heights (no ALTW chunk)"), false},
        {"ter no SIZE", "ter", Ter, ter + "ALTW" + Le16(1) + Le16(0), damaged(TerragenDamagedText, "it has no SIZE chunk"),
         false},
        {"ter short SIZE", "ter", Ter, ter + "SIZE" + QByteArray(1, '\1'),
         damaged(TerragenDamagedText, "the file ends inside its SIZE chunk"), false},
        {"ter short heights", "ter", Ter, ter + "SIZE" + Le16(2) + "  ALTW" + Le16(1) + Le16(0) + Le16(5),
         damaged(TerragenDamagedText, "the file ends inside height row 1 of 3"), false},
        {"ter nan scale", "ter", Ter, ter + "SIZE" + Le16(1) + "  SCAL" + LeF(NAN) + LeF(1) + LeF(1) + "ALTW" + Le16(1) + Le16(0),
         damaged(TerragenDamagedText, "its SCAL chunk gives no positive scale"), false},
        {"ter of text", "ter", Ter, "TERRAGENTERRAINX", TerragenInvalidText, true},
        {"vista cut inside a row", "dem", Vista, vista.left(2048 + 7 * 7 + 3),
         damaged(VistaDamagedText, "the file ends inside height row 8 of 10"), false},
        {"vista cut between rows", "dem", Vista, vista.left(2048 + 2 * 7),
         damaged(VistaDamagedText, "the file ends before height row 3 of 10"), false},
        {"vista cut in the header", "dem", Vista, vista.left(1000),
         damaged(VistaDamagedText, "the file ends inside its header"), false},
        {"vista garbled row", "dem", Vista, vistaGarbled, damaged(VistaDamagedText, "its height rows cannot be decoded"),
         false},
        {"vista too large", "dem", Vista, VistaFile(300, 2),
         "This Vistapro DEM file holds 300 x 2 heights; at most 258 x 258 can be imported.", false},
        {"vista of text", "dem", Vista, "Vista DEM Filf" + QByteArray(3000, '\0'), VistaInvalidText, true},
        {"pgm short", "pgm", Pgm, "P2\n2 2\n255\n1 2 3",
         damaged(MapSizeInvalidText, "value 4 of 4 is missing or no whole number"), false},
        {"pgm real", "pgm", Pgm, "P2\n2 2\n255\n1 2.5 3 4",
         damaged(MapSizeInvalidText, "value 2 of 4 is missing or no whole number"), false},
        {"pgm no size", "pgm", Pgm, "P2\n", damaged(MapSizeInvalidText, "its width and height are not two whole numbers"),
         false},
        {"pgm zero", "pgm", Pgm, "P2\n0 0\n255\n", damaged(MapSizeInvalidText, "its size of 0 x 0 points gives no grid"),
         false},
        {"pgm P5", "pgm", Pgm, "P5\n2 2\n255\n",
         "E0055 This greymap is binary (P5): only plain (P2) greymaps can be imported. Make a plain copy with "
         "netpbm and import that:\npnmtopnm -plain \"damaged.pgm\" > \"damaged-plain.pgm\"",
         false},
        {"pgm of a pixmap", "pgm", Pgm, "P6\n2 2\n255\n", MapSizeInvalidText, true},
        {"xyz short point", "xyz", Xyz, "m,0,0,10,10,1,1,n\n\n0\n1,2\n",
         damaged(XyzInvalidText, "line 4 holds no x,y,z point"), false},
        {"xyz nan point", "xyz", Xyz, "m,0,0,10,10,1,1,n\n\n0\n1,2,5\n1,2,nan\n",
         damaged(XyzInvalidText, "line 5: \"nan\" is no number"), false},
        {"xyz attribute", "xyz", Xyz, "m,0,0,10,10,1,1,a\n\n3\n1,a\nb\n",
         damaged(XyzInvalidText, "line 5 does not start with a whole number and a comma"), false},
        {"xyz short attributes", "xyz", Xyz, "m,0,0,10,10,1,1,a\n\n99\n1,a\n",
         damaged(XyzInvalidText, "the file ends before attribute line 2 of 99"), false},
        {"xyz no count", "xyz", Xyz, "m,0,0,10,10,1,1,n\n", damaged(XyzInvalidText, "the file ends before its second line"),
         false},
        {"xyz reversed", "xyz", Xyz, "m,10,0,0,10,1,1,n\n\n0\n",
         damaged(MapSizeInvalidText, "the extent and spacing of its first line give no grid"), false},
        {"xyz unit", "xyz", Xyz, "q,0,0,10,10,1,1,n\n\n0\n", XyzInvalidText, true},
        {"bmp cut short", "bmp", Bmp, bmpCut,
         damaged(BmpDamagedText,
                 QStringLiteral("the file holds %1 of the %2 bytes its header gives").arg(bmpCut.size()).arg(bmp.size())),
         false},
        {"bmp of text", "bmp", Bmp, "BMxxxx", FileOpenErrorText, true},
        // Other programs' files that no file type reads: the way on, not another type.
        {"netpbm's binary greymap", "pgm", Pgm, ReadAll(data + "netpbm_ramp.pgm"),
         "E0055 This greymap is binary (P5): only plain (P2) greymaps can be imported. Make a plain copy with "
         "netpbm and import that:\npnmtopnm -plain \"damaged.pgm\" > \"damaged-plain.pgm\"",
         false},
        {"GDAL's xyz", "xyz", Xyz, ReadAll(data + "gdal_utm.xyz"),
         damaged(XyzInvalidText, QStringLiteral("line 1 holds \"500015 4099985 -25\", not the header: %1").arg(XyzHeaderHelp)),
         false},
        {"gdal2xyz's xyz", "xyz", Xyz, ReadAll(data + "gdal2xyz.xyz"),
         damaged(XyzInvalidText,
                 QStringLiteral("line 1 holds \"500015.000 4099985.000 -25\", not the header: %1").arg(XyzHeaderHelp)),
         false},
        {"numpy's text with commas", "txt", Txt, ReadAll(data + "numpy_comma.txt"),
         damaged(TextInvalidText, "line 1 holds \"1.000000000000000000e+02,1.1050000000000\", but heights are "
                                  "separated by blanks or line ends, not by commas, and take \".\" as their decimal "
                                  "point"),
         false},
        {"numpy's text with a header", "txt", Txt, ReadAll(data + "numpy_header.txt"),
         damaged(TextInvalidText,
                 "line 1 starts with \"#\", but the file holds heights only, without comment or header lines"),
         false},
        {"txt of a terragen file", "txt", Txt, ReadAll(data + "gdal.ter"), TextInvalidText, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        THeightGrid g;
        CreateNewGrid(g, 3, 2, 4, 4);
        SetAllHeights(g, 9);
        TErrorReportRecorder errors;
        const THeightFileResult r = t.Import(Write(QStringLiteral("damaged.") + t.Type, t.Bytes), g);
        EXPECT_NE(r, THeightFileResult::Done);
        ASSERT_EQ(r.Messages.size(), 1u);
        EXPECT_EQ(r.Messages[0].Text.toStdString(), t.Box.toStdString());
        EXPECT_EQ(r.Messages[0].NotOfType, t.Advice);
        EXPECT_EQ(g.NetSizeX(), 3);
        EXPECT_EQ(g.Height(2, 1), 9);
    }
}

TEST(HeightFilesBadInput, MissingFilesFollowEachFormatsConvention) {
    const QString missing = PathOf("no/such.file");
    THeightGrid g;
    CreateNewGrid(g, 2, 2, 1, 1);
    TErrorReportRecorder errors;
    const THeightFileResult results[] = {ImportText(missing, g), ImportTerragen(missing, g),
                                         ImportNTF(missing, g, TImportParams{}), ImportDEM5(missing, g, TImportParams{})};
    EXPECT_EQ(results[0], THeightFileResult::Failed);
    EXPECT_EQ(results[1], THeightFileResult::Refused);
    EXPECT_EQ(results[2], THeightFileResult::Failed);
    EXPECT_EQ(results[3], THeightFileResult::Failed);
    EXPECT_EQ(g.NetSizeX(), 2); // no grid is made for a file that cannot be opened
    EXPECT_TRUE(errors.Has("E1113"));
    EXPECT_TRUE(errors.Has("E1117"));
    EXPECT_TRUE(errors.Has("E1120"));
    for (const THeightFileResult& r : results) EXPECT_EQ(r.Texts(), QStringList{FileOpenErrorText});
    // Terragen's is a plain message, as it always was; the others error boxes.
    EXPECT_EQ(results[1].Messages[0].Kind, THeightFileMessage::Plain);
    EXPECT_EQ(results[0].Messages[0].Kind, THeightFileMessage::Error);
}

TEST(HeightFilesBadInput, FailedExportsLeaveNoFile) {
    THeightGrid flat;
    CreateNewGrid(flat, 3, 3, 10, 10);
    SetAllHeights(flat, 5);
    flat.MaxHeight = flat.MinHeight = 5;
    THeightGrid wide;
    CreateNewGrid(wide, 40000, 1, 10, 10);
    struct TCase {
        const char* Name;
        std::function<THeightFileResult(const QString&)> Export;
        const char* Code;
    } cases[] = {
        {"ter wide", [&](const QString& f) { return ExportTerragen(f, wide); }, "E1159"},
        {"txt folder", [&](const QString&) { return ExportTxt(PathOf("none/a.txt"), flat); }, "E1123"},
        {"xyz folder", [&](const QString&) { return ExportXYZ(PathOf("none/a.xyz"), flat); }, "E1126"},
        {"pgm folder", [&](const QString&) { return ExportPGM(PathOf("none/a.pgm"), flat); }, "E1125"},
        {"dxf folder", [&](const QString&) { return ExportDXF(PathOf("none/a.dxf"), flat); }, "E1128"},
        {"ntf folder", [&](const QString&) { return ExportNTF(PathOf("none/a.ntf"), flat); }, "E1129"},
        {"bmp folder", [&](const QString&) { return ExportBMP(PathOf("none/a.bmp"), flat); }, "E1124"},
        {"vista folder", [&](const QString&) { return ExportVista(PathOf("none/a.dem"), flat, QByteArray(2048, 0)); },
         "E1127"},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        const QString path = Write("keep.out", "old contents");
        TErrorReportRecorder errors;
        EXPECT_EQ(t.Export(path), THeightFileResult::Failed);
        EXPECT_TRUE(errors.Has(t.Code));
        EXPECT_EQ(ReadAll(path), QByteArray("old contents")); // the previous file stays whole
    }
    const THeightFileResult refused = ExportTerragen(PathOf("none/a.ter"), flat);
    EXPECT_EQ(refused, THeightFileResult::Refused);
    EXPECT_EQ(refused.Texts(), QStringList{WriteErrorText});
    EXPECT_FALSE(QFileInfo::exists(PathOf("none")));
}

// A sound file of more points than a grid may hold says so, in every format.
TEST(HeightFilesBadInput, OverThePointLimitEveryFormatSaysTooManyPoints) {
    struct TLimit {
        int64_t Old = heightfiles::ImportPointLimit();
        ~TLimit() { heightfiles::ImportPointLimit() = Old; }
    } restore;
    heightfiles::ImportPointLimit() = 99; // every file below holds 100 points
    const QByteArray bmp = BmpBytes(10, 10);
    const QByteArray ter = "TERRAGENTERRAIN XPTS" + Le16(10) + "  YPTS" + Le16(10) + "  SIZE" + Le16(9) + "  ALTW" +
                           Le16(1) + Le16(0) + QByteArray(200, '\0') + "EOF ";
    const struct {
        const char* Name;
        QByteArray Bytes;
        std::function<THeightFileResult(const QString&, THeightGrid&)> Import;
    } cases[] = {
        {"usgs dem", UsgsFile(UsgsGrid(5, 20, [](int c, int e) { return c + e; })), Dem},
        {"bmp", bmp, Bmp},
        {"terragen", ter, Ter},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Name);
        THeightGrid g;
        CreateNewGrid(g, 3, 2, 4, 4);
        SetAllHeights(g, 9);
        const THeightFileResult r = t.Import(Write("big.bin", t.Bytes), g);
        EXPECT_NE(r, THeightFileResult::Done);
        EXPECT_EQ(r.Texts(), QStringList{QString::fromLatin1(TooManyPointsText)});
        EXPECT_EQ(g.NetSizeX(), 3);
        EXPECT_EQ(g.Height(2, 1), 9);
    }
}
