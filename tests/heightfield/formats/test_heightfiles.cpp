// What every height-file reader and writer promises: refusals that leave the
// grid as it was and name their cause, missing files, failed exports that keep
// the old file, the point limit, the same bytes in a German process, flat grids
// and the import dialog's logic. Each format's own tests stand in its file.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

// The C library's numbers for this process in German ("1,5"): the system's
// locale, or one compiled into the program folder when the system has none.
class TGermanProcess {
public:
    // The current C locale name is copied into a std::string at once, because the string setlocale
    // returns may be overwritten by the calls that follow. The Qt default locale is saved as well,
    // so the destructor can put both back.
    TGermanProcess() : m_was(std::setlocale(LC_ALL, nullptr)), m_desktop(QLocale()) {
        // Qt's default is switched to German before the C locale, so Qt-side number formatting
        // changes even when no German C locale can be had.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        // When the system already provides de_DE.UTF-8, construction ends here and LOCPATH is
        // never set.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return;
        // Otherwise a locale is compiled into a folder under the test's own paths. mkpath makes
        // the folder when it is missing and does nothing when it exists.
        const QString folder = PathOf("locales");
        QDir().mkpath(folder);
        // QProcess::execute waits for localedef to finish. Its exit code is not checked: a failed
        // build leaves the setlocale call below failing and Active() false, and the test then
        // skips.
        QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                           folder + QStringLiteral("/de_DE.UTF-8")});
        // LOCPATH points the GNU C library at the compiled folder. It must be set before the
        // setlocale call that follows, which looks the locale up by name.
        qputenv("LOCPATH", QFile::encodeName(folder));
        // The result is not checked here; Active() judges the effect instead.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    // Restores the C locale from the saved name, then removes LOCPATH, then restores the Qt
    // default, so later tests in the same process format numbers as before.
    ~TGermanProcess() {
        std::setlocale(LC_ALL, m_was.c_str());
        qunsetenv("LOCPATH");
        QLocale::setDefault(m_desktop);
    }
    // Judges by effect rather than by which constructor branch ran. "%.1f" of 1.5 gives "1,5" only
    // when the C library's decimal point is a comma; in the C locale it gives "1.5" and this
    // returns false.
    static bool Active() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    // Name of the C locale in force before construction, restored by the destructor.
    std::string m_was;
    // Qt default locale before construction, restored by the destructor.
    QLocale m_desktop;
};

// Each text writer must produce byte-identical output whether the C library formats numbers with a
// point or with a comma.
TEST(HeightFilesWrite, TextFormatsWriteTheSameBytesInAGermanProcess) {
    THeightGrid g = SampleGrid();
    // A fractional spacing and the heights -0.25 and 1234.5 put decimal separators, a sign and a
    // four-digit integer part into every text format, so any locale-dependent output differs
    // between the two runs.
    g.SpacingX = g.SpacingY = 12.5;
    g.SetHeight(2, 2, -0.25);
    g.SetHeight(3, 3, 1234.5);
    // Extension and writer pairs. Each lambda captures g by reference, so all writers see the
    // changed grid. Table order is the index k into plain below.
    const std::pair<const char*, std::function<THeightFileResult(const QString&)>> writers[] = {
        {"txt", [&](const QString& p) { return ExportTxt(p, g); }},
        {"xyz", [&](const QString& p) { return ExportXYZ(p, g); }},
        {"dxf", [&](const QString& p) { return ExportDXF(p, g); }},
    };
    // Bytes written under the process's starting locale, one entry per writer in table order.
    std::vector<QByteArray> plain;
    for (const auto& [ext, write] : writers) {
        const QString path = PathOf(QStringLiteral("c.%1").arg(QLatin1String(ext)));
        ASSERT_EQ(write(path), THeightFileResult::Done) << ext;
        plain.push_back(ReadAll(path));
        // Each reference file must hold a '.'; without one, the German comparison below would pass
        // even for a writer that follows the locale.
        EXPECT_TRUE(plain.back().contains('.')) << ext;
    }
    // German is set only after the reference files exist. The object's destructor restores the
    // locale when the test body returns, including the early return of GTEST_SKIP.
    TGermanProcess german;
    // GTEST_SKIP returns from the test body, so a machine without a German locale reports a skip
    // rather than a pass.
    if (!TGermanProcess::Active()) GTEST_SKIP() << "no German locale can be made here (localedef)";
    for (size_t k = 0; k < std::size(writers); ++k) {
        // The German files take a "de." prefix so both sets exist side by side; only their bytes
        // are compared.
        const QString path = PathOf(QStringLiteral("de.%1").arg(QLatin1String(writers[k].first)));
        ASSERT_EQ(writers[k].second(path), THeightFileResult::Done) << writers[k].first;
        EXPECT_EQ(ReadAll(path), plain[k]) << writers[k].first;
    }
}

