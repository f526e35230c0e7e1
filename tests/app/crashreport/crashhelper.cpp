// Ends by the fatal signal its second argument names, with the program's
// crash handlers installed to write their report to the first argument.
#include "app/crashreport/FatalSignals.h"

#include <QString>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {
// Deeper and deeper until the stack is gone (n wraps only after 2^32 calls).
[[gnu::noinline]] void Deep(unsigned n) {
    volatile char frame[4096];
    frame[0] = char(n);
    if (n != 0) Deep(n + 1);
    frame[1] = frame[0];
}

[[gnu::noinline]] void Fail(const char* kind) {
    if (!std::strcmp(kind, "segv")) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (!std::strcmp(kind, "abort")) {
        std::abort();
    } else if (!std::strcmp(kind, "overflow")) {
        Deep(1); // the handler must still run, on its own stack
    } else if (!std::strcmp(kind, "bus")) {
        std::raise(SIGBUS);
    } else if (!std::strcmp(kind, "fpe")) {
        std::raise(SIGFPE);
    } else if (!std::strcmp(kind, "ill")) {
        std::raise(SIGILL);
    }
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    o4::InstallFatalSignalHandlers(QString::fromLocal8Bit(argv[1]));
    Fail(argv[2]);
    return 3; // not reached for a known kind
}
