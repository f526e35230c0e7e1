#pragma once
// The project database of a fuzz process (in its private program folder).
#include "platform/db/DbSession.h"

#include <cstdlib>

namespace o4fuzz {

// Opens the session's project database (created with the template project on
// first use). It is closed at exit before Qt's connection list goes, which
// static destruction alone would do the other way round.
inline o4db::TffDatabase& OpenProjectDatabase() {
    o4db::TffDatabase& db = o4db::Session().Database();
    db.Open();
    std::atexit([] { o4db::Session().Close(); });
    return db;
}

} // namespace o4fuzz
