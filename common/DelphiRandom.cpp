#include "common/DelphiRandom.h"

namespace o4 {
TDelphiRandom& GlobalRandom() {
    static TDelphiRandom generator;
    return generator;
}
} // namespace o4
