#pragma once
// The program under the leak checker (a build with AddressSanitizer), which
// runs when the process ends. Elsewhere these do nothing.

namespace o4 {

// Whether this build checks for leaks at the end.
bool LeakCheckBuild();

// Keeps every shared library loaded now in memory until the process ends.
// Libraries unloaded before the check (the GL driver goes with the display
// connection) leave their allocations without a module to name, so no
// suppression can reach them; kept, they are named and their own leaks are
// suppressed by name (scripts/lsan.supp, built into the program).
void KeepModulesForLeakCheck();

} // namespace o4
