// Plain text heights, the program's x,y,z text, plain PGM greymaps and the DXF mesh.
#include "heightfield/formats/HeightFilesSupport.h"

#include "common/DelphiMath.h"
#include "common/StrStuff.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>
#include <cstdio>

namespace o4 {

using namespace heightfiles;

namespace {

// Pascal's default real text: sign or blank, d.dddddddddddddd, "E", sign, four digits.
QByteArray ScientificText(double v) {
    // to_chars, not printf: the C library's numeric locale has no say in a file.
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 14);
    const QByteArray s = QByteArray(text, r.ptr - text).toUpper();
    const qsizetype e = s.indexOf('E');
    if (e < 0) return s; // not finite
    const int exponent = s.mid(e + 1).toInt();
    QByteArray mantissa = s.left(e);
    if (!mantissa.startsWith('-')) mantissa.prepend(' ');
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return mantissa + exp;
}

// A file whose first bytes hold control characters other than line ends and
// tabs: no text at all, but a file of another kind read as text.
bool IsBinary(QIODevice& file) {
    if (!file.seek(0)) return false;
    const QByteArray head = file.read(4096);
    return std::any_of(head.begin(), head.end(), [](char c) {
        const uchar u = uchar(c);
        return (u < 32 && c != '\n' && c != '\r' && c != '\t' && c != '\f') || u == 127;
    });
}

// Why a word of a height text file on Line is no height, in the user's words.
QString TextRefusalCause(int64_t line, const QByteArray& word) {
    const QString shown = QString::fromLatin1(word.left(40));
    if (word.startsWith('#'))
        return QStringLiteral("line %1 starts with \"#\", but the file holds heights only, without comment or "
                              "header lines")
            .arg(line);
    if (word.contains(','))
        return QStringLiteral("line %1 holds \"%2\", but heights are separated by blanks or line ends, not by "
                              "commas, and take \".\" as their decimal point")
            .arg(line)
            .arg(shown);
    return QStringLiteral("line %1 holds \"%2\", which is no number").arg(line).arg(shown);
}

} // namespace

// ---------------------------------------------------------------------------
THeightFileResult ImportText(const QString& fileName, THeightGrid& grid, IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return OpenFailed(rep, "E1113", "ImportText", fileName);
    return ReadIntoCopy(grid, [&](THeightGrid& work) -> THeightFileResult {
        work.SetAllNull();
        TByteReader in(file);
        THeightRange range;
        QByteArray word;
        const int64_t count = work.PointCount();
        for (int64_t n = 0; n < count && in.ReadWord(word); ++n) {
            const std::optional<double> value = ParseNumber(word);
            // Text that is no number: the file is refused whole rather than half read.
            if (!value) {
                if (IsBinary(file))
                    return Unreadable(rep, TextInvalidText, "E1113", "ImportText",
                                      QStringLiteral("no number: ") + QString::fromLatin1(word.left(32)));
                return Damaged(rep, TextInvalidText, "E1113", "ImportText", TextRefusalCause(in.Line(), word));
            }
            const double h = std::max(*value, GRID_NULL_HEIGHT);
            work.SetHeight(n % work.NetSizeX(), n / work.NetSizeX(), h);
            range.Add(h);
        }
        if (range.Any) {
            work.MaxHeight = range.Max;
            work.MinHeight = std::max(range.Min, GRID_MIN_HEIGHT);
        }
        return THeightFileResult::Done;
    });
}

THeightFileResult ExportTxt(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report) {
    return WriteFile(fileName, Report(report), "E1123", "ExportTxt", [&](TFileWriter& out) {
        for (int32_t r = 0; r < grid.NetSizeY(); ++r)
            for (int32_t c = 0; c < grid.NetSizeX(); ++c) out.Write(ScientificText(grid.Height(c, r)) + ' ');
    });
}

