// Project manager: new, duplicate, delete, SQLite export and import.
#include "app/mainwindow/o4main.h"
#include "app/store/FailureCause.h"
#include "app/store/ProjectFileImport.h"
#include "app/store/SQLiteFile.h"
#include "app/store/dlgo4importproj.h"
#include "app/store/o3projectmain.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/BareTemplate.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/ControlNames.h"
#include "tests/support/DbFaults.h"
#include "tests/support/DbRows.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FocusShown.h"
#include "tests/support/TabRound.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>

using o4db::TffQuery;
using o4db::TffTable;
using o4ui::TScriptedUi;

namespace {

// The tables whose rows belong to one project through its TID column. Tests walk this list to
// compare a copy with its source, to prove a delete removed every row, and to prove a failed step
// left every row in place. tblSnapshot and tblComments are in it although New copies neither, so
// loops that check copies treat those two apart.
const QStringList ProjectTables = {"tblMain", "tblSurfaceSet", "tblGrid", "tblTerrainLayer", "tblTerrainLayerPolygon",
                                   "tblTerrainLayerPolygonVertex", "tblTerrainLayerChloro", "tblVegetation",
                                   "tblAtmosphere", "tblCloud", "tblWater", "tblFractal", "tblFractalLayer",
                                   "tblSnapshot", "tblComments"};

// Number of rows one project has in one table, read through the application's query class. The
// table name is spliced into the SQL text, so only names from this file go in; the id is added
// through AppendId. A project with no rows in the table gives 0.
int Count(const QString& table, int tid) {
    TffQuery q(QStringLiteral("select count(*) as n from %1 where TID = ").arg(table));
    q.AppendId(tid);
    q.Open();
    return q.FieldByName("n").AsInteger();
}

using o4test::Value;

using o4test::Exec;

using o4test::Insert;

// Layers, objects, vertices and chloropleth classes for a project.
void AddTerrain(int tid, int layers = 2) {
    // Each layer l gets one object numbered 10 + l with three vertices and one class. The default
    // of two layers thus gives 2 layers, 2 objects, 6 vertices and 2 classes, the counts later
    // tests check, and the duplicate test looks for object 12 of layer 2.
    for (int l = 1; l <= layers; ++l) {
        // boolDrawLayer is true for layer 1 only, which the export test reads back as "-1,0".
        // dblLarge of 12.5 * l gives 12.5 and 25.0, the values copies and imports are checked
        // against. intHitSize 4 differs from the 8 an imported layer is expected to get, so the
        // two can be told apart.
        Insert("tblTerrainLayer", {{"TID", tid}, {"intLayerID", l}, {"intLayerType", 9}, {"intLayerOrder", l},
                                   {"strLayerName", QString("Layer %1").arg(l)}, {"boolDrawLayer", l == 1},
                                   {"dblLarge", 12.5 * l}, {"intHitSize", 4}, {"boolShowLayer", true}});
        Insert("tblTerrainLayerPolygon", {{"TID", tid}, {"intLayerID", l}, {"intPolygonID", 10 + l},
                                          {"intPolygonType", 1}, {"strInfoText", "road"}});
        for (int v = 0; v < 3; ++v)
            Insert("tblTerrainLayerPolygonVertex", {{"TID", tid}, {"intLayerID", l}, {"intPolygonID", 10 + l},
                                                    {"intVertex", v}, {"dblX", 0.1 * v}, {"dblY", 0.2 * v}});
        // No intChloroID is passed; the duplicate and import tests compare only whatever ids the
        // rows end up with. The colour grows with the layer number, so each class has its own
        // value.
        Insert("tblTerrainLayerChloro", {{"TID", tid}, {"intLayerID", l}, {"lngChloroColor", 0x102030 * l},
                                         {"strChloroText", QString("Class %1").arg(l)}});
    }
}

// One connection to an SQLite file for checks and for making damaged files.
class TFile {
public:
    // The file is opened by SQLite itself, outside the application's database classes, so a test
    // can inspect an exported file or damage one before an import. sqlite3_open creates the file
    // when it is missing.
    explicit TFile(const QString& name) { sqlite3_open(QFile::encodeName(name).constData(), &m_db); }
    // Tests keep a TFile inside its own block so this connection is closed before the application
    // exports to or imports from the same file.
    ~TFile() { sqlite3_close(m_db); }
    void Exec(const QString& sql) {
        char* err = nullptr;
        // sqlite3_exec runs every statement in the text, so one call may hold several. A failing
        // statement is a non-fatal gtest failure that carries SQLite's message and the statement,
        // and the test goes on.
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql.toStdString();
        // sqlite3_free accepts a null pointer, so the success path needs no check before freeing.
        sqlite3_free(err);
    }
    // Rows of a query, each value as text ("NULL" for null, "blob:<bytes>" for a blob).
    std::vector<QStringList> Rows(const QString& sql) {
        std::vector<QStringList> rows;
        sqlite3_stmt* st = nullptr;
        // A statement that cannot be prepared becomes a test failure and yields no rows, so
        // callers that index into the result must check for emptiness first or go through One.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db) << " in " << sql.toStdString();
            return rows;
        }
        // Rows are collected until sqlite3_step no longer returns a row.
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL: row << "NULL"; break;
                // A blob is reported by its size only, for example "blob:54" for a grid of 2 x 3
                // points at 9 bytes each, so checks never depend on the bytes themselves.
                case SQLITE_BLOB: row << QString("blob:%1").arg(sqlite3_column_bytes(st, i)); break;
                // Integers and reals come out as SQLite renders them as text, so a real stored
                // from 0.35 reads "0.35" and the integer -1 reads "-1".
                default: row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    QString One(const QString& sql) {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].isEmpty() ? QString("<none>") : rows[0][0];
    }

private:
    // Null until the constructor's open; sqlite3_close accepts a null handle.
    sqlite3* m_db = nullptr;
};

// Fixture that builds, for each test, the main window with its database cursors, the import
// dialog, and the project manager dialog working on the main window's project cursor. Tests call
// the manager's button handlers directly and answer its questions and pickers through a scripted
// UI.
class Projects : public ::testing::Test {
protected:
    void SetUp() override {
        o4test::UseBareTemplate(); // layer and object counts of the template and its copies
        // The main window comes first. Its ffTblMain is the cursor the tests move and read while
        // the manager acts on the current project.
        Main = std::make_unique<TFO4Main>(QStringList{});
        // A fatal failure in SetUp keeps gtest from running the test body, so no test runs against
        // a database that failed to open.
        ASSERT_FALSE(Main->DatabaseFailed);
        Import = std::make_unique<Tdlgo4ImportProject>();
        Dlg = std::make_unique<TFo3Project>();
        // The manager gets the import dialog as a plain pointer while the fixture keeps ownership.
        // That is why RunImport can tick this same dialog's boxes before the manager shows it.
        Dlg->ImportDialog = Import.get();
        // FormShow reads the project list. Tests call it again after changing the database so they
        // start from a fresh list.
        Dlg->FormShow();
    }
    void TearDown() override {
        // Destruction runs in reverse order of creation: the manager, which points at the import
        // dialog, goes before it, and the main window goes last.
        Dlg.reset();
        Import.reset();
        Main.reset();
    }
    // TID of the main cursor's current row, the project that New, Duplicate, Delete and Import act
    // on.
    int CurrentTID() const { return Main->ffTblMain->FieldByName("TID").AsInteger(); }
    // Locate moves the main cursor. An ASSERT in a void helper returns from the helper only, so
    // the test body goes on after a failed Select.
    void Select(int tid) { ASSERT_TRUE(Main->ffTblMain->Locate("TID", tid)) << tid; }
    // New with a Yes answer; returns the new project's id.
    int NewProject() {
        // Queued answers meet the questions in order. The scripted UI lives only until this helper
        // returns, so the Yes can meet only this click's question.
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonNewClick();
        // The cursor's id after the click: the new project's id when creation works, the source's
        // when it fails. FailedCopyLeavesNoHalfProject expects 0 from that case.
        return CurrentTID();
    }
    // The rename goes through Edit and Post on the main cursor, the path the inspector's edits
    // take, so column limits apply: a name over 64 characters is stored cut to 64.
    void Rename(int tid, const QString& name) {
        Select(tid);
        Main->ffTblMain->Edit();
        Main->ffTblMain->FieldByName("strName").SetAsString(name);
        Main->ffTblMain->Post();
    }
    // Files for export and import are kept in the test program's directory.
    QString FileName(const char* name) const { return o4test::ProgramDir() + name; }

    std::unique_ptr<TFO4Main> Main;
    std::unique_ptr<Tdlgo4ImportProject> Import;
    std::unique_ptr<TFo3Project> Dlg;
};

// ---------------------------------------------------------------------------

TEST_F(Projects, AppendedMainRowGetsDefaultsAndNextId) {
    // A row with TID 5 is written directly and the cursor refreshed, so the append must take the
    // next id from the table, 5 + 1 = 6. The locked id given here must not carry over to the new
    // row.
    Insert("tblMain", {{"TID", 5}, {"strName", "Five"}, {"strLockedID", "x"}});
    Main->ffTblMain->Refresh();
    Main->ffTblMain->Append();
    TffTable& m = *Main->ffTblMain;
    EXPECT_EQ(m.State(), o4db::TDataSetState::dsBrowse) << "the new row is posted by its insert event";
    EXPECT_EQ(m.FieldByName("TID").AsInteger(), 6);
    EXPECT_EQ(m.FieldByName("intSurfaceSetTID").AsInteger(), 6);
    EXPECT_EQ(m.FieldByName("strName").AsString(), "Project 6");
    // The default directories are the program directory itself and five subfolders of it.
    const QString f = o4::ProgramDir();
    EXPECT_EQ(m.FieldByName("strBaseDir").AsString(), f);
    EXPECT_EQ(m.FieldByName("strVegetationDir").AsString(), f + "vegetation/");
    EXPECT_EQ(m.FieldByName("strOverlayDir").AsString(), f + "overlay/");
    EXPECT_EQ(m.FieldByName("strModelDir").AsString(), f + "models/");
    EXPECT_EQ(m.FieldByName("strFileDir").AsString(), f + "image/");
    EXPECT_EQ(m.FieldByName("strSnapshotDir").AsString(), f + "snapshots/");
    // Read from the table itself, so this checks what was posted and not the cursor's buffer.
    EXPECT_EQ(Value("select strLockedID from tblMain where TID = 6").toString(), "");
}

TEST_F(Projects, FailingInsertEventIsReportedAndTheInsertGoesOn) {
    o4::TErrorReportRecorder rec;
    // ffQryMaxTID is the query the append's insert event reads the next id from. Pointed at a
    // table that does not exist, that event fails.
    Main->ffQryMaxTID->SetSQL("select max(TID) as maxTID from tblNoSuchTable");
    Main->ffTblMain->Append();
    // The failure is reported under its code, and the append is left open in insert state instead
    // of being aborted.
    EXPECT_TRUE(rec.Has("E1180"));
    EXPECT_EQ(Main->ffTblMain->State(), o4db::TDataSetState::dsInsert);
    // Cancel drops the unposted row so TearDown finds the cursor in browse state.
    Main->ffTblMain->Cancel();
}

TEST_F(Projects, AfterScrollKeepsSurfaceSetOnTheProject) {
    // The surface set cursor follows the main cursor to the project's own surface set. This is
    // checked on the template and on the new project.
    const int n = NewProject();
    Select(0);
    EXPECT_EQ(Main->ffTblSurfaceSet->FieldByName("TID").AsInteger(), 0);
    Select(n);
    EXPECT_EQ(Main->ffTblSurfaceSet->FieldByName("TID").AsInteger(), n);
}

