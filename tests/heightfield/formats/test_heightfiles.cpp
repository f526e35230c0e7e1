// Height-file imports and exports: round trips, exact bytes of what is written,
// the formats' edge cases and bad input.
#include "Dialogs.h"
#include "HeightFiles.h"
#include "HeightFilesSupport.h"
#include "Importdlg.h"
#include "TestEnv.h"
#include "dglerror.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRadioButton>
#include <QSpinBox>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

TEST(HeightFilesRoundTrip, XyzReproducesSizeAndDropsNullAndNegative) {
    THeightGrid g = SampleGrid();
    g.SetHeight(2, 4, -3);
    const QString path = PathOf("grid.xyz");
    ASSERT_EQ(ExportXYZ(path, g), THeightFileResult::Done);
    THeightGrid back;
    TImportParams p;
    ASSERT_EQ(ImportXYZ(path, back, p), THeightFileResult::Done);
    ASSERT_EQ(back.NetSizeX(), 7);
    ASSERT_EQ(back.NetSizeY(), 5);
    EXPECT_EQ(back.SpacingX, 10);
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 5; ++r) {
            const double h = g.Height(c, r);
            EXPECT_DOUBLE_EQ(back.Height(c, r), h >= 0 ? h : GRID_NULL_HEIGHT) << c << "," << r;
        }
    EXPECT_EQ(back.MaxHeight, 164);
    EXPECT_EQ(back.MinHeight, 20); // Round(20.5), halves to even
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
    EXPECT_EQ(back.Height(1, 1), GRID_MIN_HEIGHT);     // null written as -1001, read as -1000
    EXPECT_EQ(back.MaxHeight, 164);
    EXPECT_EQ(back.MinHeight, GRID_MIN_HEIGHT);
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
    // Base Trunc((164 - 1001) / 20) = -41, scale Trunc(65536 / 116.5) + 21 = 583: one step is 583 / 65536 * 10 m.
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 60), 583);
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 62), -41);
    const double step = 583.0 / 65536 * 10;
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 5; ++r) EXPECT_NEAR(back.Height(c, r), g.Height(c, r), step) << c << "," << r;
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
    EXPECT_EQ(ReadAll(path), QByteArray("P2\r\n3 2\r\n1500\r\n0 100 200 300 400 -1001  \r\n"));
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
    // Base = Trunc(600 / 60) = 10; scale = Trunc(65536 / 20) + 60 + 1 = 3337.
    auto v = [](double h) { return int16_t(std::trunc((h / 30 - 10) * 65536 / 3337)); };
    QByteArray expected = "TERRAGENTERRAIN SIZE" + Le16(1) + "  XPTS" + Le16(3) + "  YPTS" + Le16(2) + "  SCAL" +
                          LeF(30) + LeF(30) + LeF(30) + "ALTW" + Le16(3337) + Le16(10);
    for (double h : {150.0, 450.0, 30.0, 0.0, 300.0, 600.0}) expected += Le16(v(h));
    expected += "EOF "; // six values: no padding
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(HeightFilesWrite, TerragenOddCountPadsAndClampsValues) {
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
    // Range 100 over spacing 30: base 1, scale Trunc(65536 / 3.33) + 61 = 19721;
    // 100 m gives Trunc((3.333 - 1) * 65536 / 19721) = 7, 0 m gives -3.
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + data), 7);
    EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + data + 2 * 257 * 256), -3); // row 0 comes last
}

