#pragma once
// Boolean settings of the program, kept with QSettings (organization
// "Tessaradyn", application "OrovaleII"); sub-keys are groups, Booleans are
// stored as 0 and 1, and names ignore case as registry names do.
#include <QString>

#include <memory>

class QSettings;

namespace o4 {

// The key every caller opens; it is the root of the program's settings.
inline constexpr const char* OrovaleRegistryKey = "software\\Tessaradyn\\OrovaleII";

struct TRegistryValue {
    const char* SubKey;
    const char* Name;
    bool Default;
};

// Every value the programs keep, with its one default.
inline constexpr TRegistryValue RegistryValues[] = {
    {"User", "FirstUse", true},
    {"OpenGL", "Use3DSTextured", false},
    {"LandscapeDisplay", "RGB", true}, // the 2-D map passes false of its own
    {"LandscapeDisplay", "ContourHint", true},
    {"LandscapeDisplay", "MaskHint", true},
    {"MifplugPlugin", "UseBoundsCheck", false},
    {"TipOfDay", "ShowOnStartup", true},
};

// The table's default; false for a value not in the table.
// Empty when the settings can be stored; otherwise the text telling the user
// where they cannot be stored and why (told once, at start-up).
QString SettingsStoreProblem();

bool RegistryDefault(const QString& subKey, const QString& name);

class TWinRegistry {
public:
    // Key: the program's key maps to the settings root; any other key to a
    // group of that path.
    explicit TWinRegistry(const QString& key = QString::fromLatin1(OrovaleRegistryKey));
    ~TWinRegistry();
    TWinRegistry(const TWinRegistry&) = delete;
    TWinRegistry& operator=(const TWinRegistry&) = delete;

    QString Key() const { return m_key; }

    // Default when the sub-key or the value is missing, or the value is not a
    // whole number; a read never creates the sub-key.
    bool ReadBool(const QString& subKey, const QString& name, bool def) const;
    bool ReadBool(const QString& subKey, const QString& name) const; // the table's default
    // Creates the sub-key when missing; false when the settings cannot be written.
    bool WriteBool(const QString& subKey, const QString& name, bool value);

private:
    QString Resolve(const QString& subKey, const QString& name, bool existingOnly) const;
    QString m_key;
    QString m_prefix;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace o4
