#pragma once
// The central error report of the exception handlers: shows nothing, never
// raises, and writes one line to the program's log (standard error) so a
// silent failure can still be seen.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace o4 {

// Code "E1nnn", Place "TClass.Method", Description a short text or empty.
void ReportError(const QString& code, const QString& place, const QString& description) noexcept;

// A failure that means the user's data could not be read, written or shown:
// reported as ReportError does, and Text (a sentence for the user) is handed
// to the outermost TDataErrorCollector alive, so one user action tells all its
// losses at once. Without a collector only the log line is written.
void ReportDataError(const QString& code, const QString& place, const QString& description,
                     const QString& text) noexcept;

// True while a TDataErrorCollector lives: a ReportDataError text then reaches the user.
bool CollectingDataErrors() noexcept;

// Gathers the texts of ReportDataError while it lives. A collector made
// inside another passes its texts to the outermost one. One that ends before
// a collector made inside it (a run of changes that ends while a box of its
// own is open) leaves that one outermost.
class TDataErrorCollector {
public:
    TDataErrorCollector();
    ~TDataErrorCollector();
    TDataErrorCollector(const TDataErrorCollector&) = delete;
    TDataErrorCollector& operator=(const TDataErrorCollector&) = delete;
    bool Outermost() const { return m_outer == nullptr; }
    // Nothing gathered so far.
    bool Empty() const;
    // The texts gathered so far, each once, in the order first raised; emptied.
    QStringList Take();

private:
    friend void ReportDataError(const QString&, const QString&, const QString&, const QString&) noexcept;
    QStringList m_texts;
    TDataErrorCollector* m_outer;
};

struct TErrorReport {
    QString Code;
    QString Place;
    QString Description;
};

// Collects the reports made while it lives (tests); the log line is still written.
class TErrorReportRecorder {
public:
    TErrorReportRecorder();
    ~TErrorReportRecorder();
    TErrorReportRecorder(const TErrorReportRecorder&) = delete;
    TErrorReportRecorder& operator=(const TErrorReportRecorder&) = delete;
    const std::vector<TErrorReport>& Reports() const { return m_reports; }
    bool Has(const QString& code) const;

private:
    friend void ReportError(const QString&, const QString&, const QString&) noexcept;
    std::vector<TErrorReport> m_reports;
    TErrorReportRecorder* m_outer;
};

} // namespace o4
