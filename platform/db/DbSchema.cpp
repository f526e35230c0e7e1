/*
 * Builds the project database from the table catalogue, for either the embedded SQLite engine or
 * the server engine, and writes the rows of template project 0. CreateSchema drives the schema
 * build: on the server it first takes the schema lock and adds the integer/Boolean operators. It
 * then creates each missing table with its indexes through CreateTableSql and CreateIndexSql, and
 * finally adds the unique project id index and the highest-id table with its triggers. It returns
 * whether tblMain was created. InsertTemplateProject fills every template table with TID 0 rows,
 * using the folder list from ProgramFolders.
 */
#include "platform/db/DbSchema.h"

#include "common/GridBlob.h"
#include "common/Paths.h"
#include "platform/db/DbEngine.h"
#include "platform/db/TemplateLandscape.h"
#include <QDir>
#include <QtEndian>
#include <cstring>

namespace o4db {

namespace {

// A prefix match, so any driver name that begins with QSQLITE gets SQLite DDL and every other
// driver gets server DDL.
bool IsSqlite(const QString& driverName) { return driverName.startsWith(QLatin1String("QSQLITE")); }

// Both engines keep integers, colours and Booleans as INTEGER 0 / 1; the
// server engine adds its hidden row key, BYTEA blobs and SERIAL ids.
QString ColumnSql(const TColumnDef& c, const QString& driverName)
{
    const bool sqlite = IsSqlite(driverName);
    // An autoincrement column skips the Required flag and the default. On SQLite it is the table's
    // own primary key; on the server it is only UNIQUE, because CreateTableSql already makes the
    // hidden row key the primary key.
    if (c.AutoInc)
        return c.Name + (sqlite ? QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" SERIAL UNIQUE"));
    QString type;
    QString def;
    switch (c.Type) {
    case TColumnType::Integer:
    case TColumnType::Long: type = QStringLiteral("INTEGER"); def = QStringLiteral("0"); break;
    case TColumnType::Boolean: type = sqlite ? QStringLiteral("BOOLEAN") : QStringLiteral("INTEGER"); def = QStringLiteral("0"); break;
    case TColumnType::Double: type = QStringLiteral("DOUBLE PRECISION"); def = QStringLiteral("0"); break;
    // Size comes from the column definition, so Size 50 gives "VARCHAR(50)" with an empty-string
    // default.
    case TColumnType::Text: type = QStringLiteral("VARCHAR(%1)").arg(c.Size); def = QStringLiteral("''"); break;
    // Blobs leave def empty, so no DEFAULT clause follows, though NOT NULL still does when
    // Required.
    case TColumnType::Blob: type = sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"); break;
    case TColumnType::DateTime: type = QStringLiteral("TIMESTAMP"); def = QStringLiteral("CURRENT_TIMESTAMP"); break;
    }
    QString sql = c.Name + ' ' + type;
    if (c.Required) sql += QStringLiteral(" NOT NULL");
    // Every non-blob column gets its default whether or not it is required. For example, a
    // required Integer column intX yields "intX INTEGER NOT NULL DEFAULT 0".
    if (!def.isEmpty()) sql += QStringLiteral(" DEFAULT ") + def;
    return sql;
}

// The program compares Boolean columns with the literal true ("boolDrawModel
// = true") as well as with 0; SQLite takes true for 1, the server needs
// these two operators between INTEGER and BOOLEAN for the same statements.
const char* const ServerBooleanOperators[] = {
    "CREATE FUNCTION o4_int_eq_bool(integer, boolean) RETURNS boolean LANGUAGE sql IMMUTABLE AS "
    "'select ($1 <> 0) = $2'",
    "CREATE FUNCTION o4_int_ne_bool(integer, boolean) RETURNS boolean LANGUAGE sql IMMUTABLE AS "
    "'select ($1 <> 0) <> $2'",
    "CREATE OPERATOR = (LEFTARG = integer, RIGHTARG = boolean, FUNCTION = o4_int_eq_bool, NEGATOR = <>)",
    "CREATE OPERATOR <> (LEFTARG = integer, RIGHTARG = boolean, FUNCTION = o4_int_ne_bool, NEGATOR = =)",
};

void CreateServerOperators(const QSqlDatabase& db)
{
    // Only the first function is looked up, and finding it counts for the whole set. The plain
    // CREATE FUNCTION and CREATE OPERATOR statements would fail on a database that already has
    // them.
    QSqlQuery q = engine::Prepare(db, QStringLiteral("select count(*) from pg_proc where proname = 'o4_int_eq_bool'"));
    engine::Exec(q);
    if (q.next() && q.value(0).toLongLong() > 0) return;
    // Array order matters: the two functions must exist before the operators that name them.
    for (const char* sql : ServerBooleanOperators) engine::ExecDirect(db, QString::fromLatin1(sql));
}

// One tblMain row per project id, so that two programs can never file two
// projects under one id; also for databases made before. A database that
// holds such twins already keeps working without it (the id lock still
// serialises new ids) and says so in the log. Looked up first: creating it
// again would lock tblMain on the server behind other programs' writes.
void CreateUniqueProjectIds(const QSqlDatabase& db)
{
    if (engine::IndexExists(db, UniqueProjectIdIndex)) return;
    // On the server a failed statement aborts the whole transaction. The savepoint limits a
    // duplicate-TID failure to this one statement, so the rollback below leaves the transaction
    // usable.
    engine::ExecDirect(db, QStringLiteral("savepoint o4_unique_tid"));
    try {
        engine::ExecDirect(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON tblMain (TID)")
                                   .arg(UniqueProjectIdIndex));
    } catch (const EDatabaseError& e) {
        engine::ExecDirect(db, QStringLiteral("rollback to savepoint o4_unique_tid"));
        qWarning("Project ids of tblMain are not unique, so they are not kept unique: %s", e.what());
    }
    // Reached on both paths; after "rollback to" the savepoint still exists, so releasing it
    // succeeds.
    engine::ExecDirect(db, QStringLiteral("release savepoint o4_unique_tid"));
}

// A database made before starts from the highest id any of its rows
// carries, so that rows left of a deleted project join no new one either.
void KeepHighestProjectId(const QSqlDatabase& db, const QStringList& existing)
{
    // Tested against the table list taken before any table was created, so only the first call on
    // a database builds the table and its triggers.
    if (existing.contains(HighestProjectIdTable, Qt::CaseInsensitive)) return;
    engine::ExecDirect(db, QStringLiteral("CREATE TABLE %1 (TID integer NOT NULL)").arg(HighestProjectIdTable));
    QStringList ids;
    for (const auto& t : Catalogue().Tables())
        if (t.FindColumn(QStringLiteral("TID"))) ids << QStringLiteral("select max(TID) as TID from %1").arg(t.Name);
    // The union covers max(TID) of every catalogue table with a TID column, and coalesce turns
    // all-empty tables into -1. A new database therefore starts at -1, while one whose rows carry
    // TIDs 0 and 7 starts at 7.
    engine::ExecDirect(db, QStringLiteral("INSERT INTO %1 (TID) select coalesce(max(TID), -1) from (%2) as ids")
                               .arg(HighestProjectIdTable, ids.join(QStringLiteral(" union all "))));
    // The where clause only ever raises the stored id. Inserting TID 3 when 7 is stored changes
    // nothing.
    const QString raise = QStringLiteral("update %1 set TID = new.TID where TID < new.TID;").arg(HighestProjectIdTable);
    if (engine::IsServer(db)) {
        // The function returns null, which an AFTER row trigger ignores. CREATE OR REPLACE,
        // together with the drop below, lets the triggers be built again without failing.
        engine::ExecDirect(db, QStringLiteral("CREATE OR REPLACE FUNCTION o4_keep_highest_tid() RETURNS trigger "
                                              "LANGUAGE plpgsql AS 'begin %1 return null; end'").arg(raise));
        engine::ExecDirect(db, QStringLiteral("DROP TRIGGER IF EXISTS o4_keep_highest_tid ON tblMain"));
        engine::ExecDirect(db, QStringLiteral("CREATE TRIGGER o4_keep_highest_tid AFTER INSERT OR UPDATE OF TID ON "
                                              "tblMain FOR EACH ROW EXECUTE FUNCTION o4_keep_highest_tid()"));
    } else {
        // SQLite takes one event per trigger, so there are two triggers. Each is named after the
        // event's first word: "UPDATE OF TID" gives o4_keep_highest_tid_update.
        for (const char* event : {"INSERT", "UPDATE OF TID"}) {
            const QString name = QStringLiteral("o4_keep_highest_tid_") + QString::fromLatin1(event).section(' ', 0, 0).toLower();
            engine::ExecDirect(db, QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
            engine::ExecDirect(db, QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON tblMain BEGIN %3 END")
                                       .arg(name, QLatin1String(event), raise));
        }
    }
}

} // namespace

QString CreateTableSql(const TTableDef& table, const QString& driverName)
{
    QStringList defs;
    // The server's hidden row key comes first. DbServer.cpp finds rows for blob reads and writes
    // by this key.
    if (!IsSqlite(driverName)) defs << engine::ServerRowKey + QStringLiteral(" BIGSERIAL PRIMARY KEY");
    for (const auto& c : table.Columns) defs << ColumnSql(c, driverName);
    // For example, a table T with columns a and b on SQLite gives "CREATE TABLE T (a ..., b ...)".
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.Name, defs.join(QStringLiteral(", ")));
}

