#include "launcher/LauncherSettings.h"

#include "common/AppSettings.h"

#include <QSettings>

namespace o4launcher {
namespace {
QString Setting(const char* key, const char* def) {
    const QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tessaradyn"),
                      QStringLiteral("OrovaleII"));
    return s.value(QLatin1String(key), QString::fromLatin1(def)).toString();
}
} // namespace

QString HelpPageUrl() { return o4::HelpPageUrl(); }

bool UsesDatabaseServer() {
    return Setting("Database/Engine", "embedded").trimmed().compare(QLatin1String("server"), Qt::CaseInsensitive) == 0;
}

} // namespace o4launcher
