/*
 * Exercises the plant grower through its C entry getLParserData and through lparser::GrowPlant,
 * which also returns a reason. Each test writes a small .ls text into the program folder: depth,
 * angle and thickness lines, an axiom, rules, then an @ end mark. It grows the text and checks the
 * packed triangle buffer's count, height range and colours. Parameterised suites give one symbol
 * or one bad input per case. The last test loads the plants and billboard bitmaps found under the
 * build's vegetation folder.
 */
#include "platform/lparser/LSystem.h"
#include "platform/lparser/lparser32.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// Defined in the C source, so the size it returns is the one a C compiler sees for the same
// header.
extern "C" int LParserBufferSizeFromC(void);

namespace {

// Writes Text as <name>.ls in the test's program folder; returns the path
// without the extension, as the renderer passes it.
std::string Plant(const char* name, const QByteArray& text) {
    // WriteFile's path ends in ".ls"; chopping three characters leaves the base name that
    // getLParserData is handed.
    QString path = o4test::WriteFile(QString("plants/%1.ls").arg(name), text);
    path.chop(3);
    return path.toStdString();
}

// The buffer lives on the heap because it is over a megabyte (see LayoutIsPacked); Ok holds what
// the C entry returned.
struct Result {
    bool Ok = false;
    std::unique_ptr<TLParserBuffer> Buffer = std::make_unique<TLParserBuffer>();
};

Result Grow(const std::string& base, int32_t seed = 1, int32_t maxTriangles = LPARSER_MAX_TRIANGLES) {
    Result r;
    // The first 12 bytes are Count, MinZ and MaxZ; filling them with 0xAB lets a test see whether
    // the call wrote them, including Count 0 on refusal.
    std::memset(r.Buffer.get(), 0xAB, 12); // stale contents must not survive
    r.Ok = getLParserData(base.c_str(), seed, maxTriangles, r.Buffer.get());
    return r;
}

// Goes through GrowPlant rather than the C entry because only GrowPlant gives the reason text; it
// also checks that the call failed and left Count at 0, so every caller is a refusal test.
std::string ErrorOf(const std::string& base, const lparser::Limits& limits = lparser::Limits()) {
    auto buffer = std::make_unique<TLParserBuffer>();
    std::string error;
    EXPECT_FALSE(lparser::GrowPlant(base.c_str(), 1, LPARSER_MAX_TRIANGLES, *buffer, error, limits));
    EXPECT_EQ(buffer->Count, 0);
    return error;
}

// One drawn segment makes two triangles for each prism side, so the counts below are whole
// multiples of this.
constexpr int PrismTriangles = 2 * lparser::PrismSides;

} // namespace

TEST(LParserBuffer, LayoutIsPacked) {
    // 12 header bytes plus 40 per triangle with no padding: a 4-byte colour index followed by
    // three vertices of three floats each.
    EXPECT_EQ(sizeof(TLParserBuffer), 1310732u);
    EXPECT_EQ(LParserBufferSizeFromC(), 1310732);
    EXPECT_EQ(offsetof(TLParserBuffer, MinZ), 4u);
    EXPECT_EQ(offsetof(TLParserBuffer, MaxZ), 8u);
    EXPECT_EQ(offsetof(TLParserBuffer, Triangles), 12u);
    EXPECT_EQ(offsetof(TLParserTriangle, Vertices), 4u);
}