TEST_F(Projects, NewCopiesTheTemplateIntoEveryTableButSnapshotsAndComments) {
    // The template, TID 0, gets terrain, a snapshot and a comment, so the count comparison below
    // covers every kind of table.
    AddTerrain(0);
    Insert("tblSnapshot", {{"TID", 0}, {"strFilename", "a.bmp"}});
    Insert("tblComments", {{"TID", 0}, {"strTip", "tip"}});
    EXPECT_EQ(NewProject(), 1);
    EXPECT_EQ(NewProject(), 2);
    // With project 2 current, New still copies from the template and takes the next free id, 3.
    // That is why every table is compared with TID 0 and not with TID 2.
    Select(2);
    const int n = NewProject();
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(Dlg->ProjectChanged);
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), "Project 3");
    for (const QString& t : ProjectTables) {
        // The template's snapshots and comments stay behind; every other table holds as many rows
        // for the new project as for the template.
        if (t == "tblSnapshot" || t == "tblComments") EXPECT_EQ(Count(t, 3), 0) << t.toStdString();
        else EXPECT_EQ(Count(t, 3), Count(t, 0)) << t.toStdString();
    }
    // The copy points at its own surface set, not at the template's.
    EXPECT_EQ(Value("select intSurfaceSetTID from tblMain where TID = 3").toInt(), 3);
    EXPECT_EQ(Value("select strInfo from tblMain where TID = 3").toString(), "Template for new projects");
    // boolIsTextured3DS is expected to start at 0 in the copy, whatever the template holds.
    EXPECT_EQ(Value("select boolIsTextured3DS from tblMain where TID = 3").toInt(), 0) << "not copied";
    // The grid blob holds 9 bytes per point: 257 x 257 = 66049 points give 594441 bytes.
    EXPECT_EQ(Value("select length(blobLandscapeGrid) from tblGrid where TID = 3").toInt(), 257 * 257 * 9);
    EXPECT_EQ(Value("select intPreviewMeshSize from tblGrid where TID = 3").toInt(), 64);
    // Column names in the SQL text are matched without regard to case, so dbllarge reads dblLarge.
    // The value 25.0 is layer 2's 12.5 x 2 from AddTerrain.
    EXPECT_EQ(Value("select dbllarge from tblTerrainLayer where TID = 3 and intLayerID = 2").toDouble(), 25.0);
    // The list shows the new project selected.
    const int row = Dlg->wwDBGridProject->currentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(Dlg->wwDBGridProject->item(row, 0)->text(), "3");
    EXPECT_EQ(Dlg->wwDBGridProject->item(row, 1)->text(), "Project 3");
    EXPECT_EQ(Dlg->wwDBGridProject->rowCount(), 4);
}

TEST_F(Projects, AnsweringNoCreatesNothing) {
    // Two No answers for two questions: New asks first, Duplicate second.
    TScriptedUi ui;
    ui.Answer(o4ui::mrNo);
    ui.Answer(o4ui::mrNo);
    Dlg->ButtonNewClick();
    Dlg->ButtonDuplicateClick();
    // With both refused, no project 1 exists and nothing counts as a project change.
    EXPECT_EQ(Count("tblMain", 1), 0);
    EXPECT_FALSE(Dlg->ProjectChanged);
    ASSERT_EQ(ui.Requests.size(), 2u);
    // New's question names no project. Duplicate's names the current one with its id, here the
    // template.
    EXPECT_EQ(ui.Requests[0].Text, "This action will create a new project.  Are you sure?");
    EXPECT_EQ(ui.Requests[0].Type, o4ui::TMsgDlgType::mtWarning);
    EXPECT_EQ(ui.Requests[1].Text,
              "This action will create a copy of the current project \"Template\" (ID 0).  Are you sure?");
}

TEST_F(Projects, DuplicateNamesAndCopiesObjectsWithNewChloroIds) {
    // The first project takes id 1, so hills is 2 and its first copy is 3.
    NewProject();
    const int hills = NewProject();
    Rename(hills, "Hills");
    AddTerrain(hills);
    // No answer is queued, yet the test expects Duplicate to go ahead all the same.
    TScriptedUi ui;
    Dlg->ButtonDuplicateClick();
    const int copy = CurrentTID();
    EXPECT_EQ(copy, hills + 1);
    // A copy is named after its source plus ".<new id>": project 2 copied to id 3 gives Hills.3.
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), QString("Hills.%1").arg(copy));
    // The cursor is now on the copy, so this click copies the copy and the marks add up:
    // Hills.3.4.
    Dlg->ButtonDuplicateClick();
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), QString("Hills.%1.%2").arg(copy).arg(copy + 1));

    // Layers, objects, vertices and classes all come over, each table with as many rows as the
    // source has.
    for (const char* t : {"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex",
                          "tblTerrainLayerChloro"})
        EXPECT_EQ(Count(t, copy), Count(t, hills)) << t;
    // Vertices keep their object and layer ids: object 12 of layer 2 has its three vertices in the
    // copy.
    EXPECT_EQ(Value(QString("select count(*) from tblTerrainLayerPolygonVertex where TID = %1 and intPolygonID = 12 "
                            "and intLayerID = 2")
                        .arg(copy))
                  .toInt(),
              3);
    // New class ids, never shared with the source.
    const int shared = Value(QString("select count(*) from tblTerrainLayerChloro a, tblTerrainLayerChloro b "
                                     "where a.TID = %1 and b.TID = %2 and a.intChloroID = b.intChloroID")
                                 .arg(hills)
                                 .arg(copy))
                           .toInt();
    EXPECT_EQ(shared, 0);
    // Recolouring the copy's lowest class id must leave the source untouched. That holds only if
    // the id belongs to the copy alone.
    const int copied = Value(QString("select min(intChloroID) from tblTerrainLayerChloro where TID = %1").arg(copy)).toInt();
    Exec(QString("update tblTerrainLayerChloro set lngChloroColor = 7 where intChloroID = %1").arg(copied));
    EXPECT_EQ(Value(QString("select count(*) from tblTerrainLayerChloro where TID = %1 and lngChloroColor = 7").arg(hills))
                  .toInt(),
              0);
}

TEST_F(Projects, DuplicateOfTheTemplateIsNamedLikeNew) {
    // One project exists, so copying the template gives id 2, named the way New names a project
    // rather than after the template.
    NewProject();
    Select(0);
    TScriptedUi ui;
    Dlg->ButtonDuplicateClick();
    EXPECT_EQ(CurrentTID(), 2);
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), "Project 2");
}

TEST_F(Projects, CopyWithoutGridRowCopiesTheRestAndShortBlobIsPadded) {
    const int a = NewProject();
    // The new project's grid row is removed directly and the grid cursor refreshed, so the
    // duplicate finds no grid row to copy.
    Exec(QString("delete from tblGrid where TID = %1").arg(a));
    Main->ffTblGrid->Refresh();
    Select(a);
    TScriptedUi ui;
    Dlg->ButtonDuplicateClick();
    const int b = CurrentTID();
    // The copy gets no grid row, and the other tables come over with the template's counts: three
    // plants, three fractal layers and one water row.
    EXPECT_EQ(Count("tblGrid", b), 0);
    EXPECT_EQ(Count("tblVegetation", b), 3);
    EXPECT_EQ(Count("tblFractalLayer", b), 3);
    EXPECT_EQ(Count("tblWater", b), 1);

    // A blob shorter than its sizes is padded with zero bytes.
    Insert("tblGrid", {{"TID", a}, {"intNetSizeX", 3}, {"intNetSizeY", 2}, {"blobLandscapeGrid", QByteArray(9, 'x')}});
    Select(a);
    Dlg->ButtonDuplicateClick();
    // A query of its own reads the stored copy, the project the cursor moved to.
    TffQuery q(QString("select blobLandscapeGrid from tblGrid where TID = %1").arg(CurrentTID()));
    q.Open();
    EXPECT_EQ(q.Fields(0).AsBytes(), QByteArray(9, 'x') + QByteArray(45, '\0'));
}

TEST_F(Projects, FailedCopyLeavesNoHalfProject) {
    AddTerrain(0);
    // Every insert into tblWater is made to fail, so New breaks off partway through its copy.
    // Tables copied earlier may already hold rows by then.
    o4test::RefuseStatements("refuse_water", "before", "insert", "tblWater", "refused");
    o4::TErrorReportRecorder rec;
    // The failure is reported under its code, and the cursor returns to the template, whose id
    // NewProject then returns.
    EXPECT_EQ(NewProject(), 0) << "the cursor is back on the source";
    EXPECT_TRUE(rec.Has("E1176"));
    EXPECT_FALSE(Dlg->ProjectChanged);
    // No table keeps a row of project 1, and the main and grid cursors each hold one record again.
    for (const QString& t : ProjectTables) EXPECT_EQ(Count(t, 1), 0) << t.toStdString();
    EXPECT_EQ(Main->ffTblMain->RecordCount(), 1);
    EXPECT_EQ(Main->ffTblGrid->RecordCount(), 1);
    // Once inserts into tblWater work again, New takes id 1, because the failed copy used up no
    // id. After a real delete the id is not given again, as the next tests show.
    o4test::DropRefusal("refuse_water", "tblWater");
    EXPECT_EQ(NewProject(), 1) << "the id is free again";
}

TEST_F(Projects, DeleteRefusesTheTemplateAndAsksFirst) {
    const int n = NewProject();
    // The template is current when Delete is clicked; FormShow reads the list again first.
    Select(0);
    Dlg->FormShow();
    {
        TScriptedUi ui;
        Dlg->ButtonDeleteClick();
        ASSERT_EQ(ui.Requests.size(), 1u);
        // For the template, Delete only informs, with an OK button, and asks nothing.
        EXPECT_EQ(ui.Requests[0].Text, "Cannot delete this project, it is used as a template for new projects");
        EXPECT_EQ(ui.Requests[0].Buttons, o4ui::mbOK);
    }
    EXPECT_EQ(Count("tblMain", 0), 1);
    Select(n);
    {
        TScriptedUi ui;
        // For any other project Delete asks, naming the project and its id; answering No keeps it.
        ui.Answer(o4ui::mrNo);
        Dlg->ButtonDeleteClick();
        ASSERT_EQ(ui.Requests.size(), 1u);
        EXPECT_EQ(ui.Requests[0].Text,
                  QString("This action will delete the current project \"Project %1\" (ID %1).  Are you sure?").arg(n));
        EXPECT_EQ(ui.Requests[0].Type, o4ui::TMsgDlgType::mtWarning);
    }
    EXPECT_EQ(Count("tblMain", n), 1);
    EXPECT_FALSE(Dlg->ProjectChanged);
}

TEST_F(Projects, DeleteRemovesTheProjectFromEveryTable) {
    // Projects 1 to 5 are made. Project 5 gets terrain, a snapshot and a comment, and project 4 a
    // snapshot, so the delete must reach every table and stop at the project's own rows.
    for (int i = 0; i < 5; ++i) NewProject();
    Select(5);
    AddTerrain(5);
    Insert("tblSnapshot", {{"TID", 5}, {"strFilename", "a.bmp"}});
    Insert("tblComments", {{"TID", 5}, {"strTip", "tip"}});
    Insert("tblSnapshot", {{"TID", 4}, {"strFilename", "b.bmp"}});
    // Selected again after the direct inserts, right before the click.
    Select(5);
    TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    Dlg->ButtonDeleteClick();
    EXPECT_TRUE(Dlg->ProjectChanged);
    for (const QString& t : ProjectTables) EXPECT_EQ(Count(t, 5), 0) << t.toStdString();
    EXPECT_EQ(Count("tblSnapshot", 4), 1) << "other projects keep their rows";
    EXPECT_EQ(Count("tblMain", 4), 1);
    EXPECT_EQ(CurrentTID(), 4) << "the cursor moves to a neighbour";
    // The deleted 5 is not reused, unlike the id a failed copy left free in
    // FailedCopyLeavesNoHalfProject.
    EXPECT_EQ(NewProject(), 6) << "a deleted project's id is never given again";
}

TEST_F(Projects, FailedDeleteKeepsTheWholeProject) {
    const int n = NewProject();
    AddTerrain(n);
    Dlg->FormShow();
    // Deleting the main row is made to fail. The test expects the whole delete to be undone: every
    // table but snapshots and comments still holds rows of the project, the cursor stays on it,
    // and nothing counts as a change.
    o4test::RefuseStatements("keep_main", "before", "delete", "tblMain", "refused");
    o4::TErrorReportRecorder rec;
    Select(n);
    TScriptedUi ui;
    ui.Answer(o4ui::mrYes);
    Dlg->ButtonDeleteClick();
    EXPECT_FALSE(Dlg->ProjectChanged);
    EXPECT_EQ(CurrentTID(), n);
    for (const QString& t : ProjectTables) {
        // Snapshots and comments are left out because New gives a project none.
        if (t != "tblSnapshot" && t != "tblComments") {
            EXPECT_GT(Count(t, n), 0) << t.toStdString();
        }
    }
}

