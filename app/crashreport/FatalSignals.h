#pragma once
// A crash by signal (segmentation fault, bus error, abort, arithmetic or
// illegal instruction) writes its report into a file of the user's config
// folder; the next start offers it in the crash-report dialog.
#include <QString>
#include <QStringList>

namespace o4 {

// The processor and, with a screen, the display, as every crash report
// lists them after its system line ("Processor: ...", "Display: ...").
QStringList MachineLines();

// Where a fatal signal leaves its report ("crash-report.txt" in the
// program's config folder).
QString PendingCrashReportPath();

// Installs the handlers on an alternate stack. Everything the handler needs
// (the path, the system's name and machine lines, the unwinder) is prepared here, so the
// handler itself makes only async-signal-safe calls. Idempotent.
void InstallFatalSignalHandlers(const QString& ReportPath);

// The default action again for Signal: the failure was already reported
// another way (the terminate handler's dialog before its abort).
void DisarmFatalSignal(int Signal);

// The report left by an earlier crash, removed from disk as it is taken;
// empty when there is none.
QString TakePendingCrashReport(const QString& ReportPath);

} // namespace o4
