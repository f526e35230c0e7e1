// Vistapro DEM files through the heightio library: placement by the file's width and the export read back.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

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
    // After every import, no temporary ~dem.tmp is left in the private temp folder.
    EXPECT_FALSE(QFile::exists(JoinFolderFile(PrivateTempDir(), QStringLiteral("~dem.tmp"))));
}

TEST(HeightFilesWrite, VistaproExportReadsBack) {
    THeightGrid g;
    CreateNewGrid(g, 258, 258, 30, 30);
    for (int c = 0; c < 258; ++c)
        for (int r = 0; r < 258; ++r) g.SetHeight(c, r, (c * 7 + r * 3) % 500 - 20);
    const QString path = PathOf("e.dem");
    // The export writes the 2048-byte header unchanged at the start of the file.
    QByteArray header(2048, '\0');
    header.replace(0, 14, "Vista DEM File");
    ASSERT_EQ(ExportVista(path, g, header), THeightFileResult::Done);
    EXPECT_EQ(ReadAll(path).left(2048), header);
    THeightGrid back;
    ASSERT_EQ(ImportVistaDEM(path, back), THeightFileResult::Done);
    for (int c = 0; c < 258; c += 17)
        for (int r = 0; r < 258; r += 13) EXPECT_EQ(back.Height(c, 257 - r), g.Height(c, r)) << c << "," << r;
}
