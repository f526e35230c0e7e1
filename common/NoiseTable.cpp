#include "common/NoiseTable.h"

#include "common/DelphiRandom.h"

namespace o4 {
int16_t NoiseTable[65536];

void InitNoiseTable() {
    TDelphiRandom& rnd = GlobalRandom();
    rnd.RandSeed = 0;
    for (int i = 0; i < 65536; ++i) NoiseTable[i] = static_cast<int16_t>(rnd.Random(32767));
}
} // namespace o4