TEST(HeightFilesWrite, TerragenScaleAndBaseKeepEveryHeight) {
    struct TCase {
        double Low, High, Spacing;
        int16_t Scale, Base;
    } cases[] = {
        {10, 40, 30, 32767, 0},       // under two spacings: the largest 16-bit scale
        {0, 4000, 10, 401, 200},      // 400 spacings: raised from 184 so nothing is cut off
        {1000, 5000, 10, 401, 300},   // base in the middle of the range
        {0, 1000, 10, 676, 50},       // the written scale: Trunc(65536 / 100) + 21
    };
    for (const TCase& t : cases) {
        THeightGrid g;
        CreateNewGrid(g, 2, 1, t.Spacing, t.Spacing);
        g.SetHeight(0, 0, t.Low);
        g.SetHeight(1, 0, t.High);
        const QString path = PathOf("c.ter");
        ASSERT_EQ(ExportTerragen(path, g), THeightFileResult::Done);
        const QByteArray bytes = ReadAll(path);
        EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 60), t.Scale) << t.High;
        EXPECT_EQ(qFromLittleEndian<int16_t>(bytes.constData() + 62), t.Base) << t.High;
        THeightGrid back;
        ASSERT_EQ(ImportTerragen(path, back), THeightFileResult::Done);
        const double step = t.Scale / 65536.0 * t.Spacing;
        EXPECT_NEAR(back.Height(0, 0), t.Low, step);
        EXPECT_NEAR(back.Height(1, 0), t.High, step);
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

    ASSERT_EQ(ImportText(Write("bad.txt", "-5000 2 x 4"), g), THeightFileResult::Refused);
    EXPECT_EQ(g.Height(0, 0), GRID_NULL_HEIGHT); // -5000 becomes -1001
    EXPECT_EQ(g.Height(1, 0), 2);
    EXPECT_EQ(g.Height(2, 0), GRID_NULL_HEIGHT);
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
// A USGS file read as the importer reads it: the A record's fields blank
// separated where integers are read, fixed widths where reals are.
QByteArray Real24(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%24.15E", v);
    QByteArray s(t);
    s.replace('E', 'D');
    return s;
}
QByteArray UsgsFile(int columns, int rows, const std::function<int(int, int)>& height, int shortBy = 0,
                    double latitudeSeconds = 0, int profiles = -1) {
    QByteArray f(144, 'N');
    f += "     1     1     0     0";
    for (int i = 0; i < 15; ++i) f += Real24(0);
    f += "     3     2     4";
    for (int i = 0; i < 4; ++i) f += Real24(-300000) + Real24(latitudeSeconds);
    f += Real24(0) + Real24(1000) + Real24(0);
    f += "     0"; // accuracy code: read as the start of the first resolution
    f += "0.300000E+010.300000E+010.100000E+01";
    f += "     1 " + QByteArray::number(columns).rightJustified(6);
    f += QByteArray(81, ' ');
    for (int c = 1; c <= (profiles < 0 ? columns : profiles); ++c) {
        const int n = c == 2 ? rows - shortBy : rows;
        f += "     1" + QByteArray::number(c).rightJustified(6) + QByteArray::number(n).rightJustified(6) + "     1";
        for (int i = 0; i < 5; ++i) f += Real24(0);
        for (int e = 0; e < n; ++e) f += QByteArray::number(height(c, e)).rightJustified(6);
        f += "\n";
    }
    return f;
}
} // namespace

TEST(HeightFilesImport, UsgsSmallFileAndShortProfiles) {
    struct TCase {
        int ShortBy;
        bool SecondColumnRead;
    } cases[] = {{0, true}, {3, true}, {4, false}};
    for (const TCase& t : cases) {
        THeightGrid g;
        TImportParams p;
        TRecordingReport rep;
        const QByteArray file = UsgsFile(5, 463, [](int c, int e) { return c * 1000 + e; }, t.ShortBy);
        ASSERT_EQ(ImportDEM5(Write("s.dem", file), g, p, &rep), THeightFileResult::Done);
        ASSERT_EQ(g.NetSizeX(), 6);
        ASSERT_EQ(g.NetSizeY(), 464);
        EXPECT_EQ(g.SpacingX, 30);
        EXPECT_EQ(g.Height(1, 463), 1000); // first elevation: southernmost
        EXPECT_EQ(g.Height(1, 1), 1462);
        EXPECT_EQ(g.Height(0, 5), GRID_NULL_HEIGHT);
        // A short profile after a full one is aligned to the southern end.
        EXPECT_EQ(g.Height(2, 463), t.SecondColumnRead ? 2000 : GRID_NULL_HEIGHT) << t.ShortBy;
        EXPECT_EQ(g.Height(2, 1 + t.ShortBy), t.SecondColumnRead ? 2462 - t.ShortBy : GRID_NULL_HEIGHT);
        EXPECT_EQ(g.MaxHeight, 5462);
        EXPECT_EQ(g.MinHeight, 0);
        EXPECT_EQ(rep.Status, QStringList({"Importing USGS DEM", ""}));
        EXPECT_EQ(rep.Detail, QStringList({"Initializing", "Reading data", ""}));
    }
}