TEST(LParserGrow, OneSegmentIsAPrismStandingOnTheOrigin) {
    // Depth 1, angle 30, thickness 20, axiom F and the @ end mark: a single upright segment of
    // length 1.
    Result r = Grow(Plant("one", "1\n30\n20\nF\n@\n"));
    ASSERT_TRUE(r.Ok);
    const TLParserBuffer& b = *r.Buffer;
    ASSERT_EQ(b.Count, PrismTriangles);
    EXPECT_FLOAT_EQ(b.MinZ, 0.0f);
    EXPECT_FLOAT_EQ(b.MaxZ, 1.0f);
    // Width 20 % of length 1: every corner lies 0.1 from the z axis, at z 0 or 1.
    for (int i = 0; i < b.Count; ++i) {
        EXPECT_EQ(b.Triangles[i].ColorIndex, 0);
        for (const TLParserVertex& v : b.Triangles[i].Vertices) {
            EXPECT_NEAR(std::hypot(v.X, v.Y), 0.1, 1e-6);
            EXPECT_TRUE(v.Z == 0.0f || v.Z == 1.0f) << v.Z;
        }
    }
    // First side: two base corners at angles 0 and 60 degrees, then the top.
    const TLParserVertex* v = b.Triangles[0].Vertices;
    EXPECT_NEAR(v[0].X, 0.1, 1e-6);
    EXPECT_NEAR(v[0].Y, 0.0, 1e-6);
    EXPECT_NEAR(v[1].X, 0.05, 1e-6);
    // The 60-degree corner lies at 0.1 times cos 60 and sin 60, that is 0.05 and about 0.0866.
    EXPECT_NEAR(v[1].Y, 0.1 * std::sqrt(3.0) / 2, 1e-6);
    EXPECT_NEAR(v[2].X, v[1].X, 1e-6);
    EXPECT_FLOAT_EQ(v[2].Z, 1.0f);
}

struct CountCase {
    const char* Name;
    const char* Text;
    int Count;
    float MaxZ; // NAN: not checked
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.Name; }

class LParserCount : public ::testing::TestWithParam<CountCase> {};

// MaxZ is checked only where the case gives a number, because branches tilt their segments.
TEST_P(LParserCount, GivesTheTrianglesItMust) {
    const CountCase& c = GetParam();
    Result r = Grow(Plant(c.Name, c.Text));
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Buffer->Count, c.Count);
    if (!std::isnan(c.MaxZ)) {
        EXPECT_NEAR(r.Buffer->MaxZ, c.MaxZ, 1e-5);
    }
}

// Worked numbers: "fan" records four points and gets a fan of two triangles. "moves" tops out at
// 3.5, so f, z and g together lift the final F by 2.5. "length" doubles the length to 2, then
// scales it by 0.25 to 0.5, giving 2 + 0.5. "cut" drops the FF after % inside its branch, and
// "pop" ignores the two surplus ]. "turnaround" sends Z back down from 1. "deleted" removes A
// through the empty rule. "comments" shows that #, CRLF, spaces and text after @ are skipped.
INSTANTIATE_TEST_SUITE_P(
    Symbols, LParserCount,
    ::testing::Values(
        // F[+A][-A] twice: the trunk and two branches of two generations, three drawn F.
        CountCase{"branching", "2\n30\n10\nA\nA=F[+A][-A]\n@\n", 3 * PrismTriangles, NAN},
        CountCase{"branching3", "3\n30\n10\nA\nA=F[+A][-A]\n@\n", 7 * PrismTriangles, NAN},
        CountCase{"fan", "0\n90\n10\n{.f.+f.+f.}\n@\n", 2, NAN},
        CountCase{"half", "0\n30\n10\nZ\n@\n", PrismTriangles, 0.5f},
        CountCase{"moves", "0\n30\n10\nfzgF\n@\n", PrismTriangles, 3.5f},
        CountCase{"param", "0\n30\n10\nF(2.5)\n@\n", PrismTriangles, 2.5f},
        CountCase{"length", "0\n30\n10\n\"(2)F'(0.25)F\n@\n", 2 * PrismTriangles, 2.5f},
        CountCase{"cut", "0\n30\n10\n[F%FF]F\n@\n", 2 * PrismTriangles, NAN},
        CountCase{"pop", "0\n30\n10\nF[+F]F]]\n@\n", 3 * PrismTriangles, NAN},
        CountCase{"turnaround", "0\n30\n10\nF|Z\n@\n", 2 * PrismTriangles, 1.0f},
        CountCase{"unclosed", "0\n30\n10\nF{.f.f.\n@\n", PrismTriangles, NAN},
        CountCase{"deleted", "1\n30\n10\nFAF\nA=\n@\n", 2 * PrismTriangles, 2.0f},
        CountCase{"comments", "# a plant\r\n 1  # depth\r\n\r\n30\r\n10\r\nA # axiom\r\nA = F F\r\n@ end\r\nnot read\n",
                  2 * PrismTriangles, 2.0f}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.Name); });

