#pragma once
// How a MIF or MID file becomes text: the code page of the MIF's Charset
// clause, and the file read a line or a comma-separated record at a time.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace o4::mifplug {

// How the bytes of a MIF and its MID become text: the code page the MIF's
// Charset clause names. "Neutral" (or no clause) says nothing of the bytes:
// a line that is valid UTF-8 is read as such, any other as Windows Latin-1.
class TMifText {
public:
    explicit TMifText(const QString& charset) {
        const QByteArray codec = CodecOfCharset(charset);
        if (!codec.isEmpty()) m_named = QStringDecoder(codec.constData(), QStringDecoder::Flag::Stateless);
        if (!m_named.isValid()) {
            m_utf8 = true;
            m_named = QStringDecoder("windows-1252", QStringDecoder::Flag::Stateless);
        }
    }
    QString Decode(const QByteArray& bytes) {
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            return QString::fromLatin1(bytes);
        if (m_utf8) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = utf8(bytes);
            if (!utf8.hasError()) return text;
        }
        return m_named.isValid() ? m_named.decode(bytes) : QString::fromLatin1(bytes);
    }

private:
    // MapInfo's charset names and the code pages they stand for; empty for
    // "Neutral" and names not listed.
    static QByteArray CodecOfCharset(const QString& charset) {
        static const std::pair<const char*, const char*> names[] = {
            {"UTF-8", "UTF-8"},
            {"WINDOWSLATIN1", "windows-1252"},
            {"WINDOWSLATIN2", "windows-1250"},
            {"WINDOWSCYRILLIC", "windows-1251"},
            {"WINDOWSGREEK", "windows-1253"},
            {"WINDOWSTURKISH", "windows-1254"},
            {"WINDOWSHEBREW", "windows-1255"},
            {"WINDOWSARABIC", "windows-1256"},
            {"WINDOWSBALTICRIM", "windows-1257"},
            {"WINDOWSVIETNAMESE", "windows-1258"},
            {"WINDOWSTHAI", "windows-874"},
            {"WINDOWSJAPANESE", "Shift_JIS"},
            {"WINDOWSSIMPCHINESE", "GBK"},
            {"WINDOWSTRADCHINESE", "Big5"},
            {"WINDOWSKOREAN", "windows-949"},
            {"CODEPAGE437", "IBM437"},
            {"CODEPAGE850", "IBM850"},
        };
        const QString upper = charset.toUpper();
        for (const auto& [name, codec] : names)
            if (upper == QLatin1String(name)) return codec;
        // ISO8859_1 to ISO8859_15
        if (upper.startsWith(QLatin1String("ISO8859_"))) return "ISO-8859-" + upper.mid(8).toLatin1();
        return {};
    }

    QStringDecoder m_named;
    bool m_utf8 = false;
};

// One line at a time of a text file, line ends removed, decoded as the MIF's charset says.
class TMifLines {
public:
    TMifLines(const QString& fileName, const QString& charset) : m_file(fileName), m_text(charset) {}
    bool Open() { return m_file.open(QIODevice::ReadOnly); }
    bool Read(QString& line) {
        if (!m_file.isOpen() || m_file.atEnd()) return false;
        QByteArray bytes = m_file.readLine();
        while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
        line = m_text.Decode(bytes);
        ++m_lineNumber;
        return true;
    }
    // One comma-separated record: a line break inside double quotes belongs
    // to the value, so the record goes on over the next line.
    bool ReadRecord(QString& record) {
        if (!Read(record)) return false;
        QString more;
        while (record.count(QLatin1Char('"')) % 2 != 0 && Read(more)) record += QLatin1Char('\n') + more;
        return true;
    }
    bool AtEnd() const { return !m_file.isOpen() || m_file.atEnd(); }
    // The number of the line read last, from 1.
    int64_t LineNumber() const { return m_lineNumber; }
    QString FileName() const { return QFileInfo(m_file.fileName()).fileName(); }

private:
    QFile m_file;
    TMifText m_text;
    int64_t m_lineNumber = 0;
};

} // namespace o4::mifplug