TEST_F(Projects, ListAndInspectorWorkOnTheMainCursor) {
    NewProject();
    NewProject();
    // The title, column headers and navigator tooltips are those the dialog sets.
    EXPECT_EQ(Dlg->windowTitle(), "Orovale IV");
    EXPECT_EQ(Dlg->wwDBGridProject->horizontalHeaderItem(0)->text(), "ID");
    EXPECT_EQ(Dlg->wwDBGridProject->horizontalHeaderItem(1)->text(), "Name");
    EXPECT_EQ(Dlg->NavFirst->toolTip(), "Move to first record");
    EXPECT_EQ(Dlg->NavLast->toolTip(), "Move to last record");
    ASSERT_EQ(Dlg->wwDBGridProject->rowCount(), 3);
    // Row 1 of the list, in id order, is project 1. Choosing one of its cells moves the main
    // cursor there and fills the inspector.
    Dlg->wwDBGridProject->setCurrentCell(1, 1);
    EXPECT_EQ(CurrentTID(), 1);
    EXPECT_EQ(Dlg->InspectorEdit("TID")->text(), "1");
    EXPECT_TRUE(Dlg->InspectorEdit("TID")->isReadOnly());
    QLineEdit* name = Dlg->InspectorEdit("strName");
    name->setText("Valley");
    // A line edit saves on editingFinished: the stored name and the list's cell both change.
    emit name->editingFinished();
    EXPECT_EQ(Value("select strName from tblMain where TID = 1").toString(), "Valley");
    EXPECT_EQ(Dlg->wwDBGridProject->item(1, 1)->text(), "Valley");
    QCheckBox* tex = Dlg->InspectorCheck("boolIsTextured3DS");
    ASSERT_NE(tex, nullptr);
    // The check box saves on its click and stores 1.
    tex->click();
    EXPECT_EQ(Value("select boolIsTextured3DS from tblMain where TID = 1").toInt(), 1);
    // Navigator index 0 goes to the first project. From there, indexes 2 and 3 lead to projects 1
    // and 2, and the inspector follows.
    Dlg->NavigatorClick(0);
    EXPECT_EQ(CurrentTID(), 0);
    Dlg->NavigatorClick(2);
    EXPECT_EQ(CurrentTID(), 1);
    Dlg->NavigatorClick(3);
    EXPECT_EQ(CurrentTID(), 2);
    EXPECT_EQ(Dlg->InspectorEdit("strName")->text(), "Project 2");
    // Showing again starts without a change; an edit alone is no project change.
    Dlg->FormShow();
    EXPECT_FALSE(Dlg->ProjectChanged);
}

// A long name takes one line of the list, cut at its end, as a short one does.
// The list's row of a project, -1 when it shows none.
int RowOfProject(const QTableWidget* grid, int tid) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text().toInt() == tid) return r;
    return -1;
}

// However a row is highlighted (a click, keys, a screen reader's row
// selection or a cell's toggle action) its project becomes the current one,
// also a project another program made after the cursor had read its rows;
// Delete then names that project and deletes it, no other.
TEST_F(Projects, TheHighlightedProjectIsTheOneActedOn) {
    // One way of choosing a row: a name for the trace, and an action given the list and the row to
    // choose.
    struct TCase {
        const char* Way;
        std::function<void(QTableWidget*, int)> Choose;
    };
    const TCase cases[] = {
        {"click",
         [](QTableWidget* g, int row) {
             // A left click in the middle of the row's name cell, in the viewport's coordinates.
             QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
         }},
        {"keys",
         [](QTableWidget* g, int) {
             // Presses Down from the current row. The row argument goes unused because the loop
             // asserts that the current row sits right above the target.
             g->setFocus();
             QTest::keyClick(g, Qt::Key_Down);
         }},
        {"row selection", [](QTableWidget* g, int row) {
             // Selects the row through Qt's accessibility table interface, as a screen reader
             // would.
             QAccessible::queryAccessibleInterface(g)->tableInterface()->selectRow(row);
         }},
        {"toggle action", [](QTableWidget* g, int row) {
             // The name cell's accessibility interface. The ASSERT inside the lambda returns from
             // the lambda only.
             QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(g)->tableInterface()->cellAt(row, 1);
             ASSERT_TRUE(cell && cell->actionInterface());
             cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
    };
    QTableWidget* grid = Dlg->wwDBGridProject;
    // Each way runs on a fresh project n, with another program adding project n + 1 that the
    // dialog has not read. Showing the window must bring it in as the last row, right below the
    // current one.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Way);
        const int n = NewProject();
        const int other = n + 1;
        o4test::TOtherProgram program;
        program.Exec(QString("insert into tblMain (TID, intSurfaceSetTID, strName) values (%1, %1, 'Elsewhere')")
                         .arg(other));
        Dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dlg.get()));
        const int row = RowOfProject(grid, other);
        ASSERT_EQ(row, grid->rowCount() - 1) << "the list shows what the database holds";
        ASSERT_EQ(grid->currentRow(), row - 1);
        c.Choose(grid, row);
        QApplication::processEvents(); // a screen reader's request is followed as the events come
        // After the choice, the cursor, the inspector and the list agree on the new project, and
        // exactly one row is selected.
        EXPECT_EQ(CurrentTID(), other);
        EXPECT_EQ(Dlg->InspectorEdit("TID")->text().toInt(), other);
        EXPECT_EQ(Dlg->InspectorEdit("strName")->text(), "Elsewhere");
        EXPECT_EQ(grid->currentRow(), row);
        EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
        {
            TScriptedUi ui;
            ui.Answer(o4ui::mrYes);
            // Delete's question names the chosen project, and the delete removes only that
            // project.
            Dlg->ButtonDeleteClick();
            ASSERT_FALSE(ui.Requests.empty());
            EXPECT_EQ(ui.Requests[0].Text,
                      QString("This action will delete the current project \"Elsewhere\" (ID %1).  Are you sure?")
                          .arg(other));
        }
        EXPECT_EQ(Count("tblMain", other), 0);
        EXPECT_EQ(Count("tblMain", n), 1) << "the project highlighted before is kept";
        Dlg->hide();
    }
}

// A project another program removed is said so where it is met, by a click
// on its row or by an action on it as the current project, and the list is
// read again; nothing is done to another project in its place.
TEST_F(Projects, AProjectAnotherProgramRemovedIsSaidAndNothingElseIsTouched) {
    // Two projects are made, and the last, m, stays current. Another program adds project gone,
    // FormShow reads it into the list, and then it is removed behind the list's back.
    const int n = NewProject();
    const int m = NewProject();
    const int gone = m + 1;
    o4test::TOtherProgram program;
    program.Exec(QString("insert into tblMain (TID, intSurfaceSetTID, strName) values (%1, %1, 'Gone')").arg(gone));
    Dlg->FormShow();
    QTableWidget* grid = Dlg->wwDBGridProject;
    ASSERT_NE(RowOfProject(grid, gone), -1);
    program.Exec(QString("delete from tblMain where TID = %1").arg(gone));
    // The text the dialog is expected to show when a project has vanished from the database.
    const auto said = [](const QString& name, int tid) {
        return QString("The project \"%1\" (ID %2) is no longer in the database; the list is read again.").arg(name).arg(tid);
    };
    {
        TScriptedUi ui;
        // Choosing the vanished project's row brings one message; the list is read again without
        // it, and the cursor stays on m.
        grid->setCurrentCell(RowOfProject(grid, gone), 1);
        ASSERT_EQ(ui.Requests.size(), 1u);
        EXPECT_EQ(ui.Requests[0].Text, said("Gone", gone));
    }
    EXPECT_EQ(RowOfProject(grid, gone), -1) << "read again";
    EXPECT_EQ(CurrentTID(), m);
    EXPECT_EQ(grid->item(grid->currentRow(), 0)->text().toInt(), m);

    // Removed while it is the current project: Delete and Duplicate say so
    // and ask nothing; the list then shows the current project that is there.
    const auto counts = [&](int tid) {
        std::vector<int> out;
        for (const QString& t : ProjectTables) out.push_back(Count(t, tid));
        return out;
    };
    // Project n's counts before the two actions, compared at the end to show that neither action
    // fell on n instead.
    const std::vector<int> kept = counts(n);
    for (const char* action : {"Delete", "Duplicate"}) {
        SCOPED_TRACE(action);
        // Delete works on m, which is still current; Duplicate works on a project made for it.
        // FormShow reads the list while the project exists, and then the other program removes it.
        const int current = QString(action) == "Delete" ? m : NewProject();
        Dlg->FormShow();
        program.Exec(QString("delete from tblMain where TID = %1").arg(current));
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        if (QString(action) == "Delete") Dlg->ButtonDeleteClick();
        else Dlg->ButtonDuplicateClick();
        // Only the message shows, without the usual question, and no copy appears under the next
        // id.
        ASSERT_EQ(ui.Requests.size(), 1u) << ui.Texts().join(" | ").toStdString();
        EXPECT_EQ(ui.Requests[0].Text, said(QString("Project %1").arg(current), current));
        EXPECT_EQ(RowOfProject(grid, current), -1);
        EXPECT_EQ(Count("tblMain", current + 1), 0) << "nothing copied";
        // After the list is read again, its current row and the cursor name the same project.
        EXPECT_EQ(grid->item(grid->currentRow(), 0)->text().toInt(), CurrentTID());
    }
    EXPECT_EQ(counts(n), kept) << "no other project deleted in its place";
}

// Next reaches a project another program made since the list was read.
TEST_F(Projects, NextReachesAProjectAnotherProgramMade) {
    const int n = NewProject();
    Dlg->FormShow();
    o4test::TOtherProgram program;
    program.Exec(QString("insert into tblMain (TID, intSurfaceSetTID, strName) values (%1, %1, 'Elsewhere')").arg(n + 1));
    // A real click on the Next button rather than a call of its handler, so the path a user takes
    // is covered.
    QTest::mouseClick(Dlg->NavNext, Qt::LeftButton);
    EXPECT_EQ(CurrentTID(), n + 1);
    EXPECT_EQ(Dlg->wwDBGridProject->currentRow(), RowOfProject(Dlg->wwDBGridProject, n + 1));
    EXPECT_NE(RowOfProject(Dlg->wwDBGridProject, n + 1), -1);
}

// Projects another program added or removed show, or go, when the window is
// activated; the current project stays current.
TEST_F(Projects, ActivationShowsTheProjectsAnotherProgramChanged) {
    const int n = NewProject();
    Dlg->show();
    o4test::TOtherProgram program;
    // First another program adds project n + 1, then removes it. Each time the window is
    // deactivated and activated again.
    for (const bool added : {true, false}) {
        program.Exec(added ? QString("insert into tblMain (TID, intSurfaceSetTID, strName) values (%1, %1, 'Elsewhere')")
                                 .arg(n + 1)
                           : QString("delete from tblMain where TID = %1").arg(n + 1));
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(Dlg.get());
        // The row shows exactly when the project exists, while the cursor and the current row stay
        // on n.
        EXPECT_EQ(RowOfProject(Dlg->wwDBGridProject, n + 1) != -1, added);
        EXPECT_EQ(CurrentTID(), n);
        EXPECT_EQ(Dlg->wwDBGridProject->currentRow(), RowOfProject(Dlg->wwDBGridProject, n));
    }
    Dlg->hide();
}

// A name typed for a project another program removed is refused: the box
// says so with the cause, and the name stays in its field to try again.
TEST_F(Projects, ARefusedEditIsSaidAndStaysInItsField) {
    const int n = NewProject();
    o4test::TOtherProgram program;
    // Another program removes the project while the inspector still shows it, so saving the typed
    // name must fail.
    program.Exec(QString("delete from tblMain where TID = %1").arg(n));
    QLineEdit* name = Dlg->InspectorEdit("strName");
    name->selectAll();
    QTest::keyClicks(name, "Renamed");
    TScriptedUi ui;
    // Return ends the edit and starts the save, whose error box is expected to name the project
    // and carry the database's cause.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(ui.Texts(o4ui::TMsgDlgType::mtError).size(), 1) << ui.Texts().join(" | ").toStdString();
    const QString box = ui.Texts(o4ui::TMsgDlgType::mtError)[0];
    EXPECT_TRUE(box.startsWith(QString("The change to the project \"Project %1\" (ID %1) could not be saved").arg(n)))
        << box.toStdString();
    EXPECT_TRUE(box.contains("Record changed or deleted by another user")) << box.toStdString();
    // The typed text stays in the field after the failure, so the user can try again.
    EXPECT_EQ(name->text(), "Renamed");
}

TEST_F(Projects, ListShowsEachNameOnOneLine) {
    const int shortName = NewProject();
    const int longName = NewProject();
    Rename(shortName, "Hills");
    // A name of non-ASCII letters, quotes and a percent sign, which the column cuts to 64
    // characters.
    Rename(longName, QString::fromUtf8("Äußere Öde über Ürach, Tal d'Ärger \"Süd\"; 100% und mehr Namen!!!"));
    Dlg->show();
    QTableWidget* list = Dlg->wwDBGridProject;
    ASSERT_EQ(list->rowCount(), 3);
    ASSERT_EQ(list->item(2, 1)->text().size(), 64);
    QAbstractItemView* view = list;
    // The row of the long name has the same size hint as the row of the short one, so the long
    // name takes one line. The row is at least that tall, so nothing is clipped.
    EXPECT_EQ(view->sizeHintForRow(2), view->sizeHintForRow(1));
    EXPECT_GE(list->rowHeight(2), view->sizeHintForRow(2)) << "the whole line shows, none of it clipped";
    EXPECT_FALSE(list->wordWrap());
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
    Dlg->hide();
}