TEST(HeightFilesWrite, FlatGridsExport) {
    THeightGrid g;
    // Three columns by two rows, as the bitmap size check below confirms.
    CreateNewGrid(g, 3, 2, 30, 30);
    SetAllHeights(g, 5);
    // One point becomes the null height, so the bitmap must map both a real height and a null.
    g.SetHeight(2, 1, GRID_NULL_HEIGHT);
    // Minimum equal to maximum gives a height range of zero width, the case both exporters are run
    // on here.
    g.MaxHeight = g.MinHeight = 5;
    const QString bmp = PathOf("flat.bmp");
    ASSERT_EQ(ExportBMP(bmp, g), THeightFileResult::Done);
    // The exported file is read back with QImage, so the checks cover what a standard image reader
    // sees.
    const QImage picture(bmp);
    ASSERT_EQ(picture.size(), QSize(3, 2));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0)); // the one height of the range
    EXPECT_EQ(picture.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(2, 1), qRgb(255, 255, 255)); // null: outside the range
    // All heights are reset to 5, which removes the null point before the Terragen export.
    SetAllHeights(g, 5);
    const QString ter = PathOf("flat.ter");
    ASSERT_EQ(ExportTerragen(ter, g), THeightFileResult::Done);
    THeightGrid back;
    ASSERT_EQ(ImportTerragen(ter, back), THeightFileResult::Done);
    // The read-back height may differ from 5 by at most 30/65536, about 0.00046.
    EXPECT_NEAR(back.Height(1, 1), 5, 30.0 / 65536);
}

// A control is enabled exactly when the import takes its value: the x,y,z
// import places an auto-sized map's points without the origin, the NTF import
// never asks the null check, and every one fills the map with the default
// height only where it overwrites the data.
TEST(HeightFilesDialogs, ImportFormEnablingAndPreparation) {
    // The first three flags are the form's inputs. The last three are the enabling each case
    // expects for the origin, default height and null check controls.
    struct TCase {
        const char* Name;
        TImportFormUse Use;
        bool AutoSize, Overwrite, UseNull;
        bool Origin, DefaultHeight, NullCheck;
    } cases[] = {
        {"xyz auto-sized", XyzImportUse, true, true, true, false, false, true},
        {"xyz auto-sized, default height", XyzImportUse, true, true, false, false, true, true},
        {"xyz into the map", XyzImportUse, false, true, true, true, false, true},
        {"xyz into the map, default height", XyzImportUse, false, true, false, true, true, true},
        {"xyz kept data", XyzImportUse, false, false, false, true, false, false},
        {"ntf auto-sized", NtfImportUse, true, true, true, true, true, false},
        {"ntf kept data", NtfImportUse, true, false, true, true, false, false},
        {"usgs auto-sized", UsgsImportUse, true, true, true, true, false, true},
        {"usgs auto-sized, default height", UsgsImportUse, true, true, false, true, true, true},
        {"usgs into the map, default height", UsgsImportUse, false, true, false, true, true, true},
        {"usgs kept data", UsgsImportUse, true, false, false, true, false, false},
    };
    // For example, "xyz auto-sized, default height" sets AutoSize and Overwrite and clears
    // UseNull. The origin is expected disabled, because an auto-sized xyz map is placed without
    // it, and the default height enabled, because the import overwrites without a null check. The
    // "xyz auto-sized" row, with UseNull set, expects the default height disabled.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImportParams p;
        p.AutoSize = c.AutoSize;
        p.Overwrite = c.Overwrite;
        p.UseNull = c.UseNull;
        const TImportFormEnabling e = ImportFormEnabling(p, c.Use);
        EXPECT_EQ(e.Origin, c.Origin);
        EXPECT_EQ(e.DefaultHeight, c.DefaultHeight);
        EXPECT_EQ(e.UseNull, c.NullCheck);
        // The overwrite control is expected enabled in every row of the table.
        EXPECT_TRUE(e.Overwrite);
    }
    // A fresh params object. DEM preparation is expected to force Sample to 1 and leave AutoSize
    // as it was.
    TImportParams p;
    p.AutoSize = false;
    p.Sample = 7;
    PrepareImportForDEM(p);
    EXPECT_FALSE(p.AutoSize);
    EXPECT_EQ(p.Sample, 1);
    // Sample is set away from 1 again, so the NTF check sees the preparation reset it rather than
    // a leftover 1. NTF preparation is also expected to switch AutoSize on.
    p.Sample = 3;
    PrepareImportForNTF(p);
    EXPECT_TRUE(p.AutoSize);
    EXPECT_EQ(p.Sample, 1);
    // LimitImportParams returns a clamped copy, which is assigned back: Sample 0 becomes 1,
    // XOffset -4 becomes 0 and YOrigin 500000 becomes 99999.
    TImportParams wild;
    wild.Sample = 0;
    wild.XOffset = -4;
    wild.YOrigin = 500000;
    wild = LimitImportParams(wild);
    EXPECT_EQ(wild.Sample, 1);
    EXPECT_EQ(wild.XOffset, 0);
    EXPECT_EQ(wild.YOrigin, 99999);
}

