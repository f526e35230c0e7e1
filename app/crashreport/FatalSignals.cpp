#include "app/crashreport/FatalSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int MaxFrames = 64;

// Filled before any handler is installed; read only inside the handler.
char g_path[4096];
char g_system[1024];
alignas(16) char g_altStack[64 * 1024];
volatile sig_atomic_t g_entered = 0;
bool g_installed = false;

// ---- async-signal-safe output: write(2) only, no allocation

void Put(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

void PutNumber(int fd, unsigned long value, unsigned base) {
    char digits[32];
    int i = int(sizeof digits) - 1;
    digits[i] = 0;
    do {
        digits[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value > 0 && i > 0);
    Put(fd, digits + i);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGABRT: return "abort";
    case SIGFPE: return "arithmetic error";
    case SIGILL: return "illegal instruction";
    default: return "fatal signal";
    }
}

// The executable mappings of /proc/self/maps: the loaded modules.
void PutModules(int fd) {
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char line[1024];
    size_t used = 0;
    bool overlong = false;
    char chunk[4096];
    ssize_t n;
    auto flush = [&] {
        line[used] = 0;
        // "start-end perms offset dev inode path": executable ones with a file name.
        const char* perms = std::strchr(line, ' ');
        if (perms && perms[1] && perms[2] && perms[3] == 'x' && std::strchr(line, '/')) {
            Put(fd, line);
            Put(fd, "\n");
        }
        used = 0;
        overlong = false;
    };
    while ((n = read(maps, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                flush();
            } else if (used + 1 < sizeof line) {
                line[used++] = chunk[i];
            } else {
                overlong = true; // the rest of a too-long line is dropped
            }
        }
    }
    if (used > 0 || overlong) flush();
    close(maps);
}

void Restore(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (!g_entered) {
        g_entered = 1;
        const int fd = open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            Put(fd, "Exception: Signal ");
            PutNumber(fd, unsigned(sig), 10);
            Put(fd, " (");
            Put(fd, SignalName(sig));
            Put(fd, ")");
            // Only a fault has an address; a signal sent by kill or raise has none.
            if (info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL)) {
                Put(fd, " at address 0x");
                PutNumber(fd, reinterpret_cast<unsigned long>(info->si_addr), 16);
            }
            Put(fd, "\n\nStack list:\n");
            void* frames[MaxFrames];
            const int count = backtrace(frames, MaxFrames);
            if (count > 0) backtrace_symbols_fd(frames, count, fd);
            Put(fd, "\nModules:\n");
            PutModules(fd);
            Put(fd, "\n");
            Put(fd, g_system);
            Put(fd, "\n");
            fsync(fd);
            close(fd);
        }
    }
    // The default action ends the process as the signal would have (core dump included).
    Restore(sig);
    errno = savedErrno;
    raise(sig);
}

} // namespace

namespace o4 {

QStringList MachineLines() {
    QString processor;
    QFile f("/proc/cpuinfo");
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("model name")) {
                processor = QString::fromLocal8Bit(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    QStringList lines{"Processor: " + processor};
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen())
            lines << QString("Display: %1 x %2, %3 bits").arg(s->size().width()).arg(s->size().height()).arg(s->depth());
    return lines;
}

QString PendingCrashReportPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + "/.config/Tessaradyn/OrovaleII";
    return QDir(folder).filePath(QStringLiteral("crash-report.txt"));
}

void InstallFatalSignalHandlers(const QString& ReportPath) {
    if (g_installed) return;
    const QByteArray path = QFile::encodeName(QFileInfo(ReportPath).absoluteFilePath());
    if (path.isEmpty() || size_t(path.size()) >= sizeof g_path) return;
    QDir().mkpath(QFileInfo(ReportPath).absolutePath());
    std::memcpy(g_path, path.constData(), size_t(path.size()) + 1);

    utsname u{};
    QByteArray system = "System: Linux";
    if (uname(&u) == 0)
        system = QByteArray("System: ") + u.sysname + " " + u.release + " " + u.version + " (" + u.machine + ")";
    for (const QString& line : MachineLines()) system += "\n" + line.toLocal8Bit();
    system.truncate(int(sizeof g_system) - 1);
    std::memcpy(g_system, system.constData(), size_t(system.size()) + 1);

    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* warm[2];
    backtrace(warm, 2);

    stack_t alt{};
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof g_altStack;
    sigaltstack(&alt, nullptr); // a stack overflow still gets its report

    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : FatalSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : FatalSignals) sigaction(sig, &action, nullptr);
    g_installed = true;
}

void DisarmFatalSignal(int Signal) { Restore(Signal); }

QString TakePendingCrashReport(const QString& ReportPath) {
    QFile f(ReportPath);
    if (!f.exists()) return QString();
    QString report;
    if (f.open(QIODevice::ReadOnly)) report = QString::fromLocal8Bit(f.readAll());
    f.close();
    // Gone before it is shown: a report that fails again is not offered at every start.
    QFile::remove(ReportPath);
    return report.trimmed();
}

} // namespace o4
