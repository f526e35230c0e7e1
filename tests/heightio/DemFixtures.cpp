#include "tests/heightio/DemFixtures.h"

#include "heightio/heightio_internal.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>

namespace demtest {

Grid::Grid(int32_t w, int32_t h, int16_t fill)
    : width(w), height(h), cells(size_t(w) * size_t(h), fill), pointers(size_t(h)) {
    for (int32_t r = 0; r < h; ++r) pointers[size_t(r)] = cells.data() + size_t(r) * size_t(w);
}

Grid VariedGrid(int32_t width, int32_t height, uint32_t seed) {
    Grid g(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-127, 127), any(-32768, 32767), kind(0, 9);
    for (int32_t r = 0; r < height; ++r) {
        int v = any(rng);
        for (int32_t c = 0; c < width; ++c) {
            switch (kind(rng)) {
            case 0: v = any(rng); break;            // jump: absolute value
            case 1: v = (c & 1) ? 32767 : -32768; break;
            case 2: case 3: case 4: break;          // flat: a run of zero deltas
            default: v = std::clamp(v + step(rng), -32768, 32767); break;
            }
            g.at(c, r) = int16_t(v);
        }
    }
    return g;
}

std::vector<COLORMAP> TestColorMap() {
    std::vector<COLORMAP> map(256);
    for (int i = 0; i < 256; ++i) map[size_t(i)] = {0, uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    return map;
}

std::string TempPath(const QString& name) { return (o4test::ProgramDir() + name).toStdString(); }

QByteArray ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

std::string WriteDem(const QString& name, const QByteArray& bytes) {
    return o4test::WriteFile(name, bytes).toStdString();
}

int OpenDescriptors() {
    // Only files of the test's own folder: the libraries and threads of the
    // process open descriptors of their own at any time.
    const std::string folder = QFileInfo(o4test::ProgramDir()).canonicalFilePath().toStdString() + "/";
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[4096];
            const ssize_t len = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
            if (len > 0 && std::string(target, size_t(len)).rfind(folder, 0) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

void PutBE32(QByteArray& bytes, int offset, int32_t value) {
    const auto u = uint32_t(value);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = char(u >> (24 - 8 * i));
}

int32_t GetBE32(const QByteArray& bytes, int offset) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u = (u << 8) | uint8_t(bytes[offset + i]);
    return int32_t(u);
}

QByteArray RawHeader(int32_t header_type, int32_t dim_x, int32_t dim_y) {
    QByteArray h(2048, '\0');
    std::memcpy(h.data(), "Vista DEM File", 15);
    PutBE32(h, 128, 1);
    PutBE32(h, 132, header_type);
    PutBE32(h, 136, dim_x);
    PutBE32(h, 140, dim_y);
    return h;
}

QByteArray RawRecord(const QByteArray& coded) {
    QByteArray r;
    r.append(char(coded.size() >> 8));
    r.append(char(coded.size() & 0xFF));
    return r + coded;
}

QByteArray CodeRow(const std::vector<int16_t>& heights) {
    const auto n = int32_t(heights.size());
    std::vector<uint8_t> delta(size_t(heightio::delta_bound(n)));
    std::vector<uint8_t> coded(size_t(heightio::row_bound(n)));
    const int32_t d = DELTA_COMPRESS_LINE(heights.data(), delta.data(), n);
    const int32_t m = RUNLEN_COMPRESS_LINE(delta.data(), coded.data(), d);
    return QByteArray(reinterpret_cast<const char*>(coded.data()), m);
}

} // namespace demtest
