// Vistapro DEM files through the heightio library: the import has the library
// write the heights into a text file, one line per DEM row; the export codes
// each row with the library's line coders.
#include "heightfield/formats/HeightFilesSupport.h"

#include "common/DelphiMath.h"
#include "common/Paths.h"
#include "heightio/heightio.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstddef>

namespace o4 {

using namespace heightfiles;

namespace {

constexpr int32_t VistaSize = 258;

// Colour map entries 0 to 76 of an exported DEM (red, green, blue); the rest are zero.
constexpr std::array<uint32_t, 77> VistaColors = {
    0x000000, 0xB0B0B0, 0x202020, 0xA0A090, 0xA09070, 0x808060, 0x607040, 0x605040, 0x505040, 0x507040,
    0x304020, 0x304010, 0x002000, 0x606090, 0x606070, 0x102030, 0x000000, 0xF7F7F7, 0x225300, 0x006300,
    0x315221, 0xA57342, 0xA5A5A5, 0xA0A0A0, 0xC0C0C0, 0x909090, 0x909090, 0x000000, 0x000000, 0x000000,
    0x000000, 0x000000, 0x305020, 0x4060A0, 0x205020, 0x105030, 0x305010, 0x305030, 0x506038, 0x707040,
    0x807050, 0x80745C, 0x807868, 0x807C74, 0x808080, 0x808080, 0x505050, 0x565656, 0x5B5B5B, 0x606060,
    0x504C48, 0x204060, 0x445E78, 0x687C90, 0x8C9AA8, 0xB0B8C0, 0x305020, 0x206030, 0x405F10, 0x406030,
    0x305020, 0x206030, 0x405F10, 0x406030, 0x503820, 0x807060, 0x504030, 0x807870, 0x808080, 0x808080,
    0x808080, 0x808080, 0x303030, 0x303030, 0x303030, 0x303030, 0xC0C0C0};

// The maker's identification in exported DEM headers (at most 63 characters).
const char* const VistaComment = "Orovale IV landscape";

// The heights of the library's text file, row by row. False when a row is no
// list of whole numbers or the rows differ in length.
bool ReadVistaRows(const QString& textFile, std::vector<std::vector<int32_t>>& rows) {
    QFile file(textFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    TByteReader in(file);
    QByteArray line;
    while (in.ReadLine(line, 1 << 20)) {
        std::vector<int32_t> row;
        for (const QByteArray& word : line.simplified().split(' ')) {
            if (word.isEmpty()) continue;
            const std::optional<int32_t> v = ParseInt(word);
            if (!v) return false;
            row.push_back(*v);
        }
        if (row.empty() || (!rows.empty() && row.size() != rows.front().size())) return false;
        rows.push_back(std::move(row));
    }
    return !rows.empty();
}

// Why the library refused a file: no DEM signature, a sound DEM larger than
// the import reads, or a DEM that is damaged; Text is the cause in words (for
// a file too large, the whole message).
struct TVistaRefusal {
    enum { NotVista, TooLarge, Damaged } Kind = NotVista;
    QString Text;
};

TVistaRefusal VistaRefusal(const QString& fileName) {
    auto damaged = [](const QString& cause) { return TVistaRefusal{TVistaRefusal::Damaged, cause}; };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray header = file.read(int(sizeof(DEM_HEADER)));
    static const QByteArray id("Vista DEM File", 15); // with its NUL
    if (!header.startsWith(id)) return {};
    if (header.size() < int(sizeof(DEM_HEADER))) return damaged(QStringLiteral("the file ends inside its header"));
    // Sizes are big-endian; without the header-type flag the DEM is 258 x 258.
    int64_t columns = VistaSize, rows = VistaSize;
    if (qFromBigEndian<int32_t>(header.constData() + offsetof(DEM_HEADER, header_type)) & 1) {
        if (const int32_t x = qFromBigEndian<int32_t>(header.constData() + offsetof(DEM_HEADER, dim_x))) columns = x;
        if (const int32_t y = qFromBigEndian<int32_t>(header.constData() + offsetof(DEM_HEADER, dim_y))) rows = y;
    }
    if (columns < 1 || rows < 1)
        return damaged(QStringLiteral("its header gives %1 x %2 heights").arg(columns).arg(rows));
    if (columns > VistaSize || rows > VistaSize)
        return {TVistaRefusal::TooLarge,
                QStringLiteral("This Vistapro DEM file holds %1 x %2 heights; at most %3 x %3 can be imported.")
                    .arg(columns)
                    .arg(rows)
                    .arg(VistaSize)};
    // Each row is a two-byte length and that many coded bytes.
    for (int64_t r = 1; r <= rows; ++r) {
        const QByteArray length = file.read(2);
        if (length.size() < 2)
            return damaged(QStringLiteral("the file ends before height row %1 of %2").arg(r).arg(rows));
        const int64_t n = qFromBigEndian<uint16_t>(length.constData());
        if (file.read(n).size() < n)
            return damaged(QStringLiteral("the file ends inside height row %1 of %2").arg(r).arg(rows));
    }
    return damaged(QStringLiteral("its height rows cannot be decoded"));
}

} // namespace

THeightFileResult ImportVistaDEM(const QString& fileName, THeightGrid& grid, IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    const QString temp = JoinFolderFile(PrivateTempDir(), QStringLiteral("~dem.tmp"));
    struct TRemove {
        QString Name;
        ~TRemove() { QFile::remove(Name); }
    } remove{temp};
    if (DEM_TO_TEMP(QFile::encodeName(fileName).constData(), QFile::encodeName(temp).constData(), VistaSize,
                    VistaSize) != HEIGHTIO_OK) {
        const TVistaRefusal refusal = VistaRefusal(fileName);
        if (refusal.Kind == TVistaRefusal::TooLarge) {
            THeightFileResult r = Failure(rep, "E1119", "ImportVistaDEM", refusal.Text);
            return r.Tell(refusal.Text);
        }
        if (refusal.Kind == TVistaRefusal::Damaged)
            return Damaged(rep, VistaDamagedText, "E1119", "ImportVistaDEM", refusal.Text);
        return Unreadable(rep, VistaInvalidText, "E1119", "ImportVistaDEM", QStringLiteral("refused: ") + fileName);
    }
    // Rows are placed by the file's own width: a DEM smaller than 258 x 258 gets a grid of its size.
    std::vector<std::vector<int32_t>> rows;
    if (!ReadVistaRows(temp, rows))
        return Unreadable(rep, VistaInvalidText, "E1119", "ImportVistaDEM", QStringLiteral("rows: ") + fileName);
    return ReadIntoCopy(grid, [&](THeightGrid& work) -> THeightFileResult {
        const int64_t columns = int64_t(rows.front().size()), count = int64_t(rows.size());
        if (!CreateNewGrid(work, columns, count, 30.0, 30.0, &rep)) {
            THeightFileResult failed = THeightFileResult::Failed;
            return failed.Tell(QString::fromLatin1(MapSizeInvalidText));
        }
        int64_t max = RangeStartMax, min = RangeStartMin;
        for (int64_t r = 0; r < count; ++r)
            for (int64_t c = 0; c < columns; ++c) {
                int64_t v = rows[size_t(r)][size_t(c)];
                if (v < -1000) v = -1001;
                work.SetHeight(c, count - 1 - r, double(v)); // the file's first row is the map's bottom
                max = std::max(max, v);
                min = std::min(min, v);
            }
        work.MaxHeight = double(max == 0 ? 100 : max);
        work.MinHeight = double(min);
        return THeightFileResult::Done;
    });
}

THeightFileResult ExportVista(const QString& fileName, const THeightGrid& grid, const QByteArray& header,
                              IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    THeightFileResult result = WriteFile(fileName, rep, "E1127", "ExportVista", [&](TFileWriter& out) {
        std::array<int16_t, VistaSize> heights{};
        std::array<uint8_t, 773> delta{};
        std::array<uint8_t, 782> coded{};
        out.Write(header);
        for (int32_t i = 0; i < VistaSize; ++i) {
            for (int32_t j = 0; j < VistaSize; ++j) {
                int16_t h = 0;
                // Heights beyond the file's 16 bits are held at its limits rather than wrapped.
                if (grid.Contains(j, i)) {
                    const double v = grid.Height(j, i);
                    h = v >= 32767.0 ? int16_t(32767) : v <= -32768.0 ? int16_t(-32768) : int16_t(Round(v));
                }
                heights[size_t(j)] = h;
            }
            const int32_t n = DELTA_COMPRESS_LINE(heights.data(), delta.data(), VistaSize);
            const int32_t m = RUNLEN_COMPRESS_LINE(delta.data(), coded.data(), n);
            const char len[2] = {char((m >> 8) & 0xFF), char(m & 0xFF)};
            out.Write(len, 2);
            out.Write(reinterpret_cast<const char*>(coded.data()), m);
        }
    });
    // A file that could not be written whole is not left behind.
    if (result.Status != THeightFileStatus::Done)
        result.Tell(QString::fromLatin1(VistaSaveErrorText), THeightFileMessage::Plain);
    // The warning comes first: the export goes on whatever the spacing.
    if (grid.SpacingX != 30 || grid.SpacingY != 30)
        result.Messages.insert(result.Messages.begin(), {THeightFileMessage::Warning,
                                                         QString::fromLatin1(VistaSpacingWarningText), false});
    return result;
}

QByteArray VistaExportHeader() {
    QByteArray h(2048, '\0');
    auto put = [&h](int offset, const char* text) {
        const QByteArray t(text);
        std::copy(t.begin(), t.end(), h.begin() + offset);
    };
    put(0, "Vista DEM File");
    put(32, "Generated by Orovale2");
    put(64, QByteArray(VistaComment).left(63).constData());
    h[131] = 1; // compression, big-endian 1; header_type stays 0 (258 x 258)
    for (size_t i = 0; i < VistaColors.size(); ++i) {
        const int at = 1024 + int(i) * 4;
        h[at + 1] = char((VistaColors[i] >> 16) & 0xFF);
        h[at + 2] = char((VistaColors[i] >> 8) & 0xFF);
        h[at + 3] = char(VistaColors[i] & 0xFF);
    }
    return h;
}

} // namespace o4
