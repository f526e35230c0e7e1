#pragma once
// The stored form of a project's height grid: one packed 9-byte record per
// point (little-endian IEEE double height, one water byte), rows outer and
// columns inner, no header, no padding. Every reader and writer of a grid blob
// goes through these routines, so a blob shorter than its sizes is never read
// past its end.
//
// Encoding and decoding take the caller's point access as an inlined callable
// (no virtual call per point) and call an optional row callback after each row
// for progress and event pumping.
#include <QByteArray>
#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>

namespace o4 {

// The height of a point without height, as stored (equal to the grid's GRID_NULL_HEIGHT).
constexpr double GridBlobNullHeight = -1001.0;

#pragma pack(push, 1)
struct TGridBlobPoint {
    double Height = GridBlobNullHeight; // little-endian in the blob
    uint8_t Water = 0;                  // 0 dry, 1 water (any other value reads as water)
};
#pragma pack(pop)
static_assert(sizeof(TGridBlobPoint) == 9, "a grid blob record is 9 bytes");

constexpr int64_t GridBlobPointSize = 9;

// Points of a grid at most, for the editor's model, both views, the imports
// and the project store alike; sizes beyond it are refused before anything is
// allocated. It is the map-parameters dialog's bound (2001 x 2001 and one):
// the two maps and the two terrain views of a grid this size take about 1 GB,
// what a machine of ordinary memory gives the program.
constexpr int64_t GridMaxPoints = 4004002;

// Whether Columns x Rows is a grid the program keeps: no negative size, both
// or neither 0, and within GridMaxPoints (checked without overflow).
constexpr bool GridSizesAllowed(int64_t columns, int64_t rows) {
    if (columns < 0 || rows < 0 || (columns == 0) != (rows == 0)) return false;
    return columns == 0 || rows <= GridMaxPoints / columns;
}

// What the user is told when the grid row of a project cannot be read: its
// sizes give no grid the program keeps, or its blob holds fewer points.
QString GridSizeUnreadableText(const QString& project, int64_t columns, int64_t rows);
QString GridBlobShortText(const QString& project, int64_t sound, int64_t expected);

// Bytes of the blob of Columns x Rows points; -1 when a size is negative.
int64_t GridBlobSize(int32_t columns, int32_t rows);

// An uninitialised buffer of Size bytes for a blob; large buffers are backed by
// huge pages where the system offers them, so filling them faults rarely.
QByteArray NewGridBlobBuffer(int64_t size);

// Offset of the record of point (Column, Row) in a blob of Columns points per row.
constexpr int64_t GridBlobOffset(int32_t columns, int32_t column, int32_t row) {
    return (int64_t(row) * columns + column) * GridBlobPointSize;
}

inline void WriteGridBlobPoint(char* dest, double height, bool water) {
    uint64_t bits = std::bit_cast<uint64_t>(height);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    std::memcpy(dest, &bits, 8);
    dest[8] = water ? 1 : 0;
}

inline TGridBlobPoint ReadGridBlobPoint(const char* src) {
    uint64_t bits;
    std::memcpy(&bits, src, 8);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    TGridBlobPoint p;
    p.Height = std::bit_cast<double>(bits);
    p.Water = src[8] != 0 ? 1 : 0;
    return p;
}

// What a decode found.
struct TGridBlobDecode {
    bool SizesValid = false; // the sizes were not negative
    int64_t Expected = 0;    // points of the grid (Columns x Rows)
    int64_t Sound = 0;       // points read from the blob; the rest got no height and no water
    int64_t ExtraBytes = 0;  // bytes past the last record, ignored
    bool Complete() const { return SizesValid && Sound == Expected; }
};

// How many of Columns x Rows records a blob of BlobBytes bytes holds whole.
inline TGridBlobDecode MeasureGridBlob(int64_t blobBytes, int32_t columns, int32_t rows) {
    TGridBlobDecode m;
    if (columns < 0 || rows < 0) return m;
    m.SizesValid = true;
    m.Expected = int64_t(columns) * rows;
    const int64_t available = (blobBytes > 0 ? blobBytes : 0) / GridBlobPointSize;
    m.Sound = available < m.Expected ? available : m.Expected;
    m.ExtraBytes = (blobBytes > 0 ? blobBytes : 0) - m.Sound * GridBlobPointSize;
    return m;
}

struct TNoRowCallback {
    void operator()(int32_t) const {}
};

// Builds the blob of Columns x Rows points; Get(column, row) returns a
// TGridBlobPoint (or anything with Height and Water). RowDone(row) runs after
// each row. Empty for negative sizes.
template <class Getter, class RowDone = TNoRowCallback>
QByteArray EncodeGridBlob(int32_t columns, int32_t rows, Getter&& get, RowDone&& rowDone = {}) {
    const int64_t size = GridBlobSize(columns, rows);
    if (size <= 0) return QByteArray();
    QByteArray blob = NewGridBlobBuffer(size);
    char* out = blob.data();
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const auto p = get(c, r);
            WriteGridBlobPoint(out, p.Height, p.Water);
            out += GridBlobPointSize;
        }
        rowDone(r);
    }
    return blob;
}

// Reads Columns x Rows points from Blob into Set(column, row, height, water);
// every point is set once. Points past the end of a short blob get
// GridBlobNullHeight and no water; bytes past the last record are ignored.
// RowDone(row) runs after each row. Negative sizes set nothing.
template <class Setter, class RowDone = TNoRowCallback>
TGridBlobDecode DecodeGridBlob(const QByteArray& blob, int32_t columns, int32_t rows, Setter&& set,
                               RowDone&& rowDone = {}) {
    const TGridBlobDecode result = MeasureGridBlob(blob.size(), columns, rows);
    if (!result.SizesValid) return result;
    const char* in = blob.constData();
    int64_t index = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t rowEnd = index + columns;
        int32_t c = 0;
        if (index < result.Sound) {
            const int32_t whole = int32_t((rowEnd <= result.Sound ? rowEnd : result.Sound) - index);
            for (; c < whole; ++c, in += GridBlobPointSize) {
                const TGridBlobPoint p = ReadGridBlobPoint(in);
                set(c, r, p.Height, p.Water != 0);
            }
        }
        for (; c < columns; ++c) set(c, r, GridBlobNullHeight, false);
        index = rowEnd;
        rowDone(r);
    }
    return result;
}

// Blob of exactly Columns x Rows records: the first records of Blob, and
// records without height and water for those it lacks. Info (optional) tells
// what was found. Empty for negative sizes.
QByteArray FitGridBlob(const QByteArray& blob, int32_t columns, int32_t rows, TGridBlobDecode* info = nullptr);

// Blob of Columns x Rows points, all without height and dry.
QByteArray NullGridBlob(int32_t columns, int32_t rows);

} // namespace o4
