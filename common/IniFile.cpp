#include "common/IniFile.h"
#include "common/PlainFile.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

namespace o4 {

namespace {

// The line ending and encoding of the file as read, kept for the writes.
struct TFileText {
    QStringList Lines;
    bool Crlf = true;
    bool Utf8 = true;
    bool Bom = false;
};

// Far more than any ini file of the programs holds.
constexpr qint64 PlainFileLimit = 4 * 1024 * 1024;

TFileText LoadText(const QString& fileName, TIniFile::TAccess access) {
    TFileText t;
    QByteArray bytes;
    if (access == TIniFile::TAccess::PlainFileOnly) {
        // Anything but a plain file reads as no file, and the next write replaces it.
        if (ReadPlainFile(fileName, PlainFileLimit, bytes) != TPlainFileRead::Read) return t;
    } else {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) return t;
        bytes = f.readAll();
    }
    t.Bom = bytes.startsWith("\xEF\xBB\xBF");
    if (t.Bom) bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        t.Utf8 = false;
        text = QString::fromLatin1(bytes);
    }
    int lf = text.count(QLatin1Char('\n'));
    t.Crlf = lf == 0 || text.count(QStringLiteral("\r\n")) * 2 >= lf;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.Lines = text.split(QLatin1Char('\n'));
    if (!t.Lines.isEmpty() && t.Lines.last().isEmpty()) t.Lines.removeLast();
    return t;
}

bool IsSectionHeader(const QString& trimmed) { return trimmed.startsWith(QLatin1Char('[')); }

QString SectionName(const QString& trimmed) {
    int close = trimmed.indexOf(QLatin1Char(']'));
    return (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
}

// The key of a "key=value" line, or a null string for other lines.
QString LineKey(const QString& line) {
    QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || IsSectionHeader(t)) return {};
    int eq = t.indexOf(QLatin1Char('='));
    if (eq < 0) return {};
    return t.left(eq).trimmed();
}

QString LineValue(const QString& line) {
    QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    // A value in matching quotes reads without them.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool ParseInteger(QString s, int& out) {
    s = s.trimmed();
    bool neg = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        neg = s.front() == QLatin1Char('-');
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    if (s.isEmpty() || s.front() == QLatin1Char('+') || s.front() == QLatin1Char('-')) return false;
    bool ok = false;
    qlonglong v = s.toLongLong(&ok, base);
    if (!ok) return false;
    if (neg) v = -v;
    // Hexadecimal values fill the 32 bits (colours such as $FFFFFFFF).
    if (base == 16 && !neg && v > 0x7FFFFFFFLL && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

TIniFile::TIniFile(const QString& fileName, TAccess access) : m_fileName(fileName), m_access(access) {
    m_lines = LoadText(fileName, access).Lines;
}

int TIniFile::FindSection(const QString& section) const {
    const QString want = section.trimmed();
    for (int i = 0; i < m_lines.size(); ++i) {
        QString t = m_lines[i].trimmed();
        if (IsSectionHeader(t) && SectionName(t).compare(want, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

int TIniFile::FindKey(int sectionLine, const QString& key) const {
    if (sectionLine < 0) return -1;
    const QString want = key.trimmed();
    for (int i = sectionLine + 1; i < m_lines.size(); ++i) {
        if (IsSectionHeader(m_lines[i].trimmed())) break;
        QString k = LineKey(m_lines[i]);
        if (!k.isNull() && k.compare(want, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    int line = FindKey(FindSection(section), key);
    return line < 0 ? def : LineValue(m_lines[line]);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    int v = def;
    return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    bool ok = false;
    double v = ReadString(section, key, QString()).trimmed().toDouble(&ok); // "." always
    return ok ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& section) const { return FindSection(section) >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(FindSection(section), key) >= 0;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    int s = FindSection(section);
    if (s < 0) return keys;
    for (int i = s + 1; i < m_lines.size(); ++i) {
        if (IsSectionHeader(m_lines[i].trimmed())) break;
        QString k = LineKey(m_lines[i]);
        if (!k.isNull()) keys << k;
    }
    return keys;
}

bool TIniFile::Save() const {
    // Written in the file's own line ending and encoding, replaced whole so a
    // failed write never leaves half a file.
    TFileText old = LoadText(m_fileName, m_access);
    const QString eol = old.Crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (const QString& l : m_lines) text += l + eol;
    const QByteArray bytes = (old.Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                             (old.Utf8 ? text.toUtf8() : text.toLatin1());
    if (m_access == TAccess::PlainFileOnly) return ReplaceFile(m_fileName, bytes);
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(bytes);
    return f.commit();
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Start from the file as it is now, as every write of the platform did.
    QStringList before = m_lines;
    m_lines = LoadText(m_fileName, m_access).Lines;
    const QString entry = key.trimmed() + QLatin1Char('=') + value;
    int s = FindSection(section);
    if (s < 0) {
        m_lines << QLatin1Char('[') + section.trimmed() + QLatin1Char(']') << entry;
    } else if (int k = FindKey(s, key); k >= 0) {
        m_lines[k] = LineKey(m_lines[k]) + QLatin1Char('=') + value; // the key keeps its spelling
    } else {
        // After the section's last non-blank line.
        int end = s + 1;
        while (end < m_lines.size() && !IsSectionHeader(m_lines[end].trimmed())) ++end;
        int at = end;
        while (at > s + 1 && m_lines[at - 1].trimmed().isEmpty()) --at;
        m_lines.insert(at, entry);
    }
    if (Save()) return true;
    m_lines = before;
    return false;
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    return WriteString(section, key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::DeleteKey(const QString& section, const QString& key) {
    QStringList before = m_lines;
    m_lines = LoadText(m_fileName, m_access).Lines;
    int k = FindKey(FindSection(section), key);
    if (k < 0) return true;
    m_lines.removeAt(k);
    if (Save()) return true;
    m_lines = before;
    return false;
}

} // namespace o4
