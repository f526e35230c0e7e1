// The program's x,y,z text: its header, sampling, units and loading into the current map.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

// Runs the same export and import for three spacings, one whole, one below 1 and one fractional
// above 1, and expects the spacing read back to equal the one written. Two negative heights are
// set first, one of them fractional, so their survival through the text format is checked point by
// point. MaxHeight is expected to be 164 for every spacing.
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
        // -0.25 is negative but rounds to 0, so the range minimum still comes from the -3 above.
        g.SetHeight(3, 4, -0.25);
        const QString path = PathOf("grid.xyz");
        ASSERT_EQ(ExportXYZ(path, g), THeightFileResult::Done);
        THeightGrid back;
        // Default import parameters are used, so the size comes from the file rather than from the
        // empty target grid.
        ASSERT_EQ(ImportXYZ(path, back, TImportParams{}), THeightFileResult::Done);
        ASSERT_EQ(back.NetSizeX(), 7);
        ASSERT_EQ(back.NetSizeY(), 5);
        EXPECT_EQ(back.SpacingX, t.Spacing);
        // Compares all 7 x 5 points of the imported grid with the exported one.
        for (int c = 0; c < 7; ++c)
            for (int r = 0; r < 5; ++r) EXPECT_DOUBLE_EQ(back.Height(c, r), g.Height(c, r)) << c << "," << r;
        EXPECT_EQ(back.MaxHeight, 164);
        EXPECT_EQ(back.MinHeight, t.Min);
    }
}

TEST(HeightFilesWrite, XyzHeaderAndPoints) {
    THeightGrid g;
    // A 2 x 2 grid with spacings 30 and 20; only two of its four points get a height.
    CreateNewGrid(g, 2, 2, 30, 20);
    g.SetHeight(0, 0, 5);
    g.SetHeight(1, 1, 7.25);
    const QString path = PathOf("a.xyz");
    ASSERT_EQ(ExportXYZ(path, g), THeightFileResult::Done);
    // The expected bytes show a header line carrying the two spacings twice, two more header lines
    // ending in CRLF, and then one line per set point only. Point (0,0) is written at x 0, y 20
    // and point (1,1) at x 30, y 0, so row 0 lies at the largest y. Each number is right-aligned
    // with six decimals.
    EXPECT_EQ(ReadAll(path), QByteArray("m,0,0,   30.000000,   20.000000,   30.000000,   20.000000,noattr\r\n"
                                        "Exported from Orovale2\r\n0\r\n"
                                        "    0.000000,   20.000000,    5.000000\r\n"
                                        "   30.000000,    0.000000,    7.250000\r\n"));
}

TEST(HeightFilesImport, XyzSampleUnitsAndZeroMaximum) {
    QByteArray points;
    // Builds 25 points on a 5 x 5 lattice, x and y from 0 to 40 in steps of 10, with height x + y
    // / 10, so each point's height shows where it came from.
    for (int x = 0; x <= 40; x += 10)
        for (int y = 0; y <= 40; y += 10) points += QByteArray::number(x) + "," + QByteArray::number(y) + "," +
                                                    QByteArray::number(x + y / 10) + "\n";
    THeightGrid g;
    TImportParams p;
    // Sample 2 keeps every second point: 5 points per side become 3, and the spacing grows from 10
    // to 20.
    p.Sample = 2;
    TRecordingReport rep;
    ASSERT_EQ(ImportXYZ(Write("s.xyz", XyzFile("M", points)), g, p, &rep), THeightFileResult::Done);
    ASSERT_EQ(g.NetSizeX(), 3);
    ASSERT_EQ(g.NetSizeY(), 3);
    EXPECT_EQ(g.SpacingX, 20);
    EXPECT_EQ(g.Height(1, 2), 20); // x 20, y 0: the southern row
    // Column 2 is x 40 and row 0 is the northern row y 40, so the height is 40 + 40 / 10 = 44.
    EXPECT_EQ(g.Height(2, 0), 44); // x 40, y 40
    // The recorder expects the status and detail texts to end cleared, and progress to end at 0.
    EXPECT_EQ(rep.Status, QStringList({"Importing XYZ", ""}));
    EXPECT_EQ(rep.Detail, QStringList({"Initializing", ""}));
    EXPECT_EQ(rep.Progresses.back(), 0);

    // With header letter "u" the height 2.5 is read back as 25, ten times its file value, and the
    // point given -1001 ends up as the null height.
    ASSERT_EQ(ImportXYZ(Write("u.xyz", XyzFile("u", "10,10,2.5\n20,20,-1001\n")), g, TImportParams{}),
              THeightFileResult::Done);
    EXPECT_EQ(g.Height(1, 3), 25);
    EXPECT_EQ(g.Height(2, 2), GRID_NULL_HEIGHT);

    // A blank line between points is accepted. The file's highest height is 0, yet MaxHeight is
    // expected to become 100; the minimum keeps the real -5.
    ASSERT_EQ(ImportXYZ(Write("z.xyz", XyzFile("m", "10,10,0\n\n20,20,-5\n")), g, TImportParams{}),
              THeightFileResult::Done);
    EXPECT_EQ(g.MaxHeight, 100);
    EXPECT_EQ(g.MinHeight, -5);
}

TEST(HeightFilesImport, XyzLoadIntoCurrentMap) {
    THeightGrid g;
    // A 4 x 4 grid with spacing 10 and every point at 3 serves as the current map that the file is
    // loaded into.
    CreateNewGrid(g, 4, 4, 10, 10);
    SetAllHeights(g, 3);
    TImportParams p;
    // With AutoSize off the grid keeps its 4 x 4 size; with Overwrite off, points the file does
    // not name keep their old height.
    p.AutoSize = false;
    p.Overwrite = false;
    p.XOrigin = 1;
    p.YOrigin = 1;
    // With origin (1,1), x 0 lands in column 0 + 1 = 1 and x 10 in column 2, and both points have
    // y 0.
    ASSERT_EQ(ImportXYZ(Write("l.xyz", XyzFile("i", "0,0,9\n10,0,8\n")), g, p), THeightFileResult::Done);
    EXPECT_EQ(g.NetSizeX(), 4);
    EXPECT_EQ(g.Height(1, 2), 9); // row 4 - 1 - (0 + 1)
    EXPECT_EQ(g.Height(2, 2), 8);
    // Point (0,0) is not in the file, so it keeps the 3 set above.
    EXPECT_EQ(g.Height(0, 0), 3);
    p.Overwrite = true;
    p.UseNull = false;
    p.DefaultHeight = 50;
    // An empty point list with Overwrite on and UseNull off sets every point, here (3,3), to
    // DefaultHeight 50.
    ASSERT_EQ(ImportXYZ(Write("l2.xyz", XyzFile("i", "")), g, p), THeightFileResult::Done);
    EXPECT_EQ(g.Height(3, 3), 50);
}