// Copies of a long name are cut at the same place in the list: pointing at a
// row shows its whole name, also after the name is edited.
TEST_F(Projects, PointingAtARowShowsItsWholeName) {
    const int source = NewProject();
    // A 50-character name. Its copies, with ".<id>" added, are longer still.
    Rename(source, "Northern Alpine valley with lakes and a long ridge");
    // Selecting the source before each click copies the source both times, not the first copy.
    for (int i = 0; i < 2; ++i) {
        Select(source);
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonDuplicateClick();
    }
    Dlg->show();
    QTableWidget* list = Dlg->wwDBGridProject;
    ASSERT_EQ(list->rowCount(), 4);
    // Sends a tooltip help event to the middle of a cell, as hovering does, and reads the
    // tooltip's text. Hiding it afterwards makes the next call start without one.
    const auto tipAt = [list](int row, int column) {
        const QRect cell = list->visualRect(list->model()->index(row, column));
        QHelpEvent e(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &e);
        const QString tip = QToolTip::text();
        QToolTip::hideText();
        return tip;
    };
    // Rows 1 to 3 hold the long names. Both the id cell and the name cell are expected to show the
    // whole stored name.
    for (int row = 1; row < 4; ++row) {
        const QString name =
            Value(QString("select strName from tblMain where TID = %1").arg(list->item(row, 0)->text())).toString();
        ASSERT_GE(name.size(), 50);
        EXPECT_EQ(tipAt(row, 1), name) << row;
        EXPECT_EQ(tipAt(row, 0), name) << row;
    }
    // The last row is clicked to make it current before its name is edited in the inspector.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(3, 1)).center());
    ASSERT_EQ(CurrentTID(), list->item(3, 0)->text().toInt());
    QLineEdit* edit = Dlg->InspectorEdit("strName");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "Northern Alpine valley with lakes and a long ridge, second copy");
    QTest::keyClick(edit, Qt::Key_Return);
    // The tooltip shows the edited name, not the one read when the list was filled.
    EXPECT_EQ(tipAt(3, 1), "Northern Alpine valley with lakes and a long ridge, second copy");
    Dlg->hide();
}

TEST_F(Projects, TabLeavesTheListAndDeleteAsksWithNoAsTheDefault) {
    const int n = NewProject();
    Dlg->show();
    QApplication::setActiveWindow(Dlg.get());
    QTableWidget* list = Dlg->wwDBGridProject;
    list->setFocus();
    const int row = list->currentRow();
    // Tab leaves the list without moving its current row, and Backtab brings the focus back to it.
    QTest::keyClick(list, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, list);
    EXPECT_EQ(list->currentRow(), row);
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), list);
    // The buttons are reached by Tab from the fields.
    bool reachedDelete = false;
    QWidget* at = list;
    // Presses Tab up to 40 times from the list, looking for the Delete button; the cap ends the
    // loop if the button is never reached.
    for (int presses = 0; presses < 40 && !reachedDelete; ++presses) {
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        reachedDelete = at == Dlg->ButtonDelete;
    }
    EXPECT_TRUE(reachedDelete);
    Dlg->hide();

    // An unanswered question takes its default button, as a stray Return would.
    Select(n);
    TScriptedUi ui;
    // No answer is queued, so the question takes its default button. That default is No, so the
    // project stays.
    Dlg->ButtonDeleteClick();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].DefaultButton, o4ui::mbNo);
    EXPECT_EQ(Count("tblMain", n), 1);
}

// The list shows when it has the keys; Tab from it reaches the first field
// in sight, also after a round of Tab left the fields scrolled to their end.
TEST_F(Projects, TheListShowsTheFocusAndTabFromItShowsTheFirstField) {
    Dlg->show();
    QApplication::setActiveWindow(Dlg.get());
    QTableWidget* list = Dlg->wwDBGridProject;
    // The list gets focus with the Tab reason, so its focus frame and the marked current row must
    // show.
    list->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(o4test::FrameShowsFocus(list));
    EXPECT_TRUE(o4test::CurrentRowMarked(list));
    // The helper tabs through a whole round and, as the ASSERT expects, leaves the focus back on
    // the list.
    const QList<QWidget*> round = o4test::TabRound();
    ASSERT_EQ(QApplication::focusWidget(), list);
    QLineEdit* tid = Dlg->InspectorEdit("TID");
    ASSERT_TRUE(round.contains(tid));
    // After the round, the first field, TID, is scrolled partly out of sight.
    ASSERT_NE(tid->visibleRegion().boundingRect(), tid->rect()) << "the fields are not scrolled";
    // One Tab from the list focuses TID and scrolls it fully into view, and the list drops its
    // focus frame.
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tid);
    EXPECT_FALSE(o4test::FrameShowsFocus(list));
    EXPECT_EQ(tid->visibleRegion().boundingRect(), tid->rect());
    Dlg->hide();
}

TEST_F(Projects, ImportChoicesShowWholeAtTheDialogsSize) {
    // A dialog of the test's own, apart from the fixture's, shown at the size it opens with.
    Tdlgo4ImportProject d;
    d.show();
    QCoreApplication::processEvents();
    // Each check box is fully visible and at least as wide as its text needs.
    for (QCheckBox* c : d.findChildren<QCheckBox*>()) {
        EXPECT_EQ(c->visibleRegion().boundingRect(), c->rect()) << c->text().toStdString();
        EXPECT_GE(c->width(), c->sizeHint().width()) << c->text().toStdString();
    }
    // The note fits without scrolling, and its first sentence is one paragraph.
    EXPECT_EQ(d.MemoNote->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(d.MemoNote->toPlainText().startsWith(
        "The data will be imported into the current project and existing values will be overwritten."));
}

TEST_F(Projects, ImportNoteCarriesAName) {
    Tdlgo4ImportProject d;
    // Misnamed lists the controls whose spoken name differs from the one given; an empty join
    // means the note is named as expected.
    EXPECT_EQ(o4test::Misnamed({{d.MemoNote, "About this import"}}).join("\n").toStdString(), "");
}

// ---------------------------------------------------------------------------
// Export

TEST_F(Projects, TheNoteReadsAsParagraphs) {
    // The info note wraps at the widget's width. A blank line separates its two paragraphs, and
    // the second has no hard line breaks of its own.
    EXPECT_EQ(Dlg->MemoInfo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    const QStringList paragraphs = Dlg->MemoInfo->toPlainText().split("\n\n");
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_EQ(paragraphs[0].toStdString(),
              "This lists the projects you have loaded in your Orovale database, together with basic details such as "
              "name and directory paths.");
    EXPECT_TRUE(paragraphs[1].contains("renderer will use these. However the renderer")) << paragraphs[1].toStdString();
    EXPECT_FALSE(paragraphs[1].contains('\n'));
}

TEST_F(Projects, InspectorFieldsCarryTheCaptionsOfTheirLabels) {
    Dlg->show();
    // UnnamedControls lists controls without a spoken name. The inspector's fields are then
    // expected to speak their labels in order.
    EXPECT_EQ(o4test::UnnamedControls(Dlg.get()).join(", ").toStdString(), "");
    QStringList names;
    for (const auto& row : Dlg->InspectorRows())
        names << o4test::SpokenName(row.Edit ? static_cast<QWidget*>(row.Edit) : row.Check);
    EXPECT_EQ(names.join(", ").toStdString(), (QStringList{"TID (Project ID)", "Name", "Surface Set ID", "Info", "Base Directory",
                                  "Model Directory", "Vegetation Directory", "Overlay Directory", "File Directory",
                                  "Splash Image", "Snapshot Directory", "User Name", "Textured 3DS Models?"}).join(", ").toStdString());
}

// Adds export and import helpers that answer the file pickers and the import dialog through a
// scripted UI.
class ProjectFiles : public Projects {
protected:
    // Exports one project: it is selected, the save picker is answered with the path, and any
    // message counts as a failure, since a good export shows none. The path is returned whatever
    // happened.
    QString Export(int tid, const char* name = "export.db") {
        Select(tid);
        const QString file = FileName(name);
        TScriptedUi ui;
        ui.AnswerPath(file);
        Dlg->ButtonExportClick();
        for (const auto& r : ui.Requests)
            if (r.Kind == o4ui::TUiRequestKind::Message) ADD_FAILURE() << r.Text.toStdString();
        return file;
    }
    // Runs the import with the given groups ticked; returns the texts shown.
    QStringList RunImport(const QString& file, std::initializer_list<QCheckBox*> ticks) {
        // Every box is cleared first so only the given groups are ticked. Ticking goes through
        // setChecked, so a box that ticks others on its state change, as Terrain Layer objects
        // does, adds those here too.
        for (QCheckBox* c : Import->findChildren<QCheckBox*>()) c->setChecked(false);
        for (QCheckBox* c : ticks) c->setChecked(true);
        TScriptedUi ui;
        // The open picker gets the file, and the import dialog is confirmed with OK.
        ui.AnswerPath(file);
        ui.Answer(o4ui::mrOk);
        Dlg->ButtonImportClick();
        QStringList texts;
        // Only messages are returned; the picker and the dialog requests are left out.
        for (const auto& r : ui.Requests)
            if (r.Kind == o4ui::TUiRequestKind::Message) texts << r.Text;
        return texts;
    }
};

TEST_F(ProjectFiles, ExportWritesTheTablesColumnsAndTypesInOrder) {
    const int p = NewProject();
    AddTerrain(p);
    const QString file = Export(p);
    TFile f(file);
    QStringList tables;
    // Tables are listed by their rowid in sqlite_master. tblSnapshot and tblComments are not
    // exported.
    for (const auto& r : f.Rows("select name from sqlite_master where type = 'table' order by rowid")) tables << r[0];
    EXPECT_EQ(tables, (QStringList{"tblControl", "tblAtmosphere", "tblCloud", "tblFractal", "tblFractalLayer",
                                   "tblGrid", "tblMain", "tblSurfaceSet", "tblTerrainLayer", "tblTerrainLayerPolygon",
                                   "tblTerrainLayerChloro", "tblTerrainLayerPolygonVertex", "tblVegetation",
                                   "tblWater"}));
    EXPECT_EQ(f.One("select sql from sqlite_master where name = 'tblControl'"),
              "CREATE TABLE tblControl (intVersion integer not null default 0, dteCreated datetime not null default "
              "CURRENT_TIMESTAMP )");
    // tblControl is created but left without rows.
    EXPECT_EQ(f.One("select count(*) from tblControl"), "0");
    auto columns = [&](const QString& t) {
        QStringList out;
        // table_info gives each column's name at index 1 and its declared type at index 2. Types
        // are lowered so the check ignores their case.
        for (const auto& r : f.Rows("pragma table_info(" + t + ")")) out << r[1] + " " + r[2].toLower();
        return out;
    };
    EXPECT_EQ(f.One("select sql from sqlite_master where name = 'tblSurfaceSet'"),
              "CREATE TABLE tblSurfaceSet (TID integer,strName varchar(255),strModelDir varchar(255),"
              "strVegetationDir varchar(255),strUrbanDir varchar(255),strOverlayDir varchar(255))");
    EXPECT_EQ(columns("tblMain"),
              (QStringList{"TID integer", "strName varchar(255)", "intSurfaceSetTID integer", "strInfo varchar(255)",
                           "strModelDir varchar(255)", "strVegetationDir varchar(255)", "strOverlayDir varchar(255)",
                           "strFileDir varchar(255)", "strUrbanDir varchar(255)", "boolIsTextured3DS integer"}));
    EXPECT_EQ(columns("tblTerrainLayerChloro"),
              (QStringList{"TID integer", "intLayerID integer", "intChloroID integer", "lngChloroColor integer",
                           "strChloroText varchar(255)", "strChloroLink varchar(255)"}));
    EXPECT_EQ(columns("tblTerrainLayerPolygonVertex"),
              (QStringList{"TID integer", "intLayerID integer", "intPolygonID integer", "intVertex integer",
                           "dblX numeric", "dblY numeric", "dblZ numeric"}));
    const QStringList grid = columns("tblGrid");
    // The grid has 18 columns ending in the blob. The layer table has 61 columns ending in
    // dbllarge and no boolShowLayer, which is why an import gives that column a new layer's value.
    EXPECT_EQ(grid.size(), 18);
    EXPECT_EQ(grid.first(), "TID integer");
    EXPECT_EQ(grid.last(), "blobLandscapeGrid blob");
    const QStringList layer = columns("tblTerrainLayer");
    EXPECT_EQ(layer.size(), 61);
    EXPECT_EQ(layer.last(), "dbllarge numeric");
    EXPECT_FALSE(layer.contains("boolShowLayer integer"));
    EXPECT_EQ(columns("tblVegetation")[5], "lngColor00 integer");
    EXPECT_EQ(columns("tblFractalLayer")[1], "intSurfaceID integer");

    // Values.
    EXPECT_EQ(f.One("select count(*) from tblTerrainLayer where TID <> 0"), "0");
    EXPECT_EQ(f.One("select count(*) from tblTerrainLayerPolygonVertex"), "6");
    EXPECT_EQ(f.One("select intSurfaceSetTID from tblMain"), QString::number(p));
    EXPECT_EQ(f.One("select TID from tblMain"), "0");
    // Booleans are written as -1 for true and 0 for false.
    EXPECT_EQ(f.One("select group_concat(boolDrawLayer) from tblTerrainLayer"), "-1,0");
    EXPECT_EQ(f.One("select typeof(dblAmbient) || ' ' || dblAmbient from tblAtmosphere"), "real 0.35");
    // The template's grid blob comes over whole, 257 x 257 x 9 bytes, in one row.
    EXPECT_EQ(f.One("select length(blobLandscapeGrid) from tblGrid"), QString::number(257 * 257 * 9));
    EXPECT_EQ(f.One("select count(*) from tblGrid"), "1");
    EXPECT_EQ(f.One("select dbllarge from tblTerrainLayer where intLayerID = 1"), "12.5");
}

TEST_F(ProjectFiles, ExportTrimsTextAndReplacesItsOwnTablesOnly) {
    const int p = NewProject();
    AddTerrain(p, 1);
    // With no fractal layers and a grid row that has sizes but no blob, the export meets an empty
    // table and a null blob.
    Exec(QString("delete from tblFractalLayer where TID = %1").arg(p));
    Exec(QString("delete from tblGrid where TID = %1").arg(p));
    Insert("tblGrid", {{"TID", p}, {"intNetSizeX", 2}, {"intNetSizeY", 2}});
    {
        TffTable t("tblTerrainLayer");
        t.Open();
        ASSERT_TRUE(t.Locate("TID", p));
        t.Edit();
        // Leading and trailing spaces, tab, CR and LF surround text with quotes inside. The export
        // is expected to trim the outside and keep the inside.
        t.FieldByName("strLayerName").SetAsString(" \tSay \"hi\", it's\r\n ");
        t.Post();
    }
    const QString file = Export(p);
    {
        TFile f(file);
        // The file is changed between two exports: it gains a table of its own and a second
        // atmosphere row.
        f.Exec("create table tblMine (x integer)");
        f.Exec("insert into tblAtmosphere (TID) values (99)");
    }
    // The second export goes to the same file and must replace its own tables while leaving
    // tblMine alone.
    Export(p);
    TFile f(file);
    EXPECT_EQ(f.One("select strLayerName from tblTerrainLayer"), "Say \"hi\", it's");
    EXPECT_EQ(f.One("select count(*) from tblMine"), "0") << "a table of another name survives";
    EXPECT_EQ(f.One("select count(*) from tblAtmosphere"), "1") << "one copy of each table";
    EXPECT_EQ(f.One("select count(*) from tblFractalLayer"), "0");
    // The null blob is written as a blob of length 0: typeof gives "blob" and length gives 0,
    // joined as "blob0".
    EXPECT_EQ(f.One("select typeof(blobLandscapeGrid) || length(blobLandscapeGrid) from tblGrid"), "blob0");
}

TEST_F(ProjectFiles, ExportOfTheTemplateAndAFailedExport) {
    // The template's own export holds its name and the bare template's counts.
    const QString file = Export(0, "template.db");
    TFile f(file);
    EXPECT_EQ(f.One("select strName from tblMain"), "Template");
    EXPECT_EQ(f.One("select count(*) from tblVegetation"), "3");
    EXPECT_EQ(f.One("select count(*) from tblFractalLayer"), "3");

    // A file that cannot be written gives a message instead of a silent half file.
    o4test::WriteFile("bad.db", QByteArray(4096, 'z'));
    TScriptedUi ui;
    // The export is called directly, so no picker comes first. A file that is not a database gives
    // one error message, and its bytes stay as they were.
    Dlg->ExportSQLLiteDB(FileName("bad.db"));
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Type, o4ui::TMsgDlgType::mtError);
    QFile bad(FileName("bad.db"));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), QByteArray(4096, 'z'));
}

