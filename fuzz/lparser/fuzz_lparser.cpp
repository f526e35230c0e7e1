// Feeds arbitrary bytes to getLParserData as a plant file. The first four
// bytes choose the seed and the triangle limit, the rest is the file.
#include "fuzz/support/FuzzSeeds.h"
#include "platform/lparser/lparser32.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string& Base() {
    static std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string b = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_lparser_" + std::to_string(getpid());
        return b;
    }();
    return base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t seed = 0, maxTriangles = LPARSER_MAX_TRIANGLES;
    if (size >= 4) {
        seed = data[0] | (data[1] << 8);
        // Mostly the full buffer, sometimes a small one to reach the cut.
        if (data[2] & 1) maxTriangles = 1 + data[3] * 16;
        data += 4;
        size -= 4;
    }
    const std::string path = Base() + ".ls";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    static auto buffer = std::make_unique<TLParserBuffer>();
    const bool parsed = getLParserData(Base().c_str(), seed, maxTriangles, buffer.get());
    o4fuzz::Accepted(parsed);
    if (parsed) {
        if (buffer->Count <= 0 || buffer->Count > maxTriangles || !(buffer->MinZ <= buffer->MaxZ)) std::abort();
        for (int i = 0; i < buffer->Count; ++i)
            if (buffer->Triangles[i].ColorIndex < 0 || buffer->Triangles[i].ColorIndex > 15) std::abort();
    } else if (buffer->Count != 0) {
        std::abort();
    }
    return 0;
}
