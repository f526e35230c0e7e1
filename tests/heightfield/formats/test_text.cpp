// Plain text heights: written in fixed scientific notation and read back, short files and text that is no number.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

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
