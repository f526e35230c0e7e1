#include "heightio/heightio_internal.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace heightio {
namespace {

constexpr int32_t kDefaultSize = 258;
constexpr char kId[] = "Vista DEM File";  // compared with its NUL
constexpr int64_t kMaxRecord = 0xFFFF;    // the row length is stored in two bytes
// Most bytes one record can expand to (every pair a repeat of 129 copies);
// a row of w heights needs at least w + 1 delta bytes, so wider rows can
// never be stored and are refused before any buffer is sized for them.
constexpr int64_t kMaxExpanded = (kMaxRecord / 2) * 129;
constexpr int64_t kMaxColumns = kMaxExpanded - 1;

// Four-byte numbers stored big-endian: [begin, end) byte ranges.
constexpr struct {
    int begin, end;
} kBigEndianRanges[] = {{128, 384}, {388, 596}, {628, 644}, {660, 716}};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file and reports whether everything written reached it.
bool CloseWritten(File& f) {
    bool ok = std::ferror(f.get()) == 0;
    ok = std::fclose(f.release()) == 0 && ok;
    return ok;
}

// Opens a DEM, checks its header and size, and decodes it row by row in
// working buffers sized once for the worst case of its row width.
class DemReader {
public:
    bool Open(const char* name) {
        file_.reset(std::fopen(name, "rb"));
        return file_ != nullptr;
    }

    // False when the file is not a Vista DEM or has more columns or rows than
    // the maxima. Copies the colour map when cmap is set.
    bool ReadHeader(int32_t max_width, int32_t max_height, COLORMAP* cmap) {
        DEM_HEADER header;
        if (std::fread(&header, 1, sizeof header, file_.get()) != sizeof header) return false;
        if (std::memcmp(header.id, kId, sizeof kId) != 0) return false;
        swap_header_bytes(&header);
        if (cmap) std::memcpy(cmap, header.CMAP, sizeof header.CMAP);

        columns_ = kDefaultSize;
        rows_ = kDefaultSize;
        if (header.header_type & 1) {
            if (header.dim_x != 0) columns_ = header.dim_x;
            if (header.dim_y != 0) rows_ = header.dim_y;
        }
        if (columns_ < 1 || rows_ < 1 || columns_ > max_width || rows_ > max_height) return false;
        if (columns_ > kMaxColumns) return false;

        record_limit_ = row_bound(columns_);
        coded_.resize(static_cast<size_t>(std::min(record_limit_, kMaxRecord)));
        delta_.resize(static_cast<size_t>(std::min(delta_bound(columns_), kMaxExpanded)));
        heights_.resize(static_cast<size_t>(columns_));
        return true;
    }

    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }
    const int16_t* Heights() const { return heights_.data(); }

    // Reads and decodes the next row into Heights(); false on a short read,
    // an overlong record or a row that does not decode to exactly Columns().
    bool ReadRow() {
        uint8_t len[2];
        if (std::fread(len, 1, 2, file_.get()) != 2) return false;
        const int32_t length = (len[0] << 8) | len[1];
        if (length > record_limit_) return false;
        if (std::fread(coded_.data(), 1, static_cast<size_t>(length), file_.get()) !=
            static_cast<size_t>(length))
            return false;
        const int32_t bytes = runlen_uncompress_line(coded_.data(), delta_.data(), length,
                                                     static_cast<int32_t>(delta_.size()));
        if (bytes < 0) return false;
        return delta_uncompress_line(delta_.data(), heights_.data(), bytes, columns_) == columns_;
    }

private:
    File file_;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    int64_t record_limit_ = 0;
    std::vector<uint8_t> coded_;
    std::vector<uint8_t> delta_;
    std::vector<int16_t> heights_;
};

int32_t LoadDem(const char* name, int16_t* const* dem, int32_t dem_width, int32_t dem_height,
                COLORMAP* cmap) {
    if (!name || !dem || !cmap) return HEIGHTIO_FAILED;
    DemReader reader;
    if (!reader.Open(name) || !reader.ReadHeader(dem_width, dem_height, cmap))
        return HEIGHTIO_FAILED;
    for (int32_t r = 0; r < reader.Rows(); ++r) {
        if (!dem[r] || !reader.ReadRow()) return HEIGHTIO_FAILED;
        std::memcpy(dem[r], reader.Heights(), sizeof(int16_t) * static_cast<size_t>(reader.Columns()));
    }
    return HEIGHTIO_OK;
}

