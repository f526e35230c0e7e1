/*
 * Checks the small shared helpers: arithmetic, value noise, temporary folders, locale-independent
 * number parsing, line-end sniffing, process names, string splitting and joining, colour packing,
 * error recording, the event pump and path comparison. Tests that touch files write them under the
 * program folder from TestEnv. Tests that change process-wide state (TMPDIR, the C and Qt locales)
 * put it back before returning.
 */
#include "common/Colors.h"
#include "common/Errors.h"
#include "common/EventPump.h"
#include "common/Paths.h"
#include "common/StrStuff.h"
#include "common/Utility.h"
#include "common/dglerror.h"

#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <clocale>
#include <unistd.h>
#include <cmath>
#include <vector>

using namespace o4;

TEST(Utility, ClampAndFloorPowerOfTwo) {
    // The value is the third argument; 12.5 is clamped down to the upper bound 10.
    EXPECT_EQ(Clamp(0, 10, 12.5), 10);
    EXPECT_EQ(Clamp(0, 10, -1), 0);
    EXPECT_EQ(Clamp(0, 10, 3.7), 3.7);
    // The result is the largest power of two not above n, or 1 below 2. For example 1000 gives
    // 512, and INT32_MAX gives 1 << 30 without overflowing.
    struct Case { int32_t n, p; } cases[] = {
        {-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {1000, 512}, {1024, 1024}, {1025, 1024},
        {(1 << 30) - 1, 1 << 29}, {INT32_MAX, 1 << 30}};
    for (auto c : cases) EXPECT_EQ(FloorPowerOfTwo(c.n), c.p) << c.n;
    EXPECT_EQ(PowerValue(0, 0), 1);
    EXPECT_EQ(PowerValue(2, 10), 1024);
    EXPECT_EQ(SquareRoot(6.25), 2.5);
    TDoublePoint p = MakeDoublePoint(1.5, -2);
    EXPECT_EQ(p.X, 1.5);
    EXPECT_EQ(p.Y, -2);
}

TEST(Utility, ValueNoise2D) {
    // The table must be filled before ValueNoise2D is called.
    InitNoiseTable();
    // The expected value is pinned for a point between lattice points.
    EXPECT_FLOAT_EQ(ValueNoise2D(0.5f, 0.25f), static_cast<float>(9226 / 32767.0));
    // At whole-number coordinates the noise is 0, for negative and large ones too.
    for (float x : {-3.f, 0.f, 1.f, 7.f, 123456.f})
        for (float y : {-1.f, 0.f, 2.f}) EXPECT_EQ(ValueNoise2D(x, y), 0.f) << x << "," << y;
    // Non-finite coordinates give 0.
    EXPECT_EQ(ValueNoise2D(NAN, 0.5f), 0.f);
    EXPECT_EQ(ValueNoise2D(0.5f, INFINITY), 0.f);
    EXPECT_EQ(ValueNoise2D(-INFINITY, -INFINITY), 0.f);
    // Negative fractions work on the two's-complement bits and stay in range.
    for (float x : {-0.5f, -0.01f, 0.999f, 3.3f}) {
        float v = ValueNoise2D(x, -0.75f);
        EXPECT_TRUE(v >= 0.f && v <= 1.f) << x;
    }
}

TEST(Utility, TempDirectoryIsPrivateWithClosingSeparator) {
    QString dir = GetTempDirectory();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.endsWith('/'));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    // A second call returns the same folder, so it is made once per run.
    EXPECT_EQ(GetTempDirectory(), dir);
}

// TMPDIR naming no folder falls back to the system's temporary folder (never
// "/"); a folder that cannot hold a new one says where and why.
TEST(Paths, TemporaryFolderWhenTmpdirNamesNoFolder) {
    const QByteArray saved = qgetenv("TMPDIR");
    // The destructor puts TMPDIR back even when an ASSERT leaves the test early.
    struct TRestore {
        QByteArray Value;
        ~TRestore() { qputenv("TMPDIR", Value); }
    } restore{saved};
    for (const char* missing : {"/nonexistent-o4/tmp", ""}) {
        SCOPED_TRACE(missing);
        qputenv("TMPDIR", missing);
        // After SettleTempFolder, both Qt's temporary path and TempFolder must name /tmp for a
        // missing or empty TMPDIR.
        o4::SettleTempFolder();
        const QString folder = QDir::tempPath();
        EXPECT_EQ(folder, QStringLiteral("/tmp"));
        EXPECT_EQ(o4::TempFolder(), folder);
        QString reason;
        const auto made = o4::NewTempDir(QStringLiteral("o4paths-"), &reason);
        ASSERT_TRUE(made) << reason.toStdString();
    }
    // Even root cannot make a folder in /proc.
    qputenv("TMPDIR", "/proc");
    QString reason;
    EXPECT_FALSE(o4::NewTempDir(QStringLiteral("o4paths-"), &reason));
    // The reason quotes the folder, then gives the system's cause after the colon, which must not
    // be empty.
    EXPECT_TRUE(reason.contains(QStringLiteral("\"/proc\": "))) << reason.toStdString();
    EXPECT_FALSE(reason.endsWith(QStringLiteral(": "))) << reason.toStdString();
}

