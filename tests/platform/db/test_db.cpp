// Project database: schema and template, id rules, cursors, filters, queries.
#include "common/IniFile.h"
#include "common/Paths.h"
#include "platform/db/DbBulk.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbEngine.h"
#include "platform/db/DbObjectIds.h"
#include "platform/db/DbSchema.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbSession.h"
#include "platform/db/TemplateLandscape.h"
#include "tests/support/BareTemplate.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtEndian>
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace o4db;

namespace {

// Appends and posts one tblMain row that uses the given id for both TID and intSurfaceSetTID and
// names it "Project <id>". Errors from Post reach the caller: a second call with the same id
// throws EDatabaseError while the unique index exists.
void AddProject(int tid)
{
    TffTable main("tblMain");
    main.Open();
    main.Append();
    main.FieldByName("TID").SetAsInteger(tid);
    main.FieldByName("intSurfaceSetTID").SetAsInteger(tid);
    main.FieldByName("strName").SetAsString(QStringLiteral("Project %1").arg(tid));
    main.Post();
}

// ASSERT_TRUE in a void helper returns only from this helper. A project that is missing fails the
// test, but the caller keeps running.
void DeleteProject(int tid)
{
    TffTable main("tblMain");
    main.Open();
    ASSERT_TRUE(main.Locate("TID", tid));
    main.Delete();
}

// Counts rows with a separate query rather than the cursor under test, so the result shows what
// was actually stored.
int CountRows(const QString& sql)
{
    TffQuery q(sql);
    q.Open();
    return q.RecordCount();
}

} // namespace

// Checks a fresh database. It must report Created, and the embedded engine must keep its file
// under the program folder with the alias stored relative to it. Each of the 15 catalogue tables
// must match its live columns in order. Every template table of project 0 must be fully filled.
TEST(DbSchema, FreshDatabaseHoldsCatalogueTablesAndTemplateProject)
{
    // The raw connection is only used to read each table's live column list through record().
    QSqlDatabase db = Session().Database().Connection();
    EXPECT_TRUE(Session().Database().Created());
    if (ConfiguredEngine() == TEngineKind::Embedded) {
        EXPECT_EQ(Session().Database().FileName(), o4::ProgramDir() + "db/orovale2.db");
        EXPECT_TRUE(QFileInfo::exists(o4::ProgramDir() + "db/orovale2.db"));
        o4::TIniFile ini(AliasStoreFileName());
        EXPECT_EQ(ini.ReadString("Aliases", "Orovale2", ""), "db") << "relative to the program folder";
    }

    ASSERT_EQ(Catalogue().Tables().size(), 15u);
    for (const TTableDef& t : Catalogue().Tables()) {
        // The server folds names to lower case and keeps a hidden row key.
        QStringList columns;
        // On a server connection the name is lowercased before it is looked up. Hidden columns are
        // skipped and each name goes through ResultColumnName, so the list compares with the
        // catalogue's spelling.
        const QSqlRecord rec = db.record(engine::IsServer(db) ? t.Name.toLower() : t.Name);
        for (int i = 0; i < rec.count(); ++i)
            if (!engine::IsHiddenColumn(db, rec.fieldName(i))) columns << engine::ResultColumnName(db, rec.fieldName(i));
        EXPECT_EQ(columns, t.ColumnNames()) << t.Name.toStdString();
    }
    // tblTerrainLayer exports 61 of its 65 columns, and the last export name is in lower case.
    EXPECT_EQ(Catalogue().Table("tblTerrainLayer").Columns.size(), 65u);
    EXPECT_EQ(Catalogue().Table("tblTerrainLayer").ExportColumns.size(), 61);
    EXPECT_EQ(Catalogue().Table("tblAtmosphere").ExportColumns.size(), 25u);
    EXPECT_EQ(Catalogue().Table("tblTerrainLayer").ExportColumns.last(), "dbllarge");

    // One complete row of project 0 in every one-row table: no column left null.
    for (const char* name : {"tblMain", "tblSurfaceSet", "tblGrid", "tblAtmosphere", "tblCloud", "tblWater", "tblFractal"}) {
        // Filtering on TID = 0 isolates the template row. Exactly one row must match, and every
        // one of its fields must be non-null.
        TffTable t(name);
        t.SetFilter("TID = 0");
        t.SetFiltered(true);
        t.Open();
        ASSERT_EQ(t.RecordCount(), 1) << name;
        for (int i = 0; i < t.FieldCount(); ++i)
            EXPECT_FALSE(t.Fields(i).IsNull()) << name << "." << t.Fields(i).FieldName().toStdString();
    }
    // Three surfaces of project 0 are read in surface order. The loop counter gives the expected
    // ids 0, 1, 2, and each surface must have parent -1.
    TffQuery surfaces("select intSurfaceID, intParentID from tblFractalLayer where TID = 0 order by intSurfaceID");
    surfaces.Open();
    ASSERT_EQ(surfaces.RecordCount(), 3);
    for (int id = 0; !surfaces.Eof(); surfaces.Next(), ++id) {
        EXPECT_EQ(surfaces.FieldByName("intSurfaceID").AsInteger(), id);
        EXPECT_EQ(surfaces.FieldByName("intParentID").AsInteger(), -1);
    }

    TffTable grid("tblGrid");
    grid.Open();
    EXPECT_EQ(grid.FieldByName("intNetSizeX").AsInteger(), 257);
    EXPECT_EQ(grid.FieldByName("dblWorldSampleY").AsFloat(), 30.0);
    EXPECT_EQ(grid.FieldByName("dblWorldSizeX").AsFloat(), 7680.0);
    const QByteArray blob = grid.FieldByName("blobLandscapeGrid").AsBytes();
    // The blob holds 9 bytes per grid point, so 257 × 257 × 9 = 594441 bytes.
    ASSERT_EQ(blob.size(), 257 * 257 * 9);
    // The template's landscape, every point with a height.
    const TTemplateLandscape land = MakeTemplateLandscape(257);
    EXPECT_EQ(blob, land.Blob);
    // The first and the last point each start with a little-endian double. Neither may be -1001.0.
    for (qsizetype at : {qsizetype(0), qsizetype(blob.size() - 9)})
        EXPECT_NE(qFromLittleEndian<double>(blob.constData() + at), -1001.0);
    EXPECT_EQ(grid.FieldByName("dblMinHeight").AsFloat(), land.MinHeight);
    EXPECT_EQ(grid.FieldByName("dblMaxHeight").AsFloat(), land.MaxHeight);

    TffTable main("tblMain");
    main.Open();
    // Each folder column must be an absolute path under the program folder, end in '/', and exist
    // as a folder on disk.
    for (const char* col : {"strModelDir", "strVegetationDir", "strOverlayDir", "strFileDir", "strSnapshotDir", "strUrbanDir"}) {
        const QString folder = main.FieldByName(col).AsString();
        EXPECT_TRUE(folder.startsWith(o4::ProgramDir()) && folder.endsWith('/')) << col;
        EXPECT_TRUE(QFileInfo(folder).isDir()) << col;
    }
    EXPECT_EQ(main.FieldByName("strBaseDir").AsString(), o4::ProgramDir());

    // The shipped plants, named as bare file names of the vegetation folder.
    TffQuery plants("select intVegetationID, strNearTreeLS, strMidFarTreeBitmap from tblVegetation where TID = 0 order by intVegetationID");
    plants.Open();
    ASSERT_EQ(plants.RecordCount(), 3);
    const char* names[] = {"broadleaf", "conifer", "bush"};
    for (int i = 0; !plants.Eof(); plants.Next(), ++i) {
        EXPECT_EQ(plants.FieldByName("strNearTreeLS").AsString(), QString(names[i]) + ".ls");
        EXPECT_EQ(plants.FieldByName("strMidFarTreeBitmap").AsString(), QString(names[i]) + ".bmp");
    }
}

