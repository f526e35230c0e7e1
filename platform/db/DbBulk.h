#pragma once
// Writing many rows without a cursor holding them, and savepoints inside a
// transaction, for whole-project work such as an import.
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbSession.h"
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace o4db {

// An insert into one table of a fixed list of columns, prepared once and run
// once per row. Values are converted as a cursor converts them (Booleans as
// 0 / 1, checked 32-bit integers, text cut to its column); columns not listed
// take their defaults, autoincrement columns are refused.
class TffInsert {
public:
    TffInsert(const QString& table, const QStringList& columns, TffDatabase& db = Session().Database());
    // One value per listed column, in their order.
    void Exec(const QVariantList& values);

private:
    std::vector<const TColumnDef*> m_columns;
    QStringList m_marks;
    QSqlQuery m_query;
};

// Copies the rows of project Source in Table to project Target inside the
// engine: the rows never pass through the program, blobs included. Every
// column is copied but the autoincrement ones, which the database fills, and
// TID, which becomes Target. Order (column names) is the order in which the
// copies are made; FirstOnly copies only the first row in that order (the
// order of insertion when Order is empty). Condition, when given, is a further
// condition on the source rows in the program's own SQL (numbers joined in,
// never outside text). Returns the number of rows copied.
int CopyProjectRows(const QString& table, int source, int target, const QStringList& order = {},
                    bool firstOnly = false, const QString& condition = QString(),
                    TffDatabase& db = Session().Database());

// The tables a project copy carries over after its tblMain and tblGrid rows,
// in the order they are copied, each with the order of its source rows and
// whether only the first of them is copied. tblSnapshot and tblComments stay.
struct TProjectCopyStep {
    QString Table;
    QStringList Order;
    bool FirstOnly = false;
};
const std::vector<TProjectCopyStep>& ProjectCopySteps();

// A savepoint of the open transaction: rolled back to unless Release() was
// called, so that one part of a larger change can fail alone.
class TffSavepoint {
public:
    TffSavepoint(TffDatabase& db, const QString& name);
    ~TffSavepoint();
    TffSavepoint(const TffSavepoint&) = delete;
    TffSavepoint& operator=(const TffSavepoint&) = delete;
    void Release();
    void Rollback(); // back to the savepoint and ends it

private:
    TffDatabase& m_db;
    QString m_name;
    bool m_done = false;
};

} // namespace o4db
