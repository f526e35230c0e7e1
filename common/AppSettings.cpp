#include "common/AppSettings.h"

#include <QSettings>

namespace o4 {
namespace {
QString Setting(const char* key, const char* def) {
    return QSettings().value(key, QString::fromLatin1(def)).toString();
}
} // namespace
QString HelpPageUrl() { return Setting("Web/HelpPage", "https://www.tessaradyn.com/orovale/help"); }
QString ForumPageUrl() { return Setting("Web/ForumPage", "https://www.tessaradyn.com/orovale/forum"); }
QString ProductPageUrl() { return Setting("Web/ProductPage", "https://www.tessaradyn.com/orovale"); }
QString SupportMailAddress() { return Setting("Mail/SupportAddress", "support@tessaradyn.com"); }
} // namespace o4