// ---------------------------------------------------------------------------
namespace {

// Text is the message; Cause, where given, names what is wrong; OtherType: a
// file type of the editor other than x,y,z text reads the file.
class EInvalidData : public std::runtime_error {
public:
    explicit EInvalidData(const char* text, const QString& cause = {}, bool otherType = false)
        : std::runtime_error(text), Cause(cause), OtherType(otherType) {}
    QString Cause;
    bool OtherType;
};

// Line is the number of the point line the text stands on.
double XyzNumber(const QString& text, int64_t line) {
    const std::optional<double> v = ParseNumber(text.toLatin1());
    if (!v)
        throw EInvalidData(XyzInvalidText, QStringLiteral("line %1: \"%2\" is no number").arg(line).arg(text.left(32)));
    return *v;
}

// What the first lines of the program's x,y,z text hold, for a refusal of its header.
const QString XyzHeaderHelp = QStringLiteral(
    "the first three lines must be the header of an Orovale2 xyz file: the unit letter (m, i or u), the "
    "extent x0, y0, x1, y1, the point spacing dx, dy and an attribute flag, separated by commas "
    "(\"m,0,0,900,600,30,30,noattr\"), then a line of any text, then the number of attribute lines");

// A refusal of the header: Cause, then what the header holds.
EInvalidData HeaderRefusal(const QString& cause, bool otherType = false) {
    return EInvalidData(XyzInvalidText, QStringLiteral("%1: %2").arg(cause, XyzHeaderHelp), otherType);
}

// Line and the start of the Text it holds, runs of blanks as one, which a box would wrap.
QString LineHolds(int64_t line, const QByteArray& text) {
    return QStringLiteral("line %1 holds \"%2\"").arg(line).arg(QString::fromUtf8(text.simplified().left(40)));
}

// Field I of the header line, read as a real so that spacings such as 0.5 keep
// their value; far beyond any grid is refused.
double XyzHeaderNumber(const QStringList& head, int i) {
    const std::optional<double> v = ParseNumber(head[i].toLatin1());
    if (!v || std::fabs(*v) > 1e15)
        throw HeaderRefusal(
            QStringLiteral("field %1 of line 1, \"%2\", is no number").arg(i + 1).arg(head[i].trimmed().left(32)));
    return *v;
}

// Numbers separated by blanks, and not the three of one x,y,z point that
// other programs write: a row of the plain text heights.
bool IsPlainHeightsLine(const QByteArray& line) {
    const QList<QByteArray> words = line.simplified().split(' ');
    return !line.trimmed().isEmpty() && words.size() != 3 &&
           std::all_of(words.begin(), words.end(), [](const QByteArray& w) { return ParseNumber(w).has_value(); });
}

// Whether another file type of the editor reads a text file that is no x,y,z
// text: a plain greymap, an NTF transfer, a USGS DEM or plain text heights.
bool TextReadByAnotherType(QIODevice& file, const QByteArray& firstLine) {
    return firstLine.trimmed().startsWith("P2") || IsNtfVolumeHeader(firstLine) || OpensAsUsgsDem(file) ||
           IsPlainHeightsLine(firstLine);
}

// A first line that is not the header (the points or column names of another
// program's x,y,z file, a blank line): the line and what the header holds.
// Binary data is read by the editor's picture and terrain types.
EInvalidData NotTheHeader(QIODevice& file, const QByteArray& line) {
    const bool binary = IsBinary(file);
    const QString what = binary                        ? QStringLiteral("line 1 holds binary data")
                         : line.simplified().isEmpty() ? QStringLiteral("line 1 is blank")
                                                       : LineHolds(1, line);
    return HeaderRefusal(what + QStringLiteral(", not the header"), binary || TextReadByAnotherType(file, line));
}

} // namespace