// On a full disk an export to a new file says so and leaves no file behind.
TEST_F(ProjectFiles, AFailedExportToANewFileLeavesNoFile) {
    const QString file = FileName("full.db");
    TScriptedUi ui;
    {
        // The size limit holds only inside this block, so the export runs under it and the checks
        // run without it.
        const o4test::TFileSizeLimit full(1);
        Dlg->ExportSQLLiteDB(file);
    }
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Type, o4ui::TMsgDlgType::mtError);
    EXPECT_FALSE(QFileInfo::exists(file));
    // Neither the file nor SQLite's rollback journal is left behind.
    EXPECT_FALSE(QFileInfo::exists(file + "-journal"));
}

// ---------------------------------------------------------------------------
// Import

TEST_F(ProjectFiles, ImportReplacesEachGroupOfTheCurrentProject) {
    NewProject();
    NewProject();
    const int target = NewProject(); // 3
    // Four more projects give ids 4 to 7, and the source is 7. Its rows are changed below so each
    // group carries values the target lacks.
    for (int i = 0; i < 4; ++i) NewProject();
    const int source = 7;
    Rename(source, "Seven");
    AddTerrain(source);
    Exec("update tblAtmosphere set strName = 'Dusk', lngSkyColor = 77, dblAmbient = 0.25 where TID = 7");
    Exec("update tblCloud set boolDraw = 0, dblCover = 3.5 where TID = 7");
    Exec("update tblWater set dblWaveHeight = 2.5, strName = 'Sea' where TID = 7");
    Exec("update tblFractal set intPrimarySeed = 99 where TID = 7");
    Exec("update tblSurfaceSet set strName = 'SetSeven' where TID = 7");
    Exec("update tblFractalLayer set strSurfaceName = 'Rock' where TID = 7 and intSurfaceID = 1");
    Exec("update tblVegetation set strName = 'Oak' where TID = 7 and intVegetationID = 0");
    Exec("delete from tblVegetation where TID = 7 and intVegetationID = 2");
    Exec("update tblGrid set intNetSizeX = 2, intNetSizeY = 3, dblMaxHeight = 55 where TID = 7");
    // The target's preview mesh size is set apart from the source's, to show that this column is
    // not imported.
    Exec("update tblGrid set intPreviewMeshSize = 32 where TID = 3");
    {
        TffTable g("tblGrid");
        g.Open();
        ASSERT_TRUE(g.Locate("TID", 7));
        g.Edit();
        // Sizes 2 x 3 need 2 x 3 x 9 = 54 bytes, and the source's blob has 5 more, which the
        // import is expected to drop.
        g.FieldByName("blobLandscapeGrid").SetAsBytes(QByteArray(2 * 3 * 9 + 5, 'g'));
        g.Post();
    }
    AddTerrain(target, 1);
    // The highest class id before the export. Imported classes must get ids above it rather than
    // reuse the file's.
    const int chloroBefore = Value("select max(intChloroID) from tblTerrainLayerChloro").toInt();
    const QString file = Export(source);

    Select(target);
    Dlg->FormShow();
    const QStringList texts =
        RunImport(file, {Import->CheckBoxAtmosphere, Import->CheckBoxClouds, Import->CheckBoxGrid,
                         Import->CheckBoxProject, Import->CheckBoxFractals, Import->CheckBoxTerrainLayers,
                         Import->CheckBoxTerrainObjects, Import->CheckBoxVegetation, Import->CheckBoxWater});
    EXPECT_TRUE(texts.isEmpty()) << texts.join(" | ").toStdString();
    EXPECT_EQ(CurrentTID(), target);
    // The cursor and the list show the imported name at once, while the target keeps its own id
    // and surface set id.
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), "Seven") << "the list changes at once";
    EXPECT_EQ(Dlg->wwDBGridProject->item(Dlg->wwDBGridProject->currentRow(), 1)->text(), "Seven");
    EXPECT_EQ(Value("select intSurfaceSetTID from tblMain where TID = 3").toInt(), 3);
    EXPECT_EQ(Value("select strName || lngSkyColor || ' ' || dblAmbient from tblAtmosphere where TID = 3").toString(),
              "Dusk77 0.25");
    EXPECT_EQ(Value("select boolDraw from tblCloud where TID = 3").toInt(), 0);
    EXPECT_EQ(Value("select dblCover from tblCloud where TID = 3").toDouble(), 3.5);
    EXPECT_EQ(Value("select strName from tblWater where TID = 3").toString(), "Sea");
    EXPECT_EQ(Value("select intPrimarySeed from tblFractal where TID = 3").toInt(), 99);
    EXPECT_EQ(Value("select strName from tblSurfaceSet where TID = 3").toString(), "SetSeven");
    EXPECT_EQ(Value("select strSurfaceName from tblFractalLayer where TID = 3 and intSurfaceID = 1").toString(), "Rock");
    EXPECT_EQ(Count("tblVegetation", 3), 2);
    EXPECT_EQ(Value("select strName from tblVegetation where TID = 3 and intVegetationID = 0").toString(), "Oak");
    // Packs both sizes into one number: 2 x 10 + 3 = 23.
    EXPECT_EQ(Value("select intNetSizeX * 10 + intNetSizeY from tblGrid where TID = 3").toInt(), 23);
    EXPECT_EQ(Value("select length(blobLandscapeGrid) from tblGrid where TID = 3").toInt(), 54) << "X x Y x 9 bytes";
    EXPECT_EQ(Value("select intPreviewMeshSize from tblGrid where TID = 3").toInt(), 32) << "not imported";
    EXPECT_EQ(Count("tblGrid", 3), 1);
    for (const char* t : {"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex",
                          "tblTerrainLayerChloro"})
        EXPECT_EQ(Count(t, 3), Count(t, 7)) << t;
    EXPECT_EQ(Value("select dblLarge from tblTerrainLayer where TID = 3 and intLayerID = 2").toDouble(), 25.0);
    // Columns the file lacks take what a new layer gets, so the layers show.
    EXPECT_EQ(Value("select count(*) from tblTerrainLayer where TID = 3 and boolShowLayer = 1 and intHitSize = 8")
                  .toInt(),
              2);
    // A layer of type 9 gets 0 for dblModelWidthRatio, unlike the type 3 layer checked in
    // ObjectsComeOnlyWithTheirLayers.
    EXPECT_EQ(Value("select dblModelWidthRatio from tblTerrainLayer where TID = 3 and intLayerID = 2").toDouble(), 0.0);
    EXPECT_GT(Value("select min(intChloroID) from tblTerrainLayerChloro where TID = 3").toInt(), chloroBefore);
    // The source project is unchanged.
    EXPECT_EQ(Count("tblVegetation", 7), 2);
    EXPECT_EQ(Count("tblTerrainLayerChloro", 7), 2);
    EXPECT_EQ(Value("select strName from tblMain where TID = 7").toString(), "Seven");
    EXPECT_FALSE(Dlg->ProjectChanged) << "an import is no project change";
}

TEST_F(ProjectFiles, TickingObjectsTicksLayersAndPlantsAndLayersAloneDropObjects) {
    Import->CheckBoxTerrainObjects->setChecked(false);
    Import->CheckBoxVegetation->setChecked(false);
    Import->CheckBoxTerrainLayers->setChecked(false);
    // Clicking Terrain Layer objects ticks Vegetation and Terrain Layers. Clicking it again
    // unticks only itself.
    Import->CheckBoxTerrainObjects->click();
    EXPECT_TRUE(Import->CheckBoxVegetation->isChecked());
    EXPECT_TRUE(Import->CheckBoxTerrainLayers->isChecked());
    Import->CheckBoxTerrainObjects->click();
    EXPECT_TRUE(Import->CheckBoxVegetation->isChecked()) << "unticking changes nothing else";
    EXPECT_EQ(Import->windowTitle(), "Import Project");
    EXPECT_EQ(Import->CheckBoxTerrainObjects->text(), "Terrain Layer objects");

    const int a = NewProject();
    AddTerrain(a);
    const QString file = Export(a);
    const int b = NewProject();
    AddTerrain(b);
    Select(b);
    // Layers alone replace the target's layers and remove its objects, vertices and classes,
    // without bringing the file's.
    RunImport(file, {Import->CheckBoxTerrainLayers});
    EXPECT_EQ(Count("tblTerrainLayer", b), 2);
    EXPECT_EQ(Count("tblTerrainLayerPolygon", b), 0);
    EXPECT_EQ(Count("tblTerrainLayerPolygonVertex", b), 0);
    EXPECT_EQ(Count("tblTerrainLayerChloro", b), 0);
    // Ticking objects alone brings plants and layers, all three imported.
    for (QCheckBox* c : Import->findChildren<QCheckBox*>()) c->setChecked(false);
    // b's plants are removed first, so a count of 3 afterwards shows they came from the file.
    Exec(QString("delete from tblVegetation where TID = %1").arg(b));
    Import->CheckBoxTerrainObjects->click();
    {
        TScriptedUi ui;
        ui.AnswerPath(file);
        ui.Answer(o4ui::mrOk);
        Dlg->ButtonImportClick();
    }
    EXPECT_EQ(Count("tblVegetation", b), 3);
    EXPECT_EQ(Count("tblTerrainLayer", b), 2);
    EXPECT_EQ(Count("tblTerrainLayerPolygon", b), 2);
    EXPECT_EQ(Count("tblTerrainLayerPolygonVertex", b), 6);
    EXPECT_EQ(Count("tblTerrainLayerChloro", b), 2);
    // b's objects are removed, so a count of 0 after the next import shows none came in.
    Exec(QString("delete from tblTerrainLayerPolygon where TID = %1").arg(b));
    // Objects ticked, then layers unticked again: objects without layers are not read.
    for (QCheckBox* c : Import->findChildren<QCheckBox*>()) c->setChecked(false);
    // setChecked, which is what a key press does too, ticks the layers as well. Unticking layers
    // afterwards must keep the objects from being read.
    Import->CheckBoxTerrainObjects->setChecked(true);
    EXPECT_TRUE(Import->CheckBoxTerrainLayers->isChecked()) << "on the state change, by keyboard too";
    Import->CheckBoxTerrainLayers->setChecked(false);
    Import->CheckBoxVegetation->setChecked(false);
    {
        TScriptedUi ui;
        ui.AnswerPath(file);
        ui.Answer(o4ui::mrOk);
        Dlg->ButtonImportClick();
    }
    EXPECT_EQ(Count("tblTerrainLayerPolygon", b), 0);
}

