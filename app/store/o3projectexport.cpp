// Export: the current project written into an SQLite project file, in one
// transaction of the file, as project 0.
#include "app/store/o3projectmain.h"

#include "app/mainwindow/o4main.h"
#include "app/store/FailureCause.h"
#include "app/store/SQLiteFile.h"
#include "app/store/o3projectshared.h"
#include "common/dglerror.h"
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace o4store;
using o4db::TColumnType;
using o4sqlite::TSQLiteDatabase;

namespace {

// Leading and trailing blanks and control characters removed.
QString TrimControls(const QString& s) {
    // Both ends move inward past code units up to 32. Example: "\t ab \n" has size 6; b stops at 2
    // and e stops at 4, giving mid(2, 2) = "ab".
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

} // namespace

void TFo3Project::ButtonExportClick() {
    o4ui::TFileDialogOptions o;
    o.Filter = DbFilter;
    o.DefaultExt = "db";
    o.MustExist = false;
    o.OverwritePrompt = true;
    const QString name = o4ui::SaveFileDialog(o, this);
    // An empty name means the dialog was cancelled.
    if (name.isEmpty()) return;
    // A missing folder is reported before any file is opened.
    if (!QFileInfo(name).absoluteDir().exists()) {
        o4ui::MessageDlg(QStringLiteral("The folder of %1 does not exist.").arg(name), o4ui::TMsgDlgType::mtError,
                         o4ui::mbOK, this);
        return;
    }
    ExportSQLLiteDB(name);
}

void TFo3Project::ExportSQLLiteDB(const QString& FileName) {
    // The project database itself is refused before anything is opened or dropped.
    if (IsProjectDatabase(FileName)) {
        o4ui::MessageDlg(QStringLiteral("%1 is the project database itself. Exporting there would replace all of its "
                                        "projects by this one; choose another file.")
                             .arg(FileName),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    o4ui::TBusyCursor busy;
    const o4db::TCatalogue& cat = o4db::Catalogue();
    // For these tables only the project's first row is written: the row loop breaks after it.
    const QStringList oneRow = {"tblAtmosphere", "tblCloud", "tblFractal", "tblGrid", "tblMain", "tblSurfaceSet",
                                "tblWater"};
    // This is recorded before the file is opened, so the catch below knows whether this export
    // made the file.
    const bool existed = QFileInfo::exists(FileName);
    try {
        const int t = CurrentProjectId();
        TSQLiteDatabase db(FileName, true);
        // One transaction: a failed export leaves the file as it was.
        db.ExecSQL("BEGIN");
        // tblControl comes first, then each table in export order. An existing table is dropped
        // and created again, so the file holds only what this export writes.
        for (const QString& name : QStringList{"tblControl"} + cat.ExportTableOrder()) {
            if (db.TableExists(name)) db.ExecSQL("DROP TABLE " + name);
            db.ExecSQL(name == QLatin1String("tblControl") ? o4db::ExportControlTableSql()
                                                            : o4db::ExportCreateTableSql(cat.Table(name)));
        }
        for (const QString& name : cat.ExportTableOrder()) {
            const o4db::TTableDef& def = cat.Table(name);
            QStringList cols;
            // The grid blob is left out of the insert and written by its own UPDATE after the row.
            for (const QString& c : def.ExportColumns)
                if (c.compare(QLatin1String("blobLandscapeGrid"), Qt::CaseInsensitive) != 0) cols << c;
            QStringList marks;
            // There is one "?" per column. For three columns the statement reads "values (?, ?,
            // ?)".
            for (int i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
            o4sqlite::TSQLiteStatement insert(db, QStringLiteral("INSERT INTO %1 (%2) values (%3)")
                                                      .arg(name, cols.join(QStringLiteral(", ")),
                                                           marks.join(QStringLiteral(", "))));
            ffQryCopySource->SetSQL(QStringLiteral("select * from %1 where TID = ").arg(name));
            ffQryCopySource->AppendId(t);
            ffQryCopySource->Open();
            for (; !ffQryCopySource->Eof(); ffQryCopySource->Next()) {
                for (int i = 0; i < cols.size(); ++i) {
                    const o4db::TField& f = ffQryCopySource->FieldByName(cols[i]);
                    // SQLite statement parameters are numbered from 1.
                    const int p = i + 1;
                    // The type starts as Integer before TypeFromName is given the column name.
                    TColumnType type = TColumnType::Integer;
                    o4db::TypeFromName(cols[i], type);
                    // Text and Boolean are tested before null, so a null text is bound as AsString
                    // of it and a null boolean as 0. True is written as -1. TID is always 0.
                    if (cols[i] == QLatin1String("TID")) insert.BindInteger(p, 0);
                    else if (type == TColumnType::Text) insert.BindText(p, TrimControls(f.AsString()));
                    else if (type == TColumnType::Boolean) insert.BindInteger(p, f.AsBoolean() ? -1 : 0);
                    else if (f.IsNull()) insert.BindNull(p);
                    else if (type == TColumnType::Double) insert.BindDouble(p, f.AsFloat());
                    else insert.BindInteger(p, f.AsInteger());
                }
                insert.ExecAndReset();
                if (name == QLatin1String("tblGrid")) {
                    // The UPDATE has no WHERE clause and sets the blob on every tblGrid row.
                    // tblGrid is in oneRow, so the file holds only the one row just inserted.
                    o4sqlite::TSQLiteStatement blob(db, "UPDATE tblGrid set blobLandscapeGrid = ? ");
                    blob.BindBlob(1, ffQryCopySource->FieldByName("blobLandscapeGrid").AsBytes());
                    blob.ExecAndReset();
                }
                if (oneRow.contains(name)) break;
            }
            ffQryCopySource->Close();
        }
        // Nothing is committed until every table has been written.
        db.ExecSQL("COMMIT");
    } catch (const std::exception& e) {
        // The shared query is closed so its next user starts with no open result.
        ffQryCopySource->Close();
        // The file is closed by now; one this export made is not left behind half made or empty.
        if (!existed)
            for (const QString& file : {FileName, FileName + "-journal", FileName + "-wal", FileName + "-shm"})
                QFile::remove(file);
        // The error is reported first, then the box gives the file and the cause.
        o4::ReportError("E1177", "TFo3Project.ExportSQLLiteDB", ErrorText(e));
        o4ui::MessageDlg(QStringLiteral("The project could not be exported to %1:\n%2").arg(FileName, FailureCause(e)),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
    }
}