namespace {

THeightFileResult ReadXYZ(QIODevice& file, THeightGrid& grid, const TImportParams& p, IHeightFileReport& rep) {
    TByteReader in(file);
    TStatusGuard status(rep);
    try {
        QByteArray line;
        if (!in.ReadLine(line))
            throw HeaderRefusal(QStringLiteral("the file is empty"));
        const QStringList head = SplitString(QString::fromLatin1(line), ",");
        const QString first = head.value(0).trimmed().toLower();
        // Without its unit letter the first line is no header of this program's x,y,z text.
        if (first != "m" && first != "i" && first != "u") throw NotTheHeader(file, line);
        const QChar unit = first.at(0);
        if (head.size() < 8)
            throw HeaderRefusal(QStringLiteral("line 1 holds %1 of the 8 fields of the header").arg(head.size()));
        const double x0 = XyzHeaderNumber(head, 1), y0 = XyzHeaderNumber(head, 2);
        const double x1 = XyzHeaderNumber(head, 3), y1 = XyzHeaderNumber(head, 4);
        const double dx = XyzHeaderNumber(head, 5), dy = XyzHeaderNumber(head, 6);
        // Point spacing 0 or below gives no grid and no point positions.
        if (dx <= 0 || dy <= 0)
            throw HeaderRefusal(QStringLiteral("the point spacing of line 1 is not above 0"));
        const int32_t s = p.Sample;
        // From here on the file is x,y,z text: a refusal names its cause.

        if (p.AutoSize) {
            const double columns = std::nearbyint((x1 - x0) / (s * dx) - p.XOffset) + 1;
            const double rows = std::nearbyint((y1 - y0) / (s * dy) - p.YOffset) + 1;
            if (!(columns >= 1 && rows >= 1 && columns * rows <= double(ImportPointLimit())) ||
                !CreateNewGrid(grid, int64_t(columns), int64_t(rows), s * dx, s * dy, &rep))
                throw EInvalidData(MapSizeInvalidText,
                                   QStringLiteral("the extent and spacing of its first line give no grid"));
        }

        int64_t lineNumber = 1;
        auto nextLine = [&](const QString& what) {
            if (!in.ReadLine(line))
                throw EInvalidData(XyzInvalidText, QStringLiteral("the file ends before %1").arg(what));
            ++lineNumber;
        };
        nextLine(QStringLiteral("its second line"));
        nextLine(QStringLiteral("its count of attribute lines"));
        const std::optional<int32_t> attributes = ParseInt(line.trimmed());
        if (!attributes) throw EInvalidData(XyzInvalidText, QStringLiteral("line 3 holds no count of attribute lines"));
        for (int32_t a = 0; a < *attributes; ++a) {
            nextLine(QStringLiteral("attribute line %1 of %2").arg(a + 1).arg(*attributes));
            const qsizetype comma = line.indexOf(',');
            if (comma <= 0 || !ParseInt(line.left(comma).trimmed()))
                throw EInvalidData(XyzInvalidText, QStringLiteral("line %1 does not start with a whole number and a "
                                                                  "comma")
                                                       .arg(lineNumber));
        }

        const double defaultHeight = p.UseNull ? GRID_NULL_HEIGHT : p.DefaultHeight;
        if (p.Overwrite) SetAllHeights(grid, defaultHeight);

        rep.StatusText(QStringLiteral("Importing XYZ"));
        rep.StatusDetail(QStringLiteral("Initializing"));
        const double expected = std::nearbyint((x1 - x0) / dx * ((y1 - y0) / dy));
        const int32_t xOrigin = p.AutoSize ? 0 : p.XOrigin, yOrigin = p.AutoSize ? 0 : p.YOrigin;
        const double cellX = grid.SpacingX / s, cellY = grid.SpacingY / s;
        THeightRange range;
        int64_t lines = 0;
        while (in.ReadLine(line)) {
            ++lines;
            ++lineNumber;
            // The count is an estimate; a file with no extent shows no progress.
            if (expected >= 1) rep.Progress(int(std::min(100.0, std::trunc(lines * 100.0 / expected))));
            if (line.trimmed().isEmpty()) continue;
            const QStringList f = SplitString(QString::fromLatin1(line), ",");
            if (f.size() < 3)
                throw EInvalidData(XyzInvalidText, LineHolds(lineNumber, line) +
                                                       QStringLiteral(", but a point line holds x, y and z "
                                                                      "separated by commas (\"30,60,412.5\")"));
            const double x = XyzNumber(f[0], lineNumber) - x0, y = XyzNumber(f[1], lineNumber) - y0;
            double z = XyzNumber(f[2], lineNumber);
            if (z == GRID_NULL_HEIGHT) continue;
            if (unit == 'u') z *= 10;
            const double ci = x / cellX, cj = y / cellY;
            // A point that far out cannot land in any grid.
            if (!(std::fabs(ci) < 1e12 && std::fabs(cj) < 1e12)) continue;
            int64_t i = Round(ci) - p.XOffset, j = Round(cj) - p.YOffset;
            if (i % s != 0 || j % s != 0) continue;
            i /= s;
            j /= s;
            const int64_t column = xOrigin + i, row = grid.NetSizeY() - 1 - (j + yOrigin);
            if (i < 0 || j < 0 || !grid.Contains(column, row)) continue;
            const double whole = double(Round(z));
            grid.SetHeight(column, row, z);
            range.Add(whole);
        }
        if (range.Any) {
            grid.MaxHeight = range.Max == 0 ? 100 : range.Max;
            grid.MinHeight = range.Min;
        }
    } catch (const EInvalidData& e) {
        THeightFileResult r = Failure(rep, "E1118", "ImportXYZ", QString::fromLatin1(e.what()));
        return r.Tell(DamagedText(QString::fromLatin1(e.what()), e.Cause), THeightFileMessage::Error, e.OtherType);
    } catch (const std::exception& e) {
        return Failure(rep, "E1118", "ImportXYZ", QString::fromUtf8(e.what()));
    }
    return THeightFileResult::Done;
}

} // namespace