// Closing the session and asking again reaches the existing database. Project 3 is still there, so
// the next id is 4, and Created is false because nothing new was made.
TEST(DbSchema, ReopeningKeepsTheDatabase)
{
    AddProject(3);
    Session().Close();
    EXPECT_EQ(NextProjectId(), 4);
    EXPECT_FALSE(Session().Database().Created());
}

// The session's connections close with every application object that goes,
// one after another; an application that outlives the sessions touches none
// of them as it goes.
TEST(DbSchema, SessionClosesWithEachApplicationAndOutlivesNone)
{
    // The helper program comes from the O4_DB_SESSION_EXIT build setting and is run once per mode
    // with the folder as its argument. Each run may take 120 s, and on a nonzero exit its stderr
    // is printed.
    const QString folder = o4::ProgramDir() + "exit/";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* mode : {"apps-in-turn", "app-outlives-sessions"}) {
        QProcess p;
        p.start(QStringLiteral(O4_DB_SESSION_EXIT), {QString::fromLatin1(mode), folder});
        ASSERT_TRUE(p.waitForFinished(120000)) << mode;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(p.exitCode(), 0) << mode << ": " << p.readAllStandardError().toStdString();
    }
}

// The id after the highest ever given: a deleted project's id never comes
// back, also after the database is opened again; a database made before
// that kept no such id starts after the highest id any row carries.
TEST(DbIds, NextProjectIdIsAfterTheHighestEverGiven)
{
    // Traced: empty gives 1; after ids 1 and 5 it gives 6. It stays 6 after deleting 5, after
    // reopening, and after deleting 1, because the highest id given is kept.
    EXPECT_EQ(NextProjectId(), 1);
    AddProject(1);
    AddProject(5);
    EXPECT_EQ(NextProjectId(), 6);
    DeleteProject(5);
    EXPECT_EQ(NextProjectId(), 6);
    Session().Close();
    EXPECT_EQ(NextProjectId(), 6);
    DeleteProject(1);
    EXPECT_EQ(NextProjectId(), 6);

    QSqlDatabase db = Session().Database().Connection();
    // A stray tblComments row with TID 8 is left behind, and the kept-highest table is dropped.
    // Now 9 can only come from scanning tables beyond tblMain, where no project is left.
    engine::ExecDirect(db, "insert into tblComments (TID, strTip) values (8, 'left of a deleted project')");
    engine::ExecDirect(db, "drop table " + HighestProjectIdTable);
    Session().Close();
    EXPECT_EQ(NextProjectId(), 9);
}

// A program that still shows a project another one deleted cannot add rows
// to it: the row is refused, saying the project is gone, and the next new
// project, whose id is never the deleted one's, inherits nothing.
TEST(DbIds, RowsForADeletedProjectAreRefused)
{
    for (int tid : {1, 2}) AddProject(tid);
    // A second connection opens its cursor before project 2 is deleted through the session. It
    // plays a program still showing the old project.
    TffDatabase other(DefaultAlias);
    TffTable layer("tblTerrainLayer", &other);
    layer.Open();
    DeleteProject(2);
    // Project 2 comes first, so the same cursor must still accept a row for project 1 after a
    // refused Post and Cancel.
    for (const int tid : {2, 1}) {
        SCOPED_TRACE(tid);
        layer.Append();
        layer.FieldByName("TID").SetAsInteger(tid);
        layer.FieldByName("intLayerID").SetAsInteger(1);
        if (tid == 2) {
            try {
                layer.Post();
                ADD_FAILURE() << "a row went to the deleted project";
            } catch (const EDatabaseError& e) {
                EXPECT_TRUE(e.Message().contains("deleted")) << e.Message().toStdString();
            }
            // Cancel drops the refused insert so that the next Append can begin on this cursor.
            layer.Cancel();
        } else {
            EXPECT_NO_THROW(layer.Post());
        }
    }
    other.Close();
    EXPECT_EQ(CountRows("select * from tblTerrainLayer where TID = 2"), 0);
    EXPECT_EQ(CountRows("select * from tblTerrainLayer where TID = 1"), 1);
    // Next id is 3: id 2 was given once and is not handed out again.
    EXPECT_EQ(NextProjectId(), 3);
}