bool WriteText(DemReader& reader, std::FILE* text, int32_t max_width, int32_t max_height) {
    if (!reader.ReadHeader(max_width, max_height, nullptr)) return false;
    for (int32_t r = 0; r < reader.Rows(); ++r) {
        if (!reader.ReadRow()) return false;
        const int16_t* h = reader.Heights();
        for (int32_t c = 0; c < reader.Columns(); ++c)
            if (std::fprintf(text, "%d ", h[c]) < 0) return false;
        if (std::fputc('\n', text) == EOF) return false;
    }
    return true;
}

int32_t DemToTemp(const char* dem_file, const char* text_file, int32_t max_width,
                  int32_t max_height) {
    if (!dem_file || !text_file) return HEIGHTIO_FAILED;
    DemReader reader;
    if (!reader.Open(dem_file)) return HEIGHTIO_FAILED;
    File text(std::fopen(text_file, "w"));
    if (!text) return HEIGHTIO_FAILED;
    bool ok = false;
    try {
        ok = WriteText(reader, text.get(), max_width, max_height);
    } catch (...) {
        ok = false;
    }
    ok = CloseWritten(text) && ok;
    if (!ok) std::remove(text_file);
    return ok ? HEIGHTIO_OK : HEIGHTIO_FAILED;
}

void BuildHeader(DEM_HEADER& h, int32_t width, int32_t height, const COLORMAP* cmap) {
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.id, kId, sizeof kId);
    h.compression = 1;
    h.header_type = (width == kDefaultSize && height == kDefaultSize) ? 0 : 1;
    h.dim_x = width;
    h.dim_y = height;
    h.dim_z = 1;
    h.scale_x = 30.0f;
    h.scale_y = 30.0f;
    h.scale_z = 1.0f;
    h.v_scale = 1.0f;
    swap_header_bytes(&h);
    std::memcpy(h.CMAP, cmap, sizeof h.CMAP);
}

bool WriteRows(std::FILE* f, const int16_t* const* rows, int32_t width, int32_t height) {
    std::vector<uint8_t> delta(static_cast<size_t>(delta_bound(width)));
    std::vector<uint8_t> coded(static_cast<size_t>(row_bound(width)));
    for (int32_t r = 0; r < height; ++r) {
        const int32_t n = DELTA_COMPRESS_LINE(rows[r], delta.data(), width);
        const int32_t m = RUNLEN_COMPRESS_LINE(delta.data(), coded.data(), n);
        if (m > kMaxRecord) return false;  // the length would not fit its two bytes
        const uint8_t len[2] = {static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m & 0xFF)};
        if (std::fwrite(len, 1, 2, f) != 2) return false;
        if (std::fwrite(coded.data(), 1, static_cast<size_t>(m), f) != static_cast<size_t>(m))
            return false;
    }
    return true;
}

int32_t SaveDem(const char* name, const int16_t* const* rows, int32_t width, int32_t height,
                const COLORMAP* cmap) {
    if (!name || !rows || !cmap || width < 1 || height < 1 || width > kMaxColumns)
        return HEIGHTIO_FAILED;
    for (int32_t r = 0; r < height; ++r)
        if (!rows[r]) return HEIGHTIO_FAILED;
    File f(std::fopen(name, "wb"));
    if (!f) return HEIGHTIO_FAILED;
    DEM_HEADER header;
    BuildHeader(header, width, height, cmap);
    bool ok = false;
    try {
        ok = std::fwrite(&header, 1, sizeof header, f.get()) == sizeof header &&
             WriteRows(f.get(), rows, width, height);
    } catch (...) {
        ok = false;
    }
    ok = CloseWritten(f) && ok;
    if (!ok) std::remove(name);
    return ok ? HEIGHTIO_OK : HEIGHTIO_FAILED;
}

} // namespace

int64_t delta_bound(int64_t width) { return width < 1 ? 0 : 2 + 3 * (width - 1); }

int64_t runlen_bound(int64_t bytes) { return bytes < 1 ? 0 : bytes + (bytes + 126) / 127; }

int64_t row_bound(int64_t width) { return runlen_bound(delta_bound(width)); }

void swap_long(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
}

void swap_header_bytes(DEM_HEADER* header) {
    if constexpr (std::endian::native == std::endian::big) return;
    auto* bytes = reinterpret_cast<uint8_t*>(header);
    for (const auto& range : kBigEndianRanges)
        for (int i = range.begin; i < range.end; i += 4) swap_long(bytes + i);
}

int32_t find_run(const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count - 3; ++i)
        if (bytes[i] == bytes[i + 1] && bytes[i] == bytes[i + 2]) return i;
    return count;
}

int32_t find_runlen(const uint8_t* bytes, int32_t count) {
    if (count < 1) return 0;
    int32_t n = 1;
    while (n < count && bytes[n] == bytes[0]) ++n;
    return n;
}

