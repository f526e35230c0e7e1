// BMP pictures as height grids: colours read as 24-bit heights, grids written as grey.
#include "heightfield/formats/HeightFilesSupport.h"

#include "common/DelphiMath.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace o4 {

using namespace heightfiles;

namespace {

// Bytes an uncompressed BMP needs for its pixels, from its headers; 0 when it
// cannot be told (compressed, or headers out of reach), -1 when the headers
// give a size no file can have. Qt's decoder takes a file cut short and makes
// up the rows it lacks.
qint64 BmpBytesNeeded(QIODevice& file) {
    const QByteArray head = file.peek(54);
    if (head.size() < 30 || !head.startsWith("BM")) return 0;
    const qint64 offset = qFromLittleEndian<quint32>(head.constData() + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(head.constData() + 14);
    qint64 width = 0, height = 0;
    int bits = 0;
    if (infoSize == 12) { // OS/2 core header
        width = qFromLittleEndian<quint16>(head.constData() + 18);
        height = qFromLittleEndian<quint16>(head.constData() + 20);
        bits = qFromLittleEndian<quint16>(head.constData() + 24);
    } else {
        if (head.size() < 34) return 0;
        const quint32 compression = qFromLittleEndian<quint32>(head.constData() + 30);
        if (compression != 0 && compression != 3) return 0; // run-length or embedded pictures
        width = qFromLittleEndian<qint32>(head.constData() + 18);
        height = qFromLittleEndian<qint32>(head.constData() + 22);
        bits = qFromLittleEndian<quint16>(head.constData() + 28);
    }
    if (width <= 0 || bits <= 0 || bits > 32) return 0;
    // Each factor fits in 35 bits, so only the product of the two can overflow.
    const qint64 rowBytes = (width * bits + 31) / 32 * 4;
    const qint64 rows = height < 0 ? -height : height;
    const qint64 largest = std::numeric_limits<qint64>::max();
    if (rows != 0 && rowBytes > (largest - offset) / rows) return -1;
    return offset + rowBytes * rows;
}
// One bit field of a pixel widened to 0..255 by repeating its bits, so that
// the field's largest value is 255 (31 -> 255, not 248) and white stays white,
// as ImageMagick reads such pictures.
uint32_t WidenField(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    const uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) return (v >> (width - 8)) & 0xFF;
    uint32_t out = 0;
    int filled = 0;
    for (; filled < 8; filled += width) out = out << width | v;
    return (out >> (filled - 8)) & 0xFF;
}

// An uncompressed or bit-field BMP of 16 bits per pixel (RGB555, RGB565), read
// here: Qt's decoder only shifts the 5- and 6-bit fields. Nothing for any
// other picture. The headers have been checked to fit the file.
std::optional<QImage> ReadBmp16(QIODevice& file) {
    const QByteArray head = file.peek(66);
    if (head.size() < 54 || !head.startsWith("BM")) return std::nullopt;
    const quint32 infoSize = qFromLittleEndian<quint32>(head.constData() + 14);
    if (infoSize < 40 || qFromLittleEndian<quint16>(head.constData() + 28) != 16) return std::nullopt;
    const quint32 compression = qFromLittleEndian<quint32>(head.constData() + 30);
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F}; // without bit fields: 5 bits each
    if (compression == 3) {
        // After a 40-byte header or inside a longer one: at byte 54 either way.
        if (head.size() < 66) return std::nullopt;
        for (int i = 0; i < 3; ++i) masks[i] = qFromLittleEndian<quint32>(head.constData() + 54 + 4 * i);
    } else if (compression != 0) {
        return std::nullopt;
    }
    const qint64 offset = qFromLittleEndian<quint32>(head.constData() + 10);
    const qint64 width = qFromLittleEndian<qint32>(head.constData() + 18);
    const qint64 height = qFromLittleEndian<qint32>(head.constData() + 22);
    const qint64 rows = height < 0 ? -height : height;
    if (width <= 0 || rows <= 0 || width * rows > ImportPointLimit()) return std::nullopt;
    const qint64 rowBytes = (width * 16 + 31) / 32 * 4;
    const QByteArray bytes = file.readAll();
    if (offset + rowBytes * rows > bytes.size()) return std::nullopt;
    QImage picture(int(width), int(rows), QImage::Format_RGB32);
    if (picture.isNull()) return std::nullopt;
    for (qint64 y = 0; y < rows; ++y) {
        // Bottom-up unless the height is negative.
        const char* src = bytes.constData() + offset + rowBytes * (height > 0 ? rows - 1 - y : y);
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(int(y)));
        for (qint64 x = 0; x < width; ++x) {
            const uint32_t p = qFromLittleEndian<quint16>(src + 2 * x);
            line[x] = qRgb(int(WidenField(p, masks[0])), int(WidenField(p, masks[1])), int(WidenField(p, masks[2])));
        }
    }
    return picture;
}
} // namespace

