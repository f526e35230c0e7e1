// USGS DEM elevation files: the A record's sizes and corners, then one B record
// (profile) per column, elevations southernmost first. Numbers are read byte by
// byte as the fixed-format text allows: blank-separated integers, 6-byte
// integers and 12- and 24-character reals with Fortran "D" exponents.
#include "HeightFilesSupport.h"

#include "DelphiMath.h"
#include "EventPump.h"

#include <cmath>

namespace o4 {

using namespace heightfiles;

namespace {

class TDemReader {
public:
    explicit TDemReader(TByteReader& in) : m_in(in) {}
    bool Exhausted() const { return m_in.Exhausted(); }

    int32_t Int() {
        QByteArray word;
        int c;
        while ((c = m_in.Get()) >= 0 && c <= 32) {
        }
        while (c > 32) {
            if (word.size() < 32) word.append(char(c));
            c = m_in.Get();
        }
        return ParseInt(word).value_or(0);
    }

    // Exactly 6 bytes: -1 when a line feed ends them, -2 when they hold no digits.
    int32_t Int6() {
        QByteArray word;
        for (int i = 0; i < 6; ++i) {
            const int c = m_in.Get();
            if (c < 0) break;
            if (c == '\n') return -1;
            if (c > 32) word.append(char(c));
        }
        if (word.isEmpty()) return -2;
        return ParseInt(word).value_or(0);
    }

    // The next 12 bytes above 32.
    double Real12() {
        QByteArray text;
        while (text.size() < 12) {
            const int c = m_in.Get();
            if (c < 0) break;
            if (c > 32) text.append(char(c));
        }
        const qsizetype e = Exponent(text);
        if (e >= 0) {
            const qsizetype after = text.size() - e - 1;
            if (after > 3) text.truncate(e + 4);
            else if (after == 2 && m_in.Peek() > 32) text.append(char(m_in.Get()));
        }
        return ParseNumber(text).value_or(0);
    }

    // Exactly 24 bytes, blanks dropped.
    double Real24() {
        char bytes[24];
        const int64_t n = m_in.Read(bytes, 24);
        QByteArray text;
        for (int64_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(bytes[i]) > 32) text.append(bytes[i]);
        const qsizetype e = Exponent(text);
        if (e >= 0 && text.size() - e - 1 > 4) text.truncate(e + 5);
        return ParseNumber(text).value_or(0);
    }

    void Skip(int64_t n) {
        char bytes[256];
        while (n > 0 && m_in.Read(bytes, std::min<int64_t>(n, sizeof bytes)) > 0) n -= int64_t(sizeof bytes);
    }

private:
    // The exponent letter's place after "D" became "E"; -1 without one.
    static qsizetype Exponent(QByteArray& text) {
        for (char& ch : text)
            if (ch == 'D' || ch == 'd') ch = 'E';
        qsizetype e = text.indexOf('E');
        return e >= 0 ? e : text.indexOf('e');
    }
    TByteReader& m_in;
};

// Metres between the profiles of a 1-degree file: 92.76 m at the equator,
// narrowing with the cosine of the latitude, here the mean of the corners'
// second coordinates (arc-seconds or radians by the planimetric unit code).
double OneDegreeColumnSpacing(double meanLatitude, int32_t planimetricUnits) {
    double degrees = meanLatitude;
    if (planimetricUnits == 3) degrees = meanLatitude / 3600;
    else if (planimetricUnits == 0) degrees = meanLatitude * 180 / M_PI;
    else return 92.76;
    const double factor = std::cos(degrees * M_PI / 180);
    return std::isfinite(factor) && factor > 0.01 ? factor * 92.76 : 92.76;
}

} // namespace

THeightFileResult ImportUSGSDEM(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                                IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    const TImportParams p = LimitImportParams(params);
    const int32_t s = p.Sample;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(rep, "E1120", "ImportUSGSDEM", QStringLiteral("cannot open ") + fileName);
    TByteReader bytes(file);
    TDemReader in(bytes);
    try {
        in.Skip(144); // name
        for (int i = 0; i < 4; ++i) in.Int(); // level, pattern, reference system, zone
        for (int i = 0; i < 15; ++i) in.Real24(); // projection parameters
        const int32_t planimetricUnits = in.Int();
        in.Int(); // elevation units
        in.Int(); // sides
        double first = 0, second = 0;
        for (int i = 0; i < 4; ++i) {
            first += in.Real24();
            second += in.Real24();
        }
        for (int i = 0; i < 3; ++i) in.Real24(); // minimum, maximum, angle
        for (int i = 0; i < 3; ++i) in.Real12(); // resolution
        in.Skip(1);
        in.Int(); // the file's row count: the rows follow from the profile count
        const int64_t columns = in.Int();
        (void)first; // the mean of the first coordinates is a longitude: not used for the spacing

        // No profiles: not an elevation file; the grid stays as it was.
        if (columns < 1) return Failure(rep, "E1120", "ImportUSGSDEM", QStringLiteral("no profiles"));
        const int64_t rows = (columns - 1) % 300 == 0 ? 1201 : 463;
        const double spacingX = rows == 1201 ? OneDegreeColumnSpacing(second / 4, planimetricUnits) : 30.0;
        const double spacingY = rows == 1201 ? 92.6 : 30.0;
        if (p.AutoSize && !CreateNewGrid(grid, (columns + 1) / s, (rows + 1) / s, s * spacingX, s * spacingY, &rep))
            return THeightFileResult::Failed;
        if (p.Overwrite) SetAllHeights(grid, p.UseNull ? GRID_NULL_HEIGHT : p.DefaultHeight);

        rep.StatusDetail(QStringLiteral("Reading data"));
        in.Skip(81);
        in.Int(); // row id
        int64_t c = in.Int();
        int64_t n = in.Int();
        double maxH = 0, minH = 0;
        bool fullSeen = false;
        while (c <= columns && !in.Exhausted()) {
            rep.Progress(int(std::clamp<double>(std::trunc(double(c) / double(columns) * 100), 0, 100)));
            in.Int();
            for (int i = 0; i < 5; ++i) in.Real24(); // first point, datum, minimum, maximum
            int64_t k = 0;
            if (n == rows) fullSeen = true;
            else if (fullSeen) k = rows - n;
            for (int64_t e = 0; e < n; ++e) {
                int32_t v = in.Int();
                if (v == -1) v = in.Int();
                else if (v == -2) v = in.Int6();
                if (in.Exhausted()) break;
                const int64_t m = std::min(rows, n + k - e);
                if (rows - n > 3 || c % s != 0 || m % s != 0 || c < p.XOffset || m < p.YOffset) continue;
                const int64_t column = c / s + p.XOrigin - p.XOffset, row = m / s + p.YOrigin - p.YOffset;
                if (!grid.Contains(column, row)) continue;
                grid.SetHeight(column, row, v);
                maxH = std::max(maxH, double(v));
                minH = std::min(minH, double(v));
            }
            if (c < columns) {
                in.Int(); // row id
                c = in.Int();
                n = in.Int();
            } else {
                ++c;
            }
            TEventPump::Pump();
        }
        grid.MaxHeight = maxH == 0 ? 100 : maxH;
        grid.MinHeight = minH;
        rep.Progress(0);
    } catch (const std::exception& e) {
        rep.Progress(0);
        return Failure(rep, "E1120", "ImportUSGSDEM", QString::fromUtf8(e.what()));
    }
    return THeightFileResult::Done;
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