TEST(LParserGrow, TurnsKeepTheFrameAndTheAngle) {
    // Pitching down by 90 degrees lays the second segment flat: top stays at 1.
    Result r = Grow(Plant("pitch", "0\n90\n10\nF&F\n@\n"));
    ASSERT_TRUE(r.Ok);
    // The flat prism's highest corner lies at 60 degrees on its radius of 0.05.
    EXPECT_NEAR(r.Buffer->MaxZ, 1 + 0.05 * std::sqrt(3.0) / 2, 1e-6);
    // With the angle line at 45, the bare - turns by that default angle, so one explicit and one
    // default turn must leave the second F upright on the first.
    Result up = Grow(Plant("up", "0\n45\n10\nF+(45)-F\n@\n"));
    ASSERT_TRUE(up.Ok);
    EXPECT_NEAR(up.Buffer->MaxZ, 2.0, 1e-5); // +(45) and - cancel
}

TEST(LParserGrow, ColourIsTheCurrentColourModulo16) {
    // c steps the colour by one and c(n) sets it, both taken modulo 16: 17 gives 1, -1 gives 15,
    // 15 then c gives 16 and so 0; a polygon takes the current colour too.
    struct {
        const char* Axiom;
        int Index;
    } cases[] = {{"F", 0}, {"ccF", 2}, {"c(17)F", 1}, {"c(-1)F", 15}, {"c(15)cF", 0}, {"c(3){.f.+f.}", 3}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own file, since Plant writes to plants/<name>.ls.
        Result r = Grow(Plant(("colour" + std::to_string(n++)).c_str(), QByteArray("0\n90\n10\n") + c.Axiom + "\n@\n"));
        ASSERT_TRUE(r.Ok) << c.Axiom;
        EXPECT_EQ(r.Buffer->Triangles[0].ColorIndex, c.Index) << c.Axiom;
    }
}

TEST(LParserGrow, SameSeedGivesTheSameTriangles) {
    // Three rules for A and the ~ symbol give the seed choices to make; five generations make a
    // differing result for another seed likely.
    const std::string base = Plant("random", "5\n30\n10\nA\nA=F~[+A][-A]\nA=F~[&A]A\nA=F~A\n@\n");
    Result a = Grow(base, 1234), b = Grow(base, 1234), c = Grow(base, 1235);
    ASSERT_TRUE(a.Ok && b.Ok && c.Ok);
    ASSERT_EQ(a.Buffer->Count, b.Buffer->Count);
    // Compares the 12-byte header and only the 40-byte triangles actually filled; bytes past Count
    // are not part of the result.
    EXPECT_EQ(std::memcmp(a.Buffer.get(), b.Buffer.get(), 12 + 40 * std::size_t(a.Buffer->Count)), 0);
    // The other seed counts as different if either the count or any used byte changes.
    bool differs = a.Buffer->Count != c.Buffer->Count ||
                   std::memcmp(a.Buffer.get(), c.Buffer.get(), 12 + 40 * std::size_t(a.Buffer->Count)) != 0;
    EXPECT_TRUE(differs);
}

TEST(LParserLimits, ABigPlantIsCutAtMaxTriangles) {
    // Depth 14 of a rule that branches in two draws far more segments than the buffer holds, so
    // both caps are reached.
    const std::string base = Plant("big", "14\n30\n10\nA\nA=F[+A][-A]\n@\n");
    Result r = Grow(base);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Buffer->Count, LPARSER_MAX_TRIANGLES);
    Result small = Grow(base, 1, 20);
    ASSERT_TRUE(small.Ok);
    EXPECT_EQ(small.Buffer->Count, 20);
    // MinZ and MaxZ belong to the triangles that made it.
    float lo = 1e30f, hi = -1e30f;
    // Recomputes the height range from the 20 kept triangles; the buffer's MinZ and MaxZ must
    // equal it exactly, not the range of the uncut plant.
    for (int i = 0; i < small.Buffer->Count; ++i)
        for (const TLParserVertex& v : small.Buffer->Triangles[i].Vertices) {
            lo = std::min(lo, v.Z);
            hi = std::max(hi, v.Z);
        }
    EXPECT_EQ(small.Buffer->MinZ, lo);
    EXPECT_EQ(small.Buffer->MaxZ, hi);
    EXPECT_LT(hi, r.Buffer->MaxZ);
    Result over = Grow(base, 1, 1 << 30); // clamped to the buffer
    ASSERT_TRUE(over.Ok);
    EXPECT_EQ(over.Buffer->Count, LPARSER_MAX_TRIANGLES);
}

