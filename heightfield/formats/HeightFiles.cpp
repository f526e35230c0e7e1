/*
 * Helpers shared by the height-file imports and exports. TByteReader buffers a device, counts
 * newlines and splits input into lines and words; ParseInt and ParseNumber turn words into numbers
 * or nothing. TFileWriter gathers output and flushes it at 64 KiB, keeps its failure in m_ok and
 * m_error instead of throwing, and replaces the target only on Commit. The rest format fixed-width
 * numbers, clamp and enable import parameters, reorder colour channels and set up a new grid.
 */
#include "heightfield/formats/HeightFilesSupport.h"

#include "common/Utility.h"
#include "common/dglerror.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace o4 {

namespace heightfiles {

int64_t& ImportPointLimit() {
    // Returned by reference so the point cap CreateNewGrid checks can be changed at run time.
    static int64_t limit = THeightGrid::MaxPoints;
    return limit;
}

IHeightFileReport& Report(IHeightFileReport* report) {
    // A default report, so callers without one need no null checks.
    static IHeightFileReport silent;
    return report ? *report : silent;
}

bool TByteReader::Fill() {
    if (m_pos < m_len) return true;
    m_pos = 0;
    // A read error (-1) is clamped to 0, so an error and the end of the device both end reading.
    m_len = std::max<int64_t>(0, m_device.read(m_buffer, sizeof m_buffer));
    return m_len > 0;
}

int TByteReader::Get() {
    if (!Fill()) {
        // Exhausted marks that a read ran past the end, as opposed to AtEnd, which only looks.
        m_exhausted = true;
        return -1;
    }
    const char c = m_buffer[m_pos++];
    if (c == '\n') ++m_lines;
    return static_cast<unsigned char>(c);
}

int TByteReader::Peek() {
    // Peek consumes nothing and leaves the exhausted flag alone.
    if (!Fill()) return -1;
    return static_cast<unsigned char>(m_buffer[m_pos]);
}

bool TByteReader::AtEnd() { return !Fill(); }

int64_t TByteReader::Read(char* data, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        if (!Fill()) {
            m_exhausted = true;
            break;
        }
        const int64_t chunk = std::min(n - done, m_len - m_pos);
        std::memcpy(data + done, m_buffer + m_pos, size_t(chunk));
        // Newlines are counted in the copied bytes, so the line count stays right across Read and
        // Get.
        m_lines += std::count(data + done, data + done + chunk, '\n');
        m_pos += chunk;
        done += chunk;
    }
    return done;
}

bool TByteReader::ReadLine(QByteArray& line, int maxChars) {
    line.clear();
    // False only when nothing is left; a last line without a terminator still returns true.
    if (AtEnd()) {
        m_exhausted = true;
        return false;
    }
    for (int c; (c = Get()) >= 0;) {
        if (c == '\n') break;
        if (c == '\r') {
            // A CR followed by LF ends the line once, so CR, LF and CR LF are each one line end.
            if (Peek() == '\n') Get();
            break;
        }
        // Bytes beyond MaxChars are dropped, yet the rest of the line is still consumed.
        if (line.size() < maxChars) line.append(char(c));
    }
    return true;
}

bool TByteReader::ReadWord(QByteArray& word, int maxChars) {
    word.clear();
    int c;
    // Skips spaces and every control byte up to 32.
    while ((c = Get()) >= 0 && c <= 32) {
    }
    if (c < 0) return false;
    bool cut = false;
    do {
        if (word.size() < maxChars) word.append(char(c));
        else cut = true; // too long to be a number of these files
        c = Peek();
        // Peek gives -1 at the end of the file, which is below 32 as well.
        if (c <= 32) break; // also the end of the file
        Get();
    } while (true);
    if (cut) word += "..."; // no number, and its start is still shown
    return true;
}

