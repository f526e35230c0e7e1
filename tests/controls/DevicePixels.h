#pragma once
// Pictures of a control painted at a screen scale, and what tells a picture
// drawn at the device's pixels from a logical one stretched.
#include <QColor>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <cstdlib>

namespace o4test {

// The widget painted into a picture of Ratio device pixels per logical pixel.
inline QImage RenderedAt(QWidget& w, int ratio, QColor background) {
    QImage img(w.size() * ratio, QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    img.fill(background);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The aligned Ratio x Ratio blocks of the picture that hold more than one
// colour: none when the picture is a logical one stretched.
inline int MixedBlocks(const QImage& img, int ratio) {
    int mixed = 0;
    for (int by = 0; by + ratio <= img.height(); by += ratio)
        for (int bx = 0; bx + ratio <= img.width(); bx += ratio) {
            const QRgb first = img.pixel(bx, by);
            bool same = true;
            for (int y = by; same && y < by + ratio; ++y)
                for (int x = bx; same && x < bx + ratio; ++x) same = img.pixel(x, y) == first;
            if (!same) ++mixed;
        }
    return mixed;
}

// The share of logical pixels whose colour the device picture repeats, within
// Tolerance per channel, at the pixel's centre.
inline double LogicalAgreement(const QImage& logical, const QImage& device, int ratio, int tolerance) {
    int agree = 0;
    for (int y = 0; y < logical.height(); ++y)
        for (int x = 0; x < logical.width(); ++x) {
            const QRgb a = logical.pixel(x, y), b = device.pixel(x * ratio + ratio / 2, y * ratio + ratio / 2);
            if (std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
                std::abs(qBlue(a) - qBlue(b)) <= tolerance)
                ++agree;
        }
    return double(agree) / (double(logical.width()) * logical.height());
}

} // namespace o4test