THeightFileResult LoadHeightPicture(const QString& fileName, QImage& picture, IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    QImageReader reader(fileName);
    const QSize size = reader.size();
    // A picture with more pixels than a grid may hold is refused before it is decoded.
    if (size.isValid() && int64_t(size.width()) * size.height() > ImportPointLimit())
        return Refusal(TooManyPointsText);
    QFile file(fileName); // apart from the reader, which reads on from where its header ended
    const qint64 needed = file.open(QIODevice::ReadOnly) ? BmpBytesNeeded(file) : 0;
    const qint64 held = file.size();
    // A picture whose BMP headers read is of the chosen type: its refusal names the cause.
    if (needed < 0) {
        picture = QImage();
        return Damaged(rep, BmpDamagedText, "E1115", "ImportBMP",
                       QStringLiteral("its header gives a picture larger than any file can hold"));
    }
    if (needed > held) {
        picture = QImage();
        return Damaged(rep, BmpDamagedText, "E1115", "ImportBMP",
                       QStringLiteral("the file holds %1 of the %2 bytes its header gives").arg(held).arg(needed));
    }
    if (needed > 0) {
        if (std::optional<QImage> sixteen = ReadBmp16(file)) {
            picture = *sixteen;
            return THeightFileResult::Done;
        }
    }
    if (!reader.read(&picture) || picture.isNull()) {
        if (needed > 0) return Damaged(rep, BmpDamagedText, "E1115", "ImportBMP", reader.errorString().toLower());
        return Unreadable(rep, FileOpenErrorText, "E1115", "ImportBMP", reader.errorString());
    }
    return THeightFileResult::Done;
}

THeightFileResult ImportBMP(const QImage& picture, THeightGrid& grid, const TBMPImportParams& params,
                            IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    auto spacing = [](double s) { return std::isfinite(s) ? std::clamp(s, 0.1, 9999.9) : 0.1; };
    if (!CreateNewGrid(grid, picture.width(), picture.height(), spacing(params.XSpacing), spacing(params.YSpacing),
                       &rep))
        return Refusal(TooManyPointsText);
    const double maxH = std::clamp(params.MaxHeight, 100, 9000);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    THeightRange range;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const uint32_t color = uint32_t(qRed(line[x])) | uint32_t(qGreen(line[x])) << 8 |
                                   uint32_t(qBlue(line[x])) << 16;
            const double v = ChannelValue(color, params.Order);
            const double h = maxH - double(Round(maxH * v / 16777215.0));
            grid.SetHeight(x, y, h);
            range.Add(h);
        }
    }
    grid.MaxHeight = range.Max;
    grid.MinHeight = std::max(range.Min, GRID_MIN_HEIGHT);
    return THeightFileResult::Done;
}

THeightFileResult ImportBMP(const QString& fileName, THeightGrid& grid, const TBMPImportParams& params,
                            IHeightFileReport* report) {
    QImage picture;
    THeightFileResult loaded = LoadHeightPicture(fileName, picture, report);
    if (loaded.Status != THeightFileStatus::Done) {
        loaded.Status = THeightFileStatus::Failed;
        return loaded;
    }
    return ImportBMP(picture, grid, params, report);
}

THeightFileResult ExportBMP(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report) {
    return WriteFile(fileName, Report(report), "E1124", "ExportBMP", [&](TFileWriter& out) {
        QImage picture(grid.NetSizeX(), grid.NetSizeY(), QImage::Format_RGB888);
        if (picture.isNull()) throw std::runtime_error("no picture for this grid");
        const double range = grid.MaxHeight - grid.MinHeight;
        for (int y = 0; y < grid.NetSizeY(); ++y) {
            uchar* line = picture.scanLine(y);
            for (int x = 0; x < grid.NetSizeX(); ++x) {
                const double h = grid.Height(x, y);
                // A flat range gives a flat picture: heights at the range black, the rest outside it.
                const int64_t g = range == 0 ? (h == grid.MinHeight ? 0 : -1)
                                             : Trunc((h - grid.MinHeight) / range * 255);
                const uchar grey = g >= 0 && g <= 255 ? uchar(g) : 255;
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = grey;
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        if (!writer.write(picture)) throw std::runtime_error(writer.errorString().toStdString());
        out.Write(bytes);
    });
}

} // namespace o4