THeightFileResult ImportXYZ(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                            IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    const TImportParams p = LimitImportParams(params);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return OpenFailed(rep, "E1118", "ImportXYZ", fileName);
    return ReadIntoCopy(grid, [&](THeightGrid& work) -> THeightFileResult { return ReadXYZ(file, work, p, rep); });
}

THeightFileResult ExportXYZ(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report) {
    return WriteFile(fileName, Report(report), "E1126", "ExportXYZ", [&](TFileWriter& out) {
        const int32_t nx = grid.NetSizeX(), ny = grid.NetSizeY();
        out.Line("m,0,0," + Fixed((nx - 1) * grid.SpacingX, 12, 6) + ',' + Fixed((ny - 1) * grid.SpacingY, 12, 6) +
                 ',' + Fixed(grid.SpacingX, 12, 6) + ',' + Fixed(grid.SpacingY, 12, 6) + ",noattr");
        out.Line("Exported from Orovale2");
        out.Line("0");
        for (int32_t r = 0; r < ny; ++r)
            for (int32_t c = 0; c < nx; ++c) {
                const double h = grid.Height(c, r);
                // Points without height are left out: the import reads them as its default height.
                if (h != GRID_NULL_HEIGHT)
                    out.Line(Fixed(c * grid.SpacingX, 12, 6) + ',' + Fixed((ny - r - 1) * grid.SpacingY, 12, 6) +
                             ',' + Fixed(h, 12, 6));
            }
    });
}

// ---------------------------------------------------------------------------
namespace {

// The next whole number of a plain PGM, passing over "#" comments.
std::optional<int32_t> PgmNumber(TByteReader& in) {
    QByteArray word;
    while (in.ReadWord(word)) {
        if (!word.startsWith('#')) return ParseInt(word);
        for (int c = in.Peek(); c >= 0 && c != '\n' && c != '\r'; c = in.Peek()) in.Get();
    }
    return std::nullopt;
}

double LimitSpacing(double s) { return std::isfinite(s) ? std::clamp(s, 0.1, 9999.9) : 30.0; }

} // namespace

THeightFileResult ImportPGM(const QString& fileName, THeightGrid& grid, const TPGMImportParams& params,
                            IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return OpenFailed(rep, "E1113", "ImportPGM", fileName);
    return ReadIntoCopy(grid, [&](THeightGrid& work) -> THeightFileResult {
        TByteReader in(file);
        // Without "P2" the file is no plain greymap; with it, the cause of a refusal is named.
        auto refuse = [](const QString& cause = {}) {
            THeightFileResult r = THeightFileResult::Refused;
            if (cause.isEmpty()) return r.TellNotOfType(QString::fromLatin1(MapSizeInvalidText));
            return r.Tell(DamagedText(QString::fromLatin1(MapSizeInvalidText), cause));
        };
        QByteArray line;
        const bool read = in.ReadLine(line, 4096);
        // A binary greymap (netpbm's, GDAL's and ImageMagick's default) is a greymap, but not one read here.
        if (read && line.startsWith("P5")) {
            const QString name = QFileInfo(fileName).fileName();
            return Refusal(QStringLiteral("E0055 This greymap is binary (P5): only plain (P2) greymaps can be "
                                          "imported. Make a plain copy with netpbm and import that:\npnmtopnm "
                                          "-plain \"%1\" > \"%2\"")
                               .arg(name, QFileInfo(name).completeBaseName() + QStringLiteral("-plain.pgm")));
        }
        if (!read || !line.contains("P2")) return refuse();
        // Netpbm lets the numbers follow the magic number on its line ("P2 640 480 255");
        // other text after it is passed over as before.
        std::vector<int32_t> onFirstLine;
        QByteArray rest = line.mid(line.indexOf("P2") + 2);
        if (const qsizetype comment = rest.indexOf('#'); comment >= 0) rest.truncate(comment);
        for (const QByteArray& word : rest.simplified().split(' ')) {
            if (word.isEmpty()) continue;
            const std::optional<int32_t> v = ParseInt(word);
            if (!v) {
                onFirstLine.clear();
                break;
            }
            onFirstLine.push_back(*v);
        }
        size_t taken = 0;
        auto next = [&]() -> std::optional<int32_t> {
            return taken < onFirstLine.size() ? onFirstLine[taken++] : PgmNumber(in);
        };
        const std::optional<int32_t> width = next(), height = next();
        if (!width || !height) return refuse(QStringLiteral("its width and height are not two whole numbers"));
        if (!CreateNewGrid(work, *width, *height, LimitSpacing(params.XSpacing), LimitSpacing(params.YSpacing), &rep))
            return refuse(QStringLiteral("its size of %1 x %2 points gives no grid").arg(*width).arg(*height));
        // The maximum grey value is not used.
        if (!next()) return refuse(QStringLiteral("its maximum grey value is no whole number"));
        THeightRange range;
        const int64_t count = int64_t(*width) * *height;
        for (int32_t r = 0; r < *height; ++r)
            for (int32_t c = 0; c < *width; ++c) {
                const std::optional<int32_t> v = next();
                if (!v)
                    return refuse(QStringLiteral("value %1 of %2 is missing or no whole number")
                                      .arg(int64_t(r) * *width + c + 1)
                                      .arg(count));
                const double h = std::max(double(*v), GRID_MIN_HEIGHT);
                work.SetHeight(c, r, h);
                range.Add(h);
            }
        work.MaxHeight = range.Max;
        work.MinHeight = std::max(range.Min, GRID_MIN_HEIGHT);
        return THeightFileResult::Done;
    });
}