namespace {

// New as the project manager runs it, on a connection of its own: the new
// tblMain row gets its id under the id lock, then the template's rows are
// copied, all in one transaction. Returns the new id.
int NewProjectFromTemplate(TffDatabase& db)
{
    // The guard rolls everything back if anything below throws before Commit, including the id
    // taken for the new row.
    TffTransaction transaction(db);
    TffTable main("tblMain", &db);
    main.SetIndexName("idxPrimary");
    // Fills strLockedID with an empty string on every new row before the insert handler runs.
    main.OnNewRecord = [](TDataSet& ds) { ds.FieldByName("strLockedID").SetAsString(""); };
    // Takes the id lock before reading the next id, so two connections cannot read the same id at
    // once. The handler posts the row itself, which means Append returns with the row already
    // stored.
    main.AfterInsert = [&db](TDataSet& ds) {
        LockProjectIds(db);
        const int n = NextProjectId(db);
        ds.FieldByName("TID").SetAsInteger(n);
        ds.FieldByName("intSurfaceSetTID").SetAsInteger(n);
        ds.FieldByName("strName").SetAsString(QStringLiteral("Project %1").arg(n));
        ds.Post();
    };
    main.Open();
    main.Last();
    main.Append();
    // A successful handler leaves the cursor browsing the posted row. Any other state means the
    // row was not stored, and throwing lets the guard roll back.
    if (main.State() != TDataSetState::dsBrowse) throw EDatabaseError("The new project row was not stored");
    const int n = main.FieldByName("TID").AsInteger();
    // tblGrid is copied first with FirstOnly set, taking only one template row. Each catalogue
    // copy step then copies with its own order and first-only flag; an empty condition selects
    // every row of project 0.
    CopyProjectRows("tblGrid", 0, n, {}, true, QString(), db);
    for (const TProjectCopyStep& step : ProjectCopySteps())
        CopyProjectRows(step.Table, 0, n, step.Order, step.FirstOnly, QString(), db);
    transaction.Commit();
    return n;
}

// Two programs, each on a connection of its own, run Step (with their number,
// 1 or 2) at the same moment, Rounds times; the ids the steps gave.
std::vector<int> RaceOfTwoPrograms(int rounds, const std::function<int(TffDatabase&, int)>& step)
{
    // Both threads wait at the barrier at the start of every round, so their steps begin together
    // each time.
    std::barrier start(2);
    // Guards ids and failures, which both threads append to.
    std::mutex m;
    std::vector<int> ids;
    QStringList failures;
    auto program = [&](int which) {
        // Each thread builds its own TffDatabase, giving the two programs separate connections.
        // Both set the same timeout, 30000, before their first round.
        TffDatabase db(DefaultAlias);
        db.SetTimeOut(30000);
        for (int i = 0; i < rounds; ++i) {
            start.arrive_and_wait();
            // A failing step is recorded instead of leaving the thread, where an uncaught
            // exception would end the process. The thread goes on to the next round, so the
            // barrier still gets two arrivals every round and the other thread never waits
            // forever.
            try {
                const int id = step(db, which);
                std::lock_guard lock(m);
                ids.push_back(id);
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                failures << QStringLiteral("program %1, round %2: %3").arg(which).arg(i).arg(e.what());
            }
        }
        db.Close();
    };
    std::thread a(program, 1), b(program, 2);
    a.join();
    b.join();
    // Failures are reported only after both threads have joined. The ids are returned even when
    // some steps failed.
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    return ids;
}

} // namespace

TEST(DbIds, TwoProgramsPressingNewAtOnceGetTheirOwnProjects)
{
    // The database and its template exist before the race; the template gets
    // a chloropleth class, so that every copied table has rows.
    engine::InsertRow(Session().Database().Connection(), Catalogue().Table("tblTerrainLayerChloro"),
                      {{"TID", 0}, {"intLayerID", 1}});
    // With 15 rounds and 2 programs, 30 projects are made. Distinct ids and 1 + 30 tblMain rows
    // show that no id was taken twice.
    const std::vector<int> ids = RaceOfTwoPrograms(15, [](TffDatabase& db, int) { return NewProjectFromTemplate(db); });
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(CountRows("select TID from tblMain"), 1 + int(ids.size()));

    // Every copied table must hold the same number of rows for each new project as for the
    // template. The template's count must be above zero, or the check would prove nothing.
    QStringList tables{"tblMain", "tblGrid"};
    for (const TProjectCopyStep& step : ProjectCopySteps()) tables << step.Table;
    for (const QString& table : tables) {
        const int rows = CountRows(QStringLiteral("select * from %1 where TID = 0").arg(table));
        EXPECT_GT(rows, 0) << table.toStdString();
        for (int n : ids)
            EXPECT_EQ(CountRows(QStringLiteral("select * from %1 where TID = %2").arg(table).arg(n)), rows)
                << table.toStdString() << " of project " << n;
    }
}

// The map and the plugins of two programs add objects to one project at the
// same moment, each on a connection of its own: every object its own id.
TEST(DbIds, TwoProgramsAddingObjectsAtOnceTakeTheirOwnIds)
{
    // Project 4 already has object 41, so ids taken from the project's highest start at 42.
    AddProject(4);
    engine::InsertRow(Session().Database().Connection(), Catalogue().Table("tblTerrainLayerPolygon"),
                      {{"TID", 4}, {"intLayerID", 1}, {"intPolygonID", 41}});
    constexpr int Rounds = 20;
    // A plugin passes the id it took last; the map none.
    const std::vector<int> ids = RaceOfTwoPrograms(Rounds, [](TffDatabase& db, int which) {
        // The fields passed are the project, then the layer and the polygon type set to the
        // program's number. Program 1 passes 0 as its last id and program 2 passes 41.
        return AppendObject({4, which, which, 0, 0, QString()}, which == 1 ? 0 : 41, db);
    });
    ASSERT_EQ(ids.size(), size_t(2 * Rounds));
    const std::set<int> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    // Forty distinct ids running from 42 to 41 + 40 = 81 can only be the whole range with none
    // skipped.
    EXPECT_EQ(*distinct.begin(), 42);
    EXPECT_EQ(*distinct.rbegin(), 41 + 2 * Rounds);
    EXPECT_EQ(CountRows("select * from tblTerrainLayerPolygon where TID = 4"), 1 + 2 * Rounds);
}

