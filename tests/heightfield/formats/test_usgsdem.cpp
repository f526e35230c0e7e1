// USGS DEM files: profile lengths and places, geographic files, damaged files and GDAL's files.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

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