TEST(Utility, ParseLocaleFloat) {
    auto check = [] {
        // Accepted forms include a sign, surrounding spaces, a leading dot and an exponent.
        struct Case { const char* s; double v; } good[] = {
            {"1.5", 1.5}, {"-0.25", -0.25}, {"+3", 3}, {" 42 ", 42}, {".5", 0.5}, {"1e3", 1000},
            {"2.5E-1", 0.25}, {"-7", -7}};
        for (auto c : good) EXPECT_EQ(ParseLocaleFloat(c.s), c.v) << c.s;
        // A comma decimal, hex, inf or nan, doubled signs, an overflowing exponent and trailing
        // junk each throw EConvertError.
        for (const char* bad : {"", " ", "1,5", "abc", "1.2.3", "inf", "nan", "0x10", "+-1", "1e", "--1",
                                "1e999", "12a"})
            EXPECT_THROW(ParseLocaleFloat(bad), EConvertError) << bad;
    };
    check();
    // The user's locale has no say.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // setlocale returns null when that locale is not installed. The check then still runs, and the
    // C locale is not reset.
    const char* de = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    check();
    if (de) std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

TEST(Utility, HasDosLineEnds) {
    QString crlf = o4test::WriteFile("crlf.txt", "ab\r\ncd");
    QString lf = o4test::WriteFile("lf.txt", "ab\ncd\r");
    // Count is how many leading bytes are examined. In "ab\r\n" the pair occupies bytes 2 and 3,
    // so 3 misses the "\n" and 4 sees it. The LF file's lone trailing "\r" never counts.
    struct Case { QString file; int count; bool result; } cases[] = {
        {crlf, 1, false}, {crlf, 3, false}, // the pair starts within 3 bytes but ends after them
        {crlf, 4, true}, {crlf, 1000, true}, {crlf, 0, false}, {lf, 1000, false}};
    for (const auto& c : cases) EXPECT_EQ(HasDosLineEnds(c.file, c.count), c.result) << c.count;
    // A missing file throws EFOpenError rather than answering false.
    EXPECT_THROW(HasDosLineEnds(o4test::ProgramDir() + "missing.txt", 10), EFOpenError);
}

TEST(Utility, ProcessNamesAreExact) {
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(ProcessBaseName(static_cast<int32_t>(QCoreApplication::applicationPid())), own);
    EXPECT_TRUE(IsProcessRunning(own));
    // Names must match exactly: a different case or a prefix is not a match.
    EXPECT_FALSE(IsProcessRunning(own.toUpper()));
    EXPECT_FALSE(IsProcessRunning(own.left(own.size() - 1)));
    EXPECT_EQ(ProcessBaseName(-1), QString());
    EXPECT_EQ(ProcessBaseName(0), QString());
}

TEST(StrStuff, SplitString) {
    const QChar notSign(172);
    // Pieces are trimmed of spaces and control characters, and empty pieces are dropped. An empty
    // separator returns the whole string as one piece. With the non-ASCII separator, commas stay
    // inside pieces.
    struct Case { QString s, sep; QStringList pieces; } cases[] = {
        {"a,,b", ",", {"a", "b"}},
        {"a,", ",", {"a"}},
        {"1  2 ", " ", {"1", "2"}},
        {"x,  ,\r\n,\r, \n ,y", ",", {"x", "y"}},
        {" a b\a ,\tc\r\n", ",", {"a b", "c"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {QString("1") + notSign + "two, three" + notSign, QString(notSign), {"1", "two, three"}},
        {"no separator", ",", {"no separator"}},
        {"a,b", "", {"a,b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitString(c.s, c.sep), c.pieces) << c.s.toStdString();
    EXPECT_EQ(TrimText("\t x y \r\n"), "x y");
    EXPECT_EQ(RemoveChar("a-b-c", '-'), "abc");
}

TEST(StrStuff, JoinParagraphs) {
    // Lines are trimmed and joined with one space. A blank or all-space line becomes one "\n\n"
    // break; runs of such lines collapse, and leading or trailing ones vanish. Inner spaces are
    // kept.
    struct Case { QStringList lines; QString text; } cases[] = {
        {{"This should have been loaded when the ", "program started."}, "This should have been loaded when the program started."},
        {{"One.  ", "Two.", "", "Three", "four.", " ", "Five."}, "One. Two.\n\nThree four.\n\nFive."},
        {{"", "a", "", "", "b", ""}, "a\n\nb"},
        {{"Keeps  inner  spaces"}, "Keeps  inner  spaces"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinParagraphs(c.lines), c.text) << c.lines.join('|').toStdString();
}

TEST(Colors, Conversions) {
    const TColorRef c = 0x00336699; // blue 0x33, green 0x66, red 0x99
    EXPECT_EQ(GetRValue(c), 0x99);
    EXPECT_EQ(GetGValue(c), 0x66);
    EXPECT_EQ(GetBValue(c), 0x33);
    EXPECT_EQ(RGBColor(0x99, 0x66, 0x33), c);
    EXPECT_EQ(ColorToQColor(c), QColor(0x99, 0x66, 0x33));
    // Alpha is dropped when converting back.
    EXPECT_EQ(QColorToColor(QColor(0x99, 0x66, 0x33, 10)), c);
    // The top byte is ignored, so 0xFF0000FF converts to pure red.
    EXPECT_EQ(ColorToQColor(0xFF0000FFu), QColor(255, 0, 0));
}

TEST(ErrorReport, RecordsAndNeverThrows) {
    // While inner exists, reports go only to it. The outer recorder therefore holds just the first
    // report.
    TErrorReportRecorder rec;
    EXPECT_NO_THROW(ReportError("E1001", "TPanelGeo3D.Draw", ""));
    {
        TErrorReportRecorder inner;
        ReportError("E1211", "TX.Y", "line one\nline two");
        EXPECT_TRUE(inner.Has("E1211"));
        EXPECT_FALSE(inner.Has("E1001"));
    }
    ASSERT_EQ(rec.Reports().size(), 1u);
    EXPECT_EQ(rec.Reports()[0].Place, "TPanelGeo3D.Draw");
}

TEST(EventPump, GuardRefusesReentry) {
    bool busy = false;
    int runs = 0, refused = 0;
    std::function<void(int)> operation = [&](int depth) {
        // The guard sets busy while alive and converts to false when busy was already set. A
        // refused guard leaves the flag alone, so busy stays true after the nested call.
        TReentryGuard guard(busy);
        if (!guard) {
            ++refused;
            return;
        }
        ++runs;
        if (depth == 0) operation(1); // as a click delivered by the pump would
        EXPECT_TRUE(busy);
    };
    operation(0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(busy);
    operation(1);
    EXPECT_EQ(runs, 2);

    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    // Pump delivers pending events such as the zero-delay timer.
    TEventPump::Pump();
    EXPECT_TRUE(fired);
}

// Progress is shown, and events pumped, only when the percentage moved and
// the last pump is old enough.
TEST(EventPump, ProgressPumpsOnlyWhenThePercentageMovedAndTheIntervalPassed) {
    std::vector<int> shown;
    // With a zero interval, a step is shown only when its percentage differs from the last one:
    // 0,0,1,1,1,5,5,100 gives 0,1,5,100.
    TProgressPump every([&](int percent) { shown.push_back(percent); }, 0);
    for (int percent : {0, 0, 1, 1, 1, 5, 5, 100}) every.Step(percent);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 5, 100}));
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    every.Step(100);
    EXPECT_FALSE(fired) << "no pump without a new percentage";
    // 99 counts as moved, so this step pumps and the timer fires.
    every.Step(99);
    EXPECT_TRUE(fired);

    shown.clear();
    // The interval counts from construction, so even the first step is not shown.
    TProgressPump rare([&](int percent) { shown.push_back(percent); }, 3600 * 1000);
    for (int percent = 0; percent <= 100; ++percent) rare.Step(percent);
    EXPECT_TRUE(shown.empty()) << "nothing within the first interval";
}

TEST(Paths, SamePathResolvesLinksDotsAndFilesNotYetThere) {
    const QString dir = o4test::ProgramDir() + "same/";
    ASSERT_TRUE(QDir().mkpath(dir + "sub"));
    const QString file = dir + "a.db";
    o4test::WriteFile("same/a.db", "x");
    // Leftover links are removed so the link calls below can create them afresh.
    QFile::remove(dir + "link.db");
    QFile::remove(dir + "hard.db");
    ASSERT_TRUE(QFile::link(file, dir + "link.db"));
    // A hard link has no target to resolve; SamePath must still see it as the same file.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "hard.db").constData()), 0);
    struct Case {
        QString A, B;
        bool Same;
    };
    // ".." is resolved even for files not yet made. A different case is a different file, an empty
    // path matches nothing, and a folder equals itself reached through "sub/..".
    const Case cases[] = {
        {file, file, true},
        {file, dir + "sub/../a.db", true},
        {file, dir + "link.db", true},
        {file, dir + "hard.db", true},
        {dir + "new.db", dir + "sub/../new.db", true},
        {dir + "new.db", dir + "other.db", false},
        {file, dir + "A.db", false},
        {file, QString(), false},
        {dir, dir + "sub/..", true},
    };
    for (const Case& c : cases) EXPECT_EQ(SamePath(c.A, c.B), c.Same) << c.A.toStdString() << " " << c.B.toStdString();
}
