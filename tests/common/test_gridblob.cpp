// The grid blob codec: record layout, row order, and blobs of the wrong length.
#include "common/GridBlobParallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace o4;

namespace {

struct TPoint {
    double Height = GridBlobNullHeight;
    bool Water = false;
};

// A small row-major grid of the tests' own.
struct TTestGrid {
    int32_t Columns = 0;
    int32_t Rows = 0;
    std::vector<TPoint> Points;
    TTestGrid(int32_t c, int32_t r) : Columns(c), Rows(r), Points(size_t(c) * r) {}
    TPoint& At(int32_t c, int32_t r) { return Points[size_t(r) * Columns + c]; }
};

QByteArray FromHex(const char* hex) { return QByteArray::fromHex(hex); }

// Records as the blob must hold them, written out by hand.
const char* const HexOne = "000000000000f03f";      // 1.0
const char* const HexTwoHalf = "0000000000000440";  // 2.5
const char* const HexNull = "0000000000488fc0";     // -1001.0
const char* const HexHundred = "0000000000005940";  // 100.0
const char* const HexMinus = "0000000000000ac0";    // -3.25

QByteArray Record(const char* heightHex, int water) {
    return FromHex(heightHex) + QByteArray(1, char(water));
}

// 3 columns x 2 rows: row 0 = 1.0 dry, 2.5 water, null dry; row 1 = 100 water, -3.25 dry, null water.
TTestGrid SampleGrid() {
    TTestGrid g(3, 2);
    g.At(0, 0) = {1.0, false};
    g.At(1, 0) = {2.5, true};
    g.At(2, 0) = {GridBlobNullHeight, false};
    g.At(0, 1) = {100.0, true};
    g.At(1, 1) = {-3.25, false};
    g.At(2, 1) = {GridBlobNullHeight, true};
    return g;
}

QByteArray SampleBlob() {
    return Record(HexOne, 0) + Record(HexTwoHalf, 1) + Record(HexNull, 0) + Record(HexHundred, 1) +
           Record(HexMinus, 0) + Record(HexNull, 1);
}

TGridBlobDecode Decode(const QByteArray& blob, TTestGrid& g, std::vector<int32_t>* rowsDone = nullptr) {
    // Marks every point first, so an unset point shows.
    for (TPoint& p : g.Points) p = {12345.0, true};
    return DecodeGridBlob(
        blob, g.Columns, g.Rows, [&g](int32_t c, int32_t r, double h, bool w) { g.At(c, r) = {h, w}; },
        [rowsDone](int32_t r) {
            if (rowsDone) rowsDone->push_back(r);
        });
}

} // namespace

TEST(GridBlob, RecordLayoutAndOffsets) {
    EXPECT_EQ(sizeof(TGridBlobPoint), 9u);
    EXPECT_EQ(GridBlobSize(257, 257), 257 * 257 * 9);
    EXPECT_EQ(GridBlobOffset(257, 2, 1), (1 * 257 + 2) * 9);
    EXPECT_EQ(GridBlobSize(0, 0), 0);
    EXPECT_EQ(GridBlobSize(-1, 5), -1);
    char buf[9];
    WriteGridBlobPoint(buf, 2.5, true);
    EXPECT_EQ(QByteArray(buf, 9), Record(HexTwoHalf, 1));
    const TGridBlobPoint p = ReadGridBlobPoint(Record(HexMinus, 7).constData());
    EXPECT_EQ(p.Height, -3.25);
    EXPECT_EQ(p.Water, 1) << "any non-zero water byte reads as water";
}

TEST(GridBlob, EncodeIsByteExactRowsOuterColumnsInner) {
    TTestGrid g = SampleGrid();
    std::vector<int32_t> rows;
    const QByteArray blob = EncodeGridBlob(
        g.Columns, g.Rows, [&g](int32_t c, int32_t r) { return g.At(c, r); },
        [&rows](int32_t r) { rows.push_back(r); });
    EXPECT_EQ(blob.toHex(), SampleBlob().toHex());
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(EncodeGridBlob(-2, 3, [](int32_t, int32_t) { return TGridBlobPoint(); }).isEmpty());
}

TEST(GridBlob, DecodeOfBlobsOfEveryLength) {
    const QByteArray full = SampleBlob();
    struct TCase {
        const char* Name;
        QByteArray Blob;
        int64_t Sound;
        int64_t Extra;
    };
    const std::vector<TCase> cases = {
        {"exact", full, 6, 0},
        {"longer: the rest is ignored", full + QByteArray(20, '\x7f'), 6, 20},
        {"short in the second row", full.left(4 * 9), 4, 0},
        {"short with a partial record", full.left(4 * 9 + 5), 4, 5},
        {"short in the first row", full.left(2 * 9), 2, 0},
        {"empty", QByteArray(), 0, 0},
    };
    const TTestGrid expected = SampleGrid();
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TTestGrid g(3, 2);
        std::vector<int32_t> rows;
        const TGridBlobDecode d = Decode(tc.Blob, g, &rows);
        EXPECT_TRUE(d.SizesValid);
        EXPECT_EQ(d.Expected, 6);
        EXPECT_EQ(d.Sound, tc.Sound);
        EXPECT_EQ(d.ExtraBytes, tc.Extra);
        EXPECT_EQ(d.Complete(), tc.Sound == 6);
        EXPECT_EQ(rows, (std::vector<int32_t>{0, 1})) << "every row is reported, read or not";
        for (int64_t i = 0; i < 6; ++i) {
            const TPoint& got = g.Points[size_t(i)];
            if (i < tc.Sound) {
                EXPECT_EQ(got.Height, expected.Points[size_t(i)].Height) << i;
                EXPECT_EQ(got.Water, expected.Points[size_t(i)].Water) << i;
            } else {
                EXPECT_EQ(got.Height, GridBlobNullHeight) << i;
                EXPECT_FALSE(got.Water) << i;
            }
        }
    }
}

