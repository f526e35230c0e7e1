// USGS DEM elevation files: a 1024-byte A record of fixed fields, then one B
// record (profile) per column, elevations southernmost first. The A record is
// read by byte position. The profiles are read field by field in their order:
// each field is a number of its own, also where a minus sign follows the
// previous field without a blank, and whatever line ends or block padding
// the distribution put between them.
#include "heightfield/formats/HeightFilesSupport.h"

#include "common/DelphiMath.h"
#include "common/EventPump.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace o4 {

using namespace heightfiles;

namespace {

constexpr int ARecordLength = 1024;
constexpr int ARecordFields = 864; // bytes up to the column count
constexpr int32_t VoidElevation = -32767;

// A file of the type whose profiles are damaged or cut short; the text names the cause.
class EUsgsData : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file whose A record cannot be read: not a USGS DEM at all.
class ENotUsgs : public EUsgsData {
public:
    using EUsgsData::EUsgsData;
};

// A sound file that the chosen start offsets pass beyond.
class EOffsetsBeyond : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A sound file of more points than a grid may hold: told as for every other format.
class ETooManyPoints : public EUsgsData {
public:
    using EUsgsData::EUsgsData;
};

// A Fortran number: "D" exponents become "E".
std::optional<double> FortranNumber(QByteArray text) {
    text = text.trimmed();
    for (char& ch : text)
        if (ch == 'D' || ch == 'd') ch = 'E';
    return ParseNumber(text);
}

class TARecord {
public:
    explicit TARecord(const QByteArray& bytes) : m_bytes(bytes) {}
    double Real(int offset, int width) const {
        const std::optional<double> v = FortranNumber(m_bytes.mid(offset, width));
        if (!v) throw ENotUsgs("A record: no number at byte " + std::to_string(offset));
        return *v;
    }
    int32_t Int(int offset) const {
        const std::optional<int32_t> v = ParseInt(m_bytes.mid(offset, 6).trimmed());
        if (!v) throw ENotUsgs("A record: no integer at byte " + std::to_string(offset));
        return *v;
    }

private:
    QByteArray m_bytes;
};

// The numbers of the B records, one after another.
class TFieldReader {
public:
    explicit TFieldReader(TByteReader& in) : m_in(in) {}

