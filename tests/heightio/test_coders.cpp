// Line coders, their decoders and the header byte order.
#include "heightio/heightio_internal.h"
#include "tests/heightio/DemFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace heightio;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Delta(const std::vector<int16_t>& heights) {
    Bytes out(size_t(delta_bound(int64_t(heights.size()))) + 1, 0xEE);
    out.resize(size_t(DELTA_COMPRESS_LINE(heights.data(), out.data(), int32_t(heights.size()))));
    return out;
}

Bytes Runlen(const Bytes& in) {
    Bytes out(size_t(runlen_bound(int64_t(in.size()))) + 1, 0xEE);
    out.resize(size_t(RUNLEN_COMPRESS_LINE(in.data(), out.data(), int32_t(in.size()))));
    return out;
}

Bytes Unrun(const Bytes& in, int32_t capacity) {
    Bytes out(static_cast<size_t>(capacity));
    const int32_t n = runlen_uncompress_line(in.data(), out.data(), int32_t(in.size()), capacity);
    if (n < 0) return {};
    out.resize(size_t(n));
    return out;
}

std::vector<int16_t> Undelta(const Bytes& in, int32_t capacity) {
    std::vector<int16_t> out(static_cast<size_t>(capacity));
    const int32_t n = delta_uncompress_line(in.data(), out.data(), int32_t(in.size()), capacity);
    if (n < 0) return {};
    out.resize(size_t(n));
    return out;
}

