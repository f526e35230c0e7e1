// Ordnance Survey NTF Panorama terrain models: 401 x 401 points at 50 m, one
// column per "51" record group, heights southernmost first.
#include "heightfield/formats/HeightFilesSupport.h"

#include "common/DelphiMath.h"

#include <cmath>

namespace o4 {

using namespace heightfiles;

namespace {

// Each column holds 401 heights in 22 records: 21 records of 19 heights plus a last record of 2
// (21 × 19 + 2 = 401).
constexpr int32_t NtfPoints = 401;     // points per side
constexpr int32_t NtfRecords = 22;     // height records per column
constexpr int32_t NtfPerRecord = 19;   // heights per record but the last
constexpr int32_t NtfLastRecord = 2;   // heights in the last record

// A file of NTF records that is damaged or cut short; the text names the cause.
class ENtfData : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that shows no NTF record where one belongs: not an NTF file at all.
class ENotNtf : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ExportNTF writes these lines verbatim ahead of the first column. ImportNTF parses none of them:
// it only checks whether the first line looks like a volume header, then skips to the first "51"
// record.
const char* const NtfHeader[] = {
    R"(01ORDNANCE SURVEY                                       50200V \\0%)",
    R"(02OROVALE2            GENERATED           19960122                    000000001%)",
    R"(00                    00000000                    00000000000%)",
    R"(03GRID_ID   010I10  GRID IDENTITY\\          \\          \\          \\  0%)",
    R"(03N_COLUMNS 004I4   NUMBER OF COLUMNS IN DTM\\    \\    \\    \\  0%)",
    R"(03N_ROWS    004I4   NUMBER OF ROWS IN DTM\\    \\    \\    \\  0%)",
    R"(03N_PLANES  004I4   NUMBER OF PLANES IN DTM\\    \\    \\    \\  0%)",
    R"(03COL_START 004I4   FIRST COLUMN IN GRIDREC\\    \\    \\    \\  0%)",
    R"(03COL_END   004I4   LAST COLUMN IN GRIDREC\\    \\    \\    \\  0%)",
    R"(03ROW_START 004I4   FIRST ROW IN GRIDREC\\    \\    \\    \\  0%)",
    R"(03ROW_END   004I4   LAST ROW IN GRIDREC\\    \\    \\    \\  0%)",
    R"(03PLA_START 004I4   FIRST PLANE IN GRIDREC\\    \\    \\    \\  0%)",
    R"(03PLA_END   004I4   LAST PLANE IN GRIDREC\\    \\    \\    \\  0%)",
    R"(03COL_INV   001I1   COLUMN INVERSION (0 = FALSE)\\ \\ \\ \\010%)",
    R"(03ROW_INV   001I1   ROW INVERSION (0 = FALSE)\\ \\ \\ \\010%)",
    R"(03PLA_INV   001I1   PLANE INVERSION (0 = FALSE)\\ \\ \\ \\010%)",
    R"(03ORDER     001I1   DATA ORDER (1 = COL,ROW,PLA)\\ \\ \\ \\170%)",
    R"(03INTERPRET 001I1   GRID DATA TYPE (1 = NUMERIC)\\ \\ \\ \\120%)",
    R"(03V_OFFSET  010I10  GRID VALUE OFFSET\\          \\          \\          \\  0%)",
    R"(03V_SCALE   010R10,3GRID VAL SCALE FACTOR\\0000001000\\          \\          \\  0%)",
    R"(03N_GRIDVAL 008I8   NUMBER OF VALUES IN GRIDREC\\        \\        \\        \\  0%)",
    R"(03GRIDVAL   004I4   HEIGHT VALUE IN METRES\\    \\-100\\4000\\  0%)",
    R"(03SURVEY    007A7   METHOD AND DATE OF SURVEY\\       \\       \\       \\  0%)",
    R"(03CHANGE    007A7   TYPE AND DATE OF CHANGE\\       \\       \\       \\  0%)",
    R"(03X_COORD   010I10  X CORNER VALUE\\          \\          \\          \\  0%)",
    R"(03Y_COORD   010I10  Y CORNER VALUE\\          \\          \\          \\  0%)",
    R"(03Z_COORD   006I6   Z CORNER VALUE\\      \\      \\      \\  0%)",
    R"(0450GRIDHREC  29REC_DESCR cGRID_ID   cN_COLUMNS cN_ROWS    cN_PLANES  c1%)",
    R"(00X_COORD   cY_COORD   cZ_COORD   oX_COORD   cY_COORD   cZ_COORD   o1%)",
    R"(00X_COORD   cY_COORD   cZ_COORD   oX_COORD   cY_COORD   cZ_COORD   o1%)",
    R"(00X_COORD   cY_COORD   cZ_COORD   oX_COORD   cY_COORD   cZ_COORD   o1%)",
    R"(00X_COORD   cY_COORD   cZ_COORD   oX_COORD   cY_COORD   cZ_COORD   o0%)",
    R"(0451GRIDREC   19REC_DESCR cGRID_ID   cSURVEY    cCHANGE    oCOL_START c1%)",
    R"(00COL_END   cROW_START cROW_END   cPLA_START cPLA_END   cCOL_INV   c1%)",
    R"(00ROW_INV   cPLA_INV   cORDER     cINTERPRET cV_OFFSET  oV_SCALE   o1%)",
    R"(00N_GRIDVAL c(GRIDVAL   c)0%)",
    R"(07          21000002000000100000000200000010000000000000000000000000000000001%)",
    R"(00000000000000000000000000020000000002000000000005001996012219960122199601220%)",
    R"(50000000000004010401000100000000000000000000000000000000000000000000000000001%)",
    R"(0000000000000000000000000000000000000000000000000000000%)",
    R"(0000000000000000000000000000000000000000000000000000000%)",
    R"(0000000000000000000000000000000000000000000000000000000%)",
};

// A height as four characters. Negative heights keep their sign in front
// ("-012") and values beyond four characters are limited, so that every
// record keeps its layout and reads back.
QByteArray NtfHeight(double h) {
    // A null point is written as "0000", so it reads back as height 0; ImportNTF makes a point
    // null only from values below -1000.
    if (h == GRID_NULL_HEIGHT) return QByteArrayLiteral("0000");
    // Clamping to -999…9999 keeps every value to four characters. For example, -12.4 becomes -12
    // and is written "-012", and 12345 becomes "9999".
    const int64_t v = Round(std::clamp(h, -999.0, 9999.0));
    char text[8];
    if (v < 0) std::snprintf(text, sizeof text, "-%03d", int(-v));
    else std::snprintf(text, sizeof text, "%04d", int(v));
    return QByteArray(text);
}

} // namespace

// A volume header record ("01", ended by "%" and its continuation mark) opens every NTF transfer.
bool heightfiles::IsNtfVolumeHeader(const QByteArray& line) {
    // Trimming first lets a trailing CR or blanks still end the record with "%".
    const QByteArray record = line.trimmed();
    return record.startsWith("01") && record.endsWith('%');
}

THeightFileResult ImportNTF(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                            IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    const TImportParams p = LimitImportParams(params);
    const int32_t s = p.Sample;
    // Opened first and read whole before the user's grid is replaced.
    QFile file(fileName);
    // The file is opened before the grid is copied, so an open failure reports E1117 and leaves
    // the grid as it was.
    if (!file.open(QIODevice::ReadOnly)) return OpenFailed(rep, "E1117", "ImportNTF", fileName);
    return ReadIntoCopy(grid, [&](THeightGrid& work) -> THeightFileResult {
        if (p.AutoSize) {
            // Only every s-th height (positions 1, 1+s, …) is kept. With s = 2 that is 201 points,
            // and with s = 3 it is 134. s = 1 is special-cased because 401/1 + 1 would give one
            // point too many.
            const int32_t points = s == 1 ? NtfPoints : NtfPoints / s + 1;
            if (!CreateNewGrid(work, points, points, s * 50.0, s * 50.0, &rep)) return THeightFileResult::Failed;
        }
        // Only "Default height" is used here, never null, because the NTF import takes no null
        // choice. Without Overwrite, the unread points of a freshly created grid stay null.
        if (p.Overwrite) SetAllHeights(work, p.DefaultHeight);

        TByteReader in(file);
        THeightRange range;
        const int32_t nx = work.NetSizeX(), ny = work.NetSizeY();
        try {
            QByteArray line;
            int64_t lineNumber = 0;
            // Shared with the next lambda so its end-of-file message can name the column being
            // read.
            int32_t c = 0; // the column being read, 0 before the first
            // Reads the next record or throws ENtfData. The message says whether the file ended
            // before the first column or inside column c.
            auto next = [&] {
                if (in.ReadLine(line, 1024)) {
                    ++lineNumber;
                    return;
                }
                if (c == 0) throw ENtfData("the file ends before its first grid column");
                throw ENtfData("the file ends inside grid column " + std::to_string(c) + " of " +
                               std::to_string(NtfPoints));
            };
            // Until the first column the file has shown nothing of NTF but its volume header, if that.
            if (!in.ReadLine(line, 1024)) throw ENotNtf("the file is empty");
            ++lineNumber;
            // This decides how an end of file before any "51" record is told. Without a volume
            // header the file is refused as not NTF; with one it counts as damaged.
            const bool volumeHeader = IsNtfVolumeHeader(line);
            try {
                while (!line.startsWith("51")) next();
            } catch (const ENtfData&) {
                if (!volumeHeader) throw ENotNtf("no volume header and no grid column");
                throw;
            }
            // d is the 1-based grid column that the next kept file column fills. It moves on at
            // the end of the column loop, not when a height is stored.
            int32_t d = 1;
            for (c = 1; c <= NtfPoints; ++c) {
                // Each column opens with its "51" record, which is already in line, and one
                // further header record; both are passed over unparsed.
                next(); // the column's second header record
                // position counts every height of the column (1…401). q counts only the heights
                // kept, giving the 1-based row from the bottom.
                int32_t position = 0, q = 1;
                for (int32_t record = 0; record < NtfRecords; ++record) {
                    next();
                    const int32_t fields = record < NtfRecords - 1 ? NtfPerRecord : NtfLastRecord;
                    for (int32_t k = 0; k < fields; ++k) {
                        ++position;
                        // Skipped fields are never parsed. The sampling test ignores the offsets:
                        // with YOffset 5 and s = 2, the first height kept is position 7.
                        if (position <= p.YOffset || c <= p.XOffset || (position - 1) % s != 0 ||
                            (c - 1) % s != 0 || d > nx || q > ny)
                            continue;
                        const std::optional<int32_t> v = ParseInt(line.mid(2 + 4 * k, 4));
                        // A field cut off by a short line at the end of the file is told as
                        // truncation rather than bad data.
                        if (!v && line.size() < 2 + 4 * (k + 1) && in.AtEnd())
                            throw ENtfData("the file ends inside grid column " + std::to_string(c) + " of " +
                                           std::to_string(NtfPoints));
                        if (!v)
                            throw ENtfData("line " + std::to_string(lineNumber) + " holds \"" +
                                           line.mid(2 + 4 * k, 4).toStdString() + "\" where height " +
                                           std::to_string(position) + " of grid column " + std::to_string(c) +
                                           " belongs");
                        // Values below -1000 become null.
                        const double h = *v < -1000 ? GRID_NULL_HEIGHT : double(*v);
                        const int64_t column = int64_t(p.XOrigin) + d - 1;
                        // Heights come southernmost first, so q = 1 lands on the bottom row. For
                        // example, with ny 401 and YOrigin 0, q = 1 goes to row 400 and q = 401 to
                        // row 0; with YOrigin 10, q = 1 goes to row 390.
                        const int64_t row = int64_t(ny) - (q + p.YOrigin);
                        // A point that falls outside the grid is passed over, but q still
                        // advances.
                        if (column >= 0 && column < nx && row >= 0 && row < int64_t(ny) - p.YOrigin &&
                            work.Contains(column, row)) {
                            work.SetHeight(column, row, h);
                            range.Add(h);
                        }
                        ++q;
                    }
                }
                // The last column has no following "51" record. The end record after it is never
                // read.
                if (c < NtfPoints) { // the next column's "51" record
                    if (!in.ReadLine(line, 1024))
                        throw ENtfData("the file ends before grid column " + std::to_string(c + 1) + " of " +
                                       std::to_string(NtfPoints));
                    ++lineNumber;
                }
                // With XOffset 0 and s = 2, file columns 1, 3 and 5 fill grid columns d = 1, 2 and
                // 3.
                if (c % s == 0 && c > p.XOffset) ++d;
            }
        } catch (const ENotNtf& e) {
            return Unreadable(rep, NtfInvalidText, "E1117", "ImportNTF", QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            return Damaged(rep, NtfDamagedText, "E1117", "ImportNTF", QString::fromUtf8(e.what()));
        }
        // Null points take part in the range too. A tile whose highest value is 0 gets MaxHeight
        // 100.
        if (range.Any) {
            work.MaxHeight = range.Max == 0 ? 100 : range.Max;
            work.MinHeight = range.Min;
        }
        return THeightFileResult::Done;
    });
}

THeightFileResult ExportNTF(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report) {
    // Failures are reported as E1129, and no partial file is left behind.
    return WriteFile(fileName, Report(report), "E1129", "ExportNTF", [&](TFileWriter& out) {
        for (const char* line : NtfHeader) out.Line(line);
        for (int32_t c = 0; c < NtfPoints; ++c) {
            char number[8];
            // The column number is written from 0, twice, in four digits; ImportNTF never reads
            // it.
            std::snprintf(number, sizeof number, "%04d", c);
            // The rest of the record is fixed text, the same for every column.
            out.Line(QByteArray("51000000000000000000000000") + number + number +
                     "000104010001000100011000000000000000010001%");
            // This second header record is fixed text; ImportNTF skips it unread.
            out.Line("00000004011%");
            int32_t done = 0;
            for (int32_t record = 0; record < NtfRecords; ++record) {
                const int32_t fields = record < NtfRecords - 1 ? NtfPerRecord : NtfLastRecord;
                QByteArray line("00");
                for (int32_t k = 0; k < fields; ++k, ++done) {
                    // Rows are written from row 400 upward, the bottom row first, to match the
                    // reader. Only columns and rows 0…400 of a larger grid are written. Points
                    // outside a smaller grid are written as "0000".
                    const int32_t row = NtfPoints - 1 - done;
                    line += grid.Contains(c, row) ? NtfHeight(grid.Height(c, row)) : QByteArrayLiteral("0000");
                }
                // The continuation mark is "1%" on the first 21 records and "0%" on the last.
                // ImportNTF ignores it and counts records instead.
                line += record < NtfRecords - 1 ? "1%" : "0%";
                out.Line(line);
            }
        }
        out.Line("99End Of Transfer Set0%");
    });
}

} // namespace o4
