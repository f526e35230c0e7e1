// The exported entry point of the plant generator library.
#include "platform/lparser/lparser32.h"

#include "platform/lparser/LSystem.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// A render asks for the same plant many times; a bad file is logged once
// until another message comes along.
void LogFailure(const char* fileName, const std::string& error) {
    static std::mutex lock;
    static std::string last;
    std::string line = std::string("lparser32: ") + (fileName ? fileName : "(null)") + ".ls: " + error;
    std::lock_guard<std::mutex> guard(lock);
    if (line == last) return;
    last = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

extern "C" bool getLParserData(const char* FileName, int32_t Seed, int32_t MaxTriangles, TLParserBuffer* Buffer) {
    if (!Buffer) return false;
    try {
        std::string error;
        if (lparser::GrowPlant(FileName, Seed, MaxTriangles, *Buffer, error)) return true;
        LogFailure(FileName, error);
    } catch (...) {
        Buffer->Count = 0;
    }
    return false;
}
