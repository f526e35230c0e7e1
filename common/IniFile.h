#pragma once
// Ini files with Windows rules: sections and keys ignore case, a missing key
// gives the default, a write keeps every other line of the file as it was.
#include <QString>
#include <QStringList>

namespace o4 {

class TIniFile {
public:
    // Where another user may have put a link, a pipe or a device in the
    // file's place (a program folder that root writes): only a plain file of
    // its own is read, and a write replaces whatever is there by a new file.
    enum class TAccess { Any, PlainFileOnly };
    // Reads the file when it exists.
    explicit TIniFile(const QString& fileName, TAccess access = TAccess::Any);
    QString FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const; // "0" false, other numbers true
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const; // key names in file order

    // Writes go to the file at once (as the platform's ini class did); false when it cannot be written.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteFloat(const QString& section, const QString& key, double value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool DeleteKey(const QString& section, const QString& key);

private:
    bool Save() const;
    int FindSection(const QString& section) const;           // line index of the header, -1
    int FindKey(int sectionLine, const QString& key) const;  // line index, -1
    QString m_fileName;
    TAccess m_access;
    QStringList m_lines;
};

} // namespace o4
