#pragma once
// DDL of the project database and the template project 0.
#include "platform/db/DbCatalogue.h"
#include <QByteArray>
#include <QSqlDatabase>
#include <QStringList>

namespace o4db {

// "CREATE TABLE ..." for a catalogue table; required columns NOT NULL with the
// column's default; autoincrement columns as the engine's own key.
QString CreateTableSql(const TTableDef& table, const QString& driverName);
// One "CREATE INDEX ..." per catalogue index of the table.
QStringList CreateIndexSql(const TTableDef& table);
// The unique index on tblMain's TID, beside the catalogue's own indexes.
inline const QString UniqueProjectIdIndex = QStringLiteral("tblMain_uniqueTID");
// The highest project id ever given, in a table of its own beside the
// catalogue's, raised by every new tblMain row: a deleted project's id is
// never given again.
inline const QString HighestProjectIdTable = QStringLiteral("o4HighestTID");
// The highest project id given so far, as maxTID (null for none).
inline const QString MaxProjectIdSql = QStringLiteral(
    "select max(TID) as maxTID from (select TID from tblMain union all select TID from o4HighestTID) as ids");
// Creates every catalogue table missing from Db with its indexes, the
// unique project id index and the highest id; returns true when tblMain was among them.
bool CreateSchema(const QSqlDatabase& db);
// Writes the template project 0 (one transaction is the caller's business).
void InsertTemplateProject(const QSqlDatabase& db);

// Template grid: 257 x 257 points (TemplateLandscape).
inline constexpr int TemplateGridSize = 257;
inline constexpr double TemplateGridSpacing = 30.0;
inline constexpr double GridNullHeight = -1001.0;

// Folders of a new database's template project beside the programs, each with
// a closing '/': models, vegetation, overlay, image, snapshots, urban.
QStringList ProgramFolders();

} // namespace o4db
