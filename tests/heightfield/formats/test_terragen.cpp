// Terragen terrain files: chunks byte for byte, the int16 span, padding, unknown chunks and GDAL's files.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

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