// A new object's id: one above the project's highest and the caller's last,
// 1 for a project's first; past the largest integer it is refused unwritten.
TEST(DbIds, ObjectIdsFollowTheProjectAndStopAtTheLargestInteger)
{
    for (int tid : {5, 6}) AddProject(tid);
    // Traced for project 5: 1, then 2, then max(highest 2, caller's 41) + 1 = 42. Project 6 starts
    // again at 1.
    EXPECT_EQ(AppendObject({5, 1, 0, 0, 0, QString()}), 1);
    EXPECT_EQ(AppendObject({5, 1, 0, 0, 0, QString()}), 2);
    EXPECT_EQ(AppendObject({5, 1, 0, 0, 0, QString()}, 41), 42);
    EXPECT_EQ(AppendObject({6, 2, 3, 0, 0, QStringLiteral("photo.jpg")}), 1) << "ids count per project";
    // The fields of project 6's object are layer 2, type 3 and the file name, with dblModelSize
    // left at 0.
    TffQuery q("select intLayerID, intPolygonType, strFile, dblModelSize from tblTerrainLayerPolygon where TID = 6");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 2);
    EXPECT_EQ(q.Fields(1).AsInteger(), 3);
    EXPECT_EQ(q.Fields(2).AsString(), "photo.jpg");
    EXPECT_EQ(q.Fields(3).AsFloat(), 0.0);
    q.Close();
    // A null QString file is stored as an empty string, so all three of project 5's objects match
    // strFile = ''.
    EXPECT_EQ(CountRows("select * from tblTerrainLayerPolygon where TID = 5 and strFile = ''"), 3);

    // A row holding 2147483647, the largest 32-bit integer, leaves no next id for project 5.
    // Project 6 hits the same limit through the caller's last id. Neither call writes: the counts
    // stay at 3 + 1 and 1.
    engine::InsertRow(Session().Database().Connection(), Catalogue().Table("tblTerrainLayerPolygon"),
                      {{"TID", 5}, {"intLayerID", 1}, {"intPolygonID", 2147483647}});
    EXPECT_THROW(AppendObject({5, 1, 0, 0, 0, QString()}), EObjectIdsUsedUp);
    EXPECT_THROW(AppendObject({6, 1, 0, 0, 0, QString()}, 2147483647), EObjectIdsUsedUp);
    EXPECT_EQ(CountRows("select * from tblTerrainLayerPolygon where TID = 5"), 4);
    EXPECT_EQ(CountRows("select * from tblTerrainLayerPolygon where TID = 6"), 1);
}

TEST(DbIds, ProjectIdsAreUniqueAndTwinsOfEarlierDatabasesStillOpen)
{
    AddProject(3);
    // A duplicate project id is refused by the unique index. LockProjectIds called outside a
    // transaction throws.
    EXPECT_THROW(AddProject(3), EDatabaseError);
    EXPECT_THROW(LockProjectIds(), EDatabaseError); // only inside a transaction

    // A database of an earlier version that holds twins opens without the index.
    {
        // Dropping the index through the live connection recreates a database of an earlier
        // version, and a twin of project 3 is added. Reopening must neither fail nor bring the
        // index back while twins exist.
        QSqlDatabase db = Session().Database().Connection();
        EXPECT_TRUE(engine::IndexExists(db, UniqueProjectIdIndex));
        engine::ExecDirect(db, "DROP INDEX " + UniqueProjectIdIndex);
        EXPECT_FALSE(engine::IndexExists(db, UniqueProjectIdIndex));
    }
    AddProject(3);
    Session().Close();
    EXPECT_NO_THROW(Session().Database().Open());
    EXPECT_FALSE(engine::IndexExists(Session().Database().Connection(), UniqueProjectIdIndex));
    EXPECT_EQ(CountRows("select * from tblMain where TID = 3"), 2);
    // The twins do not disturb the next id: the highest is 3, so 4 is next.
    EXPECT_EQ(NextProjectId(), 4);
}

TEST(DbIds, ChloroIdsNeverRepeatAndUpdateOneClass)
{
    for (int tid : {1, 2, 3}) AddProject(tid);
    TffTable chloro("tblTerrainLayerChloro");
    chloro.Open();
    QList<int> ids;
    for (int tid : {1, 2, 2}) {
        chloro.Append();
        chloro.FieldByName("TID").SetAsInteger(tid);
        chloro.FieldByName("intLayerID").SetAsInteger(4);
        chloro.FieldByName("lngChloroColor").SetAsInteger(0x00FF00);
        // intChloroID is set by the database, and writing it from the program throws even during
        // an insert. The real id is read back after Post.
        EXPECT_THROW(chloro.FieldByName("intChloroID").SetAsInteger(99), EDatabaseError);
        chloro.Post();
        ids << chloro.FieldByName("intChloroID").AsInteger();
    }
    // The highest id deleted is not handed out again.
    chloro.Last();
    // Last puts the cursor on the newest class, ids[2], before Delete. A later id above it shows
    // that a deleted highest id is not reused.
    chloro.Delete();
    chloro.Append();
    chloro.FieldByName("TID").SetAsInteger(3);
    chloro.Post();
    ids << chloro.FieldByName("intChloroID").AsInteger();
    EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), 4);
    EXPECT_GT(ids[3], ids[2]);

    // Traced: three green classes, one deleted, leaves 2; the update turns ids[0] to 255, leaving
    // 1 green. 0x00FF00 is 65280.
    TffQuery update("update tblTerrainLayerChloro set lngChloroColor = 255 where intChloroID = :varChloroID");
    update.ParamByName("varChloroID").SetAsInteger(ids[0]);
    update.ExecSQL();
    EXPECT_EQ(update.RowsAffected(), 1);
    EXPECT_EQ(CountRows("select * from tblTerrainLayerChloro where lngChloroColor = 255"), 1);
    EXPECT_EQ(CountRows("select * from tblTerrainLayerChloro where lngChloroColor = 65280"), 1);
}