    // True when nothing but blanks and line ends is left.
    bool AtEnd() {
        int c;
        while ((c = m_in.Peek()) >= 0 && c <= 32) m_in.Get();
        return c < 0;
    }
    QByteArray Next() {
        if (AtEnd()) throw EUsgsData("the file ends inside");
        int c = m_in.Peek();
        QByteArray text;
        auto take = [&](auto accept) {
            while ((c = m_in.Peek()) >= 0 && accept(c) && text.size() < 64) text.append(char(m_in.Get()));
        };
        auto digit = [](int ch) { return (ch >= '0' && ch <= '9') || ch == '.'; };
        if (c == '-' || c == '+') text.append(char(m_in.Get()));
        take(digit);
        c = m_in.Peek();
        if (c == 'D' || c == 'd' || c == 'E' || c == 'e') {
            text.append(char(m_in.Get()));
            c = m_in.Peek();
            if (c == '-' || c == '+') text.append(char(m_in.Get()));
            take(digit);
        }
        if (text.isEmpty() || text == "-" || text == "+")
            throw EUsgsData("\"" + std::string(1, char(m_in.Get())) + "\" stands where a number belongs in");
        return text;
    }
    int32_t Int() {
        const std::optional<int32_t> v = ParseInt(Next());
        if (!v) throw EUsgsData("a field is no whole number in");
        return *v;
    }
    double Real() {
        const std::optional<double> v = FortranNumber(Next());
        if (!v) throw EUsgsData("a field is no number in");
        return *v;
    }

private:
    TByteReader& m_in;
};

struct TProfile {
    int32_t ColumnID = 0;
    double X = 0, Y = 0; // the first (southernmost) elevation, in planimetric units
    double Datum = 0;
    std::vector<int32_t> Values;
};

// Metres per planimetric unit east and north. Arc-seconds follow the 3-second
// files' 92.76 m east at the equator (narrowing with the cosine of the
// latitude) and 92.6 m north.
void MetresPerUnit(int32_t units, double meanLatitudeUnits, double& east, double& north) {
    switch (units) {
    case 0: // radians
    case 3: { // arc-seconds
        const double seconds = units == 0 ? 180 * 3600 / M_PI : 1.0;
        const double factor = std::cos(meanLatitudeUnits * seconds / 3600 * M_PI / 180);
        east = 92.76 / 3 * seconds * (std::isfinite(factor) && factor > 0.01 ? factor : 1.0);
        north = 92.6 / 3 * seconds;
        break;
    }
    case 1: east = north = 0.3048; break; // feet
    default: east = north = 1.0; break;   // metres
    }
}

// The fields of the A record that the import takes.
struct TAFields {
    int32_t PlanimetricUnits, ElevationUnits;
    double Latitude; // the mean of the corners' second coordinates
    double Dx, Dy, Dz;
    int64_t Profiles;
};

TAFields ReadARecord(const QByteArray& head) {
    if (head.size() < ARecordFields) throw ENotUsgs("the A record is cut short");
    const TARecord a(head);
    TAFields f{};
    f.PlanimetricUnits = a.Int(528);
    f.ElevationUnits = a.Int(534);
    for (int i = 0; i < 4; ++i) f.Latitude += a.Real(546 + 48 * i + 24, 24) / 4;
    f.Dx = a.Real(816, 12);
    f.Dy = a.Real(828, 12);
    f.Dz = a.Real(840, 12);
    f.Profiles = a.Int(858);
    return f;
}

THeightFileResult ReadUsgs(QFile& file, THeightGrid& grid, const TImportParams& p, IHeightFileReport& rep) {
    const int32_t s = p.Sample;
    const QByteArray head = file.read(ARecordLength);
    const TAFields a = ReadARecord(head);
    const int32_t planimetricUnits = a.PlanimetricUnits;
    const int32_t elevationUnits = a.ElevationUnits;
    const double latitude = a.Latitude;
    const double dx = a.Dx, dy = a.Dy, dz = a.Dz;
    const int64_t profiles = a.Profiles;
    if (profiles < 1) throw EUsgsData("its header counts no profiles");
    if (!(dx > 0 && dy > 0 && std::isfinite(dx) && std::isfinite(dy)))
        throw EUsgsData("its header gives no spatial resolution");
    const double zStep = dz > 0 && std::isfinite(dz) ? dz : 1.0;
    const double metres = elevationUnits == 1 ? 0.3048 : 1.0;

    // The B records follow the full A record, or its line end where a distribution ended it early.
    const qsizetype lineEnd = head.indexOf('\n', ARecordFields);
    if (lineEnd >= 0 && !file.seek(lineEnd + 1)) throw EUsgsData("the first profile cannot be found");
    TByteReader bytes(file);

    rep.StatusDetail(QStringLiteral("Reading data"));
    TFieldReader in(bytes);
    std::vector<TProfile> read;
    int64_t points = 0;
    for (int64_t c = 0; c < profiles; ++c) {
        rep.Progress(int(std::trunc(double(c) / double(profiles) * 100)));
        const std::string which = "profile " + std::to_string(c + 1) + " of " + std::to_string(profiles);
        try {
            if (in.AtEnd()) throw EUsgsData("the file ends before");
            TProfile profile;
            in.Int(); // row id
            profile.ColumnID = in.Int();
            const int64_t count = in.Int();
            in.Int(); // columns in the profile
            profile.X = in.Real();
            profile.Y = in.Real();
            profile.Datum = in.Real();
            in.Real(); // minimum
            in.Real(); // maximum
            points += count;
            if (count < 1) throw EUsgsData("no elevations are counted in");
            if (points > ImportPointLimit()) throw ETooManyPoints("more points than a grid may hold");
            profile.Values.reserve(size_t(std::min<int64_t>(count, 1 << 16))); // the count is the file's word only
            for (int64_t e = 0; e < count; ++e) profile.Values.push_back(in.Int());
            read.push_back(std::move(profile));
        } catch (const ETooManyPoints&) {
            throw;
        } catch (const EUsgsData& e) {
            throw EUsgsData(e.what() + (" " + which));
        }
        TEventPump::Pump();
    }

    // The file's own grid: columns and rows in the units of the resolution.
    // Profiles go to the columns their coordinates give. Where two of them
    // would share a column (older files repeat one x in every profile), they
    // go by their column ids instead, or in file order where the ids repeat
    // too: no profile is ever laid over another.
    double xMin = read[0].X, yMin = read[0].Y, xMax = xMin, yMax = yMin;
    for (const TProfile& pr : read) {
        xMin = std::min(xMin, pr.X);
        xMax = std::max(xMax, pr.X);
        yMin = std::min(yMin, pr.Y);
        yMax = std::max(yMax, pr.Y + double(pr.Values.size() - 1) * dy);
    }
    const double spanColumns = std::nearbyint((xMax - xMin) / dx) + 1, spanRows = std::nearbyint((yMax - yMin) / dy) + 1;
    if (!(spanColumns * spanRows <= double(ImportPointLimit())))
        throw EUsgsData("the profiles' coordinates lie too far apart to be placed");
    std::vector<int64_t> columnOf(read.size());
    auto distinct = [&] {
        std::vector<int64_t> sorted = columnOf;
        std::sort(sorted.begin(), sorted.end());
        return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    };
    for (size_t i = 0; i < read.size(); ++i) columnOf[i] = int64_t(std::nearbyint((read[i].X - xMin) / dx));
    if (!distinct()) {
        int64_t idMin = read[0].ColumnID, idMax = idMin;
        for (const TProfile& pr : read) {
            idMin = std::min<int64_t>(idMin, pr.ColumnID);
            idMax = std::max<int64_t>(idMax, pr.ColumnID);
        }
        for (size_t i = 0; i < read.size(); ++i) columnOf[i] = read[i].ColumnID - idMin;
        if (!(double(idMax - idMin + 1) * spanRows <= double(ImportPointLimit())) || !distinct())
            for (size_t i = 0; i < read.size(); ++i) columnOf[i] = int64_t(i);
    }
    const int64_t fileColumns = *std::max_element(columnOf.begin(), columnOf.end()) + 1, fileRows = int64_t(spanRows);
    if (fileColumns <= p.XOffset || fileRows <= p.YOffset)
        throw EOffsetsBeyond("The start offsets lie beyond the file's " + std::to_string(fileColumns) + " x " +
                             std::to_string(fileRows) + " points");

    double east = 1, north = 1;
    MetresPerUnit(planimetricUnits, latitude, east, north);
    if (p.AutoSize && !CreateNewGrid(grid, (fileColumns - 1 - p.XOffset) / s + 1, (fileRows - 1 - p.YOffset) / s + 1,
                                     s * dx * east, s * dy * north, &rep))
        return THeightFileResult::Failed;
    if (p.Overwrite) SetAllHeights(grid, p.UseNull ? GRID_NULL_HEIGHT : p.DefaultHeight);
    // The origin places the points in an auto-sized map as in the current one.
    const int32_t xOrigin = p.XOrigin, yOrigin = p.YOrigin;

    THeightRange range;
    for (size_t i = 0; i < read.size(); ++i) {
        const TProfile& pr = read[i];
        const int64_t fc = columnOf[i] - p.XOffset;
        if (fc < 0 || fc % s != 0) continue;
        for (size_t e = 0; e < pr.Values.size(); ++e) {
            // Row 0 is the northern edge; the profile runs north from its first point.
            const int64_t fr = int64_t(std::nearbyint((yMax - (pr.Y + double(e) * dy)) / dy)) - p.YOffset;
            if (fr < 0 || fr % s != 0) continue;
            const int64_t column = fc / s + xOrigin, row = fr / s + yOrigin;
            if (!grid.Contains(column, row)) continue;
            const int32_t v = pr.Values[e];
            const double h = v == VoidElevation ? GRID_NULL_HEIGHT : (pr.Datum + v * zStep) * metres;
            if (!std::isfinite(h)) throw EUsgsData("an elevation lies beyond any height");
            grid.SetHeight(column, row, h);
            if (v != VoidElevation) range.Add(h);
        }
    }
    grid.MaxHeight = range.Any ? (range.Max == 0 ? 100 : range.Max) : 100;
    grid.MinHeight = range.Any ? range.Min : 0;
    return THeightFileResult::Done;
}

} // namespace

