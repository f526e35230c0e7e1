#pragma once
// What the project manager's files share: the filter of project files, a
// cursor's edit state, failure texts for the log, refusals, and the check
// that keeps the project database itself from being written or read as a file.
#include "common/Paths.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbError.h"
#include "platform/db/DbSession.h"

#include <QString>

#include <exception>

namespace o4store {

inline const QString DbFilter = QStringLiteral("SQLLite Database (*.db)|*.db");

inline bool Editing(const o4db::TDataSet& ds) {
    return ds.State() == o4db::TDataSetState::dsEdit || ds.State() == o4db::TDataSetState::dsInsert;
}

// The whole text of a failure, as the log takes it.
inline QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

[[noreturn]] inline void Refuse(const QString& text) { throw o4db::EDatabaseError(text); }

// Whether Name is the open project database or one of its side files: writing
// a project file there would replace every project, reading it would merge them.
inline bool IsProjectDatabase(const QString& name) {
    QString db;
    try {
        db = o4db::Session().Database().FileName();
    } catch (const std::exception&) {
        return false;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (o4::SamePath(name, db + QLatin1String(suffix))) return true;
    return false;
}

} // namespace o4store