std::optional<int32_t> ParseInt(const QByteArray& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // An empty text or a bare sign is no number; trailing spaces also fail, in the loop.
    if (i >= text.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // The bound 2^31 lets "-2147483648" through; "+2147483648" passes here and fails the check
        // below.
        if (v > int64_t(1) << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return int32_t(v);
}

std::optional<double> ParseNumber(const QByteArray& text) {
    try {
        // Any std::exception from ParseLocaleFloat becomes an empty result.
        return ParseLocaleFloat(QString::fromLatin1(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool TFileWriter::Open() {
    // Unbuffered: Qt's own buffer drops the rest of a write the disk takes only
    // in part and still commits; here every short write is seen (Flush buffers).
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return true;
    m_error = m_file.errorString();
    return false;
}

void TFileWriter::Flush() {
    if (m_pending.isEmpty()) return;
    // A short write is retried for the rest: the disk's refusal then names the reason.
    for (qsizetype done = 0; m_ok && done < m_pending.size();) {
        const qint64 n = m_file.write(m_pending.constData() + done, m_pending.size() - done);
        if (n <= 0) {
            m_ok = false;
            // After a failure m_ok stays false, so the loop stops and this and later data are
            // dropped.
            m_error = m_file.errorString(); // cancelling below would put its own text in its place
        }
        done += qsizetype(std::max<qint64>(n, 0));
    }
    m_pending.clear();
}

void TFileWriter::Write(const QByteArray& bytes) {
    m_pending.append(bytes);
    if (m_pending.size() >= 1 << 16) Flush();
}

void TFileWriter::Write(const char* data, int64_t n) { Write(QByteArray(data, qsizetype(n))); }

void TFileWriter::Line(const QByteArray& text) {
    Write(text);
    Write(QByteArrayLiteral("\r\n"));
}

bool TFileWriter::Commit() {
    Flush();
    if (!m_ok) {
        // With the save file's writing cancelled, the commit discards the temporary and keeps the
        // target, while m_error still holds the flush's reason.
        m_file.cancelWriting();
        m_file.commit();
        return false;
    }
    if (m_file.commit()) return true;
    m_error = m_file.errorString();
    return false;
}

TFileWriter::~TFileWriter() {
    // Uncommitted: the save file drops its temporary and the target stays as it was.
    if (m_file.isOpen()) m_file.cancelWriting();
}

QByteArray Fixed(double value, int width, int decimals) {
    // to_chars, not printf: the C library's numeric locale has no say in a file.
    char text[400];
    // Fixed(3.14159, 8, 2) gives "    3.14"; a text longer than Width is not cut, and a value too
    // long for the buffer gives "nan".
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    QByteArray s = r.ec == std::errc() ? QByteArray(text, r.ptr - text) : QByteArray("nan");
    if (s.size() < width) s.prepend(QByteArray(width - s.size(), ' '));
    return s;
}

} // namespace heightfiles

using namespace heightfiles;

TImportParams LimitImportParams(TImportParams p) {
    // Offsets cannot go negative, origins may, and Sample stays between 1 and 10.
    p.XOffset = std::clamp(p.XOffset, 0, 99999);
    p.YOffset = std::clamp(p.YOffset, 0, 99999);
    p.XOrigin = std::clamp(p.XOrigin, -99999, 99999);
    p.YOrigin = std::clamp(p.YOrigin, -99999, 99999);
    p.Sample = std::clamp(p.Sample, 1, 10);
    return p;
}

TImportFormEnabling ImportFormEnabling(const TImportParams& p, const TImportFormUse& use) {
    TImportFormEnabling e;
    e.Origin = !p.AutoSize || use.AutoSizedOrigin;
    e.Overwrite = true;
    // The default height fills the map only where existing data is overwritten.
    e.UseNull = use.NullChoice && p.Overwrite;
    // With Overwrite, NullChoice and UseNull all set, UseNull is enabled and DefaultHeight is not,
    // since null points then take no height.
    e.DefaultHeight = p.Overwrite && !(use.NullChoice && p.UseNull);
    return e;
}

void PrepareImportForXYZ(TImportParams& p) { p.Sample = 1; }
void PrepareImportForNTF(TImportParams& p) {
    // NTF files size the map themselves and are read at every point.
    p.AutoSize = true;
    p.Sample = 1;
}
void PrepareImportForDEM(TImportParams& p) { p.Sample = 1; }

uint32_t ChannelValue(uint32_t color, TChannelOrder order) {
    // Red is the low byte: for 0x00332211, RGB gives 0x112233 and BGR gives 0x332211; None gives
    // 0.
    const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    auto pack = [](uint32_t first, uint32_t second, uint32_t third) { return first << 16 | second << 8 | third; };
    switch (order) {
    case TChannelOrder::RGB: return pack(r, g, b);
    case TChannelOrder::RBG: return pack(r, b, g);
    case TChannelOrder::GBR: return pack(g, b, r);
    case TChannelOrder::GRB: return pack(g, r, b);
    case TChannelOrder::BRG: return pack(b, r, g);
    case TChannelOrder::BGR: return pack(b, g, r);
    case TChannelOrder::None: break;
    }
    return 0;
}

bool CreateNewGrid(THeightGrid& grid, int64_t columns, int64_t rows, double spacingX, double spacingY,
                   IGridReport* report) {
    IGridReport fallback;
    IGridReport& r = report ? *report : fallback;
    // Checked before the grid is touched, so a refused size keeps the user's grid.
    const bool sizeOk = columns >= 1 && rows >= 1 && columns <= INT32_MAX && rows <= INT32_MAX &&
                        columns * rows <= ImportPointLimit();
    if (!sizeOk || !std::isfinite(spacingX) || !std::isfinite(spacingY) ||
        !grid.SetGridSize(int32_t(columns), int32_t(rows))) {
        r.Error("E1108", "TFo3LandformMain.SetGridSize", QStringLiteral("%1 x %2 points").arg(columns).arg(rows));
        return false;
    }
    // A new grid has a zero height range, a unit-square georeference and no display mesh.
    grid.MaxHeight = grid.MinHeight = 0;
    grid.GeoRefTopLeftX = grid.GeoRefTopLeftY = 0;
    grid.GeoRefBottomRightX = grid.GeoRefBottomRightY = 1.0;
    grid.GridMeshOffsetX = grid.GridMeshOffsetY = 0;
    grid.GridMeshSize = 0;
    grid.SpacingX = spacingX;
    grid.SpacingY = spacingY;
    grid.UpdateWorldSize();
    return true;
}

void SetAllHeights(THeightGrid& grid, double value) {
    for (int32_t c = 0; c < grid.NetSizeX(); ++c) {
        TGridPoint* column = grid.ColumnData(c);
        // Only heights change; the water flags stay as they were.
        for (int32_t r = 0; r < grid.NetSizeY(); ++r) column[r].Height = value;
    }
}

} // namespace o4

namespace o4 {

QStringList THeightFileResult::Texts() const {
    QStringList texts;
    for (const THeightFileMessage& m : Messages) texts << m.Text;
    return texts;
}

namespace heightfiles {
QString DamagedText(const QString& text, const QString& cause) { return QStringLiteral("%1: %2.").arg(text, cause); }
} // namespace heightfiles

} // namespace o4
