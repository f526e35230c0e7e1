#pragma once
// Small height grids and DEM files written by the tests themselves.
#include "heightio/heightio.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace demtest {

// Rows of int16 heights with the row-pointer array the exports take.
struct Grid {
    Grid(int32_t width, int32_t height, int16_t fill = 0);
    int16_t& at(int32_t col, int32_t row) { return cells[size_t(row) * size_t(width) + size_t(col)]; }
    int16_t* const* rows() { return pointers.data(); }
    const int16_t* const* crows() const { return pointers.data(); }
    int32_t width, height;
    std::vector<int16_t> cells;
    std::vector<int16_t*> pointers;
};

// A grid mixing flat stretches, small steps, large jumps and the int16 limits.
Grid VariedGrid(int32_t width, int32_t height, uint32_t seed);
// A colour map whose entry i is {0, i, 255 - i, i / 2}.
std::vector<COLORMAP> TestColorMap();

// A path in the test's own program folder.
std::string TempPath(const QString& name);
QByteArray ReadAll(const std::string& path);
bool Exists(const std::string& path);
// Writes bytes to the test's program folder and returns the path.
std::string WriteDem(const QString& name, const QByteArray& bytes);
// Number of this process's open descriptors of files in the test's program folder.
int OpenDescriptors();

// Byte-level helpers to build or damage a DEM by hand.
void PutBE32(QByteArray& bytes, int offset, int32_t value);
int32_t GetBE32(const QByteArray& bytes, int offset);
// A 2048-byte header with the id and the given header_type, dim_x and dim_y.
QByteArray RawHeader(int32_t header_type, int32_t dim_x, int32_t dim_y);
// One row record: the 2-byte length and the bytes.
QByteArray RawRecord(const QByteArray& coded);
// The coded record (without length) of one row of heights.
QByteArray CodeRow(const std::vector<int16_t>& heights);

} // namespace demtest