TEST(HeightFilesImport, UsgsOneDegreeFile) {
    THeightGrid g;
    TImportParams p;
    p.AutoSize = true;
    p.UseNull = false;
    p.DefaultHeight = 7;
    const QByteArray file = UsgsFile(1201, 1201, [](int c, int e) { return (c + e) % 3000; }, 0, 60 * 3600);
    ASSERT_EQ(ImportUSGSDEM(Write("d.dem", file), g, p), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 1202);
    ASSERT_EQ(g.NetSizeY(), 1202);
    EXPECT_DOUBLE_EQ(g.SpacingY, 92.6);
    EXPECT_NEAR(g.SpacingX, 92.76 / 2, 1e-9); // cosine of 60 degrees north
    EXPECT_EQ(g.Height(0, 600), 7);
    EXPECT_EQ(g.Height(600, 0), 7);
    EXPECT_EQ(g.Height(1, 1201), 1);
    EXPECT_EQ(g.Height(1201, 1), (1201 + 1200) % 3000);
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
    THeightFileResult Result;
    QString Box;       // the message shown, empty for none
    const char* Code;  // the failure reported, empty for none
};

THeightFileResult Xyz(const QString& f, THeightGrid& g) { return ImportXYZ(f, g, TImportParams{}); }
THeightFileResult Pgm(const QString& f, THeightGrid& g) { return ImportPGM(f, g, TPGMImportParams{}); }
THeightFileResult Ter(const QString& f, THeightGrid& g) { return ImportTerragen(f, g); }
THeightFileResult Ntf(const QString& f, THeightGrid& g) { return ImportNTF(f, g, TImportParams{}); }
THeightFileResult Dem(const QString& f, THeightGrid& g) { return ImportDEM5(f, g, TImportParams{}); }
THeightFileResult Bmp(const QString& f, THeightGrid& g) { return ImportBMP(f, g, TBMPImportParams{}); }
} // namespace