TEST(DbCursor, DetailFollowsMasterAndNewRowsTakeItsKey)
{
    AddProject(7);
    TffTable main("tblMain");
    main.SetIndexName("idxPrimary");
    TffTable grid("tblGrid");
    grid.SetIndexName("idxPrimary");
    // Links grid to the current tblMain row through TID, both using idxPrimary, so grid shows only
    // that project's rows.
    grid.SetMasterSource(&main);
    grid.SetMasterFields("TID");
    main.Open();
    grid.Open();
    // tblMain starts on project 0, which has one grid row. After Last it is on project 7, which
    // has none. Field lookup ignores case, so "tid" finds TID.
    EXPECT_EQ(grid.RecordCount(), 1);
    main.Last();
    EXPECT_EQ(main.FieldByName("tid").AsInteger(), 7);
    EXPECT_TRUE(grid.IsEmpty());

    // An edit begun on the empty detail inserts a row of the master's project.
    grid.Edit();
    // Edit on an empty detail becomes an insert. Post fills TID from the master (7) and leaves
    // unset columns at their defaults.
    EXPECT_EQ(grid.State(), TDataSetState::dsInsert);
    grid.FieldByName("intNetSizeX").SetAsInteger(9);
    grid.Post();
    EXPECT_EQ(grid.FieldByName("TID").AsInteger(), 7);
    EXPECT_EQ(grid.FieldByName("dblVerticalScale").AsFloat(), 0.0); // unset: the default
    // Moving the master moves the detail: First shows the template's 257, Last shows project 7's
    // 9.
    main.First();
    EXPECT_EQ(grid.FieldByName("intNetSizeX").AsInteger(), 257);
    main.Last();
    EXPECT_EQ(grid.FieldByName("intNetSizeX").AsInteger(), 9);

    // Two-field link: vertices of the current object only; appended rows take both keys.
    TffTable polygon("tblTerrainLayerPolygon");
    TffTable vertex("tblTerrainLayerPolygonVertex");
    // Two master fields over idxSecondary: each Append takes TID and intPolygonID from the current
    // polygon, so the loop sets only vertex data. Polygon 1 gets 2 vertices and polygon 2 gets 3;
    // the master ends on polygon 2.
    vertex.SetIndexName("idxSecondary");
    vertex.SetMasterSource(&polygon);
    vertex.SetMasterFields("TID;intPolygonID");
    polygon.Open();
    vertex.Open();
    for (int pid : {1, 2}) {
        polygon.Append();
        polygon.FieldByName("TID").SetAsInteger(7);
        polygon.FieldByName("intPolygonID").SetAsInteger(pid);
        polygon.Post();
        for (int v = 0; v < pid + 1; ++v) {
            vertex.Append();
            vertex.FieldByName("intVertex").SetAsInteger(v);
            vertex.FieldByName("dblX").SetAsFloat(0.25 * v);
            vertex.Post();
        }
    }
    EXPECT_EQ(vertex.RecordCount(), 3);
    // Locate takes one value per field, in the order of the field list. A failed Locate leaves the
    // cursor where it was, on polygon 1.
    ASSERT_TRUE(polygon.Locate("TID;intPolygonID", {7, 1}));
    EXPECT_EQ(vertex.RecordCount(), 2);
    EXPECT_EQ(vertex.FieldByName("intPolygonID").AsInteger(), 1);
    EXPECT_EQ(CountRows("select * from tblTerrainLayerPolygonVertex where TID = 7 and intPolygonID = 2"), 3);
    EXPECT_FALSE(polygon.Locate("TID;intPolygonID", {7, 3}));
    EXPECT_EQ(polygon.FieldByName("intPolygonID").AsInteger(), 1);

    // Delete moves to a neighbouring row; cancel drops an edit.
    vertex.Last();
    vertex.Edit();
    vertex.FieldByName("dblX").SetAsFloat(9.0);
    vertex.Cancel();
    EXPECT_EQ(vertex.FieldByName("dblX").AsFloat(), 0.25);
    vertex.Delete();
    EXPECT_EQ(vertex.RecordCount(), 1);
    EXPECT_EQ(vertex.FieldByName("intVertex").AsInteger(), 0);
    EXPECT_EQ(CountRows("select * from tblTerrainLayerPolygonVertex where TID = 7"), 4);
}

TEST(DbCursor, NavigationEventsAndDefaults)
{
    AddProject(2);
    AddProject(4);
    TffTable main("tblMain");
    main.SetIndexName("idxPrimary");
    QStringList events;
    // The events list records handler order. AfterInsert posts the row itself, so Append returns
    // with the new row stored.
    main.OnNewRecord = [&](TDataSet& ds) { events << "new"; ds.FieldByName("strLockedID").SetAsString(""); };
    main.AfterInsert = [&](TDataSet& ds) {
        events << "afterinsert";
        const int n = NextProjectId();
        ds.FieldByName("TID").SetAsInteger(n);
        ds.FieldByName("intSurfaceSetTID").SetAsInteger(n);
        ds.Post();
    };
    main.Open();
    std::vector<int> tids;
    for (main.First(); !main.Eof(); main.Next()) tids.push_back(main.FieldByName("TID").AsInteger());
    // Rows come in idxPrimary order 0, 2, 4. A further Next at the end stays at Eof without
    // throwing.
    EXPECT_EQ(tids, (std::vector<int>{0, 2, 4}));
    main.Next();
    EXPECT_TRUE(main.Eof());
    main.Append();
    EXPECT_EQ(events, (QStringList{"new", "afterinsert"}));
    // The next id after 0, 2 and 4 is 5, and it is the fourth row, so RecNo counts from 1.
    EXPECT_EQ(main.FieldByName("TID").AsInteger(), 5);
    EXPECT_EQ(main.RecNo(), 4);
    // Columns the program never set hold defaults, not null: false for the Boolean and an empty
    // string for the text.
    EXPECT_FALSE(main.FieldByName("boolPublished").AsBoolean());
    EXPECT_EQ(main.FieldByName("strInfo").Value(), QVariant(QString("")));

    // Columns an insert leaves unset take their defaults, and "= true" finds Booleans.
    TffTable layer("tblTerrainLayer");
    layer.Open();
    layer.Append();
    layer.FieldByName("TID").SetAsInteger(5);
    layer.FieldByName("intLayerType").SetAsInteger(3);
    layer.FieldByName("boolDrawModel").SetAsBoolean(true);
    layer.Post();
    for (const char* col : {"boolShowLayer", "intHitSize", "dblModelWidthRatio", "strImage"}) {
        EXPECT_FALSE(layer.FieldByName(col).IsNull()) << col;
        // Each default read as a string is "False", "" or "0", chosen by the column's prefix.
        EXPECT_EQ(layer.FieldByName(col).AsString(), QString(col).startsWith("bool") ? "False" : (QString(col).startsWith("str") ? "" : "0")) << col;
    }
    // "= true" in plain SQL must match the Boolean column that Post stored.
    EXPECT_EQ(CountRows("select * from tblTerrainLayer where boolDrawModel = true and strImage = ''"), 1);
    // After Post the cursor is browsing, so writing a field throws. An unknown field name throws
    // at lookup.
    EXPECT_THROW(layer.FieldByName("intLayerType").SetAsInteger(1), EDatabaseError); // not in edit mode
    EXPECT_THROW(layer.FieldByName("nosuch"), EDatabaseError);
}