TEST_F(ProjectFiles, EmptyAndMissingTablesOfTheFile) {
    const int a = NewProject();
    const QString file = Export(a);
    {
        TFile f(file);
        // The file's fractal layers are emptied, its water table dropped and its atmosphere
        // emptied. Its fractal seed and cloud cover get values the project lacks.
        f.Exec("delete from tblFractalLayer");
        f.Exec("update tblFractal set intPrimarySeed = 4242");
        f.Exec("drop table tblWater");
        f.Exec("delete from tblAtmosphere");
        f.Exec("update tblCloud set dblCover = 9.5");
    }
    const int b = NewProject();
    Exec(QString("update tblWater set strName = 'Mine' where TID = %1").arg(b));
    Select(b);
    o4::TErrorReportRecorder rec;
    const QStringList texts = RunImport(file, {Import->CheckBoxFractals, Import->CheckBoxWater,
                                               Import->CheckBoxAtmosphere, Import->CheckBoxClouds});
    // First come two messages for the empty tables, atmosphere then fractal layers. Then one
    // summary of what was not imported names the missing water table.
    ASSERT_EQ(texts.size(), 3) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.mid(0, 2), (QStringList{"Cannot locate atmosphere data", "Cannot locate fractal layer data"}));
    EXPECT_EQ(texts[2], "Not imported from " + file + ":\nWater: the file has no table tblWater");
    // The fractal row is imported although the file has no fractal layers, and the project keeps
    // its own three surfaces.
    EXPECT_EQ(Count("tblFractalLayer", b), 3) << "the project keeps its surfaces";
    EXPECT_EQ(Value(QString("select intPrimarySeed from tblFractal where TID = %1").arg(b)).toInt(), 4242);
    EXPECT_EQ(Value(QString("select dblCover from tblCloud where TID = %1").arg(b)).toDouble(), 9.5)
        << "groups after a failing one still run";
    EXPECT_EQ(Value(QString("select strName from tblWater where TID = %1").arg(b)).toString(), "Mine");
    EXPECT_TRUE(rec.Has("E1181"));
}

TEST_F(ProjectFiles, MalformedAndForeignFilesAreRefusedCleanly) {
    const int b = NewProject();
    Select(b);
    // Text repeated 200 times, which is no SQLite file.
    const QString junk = o4test::WriteFile("junk.db", QByteArray("this is not a database at all").repeated(200));
    QStringList texts = RunImport(junk, {Import->CheckBoxVegetation, Import->CheckBoxWater});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("cannot be read as an SQLite database")) << texts[0].toStdString();
    EXPECT_EQ(Count("tblVegetation", b), 3);
    // A file of zero bytes gets a message of its own.
    const QString empty = o4test::WriteFile("empty.db", QByteArray());
    texts = RunImport(empty, {Import->CheckBoxVegetation});
    EXPECT_EQ(texts, QStringList{empty + " is empty; nothing was imported."});
    EXPECT_EQ(Count("tblVegetation", b), 3);

    // A foreign database with tables of our names holding values of the wrong kinds.
    const QString foreign = FileName("foreign.db");
    {
        TFile f(foreign);
        // The foreign file has vegetation rows of which one holds text in an integer column, and
        // water lacking most of its columns. Clouds are a view rather than a table, and the
        // atmosphere lacks strName and holds a colour beyond 32 bits.
        f.Exec("create table tblVegetation (TID integer, intVegetationID integer, strName varchar(255))");
        f.Exec("insert into tblVegetation values (0, 1, 'ok')");
        f.Exec("insert into tblVegetation values (0, 'two', 'bad')");
        f.Exec("create table tblWater (strName blob, dblWaveHeight numeric)");
        f.Exec("insert into tblWater values (x'0102', 1.5)");
        f.Exec("create view tblCloud as select 1 as boolDraw");
        f.Exec("create table tblAtmosphere (TID integer, lngSkyColor integer)");
        f.Exec("insert into tblAtmosphere values (0, 99999999999)");
    }
    // A known colour, so any imported value would show.
    Exec(QString("update tblAtmosphere set lngSkyColor = 5 where TID = %1").arg(b));
    texts = RunImport(foreign, {Import->CheckBoxVegetation, Import->CheckBoxWater, Import->CheckBoxClouds,
                                Import->CheckBoxAtmosphere});
    // One warning tells what was not imported and why.
    ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    const QStringList lines = texts[0].split('\n');
    // The warning has a first line, then one line per refused group in alphabetical order of the
    // group's name.
    ASSERT_EQ(lines.size(), 5) << texts[0].toStdString();
    EXPECT_EQ(lines[1], "Atmosphere: the file has no column strName");
    EXPECT_EQ(lines[2], "Clouds: the file has no table tblCloud");
    EXPECT_EQ(lines[3], "Vegetation: the file has no column strNearTreeLS");
    EXPECT_EQ(lines[4], "Water: the file has no column dblWaveLength");
    // Every group is refused, so the project's plants, water name, cloud flag and colour stay, and
    // the cursor stays on b.
    EXPECT_EQ(Count("tblVegetation", b), 3) << "the project's plants stay when the file's rows are unsound";
    EXPECT_EQ(Value(QString("select strName from tblWater where TID = %1").arg(b)).toString(), "Default");
    EXPECT_EQ(Value(QString("select boolDraw from tblCloud where TID = %1").arg(b)).toInt(), 1);
    EXPECT_EQ(Value(QString("select lngSkyColor from tblAtmosphere where TID = %1").arg(b)).toInt(), 5);
    EXPECT_EQ(Main->ffTblMain->FieldByName("TID").AsInteger(), b);
}

TEST_F(ProjectFiles, GridImportKeepsSizesAndBlobInAgreement) {
    const int a = NewProject();
    const QString file = Export(a);
    const int b = NewProject();
    Select(b);
    {
        TFile f(file);
        // 300 columns no longer fit the file's blob of 257 x 257 points, and dblMaxHeight gets a
        // value the project lacks.
        f.Exec("update tblGrid set intNetSizeX = 300, dblMaxHeight = 7");
    }
    QStringList texts = RunImport(file, {Import->CheckBoxGrid});
    ASSERT_EQ(texts.size(), 1);
    // The whole group is refused: the sizes stay 257, and the height stays the template's 1000.
    EXPECT_EQ(Value(QString("select intNetSizeX from tblGrid where TID = %1").arg(b)).toInt(), 257);
    EXPECT_EQ(Value(QString("select dblMaxHeight from tblGrid where TID = %1").arg(b)).toDouble(), 1000.0);

    {
        TFile f(file);
        // The sizes are 257 x 257 again, but the blob is empty. The file's sizes fit the project's
        // own blob, so they and the height are taken while the project's blob stays.
        f.Exec("update tblGrid set intNetSizeX = 257, blobLandscapeGrid = x''");
    }
    texts = RunImport(file, {Import->CheckBoxGrid});
    EXPECT_EQ(texts, QStringList{"Cannot locate grid data"});
    EXPECT_EQ(Value(QString("select dblMaxHeight from tblGrid where TID = %1").arg(b)).toDouble(), 7.0)
        << "sizes that fit the project's blob are taken";
    {
        TFile f(file);
        f.Exec("delete from tblGrid");
    }
    texts = RunImport(file, {Import->CheckBoxGrid});
    // With no grid row at all, the message changes and the project's blob stays whole.
    EXPECT_EQ(texts, QStringList{"Cannot locate grid information"});
    EXPECT_EQ(Value(QString("select length(blobLandscapeGrid) from tblGrid where TID = %1").arg(b)).toInt(),
              257 * 257 * 9);
}

TEST_F(ProjectFiles, CancelledPickersAndDialogChangeNothing) {
    // No answers are queued, so both pickers are cancelled and each click ends after its picker.
    TScriptedUi ui;
    Dlg->ButtonExportClick();
    Dlg->ButtonImportClick();
    ASSERT_EQ(ui.Requests.size(), 2u);
    EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::SaveFile);
    // The filter is passed as one string, its text and its pattern separated by "|".
    EXPECT_EQ(ui.Requests[0].File.Filter, "SQLLite Database (*.db)|*.db");
    EXPECT_EQ(ui.Requests[0].File.DefaultExt, "db");
    EXPECT_TRUE(ui.Requests[0].File.OverwritePrompt);
    EXPECT_EQ(ui.Requests[1].Kind, o4ui::TUiRequestKind::OpenFile);
    EXPECT_TRUE(ui.Requests[1].File.MustExist);

    const QString file = Export(0);
    const int b = NewProject();
    Select(b);
    Exec(QString("update tblWater set strName = 'Mine' where TID = %1").arg(b));
    Import->CheckBoxWater->setChecked(true);
    TScriptedUi ui2;
    ui2.AnswerPath(file);
    // The file is picked but the import dialog is cancelled, so the water name set just before
    // stays.
    ui2.Answer(o4ui::mrCancel);
    Dlg->ButtonImportClick();
    EXPECT_EQ(Value(QString("select strName from tblWater where TID = %1").arg(b)).toString(), "Mine");
}

// ---------------------------------------------------------------------------
// Faults that lost or corrupted projects

// Projects whose grid row breaks length(blob) = 9 x X x Y, except Skip.
int GridsOutOfAgreement(int skip = -1) {
    // A null blob counts as length 0, so a row of 0 x 0 points with a null blob agrees. The
    // default skip of -1 leaves out no project, since ids here start at 0.
    return Value(QString("select count(*) from tblGrid where TID <> %1 and "
                         "coalesce(length(blobLandscapeGrid), 0) <> 9 * intNetSizeX * intNetSizeY")
                     .arg(skip))
        .toInt();
}

// Sizes and blob length of one damaged grid row. The sizes are 64-bit so they can be passed to
// SetGrid and compared with GridMaxPoints as they are.
struct DamagedGridCase {
    const char* Name;
    qint64 X, Y;
    int Bytes;
};
// Each row breaks the rule length = 9 x X x Y in its own way: by the blob's length, by zero or
// negative sizes, or by a product too large.
const DamagedGridCase DamagedGrids[] = {
    {"short blob", 300, 257, 29},
    {"empty grid", 0, 0, 18},
    {"negative sizes", -1, -1, 9},
    {"product beyond 64 bits", 962528571, 2129431055, 29},
    {"beyond the point limit", 1, 2147483647, 29},
};

// Sizes and a zero blob of Bytes bytes for a project's grid row.
void SetGrid(int tid, qint64 x, qint64 y, qint64 bytes) {
    // Parameters are bound so the sizes go in as 64-bit numbers and the blob as zero bytes of the
    // given length.
    TffQuery q("update tblGrid set intNetSizeX = :x, intNetSizeY = :y, blobLandscapeGrid = :b where TID = :t");
    q.ParamByName("x").SetValue(x);
    q.ParamByName("y").SetValue(y);
    q.ParamByName("b").SetAsBytes(QByteArray(qsizetype(bytes), '\0'));
    q.ParamByName("t").SetAsInteger(tid);
    q.ExecSQL();
}

