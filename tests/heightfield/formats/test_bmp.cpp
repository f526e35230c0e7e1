// BMP pictures as heights: grey round trips, channel orders, 16-bit bit fields and impossible headers.
#include "tests/heightfield/formats/HeightFilesTest.h"

using namespace o4;
using namespace o4test::formats;

// Exports the sample grid to a BMP and imports it back at a 0..1000 scale. The picture keeps the
// grid's 7 by 5 size. Export writes low heights dark, while import reads dark as high, so the
// heights come back on an inverted scale.
TEST(HeightFilesRoundTrip, BmpGreyComesBackInOrder) {
    THeightGrid g = SampleGrid();
    const QString path = PathOf("grid.bmp");
    ASSERT_EQ(ExportBMP(path, g), THeightFileResult::Done);
    THeightGrid back;
    TBMPImportParams p;
    // This is the import scale: a pure white pixel reads as 0 and pure black reads as this value.
    p.MaxHeight = 1000;
    ASSERT_EQ(ImportBMP(path, back, p), THeightFileResult::Done);
    ASSERT_EQ(back.NetSizeX(), 7);
    ASSERT_EQ(back.NetSizeY(), 5);
    // Grey g reads as 1000 - Round(1000 g 65793 / 16777215): brighter is lower.
    EXPECT_EQ(back.Height(6, 0), 1000);   // the minimum: black
    EXPECT_EQ(back.Height(1, 1), 0);      // null: white
    // Darker grey comes back higher, so these two neighbouring points must keep their order on the
    // inverted scale after export truncation and import rounding.
    EXPECT_GT(back.Height(2, 2), back.Height(3, 2));
    // This is the export's grey for height 132 in a range of 20.5 to 164: 111.5 / 143.5 * 255 =
    // 198.1, truncated to 198.
    const int grey = int(std::trunc((132 - 20.5) / (164 - 20.5) * 255));
    // 65793 copies the grey into all three bytes, and 255 * 65793 = 16777215, so the fraction is
    // exactly 198 / 255 = 0.7765. That rounds to 776, and 1000 - 776 = 224.
    EXPECT_EQ(back.Height(3, 2), 1000 - std::nearbyint(1000.0 * grey * 65793 / 16777215));
}

// A 3 by 2 grid with the range 0..100. Heights map linearly onto grey, and a point above the range
// and a null point both come out white.
TEST(HeightFilesWrite, BmpIs24BitGreyWithWhiteOutsideTheRange) {
    THeightGrid g;
    // Point (1, 1) is never set, so it stays the null point that the last check expects.
    CreateNewGrid(g, 3, 2, 1, 1);
    g.SetHeight(0, 0, 0);
    g.SetHeight(1, 0, 50);
    g.SetHeight(2, 0, 100);
    g.SetHeight(0, 1, 150); // above the range
    g.MinHeight = 0;
    g.MaxHeight = 100;
    const QString path = PathOf("a.bmp");
    ASSERT_EQ(ExportBMP(path, g), THeightFileResult::Done);
    const QByteArray bytes = ReadAll(path);
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so a longer file also
    // holds pixel data.
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    // Offsets 18, 22 and 28 are the info header's width, height and bits per pixel.
    EXPECT_EQ(qFromLittleEndian<int32_t>(bytes.constData() + 18), 3);
    EXPECT_EQ(qFromLittleEndian<int32_t>(bytes.constData() + 22), 2);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(bytes.constData() + 28), 24);
    const QImage back(path);
    EXPECT_EQ(back.pixel(0, 0), qRgb(0, 0, 0));
    // 50 in 0..100 gives 0.5 * 255 = 127.5, which is truncated to 127, not rounded to 128.
    EXPECT_EQ(back.pixel(1, 0), qRgb(127, 127, 127));
    EXPECT_EQ(back.pixel(2, 0), qRgb(255, 255, 255));
    // 150 lies above MaxHeight, and the point is written the same white as the top of the range.
    EXPECT_EQ(back.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(1, 1), qRgb(255, 255, 255)); // null
}

