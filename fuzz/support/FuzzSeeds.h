#pragma once
// The seed check (ctest <target>.seeds): every seed of a target must be
// accepted by the reader it is meant for, so that fuzzing starts from inputs
// that reach past each reader's first refusals. A target tells once per input
// whether its reader took it; only the seed check, which sets
// O4_FUZZ_SEED_CHECK, turns a refusal into a failure.
#include <cstdio>
#include <cstdlib>

namespace o4fuzz {

inline void Accepted(bool ok, const char* what = "the input") {
    static const bool checking = std::getenv("O4_FUZZ_SEED_CHECK") != nullptr;
    if (checking && !ok) {
        std::fprintf(stderr, "seed refused: %s\n", what);
        std::abort();
    }
}

} // namespace o4fuzz
