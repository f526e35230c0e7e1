#pragma once
// Small helpers shared by the map control's source files.
#include "common/Errors.h"
#include "platform/ui/Dialogs.h"

#include <exception>

namespace o4::defnet {

using o4ui::TBusyCursor;

// Runs F; a failure that is not already an assertion failure becomes one named Method.
// The failure names the caller's unit and line, not this header's.
template <typename F>
void Guarded(const char* method, F&& f, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    try {
        f();
    } catch (const EAssertionFailed&) {
        throw;
    } catch (const std::exception&) {
        AssertFail(method, file, line);
    }
}

} // namespace o4::defnet
