#pragma once
// The stack where the last C++ failure of this thread was raised, so the
// crash report lists the place of the failure rather than its own.
#include <vector>

namespace o4 {

// The return addresses of the last throw on this thread, innermost first
// (the throw itself left out); empty before the first throw.
std::vector<void*> LastThrowStack();

} // namespace o4
