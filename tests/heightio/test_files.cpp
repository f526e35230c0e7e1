// Reading, converting and writing whole DEM files.
#include "heightio/heightio.h"
#include "tests/heightio/DemFixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

using namespace demtest;

namespace {

// The width and height of one round-trip case.
struct Size {
    int32_t width, height;
};

// Lets gtest print a case as "WxH" instead of its raw bytes.
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class DemRoundTrip : public ::testing::TestWithParam<Size> {};

// The caller's colour map as it came back from LOAD_DEM.
std::vector<COLORMAP> NoMap() { return std::vector<COLORMAP>(256, COLORMAP{9, 9, 9, 9}); }

// Compares the first 1024 bytes of both maps, the same span the saved file's colour-map block
// covers.
bool SameMap(const std::vector<COLORMAP>& a, const std::vector<COLORMAP>& b) {
    return std::memcmp(a.data(), b.data(), 1024) == 0;
}

} // namespace

// Saves a grid, checks the header and the colour-map block byte by byte, then loads the file into
// an oversized buffer and into an exact one.
TEST_P(DemRoundTrip, SaveThenLoadGivesTheGridBack) {
    const Size s = GetParam();
    const Grid grid = VariedGrid(s.width, s.height, 1234);
    const auto map = TestColorMap();
    const std::string path = TempPath("round.dem");
    ASSERT_EQ(SAVE_DEM(path.c_str(), grid.crows(), s.width, s.height, map.data()), 1);

    // Needs at least 2048 bytes: the header fills the first 1024 and the colour map the next 1024.
    const QByteArray file = ReadAll(path);
    ASSERT_GE(file.size(), 2048);
    // The 15 bytes are the 14-character id followed by its terminating NUL.
    EXPECT_EQ(QByteArray(file.constData(), 15), QByteArray("Vista DEM File", 15));
    // Header fields are big-endian 32-bit integers starting at offset 128.
    EXPECT_EQ(GetBE32(file, 128), 1);
    const bool standard = s.width == 258 && s.height == 258;
    // The header type is 0 only for a 258 x 258 grid; any other size writes 1.
    EXPECT_EQ(GetBE32(file, 132), standard ? 0 : 1);
    EXPECT_EQ(GetBE32(file, 136), s.width);
    EXPECT_EQ(GetBE32(file, 140), s.height);
    EXPECT_EQ(GetBE32(file, 144), 1);
    EXPECT_EQ(file.mid(148, 28), QByteArray(28, '\0'));
    // These fixed bytes are compared literally and are the same for every size.
    EXPECT_EQ(file.mid(176, 12), QByteArray::fromHex("41f0000041f000003f800000"));
    EXPECT_EQ(file.mid(268, 4), QByteArray::fromHex("3f800000"));
    // The rest of the header, up to offset 1024, is zero.
    EXPECT_EQ(file.mid(272, 752), QByteArray(752, '\0'));
    EXPECT_EQ(std::memcmp(file.constData() + 1024, map.data(), 1024), 0);

    // Load into larger buffers: cells beyond the file's size stay as they were.
    Grid loaded(s.width + 3, s.height + 2, int16_t(0x5A5A));
    // The map is prefilled so that a load that left it alone would fail the comparison.
    auto got = NoMap();
    ASSERT_EQ(LOAD_DEM(path.c_str(), loaded.rows(), loaded.width, loaded.height, got.data()), 1);
    EXPECT_TRUE(SameMap(got, map));
    // Every cell inside the file's size must equal the source, and every cell outside must still
    // hold the fill. For example, with 1 x 1 the loaded grid is 4 x 3, so only cell (0,0) changes.
    for (int32_t r = 0; r < loaded.height; ++r)
        for (int32_t c = 0; c < loaded.width; ++c) {
            // The source cells are row-major with the file's width, not the loaded grid's width.
            const int16_t want = (r < s.height && c < s.width) ? grid.cells[size_t(r * s.width + c)]
                                                               : int16_t(0x5A5A);
            ASSERT_EQ(loaded.at(c, r), want) << "col " << c << " row " << r;
        }

    // Exactly fitting buffers work too.
    Grid exact(s.width, s.height);
    ASSERT_EQ(LOAD_DEM(path.c_str(), exact.rows(), s.width, s.height, got.data()), 1);
    EXPECT_EQ(exact.cells, grid.cells);
}

