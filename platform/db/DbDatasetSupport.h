#pragma once
// What the cursor files of the dataset layer share: a list of field names
// split at semicolons, and the raise of a refused use.
#include "platform/db/DbError.h"

#include <QString>
#include <QStringList>

namespace o4db::detail {

inline QStringList SplitFields(const QString& fields)
{
    QStringList out;
    for (const QString& f : fields.split(';', Qt::SkipEmptyParts)) {
        const QString t = f.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

[[noreturn]] inline void Fail(const QString& message) { throw EDatabaseError(message); }

} // namespace o4db::detail
