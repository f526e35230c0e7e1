// Feeds arbitrary bytes as a DEM file to LOAD_DEM and DEM_TO_TEMP. Row
// buffers are allocated one by one at exactly the size claimed, so any read
// or write past them is caught. A file that loads is also converted to text,
// saved and loaded again, and must give the same heights each way.
#include "fuzz/support/FuzzSeeds.h"
#include "heightio/heightio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string g_dem, g_text, g_copy;
int g_lowestFreeFd = -1;

int LowestFreeFd() {
    const int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Rows {
    Rows(int32_t w, int32_t h) : width(w), height(h) {
        for (int32_t r = 0; r < h; ++r) {
            owned.emplace_back(new int16_t[size_t(w)]);
            std::memset(owned.back().get(), 0, sizeof(int16_t) * size_t(w));
            pointers.push_back(owned.back().get());
        }
    }
    int32_t width, height;
    std::vector<std::unique_ptr<int16_t[]>> owned;
    std::vector<int16_t*> pointers;
};

int32_t Be32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

std::string ReadText(const std::string& path) {
    std::string s;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// Loaded heights must match the text conversion and survive a save and load.
void CheckLoaded(Rows& rows, int32_t cols, int32_t nrows, const COLORMAP* map) {
    Check(DEM_TO_TEMP(g_dem.c_str(), g_text.c_str(), rows.width, rows.height) == 1);
    std::string want;
    char num[16];
    for (int32_t r = 0; r < nrows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            std::snprintf(num, sizeof num, "%d ", rows.pointers[size_t(r)][c]);
            want += num;
        }
        want += '\n';
    }
    Check(ReadText(g_text) == want);

    std::vector<const int16_t*> src(rows.pointers.begin(), rows.pointers.begin() + nrows);
    Check(SAVE_DEM(g_copy.c_str(), src.data(), cols, nrows, map) == 1);
    Rows again(cols, nrows);
    std::vector<COLORMAP> map2(256);
    Check(LOAD_DEM(g_copy.c_str(), again.pointers.data(), cols, nrows, map2.data()) == 1);
    Check(std::memcmp(map, map2.data(), 1024) == 0);
    for (int32_t r = 0; r < nrows; ++r)
        Check(std::memcmp(again.pointers[size_t(r)], rows.pointers[size_t(r)], sizeof(int16_t) * size_t(cols)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string base = std::string(dir) + "/heightio-fuzz-" + std::to_string(getpid());
    g_dem = base + ".dem";
    g_text = base + ".txt";
    g_copy = base + "-copy.dem";
    g_lowestFreeFd = LowestFreeFd();
    std::atexit([] {
        std::remove(g_dem.c_str());
        std::remove(g_text.c_str());
        std::remove(g_copy.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(g_dem.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // The file's own size when it claims a small one, else the standard 258.
    int32_t cols = 258, nrows = 258;
    if (size >= 2048 && (Be32(data + 132) & 1)) {
        const int32_t dx = Be32(data + 136), dy = Be32(data + 140);
        if (dx > 0 && dx <= 512) cols = dx;
        if (dy > 0 && dy <= 512) nrows = dy;
    }
    std::vector<COLORMAP> map(256);
    std::vector<std::pair<int32_t, int32_t>> limits{{cols, nrows}};
    if (cols != 258 || nrows != 258) limits.emplace_back(258, 258);
    for (const auto& [w, h] : limits) {
        Rows rows(w, h);
        const int32_t loaded = LOAD_DEM(g_dem.c_str(), rows.pointers.data(), w, h, map.data());
        Check(loaded == 1 || loaded == -2);
        if (w == cols && h == nrows) o4fuzz::Accepted(loaded == 1);
        const int32_t text = DEM_TO_TEMP(g_dem.c_str(), g_text.c_str(), w, h);
        Check(text == loaded);
        if (loaded == 1 && w == cols && h == nrows) CheckLoaded(rows, cols, nrows, map.data());
    }
    Check(LowestFreeFd() == g_lowestFreeFd);
    return 0;
}