int32_t runlen_uncompress_line(const uint8_t* src, uint8_t* dest, int32_t length, int32_t capacity) {
    int32_t in = 0;
    int32_t out = 0;
    while (in < length) {
        const int count = static_cast<int8_t>(src[in]);
        if (count < 0) {
            const int32_t copies = 1 - count;
            if (in + 1 >= length || copies > capacity - out) return HEIGHTIO_FAILED;
            std::memset(dest + out, src[in + 1], static_cast<size_t>(copies));
            out += copies;
            in += 2;
        } else {
            const int32_t literal = count + 1;
            if (literal > length - in - 1 || literal > capacity - out) return HEIGHTIO_FAILED;
            std::memcpy(dest + out, src + in + 1, static_cast<size_t>(literal));
            out += literal;
            in += literal + 1;
        }
    }
    return out;
}

int32_t delta_uncompress_line(const uint8_t* src, int16_t* dest, int32_t length, int32_t capacity) {
    if (length < 2 || capacity < 1) return HEIGHTIO_FAILED;
    uint16_t value = static_cast<uint16_t>((src[0] << 8) | src[1]);
    dest[0] = static_cast<int16_t>(value);
    int32_t out = 1;
    int32_t in = 2;
    while (in < length) {
        if (src[in] == 0x80) {
            if (in + 2 >= length) return HEIGHTIO_FAILED;
            value = static_cast<uint16_t>((src[in + 1] << 8) | src[in + 2]);
            in += 3;
        } else {
            value = static_cast<uint16_t>(value + static_cast<int8_t>(src[in]));
            in += 1;
        }
        if (out >= capacity) return HEIGHTIO_FAILED;
        dest[out++] = static_cast<int16_t>(value);
    }
    return out;
}

} // namespace heightio

using namespace heightio;

extern "C" {

HEIGHTIO_API int32_t RUNLEN_COMPRESS_LINE(const uint8_t* src, uint8_t* dest, int32_t count) {
    // Larger counts could not report their result.
    if (!src || !dest || count < 1 || runlen_bound(count) > INT32_MAX) return 0;
    int32_t pos = 0;
    int32_t written = 0;
    while (pos < count) {
        int32_t r = find_run(src + pos, count - pos);
        while (r > 0) {
            const int32_t k = std::min(r, 127);
            dest[written++] = static_cast<uint8_t>(k - 1);
            std::memcpy(dest + written, src + pos, static_cast<size_t>(k));
            written += k;
            pos += k;
            r -= k;
        }
        if (pos < count) {
            const uint8_t b = src[pos];
            r = find_runlen(src + pos, count - pos);
            while (r > 0) {
                const int32_t k = std::min(r, 127);
                dest[written++] = static_cast<uint8_t>(1 - k);
                dest[written++] = b;
                pos += k;
                r -= k;
            }
        }
    }
    return written;
}

HEIGHTIO_API int32_t DELTA_COMPRESS_LINE(const int16_t* src, uint8_t* dest, int32_t count) {
    if (!src || !dest || count < 1 || delta_bound(count) > INT32_MAX) return 0;
    int32_t written = 0;
    auto put16 = [&](int16_t v) {
        dest[written++] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        dest[written++] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
    };
    put16(src[0]);
    for (int32_t i = 1; i < count; ++i) {
        const int d = src[i] - src[i - 1];
        if (d >= -127 && d <= 127) {
            dest[written++] = static_cast<uint8_t>(static_cast<int8_t>(d));
        } else {
            dest[written++] = 0x80;
            put16(src[i]);
        }
    }
    return written;
}

HEIGHTIO_API int32_t LOAD_DEM(const char* name, int16_t* const* dem, int32_t dem_width,
                              int32_t dem_height, COLORMAP* CMAP) {
    try {
        return LoadDem(name, dem, dem_width, dem_height, CMAP);
    } catch (...) {
        return HEIGHTIO_FAILED;
    }
}

HEIGHTIO_API int32_t DEM_TO_TEMP(const char* dem_file, const char* text_file, int32_t max_width,
                                 int32_t max_height) {
    try {
        return DemToTemp(dem_file, text_file, max_width, max_height);
    } catch (...) {
        return HEIGHTIO_FAILED;
    }
}

HEIGHTIO_API int32_t SAVE_DEM(const char* name, const int16_t* const* rows, int32_t width,
                              int32_t height, const COLORMAP* CMAP) {
    try {
        return SaveDem(name, rows, width, height, CMAP);
    } catch (...) {
        return HEIGHTIO_FAILED;
    }
}

} // extern "C"