TEST(GridBlob, DecodeWithBadSizesSetsNothing) {
    int calls = 0;
    const TGridBlobDecode d =
        DecodeGridBlob(SampleBlob(), -3, 2, [&calls](int32_t, int32_t, double, bool) { ++calls; });
    EXPECT_FALSE(d.SizesValid);
    EXPECT_FALSE(d.Complete());
    EXPECT_EQ(calls, 0);
}

TEST(GridBlob, FitGridBlobCutsAndPadsWithNullDryRecords) {
    const QByteArray full = SampleBlob();
    TGridBlobDecode info;
    EXPECT_EQ(FitGridBlob(full + "xyz", 3, 2, &info), full);
    EXPECT_EQ(info.ExtraBytes, 3);

    const QByteArray padded = FitGridBlob(full.left(2 * 9 + 4), 3, 2, &info);
    EXPECT_EQ(info.Sound, 2);
    QByteArray expected = full.left(2 * 9);
    for (int i = 0; i < 4; ++i) expected += Record(HexNull, 0);
    EXPECT_EQ(padded.toHex(), expected.toHex());

    EXPECT_EQ(NullGridBlob(5, 7).size(), 5 * 7 * 9);
    EXPECT_EQ(NullGridBlob(5, 7), FitGridBlob(QByteArray(), 5, 7));
    EXPECT_EQ(NullGridBlob(5, 7).mid(GridBlobOffset(5, 4, 6), 9), Record(HexNull, 0));
    EXPECT_TRUE(FitGridBlob(full, -1, 2, &info).isEmpty());
    EXPECT_FALSE(info.SizesValid);
}

TEST(GridBlob, SpecialHeightsSurviveBitForBit) {
    TTestGrid g(4, 1);
    g.At(0, 0) = {-0.0, false};
    g.At(1, 0) = {std::numeric_limits<double>::infinity(), false};
    g.At(2, 0) = {std::numeric_limits<double>::denorm_min(), true};
    g.At(3, 0) = {std::nan(""), false};
    const QByteArray blob = EncodeGridBlob(4, 1, [&g](int32_t c, int32_t r) { return g.At(c, r); });
    TTestGrid back(4, 1);
    Decode(blob, back);
    EXPECT_TRUE(std::signbit(back.At(0, 0).Height));
    EXPECT_EQ(back.At(1, 0).Height, g.At(1, 0).Height);
    EXPECT_EQ(back.At(2, 0).Height, g.At(2, 0).Height);
    EXPECT_TRUE(back.At(2, 0).Water);
    EXPECT_TRUE(std::isnan(back.At(3, 0).Height));
}

// The decode on every core gives what the one-thread decode gives on grids
// larger than a band, for whole, short and long blobs, random and lattice
// heights, and reports every row once in order.
TEST(GridBlob, ParallelDecodeEqualsOneThread) {
    const int32_t columns = 1500, rows = 1100; // more than one band of a million points
    TTestGrid source(columns, rows);
    uint64_t seed = 7;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            const bool lattice = r >= rows / 2;
            source.At(c, r) = {lattice ? double((c / 10 + r / 10) % 7 * 50) : double(seed >> 11) / 9.0e9,
                               (seed >> 7) % 13 == 0};
        }
    const QByteArray whole = EncodeGridBlob(columns, rows, [&](int32_t c, int32_t r) { return source.At(c, r); });
    const QByteArray blobs[] = {whole, whole.left(whole.size() - 12345 * 9 - 4), whole + QByteArray(20, 'x')};
    for (const QByteArray& blob : blobs) {
        TTestGrid one(columns, rows), all(columns, rows);
        std::vector<int32_t> rowsOne, rowsAll;
        const TGridBlobDecode a = Decode(blob, one, &rowsOne);
        for (TPoint& p : all.Points) p = {12345.0, true};
        const TGridBlobDecode b = DecodeGridBlobParallel(
            blob, columns, rows, [&all](int32_t c, int32_t r, double h, bool w) { all.At(c, r) = {h, w}; },
            [&rowsAll](int32_t r) { rowsAll.push_back(r); });
        EXPECT_EQ(a.Sound, b.Sound);
        EXPECT_EQ(a.ExtraBytes, b.ExtraBytes);
        EXPECT_EQ(rowsOne, rowsAll);
        for (size_t k = 0; k < one.Points.size(); ++k) {
            ASSERT_EQ(std::memcmp(&one.Points[k].Height, &all.Points[k].Height, 8), 0) << k;
            ASSERT_EQ(one.Points[k].Water, all.Points[k].Water) << k;
        }
    }
}
