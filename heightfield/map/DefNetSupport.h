#pragma once
// Small helpers shared by the map control's source files.
#include "Dialogs.h"
#include "Errors.h"

#include <exception>

namespace o4::defnet {

using o4ui::TBusyCursor;

// Runs F; a failure that is not already an assertion failure becomes one named Method.
template <typename F>
void Guarded(const char* method, F&& f) {
    try {
        f();
    } catch (const EAssertionFailed&) {
        throw;
    } catch (const std::exception&) {
        AssertFail(method);
    }
}

} // namespace o4::defnet
