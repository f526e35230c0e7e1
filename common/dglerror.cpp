/*
 * Writes error reports to stderr and hands them to the current recorder and to the outermost
 * data-error collector. Recorders and collectors register as current on construction and link to
 * the previous one, forming stacks held in two statics. One mutex orders output and access to the
 * collected texts across threads.
 */
#include "common/dglerror.h"

#include <QCoreApplication>

#include <cstdio>
#include <mutex>

namespace o4 {

namespace {
TErrorReportRecorder*& CurrentRecorder() {
    static TErrorReportRecorder* recorder = nullptr;
    return recorder;
}

TDataErrorCollector*& CurrentCollector() {
    static TDataErrorCollector* collector = nullptr;
    return collector;
}

// The render's passes report from their worker threads too.
std::mutex& ReportGuard() {
    static std::mutex guard;
    return guard;
}
} // namespace

void ReportError(const QString& code, const QString& place, const QString& description) noexcept {
    try {
        QString program = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
        if (program.isEmpty()) program = QStringLiteral("orovale4");
        QString line = program + QStringLiteral(": error ");
        if (!code.isEmpty()) line += code + QLatin1Char(' ');
        line += place;
        if (!description.isEmpty()) line += QStringLiteral(": ") + description;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The line is built before the lock; only the write and the recorder append are under it.
        const std::lock_guard<std::mutex> lock(ReportGuard());
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        if (TErrorReportRecorder* r = CurrentRecorder()) r->m_reports.push_back({code, place, description});
    } catch (...) {
        // Reporting must never become a failure of its own.
    }
}

void ReportDataError(const QString& code, const QString& place, const QString& description,
                     const QString& text) noexcept {
    // Called before this function takes the lock, because the mutex is not recursive and
    // ReportError takes it too.
    ReportError(code, place, description);
    try {
        const std::lock_guard<std::mutex> lock(ReportGuard());
        TDataErrorCollector* c = CurrentCollector();
        if (!c) return;
        while (c->m_outer) c = c->m_outer;
        if (!c->m_texts.contains(text)) c->m_texts << text;
    } catch (...) {
    }
}

bool CollectingDataErrors() noexcept { return CurrentCollector() != nullptr; }

TDataErrorCollector::TDataErrorCollector() : m_outer(CurrentCollector()) { CurrentCollector() = this; }

TDataErrorCollector::~TDataErrorCollector() {
    TDataErrorCollector*& current = CurrentCollector();
    if (current == this) {
        current = m_outer;
        return;
    }
    // When collectors are destroyed out of order, the collector that points at this one is
    // relinked past it, so the chain stays intact.
    for (TDataErrorCollector* c = current; c; c = c->m_outer)
        if (c->m_outer == this) {
            c->m_outer = m_outer;
            break;
        }
}

bool TDataErrorCollector::Empty() const {
    const std::lock_guard<std::mutex> lock(ReportGuard());
    return m_texts.isEmpty();
}

QStringList TDataErrorCollector::Take() {
    const std::lock_guard<std::mutex> lock(ReportGuard());
    QStringList texts;
    // The swap hands over the texts and empties the collector in one step under the lock.
    texts.swap(m_texts);
    return texts;
}

TErrorReportRecorder::TErrorReportRecorder() : m_outer(CurrentRecorder()) { CurrentRecorder() = this; }
TErrorReportRecorder::~TErrorReportRecorder() { CurrentRecorder() = m_outer; }

bool TErrorReportRecorder::Has(const QString& code) const {
    for (const TErrorReport& r : m_reports)
        if (r.Code == code) return true;
    return false;
}

} // namespace o4
