#include "app/crashreport/ThrowStack.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <typeinfo>

namespace {
constexpr int MaxFrames = 64;
struct TThrowStack {
    void* Frames[MaxFrames];
    int Count = 0;
};
thread_local TThrowStack t_stack;

using TCxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

// The first backtrace loads the unwinder; that is done here, not inside a throw.
const int t_primed = [] {
    void* frame[1];
    return backtrace(frame, 1);
}();
} // namespace

// Every throw of the program passes here (the executable's definition comes
// before the C++ runtime's): the stack is taken, then the runtime's own throw
// goes on. backtrace works from fixed storage, so this allocates nothing.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    static const TCxaThrow next = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    t_stack.Count = backtrace(t_stack.Frames, MaxFrames);
    if (!next) std::abort();
    next(object, type, destroy);
    std::abort(); // the runtime's throw never returns
}

namespace o4 {

std::vector<void*> LastThrowStack() {
    if (t_stack.Count <= 1) return {};
    return std::vector<void*>(t_stack.Frames + 1, t_stack.Frames + t_stack.Count);
}

} // namespace o4