// 16-bit BMPs as ImageMagick writes them: each 5- or 6-bit field spans 0..255,
// so the heights are those of the colours ImageMagick reads (and within one
// colour level of netpbm's): white is 0 and black the maximum height.
TEST(HeightFilesImport, SixteenBitBmpFieldsSpanTheWholeColourRange) {
    // Each case pairs one 6 by 4 test picture with 24 packed colours as ImageMagick decodes them
    // and 72 channel values as netpbm decodes them.
    const struct {
        const char* File;
        std::vector<uint32_t> Magick; // 0xRRGGBB per pixel, row 0 first
        std::vector<int> Netpbm;      // red, green, blue per pixel
    } cases[] = {
        {"magick_rgb565.bmp",
         {0xFF0000, 0x00FF00, 0x0000FF, 0x7B3C18, 0x081C29, 0xFFFFFF, 0xA5AAA5, 0xA5AAA5, 0xA5AAA5, 0xA5AAA5,
          0xA5AAA5, 0xA5AAA5, 0x525552, 0x525552, 0x525552, 0x525552, 0x525552, 0x525552, 0, 0, 0, 0, 0, 0},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 123, 60, 24, 8, 28, 41, 255, 255, 255, 164, 170, 164, 164, 170, 164,
          164, 170, 164, 164, 170, 164, 164, 170, 164, 164, 170, 164, 82, 85, 82, 82, 85, 82, 82, 85, 82, 82, 85,
          82, 82, 85, 82, 82, 85, 82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"magick_rgb555.bmp",
         {0xFF0000, 0x00FF00, 0x0000FF, 0x7B3918, 0x081829, 0xFFFFFF, 0xA5A5A5, 0xA5A5A5, 0xA5A5A5, 0xA5A5A5,
          0xA5A5A5, 0xA5A5A5, 0x525252, 0x525252, 0x525252, 0x525252, 0x525252, 0x525252, 0, 0, 0, 0, 0, 0},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 123, 57, 24, 8, 24, 41, 255, 255, 255, 164, 164, 164, 164, 164, 164,
          164, 164, 164, 164, 164, 164, 164, 164, 164, 164, 164, 164, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82, 82,
          82, 82, 82, 82, 82, 82, 82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.File);
        QImage picture;
        // The program's own loader decodes the file, and its pixels are what both tables are
        // checked against.
        ASSERT_EQ(LoadHeightPicture(QStringLiteral(O4_FORMATS_DATA) + t.File, picture), THeightFileResult::Done);
        ASSERT_EQ(picture.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const int i = y * 6 + x;
                const QRgb mine = picture.pixel(x, y);
                // The mask drops the alpha byte of the QRgb, so only red, green and blue are
                // compared.
                EXPECT_EQ(mine & 0xFFFFFF, t.Magick[size_t(i)]) << x << "," << y;
                // Netpbm rounds down where ImageMagick repeats the field's bits: one level apart at most.
                const int channels[3] = {qRed(mine), qGreen(mine), qBlue(mine)};
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_LE(std::abs(channels[ch] - t.Netpbm[size_t(3 * i + ch)]), 1) << x << "," << y << " " << ch;
            }
        THeightGrid g;
        // With default parameters the checks below show a 0..1000 range, with white at 0 and black
        // at 1000.
        ASSERT_EQ(ImportBMP(picture, g, TBMPImportParams{}), THeightFileResult::Done);
        EXPECT_EQ(g.Height(5, 0), 0);    // white
        EXPECT_EQ(g.Height(0, 3), 1000); // black
        // The pixel reads as one 24-bit number with red in the top byte. 0xFF0000 = 16711680, and
        // 1000 * 16711680 / 16777215 = 996.1, which rounds to 996, so the height is 4.
        EXPECT_EQ(g.Height(0, 0), 1000 - std::nearbyint(1000.0 * 0xFF0000 / 16777215)); // pure red
        EXPECT_EQ(g.MinHeight, 0);
        EXPECT_EQ(g.MaxHeight, 1000);
    }
}

