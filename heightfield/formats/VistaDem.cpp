// Vistapro DEM files through the heightio library: the import has the library
// write the heights into a text file, one line per DEM row; the export codes
// each row with the library's line coders.
#include "HeightFilesSupport.h"

#include "DelphiMath.h"
#include "Dialogs.h"
#include "Paths.h"
#include "heightio.h"

#include <QtEndian>

#include <array>
#include <cstddef>

namespace o4 {

using namespace heightfiles;

namespace {

constexpr int32_t VistaSize = 258;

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
    o4ui::TBusyCursor busy;
    const QString temp = JoinFolderFile(PrivateTempDir(), QStringLiteral("~dem.tmp"));
    struct TRemove {
        QString Name;
        ~TRemove() { QFile::remove(Name); }
    } remove{temp};
    if (DEM_TO_TEMP(QFile::encodeName(fileName).constData(), QFile::encodeName(temp).constData(), VistaSize,
                    VistaSize) != HEIGHTIO_OK) {
        const TVistaRefusal refusal = VistaRefusal(fileName);
        if (refusal.Kind == TVistaRefusal::TooLarge) {
            ErrorBox(refusal.Text);
            return Failure(rep, "E1119", "ImportVistaDEM", refusal.Text);
        }
        if (refusal.Kind == TVistaRefusal::Damaged)
            return Damaged(rep, VistaDamagedText, "E1119", "ImportVistaDEM", refusal.Text);
        return Unreadable(rep, VistaInvalidText, "E1119", "ImportVistaDEM", QStringLiteral("refused: ") + fileName);
    }
    // Rows are placed by the file's own width: a DEM smaller than 258 x 258 gets a grid of its size.
    std::vector<std::vector<int32_t>> rows;
    if (!ReadVistaRows(temp, rows))
        return Unreadable(rep, VistaInvalidText, "E1119", "ImportVistaDEM", QStringLiteral("rows: ") + fileName);
    return ReadIntoCopy(grid, [&](THeightGrid& work) {
        const int64_t columns = int64_t(rows.front().size()), count = int64_t(rows.size());
        if (!CreateNewGrid(work, columns, count, 30.0, 30.0, &rep)) {
            ErrorBox(MapSizeInvalidText);
            return THeightFileResult::Failed;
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
    if (grid.SpacingX != 30 || grid.SpacingY != 30)
        o4ui::MessageDlg(QString::fromLatin1(VistaSpacingWarningText), o4ui::TMsgDlgType::mtWarning, o4ui::mbOK);
    o4ui::TBusyCursor busy;
    const THeightFileResult result = WriteFile(fileName, rep, "E1127", "ExportVista", [&](TFileWriter& out) {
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
    if (result != THeightFileResult::Done) o4ui::ShowMessage(QString::fromLatin1(VistaSaveErrorText));
    return result;
}

} // namespace o4