struct FailCase {
    const char* Name;
    QByteArray Text;
    const char* Message; // part of the reason
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.Name; }

class LParserRefuses : public ::testing::TestWithParam<FailCase> {};

// Both entries must refuse: the C one with false and Count 0, the C++ one with a message that
// contains the case's text.
TEST_P(LParserRefuses, WithFalseAndAReason) {
    const FailCase& c = GetParam();
    const std::string base = Plant(c.Name, c.Text);
    Result r = Grow(base);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Buffer->Count, 0);
    EXPECT_NE(ErrorOf(base).find(c.Message), std::string::npos) << ErrorOf(base);
}

QByteArray Repeat(const char* s, int n) { return QByteArray(s).repeated(n); }

// "nul" gives its length, 14, so the embedded NUL stays in the text. "deep" is outside the depth
// range of 0 to 256, and "growth" would double the string for 40 generations. "branches" and
// "polygons" nest past their limits. "range" multiplies the length by 1e30 twice, beyond float.
// "nothing" has thickness 0 and yields no triangles.
INSTANTIATE_TEST_SUITE_P(
    BadInput, LParserRefuses,
    ::testing::Values(
        FailCase{"empty", "", "end mark"}, FailCase{"truncated", "2\n30\n10\nA\nA=F[+A]", "end mark"},
        FailCase{"early", "2\n30\n@\n", "before the axiom"},
        FailCase{"notnumber", "two\n30\n10\nF\n@\n", "line 1: expected the recursion depth"},
        FailCase{"fraction", "2.5\n30\n10\nF\n@\n", "whole number"},
        FailCase{"negative", "0\n30\n-1\nF\n@\n", "thickness"},
        FailCase{"unknown", "1\n30\n10\nF*F\n@\n", "line 4: unknown symbol '*'"},
        FailCase{"digit", "1\n30\n10\nF2\n@\n", "unknown symbol '2'"},
        FailCase{"nul", QByteArray("1\n30\n10\nF\0F\n@\n", 14), "unknown symbol 0x00"},
        FailCase{"gravity", "1\n30\n10\nA\nA=FtA\n@\n", "line 5: the gravity symbol 't'"},
        FailCase{"unclosedparam", "1\n30\n10\nF(2\n@\n", "not closed"},
        FailCase{"badparam", "1\n30\n10\nF(x)\n@\n", "bad parameter"},
        FailCase{"rule", "1\n30\n10\nA\nAB=F\n@\n", "one letter"},
        FailCase{"noequals", "1\n30\n10\nA\nFF\n@\n", "expected a rule"},
        FailCase{"deep", "300\n30\n10\nA\nA=A\n@\n", "whole number from 0 to 256"},
        FailCase{"growth", "40\n30\n10\nA\nA=AA\n@\n", "expanded string exceeds"},
        FailCase{"branches", "0\n30\n10\n" + Repeat("[", 5000) + "F\n@\n", "branches nested deeper"},
        FailCase{"polygons", "0\n30\n10\n" + Repeat("{", 100) + "\n@\n", "polygons nested deeper"},
        FailCase{"range", "0\n30\n10\n\"(1e30)\"(1e30)F\n@\n", "float range"},
        FailCase{"nothing", "0\n30\n0\nFFF\n@\n", "no triangles"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.Name); });

TEST(LParserLimits, RewritingWorkIsBounded) {
    // Stays small but keeps rewriting for every generation.
    lparser::Limits limits;
    // Each generation swaps A and B while the string stays at ten symbols, so only the work budget
    // of 1000, not a length limit, can stop the 200 generations.
    limits.MaxWork = 1000;
    EXPECT_NE(ErrorOf(Plant("work", "200\n30\n10\nFFFFFFFFFA\nA=B\nB=A\n@\n"), limits).find("rewriting needs"),
              std::string::npos);
}