// White, black and pure blue are read under each channel order. The order decides which byte of
// the 24-bit number each channel fills, and the blue pixel shows where that byte lands.
TEST(HeightFilesImport, BmpChannelOrders) {
    QImage picture(3, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 255, 255));
    picture.setPixel(1, 0, qRgb(0, 0, 0));
    picture.setPixel(2, 0, qRgb(0, 0, 255));
    struct TCase {
        TChannelOrder Order;
        // This is the blue pixel's expected height. Under RGB blue is the low byte: 255 gives
        // 0.015, which rounds to 0, so the height is 1000. BGR puts blue on top: 16711680 gives
        // 996, so the height is 4. GBR puts it in the middle: 65280 gives 3.9, which rounds to 4,
        // so the height is 996.
        double Blue;
    } cases[] = {
        {TChannelOrder::RGB, 1000 - std::nearbyint(1000.0 * 255 / 16777215)},
        {TChannelOrder::BGR, 1000 - std::nearbyint(1000.0 * 16711680 / 16777215)},
        {TChannelOrder::GBR, 1000 - std::nearbyint(1000.0 * 65280 / 16777215)},
        {TChannelOrder::None, 1000},
    };
    for (const TCase& t : cases) {
        THeightGrid g;
        TBMPImportParams p;
        p.Order = t.Order;
        ASSERT_EQ(ImportBMP(picture, g, p), THeightFileResult::Done);
        // Under None every pixel reads as 0, so even white comes back at the maximum of 1000.
        // Every other order puts white at 0.
        EXPECT_EQ(g.Height(0, 0), t.Order == TChannelOrder::None ? 1000 : 0);
        EXPECT_EQ(g.Height(1, 0), 1000);
        EXPECT_EQ(g.Height(2, 0), t.Blue) << int(t.Order);
        // Only the order is set, so 0.1 is the spacing that the default parameters give.
        EXPECT_EQ(g.SpacingX, 0.1);
    }
}

// Headers whose pixels would need more bytes than any file can hold are
// refused on their size, before the decoder sees them.
TEST(HeightFilesBadInput, BmpHeaderOfAnImpossibleSizeIsRefused) {
    struct TCase {
        const char* Name;
        // The lowest int32 height has a magnitude of 2^31, which no positive int32 can hold.
        int32_t Width, Height;
        uint16_t Bits;
    } cases[] = {
        {"huge width and height", 1701017701, 1869182064, 32},
        {"huge width, lowest height", 1701017701, std::numeric_limits<int32_t>::min(), 32},
        {"widest, 24 bits", std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 24},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The 14-byte file header is built by hand: "BM", then zeros, then at offset 10 the pixel
        // data start of 54.
        QByteArray bmp = "BM" + QByteArray(12, '\0');
        qToLittleEndian<int32_t>(54, bmp.data() + 10);
        QByteArray info(40, '\0');
        // The 40-byte info header holds its own size at 0, width at 4, height at 8, one plane at
        // 12 and bits per pixel at 14. Everything else, compression included, stays zero.
        qToLittleEndian<int32_t>(40, info.data());
        qToLittleEndian<int32_t>(c.Width, info.data() + 4);
        qToLittleEndian<int32_t>(c.Height, info.data() + 8);
        qToLittleEndian<uint16_t>(1, info.data() + 12);
        qToLittleEndian<uint16_t>(c.Bits, info.data() + 14);
        // Only 64 bytes follow. The widest 24-bit case would need 2147483647 * 2147483647 * 3 ≈
        // 1.38e19 bytes, more than the largest signed 64-bit size of about 9.22e18.
        bmp += info + QByteArray(64, '\x55');
        THeightGrid g;
        // The grid is given a size of 3 by 2 first, so the checks at the end show that a refused
        // file leaves it as it was.
        CreateNewGrid(g, 3, 2, 4, 4);
        TErrorReportRecorder errors;
        const THeightFileResult r = Bmp(Write("impossible.bmp", bmp), g);
        EXPECT_EQ(r, THeightFileResult::Failed);
        // The result's single text is the damaged-file text followed by the reason.
        EXPECT_EQ(r.Texts(),
                  QStringList{QStringLiteral("%1: its header gives a picture larger than any file can hold.")
                                  .arg(QLatin1String(BmpDamagedText))});
        // Exactly one report arrives, so the refusal is reported once and by no later stage.
        ASSERT_EQ(errors.Reports().size(), 1u);
        EXPECT_EQ(errors.Reports()[0].Code, "E1115");
        EXPECT_TRUE(errors.Reports()[0].Description.contains("larger than any file can hold"))
            << errors.Reports()[0].Description.toStdString();
        EXPECT_EQ(g.NetSizeX(), 3);
        EXPECT_EQ(g.NetSizeY(), 2);
    }
}
