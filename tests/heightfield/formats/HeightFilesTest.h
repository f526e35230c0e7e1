#pragma once
// What the height-file tests share: files written to the test's program folder,
// a sample grid, a report that records the status bar, the byte helpers and the
// makers of NTF, USGS DEM, Vistapro DEM and BMP files, and each reader called
// with its dialog's defaults.
#include "common/Paths.h"
#include "common/dglerror.h"
#include "heightfield/formats/HeightFiles.h"
#include "heightfield/formats/HeightFilesSupport.h"
#include "heightio/heightio.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>


namespace o4test::formats {

using namespace o4;

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString Write(const QString& name, const QByteArray& bytes) { return o4test::WriteFile(name, bytes); }
inline QString PathOf(const QString& name) { return o4test::ProgramDir() + name; }

// 7 x 5 points at 10 m: heights 100 + 10 c + r, nulls at (1, 1) and (5, 3), a low point of 20.5 at (6, 0).
inline THeightGrid SampleGrid() {
    THeightGrid g;
    EXPECT_TRUE(CreateNewGrid(g, 7, 5, 10, 10));
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 5; ++r) g.SetHeight(c, r, 100 + 10 * c + r);
    g.SetHeight(1, 1, GRID_NULL_HEIGHT);
    g.SetHeight(5, 3, GRID_NULL_HEIGHT);
    g.SetHeight(6, 0, 20.5);
    g.MaxHeight = 164;
    g.MinHeight = 20.5;
    return g;
}

struct TRecordingReport : IHeightFileReport {
    std::vector<int> Progresses;
    QStringList Status, Detail;
    void Progress(int p) override { Progresses.push_back(p); }
    void StatusText(const QString& t) override { Status << t; }
    void StatusDetail(const QString& t) override { Detail << t; }
};

inline QByteArray Le16(int16_t v) {
    QByteArray b(2, '\0');
    qToLittleEndian<int16_t>(v, b.data());
    return b;
}
inline QByteArray LeF(float v) {
    QByteArray b(4, '\0');
    qToLittleEndian<float>(v, b.data());
    return b;
}

inline QByteArray XyzFile(const QByteArray& unit, const QByteArray& points) {
    return unit + ",0,0,40,40,10,10,noattr\r\nsome text\r\n2\r\n1,first\r\n2,second\r\n" + points;
}

// A 401-column NTF file: every height of column c at position p is c * 10 + p (as four digits).
inline QByteArray NtfFile(const std::function<QByteArray(int, int)>& field = {}) {
    QByteArray f = "01HEADER%\r\n02MORE%\r\n";
    for (int c = 1; c <= 401; ++c) {
        f += "51COLUMN%\r\n00SECOND%\r\n";
        int p = 0;
        for (int rec = 0; rec < 22; ++rec) {
            f += "00";
            for (int k = 0; k < (rec < 21 ? 19 : 2); ++k) {
                ++p;
                char text[8];
                std::snprintf(text, sizeof text, "%04d", (c * 10 + p) % 10000);
                f += field ? field(c, p) : QByteArray(text);
            }
            f += rec < 21 ? "1%\r\n" : "0%\r\n";
        }
    }
    return f + "99End Of Transfer Set0%\r\n";
}