THeightFileResult ExportPGM(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report) {
    return WriteFile(fileName, Report(report), "E1125", "ExportPGM", [&](TFileWriter& out) {
        // Greymap readers take only samples from 0 to the maximum grey value (at most
        // 65535): points without height and heights below the minimum are written as
        // 0, heights above the maximum grey value as that value.
        const int64_t maxGrey = std::clamp<int64_t>(Round(grid.MaxHeight - grid.MinHeight + 1000), 1, 65535);
        out.Line("P2");
        out.Line(QByteArray::number(grid.NetSizeX()) + ' ' + QByteArray::number(grid.NetSizeY()));
        out.Line(QByteArray::number(maxGrey));
        for (int32_t r = 0; r < grid.NetSizeY(); ++r)
            for (int32_t c = 0; c < grid.NetSizeX(); ++c) {
                const double h = grid.Height(c, r);
                const double v = h == GRID_NULL_HEIGHT ? 0 : std::clamp(h - grid.MinHeight, 0.0, double(maxGrey));
                out.Write(QByteArray::number(Round(v)) + ' ');
            }
        out.Line(" ");
    });
}

// ---------------------------------------------------------------------------
THeightFileResult ExportDXF(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report) {
    return WriteFile(fileName, Report(report), "E1128", "ExportDXF", [&](TFileWriter& out) {
        const int32_t nx = grid.NetSizeX(), ny = grid.NetSizeY();
        for (const char* item : {" 0", "SECTION", " 2", "ENTITIES", " 0", "POLYLINE", " 8", "0", " 66", "     1",
                                 " 10", "0", " 20", "0", " 30", "0", " 70", "     16"})
            out.Line(item);
        out.Line(" 71");
        out.Line("    " + QByteArray::number(ny));
        out.Line(" 72");
        out.Line("    " + QByteArray::number(nx));
        const double hx = nx / 2.0 * grid.SpacingX, hy = ny / 2.0 * grid.SpacingY;
        // Vertex (m, n) of an M x N mesh (M from group 71, N from 72) is entry
        // m * N + n: rows outer, columns inner.
        for (int32_t j = 0; j < ny; ++j)
            for (int32_t i = 0; i < nx; ++i) {
                for (const char* item : {" 0", "VERTEX", " 8", "0", " 10"}) out.Line(item);
                out.Line(Fixed(i * grid.SpacingX - hx, 8, 2));
                out.Line(" 20");
                out.Line(Fixed((ny - j) * grid.SpacingY - hy, 8, 2));
                out.Line(" 30");
                out.Line(Fixed(grid.Height(i, j), 8, 2));
                out.Line(" 70");
                out.Line("    64");
            }
        for (const char* item : {" 0", "SEQEND", " 8", "0", " 0", "ENDSEC", " 0", "EOF"}) out.Line(item);
    });
}

} // namespace o4
