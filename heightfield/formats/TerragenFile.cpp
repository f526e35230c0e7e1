// Terragen terrain files (".ter"): little-endian chunks after "TERRAGENTERRAIN ".
#include "heightfield/formats/HeightFilesSupport.h"

#include "common/DelphiMath.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace o4 {

using namespace heightfiles;

namespace {

// A file without the Terragen signature.
class ENotTerragen : public std::runtime_error {
public:
    ENotTerragen() : std::runtime_error(TerragenInvalidText) {}
};

// A file with the signature whose chunks or heights are damaged or cut short; the text names the cause.
class ETerragenData : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The next value; Where names what it belongs to when the file ends inside it.
template <typename T>
T ReadValue(TByteReader& in, const std::string& where) {
    char bytes[sizeof(T)];
    if (in.Read(bytes, sizeof bytes) != int64_t(sizeof bytes)) throw ETerragenData("the file ends inside " + where);
    return qFromLittleEndian<T>(bytes);
}

template <typename T>
QByteArray LittleEndian(T value) {
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

} // namespace

THeightFileResult ImportTerragen(const QString& fileName, THeightGrid& grid, IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        THeightFileResult r = THeightFileResult::Refused;
        return r.Tell(QString::fromLatin1(FileOpenErrorText), THeightFileMessage::Plain);
    }
    TByteReader in(file);
    struct TProgressClear {
        IHeightFileReport& Report;
        ~TProgressClear() { Report.Progress(0); }
    } clear{rep};
    // A file cut short anywhere (also right after "ALTW") leaves the grid and its range as they were.
    return ReadIntoCopy(grid, [&](THeightGrid& work) -> THeightFileResult {
        try {
            char head[16];
            if (in.Read(head, 16) != 16 || std::memcmp(head, "TERRAGENTERRAIN ", 16) != 0) throw ENotTerragen();
            int32_t size = -1, xpts = -1, ypts = -1;
            float scale = 30.0f;
            int16_t heightScale = 1, baseHeight = 0;
            for (;;) {
                char marker[4] = {' ', ' ', ' ', ' '};
                const char* const noHeights = "the file ends before its heights (no ALTW chunk)";
                if (in.Read(marker, 4) == 0 && in.AtEnd()) throw ETerragenData(noHeights);
                const QByteArray m(marker, 4);
                const std::string chunk = "its " + m.toStdString() + " chunk";
                if (m == "SIZE" || m == "XPTS" || m == "YPTS") {
                    const int16_t v = ReadValue<int16_t>(in, chunk);
                    ReadValue<int16_t>(in, chunk); // padding
                    (m == "SIZE" ? size : m == "XPTS" ? xpts : ypts) = v;
                } else if (m == "SCAL") {
                    scale = ReadValue<float>(in, chunk);
                    ReadValue<float>(in, chunk);
                    ReadValue<float>(in, chunk);
                } else if (m == "CRAD") {
                    ReadValue<float>(in, chunk); // planet radius: not used
                } else if (m == "CRVM") {
                    ReadValue<uint32_t>(in, chunk); // curvature mode: not used
                } else if (m == "ALTW") {
                    heightScale = ReadValue<int16_t>(in, chunk);
                    baseHeight = ReadValue<int16_t>(in, chunk);
                    break;
                } else if (in.AtEnd()) {
                    throw ETerragenData(noHeights);
                }
            }
            if (size < 0) throw ETerragenData("it has no SIZE chunk");
            if (xpts < 0 || ypts < 0) xpts = ypts = size + 1;
            // A scale that is no positive number gives no usable grid spacing.
            if (!(std::isfinite(scale) && scale > 0)) throw ETerragenData("its SCAL chunk gives no positive scale");
            if (!CreateNewGrid(work, xpts, ypts, scale, scale, &rep)) {
                THeightFileResult failed = THeightFileResult::Failed;
                // A sound file of a grid larger than the program can show is told, not only logged.
                if (xpts >= 1 && ypts >= 1 && int64_t(xpts) * ypts > ImportPointLimit())
                    failed.Tell(QString::fromLatin1(TooManyPointsText));
                return failed;
            }
            work.MinHeight = RangeStartMin;
            work.MaxHeight = RangeStartMax;
            for (int32_t c = 0; c < ypts; ++c) {
                const std::string row = "height row " + std::to_string(c + 1) + " of " + std::to_string(ypts);
                for (int32_t x = 0; x < xpts; ++x) {
                    const int16_t v = ReadValue<int16_t>(in, row);
                    const double h = (baseHeight + double(int32_t(v) * heightScale) / 65536) * double(scale);
                    work.MinHeight = std::min(work.MinHeight, h);
                    work.MaxHeight = std::max(work.MaxHeight, h);
                    work.SetHeight(x, ypts - 1 - c, h);
                }
                rep.Progress(int(Trunc(double(c) / ypts * 100)));
            }
        } catch (const ENotTerragen&) {
            THeightFileResult r = THeightFileResult::Refused;
            return r.TellNotOfType(QString::fromLatin1(TerragenInvalidText));
        } catch (const ETerragenData& e) {
            return Refusal(DamagedText(QString::fromLatin1(TerragenDamagedText), QString::fromUtf8(e.what())));
        }
        return THeightFileResult::Done;
    });
}