// A USGS DEM as the standard lays it out: a 1024-byte A record, then one B
// record per profile, its elevations in 6-character fields, 146 in the
// record's first 1024-byte block and 170 in each further block. LineEnds ends
// each block with a line end in place of its padding.
struct TUsgsProfile {
    double X, Y;
    std::vector<int> Values;
    double Datum = 0;
    int ColumnID = 0; // 0: the profile's place in the file, from 1
};
struct TUsgsLayout {
    double Dx = 30, Dy = 30, Dz = 1;
    int PlanimetricUnits = 2, ElevationUnits = 2;
    double Latitude = 0; // the corners' second coordinate
    bool LineEnds = false;
};
inline QByteArray Real24(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%24.15E", v);
    QByteArray s(t);
    s.replace('E', 'D');
    return s;
}
inline QByteArray Real12(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%12.6E", v);
    return QByteArray(t);
}
inline QByteArray Int6(int v) { return QByteArray::number(v).rightJustified(6); }
inline QByteArray UsgsFile(const std::vector<TUsgsProfile>& profiles, const TUsgsLayout& l = {}) {
    auto block = [&](QByteArray b) { return l.LineEnds ? b + "\n" : b.leftJustified(1024, ' '); };
    QByteArray a = QByteArray("test quadrangle").leftJustified(144, ' ');
    a += Int6(1) + Int6(1) + Int6(l.PlanimetricUnits == 3 ? 0 : 1) + Int6(10);
    for (int i = 0; i < 15; ++i) a += Real24(0);
    a += Int6(l.PlanimetricUnits) + Int6(l.ElevationUnits) + Int6(4);
    for (int i = 0; i < 4; ++i) a += Real24(profiles[0].X) + Real24(l.Latitude);
    a += Real24(0) + Real24(1000) + Real24(0) + Int6(0);
    a += Real12(l.Dx) + Real12(l.Dy) + Real12(l.Dz);
    a += Int6(1) + Int6(int(profiles.size()));
    QByteArray f = block(a);
    for (size_t c = 0; c < profiles.size(); ++c) {
        const TUsgsProfile& p = profiles[c];
        QByteArray b = Int6(1) + Int6(p.ColumnID ? p.ColumnID : int(c) + 1) + Int6(int(p.Values.size())) + Int6(1);
        b += Real24(p.X) + Real24(p.Y) + Real24(p.Datum) + Real24(0) + Real24(0);
        size_t e = 0;
        for (; e < p.Values.size() && e < 146; ++e) b += Int6(p.Values[e]);
        f += block(b);
        while (e < p.Values.size()) {
            QByteArray more;
            for (size_t k = 0; k < 170 && e < p.Values.size(); ++k, ++e) more += Int6(p.Values[e]);
            f += block(more);
        }
    }
    return f;
}
// Columns x rows profiles at 30 m from (500000, 4100000), elevation e of profile c = Height(c, e).
inline std::vector<TUsgsProfile> UsgsGrid(int columns, int rows, const std::function<int(int, int)>& height) {
    std::vector<TUsgsProfile> profiles;
    for (int c = 0; c < columns; ++c) {
        TUsgsProfile p{500000.0 + 30 * c, 4100000, {}};
        for (int e = 0; e < rows; ++e) p.Values.push_back(height(c, e));
        profiles.push_back(p);
    }
    return profiles;
}

// A Vista DEM of Columns x Rows written by the library, height (c, r) = 10 r + c with row 0 first.
inline QByteArray VistaFile(int columns, int rows) {
    std::vector<std::vector<int16_t>> heights(size_t(rows), std::vector<int16_t>(size_t(columns), 0));
    std::vector<const int16_t*> pointers;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) heights[size_t(r)][size_t(c)] = int16_t(10 * r + c);
        pointers.push_back(heights[size_t(r)].data());
    }
    const QString path = PathOf("made.dem");
    COLORMAP colours[256] = {};
    EXPECT_EQ(SAVE_DEM(QFile::encodeName(path).constData(), pointers.data(), columns, rows, colours), 1);
    return ReadAll(path);
}

struct TBadCase {
    const char* Name;
    QByteArray Bytes;
    std::function<THeightFileResult(const QString&, THeightGrid&)> Import;
    THeightFileStatus Result;
    QString Box;       // the message shown, empty for none
    const char* Code;  // the failure reported, empty for none
};

inline THeightFileResult Xyz(const QString& f, THeightGrid& g) { return ImportXYZ(f, g, TImportParams{}); }
// What a refusal of an x,y,z file's header says the header holds.
inline const QString XyzHeaderHelp =
    "the first three lines must be the header of an Orovale2 xyz file: the unit letter (m, i or u), the extent "
    "x0, y0, x1, y1, the point spacing dx, dy and an attribute flag, separated by commas "
    "(\"m,0,0,900,600,30,30,noattr\"), then a line of any text, then the number of attribute lines";
// What a refusal of an x,y,z file's point line says such a line holds.
inline const QString XyzPointHelp = "but a point line holds x, y and z separated by commas (\"30,60,412.5\")";
inline THeightFileResult Pgm(const QString& f, THeightGrid& g) { return ImportPGM(f, g, TPGMImportParams{}); }
inline THeightFileResult Ter(const QString& f, THeightGrid& g) { return ImportTerragen(f, g); }
inline THeightFileResult Ntf(const QString& f, THeightGrid& g) { return ImportNTF(f, g, TImportParams{}); }
inline THeightFileResult Dem(const QString& f, THeightGrid& g) { return ImportDEM5(f, g, TImportParams{}); }
inline THeightFileResult Bmp(const QString& f, THeightGrid& g) { return ImportBMP(f, g, TBMPImportParams{}); }
inline THeightFileResult Vista(const QString& f, THeightGrid& g) { return ImportVistaDEM(f, g); }
inline THeightFileResult Txt(const QString& f, THeightGrid& g) { return ImportText(f, g); }

// An uncompressed one-colour BMP of Width x Height.
inline QByteArray BmpBytes(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "BMP");
    return bytes;
}

} // namespace o4test::formats
