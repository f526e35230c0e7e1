#pragma once
// Another program on the same project database: a connection of its own, as a
// second copy of the program on the server (or on the same file) has.
// Header-only: for tests that link the dataset layer.
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"

namespace o4test {

class TOtherProgram {
public:
    TOtherProgram() : m_db(o4db::DefaultAlias) {}
    ~TOtherProgram() { m_db.Close(); }
    TOtherProgram(const TOtherProgram&) = delete;
    TOtherProgram& operator=(const TOtherProgram&) = delete;
    void Exec(const QString& sql) {
        o4db::TffQuery q(sql, &m_db);
        q.ExecSQL();
    }

private:
    o4db::TffDatabase m_db;
};

} // namespace o4test
