/*
 * Sends failures that no handler caught into the crash report. An exception escaping event
 * delivery is caught in notify and reported, and the program keeps running. Anything that reaches
 * std::terminate is reported once and then aborts. Both paths go through ReportUnhandledFailure,
 * whose g_reporting flag stops a failure raised while the report is open from opening a second
 * one.
 */
#include "app/startup/o4application.h"

#include "app/crashreport/FatalSignals.h"
#include "app/crashreport/ThrowStack.h"
#include "app/crashreport/dlgerroremail.h"
#include "common/Errors.h"
#include "common/dglerror.h"

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {
bool g_reporting = false;

// The current exception, if there is one, is rethrown only to read what() from a std::exception.
// Any other type keeps the text "Unknown failure".
[[noreturn]] void TerminateHandler() {
    QString text = "Unknown failure";
    // The throw stack is taken before the rethrow below, so it still describes where the failure
    // was raised.
    const std::vector<void*> stack = o4::LastThrowStack();
    if (std::exception_ptr p = std::current_exception()) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    ReportUnhandledFailure(text, stack);
    o4::DisarmFatalSignal(SIGABRT); // reported already: no second report at the next start
    std::abort();
}
} // namespace

void ReportUnhandledFailure(const QString& text, const std::vector<void*>& stack) noexcept {
    std::fprintf(stderr, "orovale4: unhandled failure: %s\n", qPrintable(text));
    // The message line above is still printed for a nested failure. Only the dialog is skipped.
    if (g_reporting) return; // a failure while the report is shown ends here
    g_reporting = true;
    try {
        TExceptionDialogMail::ShowFailure(text, stack);
    } catch (...) {
    }
    g_reporting = false;
}

TO4Application::TO4Application(int& argc, char** argv) : QApplication(argc, argv) {
    std::set_terminate(&TerminateHandler);
}

bool TO4Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportUnhandledFailure(QString::fromUtf8(e.what()), o4::LastThrowStack());
    } catch (...) {
        ReportUnhandledFailure("Unknown failure", o4::LastThrowStack());
    }
    // After a caught failure the event counts as not handled.
    return false;
}
