/*
 * Keeps the program's Boolean settings in a per-user QSettings store and looks names up without
 * regard to case. Each TWinRegistry owns its own QSettings and a group prefix derived from its
 * key. Resolve turns a sub-key and a name into the stored spelling, and ReadBool and WriteBool go
 * through that path. RegistryDefault supplies the table default, and SettingsStoreProblem checks
 * that the store's folder takes a new file.
 */
#include "common/WinReg.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

namespace o4 {

namespace {
QStringList KeyParts(const QString& key) {
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Both separators split the key, and empty parts are dropped, so a doubled or closing
    // separator gives no empty group name.
    return k.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString FindNoCase(const QStringList& names, const QString& want) {
    for (const QString& n : names)
        if (n.compare(want, Qt::CaseInsensitive) == 0) return n;
    return QString();
}
} // namespace

bool RegistryDefault(const QString& subKey, const QString& name) {
    for (const TRegistryValue& v : RegistryValues)
        if (subKey.compare(QLatin1String(v.SubKey), Qt::CaseInsensitive) == 0 &&
            name.compare(QLatin1String(v.Name), Qt::CaseInsensitive) == 0)
            return v.Default;
    return false;
}

namespace {
std::unique_ptr<QSettings> UserSettings() {
    // Makes a new QSettings on each call; a TWinRegistry keeps the one it is given for its
    // lifetime.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tessaradyn"),
                                       QStringLiteral("OrovaleII"));
}
} // namespace

QString SettingsStoreProblem() {
    const QString folder = QFileInfo(UserSettings()->fileName()).absolutePath();
    // A real file made and dropped: permission bits alone say nothing to root
    // or on a read-only disk, and the settings file is replaced through one of its own.
    QString reason;
    if (!QDir().mkpath(folder)) {
        reason = QStringLiteral("the folder cannot be made");
    } else {
        // The probe file is removed when it goes out of scope.
        QTemporaryFile probe(folder + QStringLiteral("/.settings-XXXXXX"));
        if (!probe.open()) reason = probe.errorString();
    }
    if (reason.isEmpty()) return QString();
    return QStringLiteral("Settings cannot be stored in \"%1\" (%2). Changed settings last only until the program "
                          "ends.")
        .arg(QDir::toNativeSeparators(folder), reason);
}

TWinRegistry::TWinRegistry(const QString& key)
    : m_key(key),
      m_settings(UserSettings()) {
    QStringList parts = KeyParts(key);
    // A key equal to the program's key apart from case and separators leaves m_prefix empty, so
    // values sit at the settings root.
    if (parts.join(QLatin1Char('/')).compare(KeyParts(QLatin1String(OrovaleRegistryKey)).join(QLatin1Char('/')),
                                             Qt::CaseInsensitive) != 0)
        m_prefix = parts.join(QLatin1Char('/'));
}

TWinRegistry::~TWinRegistry() = default;

// The stored spelling of Prefix/SubKey/Name, matched without regard to case;
// parts not yet stored keep the given spelling, or give an empty string when
// ExistingOnly.
QString TWinRegistry::Resolve(const QString& subKey, const QString& name, bool existingOnly) const {
    QStringList path = KeyParts(m_prefix) + KeyParts(subKey);
    QSettings& s = *m_settings;
    QString resolved;
    int depth = 0;
    bool exists = true;
    for (const QString& part : path) {
        // Once one part is missing, later parts are not searched, because nothing stored can lie
        // below a missing group.
        QString found = exists ? FindNoCase(s.childGroups(), part) : QString();
        if (found.isEmpty()) {
            exists = false;
            if (existingOnly) break;
            found = part;
        }
        if (exists) {
            s.beginGroup(found);
            ++depth;
        }
        resolved += found + QLatin1Char('/');
    }
    QString key = exists ? FindNoCase(s.childKeys(), name) : QString();
    while (depth-- > 0) s.endGroup();
    if (key.isEmpty()) {
        if (existingOnly) return QString(); // sub-key or value missing
        key = name;
    }
    return resolved + key;
}

bool TWinRegistry::ReadBool(const QString& subKey, const QString& name, bool def) const {
    const QString key = Resolve(subKey, name, true);
    if (key.isEmpty()) return def;
    const QVariant v = m_settings->value(key);
    bool ok = false;
    qlonglong n = 0;
    // Only whole-number types and text are read; a Bool or double QVariant, or text such as "yes",
    // reads as the default.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
    case QMetaType::QString:
        n = v.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    return ok ? n != 0 : def; // a value of another kind reads as the default
}

bool TWinRegistry::ReadBool(const QString& subKey, const QString& name) const {
    return ReadBool(subKey, name, RegistryDefault(subKey, name));
}

bool TWinRegistry::WriteBool(const QString& subKey, const QString& name, bool value) {
    m_settings->setValue(Resolve(subKey, name, false), value ? 1 : 0);
    m_settings->sync();
    // sync writes at once, so status reports a failure to store on this very call.
    return m_settings->status() == QSettings::NoError;
}

} // namespace o4
