// The gridding library's two input files: the input up to the first NUL is
// "surfopt.ini" from its third line on (the data and grid file names are the
// target's own, so no input reads or writes a file elsewhere), the rest is the
// point file. The options are loaded with GetOptions and the whole call order
// runs. Every message must fit the caller's buffer.
#include "fuzz/support/FuzzSeeds.h"
#include "gridder/Gridder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* NamesLines = "points.xyz\nnodes.grd\n";
constexpr long MaxNodes = 4096; // keeps a run short; larger grids repeat the same work

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Write(const char* name, const char* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Columns and rows as the library holds them, from the file WriteInit writes.
long NodeCount() {
    std::FILE* f = std::fopen("surfopt.ini", "r");
    if (!f) return -1;
    char line[512];
    long columns = 0, rows = 0;
    for (int n = 1; n <= 8 && std::fgets(line, sizeof line, f); ++n) {
        if (n == 7) columns = std::strtol(line, nullptr, 10);
        if (n == 8) rows = std::strtol(line, nullptr, 10);
    }
    std::fclose(f);
    return columns < 0 || rows < 0 ? -1 : columns * rows;
}

int32_t Go() { return 1; }

struct TErrorText {
    char Text[121 + 16];
    TErrorText() { std::memset(Text, 'x', sizeof Text); Text[0] = 0; }
    void CheckFits() const {
        Check(std::memchr(Text, 0, 121) != nullptr);
        for (size_t i = 121; i < sizeof Text; ++i) Check(Text[i] == 'x');
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    static std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_gridder_XXXXXX";
    Check(mkdtemp(dir.data()) != nullptr && chdir(dir.c_str()) == 0);
    std::atexit([] {
        for (const char* f : {"surfopt.ini", "points.xyz", "nodes.grd"}) std::remove(f);
        rmdir(dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    const size_t iniSize = nul ? size_t(static_cast<const char*>(nul) - text) : size;
    const std::string ini = std::string(NamesLines) + std::string(text, iniSize);
    const size_t pointsStart = nul ? iniSize + 1 : size;
    if (!Write("surfopt.ini", ini.data(), ini.size()) ||
        !Write("points.xyz", text + pointsStart, size - pointsStart))
        return 0;
    std::remove("nodes.grd");

    InitGrid();
    GetOptions();
    Check(WriteInit() == 1);
    const long nodes = NodeCount();
    TErrorText e;
    const int32_t read = ReadData(e.Text);
    e.CheckFits();
    o4fuzz::Accepted(read == 1, e.Text);
    if (read == 1 && nodes >= 0 && nodes <= MaxNodes) {
        if (e.Text[0] == 0) {
            Gradient(e.Text, Go);
            e.CheckFits();
        }
        TErrorText c;
        ChoroPleth(c.Text);
        c.CheckFits();
        TErrorText m;
        Check(MakeGrid(m.Text, Go) == 1);
        m.CheckFits();
    }
    DoneGrid();
    return 0;
}