// Each reader run on bad bytes must give the expected result kind, exactly the expected box text,
// and the expected error report or none. A reader that does not finish must also leave the grid
// unchanged.
TEST(HeightFilesBadInput, EveryReaderRefusesCleanly) {
    // The sixteen-byte opening the Terragen cases build on.
    const QByteArray head = "TERRAGENTERRAIN ";
    const QString xyzBox = XyzInvalidText, terBox = TerragenInvalidText;
    const QString ntfBox = NtfInvalidText, demBox = UsgsInvalidText, openBox = FileOpenErrorText;
    // Both helpers produce "text: cause." with a closing full stop, the shape of every
    // damaged-file box in the table.
    auto demDamaged = [](const char* cause) { return QStringLiteral("%1: %2.").arg(UsgsDamagedText, cause); };
    auto cause = [](const char* text, const QString& what) { return QStringLiteral("%1: %2.").arg(text, what); };
    const QString sizeGrid = cause(MapSizeInvalidText, "the extent and spacing of its first line give no grid");
    auto xyzHeader = [&](const char* what) { return cause(XyzInvalidText, QStringLiteral("%1: %2").arg(what, XyzHeaderHelp)); };
    // The advice quotes "bad.bin" because every case below is written to that path; the plain
    // copy's name is derived from it.
    const QString binaryPgm = "E0055 This greymap is binary (P5): only plain (P2) greymaps can be imported. Make a "
                              "plain copy with netpbm and import that:\npnmtopnm -plain \"bad.bin\" > "
                              "\"bad-plain.pgm\"";
    auto pgmValue = [&](int n) { return cause(MapSizeInvalidText, QStringLiteral("value %1 of 4 is missing or no whole number").arg(n)); };
    const QString terNoHeights = cause(TerragenDamagedText, "the file ends before its heights (no ALTW chunk)");
    const QString vistaBox = VistaInvalidText;
    // Five profiles of twenty heights, each height the sum of its column and element index. The
    // truncated and patched DEM cases are cut from these bytes.
    const QByteArray dem = UsgsFile(UsgsGrid(5, 20, [](int c, int e) { return c + e; }));
    // Two profiles, the second moved to x = 1e12, far from the first.
    std::vector<TUsgsProfile> farProfiles = UsgsGrid(2, 3, [](int, int) { return 1; });
    farProfiles[1].X = 1e12;
    // Twenty by ten heights. The other test gives the layout as a 2048-byte header followed by
    // rows of 7 bytes, so 2100 bytes end inside row 8.
    const QByteArray vista = VistaFile(20, 10);
    // A fourteen-byte file header, with the pixel data offset 54 written at byte 10.
    QByteArray hugeBmp = "BM" + QByteArray(12, '\0');
    qToLittleEndian<int32_t>(54, hugeBmp.data() + 10);
    {
        // A forty-byte info header for 100000 x 100000 pixels, one plane and 24 bits, with no
        // pixel data after it. Each row takes 300000 bytes, so the header promises 100000 * 300000
        // + 54 = 30000000054 bytes while the file holds 54.
        QByteArray info(40, '\0');
        qToLittleEndian<int32_t>(40, info.data());
        qToLittleEndian<int32_t>(100000, info.data() + 4);
        qToLittleEndian<int32_t>(100000, info.data() + 8);
        qToLittleEndian<uint16_t>(1, info.data() + 12);
        qToLittleEndian<uint16_t>(24, info.data() + 14);
        hugeBmp += info;
    }
    // Cut to a third below; the expected text gives both the cut size and the full size.
    const QByteArray pictureBmp = BmpBytes(201, 199);
    // An empty Box means no text in the result; an empty Code means no error report at all. "xyz
    // far point" and "ter negative" are expected to succeed. "ter zero" fails with a report but no
    // text, and "pgm P5" is refused with a text but no report.
    const TBadCase cases[] = {
        {"xyz empty", "", Xyz, THeightFileResult::Failed, xyzHeader("the file is empty"), "E1118"},
        {"xyz unit", "q,0,0,10,10,1,1,n\n\n0\n", Xyz, THeightFileResult::Failed,
         xyzHeader("line 1 holds \"q,0,0,10,10,1,1,n\", not the header"), "E1118"},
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
         cause(XyzInvalidText, QStringLiteral("line 4 holds \"1,2\", %1").arg(XyzPointHelp)), "E1118"},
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
        // Every case starts from a 3 x 2 grid of height 9 with the range 9 to 9, so any write by a
        // reader that gives up shows below.
        CreateNewGrid(g, 3, 2, 4, 4);
        SetAllHeights(g, 9);
        g.MaxHeight = g.MinHeight = 9;
        // A recorder made for each case, so a report from one case cannot satisfy the next.
        TErrorReportRecorder errors;
        // All cases share this path, which the binary-greymap advice quotes.
        const QString path = Write("bad.bin", t.Bytes);
        const THeightFileResult r = t.Import(path, g);
        EXPECT_EQ(r, t.Result);
        // Texts() must equal the one expected box, or be empty when none is expected.
        EXPECT_EQ(r.Texts(), t.Box.isEmpty() ? QStringList() : QStringList{t.Box});
        // Code is a C string, so testing its first character tells an empty code from a real one.
        if (*t.Code) EXPECT_TRUE(errors.Has(t.Code));
        else EXPECT_TRUE(errors.Reports().empty());
        // A file that cannot be read leaves the grid and its range as they were.
        if (t.Result != THeightFileResult::Done) {
            EXPECT_EQ(g.NetSizeX(), 3);
            EXPECT_EQ(g.NetSizeY(), 2);
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 2; ++r) EXPECT_EQ(g.Height(c, r), 9);
            // The range is checked as well, since a reader could keep the heights and still reset
            // MaxHeight or MinHeight.
            EXPECT_EQ(g.MaxHeight, 9);
            EXPECT_EQ(g.MinHeight, 9);
        }
    }
}

