#pragma once
// Plant file reader, rewriting and turtle of the L-system generator. The file
// layout and the symbols are described in lparser32.h.
#include "platform/lparser/lparser32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lparser {

struct Token {
    char Symbol = 0;
    bool HasParam = false;
    float Param = 0;
};
using TokenString = std::vector<Token>;

struct PlantFile {
    int Recursion = 0;
    double Angle = 0;
    double Thickness = 0; // percent of the segment length
    TokenString Axiom;
    std::array<std::vector<TokenString>, 128> Rules; // alternatives per letter
};

// Bounds that keep outside files from taking unbounded time or memory.
struct Limits {
    std::size_t MaxFileBytes = 1u << 20;
    int MaxRecursion = LPARSER_MAX_RECURSION;
    std::size_t MaxTokens = 1u << 21;  // expanded string
    std::size_t MaxWork = 1u << 25;    // symbols written over all generations
    std::size_t MaxBranchDepth = 4096; // open [
    std::size_t MaxPolygonDepth = 64;  // open {
};

// Repeatable generator for the seeded choices (splitmix64).
class Random {
public:
    explicit Random(uint32_t seed) : State(0x9E3779B97F4A7C15ull ^ seed) {}
    uint64_t Next();
    double Unit(); // [0, 1)
private:
    uint64_t State;
};

bool ParsePlant(std::string_view text, const Limits& limits, PlantFile& plant, std::string& error);
bool ExpandPlant(const PlantFile& plant, const Limits& limits, Random& random, TokenString& result,
                 std::string& error);
// Writes the triangles of the expanded string into Buffer (Count, MinZ, MaxZ);
// stops silently once MaxTriangles are written.
bool BuildTriangles(const PlantFile& plant, const TokenString& symbols, const Limits& limits,
                    Random& random, int32_t maxTriangles, TLParserBuffer& buffer, std::string& error);
// The whole path from file to buffer; FileName without ".ls".
bool GrowPlant(const char* fileName, int32_t seed, int32_t maxTriangles, TLParserBuffer& buffer,
               std::string& error, const Limits& limits = Limits());

constexpr int PrismSides = 6;

} // namespace lparser
