// BMP pictures as height grids: colours read as 24-bit heights, grids written as grey.
#include "HeightFilesSupport.h"

#include "DelphiMath.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace o4 {

using namespace heightfiles;

bool LoadHeightPicture(const QString& fileName, QImage& picture, IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    QImageReader reader(fileName);
    const QSize size = reader.size();
    // A picture with more pixels than a grid may hold is refused before it is decoded.
    if (size.isValid() && int64_t(size.width()) * size.height() > ImportPointLimit()) {
        ErrorBox(QString::fromLatin1(TooManyPointsText));
        return false;
    }
    if (!reader.read(&picture) || picture.isNull()) {
        Unreadable(rep, FileOpenErrorText, "E1115", "ImportBMP", reader.errorString());
        return false;
    }
    return true;
}

THeightFileResult ImportBMP(const QImage& picture, THeightGrid& grid, const TBMPImportParams& params,
                            IHeightFileReport* report) {
    IHeightFileReport& rep = Report(report);
    auto spacing = [](double s) { return std::isfinite(s) ? std::clamp(s, 0.1, 9999.9) : 0.1; };
    if (!CreateNewGrid(grid, picture.width(), picture.height(), spacing(params.XSpacing), spacing(params.YSpacing),
                       &rep)) {
        ErrorBox(QString::fromLatin1(TooManyPointsText));
        return THeightFileResult::Refused;
    }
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
    if (!LoadHeightPicture(fileName, picture, report)) return THeightFileResult::Failed;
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