TEST_F(ProjectFiles, DamagedGridSizesNeverBreakTheGridOfAnyProject) {
    const int a = NewProject();
    const QString file = Export(a);
    const int b = NewProject();
    for (const DamagedGridCase& c : DamagedGrids) {
        SCOPED_TRACE(c.Name);
        {
            TFile f(file);
            // The file's only grid row gets the case's sizes and a zero blob.
            f.Exec(QString("update tblGrid set intNetSizeX = %1, intNetSizeY = %2, blobLandscapeGrid = zeroblob(%3)")
                       .arg(c.X)
                       .arg(c.Y)
                       .arg(c.Bytes));
        }
        Select(b);
        const QStringList texts = RunImport(file, {Import->CheckBoxGrid});
        ASSERT_EQ(texts.size(), 1);
        // Sizes that are whole numbers but too large are told as such.
        EXPECT_TRUE(texts[0].contains(c.X > 0 && c.Y > 0 && !o4::GridSizesAllowed(c.X, c.Y)
                                          ? QString("Grid: the grid of %1 x %2 points is more than the 4004002 points")
                                                .arg(c.X)
                                                .arg(c.Y)
                                          : QString("Grid: the grid data is damaged")))
            << texts[0].toStdString();
        EXPECT_EQ(GridsOutOfAgreement(), 0);
        EXPECT_EQ(Value(QString("select intNetSizeX from tblGrid where TID = %1").arg(b)).toInt(), 257);

        // The same row in a project that is duplicated.
        SetGrid(a, c.X, c.Y, c.Bytes);
        Main->ffTblGrid->Refresh();
        Select(a);
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        const int projects = Main->ffTblMain->RecordCount();
        Dlg->ButtonDuplicateClick();
        // Project a itself is skipped, since its row is damaged on purpose.
        EXPECT_EQ(GridsOutOfAgreement(a), 0) << "the copy's grid agrees, or there is no copy";
        const bool copied = Main->ffTblMain->RecordCount() > projects;
        // A copy is made only for sizes of 0 or more whose product stays within GridMaxPoints. For
        // negative sizes X is -1, so no copy is expected. When none is made, the second request
        // names the sizes and the cursor stays on a.
        EXPECT_EQ(copied, c.X >= 0 && qint64(c.X) * c.Y <= o4::GridMaxPoints);
        if (!copied) {
            ASSERT_EQ(ui.Requests.size(), 2u);
            EXPECT_TRUE(ui.Requests[1].Text.contains(QString("(%1 x %2 points)").arg(c.X).arg(c.Y)))
                << ui.Requests[1].Text.toStdString();
            EXPECT_EQ(CurrentTID(), a);
        }
        // a's grid is restored so the next case starts from a sound row.
        SetGrid(a, 257, 257, 257 * 257 * 9);
    }
}

TEST_F(Projects, RefusedCascadeStatementKeepsTheWholeProject) {
    const int n = NewProject();
    AddTerrain(n);
    Insert("tblSnapshot", {{"TID", n}, {"strFilename", "a.bmp"}});
    Dlg->FormShow();
    QMap<QString, int> before;
    // Each table's count before the delete, snapshots included.
    for (const QString& t : ProjectTables) before[t] = Count(t, n);
    // Vegetation goes after the layers and objects: those deletes must come back too.
    o4test::RefuseStatements("keep_plants", "before", "delete", "tblVegetation", "refused");
    o4::TErrorReportRecorder rec;
    Select(n);
    {
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonDeleteClick();
        // The question comes first, then an error message.
        ASSERT_EQ(ui.Requests.size(), 2u);
        EXPECT_EQ(ui.Requests[1].Type, o4ui::TMsgDlgType::mtError);
        EXPECT_TRUE(ui.Requests[1].Text.contains("could not be deleted")) << ui.Requests[1].Text.toStdString();
    }
    EXPECT_TRUE(rec.Has("E1179"));
    EXPECT_FALSE(Dlg->ProjectChanged);
    EXPECT_EQ(CurrentTID(), n);
    // Every table holds exactly as many rows as before.
    for (const QString& t : ProjectTables) EXPECT_EQ(Count(t, n), before[t]) << t.toStdString();

    // Once deleted for real, nothing of it is left.
    o4test::DropRefusal("keep_plants", "tblVegetation");
    {
        // The cursor is still on n, so no Select is needed. This time every row goes, and New
        // takes n + 1.
        TScriptedUi ui;
        ui.Answer(o4ui::mrYes);
        Dlg->ButtonDeleteClick();
    }
    for (const QString& t : ProjectTables) EXPECT_EQ(Count(t, n), 0) << t.toStdString();
    EXPECT_EQ(NewProject(), n + 1);
}

TEST_F(ProjectFiles, ObjectsComeOnlyWithTheirLayers) {
    const int a = NewProject();
    AddTerrain(a);
    const QString file = Export(a);
    const int b = NewProject();
    AddTerrain(b, 1);
    // Counts b's objects, vertices and classes that have no layer of the same id in b.
    auto orphans = [&] {
        int n = 0;
        for (const char* t : {"tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex", "tblTerrainLayerChloro"})
            n += Value(QString("select count(*) from %1 o where o.TID = %2 and not exists (select 1 from "
                               "tblTerrainLayer l where l.TID = o.TID and l.intLayerID = o.intLayerID)")
                           .arg(t)
                           .arg(b))
                     .toInt();
        return n;
    };
    // Layers refused by a value of the wrong kind: the project keeps its own layers and objects.
    {
        TFile f(file);
        // Layer 2 in the file gets text in an integer column, which refuses the layer group.
        f.Exec("update tblTerrainLayer set intLayerOrder = 'high' where intLayerID = 2");
    }
    Select(b);
    QStringList texts = RunImport(file, {Import->CheckBoxTerrainLayers, Import->CheckBoxTerrainObjects});
    ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].contains("Terrain Layers: Column 'intLayerOrder' does not hold a 32-bit integer"));
    // The objects are refused along with the layers, and b keeps its one layer with its object and
    // class.
    EXPECT_TRUE(texts[0].contains("Terrain Layer objects: not imported, because the terrain layers were not imported"));
    EXPECT_EQ(Count("tblTerrainLayer", b), 1);
    EXPECT_EQ(Count("tblTerrainLayerPolygon", b), 1);
    EXPECT_EQ(Count("tblTerrainLayerChloro", b), 1);
    EXPECT_EQ(orphans(), 0);

    // An empty layer table: no objects either.
    {
        TFile f(file);
        // With an empty layer table the layers are refused with a message, and b keeps its object.
        f.Exec("delete from tblTerrainLayer");
    }
    texts = RunImport(file, {Import->CheckBoxTerrainLayers, Import->CheckBoxTerrainObjects});
    EXPECT_EQ(texts.value(0), "Cannot locate terrain layer data");
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(Count("tblTerrainLayerPolygon", b), 1);

    // Objects of a layer the file does not hold are left out.
    {
        TFile f(file);
        // The file now holds only layer 1, of type 3. Its layer 2 objects, one object with three
        // vertices and one class, make the 5 that are left out.
        f.Exec("insert into tblTerrainLayer (TID, intLayerID, intLayerType, strLayerName) values (0, 1, 3, 'One')");
    }
    texts = RunImport(file, {Import->CheckBoxTerrainLayers, Import->CheckBoxTerrainObjects});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("Terrain Layer objects: 5 objects, points or classes of layers the project does not "
                                  "have were left out"))
        << texts[0].toStdString();
    EXPECT_EQ(Count("tblTerrainLayer", b), 1);
    EXPECT_EQ(Count("tblTerrainLayerPolygon", b), 1);
    EXPECT_EQ(Count("tblTerrainLayerPolygonVertex", b), 3);
    EXPECT_EQ(Count("tblTerrainLayerChloro", b), 1);
    EXPECT_EQ(orphans(), 0);
    // A layer of type 3 gets 0.25 for dblModelWidthRatio, what a new model layer gets.
    EXPECT_EQ(Value(QString("select dblModelWidthRatio from tblTerrainLayer where TID = %1").arg(b)).toDouble(), 0.25)
        << "a model layer gets a new model layer's ratio";
}

TEST_F(ProjectFiles, TheOpenProjectDatabaseIsNeverExportedToOrImportedFrom) {
    // A database server has no database file to compare against.
    if (o4db::ConfiguredEngine() == o4db::TEngineKind::Server) GTEST_SKIP() << "the server's database is no file";
    const int a = NewProject();
    AddTerrain(a);
    NewProject();
    const QString db = o4db::Session().Database().FileName();
    QFile::link(db, FileName("link.db"));
    const int projects = Value("select count(*) from tblMain").toInt();
    // The database file by its own path, through a symbolic link, through a path with "..", and
    // its write-ahead log. Each must be recognised as the open database.
    for (const QString& target : {db, FileName("link.db"), o4::ProgramDir() + "db/../db/orovale2.db", db + "-wal"}) {
        SCOPED_TRACE(target.toStdString());
        Select(a);
        {
            TScriptedUi ui;
            ui.AnswerPath(target);
            Dlg->ButtonExportClick();
            // The save picker comes first, then an error message, and nothing is written.
            ASSERT_EQ(ui.Requests.size(), 2u);
            EXPECT_EQ(ui.Requests[1].Type, o4ui::TMsgDlgType::mtError);
            EXPECT_TRUE(ui.Requests[1].Text.contains("is the project database itself")) << ui.Requests[1].Text.toStdString();
        }
        const QStringList texts = RunImport(target, {Import->CheckBoxTerrainLayers, Import->CheckBoxVegetation});
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].contains("is the project database itself")) << texts[0].toStdString();
        // The number of projects and a's layers and plants stay, and only a's two layers exist in
        // the whole database.
        EXPECT_EQ(Value("select count(*) from tblMain").toInt(), projects);
        EXPECT_EQ(Count("tblTerrainLayer", a), 2);
        EXPECT_EQ(Value("select count(*) from tblTerrainLayer").toInt(), 2);
        EXPECT_EQ(Count("tblVegetation", a), 3);
    }
    // The link was made beside the database, and the database file itself is still no link.
    EXPECT_FALSE(QFileInfo(db).isSymLink());
}

TEST_F(ProjectFiles, AFailureInTheLastGroupLeavesTheProjectAsItWas) {
    const int a = NewProject();
    AddTerrain(a);
    Exec(QString("update tblAtmosphere set strName = 'Dusk' where TID = %1").arg(a));
    Exec(QString("update tblWater set strName = 'Sea' where TID = %1").arg(a));
    const QString file = Export(a);
    const int b = NewProject();
    AddTerrain(b, 1);
    Exec(QString("update tblVegetation set strName = 'Mine' where TID = %1").arg(b));
    // Updates of tblWater fail with the cause "disk gone", so the whole import, with the groups
    // already imported, must be undone.
    o4test::RefuseStatements("refuse_water", "before", "update", "tblWater", "disk gone");
    Select(b);
    const QString name = Main->ffTblMain->FieldByName("strName").AsString();
    o4::TErrorReportRecorder rec;
    const QStringList texts =
        RunImport(file, {Import->CheckBoxAtmosphere, Import->CheckBoxProject, Import->CheckBoxGrid,
                         Import->CheckBoxVegetation, Import->CheckBoxTerrainLayers, Import->CheckBoxTerrainObjects,
                         Import->CheckBoxWater});
    ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    // One message says nothing was imported and carries the cause.
    EXPECT_TRUE(texts[0].startsWith("Nothing was imported from")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("disk gone")) << texts[0].toStdString();
    EXPECT_TRUE(rec.Has("E1181"));
    // Every group is as before: the atmosphere is still "Default", the name is unchanged, and b
    // keeps its three plants and its one layer with its points and class.
    EXPECT_EQ(Value(QString("select strName from tblAtmosphere where TID = %1").arg(b)).toString(), "Default");
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), name);
    EXPECT_EQ(Value(QString("select count(*) from tblVegetation where TID = %1 and strName = 'Mine'").arg(b)).toInt(), 3);
    EXPECT_EQ(Count("tblTerrainLayer", b), 1);
    EXPECT_EQ(Count("tblTerrainLayerPolygonVertex", b), 3);
    EXPECT_EQ(Count("tblTerrainLayerChloro", b), 1);
    o4test::DropRefusal("refuse_water", "tblWater");
}

TEST_F(ProjectFiles, CancelledImportLeavesTheProjectAsItWas) {
    const int a = NewProject();
    const QString file = Export(a);
    {
        TFile f(file);
        // The file gets one layer, one object and 3000 vertices (i runs from 0 to 2999). The three
        // tables counted below thus hold 1 + 1 + 3000 = 3002 rows.
        f.Exec("insert into tblTerrainLayer (TID, intLayerID, intLayerType) values (0, 1, 1)");
        f.Exec("insert into tblTerrainLayerPolygon (TID, intLayerID, intPolygonID) values (0, 1, 1)");
        f.Exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 2999) "
               "insert into tblTerrainLayerPolygonVertex (TID, intLayerID, intPolygonID, intVertex, dblX) "
               "select 0, 1, 1, i, i / 3000.0 from n");
    }
    const int b = NewProject();
    AddTerrain(b);
    o4db::TffDatabase& db = o4db::Session().Database();
    // The import is driven step by step on the application's connection, without the dialog.
    TProjectFileImport im(file, b, db);
    qint64 calls = 0, total = 0;
    // The callback records the total and stops the import by returning false once 2048 rows are
    // done.
    im.SetProgress(
        [&](qint64 done, qint64 all) {
            ++calls;
            total = all;
            return done < 2048;
        },
        im.CountRows({"tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex"}));
    {
        // Both steps run in one transaction. The layers come in, and the objects step is cancelled
        // by throwing EImportCancelled.
        o4db::TffTransaction tr(db);
        EXPECT_TRUE(im.ImportTerrainLayers());
        EXPECT_THROW(im.ImportTerrainObjects(), EImportCancelled);
    }
    // Two calls, with the total counted from the file.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(total, 3002);
    // b still has its own 2 layers and 6 vertices. The layer step, though it returned true, did
    // not stay once the transaction left its block.
    EXPECT_EQ(Count("tblTerrainLayer", b), 2);
    EXPECT_EQ(Count("tblTerrainLayerPolygonVertex", b), 6);
}