// A file of the chosen type that is damaged or cut short names the cause, and
// so do other programs' files that no file type reads; only a file that is
// not of the type is told to be imported as another.
TEST(HeightFilesBadInput, ADamagedFileOfTheChosenTypeNamesTheCause) {
    auto damaged = [](const char* text, const QString& cause) { return QStringLiteral("%1: %2.").arg(text, cause); };
    // The header help follows the quoted first line after ", not the header:".
    auto notTheHeader = [&](const QString& line) {
        return damaged(XyzInvalidText, QStringLiteral("%1, not the header: %2").arg(line, XyzHeaderHelp));
    };
    // Folder of sample files written by other programs, given at build time by O4_FORMATS_DATA.
    const QString data = QStringLiteral(O4_FORMATS_DATA);
    const QByteArray ntf = NtfFile();
    // With these sizes, 20 + 2 * 1758 = 3536 bytes end exactly after column 2, giving "before grid
    // column 3". A 5000-byte cut leaves 4980 bytes after the header, about 2.83 columns, giving
    // "inside grid column 3".
    const int ntfHead = 20, ntfColumn = 1758; // bytes of the two header records and of one grid column
    const QByteArray ter = "TERRAGENTERRAIN ";
    // With this layout, 2048 + 7 * 7 + 3 = 2100 bytes hold seven whole rows and three bytes of the
    // eighth. 2048 + 2 * 7 ends after row 2, and 1000 bytes end inside the header.
    const QByteArray vista = VistaFile(20, 10); // 2048 header bytes, then rows of 7 bytes
    QByteArray vistaGarbled = vista;
    vistaGarbled[2048 + 2] = char(0x7F); // a literal run longer than its row
    const QByteArray bmp = BmpBytes(201, 199);
    // A third of the bitmap, the same cut the previous test uses.
    const QByteArray bmpCut = bmp.left(bmp.size() / 3);
    // Advice is the expected NotOfType flag. It is true only where the box says the file is not of
    // the chosen type.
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
         damaged(XyzInvalidText, QStringLiteral("line 4 holds \"1,2\", %1").arg(XyzPointHelp)), false},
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
        {"xyz unit", "xyz", Xyz, "q,0,0,10,10,1,1,n\n\n0\n", notTheHeader("line 1 holds \"q,0,0,10,10,1,1,n\""),
         false},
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
        {"GDAL's xyz with a header added", "xyz", Xyz,
         "m,500015,4099865,500195,4099985,30,30,noattr\nGDAL\n0\n" + ReadAll(data + "gdal_utm.xyz"),
         damaged(XyzInvalidText, QStringLiteral("line 4 holds \"500015 4099985 -25\", %1").arg(XyzPointHelp)), false},
        // Every first line that is not the header is quoted with what the header
        // holds; another type is named only where one reads the file.
        {"xyz column names", "xyz", Xyz, "X Y Z\n1 2 3\n", notTheHeader("line 1 holds \"X Y Z\""), false},
        {"xyz column names turned", "xyz", Xyz, "Y X Z\n1 2 3\n", notTheHeader("line 1 holds \"Y X Z\""), false},
        {"xyz small column names", "xyz", Xyz, "y x z\n1 2 3\n", notTheHeader("line 1 holds \"y x z\""), false},
        {"xyz quoted names", "xyz", Xyz, "\"A\" \"B\" \"C\"\n1 2 3\n",
         notTheHeader("line 1 holds \"\"A\" \"B\" \"C\"\""), false},
        {"xyz blank first line", "xyz", Xyz, "\nm,0,0,10,10,1,1,n\n\n0\n", notTheHeader("line 1 is blank"), false},
        {"xyz empty", "xyz", Xyz, "", damaged(XyzInvalidText, QStringLiteral("the file is empty: %1").arg(XyzHeaderHelp)),
         false},
        {"xyz of plain heights", "xyz", Xyz, "100 110.5 120 130\n140 150 160 170\n",
         notTheHeader("line 1 holds \"100 110.5 120 130\""), true},
        {"xyz of a plain greymap", "xyz", Xyz, "P2\n2 2\n255\n1 2 3 4\n", notTheHeader("line 1 holds \"P2\""), true},
        {"xyz of an NTF file", "xyz", Xyz, ntf, notTheHeader("line 1 holds \"01HEADER%\""), true},
        {"xyz of GDAL's USGS DEM", "xyz", Xyz, ReadAll(data + "gdal_utm.dem"),
         notTheHeader(QStringLiteral("line 1 holds \"%1\"").arg(QString::fromLatin1(ReadAll(data + "gdal_utm.dem").simplified().left(40)))),
         true},
        {"xyz of GDAL's Terragen file", "xyz", Xyz, ReadAll(data + "gdal.ter"), notTheHeader("line 1 holds binary data"),
         true},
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
        // The same 3 x 2 grid of height 9 as above; here only one size and one height are checked
        // afterwards.
        CreateNewGrid(g, 3, 2, 4, 4);
        SetAllHeights(g, 9);
        TErrorReportRecorder errors;
        // The file name takes the case's Type as its extension, so the greymap advice quotes
        // "damaged.pgm".
        const THeightFileResult r = t.Import(Write(QStringLiteral("damaged.") + t.Type, t.Bytes), g);
        EXPECT_NE(r, THeightFileResult::Done);
        // ASSERT ends this case when the count is not one, before Messages[0] is read.
        ASSERT_EQ(r.Messages.size(), 1u);
        // Compared as std::string so that a mismatch prints both texts in full.
        EXPECT_EQ(r.Messages[0].Text.toStdString(), t.Box.toStdString());
        // Checks the flag against the case's Advice field.
        EXPECT_EQ(r.Messages[0].NotOfType, t.Advice);
        EXPECT_EQ(g.NetSizeX(), 3);
        EXPECT_EQ(g.Height(2, 1), 9);
    }
}

