// Plain PGM greymaps: heights above the minimum, the maximum grey value, comments and refusals.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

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