// The cases are the 258 square (header type 0), a non-square size (type 1) and the smallest grid.
INSTANTIATE_TEST_SUITE_P(Sizes, DemRoundTrip, ::testing::Values(Size{258, 258}, Size{100, 37}, Size{1, 1}),
                         [](const auto& info) {
                             // Names each instance by its size, such as "100x37", instead of its
                             // index.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A side of 258 alone is not enough for type 0; both sides must be 258.
TEST(DemSave, SingleHeaderTypeWhenNot258Square) {
    const auto map = TestColorMap();
    for (Size s : {Size{258, 100}, Size{100, 258}}) {
        const Grid g(s.width, s.height, 7);
        const std::string path = TempPath("type.dem");
        ASSERT_EQ(SAVE_DEM(path.c_str(), g.crows(), s.width, s.height, map.data()), 1);
        EXPECT_EQ(GetBE32(ReadAll(path), 132), 1);
    }
}

TEST(DemLoad, HeaderTypeZeroAndZeroDimensionsMean258) {
    const std::vector<int16_t> row(258, -3);
    QByteArray rows;
    // Builds 258 identical coded records; the headers below differ only in type and dimensions.
    for (int r = 0; r < 258; ++r) rows += RawRecord(CodeRow(row));
    // header_type 0 ignores dim_x and dim_y; bit 0 with zero sizes means 258.
    for (QByteArray header : {RawHeader(0, 5, 5), RawHeader(1, 0, 0), RawHeader(3, 258, 0)}) {
        const std::string path = WriteDem("plain.dem", header + rows);
        // The fill of 1 shows any cell the load did not write.
        Grid g(258, 258, 1);
        auto map = NoMap();
        ASSERT_EQ(LOAD_DEM(path.c_str(), g.rows(), 258, 258, map.data()), 1);
        EXPECT_EQ(g.cells, std::vector<int16_t>(258 * 258, -3));
    }
}

// Checks the text format: each height is followed by a space, and each row ends with a newline.
TEST(DemToTemp, WritesOneLinePerRowWithBlankAfterEachHeight) {
    Grid g(3, 2);
    const int16_t values[] = {1, -2, 300, 32767, -32768, 0};
    std::copy(std::begin(values), std::end(values), g.cells.begin());
    const auto map = TestColorMap();
    const std::string dem = TempPath("small.dem");
    const std::string text = TempPath("~dem.tmp");
    ASSERT_EQ(SAVE_DEM(dem.c_str(), g.crows(), 3, 2, map.data()), 1);
    // The width and height here are only upper limits, so a 3 x 2 file within 258 x 258 is
    // accepted.
    ASSERT_EQ(DEM_TO_TEMP(dem.c_str(), text.c_str(), 258, 258), 1);
    EXPECT_EQ(ReadAll(text), QByteArray("1 -2 300 \n32767 -32768 0 \n"));
}

// A file larger than either limit is refused before any text file is created.
TEST(DemToTemp, RefusesAFileWiderThanTheMaximumAndWritesNoHeights) {
    const Grid g(258, 258, 12);
    const auto map = TestColorMap();
    const std::string dem = TempPath("wide.dem");
    const std::string text = TempPath("~dem.tmp");
    ASSERT_EQ(SAVE_DEM(dem.c_str(), g.crows(), 258, 258, map.data()), 1);
    EXPECT_EQ(DEM_TO_TEMP(dem.c_str(), text.c_str(), 257, 258), -2);
    EXPECT_TRUE(ReadAll(text).isEmpty());
    EXPECT_FALSE(Exists(text));
    EXPECT_EQ(DEM_TO_TEMP(dem.c_str(), text.c_str(), 258, 257), -2);
    EXPECT_FALSE(Exists(text));
    // At exactly the file's size the conversion succeeds and writes one line per row.
    EXPECT_EQ(DEM_TO_TEMP(dem.c_str(), text.c_str(), 258, 258), 1);
    EXPECT_EQ(ReadAll(text).count('\n'), 258);
}

namespace {

// One damaged input: its label, its bytes, and the buffer size the caller claims.
struct BadFile {
    const char* what;
    QByteArray bytes;
    int32_t width = 258, height = 258;  // the caller's buffers
};

// Records of a valid 4 x 3 file and of a damaged one.
QByteArray GoodRows(int rows) {
    // Row r holds {r, 5, 6, 7}, so in a three-row file the last row is {2, 5, 6, 7}.
    QByteArray out;
    for (int r = 0; r < rows; ++r) out += RawRecord(CodeRow({int16_t(r), 5, 6, 7}));
    return out;
}

std::vector<BadFile> BadFiles() {
    const QByteArray small = RawHeader(1, 4, 3);
    const QByteArray good = small + GoodRows(3);
    QByteArray blankId = good;
    // Offset 14 is the NUL after the 14-character id.
    blankId[14] = ' ';
    QByteArray lowerId = good;
    lowerId[0] = 'v';
    QByteArray std258 = RawHeader(0, 0, 0);
    for (int r = 0; r < 258; ++r) std258 += RawRecord(CodeRow(std::vector<int16_t>(258, 1)));
    // Worst case for 258 heights is 780 bytes; 781 valid-looking bytes follow.
    QByteArray overlong = RawHeader(0, 0, 0) + QByteArray::fromHex("030d") + QByteArray(781, '\0');
    // "missing file" is never written to disk. "short header" is one byte short of 2048. "length
    // cut short" leaves one stray byte where the third record would start. "huge width" claims
    // 0x7FFFFFFF both in the file and for the buffers.
    return {
        {"missing file", {}},
        {"empty file", QByteArray()},
        {"short header", good.left(2047)},
        {"trailing blank in id", blankId},
        {"wrong id", lowerId},
        {"id not terminated", [&] { QByteArray b = good; b[14] = 'X'; return b; }()},
        {"header only", small},
        {"length cut short", small + GoodRows(2) + QByteArray(1, '\0')},
        {"row cut short", good.left(good.size() - 1)},
        {"rows missing", small + GoodRows(2)},
        {"row longer than the worst case", overlong},
        {"run past the row", small + RawRecord(QByteArray::fromHex("02000501") + QByteArray::fromHex("8000"))},
        {"row with too few heights", small + RawRecord(CodeRow({1, 2, 3})) + GoodRows(2)},
        {"row with too many heights", small + RawRecord(CodeRow({1, 2, 3, 4, 5})) + GoodRows(2)},
        {"empty row", small + RawRecord(QByteArray()) + GoodRows(2)},
        {"marker without height", small + RawRecord(QByteArray::fromHex("030001" "0180")) + GoodRows(2)},
        {"count byte without data", small + RawRecord(QByteArray::fromHex("0300010101" "FE")) + GoodRows(2)},
        {"negative width", RawHeader(1, -4, 3) + GoodRows(3)},
        {"negative height", RawHeader(1, 4, -3) + GoodRows(3)},
        {"wider than the buffers", std258, 257, 258},
        {"taller than the buffers", std258, 258, 257},
        {"larger than zero-sized buffers", good, 0, 0},
        {"huge width", RawHeader(1, 0x7FFFFFFF, 1) + GoodRows(1), 0x7FFFFFFF, 1},
    };
}

} // namespace

TEST(DemLoad, BadFilesAreRefusedWithEveryFileClosed) {
    // The valid file the damaged ones derive from loads.
    {
        // Loading the undamaged file first shows that each refusal below comes from its damage
        // alone.
        const std::string path = WriteDem("good.dem", RawHeader(1, 4, 3) + GoodRows(3));
        Grid g(4, 3);
        auto map = NoMap();
        ASSERT_EQ(LOAD_DEM(path.c_str(), g.rows(), 4, 3, map.data()), 1);
        EXPECT_EQ(g.at(0, 2), 2);
        EXPECT_EQ(g.at(3, 2), 7);
    }
    // The count of open descriptors must be unchanged after every refusal, so each failing path
    // must close what it opened.
    const int descriptors = OpenDescriptors();
    int n = 0;
    for (const BadFile& c : BadFiles()) {
        SCOPED_TRACE(c.what);
        // Every case gets its own path; the missing-file case gets a path but no file.
        const std::string path = TempPath(QString("bad%1.dem").arg(n++));
        if (std::string(c.what) != "missing file") WriteDem(QString("bad%1.dem").arg(n - 1), c.bytes);
        // Buffers as large as the caller claims (the huge claim gets a small
        // buffer: it must be refused before any row is read), plus a guard
        // row and column.
        const int32_t w = std::min(c.width, 300), h = std::min(c.height, 300);
        // The grid is one column and one row wider than claimed, filled with a guard value.
        Grid g(w + 1, h + 1, int16_t(0x5A5A));
        auto map = NoMap();
        EXPECT_EQ(LOAD_DEM(path.c_str(), g.rows(), c.width, c.height, map.data()), -2);
        // The guard column and row must stay untouched. With the huge width the column is capped
        // at 300, so only a refusal before any row is read keeps it intact.
        for (int32_t r = 0; r <= h; ++r) ASSERT_EQ(g.at(w, r), 0x5A5A);
        for (int32_t col = 0; col <= w; ++col) ASSERT_EQ(g.at(col, h), 0x5A5A);

        const std::string text = TempPath("~dem.tmp");
        // The text conversion must refuse the same input and leave no text file behind.
        EXPECT_EQ(DEM_TO_TEMP(path.c_str(), text.c_str(), c.width, c.height), -2);
        EXPECT_FALSE(Exists(text));
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// Passes a null in each pointer argument in turn, then a null among the row pointers.
TEST(DemLoad, NullArgumentsAreRefused) {
    const std::string path = WriteDem("good.dem", RawHeader(1, 4, 3) + GoodRows(3));
    Grid g(4, 3);
    auto map = NoMap();
    EXPECT_EQ(LOAD_DEM(nullptr, g.rows(), 4, 3, map.data()), -2);
    EXPECT_EQ(LOAD_DEM(path.c_str(), nullptr, 4, 3, map.data()), -2);
    EXPECT_EQ(LOAD_DEM(path.c_str(), g.rows(), 4, 3, nullptr), -2);
    // Only the third row pointer is null; the others are valid.
    g.pointers[2] = nullptr;
    EXPECT_EQ(LOAD_DEM(path.c_str(), g.rows(), 4, 3, map.data()), -2);
    EXPECT_EQ(DEM_TO_TEMP(path.c_str(), nullptr, 4, 3), -2);
    EXPECT_EQ(DEM_TO_TEMP(nullptr, TempPath("t.txt").c_str(), 4, 3), -2);
    // A null argument must not leave a text file behind.
    EXPECT_FALSE(Exists(TempPath("t.txt")));
}

// The text file cannot be created because its folder does not exist; the DEM already opened must
// still be closed.
TEST(DemToTemp, UncreatableTextFileClosesTheDem) {
    const std::string path = WriteDem("good.dem", RawHeader(1, 4, 3) + GoodRows(3));
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(DEM_TO_TEMP(path.c_str(), TempPath("no/such/folder/t.txt").c_str(), 4, 3), -2);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Zero or negative sizes, null pointers and a null row pointer are each refused.
TEST(DemSave, BadArgumentsCreateNoFile) {
    const Grid g(4, 3, 1);
    const auto map = TestColorMap();
    const std::string path = TempPath("none.dem");
    EXPECT_EQ(SAVE_DEM(path.c_str(), g.crows(), 0, 3, map.data()), -2);
    EXPECT_EQ(SAVE_DEM(path.c_str(), g.crows(), 4, 0, map.data()), -2);
    EXPECT_EQ(SAVE_DEM(path.c_str(), g.crows(), -1, 3, map.data()), -2);
    EXPECT_EQ(SAVE_DEM(path.c_str(), nullptr, 4, 3, map.data()), -2);
    EXPECT_EQ(SAVE_DEM(path.c_str(), g.crows(), 4, 3, nullptr), -2);
    EXPECT_EQ(SAVE_DEM(nullptr, g.crows(), 4, 3, map.data()), -2);
    // A const copy of the row pointers with one of them null.
    std::vector<const int16_t*> holes(g.pointers.begin(), g.pointers.end());
    holes[1] = nullptr;
    EXPECT_EQ(SAVE_DEM(path.c_str(), holes.data(), 4, 3, map.data()), -2);
    // None of the refused calls may leave a file.
    EXPECT_FALSE(Exists(path));
    // A path whose folder does not exist is refused as well.
    EXPECT_EQ(SAVE_DEM(TempPath("no/such/folder/x.dem").c_str(), g.crows(), 4, 3, map.data()), -2);
}

TEST(DemSave, RowTooLongForItsLengthFieldDeletesTheFile) {
    // 30000 heights jumping by more than 127 code to about 90000 bytes.
    Grid g(30000, 2);
    // Even cells are -1000 and odd cells 1000 + i % 7, so neighbours differ by about 2000. For
    // example, cell 0 is -1000 and cell 1 is 1001.
    for (size_t i = 0; i < g.cells.size(); ++i) g.cells[i] = int16_t((i & 1) ? 1000 + int(i % 7) : -1000);
    const auto map = TestColorMap();
    const std::string path = TempPath("long.dem");
    const int descriptors = OpenDescriptors();
    // The oversized row makes the save fail; the file it began must be deleted and its descriptor
    // closed.
    EXPECT_EQ(SAVE_DEM(path.c_str(), g.crows(), 30000, 2, map.data()), -2);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // A wide row that codes short is fine and reads back.
    const Grid flat(30000, 2, 5);
    // A constant row of the same width codes short enough to fit its length field.
    ASSERT_EQ(SAVE_DEM(path.c_str(), flat.crows(), 30000, 2, map.data()), 1);
    Grid back(30000, 2);
    auto got = NoMap();
    ASSERT_EQ(LOAD_DEM(path.c_str(), back.rows(), 30000, 2, got.data()), 1);
    EXPECT_EQ(back.cells, flat.cells);
}

TEST(DemSave, FailedWriteDeletesThePartialFile) {
    // A file size limit makes the writes fail part way.
    const Grid g = VariedGrid(258, 258, 5);
    const auto map = TestColorMap();
    const std::string path = TempPath("partial.dem");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, exceeding the file size limit makes the write fail with an error
    // instead of ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // A 10000-byte limit leaves room for the 2048-byte header and only part of the rows.
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t result = SAVE_DEM(path.c_str(), g.crows(), 258, 258, map.data());
    // Both the limit and the handler are restored right after the call, so only SAVE_DEM runs
    // under them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, -2);
    // The partial file must be deleted.
    EXPECT_FALSE(Exists(path));
}
