#pragma once
// Shared plumbing of the height-file units: a buffered byte reader that never
// reads past its buffer, a save-file writer that leaves nothing behind on
// failure, number parsing and the report fallbacks.
#include "heightfield/formats/HeightFiles.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace o4::heightfiles {

// The largest grid an import creates (THeightGrid::MaxPoints unless lowered,
// which the fuzzer does to keep each run small).
int64_t& ImportPointLimit();

IHeightFileReport& Report(IHeightFileReport* report);

class TByteReader {
public:
    explicit TByteReader(QIODevice& device) : m_device(device) {}
    // The next byte, or -1 at the end (which marks the reader exhausted).
    int Get();
    int Peek();
    bool AtEnd();
    // True once a read wanted a byte and found none.
    bool Exhausted() const { return m_exhausted; }
    // The line the next byte stands on, from 1 (line feeds taken so far + 1).
    int64_t Line() const { return m_lines + 1; }
    // Up to N bytes; returns the count read.
    int64_t Read(char* data, int64_t n);
    // The next line without its CR/LF, at most MaxChars kept (the rest of a
    // longer line is passed over). False at the end of the file.
    bool ReadLine(QByteArray& line, int maxChars = 65536);
    // The next blank-separated word (bytes above 32), at most MaxChars kept;
    // false when the file holds no further word.
    bool ReadWord(QByteArray& word, int maxChars = 64);

private:
    bool Fill();
    QIODevice& m_device;
    char m_buffer[65536];
    int64_t m_pos = 0;
    int64_t m_len = 0;
    bool m_exhausted = false;
    int64_t m_lines = 0;
};

// Whole number of text: optional blanks, sign, digits only; nothing beyond 32 bits.
std::optional<int32_t> ParseInt(const QByteArray& text);
// Number read with "." decimals; nothing for text that is no finite number.
std::optional<double> ParseNumber(const QByteArray& text);

// Output through a save file: written in full and committed, or not at all.
class TFileWriter {
public:
    explicit TFileWriter(const QString& fileName) : m_file(fileName) {}
    bool Open();
    void Write(const QByteArray& bytes);
    void Write(const char* data, int64_t n);
    void Line(const QByteArray& text); // text and CR LF
    bool Commit();                     // false when any write failed
    QString ErrorString() const { return m_error; } // why Open or Commit failed
    ~TFileWriter();

private:
    QSaveFile m_file;
    QByteArray m_pending;
    QString m_error;
    bool m_ok = true;
    void Flush();
};

// printf-style "%*.*f" text of one value with "." as decimal point, whatever the process's locale.
QByteArray Fixed(double value, int width, int decimals);

// Whether a file opens as one of these types: for a reader that refuses it, so
// that the user is told to choose such a type only where one reads the file.
// The record that opens every NTF transfer ("01...%").
bool IsNtfVolumeHeader(const QByteArray& line);
// A USGS DEM's A record whose fields read, from the file's start.
bool OpensAsUsgsDem(QIODevice& file);

constexpr int32_t RangeStartMax = -2147483647; // running maximum before the first point
constexpr int32_t RangeStartMin = 2147483647;

} // namespace o4::heightfiles

namespace o4::heightfiles {

// Running height range of an import; Apply leaves the grid's range alone when
// nothing was stored (an import without points must not invert it).
struct THeightRange {
    double Max = RangeStartMax;
    double Min = RangeStartMin;
    bool Any = false;
    void Add(double h) {
        Max = std::max(Max, h);
        Min = std::min(Min, h);
        Any = true;
    }
};

// Clears the progress bar and both status panels when an import ends, however it ends.
class TStatusGuard {
public:
    explicit TStatusGuard(IHeightFileReport& report) : m_report(report) {}
    ~TStatusGuard() {
        m_report.Progress(0);
        m_report.StatusText(QString());
        m_report.StatusDetail(QString());
    }
    TStatusGuard(const TStatusGuard&) = delete;
    TStatusGuard& operator=(const TStatusGuard&) = delete;

private:
    IHeightFileReport& m_report;
};

// The text of a file of the reader's kind that is damaged or cut short:
// Text, then the Cause in words ("the file ends inside profile 3 of 6").
QString DamagedText(const QString& text, const QString& cause);

// Runs Body on a copy of the grid and puts the copy in place only when Body is Done.
template <typename ReadBody>
THeightFileResult ReadIntoCopy(THeightGrid& grid, ReadBody body) {
    THeightGrid work = grid;
    const THeightFileResult result = body(work);
    if (result == THeightFileResult::Done) grid = std::move(work);
    return result;
}

// A failure through the report, placed in the editor's class.
inline THeightFileResult Failure(IHeightFileReport& report, const char* code, const char* method, const QString& text) {
    report.Error(code, QStringLiteral("TFo3LandformMain.") + method, text);
    return THeightFileResult::Failed;
}

// A file that cannot be opened: "E0108 FileOpen Error" told, the failure reported.
inline THeightFileResult OpenFailed(IHeightFileReport& report, const char* code, const char* method,
                                    const QString& fileName) {
    THeightFileResult r = Failure(report, code, method, QStringLiteral("cannot open ") + fileName);
    return r.Tell(QString::fromLatin1(FileOpenErrorText));
}

// A file that is not of the reader's kind: its message told, the failure reported.
inline THeightFileResult Unreadable(IHeightFileReport& report, const char* text, const char* code, const char* method,
                                    const QString& detail) {
    THeightFileResult r = Failure(report, code, method, detail);
    return r.TellNotOfType(QString::fromLatin1(text));
}

// A file of the reader's kind that is damaged: its message and the cause told, the failure reported.
inline THeightFileResult Damaged(IHeightFileReport& report, const char* text, const char* code, const char* method,
                                 const QString& cause) {
    THeightFileResult r = Failure(report, code, method, cause);
    return r.Tell(DamagedText(QString::fromLatin1(text), cause));
}

// A refusal with its message and nothing reported.
inline THeightFileResult Refusal(const QString& text) {
    THeightFileResult r = THeightFileResult::Refused;
    return r.Tell(text);
}
inline THeightFileResult Refusal(const char* text) { return Refusal(QString::fromLatin1(text)); }

// Runs Body on a save file; any failure (open, write, an exception of Body)
// is reported with Code and no file is left behind.
template <typename WriteBody>
THeightFileResult WriteFile(const QString& fileName, IHeightFileReport& report, const char* code,
                            const char* method, WriteBody body) {
    try {
        TFileWriter out(fileName);
        if (!out.Open())
            return Failure(report, code, method, QStringLiteral("cannot create %1: %2").arg(fileName, out.ErrorString()));
        body(out);
        if (!out.Commit())
            return Failure(report, code, method, QStringLiteral("cannot write %1: %2").arg(fileName, out.ErrorString()));
    } catch (const std::exception& e) {
        return Failure(report, code, method, QString::fromUtf8(e.what()));
    }
    return THeightFileResult::Done;
}

} // namespace o4::heightfiles