TEST(LParserRefuses, MissingUnreadableAndOversizedFiles) {
    auto buffer = std::make_unique<TLParserBuffer>();
    // No file named nothing.ls exists, so opening fails with the message checked below.
    const std::string dir = o4test::ProgramDir().toStdString() + "nothing";
    EXPECT_FALSE(getLParserData(dir.c_str(), 1, LPARSER_MAX_TRIANGLES, buffer.get()));
    EXPECT_EQ(ErrorOf(dir), "cannot open the file");

    // A folder whose name ends in .ls must be refused like a missing file.
    QDir().mkpath(o4test::ProgramDir() + "folder.ls"); // a folder, not a file
    const std::string folder = o4test::ProgramDir().toStdString() + "folder";
    EXPECT_FALSE(getLParserData(folder.c_str(), 1, LPARSER_MAX_TRIANGLES, buffer.get()));

    // Over a mebibyte of comment characters around a valid plant, refused for its size alone.
    QByteArray large = "1\n30\n10\nF\n" + QByteArray(1 << 20, '#') + "\n@\n";
    EXPECT_NE(ErrorOf(Plant("large", large)).find("larger than"), std::string::npos);

    const std::string fine = Plant("fine", "1\n30\n10\nF\n@\n");
    // A null path, a null buffer, and a zero or negative triangle cap are each refused; the same
    // file then grows fine with proper arguments.
    EXPECT_FALSE(getLParserData(nullptr, 1, LPARSER_MAX_TRIANGLES, buffer.get()));
    EXPECT_FALSE(getLParserData(fine.c_str(), 1, LPARSER_MAX_TRIANGLES, nullptr));
    EXPECT_FALSE(getLParserData(fine.c_str(), 1, 0, buffer.get()));
    EXPECT_FALSE(getLParserData(fine.c_str(), 1, -5, buffer.get()));
    EXPECT_TRUE(getLParserData(fine.c_str(), 1, LPARSER_MAX_TRIANGLES, buffer.get()));
}

TEST(LParserShipped, PlantsLoadAndHaveTheirBillboards) {
    for (const char* name : {"broadleaf", "conifer", "bush"}) {
        // The plants are read from the build's vegetation folder by base name, as the renderer
        // passes it.
        const QString base = o4test::BuildBinDir() + "vegetation/" + name;
        ASSERT_TRUE(QFile::exists(base + ".ls")) << name;
        Result r = Grow(base.toStdString(), 2024);
        ASSERT_TRUE(r.Ok) << name;
        EXPECT_GT(r.Buffer->Count, 0) << name;
        EXPECT_LT(r.Buffer->Count, LPARSER_MAX_TRIANGLES) << name << ": the whole plant fits";
        EXPECT_GT(r.Buffer->MaxZ - r.Buffer->MinZ, 0) << name;

        // Billboard: a bitmap twice as high as wide, black (transparent)
        // around the plant, the plant itself never pure black.
        QImage picture(base + ".bmp");
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.height(), 2 * picture.width()) << name;
        // The mask drops the alpha byte so only the colour is compared with black.
        EXPECT_EQ(picture.pixel(0, 0) & 0xFFFFFF, 0u) << name;
        EXPECT_EQ(picture.pixel(picture.width() - 1, 0) & 0xFFFFFF, 0u) << name;
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) & 0xFFFFFF) ++opaque;
        // More than a tenth of the pixels must be non-black.
        EXPECT_GT(opaque, picture.width() * picture.height() / 10) << name;
        // The plant stands on the middle of the bottom edge.
        bool standing = false;
        // Searches the bottom four rows, in the nine columns around the middle, for any non-black
        // pixel.
        for (int y = picture.height() - 4; y < picture.height(); ++y)
            for (int x = picture.width() / 2 - 4; x <= picture.width() / 2 + 4; ++x)
                standing = standing || (picture.pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_TRUE(standing) << name;
    }
}