Bytes Repeat(size_t n, uint8_t b) { return Bytes(n, b); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(DeltaCoding, SmallStepsAsBytesLargeStepsAsAbsoluteHeights) {
    const std::vector<int16_t> heights{100, 101, 300};
    EXPECT_EQ(Delta(heights), (Bytes{0x00, 0x64, 0x01, 0x80, 0x01, 0x2C}));
    EXPECT_EQ(Undelta(Delta(heights), 3), heights);
}

TEST(DeltaCoding, StepLimitsAndSingleHeight) {
    // +-127 fit a byte; -128 would be the marker and 128 does not fit.
    EXPECT_EQ(Delta({0, 127, 0, -128, 0}),
              (Bytes{0x00, 0x00, 0x7F, 0x81, 0x80, 0xFF, 0x80, 0x80, 0x00, 0x00}));
    EXPECT_EQ(Delta({-2}), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(Delta({}), Bytes{});
    // Largest possible step between the int16 limits.
    const std::vector<int16_t> limits{-32768, 32767, -32768};
    EXPECT_EQ(Delta(limits), (Bytes{0x80, 0x00, 0x80, 0x7F, 0xFF, 0x80, 0x80, 0x00}));
    EXPECT_EQ(Undelta(Delta(limits), 3), limits);
}

TEST(DeltaCoding, DecodingWrapsInSixteenBits) {
    EXPECT_EQ(Undelta({0x7F, 0xFF, 0x01}, 2), (std::vector<int16_t>{32767, -32768}));
}

struct RunlenCase {
    const char* what;
    Bytes input;
    Bytes coded;
};

TEST(RunlenCoding, KnownCodes) {
    const RunlenCase cases[] = {
        {"five equal bytes", Repeat(5, 0x07), {0xFC, 0x07}},
        {"three literals", {0x01, 0x02, 0x03}, {0x02, 0x01, 0x02, 0x03}},
        {"run in the last three bytes stays literal", {0x01, 0x05, 0x05, 0x05},
         {0x03, 0x01, 0x05, 0x05, 0x05}},
        {"literals then a run", {0x01, 0x02, 0x07, 0x07, 0x07, 0x07},
         {0x01, 0x01, 0x02, 0xFD, 0x07}},
        {"two equal bytes stay literal", {0x09, 0x09, 0x01, 0x02}, {0x03, 0x09, 0x09, 0x01, 0x02}},
        {"128 copies: 127 and a single copy", Repeat(128, 0x33), {0x82, 0x33, 0x00, 0x33}},
        {"254 copies", Repeat(254, 0x00), {0x82, 0x00, 0x82, 0x00}},
        {"one byte", {0x42}, {0x00, 0x42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Runlen(c.input), c.coded);
        EXPECT_EQ(Unrun(c.coded, int32_t(c.input.size())), c.input);
    }
}

TEST(RunlenCoding, LongLiteralRunsSplitAt127) {
    Bytes in(130);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i);
    const Bytes coded = Runlen(in);
    ASSERT_EQ(coded.size(), 132u);
    EXPECT_EQ(coded[0], 126);
    EXPECT_EQ(coded[128], 2);
    EXPECT_EQ(Unrun(coded, 130), in);
}

TEST(RunlenCoding, DecoderReadsEveryHighBitCount) {
    // 0x80 stands for 129 copies, although the coder never writes it.
    EXPECT_EQ(Unrun({0x80, 0x05}, 129), Repeat(129, 0x05));
    EXPECT_EQ(Unrun({0xFF, 0x05, 0x00, 0x06}, 3), (Bytes{0x05, 0x05, 0x06}));
}

TEST(RowCoding, FlatRowOf258CodesToRepeatPairs) {
    const std::vector<int16_t> flat(258, 500);
    const Bytes delta = Delta(flat);
    EXPECT_EQ(delta, Concat({{0x01, 0xF4}, Repeat(257, 0x00)}));
    EXPECT_EQ(Runlen(delta), (Bytes{0x01, 0x01, 0xF4, 0x82, 0x00, 0x82, 0x00, 0xFE, 0x00}));
}

TEST(RowCoding, WorstCaseBoundsOfA258Row) {
    EXPECT_EQ(delta_bound(258), 773);
    EXPECT_EQ(row_bound(258), 780);
    EXPECT_EQ(delta_bound(1), 2);
    // Every step large: each height after the first takes three bytes.
    std::vector<int16_t> jumps(258);
    for (size_t i = 0; i < jumps.size(); ++i) jumps[i] = int16_t((i & 1) ? 1000 : -1000 - int(i));
    EXPECT_EQ(Delta(jumps).size(), 773u);
}

TEST(RowCoding, RandomRowsRoundTripWithinTheirBounds) {
    std::mt19937 rng(7);
    for (int32_t width : {1, 2, 3, 4, 127, 128, 258, 1000}) {
        for (uint32_t seed = 0; seed < 20; ++seed) {
            const demtest::Grid g = demtest::VariedGrid(width, 1, seed * 31 + uint32_t(width));
            const std::vector<int16_t> row(g.cells.begin(), g.cells.end());
            const Bytes delta = Delta(row);
            ASSERT_LE(int64_t(delta.size()), delta_bound(width));
            const Bytes coded = Runlen(delta);
            ASSERT_LE(int64_t(coded.size()), row_bound(width));
            ASSERT_EQ(Unrun(coded, int32_t(delta_bound(width))), delta);
            ASSERT_EQ(Undelta(delta, width), row);
        }
    }
    // Random bytes with no structure.
    for (int n : {1, 5, 126, 127, 128, 773, 4000}) {
        Bytes in(static_cast<size_t>(n));
        for (auto& b : in) b = uint8_t(rng() % 3 == 0 ? 0 : rng());
        const Bytes coded = Runlen(in);
        ASSERT_LE(int64_t(coded.size()), runlen_bound(n));
        ASSERT_EQ(Unrun(coded, n), in);
    }
}

struct BadDecode {
    const char* what;
    Bytes input;
    int32_t capacity;
};

TEST(RowDecoding, DamagedInputIsRefused) {
    const BadDecode runlen[] = {
        {"repeat count without its byte", {0xFE}, 100},
        {"literal run cut short", {0x03, 0x01, 0x02}, 100},
        {"repeat past the row", {0xFC, 0x07}, 4},
        {"literal past the row", {0x02, 0x01, 0x02, 0x03}, 2},
        {"second run past the row", {0x00, 0x01, 0x80, 0x00}, 129},
    };
    for (const auto& c : runlen) {
        SCOPED_TRACE(c.what);
        Bytes out(size_t(c.capacity) + 8, 0xEE);
        EXPECT_EQ(runlen_uncompress_line(c.input.data(), out.data(), int32_t(c.input.size()), c.capacity), -2);
        for (size_t i = size_t(c.capacity); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
    }
    const BadDecode delta[] = {
        {"no bytes", {}, 10},
        {"one byte", {0x01}, 10},
        {"marker without value", {0x00, 0x01, 0x80}, 10},
        {"marker with half a value", {0x00, 0x01, 0x80, 0x02}, 10},
        {"more heights than the row", {0x00, 0x01, 0x01, 0x01}, 2},
        {"no room for any height", {0x00, 0x01}, 0},
    };
    for (const auto& c : delta) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> out(size_t(c.capacity) + 4, 0x5A5A);
        EXPECT_EQ(delta_uncompress_line(c.input.data(), out.data(), int32_t(c.input.size()), c.capacity), -2);
        for (size_t i = size_t(c.capacity); i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A5A);
    }
}

TEST(RunSearch, FindRunAndRunLength) {
    const Bytes b{1, 2, 2, 2, 2, 3};
    EXPECT_EQ(find_run(b.data(), 6), 1);
    EXPECT_EQ(find_run(b.data(), 4), 4);  // the run starts at count - 3
    EXPECT_EQ(find_run(b.data() + 2, 4), 0);
    EXPECT_EQ(find_run(b.data(), 3), 3);
    EXPECT_EQ(find_runlen(b.data(), 6), 1);
    EXPECT_EQ(find_runlen(b.data() + 1, 5), 4);
    EXPECT_EQ(find_runlen(b.data() + 1, 2), 2);
}

TEST(HeaderByteOrder, OnlyTheNumberRangesAreSwapped) {
    DEM_HEADER h;
    std::memset(&h, 0, sizeof h);
    h.compression = 1;
    h.dim_x = 0x01020304;
    h.scale_x = 30.0f;
    h.v_scale = 1.0f;
    h.x_tree_type = 5;
    std::memcpy(h.x_tree_map, "abcd", 4);
    h.lock_z = 6;
    h.stereo_mode = 7;
    h.pc_tree_density[0] = 8;
    h.pc_tree_size[3] = 9;
    h.pc_tree4_type = 10;
    std::memcpy(h.pc_tree1_map, "wxyz", 4);
    h.horizon_intensity = 11;
    h.f_pitch = -1.0f;
    h.reserved[0] = 12;
    h.CMAP[0] = {0, 1, 2, 3};
    DEM_HEADER swapped = h;
    swap_header_bytes(&swapped);
    const auto* b = reinterpret_cast<const uint8_t*>(&swapped);
    auto bytesAt = [&](size_t off) { return Bytes(b + off, b + off + 4); };
    EXPECT_EQ(bytesAt(128), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(bytesAt(136), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(bytesAt(176), (Bytes{0x41, 0xF0, 0, 0}));
    EXPECT_EQ(bytesAt(268), (Bytes{0x3F, 0x80, 0, 0}));
    EXPECT_EQ(bytesAt(380), (Bytes{0, 0, 0, 5}));
    EXPECT_EQ(bytesAt(384), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(bytesAt(580), (Bytes{0, 0, 0, 6}));
    EXPECT_EQ(bytesAt(592), (Bytes{0, 0, 0, 7}));
    EXPECT_EQ(bytesAt(596), (Bytes{8, 0, 0, 0}));   // kept as stored
    EXPECT_EQ(bytesAt(624), (Bytes{9, 0, 0, 0}));   // kept as stored
    EXPECT_EQ(bytesAt(640), (Bytes{0, 0, 0, 10}));
    EXPECT_EQ(bytesAt(644), (Bytes{'w', 'x', 'y', 'z'}));
    EXPECT_EQ(bytesAt(660), (Bytes{0, 0, 0, 11}));
    EXPECT_EQ(bytesAt(712), (Bytes{0xBF, 0x80, 0, 0}));
    EXPECT_EQ(b[716], 12);
    EXPECT_EQ(bytesAt(1024), (Bytes{0, 1, 2, 3}));
    swap_header_bytes(&swapped);
    EXPECT_EQ(std::memcmp(&swapped, &h, sizeof h), 0);
}
