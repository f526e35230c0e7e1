// Reads an arbitrary file as an SQLite project file the way the import does:
// every table of our names, every value through every typed accessor.
#include "app/store/SQLiteFile.h"
#include "fuzz/support/FuzzSeeds.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so one folder serves every run; Truncate below makes each input replace the last
    // one's bytes.
    static QTemporaryDir dir;
    const QString name = dir.path() + "/input.db";
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Side files left by an earlier input are removed so SQLite opens only this input's bytes.
    QFile::remove(name + "-journal");
    QFile::remove(name + "-wal");
    // An ESQLiteError from opening or CheckReadable marks the seed as refused, with e.what() as
    // the reason.
    try {
        o4sqlite::TSQLiteDatabase db(name, false);
        db.CheckReadable();
        o4fuzz::Accepted(true);
        // Names absent from the file are skipped by TableExists.
        for (const char* table : {"tblAtmosphere", "tblCloud", "tblFractal", "tblFractalLayer", "tblGrid", "tblMain",
                                  "tblSurfaceSet", "tblTerrainLayer", "tblTerrainLayerPolygon", "tblTerrainLayerChloro",
                                  "tblTerrainLayerPolygonVertex", "tblVegetation", "tblWater"}) {
            // An error inside one table ends only that table; the loop goes on to the next name.
            try {
                if (!db.TableExists(table)) continue;
                o4sqlite::TSQLiteTable t(db, QStringLiteral("SELECT * FROM ") + table);
                for (; !t.Eof(); t.Next()) {
                    // Each accessor has its own try, so one type refusing a value still lets the
                    // other four read it.
                    for (int c = 0; c < t.ColumnCount(); ++c) {
                        try { (void)t.FieldAsInteger(c); } catch (const o4sqlite::ESQLiteError&) {}
                        try { (void)t.FieldAsBoolean(c); } catch (const o4sqlite::ESQLiteError&) {}
                        try { (void)t.FieldAsDouble(c); } catch (const o4sqlite::ESQLiteError&) {}
                        try { (void)t.FieldAsString(c); } catch (const o4sqlite::ESQLiteError&) {}
                        try { (void)t.FieldAsBlob(c); } catch (const o4sqlite::ESQLiteError&) {}
                    }
                    (void)t.FieldIndex("intNetSizeX");
                }
            } catch (const o4sqlite::ESQLiteError&) {
            }
        }
    } catch (const o4sqlite::ESQLiteError& e) {
        o4fuzz::Accepted(false, e.what());
    }
    return 0;
}
