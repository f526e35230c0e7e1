/*
 * Standalone helpers that share no state: a wrapper over the private temporary folder,
 * table-driven noise, numeric helpers, a /proc scan for process names, strict locale-independent
 * number parsing and a CR LF check. IsProcessRunning calls ProcessBaseName for every numeric /proc
 * entry.
 */
#include "common/Utility.h"

#include "common/DelphiMath.h"
#include "common/Errors.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <string>

namespace o4 {

QString GetTempDirectory() { return PrivateTempDir(); }

float ValueNoise2D(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.0f;
    // Both products are exact in double (24-bit mantissa times a 24-bit factor).
    const uint32_t i = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(Frac(x) * 15077374.0)));
    const uint32_t j = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(Frac(y) * 15570472.0)));
    auto byte = [](uint32_t v, int k) { return (v >> (8 * k)) & 255u; };
    // Each of the three indexes takes two bytes from the scaled coordinates, and the low byte of b
    // is always 0.
    const uint32_t a = 256 * byte(i, 2) + byte(j, 0);
    const uint32_t b = 256 * ((byte(j, 2) + byte(i, 1)) % 256);
    const uint32_t c = 256 * byte(j, 1) + byte(i, 0);
    return static_cast<float>((NoiseTable[a] ^ NoiseTable[b] ^ NoiseTable[c]) / 32767.0);
}

double Clamp(int32_t low, int32_t high, double value) {
    // A NaN Value fails both tests and is returned unchanged.
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

int32_t FloorPowerOfTwo(int32_t n) {
    int32_t p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

double PowerValue(double base, double exponent) { return std::pow(base, exponent); }

double SquareRoot(double x) { return std::sqrt(x); }

QString ProcessBaseName(int32_t processId) {
    if (processId <= 0) return QString();
    const QString dir = QStringLiteral("/proc/%1/").arg(processId);
    // The executable link is readable for our own processes; for others fall
    // back to the command line's first word, checked against the kernel's
    // (15-character) command name so a renamed argv[0] is not believed.
    QString exe = QFileInfo(dir + QStringLiteral("exe")).symLinkTarget();
    if (!exe.isEmpty()) {
        exe = QFileInfo(exe).fileName();
        // The kernel appends " (deleted)" to the link target of an executable removed since start;
        // chop(10) drops exactly those ten characters.
        if (exe.endsWith(QLatin1String(" (deleted)"))) exe.chop(10);
        return exe;
    }
    QFile comm(dir + QStringLiteral("comm"));
    if (!comm.open(QIODevice::ReadOnly)) return QString();
    QString kernelName = QString::fromLocal8Bit(comm.readAll()).trimmed();
    QFile cmd(dir + QStringLiteral("cmdline"));
    if (cmd.open(QIODevice::ReadOnly)) {
        QByteArray line = cmd.readAll();
        // cmdline holds NUL-separated arguments; with no NUL, left(-1) takes the whole content.
        QString arg0 = QFileInfo(QString::fromLocal8Bit(line.left(line.indexOf('\0')))).fileName();
        // The kernel name is cut to 15 characters, so a prefix match accepts a longer argv[0] that
        // agrees with it.
        if (!kernelName.isEmpty() && arg0.startsWith(kernelName)) return arg0;
    }
    return kernelName;
}

bool IsProcessRunning(const QString& name) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        int pid = e.toInt(&ok);
        if (ok && ProcessBaseName(pid) == name) return true;
    }
    return false;
}

double ParseLocaleFloat(const QString& s) {
    const std::string text = s.trimmed().toStdString();
    auto fail = [&]() -> double {
        throw EConvertError("'" + s.toStdString() + "' is not a valid floating point value");
    };
    // Digits, one sign, point and exponent only: no "inf", "nan" or hexadecimal.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return fail();
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts no leading '+', so one is skipped here; "+" alone, "++" and "+-" fail.
    if (*first == '+' && (++first == last || *first == '+' || *first == '-')) return fail();
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // Rejects trailing text, out-of-range values such as 1e400 and anything not finite; "-2.5e3"
    // gives -2500.
    if (ec != std::errc() || end != last || !std::isfinite(v)) return fail();
    return v;
}

bool HasDosLineEnds(const QString& fileName, int32_t count) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file \"" + fileName.toStdString() + "\". " + f.errorString().toStdString());
    // A zero or negative Count reads nothing and gives false; k starts at 1, so both bytes of a
    // pair lie in what was read.
    const QByteArray bytes = f.read(count > 0 ? count : 0);
    for (qsizetype k = 1; k < bytes.size(); ++k)
        if (bytes[k] == '\n' && bytes[k - 1] == '\r') return true;
    return false;
}

} // namespace o4