TEST(HeightFilesBadInput, EveryReaderRefusesCleanly) {
    const QByteArray head = "TERRAGENTERRAIN ";
    const QString xyzBox = XyzInvalidText, sizeBox = MapSizeInvalidText, terBox = TerragenInvalidText;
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
    const TBadCase cases[] = {
        {"xyz empty", "", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz unit", "q,0,0,10,10,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz missing field", "m,0,0,10,10,1,1\n\n0\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz bad number", "m,0,zz,10,10,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz zero step", "m,0,0,10,10,0,1,n\n\n0\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz huge map", "m,0,0,1e9,1e9,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed, sizeBox, "E1118"},
        {"xyz reversed", "m,10,0,0,10,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed, sizeBox, "E1118"},
        {"xyz attributes", "m,0,0,10,10,1,1,a\n\n3\n1,a\nb\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz short attributes", "m,0,0,10,10,1,1,a\n\n99999999\n1,a\n", Xyz, THeightFileResult::Failed, xyzBox,
         "E1118"},
        {"xyz short point", "m,0,0,10,10,1,1,n\n\n0\n1,2\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz nan point", "m,0,0,10,10,1,1,n\n\n0\n1,2,nan\n", Xyz, THeightFileResult::Failed, xyzBox, "E1118"},
        {"xyz far point", "m,0,0,10,10,1,1,n\n\n0\n1e300,2,5\n", Xyz, THeightFileResult::Done, "", ""},
        {"pgm P5", "P5\n2 2\n255\n", Pgm, THeightFileResult::Refused, sizeBox, ""},
        {"pgm huge", "P2\n100000 100000\n255\n", Pgm, THeightFileResult::Refused, sizeBox, "E1108"},
        {"pgm zero", "P2\n0 0\n255\n", Pgm, THeightFileResult::Refused, sizeBox, "E1108"},
        {"pgm short", "P2\n2 2\n255\n1 2 3", Pgm, THeightFileResult::Refused, sizeBox, ""},
        {"pgm real", "P2\n2 2\n255\n1 2.5 3 4", Pgm, THeightFileResult::Refused, sizeBox, ""},
        {"pgm overflow", "P2\n2 2\n255\n1 99999999999 3 4", Pgm, THeightFileResult::Refused, sizeBox, ""},
        {"ter empty", "", Ter, THeightFileResult::Refused, terBox, ""},
        {"ter magic", "TERRAGENTERRAINX", Ter, THeightFileResult::Refused, terBox, ""},
        {"ter no ALTW", head + "SIZE" + Le16(4) + "  ", Ter, THeightFileResult::Refused, terBox, ""},
        {"ter no SIZE", head + "ALTW" + Le16(1) + Le16(0), Ter, THeightFileResult::Refused, terBox, ""},
        {"ter short SIZE", head + "SIZE" + QByteArray(1, '\1'), Ter, THeightFileResult::Refused, terBox, ""},
        {"ter short marker", head + "SI", Ter, THeightFileResult::Refused, terBox, ""},
        {"ter short data", head + "SIZE" + Le16(2) + "  ALTW" + Le16(1) + Le16(0) + Le16(5), Ter,
         THeightFileResult::Refused, terBox, ""},
        {"ter huge", head + "XPTS" + Le16(32767) + "  YPTS" + Le16(32767) + "  SIZE" + Le16(32766) + "  ALTW" +
                         Le16(1) + Le16(0),
         Ter, THeightFileResult::Failed, "", "E1108"},
        {"ter negative", head + "XPTS" + Le16(-3) + "  YPTS" + Le16(2) + "  SIZE" + Le16(1) + "  ALTW" + Le16(1) +
                             Le16(0) + QByteArray(8, '\0'),
         Ter, THeightFileResult::Done, "", ""}, // a negative side counts as missing: 2 x 2 from SIZE
        {"ter zero", head + "XPTS" + Le16(0) + "  YPTS" + Le16(2) + "  SIZE" + Le16(2) + "  ALTW" + Le16(1) + Le16(0),
         Ter, THeightFileResult::Failed, "", "E1108"},
        {"ter nan scale", head + "SIZE" + Le16(1) + "  SCAL" + LeF(NAN) + LeF(1) + LeF(1) + "ALTW" + Le16(1) + Le16(0),
         Ter, THeightFileResult::Refused, terBox, ""},
        {"ntf empty", "", Ntf, THeightFileResult::Failed, "", "E1117"},
        {"ntf no columns", "01A%\n02B%\n", Ntf, THeightFileResult::Failed, "", "E1117"},
        {"ntf truncated", NtfFile().left(5000), Ntf, THeightFileResult::Failed, "", "E1117"},
        {"ntf letters", NtfFile([](int, int) { return QByteArray("12ab"); }), Ntf, THeightFileResult::Failed, "",
         "E1117"},
        {"dem empty", "", Dem, THeightFileResult::Failed, "", "E1120"},
        {"dem truncated", UsgsFile(5, 463, [](int, int) { return 1; }).left(3000), Dem, THeightFileResult::Done, "",
         ""},
        {"dem huge count", UsgsFile(5, 463, [](int, int) { return 1; }).left(1300) + "     1     1999999999", Dem,
         THeightFileResult::Done, "", ""},
        {"dem huge columns", UsgsFile(2000000000, 463, [](int, int) { return 1; }, 0, 0, 1), Dem,
         THeightFileResult::Failed, "", "E1108"},
        {"bmp garbage", "BMxxxx", Bmp, THeightFileResult::Failed, "", "E1115"},
        {"bmp huge", hugeBmp, Bmp, THeightFileResult::Failed, "", "E1115"},
    };
    for (const TBadCase& t : cases) {
        SCOPED_TRACE(t.Name);
        THeightGrid g;
        CreateNewGrid(g, 3, 2, 4, 4);
        SetAllHeights(g, 9);
        o4ui::TScriptedUi ui;
        TErrorReportRecorder errors;
        const QString path = Write("bad.bin", t.Bytes);
        EXPECT_EQ(t.Import(path, g), t.Result);
        QStringList boxes;
        for (const o4ui::TUiRequest& r : ui.Requests)
            if (r.Kind == o4ui::TUiRequestKind::Message) boxes << r.Text;
        EXPECT_EQ(boxes, t.Box.isEmpty() ? QStringList() : QStringList{t.Box});
        if (*t.Code) EXPECT_TRUE(errors.Has(t.Code));
        else EXPECT_TRUE(errors.Reports().empty());
        // A refused size keeps the grid that was there.
        if (QByteArray(t.Code) == "E1108" || QByteArray(t.Code) == "E1120") {
            EXPECT_EQ(g.NetSizeX(), 3);
            EXPECT_EQ(g.Height(2, 1), 9);
        }
    }
}

TEST(HeightFilesBadInput, MissingFilesFollowEachFormatsConvention) {
    const QString missing = PathOf("no/such.file");
    THeightGrid g;
    CreateNewGrid(g, 2, 2, 1, 1);
    o4ui::TScriptedUi ui;
    TErrorReportRecorder errors;
    EXPECT_EQ(ImportText(missing, g), THeightFileResult::Failed);
    EXPECT_EQ(ImportTerragen(missing, g), THeightFileResult::Refused);
    EXPECT_EQ(ImportNTF(missing, g, TImportParams{}), THeightFileResult::Refused); // silently, new grid kept
    EXPECT_EQ(g.NetSizeX(), 401);
    EXPECT_TRUE(errors.Has("E1113"));
    EXPECT_EQ(ui.Texts(), QStringList{FileOpenErrorText});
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
        {"bmp flat", [&](const QString& f) { return ExportBMP(f, flat); }, "E1124"},
        {"ter flat", [&](const QString& f) { return ExportTerragen(f, flat); }, "E1159"},
        {"ter wide", [&](const QString& f) { return ExportTerragen(f, wide); }, "E1159"},
        {"txt folder", [&](const QString&) { return ExportTxt(PathOf("none/a.txt"), flat); }, "E1123"},
        {"xyz folder", [&](const QString&) { return ExportXYZ(PathOf("none/a.xyz"), flat); }, "E1126"},
        {"pgm folder", [&](const QString&) { return ExportPGM(PathOf("none/a.pgm"), flat); }, "E1125"},
        {"dxf folder", [&](const QString&) { return ExportDXF(PathOf("none/a.dxf"), flat); }, "E1128"},
        {"ntf folder", [&](const QString&) { return ExportNTF(PathOf("none/a.ntf"), flat); }, "E1129"},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        const QString path = Write("keep.out", "old contents");
        TErrorReportRecorder errors;
        EXPECT_EQ(t.Export(path), THeightFileResult::Failed);
        EXPECT_TRUE(errors.Has(t.Code));
        EXPECT_EQ(ReadAll(path), QByteArray("old contents")); // the previous file stays whole
    }
    o4ui::TScriptedUi ui;
    EXPECT_EQ(ExportTerragen(PathOf("none/a.ter"), flat), THeightFileResult::Refused);
    EXPECT_EQ(ui.Texts(), QStringList{WriteErrorText});
    EXPECT_FALSE(QFileInfo::exists(PathOf("none")));
}

