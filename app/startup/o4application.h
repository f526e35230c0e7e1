#pragma once
// The program's application object: a failure that no handler caught opens
// the crash report instead of ending the program.
#include <QApplication>

#include <vector>

class TO4Application : public QApplication {
public:
    TO4Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The crash report for one failure that reached the top (also used by the
// terminate handler). Never throws.
// Stack: where the failure was raised (empty: the caller's own stack).
void ReportUnhandledFailure(const QString& text, const std::vector<void*>& stack = {}) noexcept;