bool heightfiles::OpensAsUsgsDem(QIODevice& file) {
    if (!file.seek(0)) return false;
    try {
        return ReadARecord(file.read(ARecordLength)).Profiles >= 1;
    } catch (const ENotUsgs&) {
        return false;
    }
}

THeightFileResult ImportUSGSDEM(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                                IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    const TImportParams p = LimitImportParams(params);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return OpenFailed(rep, "E1120", "ImportUSGSDEM", fileName);
    const THeightFileResult result = ReadIntoCopy(grid, [&](THeightGrid& work) -> THeightFileResult {
        try {
            return ReadUsgs(file, work, p, rep);
        } catch (const ETooManyPoints& e) {
            return Unreadable(rep, TooManyPointsText, "E1120", "ImportUSGSDEM", QString::fromUtf8(e.what()));
        } catch (const EOffsetsBeyond& e) {
            THeightFileResult r = Failure(rep, "E1120", "ImportUSGSDEM", QString::fromUtf8(e.what()));
            return r.Tell(QString::fromUtf8(e.what()));
        } catch (const ENotUsgs& e) {
            return Unreadable(rep, UsgsInvalidText, "E1120", "ImportUSGSDEM", QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            return Damaged(rep, UsgsDamagedText, "E1120", "ImportUSGSDEM", QString::fromUtf8(e.what()));
        }
    });
    rep.Progress(0);
    return result;
}

THeightFileResult ImportDEM5(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                             IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    TStatusGuard status(rep);
    rep.StatusText(QStringLiteral("Importing USGS DEM"));
    rep.StatusDetail(QStringLiteral("Initializing"));
    return ImportUSGSDEM(fileName, grid, params, report);
}

} // namespace o4
