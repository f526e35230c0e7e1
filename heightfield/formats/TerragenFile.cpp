// Terragen terrain files (".ter"): little-endian chunks after "TERRAGENTERRAIN ".
#include "HeightFilesSupport.h"

#include "DelphiMath.h"
#include "Dialogs.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace o4 {

using namespace heightfiles;

namespace {

class ENotTerragen : public std::runtime_error {
public:
    ENotTerragen() : std::runtime_error(TerragenInvalidText) {}
};

template <typename T>
T ReadValue(TByteReader& in) {
    char bytes[sizeof(T)];
    if (in.Read(bytes, sizeof bytes) != int64_t(sizeof bytes)) throw ENotTerragen();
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
    o4ui::TBusyCursor busy;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        o4ui::ShowMessage(QString::fromLatin1(FileOpenErrorText));
        return THeightFileResult::Refused;
    }
    TByteReader in(file);
    struct TProgressClear {
        IHeightFileReport& Report;
        ~TProgressClear() { Report.Progress(0); }
    } clear{rep};
    try {
        char head[16];
        if (in.Read(head, 16) != 16 || std::memcmp(head, "TERRAGENTERRAIN ", 16) != 0) throw ENotTerragen();
        int32_t size = -1, xpts = -1, ypts = -1;
        float scale = 30.0f;
        int16_t heightScale = 1, baseHeight = 0;
        for (;;) {
            char marker[4] = {' ', ' ', ' ', ' '};
            if (in.Read(marker, 4) == 0 && in.AtEnd()) throw ENotTerragen();
            const QByteArray m(marker, 4);
            if (m == "SIZE" || m == "XPTS" || m == "YPTS") {
                const int16_t v = ReadValue<int16_t>(in);
                ReadValue<int16_t>(in); // padding
                (m == "SIZE" ? size : m == "XPTS" ? xpts : ypts) = v;
            } else if (m == "SCAL") {
                scale = ReadValue<float>(in);
                ReadValue<float>(in);
                ReadValue<float>(in);
            } else if (m == "CRAD") {
                ReadValue<float>(in); // planet radius: not used
            } else if (m == "CRVM") {
                ReadValue<uint32_t>(in); // curvature mode: not used
            } else if (m == "ALTW") {
                heightScale = ReadValue<int16_t>(in);
                baseHeight = ReadValue<int16_t>(in);
                break;
            } else if (in.AtEnd()) {
                throw ENotTerragen();
            }
        }
        if (size < 0) throw ENotTerragen();
        if (xpts < 0 || ypts < 0) xpts = ypts = size + 1;
        // A scale that is no positive number gives no usable grid spacing.
        if (!(std::isfinite(scale) && scale > 0)) throw ENotTerragen();
        if (!CreateNewGrid(grid, xpts, ypts, scale, scale, &rep)) return THeightFileResult::Failed;
        grid.MinHeight = RangeStartMin;
        grid.MaxHeight = RangeStartMax;
        for (int32_t c = 0; c < ypts; ++c) {
            for (int32_t x = 0; x < xpts; ++x) {
                const int16_t v = ReadValue<int16_t>(in);
                const double h = (baseHeight + double(int32_t(v) * heightScale) / 65536) * double(scale);
                grid.MinHeight = std::min(grid.MinHeight, h);
                grid.MaxHeight = std::max(grid.MaxHeight, h);
                grid.SetHeight(x, ypts - 1 - c, h);
            }
            rep.Progress(int(Trunc(double(c) / ypts * 100)));
        }
    } catch (const ENotTerragen&) {
        o4ui::MessageDlg(QString::fromLatin1(TerragenInvalidText), o4ui::TMsgDlgType::mtError, o4ui::mbOK);
        return THeightFileResult::Refused;
    }
    return THeightFileResult::Done;
}

THeightFileResult ExportTerragen(const QString& fileName, THeightGrid& grid, IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    o4ui::TBusyCursor busy;
    TFileWriter out(fileName);
    if (!out.Open()) {
        o4ui::ShowMessage(QString::fromLatin1(WriteErrorText));
        return THeightFileResult::Refused;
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
        // Base and scale as the program always wrote them for a range starting at
        // 0 that fits; the base is the range's middle, and the scale is raised to
        // what keeps every height within the 16-bit values, so no height is cut
        // off. A range under two spacings would need a scale beyond 16 bits:
        // the largest one still holds it. A flat grid has no scale and fails.
        const double base = std::trunc((maxH + minH) / (spacing * 2));
        const double formula = std::trunc(65536 / ((maxH - minH) / spacing)) + std::trunc(spacing * 2) + 1;
        const double needed = std::ceil((maxH - minH) / spacing * 65536 / 65534);
        if (!std::isfinite(formula) || !std::isfinite(base))
            throw EInvalidOp("Invalid floating point operation in Trunc");
        const double scale = std::min(32767.0, std::max(formula, needed));
        if (base > 32767 || base < -32768 || scale < 1) throw std::runtime_error("height base beyond 16 bits");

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
                const double v = std::trunc((grid.Height(x, r) / spacing - double(base)) * 65536 / double(scale));
                if (std::isnan(v)) throw EInvalidOp("Invalid floating point operation in Trunc");
                const int16_t stored = v >= 32767 ? 32767 : v <= -32767 ? -32767 : int16_t(v);
                row += LittleEndian<int16_t>(stored);
            }
            out.Write(row);
            rep.Progress(int(Trunc(double(r) / ny * 100)));
        }
        if ((int64_t(nx) * ny) % 2 == 1) out.Write(LittleEndian<int16_t>(0));
        out.Write(QByteArrayLiteral("EOF "));
        if (!out.Commit()) throw std::runtime_error("cannot write the file");
    } catch (const std::exception& e) {
        return Failure(rep, "E1159", "ExportTerragen", QString::fromUtf8(e.what()));
    }
    return THeightFileResult::Done;
}

} // namespace o4