TEST_F(Projects, TextLongerThanItsColumnIsCut) {
    const int a = NewProject();
    // 70 characters are cut to the column's 64, both in the table and in the cursor.
    Rename(a, QString(70, 'n'));
    EXPECT_EQ(Value(QString("select strName from tblMain where TID = %1").arg(a)).toString(), QString(64, 'n'));
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), QString(64, 'n'));
}

// A copy is its source's name and ".N", the source shortened so that the mark
// fits the name's 64 characters: the copy always reads apart from its source.
struct TCopyNameCase {
    // The case's name, also used as the test's name.
    const char* What;
    int Source; // 6, named Name, or the template
    QString Name, Copy;
};

// Parameterised form of the fixture, one test per TCopyNameCase.
class CopyNames : public Projects, public ::testing::WithParamInterface<TCopyNameCase> {};

TEST_P(CopyNames, DifferFromTheirSourceAndFitTheColumn) {
    const TCopyNameCase& c = GetParam();
    // Six projects, 1 to 6, are made, so the copy is always 7 and its mark ".7".
    for (int i = 0; i < 6; ++i) NewProject();
    if (c.Source != 0) Rename(c.Source, c.Name);
    Select(c.Source);
    TScriptedUi ui;
    // No answer is queued; only the question may show, with no failure message.
    Dlg->ButtonDuplicateClick();
    EXPECT_EQ(ui.Requests.size(), 1u) << "the question only, no failure";
    ASSERT_EQ(CurrentTID(), 7);
    const QString stored = Value("select strName from tblMain where TID = 7").toString();
    EXPECT_EQ(stored, c.Copy);
    EXPECT_EQ(Main->ffTblMain->FieldByName("strName").AsString(), c.Copy);
    EXPECT_LE(stored.size(), 64);
    // The copy's name never equals its source's.
    EXPECT_NE(stored, Value(QString("select strName from tblMain where TID = %1").arg(c.Source)).toString());
}

const QString Umlauts = QString::fromUtf8("Tal d'Ärger \"Süd\"; 100% ");
// Three copies give 72 characters, enough for a 64-character name.
const QString ThreeUmlauts = Umlauts + Umlauts + Umlauts;

// Each case gives the source, its name and the expected copy name. Since 62 characters plus ".7"
// fill exactly 64, names of 63 and 64 are cut to 62. In PairAtTheCut, units 62 and 63 form one
// character; cutting at 62 would split it, so it goes and 61 remain. Names are otherwise copied as
// they are: spaces stay, "%1" is no placeholder, and an empty name gives ".7".
INSTANTIATE_TEST_SUITE_P(
    Projects, CopyNames,
    ::testing::Values(TCopyNameCase{"ShortName", 6, "Valley", "Valley.7"},
                      TCopyNameCase{"Template", 0, "", "Project 7"},
                      TCopyNameCase{"Characters62", 6, QString(62, 'x'), QString(62, 'x') + ".7"},
                      TCopyNameCase{"Characters63", 6, QString(63, 'x'), QString(62, 'x') + ".7"},
                      TCopyNameCase{"Characters64", 6, QString(64, 'x'), QString(62, 'x') + ".7"},
                      TCopyNameCase{"Umlauts64", 6, QString(64, QChar(0xC4)), QString(62, QChar(0xC4)) + ".7"},
                      TCopyNameCase{"QuotesAndUmlauts", 6, ThreeUmlauts.left(64), ThreeUmlauts.left(62) + ".7"},
                      // A character of two halves is kept whole or not at all.
                      TCopyNameCase{"PairAtTheCut", 6, QString(61, 'x') + QString::fromUtf8("\U0001F600") + "x",
                                    QString(61, 'x') + ".7"},
                      TCopyNameCase{"PercentAndDigits", 6, "Ab %1 %2", "Ab %1 %2.7"},
                      TCopyNameCase{"Empty", 6, "", ".7"},
                      TCopyNameCase{"SpacesOnly", 6, "   ", "   .7"}),
    [](const ::testing::TestParamInfo<TCopyNameCase>& info) { return std::string(info.param.What); });

// A NUL character in a text is a bad value like any other: its group is left
// out with a warning that names table and column, the other groups come in.
TEST_F(ProjectFiles, NulInATextLeavesOutItsGroupOnly) {
    const int a = NewProject();
    const QString file = Export(a);
    {
        TFile f(file);
        // char(0) builds text with a NUL inside it.
        f.Exec("update tblWater set strName = 'La' || char(0) || 'ke'");
        f.Exec("update tblVegetation set strName = 'Fir' || char(0) where intVegetationID = 1");
        // Clouds get a clean value, to show the other groups still come in.
        f.Exec("update tblCloud set strName = 'Fog'");
    }
    const int b = NewProject();
    Select(b);
    const QString water = Value(QString("select strName from tblWater where TID = %1").arg(b)).toString();
    const int plants = Count("tblVegetation", b);
    const QStringList texts =
        RunImport(file, {Import->CheckBoxWater, Import->CheckBoxVegetation, Import->CheckBoxClouds});
    // One warning names both tables and the column. Water and plants stay as they were while the
    // clouds come in.
    ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].contains("Water: table tblWater, column strName holds a NUL character"))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("Vegetation: table tblVegetation, column strName holds a NUL character"))
        << texts[0].toStdString();
    EXPECT_EQ(Value(QString("select strName from tblWater where TID = %1").arg(b)).toString(), water);
    EXPECT_EQ(Count("tblVegetation", b), plants);
    EXPECT_EQ(Value(QString("select strName from tblCloud where TID = %1").arg(b)).toString(), "Fog");
}

// Tables that another tool made, as sqlite3's ".import" of a CSV file does:
// columns without types, every value text. Numbers written as text are read
// as the numbers they are; text that is no number still refuses its group.
TEST_F(ProjectFiles, NumbersKeptAsTextAreRead) {
    const int a = NewProject();
    const QString file = Export(a);
    {
        TFile f(file);
        f.Exec("drop table tblWater");
        // Columns are declared without types, as a CSV import makes them, so every inserted value
        // stays text.
        f.Exec("create table tblWater (TID, strName, dblWaveHeight, dblWaveLength, dblWindDirection, intWaterSeed, "
               "dblWaterFrequency, dblWaterTurbulance, lngPrimaryColor, lngSecondaryColor, dblRoughness, "
               "dblSpecularity, dblShininess, dblEmission)");
        // Numbers as text: ' 3 ' with its spaces reads as 3, and '1e2' reads as 100.
        f.Exec("insert into tblWater values ('1', 'Lake', '2.5', ' 3 ', '1e2', '42', '6', '7', '255', '65280', '0.5', "
               "'0.25', '-1.5', '0')");
        f.Exec("drop table tblCloud");
        f.Exec("create table tblCloud (TID, strName, boolDraw, dblHeight, dblCover, dblDensity, dblSize, "
               "lngCloudColor1, lngCloudColor2, dblXOffset, dblYOffset, intFractalSeed, intFractalPlane)");
        // dblCover holds '0,5' with a comma, which is no number, so the whole cloud group is
        // refused.
        f.Exec("insert into tblCloud values ('1', 'Fog', '0', '100', '0,5', '1', '1', '1', '1', '1', '1', '3.5', '1')");
    }
    const int b = NewProject();
    Select(b);
    const QStringList texts = RunImport(file, {Import->CheckBoxWater, Import->CheckBoxClouds});
    ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].contains("Clouds: Column 'dblCover' does not hold a number")) << texts[0].toStdString();
    EXPECT_EQ(Value(QString("select strName from tblWater where TID = %1").arg(b)).toString(), "Lake");
    const std::pair<const char*, double> numbers[] = {{"dblWaveHeight", 2.5},   {"dblWaveLength", 3},
                                                      {"dblWindDirection", 100}, {"intWaterSeed", 42},
                                                      {"lngSecondaryColor", 65280}, {"dblShininess", -1.5}};
    for (const auto& [column, value] : numbers)
        EXPECT_EQ(Value(QString("select %1 from tblWater where TID = %2").arg(column).arg(b)).toDouble(), value)
            << column;
    // The cloud group was refused, so the name is not the file's.
    EXPECT_NE(Value(QString("select strName from tblCloud where TID = %1").arg(b)).toString(), "Fog");
}

TEST(ProjectFileReader, ReadsRowByRowWithinABudget) {
    const QString file = o4test::ProgramDir() + "budget.db";
    {
        TFile f(file);
        // 100 rows, each with a 100000-byte blob.
        f.Exec("create table t (a integer, b blob)");
        f.Exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 99) "
               "insert into t (a, b) select i, zeroblob(100000) from n");
    }
    o4sqlite::TSQLiteDatabase db(file, false);
    // The application's SQLite reader, given a budget of 1,000,000 bytes.
    db.SetReadBudget(1000000);
    o4sqlite::TSQLiteTable t(db, "SELECT * FROM t");
    int rows = 0;
    // Rows are counted until the reader throws. At 100,008 bytes a row, nine rows make 900,072
    // bytes, within the budget, and a tenth would make 1,000,080, beyond it.
    EXPECT_THROW(
        {
            for (; !t.Eof(); t.Next()) ++rows;
        },
        o4sqlite::ESQLiteError);
    EXPECT_EQ(rows, 9) << "ten rows of 100,008 bytes exceed the budget";
}

} // namespace

// Tab walks the project manager's controls, each showing its focus: the box
// that scrolls the project's fields is no stop of its own.
TEST_F(Projects, TabStopsOnlyOnControls) {
    Dlg->show();
    QApplication::setActiveWindow(Dlg.get());
    // The round starts at the New button.
    Dlg->ButtonNew->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached;
    // Up to 200 presses; the walk ends when a widget other than the list comes round a second
    // time.
    for (int presses = 0; presses < 200; ++presses) {
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        // Tab walks the grid's cells before it leaves the grid.
        if (reached.contains(now) && now != Dlg->wwDBGridProject) break;
        if (!reached.contains(now)) reached << now;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    // No stop may be the scroll area that holds the fields, and the OK button must be reached.
    for (QWidget* w : reached) EXPECT_EQ(qobject_cast<QScrollArea*>(w), nullptr) << w->metaObject()->className();
    EXPECT_TRUE(reached.contains(Dlg->JvHTBOK));
    Dlg->hide();
}

// Texts as Qt's PostgreSQL driver hands them on (libpq's lines, then the
// SQLSTATE in brackets) and as its SQLite driver does, with their codes.
TEST(FailureCause, OneParagraphAndTheCodeOnlyWhenItIsAllThereIs) {
    // Each case gives the message as the driver hands it on, its code, and the expected cause.
    // Continuation lines indented by tabs join the first line with single spaces, and a trailing
    // "(code)" is dropped. When only a prefix and the code remain, the code is kept as "(error
    // code)" and the colon before it goes. SQLite texts with their numeric codes pass as given.
    struct TCase { QString Message, Code, Cause; } cases[] = {
        {"QPSQL: Unable to create query: server closed the connection unexpectedly\n\tThis probably means the "
         "server terminated abnormally\n\tbefore or while processing the request.\n()",
         "", "QPSQL: Unable to create query: server closed the connection unexpectedly This probably means the "
             "server terminated abnormally before or while processing the request."},
        {"QPSQL: Unable to create query: ERROR:  could not extend file \"base/16384/16397\": No space left on "
         "device\nHINT:  Check free disk space.\n(53100)",
         "53100", "QPSQL: Unable to create query: ERROR:  could not extend file \"base/16384/16397\": No space left "
                  "on device HINT:  Check free disk space."},
        {"QPSQL: Unable to create query: (53100)", "53100", "QPSQL: Unable to create query (error 53100)"},
        {"(57P01)", "57P01", "(error 57P01)"},
        {"UNIQUE constraint failed: tblMain.TID Unable to fetch row", "19",
         "UNIQUE constraint failed: tblMain.TID Unable to fetch row"},
        {"no such column: x (in tblGrid)", "1", "no such column: x (in tblGrid)"},
    };
    // Both overloads give the same cause: one from the two strings, one from the exception built
    // from them.
    for (const TCase& c : cases) {
        EXPECT_EQ(FailureCause(c.Message, c.Code), c.Cause) << c.Message.toStdString();
        EXPECT_EQ(FailureCause(o4db::EDatabaseError(c.Message, c.Code)), c.Cause);
    }
}
