#pragma once
// Reading groups of settings from an SQLite project file into one project of
// the project database, without any window. Rows are read from the file one
// at a time and written as they are read, so memory does not grow with the
// file's rows. The caller runs the groups inside one transaction of the
// project database; each group works in a savepoint of it:
// - the file's problems with a group (a missing table or column, a value of
//   the wrong kind, damaged grid data) undo that group alone and are recorded
//   in Problems, and the next group runs;
// - failures of the project database and a cancel raise, and the caller rolls
//   the whole import back.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace o4sqlite {
class TSQLiteDatabase;
}
namespace o4db {
class TffDatabase;
}

// Raised when the progress callback asks to stop.
class EImportCancelled : public std::runtime_error {
public:
    EImportCancelled() : std::runtime_error("The import was cancelled") {}
};

class TProjectFileImport {
public:
    // Rows written so far and the rows the ticked groups may write; false stops the import.
    using TProgress = std::function<bool(qint64 done, qint64 total)>;

    // Opens the file read-only for project Tid; raises when it cannot be read.
    TProjectFileImport(const QString& fileName, int tid, o4db::TffDatabase& database);
    ~TProjectFileImport();
    TProjectFileImport(const TProjectFileImport&) = delete;
    TProjectFileImport& operator=(const TProjectFileImport&) = delete;

    // Rows of the file's tables (those present) read by the given routines'
    // tables, for the progress total.
    qint64 CountRows(const QStringList& tables);
    void SetProgress(TProgress progress, qint64 total);

    // The routines: each returns whether it changed the project.
    bool ImportAtmosphere();
    bool ImportClouds();
    bool ImportFractal();
    bool ImportFractalLayers();
    bool ImportProjectSettings();
    bool ImportSurfaceSet();
    bool ImportProjectGrid();
    bool ImportVegetation();
    bool ImportTerrainLayers();
    // Only the objects, vertices and classes of the project's layers.
    bool ImportTerrainObjects();
    bool ImportWater();

    // The information texts of the routines ("Cannot locate water data"), in order.
    QStringList Notices;
    // What was not imported and why, one line per group.
    QStringList Problems;

private:
    template <class F>
    bool Group(const QString& caption, F&& work);
    // The project's row of Table from the file: the Columns named, or without
    // them every column the file carries but TID and an id the database assigns.
    bool OneRow(const QString& caption, const QString& table, const QString& message,
                const QStringList& columns = {});
    bool Rows(const QString& caption, const QString& table, const QString& message, const QStringList& deleteTables);
    void DeleteRows(const QString& table);
    void Advance();

    std::unique_ptr<o4sqlite::TSQLiteDatabase> m_file;
    o4db::TffDatabase& m_database;
    int m_tid;
    TProgress m_progress;
    qint64 m_total = 0;
    qint64 m_done = 0;
    int m_savepoints = 0;
};