// --- The dialogs ------------------------------------------------------------------------


TEST(HeightFilesDialogs, ImportFormFollowsRadioAndNullCheck) {
    TImportForm form;
    EXPECT_EQ(form.windowTitle(), "Digital Data Import");
    EXPECT_FALSE(form.XOriginSpin->isEnabled());
    EXPECT_FALSE(form.OverwriteCheck->isEnabled());
    form.LoadRadio->click();
    EXPECT_TRUE(form.XOriginSpin->isEnabled());
    EXPECT_TRUE(form.NullCheck->isEnabled());
    EXPECT_FALSE(form.DefaultSpin->isEnabled());
    form.NullCheck->click();
    EXPECT_TRUE(form.DefaultSpin->isEnabled());
    EXPECT_FALSE(form.Params().UseNull);
    TImportParams p = form.Params();
    PrepareImportForNTF(p);
    form.SetParams(p);
    EXPECT_FALSE(form.DefaultSpin->isEnabled());
    EXPECT_TRUE(form.Params().AutoSize);

    TBMPImportForm bmp;
    EXPECT_EQ(bmp.Params().Order, TChannelOrder::RGB);
    EXPECT_EQ(bmp.Params().MaxHeight, 1000);
    bmp.BGRRadio->click();
    EXPECT_EQ(bmp.Params().Order, TChannelOrder::BGR);
    TPGMImportForm pgm;
    EXPECT_EQ(pgm.Params().XSpacing, 30.0);
}
