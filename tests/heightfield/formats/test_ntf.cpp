// OS NTF Panorama files: the 401-point layout, sampling, field values and offsets.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

// The heights (c * 7 + r * 3) % 4000 - 100 are whole numbers from -100 up; point (0, 0) gives
// -100, which becomes the expected MinHeight.
TEST(HeightFilesRoundTrip, NtfKeepsWholeHeightsOfA401Grid) {
    THeightGrid g;
    CreateNewGrid(g, 401, 401, 50, 50);
    for (int c = 0; c < 401; ++c)
        for (int r = 0; r < 401; ++r) g.SetHeight(c, r, (c * 7 + r * 3) % 4000 - 100);
    // This is the only height that is not whole, so it is the one point where the export has to
    // round.
    g.SetHeight(10, 20, 12.5);
    const QString path = PathOf("grid.ntf");
    ASSERT_EQ(ExportNTF(path, g), THeightFileResult::Done);
    THeightGrid back;
    TImportParams p;
    PrepareImportForNTF(p);
    ASSERT_EQ(ImportNTF(path, back, p), THeightFileResult::Done);
    ASSERT_EQ(back.NetSizeX(), 401);
    EXPECT_EQ(back.SpacingX, 50);
    // Only every 13th column and 7th row is compared; (10, 20) is checked on its own below.
    for (int c = 0; c < 401; c += 13)
        for (int r = 0; r < 401; r += 7) ASSERT_EQ(back.Height(c, r), g.Height(c, r)) << c << "," << r;
    EXPECT_EQ(back.Height(10, 20), 12); // Round halves to even
    EXPECT_EQ(back.MinHeight, -100);
    double highest = 0;
    for (int c = 0; c < 401; ++c)
        for (int r = 0; r < 401; ++r) highest = std::max(highest, std::nearbyint(g.Height(c, r)));
    EXPECT_EQ(back.MaxHeight, highest);
}

// A 3 x 2 grid still gives the full 401-column layout: the points outside the grid are written as
// zeros.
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
    // 42 header lines, 24 lines for each of the 401 columns, one end line, and the empty piece
    // that split leaves after the final '\n'.
    ASSERT_EQ(lines.size(), 42 + 401 * 24 + 1 + 1);
    EXPECT_EQ(lines[0], "01ORDNANCE SURVEY                                       50200V \\\\0%\r");
    EXPECT_EQ(lines[41], "0000000000000000000000000000000000000000000000000000000%\r");
    const QByteArray tail = "000104010001000100011000000000000000010001%\r";
    // The first line of each column's record differs from column to column only in the eight
    // characters before the shared tail.
    EXPECT_EQ(lines[42], "51" + QByteArray(24, '0') + "00000000" + tail);
    EXPECT_EQ(lines[43], "00000004011%\r");
    // Grid rows 400 down to 0: missing points as 0000, row 1 and row 0 end the column.
    EXPECT_EQ(lines[44], "00" + QByteArray(19 * 4, '0') + "1%\r");
    EXPECT_EQ(lines[65], "00-0120007" + QByteArray("0%\r"));
    EXPECT_EQ(lines[42 + 24], "51" + QByteArray(24, '0') + "00010001" + tail);
    EXPECT_EQ(lines[42 + 24 + 23], "0000000007" + QByteArray("0%\r"));  // null point
    // 12345 cannot fit in four characters.
    EXPECT_EQ(lines[42 + 48 + 23], "0099990007" + QByteArray("0%\r"));  // limited to four characters
    // Column 3 lies beyond the 3-column grid.
    EXPECT_EQ(lines[42 + 72 + 23], "0000000000" + QByteArray("0%\r"));  // beyond the grid
    // The end line comes after all 401 records of 24 lines each.
    EXPECT_EQ(lines[42 + 401 * 24], "99End Of Transfer Set0%\r");
}

// Keeping odd positions 1, 3, ..., 401 gives 201 points on each side, and the 50 spacing doubles
// to 100.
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
    // NtfFile's default height is (column * 10 + position) % 10000: column 1 position 1 gives 11,
    // and column 401 position 401 gives 4411, at the top right.
    EXPECT_EQ(g.Height(200, 0), (401 * 10 + 401) % 10000);
}

TEST(HeightFilesImport, NtfFieldValuesAndOffsets) {
    THeightGrid g;
    TImportParams p;
    ASSERT_EQ(ImportNTF(Write("v.ntf", NtfFile([](int c, int p) -> QByteArray {
                            if (c == 1 && p == 1) return "0123";
                            if (c == 1 && p == 2) return "-999";
                            // A leading space is accepted in the four-character field.
                            if (c == 2 && p == 1) return " -12";
                            return "0000";
                        })),
                        g, p),
              THeightFileResult::Done);
    // File column 1 becomes grid column 0, and position 1 becomes row 400, the bottom.
    EXPECT_EQ(g.Height(0, 400), 123);
    EXPECT_EQ(g.Height(0, 399), -999);
    EXPECT_EQ(g.Height(1, 400), -12);
    EXPECT_EQ(g.MaxHeight, 123);
    EXPECT_EQ(g.MinHeight, -999);

    // With AutoSize off and XOffset 1, file column 1 is skipped, so grid column 0 takes file
    // column 2 (height 21). Only points that land in the 3 x 3 grid count towards the range: 43 is
    // column 4 position 3.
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