QStringList CreateIndexSql(const TTableDef& table)
{
    QStringList out;
    // Index names carry the table name, so an index TID on tblGrid becomes tblGrid_TID. This keeps
    // same-named indexes of different tables apart.
    for (const auto& ix : table.Indexes)
        out << QStringLiteral("CREATE INDEX %1_%2 ON %1 (%3)")
                   .arg(table.Name, ix.Name, ix.Fields.join(QStringLiteral(", ")));
    return out;
}

bool CreateSchema(const QSqlDatabase& db)
{
    if (engine::IsServer(db)) {
        // Two programs opening a new database at once create it only once.
        engine::LockForTransaction(db, engine::SchemaLock);
        CreateServerOperators(db);
    }
    // Read once, before anything is created. It decides which tables are missing and, in
    // KeepHighestProjectId, whether the highest-id table already existed.
    const QStringList existing = db.tables();
    bool createdMain = false;
    for (const auto& t : Catalogue().Tables()) {
        // Case-insensitive because the server folds unquoted names such as tblMain to lower case.
        if (existing.contains(t.Name, Qt::CaseInsensitive)) continue;
        engine::ExecDirect(db, CreateTableSql(t, db.driverName()));
        for (const QString& s : CreateIndexSql(t)) engine::ExecDirect(db, s);
        // Grid blobs hardly compress; the server stores them as they are.
        if (engine::IsServer(db))
            for (const auto& c : t.Columns)
                if (c.Type == TColumnType::Blob)
                    engine::ExecDirect(db, QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET STORAGE EXTERNAL")
                                               .arg(t.Name, c.Name));
        // Only a newly created tblMain counts, so an existing database returns false even when
        // other tables were added.
        if (t.Name == QLatin1String("tblMain")) createdMain = true;
    }
    // These two run on every call, so databases made earlier also gain the unique index and the
    // highest-id table.
    CreateUniqueProjectIds(db);
    KeepHighestProjectId(db, existing);
    return createdMain;
}