THeightFileResult ExportTerragen(const QString& fileName, THeightGrid& grid, IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    TFileWriter out(fileName);
    if (!out.Open()) {
        THeightFileResult r = THeightFileResult::Refused;
        return r.Tell(QString::fromLatin1(WriteErrorText), THeightFileMessage::Plain);
    }
    struct TProgressClear {
        IHeightFileReport& Report;
        ~TProgressClear() { Report.Progress(0); }
    } clear{rep};
    try {
        const int32_t nx = grid.NetSizeX(), ny = grid.NetSizeY();
        double maxH = RangeStartMax, minH = RangeStartMin;
        for (int32_t c = 0; c < nx; ++c)
            for (int32_t r = 0; r < ny; ++r) {
                maxH = std::max(maxH, grid.Height(c, r));
                minH = std::min(minH, grid.Height(c, r));
            }
        grid.MaxHeight = maxH;
        grid.MinHeight = minH;
        // The file's sizes are 16-bit: a larger grid could not be read back.
        if (nx < 1 || ny < 1 || nx > 32767 || ny > 32767) throw std::runtime_error("grid size beyond 16 bits");
        const double spacing = grid.SpacingX;
        if (!(std::isfinite(spacing) && spacing > 0)) throw std::runtime_error("no grid spacing");
        // Heights in spacings around an integer base in the range's middle; the
        // scale is the smallest that keeps the farther end within 32767 steps, so
        // the range takes the whole int16 span (a flat grid gets scale 1).
        const double low = minH / spacing, high = maxH / spacing;
        const double base = std::nearbyint((low + high) / 2);
        const double half = std::max(high - base, base - low);
        const double scale = std::max(1.0, std::ceil(half * 65536 / 32767));
        if (!std::isfinite(scale) || !std::isfinite(base))
            throw EInvalidOp("Invalid floating point operation in Trunc");
        if (base > 32767 || base < -32768 || scale > 32767) throw std::runtime_error("height range beyond 16 bits");

        out.Write(QByteArrayLiteral("TERRAGENTERRAIN "));
        out.Write("SIZE" + LittleEndian<int16_t>(int16_t(std::min(nx, ny) - 1)) + "  ");
        out.Write("XPTS" + LittleEndian<int16_t>(int16_t(nx)) + "  ");
        out.Write("YPTS" + LittleEndian<int16_t>(int16_t(ny)) + "  ");
        out.Write(QByteArrayLiteral("SCAL"));
        for (int i = 0; i < 3; ++i) out.Write(LittleEndian<float>(float(spacing)));
        out.Write("ALTW" + LittleEndian<int16_t>(int16_t(scale)) + LittleEndian<int16_t>(int16_t(base)));
        for (int32_t r = ny - 1; r >= 0; --r) {
            QByteArray row;
            row.reserve(2 * nx);
            for (int32_t x = 0; x < nx; ++x) {
                // Nearest step: a height comes back within half a step.
                const double v = std::nearbyint((grid.Height(x, r) / spacing - base) * 65536 / scale);
                if (std::isnan(v)) throw EInvalidOp("Invalid floating point operation in Trunc");
                const int16_t stored = v >= 32767 ? 32767 : v <= -32767 ? -32767 : int16_t(v);
                row += LittleEndian<int16_t>(stored);
            }
            out.Write(row);
            rep.Progress(int(Trunc(double(r) / ny * 100)));
        }
        if ((int64_t(nx) * ny) % 2 == 1) out.Write(LittleEndian<int16_t>(0));
        out.Write(QByteArrayLiteral("EOF "));
        if (!out.Commit()) throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(fileName, out.ErrorString()).toStdString());
    } catch (const std::exception& e) {
        return Failure(rep, "E1159", "ExportTerragen", QString::fromUtf8(e.what()));
    }
    return THeightFileResult::Done;
}

} // namespace o4