TEST(HeightFilesBadInput, MissingFilesFollowEachFormatsConvention) {
    // A path inside a folder that does not exist, so every open fails.
    const QString missing = PathOf("no/such.file");
    THeightGrid g;
    CreateNewGrid(g, 2, 2, 1, 1);
    TErrorReportRecorder errors;
    // Four readers on the same missing path write into one grid, and the one recorder sees all
    // their reports.
    const THeightFileResult results[] = {ImportText(missing, g), ImportTerragen(missing, g),
                                         ImportNTF(missing, g, TImportParams{}), ImportDEM5(missing, g, TImportParams{})};
    // The Terragen reader refuses where the other three fail.
    EXPECT_EQ(results[0], THeightFileResult::Failed);
    EXPECT_EQ(results[1], THeightFileResult::Refused);
    EXPECT_EQ(results[2], THeightFileResult::Failed);
    EXPECT_EQ(results[3], THeightFileResult::Failed);
    // Only NetSizeX of the shared grid is checked, once, after all four calls.
    EXPECT_EQ(g.NetSizeX(), 2); // no grid is made for a file that cannot be opened
    // Three codes are expected for four readers; no code is checked for the Terragen reader.
    EXPECT_TRUE(errors.Has("E1113"));
    EXPECT_TRUE(errors.Has("E1117"));
    EXPECT_TRUE(errors.Has("E1120"));
    // All four results carry the same single open-error text.
    for (const THeightFileResult& r : results) EXPECT_EQ(r.Texts(), QStringList{FileOpenErrorText});
    // Terragen's is a plain message, as it always was; the others error boxes.
    EXPECT_EQ(results[1].Messages[0].Kind, THeightFileMessage::Plain);
    EXPECT_EQ(results[0].Messages[0].Kind, THeightFileMessage::Error);
}