QStringList ProgramFolders()
{
    const QString f = o4::ProgramDir();
    // The order is fixed: InsertTemplateProject reads folders[0] to folders[5] by position.
    return {f + "models/", f + "vegetation/", f + "overlay/", f + "image/", f + "snapshots/", f + "urban/"};
}

void InsertTemplateProject(const QSqlDatabase& db)
{
    const TCatalogue& cat = Catalogue();
    const QString base = o4::ProgramDir();
    const QStringList folders = ProgramFolders();
    // Creates each folder along with any missing parents; the result is not checked.
    for (const QString& f : folders) QDir().mkpath(f);

    // Every template row carries TID 0, which ties all the tables to the template project.
    engine::InsertRow(db, cat.Table("tblMain"), {
        {"TID", 0}, {"strName", "Template"}, {"intSurfaceSetTID", 0}, {"strUserName", ""}, {"strLockedID", ""},
        {"boolPublished", false}, {"strInfo", "Template for new projects"}, {"strBaseDir", base},
        {"strModelDir", folders[0]}, {"strVegetationDir", folders[1]}, {"strOverlayDir", folders[2]},
        {"strFileDir", folders[3]}, {"strSnapshotDir", folders[4]}, {"strUrbanDir", folders[5]},
        {"strSplashImage", ""}, {"boolIsTextured3DS", true}});

    engine::InsertRow(db, cat.Table("tblSurfaceSet"), {
        {"TID", 0}, {"strName", "Default"}, {"strVegetationDir", folders[1]}, {"strModelDir", folders[0]},
        {"strUrbanDir", folders[5]}, {"strOverlayDir", folders[2]}});

    const int n = TemplateGridSize;
    // With 257 points spaced 30 apart the world is 256 × 30 = 7680 on each side. The
    // georeference's bottom-right corner reuses this value.
    const double size = (n - 1) * TemplateGridSpacing;
    const TTemplateLandscape land = MakeTemplateLandscape(n);
    engine::InsertRow(db, cat.Table("tblGrid"), {
        {"TID", 0}, {"intNetSizeX", n}, {"intNetSizeY", n}, {"dblWorldSizeX", size}, {"dblWorldSizeY", size},
        {"dblWorldSampleX", TemplateGridSpacing}, {"dblWorldSampleY", TemplateGridSpacing},
        {"dblMaxHeight", land.MaxHeight}, {"dblMinHeight", land.MinHeight}, {"dblVerticalScale", 1.0},
        {"dblGeoRefTopLeftX", 0.0}, {"dblGeoRefTopLeftY", 0.0},
        {"dblGeoRefBottomRightX", size}, {"dblGeoRefBottomRightY", size},
        {"dblGridMeshSize", 1000.0}, {"dblGridMeshOffsetX", 0.0}, {"dblGridMeshOffsetY", 0.0},
        {"intPreviewMeshSize", 64}, {"blobLandscapeGrid", land.Blob}});

    // The render's own default air, stored as colours: light blues, with the
    // blue decaying fastest so that distance turns blue. A sun 40 degrees up
    // behind the default camera and the "Azure Blue" background light, so
    // that lit and shadowed slopes and tree crowns all read.
    engine::InsertRow(db, cat.Table("tblAtmosphere"), {
        {"TID", 0}, {"strName", "Default"}, {"lngSkyColor", 0xFFA382}, {"lngHorizonColor", 0xFFE3CC},
        {"lngFogColor", 0xFFF7F7}, {"dblAmbient", 0.35}, {"dblDiffuse", 0.92}, {"dblBlueing", 0.6},
        {"dblGlowing", 0.42}, {"dblGlowIntensity", 0.2}, {"dblShadowDepth", 0.5}, {"dblCeiling", 200.0},
        {"dblFloor", -100.0}, {"dblDistance", 250.0}, {"dblInfinity", 10000.0}, {"lngDecayColor", 0xFF8240},
        {"dblFogDensity", 0.1}, {"dblMistHeight", 0.7}, {"lngPrimaryLightColor", 0xECFFFF},
        {"lngSecondaryLightColor", 0xECFFFF}, {"dblLightAltitude", 50.0}, {"dblLightAzimuth", 220.0},
        {"dblSunSize", 1.0}, {"lngSkyDisplacement", -50}});

    // The cloud plane above the camera, inside the cloud editor's range.
    engine::InsertRow(db, cat.Table("tblCloud"), {
        {"TID", 0}, {"strName", "Default"}, {"boolDraw", true}, {"dblHeight", 72.0}, {"dblCover", 40.0},
        {"dblDensity", 50.0}, {"dblSize", 50.0}, {"lngCloudColor1", 0xFFFFFF}, {"lngCloudColor2", 0xB4A8A0},
        {"dblXOffset", 0.0}, {"dblYOffset", 0.0}, {"intFractalSeed", 1234}, {"intFractalPlane", 1}});

    engine::InsertRow(db, cat.Table("tblWater"), {
        {"TID", 0}, {"strName", "Default"}, {"dblWaveHeight", 0.5}, {"dblWaveLength", 10.0},
        {"dblWindDirection", 45.0}, {"intWaterSeed", 4321}, {"dblWaterFrequency", 0.1},
        {"dblWaterTurbulance", 0.5}, {"lngPrimaryColor", 0x804020}, {"lngSecondaryColor", 0xC08040},
        {"dblRoughness", 1.0}, {"dblSpecularity", 0.8}, {"dblShininess", 5.0}, {"dblEmission", 0.0}});

    // The surface count and next id of 3 match the three tblFractalLayer rows below, whose ids are
    // 0 to 2.
    engine::InsertRow(db, cat.Table("tblFractal"), {
        {"TID", 0}, {"intPrimarySeed", 12345}, {"intPrimaryFrequency", 23456}, {"intSecondarySeed", 34567},
        {"intSecondaryFrequency", 45678}, {"intFractalDepth", 5}, {"dblTreeLine", 0.6}, {"dblSnowLine", 0.85},
        {"dblBandEdgeFuzziness", 0.1}, {"dblBaseTerrainBias", 0.5}, {"intTerrainSurfaceCount", 3},
        {"intTerrainSurfaceNextID", 3}, {"strName", "Default"}});

    struct Surface { int id; const char* name; int primary, secondary; double roughness, specularity, shininess; };
    const Surface surfaces[] = {
        {0, "Tree Line", 0x206020, 0x308040, 1.0, 0.1, 0.5},
        {1, "Bare Ground", 0x306080, 0x405A70, 1.5, 0.1, 0.3},
        {2, "Snow Line", 0xFFFFFF, 0xF0E8E8, 0.5, 0.6, 2.0}};
    // Each surface row gets parent -1, with all altitude and slope limits switched off.
    for (const Surface& s : surfaces)
        engine::InsertRow(db, cat.Table("tblFractalLayer"), {
            {"TID", 0}, {"lngPrimaryColor", s.primary}, {"lngSecondaryColor", s.secondary},
            {"dblRoughness", s.roughness}, {"dblSpecularity", s.specularity}, {"dblShininess", s.shininess},
            {"dblEmission", 0.0}, {"intSurfaceID", s.id}, {"strSurfaceName", s.name}, {"intParentID", -1},
            {"dblCoverage", 1.0}, {"boolMaxAltitude", false}, {"boolMinAltitude", false},
            {"boolMaxSlope", false}, {"boolMinSlope", false}, {"dblMaxAltitudeValue", 1.0},
            {"dblMinAltitudeValue", 0.0}, {"dblMaxSlopeValue", 90.0}, {"dblMinSlopeValue", 0.0},
            {"dblMaxAltitudeEdge", 0.1}, {"dblMinAltitudeEdge", 0.1}, {"dblMaxSlopeEdge", 0.1},
            {"dblMinSlopeEdge", 0.1}, {"dblBumpiness", 0.5}});

    // The three plants shipped in the vegetation folder, so a new project can
    // use plants at once; the colours match their billboard pictures.
    struct Plant { int id; const char* name; const char* file; };
    const Plant plants[] = {{0, "Broad-leaved tree", "broadleaf"}, {1, "Conifer", "conifer"}, {2, "Bush", "bush"}};
    // One colour per lngColor00 to lngColor15 column of each plant row.
    const int colours[16] = {0x2A405C, 0x264A22, 0x2C703E, 0x3E9670, 0x3E5C7A, 0x1E22A8, 0x808080, 0x808080,
                             0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080};
    for (const Plant& p : plants) {
        QVariantMap row = {
            {"TID", 0}, {"intVegetationID", p.id}, {"strName", p.name},
            {"strNearTreeLS", QString::fromLatin1(p.file) + ".ls"},
            {"strMidFarTreeBitmap", QString::fromLatin1(p.file) + ".bmp"},
            {"dblHueVariability", 0.1}, {"dblBrightnessVariability", 0.1}, {"intCriticalHeight", 40}};
        // Keys are two-digit and zero-padded, so c = 3 gives "lngColor03".
        for (int c = 0; c < 16; ++c) row.insert(QString("lngColor%1").arg(c, 2, 10, QChar('0')), colours[c]);
        engine::InsertRow(db, cat.Table("tblVegetation"), row);
    }
    // Runs last, after the grid row holding the template landscape has been written.
    InsertTemplateLayers(db);
}

} // namespace o4db