TEST(DbCursor, FiltersAreValidatedComparisons)
{
    o4test::UseBareTemplate(); // counts every layer row of the database
    for (int tid : {1, 2}) AddProject(tid);
    TffTable layer("tblTerrainLayer");
    layer.Open();
    // Traced: types 0, 3, 3, 6 go to project 1 and 9 to project 2. Line widths are 0, 1.5, 1.5, 3,
    // 4.5, so ">= 1.5" gives 4, and only the two type-3 rows draw.
    for (int type : {0, 3, 3, 6, 9}) {
        layer.Append();
        layer.FieldByName("TID").SetAsInteger(type == 9 ? 2 : 1);
        layer.FieldByName("intLayerType").SetAsInteger(type);
        layer.FieldByName("boolDrawLayer").SetAsBoolean(type == 3);
        layer.FieldByName("dblLineWidth").SetAsFloat(type * 0.5);
        layer.Post();
    }
    const struct { const char* filter; int rows; } ok[] = {
        {"TID = 1", 4}, {"intLayerType = 3 or intLayerType = 6", 3}, {"TID = 1 and intLayerType <> 3", 2},
        {"boolDrawLayer = true", 2}, {"boolDrawLayer = FALSE and TID = 1", 2}, {"dblLineWidth >= 1.5", 4},
        {"(intLayerType = 0 or intLayerType = 9) and TID = 2", 1}, {"intLayerType < -1", 0}, {"", 5}};
    for (const auto& c : ok) {
        layer.SetFilter(c.filter);
        layer.SetFiltered(true);
        // Each filter is checked with filtering on and then off, and all 5 rows must come back
        // every time.
        EXPECT_EQ(layer.RecordCount(), c.rows) << c.filter;
        layer.SetFiltered(false);
        EXPECT_EQ(layer.RecordCount(), 5);
    }
    for (const char* bad : {"TID = 1; drop table tblMain", "TID = 1 or 1 = 1", "strLayerName = 'x'",
                            "TID = (select max(TID) from tblMain)", "TID = 1 --", "nosuch = 1", "TID = 0x10",
                            "TID = 1 or", "TID", "TID == 1", "TID = 1) or (1", "blobLandscapeGrid = 1"}) {
        // Every text here must throw at SetFilter itself, before any statement is built from it.
        EXPECT_THROW(layer.SetFilter(bad), EDatabaseError) << bad;
    }
    layer.SetFiltered(true);
    // The last accepted filter was "", and none of the refused texts replaced it. The three
    // tblMain rows show the drop never ran.
    EXPECT_EQ(layer.Filter(), QString(""));
    EXPECT_EQ(CountRows("select * from tblMain"), 3);
}

TEST(DbQuery, NamedParametersCarryAnyText)
{
    // The text holds quotes, a comma, a semicolon and "--", which would break a statement built by
    // pasting text in.
    const QString name = QStringLiteral("O'Brien's \"Hill\", north; -- not a comment");
    TffQuery insert;
    insert.SQLAdd("insert into tblVegetation (TID, intVegetationID, strName)");
    insert.SQLAdd("values (:varTID, :varID, :varName)");
    // The two SQLAdd lines together give three parameters. Parameter lookup ignores case, so
    // "vartid" finds varTID.
    ASSERT_EQ(insert.ParamCount(), 3);
    insert.ParamByName("vartid").SetAsInteger(3);
    insert.ParamByName("varID").SetAsInteger(1);
    insert.ParamByName("varName").SetAsString(name);
    insert.ExecSQL();

    TffQuery select("select * from tblVegetation where TID = :varTID and strName = :varName and strName <> ''");
    select.ParamByName("varTID").SetAsInteger(3);
    select.ParamByName("varName").SetAsString(name);
    select.Open();
    ASSERT_EQ(select.RecordCount(), 1);
    EXPECT_EQ(select.FieldByName("strName").AsString(), name);
    // Fields(1) is intVegetationID in the select * order. Rows of a query cannot be edited.
    EXPECT_EQ(select.Fields(1).AsInteger(), 1);
    EXPECT_THROW(select.Edit(), EDatabaseError);

    TffQuery unset("select * from tblVegetation where TID = :varTID");
    // Opening with a parameter left unbound throws, and so does asking for a name the statement
    // lacks.
    EXPECT_THROW(unset.Open(), EDatabaseError);
    EXPECT_THROW(unset.ParamByName("varNope"), EDatabaseError);

    TffQuery del("delete from tblVegetation where TID = ");
    // AppendId adds the integer to the statement text, completing the where clause, and exactly
    // one row goes.
    del.AppendId(3);
    del.ExecSQL();
    EXPECT_EQ(del.RowsAffected(), 1);

    // One parameter used twice binds both places.
    TffQuery twice("select * from tblMain where TID = :varTID or intSurfaceSetTID = :varTID");
    // A name used twice counts as one parameter, and one value binds both places. Only template
    // row 0 matches.
    ASSERT_EQ(twice.ParamCount(), 1);
    twice.ParamByName("varTID").SetAsInteger(0);
    twice.Open();
    EXPECT_EQ(twice.RecordCount(), 1);

    TffQuery max("select max(TID) as maxTID from tblMain");
    max.Open();
    // The alias maxTID is found as MAXTID. Only project 0 exists, so the maximum is 0.
    EXPECT_EQ(max.FieldByName("MAXTID").AsInteger(), 0);
}

TEST(DbQuery, RefusedStatementRaisesEngineMessage)
{
    TffQuery q("insert into tblMissing (TID) values (1)");
    try {
        q.ExecSQL();
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        // The engine's message must name the missing table, in whatever case the engine reports
        // it.
        EXPECT_TRUE(e.Message().contains("tblMissing", Qt::CaseInsensitive)) << e.Message().toStdString();
    }
    // A required column cleared by the program is refused, not stored.
    TffTable main("tblMain");
    main.Open();
    main.Edit();
    // Clear makes the required column null. The refused Post keeps the cursor in dsEdit, so Cancel
    // can still drop the edit and the stored value stays 0.
    main.FieldByName("intSurfaceSetTID").Clear();
    EXPECT_THROW(main.Post(), EDatabaseError);
    EXPECT_EQ(main.State(), TDataSetState::dsEdit);
    main.Cancel();
    EXPECT_EQ(CountRows("select * from tblMain where intSurfaceSetTID = 0"), 1);
}