// Each failing export must report its own code and leave an existing file at its path intact, byte
// for byte.
TEST(HeightFilesBadInput, FailedExportsLeaveNoFile) {
    THeightGrid flat;
    CreateNewGrid(flat, 3, 3, 10, 10);
    SetAllHeights(flat, 5);
    flat.MaxHeight = flat.MinHeight = 5;
    THeightGrid wide;
    // 40000 columns by one row, used only by the Terragen case.
    CreateNewGrid(wide, 40000, 1, 10, 10);
    // Code is the error report each case expects.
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
        // keep.out is rewritten with the same contents before every case. Only "ter wide" writes
        // to this path; the folder cases ignore it and aim at a missing folder, so for them the
        // check shows only that they did not touch this file.
        const QString path = Write("keep.out", "old contents");
        TErrorReportRecorder errors;
        // Failed, never Refused, for every case in the table.
        EXPECT_EQ(t.Export(path), THeightFileResult::Failed);
        EXPECT_TRUE(errors.Has(t.Code));
        EXPECT_EQ(ReadAll(path), QByteArray("old contents")); // the previous file stays whole
    }
    // Terragen export into a missing folder is refused with the write-error text instead of
    // failing.
    const THeightFileResult refused = ExportTerragen(PathOf("none/a.ter"), flat);
    EXPECT_EQ(refused, THeightFileResult::Refused);
    EXPECT_EQ(refused.Texts(), QStringList{WriteErrorText});
    // Checked after all exports, so none of the eight calls aimed at "none" created the folder.
    EXPECT_FALSE(QFileInfo::exists(PathOf("none")));
}

// A sound file of more points than a grid may hold says so, in every format.
TEST(HeightFilesBadInput, OverThePointLimitEveryFormatSaysTooManyPoints) {
    // The guard saves the current limit on construction and writes it back on destruction, so the
    // lowered limit ends with the test even when an ASSERT ends it early. ImportPointLimit()
    // returns something assignable.
    struct TLimit {
        int64_t Old = heightfiles::ImportPointLimit();
        ~TLimit() { heightfiles::ImportPointLimit() = Old; }
    } restore;
    // Every file holds 100 points: the USGS file has 5 profiles of 20 heights, the bitmap is 10 x
    // 10 pixels, and the Terragen file gives XPTS 10 by YPTS 10. Each is one point over the limit
    // of 99.
    heightfiles::ImportPointLimit() = 99; // every file below holds 100 points
    const QByteArray bmp = BmpBytes(10, 10);
    // The 200 zero bytes after ALTW's two 16-bit values are 100 16-bit heights, one per point,
    // followed by an "EOF " marker.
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
        // Each case overwrites the same path before its import.
        const THeightFileResult r = t.Import(Write("big.bin", t.Bytes), g);
        // Either Failed or Refused passes; only the text is fixed.
        EXPECT_NE(r, THeightFileResult::Done);
        EXPECT_EQ(r.Texts(), QStringList{QString::fromLatin1(TooManyPointsText)});
        // The grid keeps its size and heights after the refusal.
        EXPECT_EQ(g.NetSizeX(), 3);
        EXPECT_EQ(g.Height(2, 1), 9);
    }
}
