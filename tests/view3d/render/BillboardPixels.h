#pragma once
// A billboard picture whose look is easy to tell in a render, and the count
// of what the plants changed in a frame.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>

namespace o4test {

// A 16 x 32 magenta picture in a frame of pure black, which is transparent.
inline bool WriteFramedPicture(const QString& File) {
    QImage img(16, 32, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 12; ++x) img.setPixel(x, y, qRgb(255, 0, 255));
    QDir().mkpath(QFileInfo(File).absolutePath());
    return img.save(File, "BMP");
}

// What the pixels the plants changed show: the picture's hue, grey-black
// (the frame drawn opaque, or a texture that is not the picture), or else.
struct TChangedPixels {
    int Changed = 0, Picture = 0, Dark = 0;
};

inline TChangedPixels ComparePlanted(const QImage& Bare, const QImage& Planted) {
    TChangedPixels n;
    for (int y = 0; y < Planted.height(); ++y)
        for (int x = 0; x < Planted.width(); ++x) {
            if (Bare.pixel(x, y) == Planted.pixel(x, y)) continue;
            ++n.Changed;
            const QColor c = Planted.pixelColor(x, y);
            const bool picture = c.red() > c.green() + 20 && c.blue() > c.green() + 20;
            if (picture) ++n.Picture;
            // Grey-black: the picture in shade keeps its hue.
            else if (std::max({c.red(), c.green(), c.blue()}) < 60) ++n.Dark;
        }
    return n;
}

// Plants were drawn, nearly all they changed shows the picture (the rest
// its edge blended with the ground), and nothing of its black frame.
inline void ExpectPictureShown(const QImage& Bare, const QImage& Planted, int Pass) {
    const TChangedPixels n = ComparePlanted(Bare, Planted);
    EXPECT_GT(n.Changed, 200) << "pass " << Pass;
    EXPECT_GT(n.Picture, n.Changed * 9 / 10) << "pass " << Pass << ", of " << n.Changed;
    EXPECT_EQ(n.Dark, 0) << "pass " << Pass << ", of " << n.Changed;
}

} // namespace o4test