TEST(DbBlob, ReplaceAndReadBackLargeBlob)
{
    // Below the size the server sends in slices, exactly at it, and past it
    // by part of a slice.
    for (const qsizetype size : {qsizetype(3 * 1024 * 1024 + 7), qsizetype(4 * 1024 * 1024),
                                 qsizetype(9 * 1024 * 1024 + 123)}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, '\0');
        // Seeding the generator with the size gives each size its own repeatable content.
        QRandomGenerator rng{quint32(size)};
        for (char& c : bytes) c = char(rng.bounded(256));
        {
            TffTable grid("tblGrid");
            grid.Open();
            grid.Edit();
            QBuffer source(&bytes);
            source.open(QIODevice::ReadOnly);
            grid.FieldByName("blobLandscapeGrid").LoadFromStream(source);
            grid.Post();
            EXPECT_EQ(grid.FieldByName("blobLandscapeGrid").AsBytes().size(), bytes.size());
        }
        TffTable grid("tblGrid");
        grid.Open();
        // Reads the blob as a stream and compares the whole content, checking the path that reads
        // without going through AsBytes.
        auto stream = grid.FieldByName("blobLandscapeGrid").CreateBlobStream();
        EXPECT_EQ(stream->readAll(), bytes);
        // An edit of another column leaves the blob alone.
        grid.Edit();
        grid.FieldByName("dblMaxHeight").SetAsFloat(55.5);
        grid.Post();
        // Refresh reads the row again from the database, so both checks below see stored values.
        grid.Refresh();
        EXPECT_EQ(grid.FieldByName("dblMaxHeight").AsFloat(), 55.5);
        EXPECT_EQ(grid.FieldByName("blobLandscapeGrid").AsBytes(), bytes);
    }
}

// Large values are read straight from the engine's blob; what the column holds
// otherwise (text, nothing) reads as through a query.
TEST(DbBlob, LargeValuesOfEveryStoredKindReadAsStored)
{
    if (ConfiguredEngine() != TEngineKind::Embedded) GTEST_SKIP() << "the server keeps no text in a blob column";
    QSqlDatabase db = Session().Database().Connection();
    // Each character takes two bytes in UTF-8, so the expected bytes are 2 × (2 MiB + 3) = 4 MiB +
    // 6.
    const QString text = QString(2 * 1024 * 1024 + 3, QChar(u'\u00e9'));
    struct TCase {
        const char* Name;
        QVariant Stored;
        QByteArray Expected;
        bool Null;
    };
    QByteArray bytes(2 * 1024 * 1024 + 11, '\0');
    // Each byte is i × 7 + i / 4096, cut to a char, so neighbouring 4096-byte blocks differ.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
    const TCase cases[] = {{"blob", QVariant(bytes), bytes, false},
                           {"text", QVariant(text), text.toUtf8(), false},
                           {"null", QVariant(), QByteArray(), true}};
    for (const TCase& c : cases) {
        {
            QSqlQuery q(db);
            // A plain QSqlQuery bypasses the cursor's conversions, so the column really holds a
            // blob, text or null as bound.
            ASSERT_TRUE(q.prepare(QStringLiteral("update tblGrid set blobLandscapeGrid = ?")));
            q.addBindValue(c.Stored);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        TffTable grid("tblGrid");
        grid.Open();
        ASSERT_FALSE(grid.IsEmpty());
        TField& field = grid.FieldByName("blobLandscapeGrid");
        // Text reads back as its UTF-8 bytes. Null reads as IsNull with an empty byte array.
        EXPECT_EQ(field.IsNull(), c.Null) << c.Name;
        EXPECT_EQ(field.AsBytes(), c.Expected) << c.Name;
    }
}

TEST(DbTransaction, GuardRollsBackUnlessCommitted)
{
    {
        // The guard leaves without Commit, which rolls back project 8 and its highest-id record
        // too, so the next id is 1 again.
        TffTransaction t;
        AddProject(8);
    }
    EXPECT_EQ(NextProjectId(), 1);
    {
        TffTransaction t;
        AddProject(8);
        t.Commit();
    }
    EXPECT_EQ(NextProjectId(), 9);
}

TEST(DbBulk, InsertConvertsLikeACursorAndSavepointsUndoOnePart)
{
    // 300 x's followed by one character that takes two UTF-16 units.
    const QString longName = QString(300, 'x') + QString::fromUtf16(u"\U0001F600");
    {
        TffTransaction t;
        {
            TffInsert insert("tblVegetation", {"TID", "intVegetationID", "strName", "lngColor00"});
            insert.Exec({4, 1, longName, 7});
            // The savepoint starts after row 1. Leaving the block without Release undoes only row
            // 2, the one passed true for lngColor00.
            TffSavepoint part(Session().Database(), "part");
            insert.Exec({4, 2, QStringLiteral("kept?"), true});
            // Leaving without Release undoes the part only.
        }
        {
            TffSavepoint part(Session().Database(), "part");
            TffInsert insert("tblVegetation", {"TID", "intVegetationID", "strName"});
            // 254 y's and a two-unit character make 256 units. A cut at 255 would split the
            // character, so the whole character is dropped.
            insert.Exec({4, 3, QString(254, 'y') + QString::fromUtf16(u"\U0001F600")});
            part.Release();
        }
        {
            TffInsert insert("tblTerrainLayerPolygonVertex", {"TID", "intPolygonID", "intVertex", "dblX"});
            // For 1000 rows, polygon i/10 runs 0 to 99 and vertex i%10 runs 0 to 9. The intVertex
            // sum is 100 × 45 = 4500 and the largest x is 999/1000 = 0.999.
            for (int i = 0; i < 1000; ++i) insert.Exec({4, i / 10, i % 10, i / 1000.0});
        }
        // Column lists are checked at construction: an unknown column throws, and so does the
        // autoincrement id intAtmosphereID.
        EXPECT_THROW(TffInsert("tblVegetation", {"intNoSuchColumn"}), EDatabaseError);
        EXPECT_THROW(TffInsert("tblAtmosphere", {"intAtmosphereID"}), EDatabaseError);
        TffInsert insert("tblVegetation", {"TID", "intVegetationID"});
        // Too few values throws, and so does 2^40, which does not fit the integer column. Neither
        // call stops the transaction from committing the rows already inserted.
        EXPECT_THROW(insert.Exec({4}), EDatabaseError);
        EXPECT_THROW(insert.Exec({4, qint64(1) << 40}), EDatabaseError);
        t.Commit();
    }
    // A savepoint outside a transaction throws.
    EXPECT_THROW(TffSavepoint(Session().Database(), "none"), EDatabaseError) << "only inside a transaction";
    TffTable veg("tblVegetation");
    veg.SetFilter("TID = 4");
    veg.SetFiltered(true);
    veg.Open();
    // Rows 1 and 3 remain; row 2 went with the undone savepoint.
    ASSERT_EQ(veg.RecordCount(), 2);
    EXPECT_EQ(veg.FieldByName("strName").AsString(), QString(255, 'x')) << "cut to the column's 255 characters";
    EXPECT_EQ(veg.FieldByName("lngColor00").AsInteger(), 7);
    EXPECT_EQ(veg.FieldByName("lngColor01").AsInteger(), 0) << "unlisted columns take their defaults";
    veg.Next();
    EXPECT_EQ(veg.FieldByName("intVegetationID").AsInteger(), 3);
    EXPECT_EQ(veg.FieldByName("strName").AsString(), QString(254, 'y')) << "never half a character";
    // A cursor cuts the same way.
    veg.Edit();
    veg.FieldByName("strName").SetAsString(longName);
    veg.Post();
    EXPECT_EQ(veg.FieldByName("strName").AsString().size(), 255);
    TffQuery v("select count(*) as n, sum(intVertex) as s, max(dblX) as x from tblTerrainLayerPolygonVertex where TID = 4");
    v.Open();
    EXPECT_EQ(v.FieldByName("n").AsInteger(), 1000);
    EXPECT_EQ(v.FieldByName("s").AsInteger(), 4500);
    EXPECT_DOUBLE_EQ(v.FieldByName("x").AsFloat(), 0.999);
}

TEST(DbCopy, CopyFieldsSkipsAutoIncAndExceptions)
{
    TffTable source("tblAtmosphere");
    source.Open();
    TffTable dest("tblAtmosphere");
    dest.Open();
    dest.Append();
    // Copies the source's current row into the pending insert, except TID. The autoincrement id is
    // left for the database to set.
    CopyFields(source, dest, {"TID"});
    // Project 6 is added before the row naming it is posted.
    AddProject(6);
    dest.FieldByName("TID").SetAsInteger(6);
    dest.Post();
    EXPECT_NE(dest.FieldByName("intAtmosphereID").AsInteger(), source.FieldByName("intAtmosphereID").AsInteger());
    EXPECT_EQ(dest.FieldByName("lngSkyColor").AsInteger(), 0xFFA382);
    EXPECT_EQ(dest.FieldByName("strName").AsString(), source.FieldByName("strName").AsString());
}

TEST(DbCopy, ProjectRowsAreCopiedInsideTheEngineInOrder)
{
    // Classes of project 1 made out of their layer order; each has a colour to tell it by.
    AddProject(1);
    TffTable chloro("tblTerrainLayerChloro");
    chloro.Open();
    // Classes are made in layer order 3, 1, 2, 1 with colours 30, 10, 20, 11.
    for (const auto& [layer, colour] : std::vector<std::pair<int, int>>{{3, 30}, {1, 10}, {2, 20}, {1, 11}}) {
        chloro.Append();
        chloro.FieldByName("TID").SetAsInteger(1);
        chloro.FieldByName("intLayerID").SetAsInteger(layer);
        chloro.FieldByName("lngChloroColor").SetAsInteger(colour);
        chloro.Post();
    }
    struct TCase {
        QStringList Order;
        bool FirstOnly;
        QString Condition;
        QList<int> Colours; // of the copies, in the order they were made
    };
    // Traced: ordered by layer gives 10, 11, 20, 30, with the two layer-1 rows in made order. No
    // order keeps made order, and first-only keeps 30. Colour above 10, ordered by layer,
    // first-only gives 11. A condition nothing meets copies none.
    const TCase cases[] = {
        {{"intLayerID"}, false, {}, {10, 11, 20, 30}},
        {{}, false, {}, {30, 10, 20, 11}},
        {{}, true, {}, {30}},
        {{"intLayerID"}, true, "lngChloroColor > 10", {11}},
        {{}, false, "lngChloroColor > 99", {}},
    };
    // Each case copies to a fresh target, 11 to 15, so copies of different cases never mix.
    int target = 10;
    for (const TCase& c : cases) {
        ++target;
        EXPECT_EQ(CopyProjectRows("tblTerrainLayerChloro", 1, target, c.Order, c.FirstOnly, c.Condition),
                  int(c.Colours.size()));
        TffTable copies("tblTerrainLayerChloro");
        copies.SetFilter(QStringLiteral("TID = %1").arg(target));
        copies.SetFiltered(true);
        copies.Open(); // in the order the rows were made
        QList<int> colours;
        for (; !copies.Eof(); copies.Next()) {
            colours << copies.FieldByName("lngChloroColor").AsInteger();
            // The autoincrement id is the database's, never the source's.
            EXPECT_EQ(CountRows(QStringLiteral("select * from tblTerrainLayerChloro where intChloroID = %1")
                                    .arg(copies.FieldByName("intChloroID").AsInteger())),
                      1);
        }
        EXPECT_EQ(colours, c.Colours) << c.Order.join(',').toStdString() << c.FirstOnly << c.Condition.toStdString();
    }
    EXPECT_EQ(CountRows("select * from tblTerrainLayerChloro where TID = 1"), 4) << "the source is kept";
    // Order names come from the catalogue, never as text into the statement.
    EXPECT_THROW(CopyProjectRows("tblWater", 1, 2, {"intLayerID; delete from tblMain"}), EDatabaseError);
}

TEST(DbAlias, StoredFolderIsUsedAndAMissingOneIsAnError)
{
    // Listing aliases on an empty alias store returns nothing and must not create any alias.
    EXPECT_TRUE(AliasNames().isEmpty()); // listing adds nothing
    const QString other = o4::ProgramDir() + "elsewhere";
    ASSERT_TRUE(QDir().mkpath(other));
    // The session opens with the alias stored first. NextProjectId then makes its database in that
    // folder and returns 1.
    ASSERT_TRUE(AddAlias("Orovale2", other));
    ASSERT_TRUE(AddAlias("Spare", o4::ProgramDir() + "gone"));
    EXPECT_EQ(AliasNames(), (QStringList{"Orovale2", "Spare"}));
    EXPECT_EQ(NextProjectId(), 1);
    if (ConfiguredEngine() == TEngineKind::Embedded) {
        // The server engine's database is where its settings say.
        EXPECT_TRUE(QFileInfo::exists(other + "/orovale2.db"));
        // The default db folder was never created.
        EXPECT_FALSE(QFileInfo::exists(o4::ProgramDir() + "db"));
        TffDatabase spare("Spare");
        // An alias pointing to a folder that does not exist fails on Open rather than making the
        // folder.
        EXPECT_THROW(spare.Open(), EDatabaseError);
    }
    TffDatabase unknown("Nowhere");
    // An alias name that was never stored fails on Open.
    EXPECT_THROW(unknown.Open(), EDatabaseError);
    EXPECT_TRUE(DeleteAlias("Spare"));
    // After DeleteAlias the name has no path; AliasPath returns an empty string.
    EXPECT_EQ(AliasPath("Spare"), QString());
}
