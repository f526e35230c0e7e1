/*
 * Imports a project's settings and tables from a SQLite project file into the server database,
 * under one project TID. Each Import call runs its work through Group, which opens a named
 * savepoint. A problem in the file (ESQLiteError) rolls back only that group and is recorded in
 * Problems; any other exception passes through Group to the caller. Single-row tables go through
 * OneRow, which edits the project's row or inserts one. Multi-row tables go through Rows or
 * ImportTerrainObjects, which first delete the project's old rows and then stream inserts through
 * CopyRows. Each written row is one progress step, reported every ProgressRows steps, and the
 * callback can cancel the import.
 */
#include "app/store/ProjectFileImport.h"

#include "app/store/SQLiteFile.h"
#include "common/GridBlob.h"
#include "platform/db/DbBulk.h"
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbError.h"

#include <QVariant>

#include <set>
#include <vector>

using o4db::TColumnType;
using o4db::TffQuery;
using o4db::TffTable;
using o4sqlite::ESQLiteError;
using o4sqlite::TSQLiteDatabase;
using o4sqlite::TSQLiteTable;

namespace {

// Rows between two progress calls.
constexpr qint64 ProgressRows = 1024;

// The marker size of a layer without one on the map, given to imported layers.
constexpr int ImportedLayerHitSize = 8;

// Column FileColumn of the file's table; its absence is the file's problem.
int FileIndex(const TSQLiteTable& src, const QString& fileColumn) {
    const int i = src.FieldIndex(fileColumn);
    if (i < 0) throw ESQLiteError(QStringLiteral("the file has no column %1").arg(fileColumn));
    return i;
}

// A value of the file's current row for a catalogue column, read by the column's
// type; text longer than the column is cut when it is stored.
QVariant FileValue(const TSQLiteTable& src, int i, const o4db::TColumnDef& col, const QString& table) {
    // Integer and Long are both read as integers. DateTime breaks out to the throw below, so a
    // mapping that includes such a column fails its group as a problem of the file.
    switch (col.Type) {
    case TColumnType::Integer:
    case TColumnType::Long: return QVariant(src.FieldAsInteger(i));
    case TColumnType::Boolean: return QVariant(src.FieldAsBoolean(i));
    case TColumnType::Double: return QVariant(src.FieldAsDouble(i));
    case TColumnType::Text: {
        // The server refuses a NUL in text outright, the embedded engine would
        // keep it: on both it is a bad value of the file.
        const QString text = src.FieldAsString(i);
        if (text.contains(QChar(0)))
            throw ESQLiteError(QStringLiteral("table %1, column %2 holds a NUL character, which no text can hold")
                                   .arg(table, src.ColumnName(i)));
        return QVariant(text);
    }
    case TColumnType::Blob: return QVariant(src.FieldAsBlob(i));
    case TColumnType::DateTime: break;
    }
    throw ESQLiteError(QStringLiteral("column %1 is not carried by project files").arg(src.ColumnName(i)));
}

// The file's table; a missing table (or a view of that name) is the file's problem.
TSQLiteTable ReadFileTable(TSQLiteDatabase& db, const QString& table) {
    // The table's existence is checked first, so a missing table gives this message instead of a
    // failing query.
    if (!db.TableExists(table)) throw ESQLiteError(QStringLiteral("the file has no table %1").arg(table));
    return TSQLiteTable(db, QStringLiteral("SELECT * FROM ") + table);
}

// The catalogue columns a file row of Table sets, each with the file's name for it.
struct TColumnMap {
    QString FileName;
    const o4db::TColumnDef* Column;
    QString Table;
};
// When Only is given, exactly those columns are mapped, in that order. Otherwise every export
// column is mapped except TID, which the import sets itself, and auto-increment columns.
std::vector<TColumnMap> FileColumns(const QString& table, const QStringList& only = {}) {
    const o4db::TTableDef& def = o4db::Catalogue().Table(table);
    std::vector<TColumnMap> out;
    if (!only.isEmpty()) {
        for (const QString& c : only) out.push_back({c, &def.Column(c), def.Name});
        return out;
    }
    for (const QString& c : def.ExportColumns) {
        const o4db::TColumnDef& col = def.Column(c);
        if (col.Name == QLatin1String("TID") || col.AutoInc) continue;
        out.push_back({c, &col, def.Name});
    }
    return out;
}

// Looks up a catalogue column in the map, ignoring case. A missing column throws EDatabaseError
// rather than the file's ESQLiteError.
int MapIndex(const std::vector<TColumnMap>& cols, const char* name) {
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].Column->Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return int(i);
    throw o4db::EDatabaseError(QStringLiteral("No column %1 in the import").arg(QLatin1String(name)));
}

QStringList Names(const std::vector<TColumnMap>& cols) {
    QStringList out;
    for (const TColumnMap& c : cols) out << c.Column->Name;
    return out;
}

// The file's columns of the mapped catalogue columns, found once per table.
std::vector<int> FileIndexes(const TSQLiteTable& src, const std::vector<TColumnMap>& cols) {
    std::vector<int> out;
    out.reserve(cols.size());
    for (const TColumnMap& c : cols) out.push_back(FileIndex(src, c.FileName));
    return out;
}

// Values of the current row after First values already in Values.
void RowValues(const TSQLiteTable& src, const std::vector<TColumnMap>& cols, const std::vector<int>& indexes,
               QVariantList& values) {
    for (size_t i = 0; i < cols.size(); ++i) values << FileValue(src, indexes[i], *cols[i].Column, cols[i].Table);
}

QVariantList RowValues(const TSQLiteTable& src, const std::vector<TColumnMap>& cols) {
    QVariantList values;
    RowValues(src, cols, FileIndexes(src, cols), values);
    return values;
}

} // namespace

// The file is opened and checked for readability at once, so a bad file fails the constructor
// before any import touches the database.
TProjectFileImport::TProjectFileImport(const QString& fileName, int tid, o4db::TffDatabase& database)
    : m_file(std::make_unique<TSQLiteDatabase>(fileName, false)), m_database(database), m_tid(tid) {
    m_file->CheckReadable();
}

TProjectFileImport::~TProjectFileImport() = default;

// Sums count(*) over the tables the file has. A missing table adds nothing. For example, A with
// 3000 rows and a missing B give 3000. The count is read through FieldAsDouble and truncated to
// qint64.
qint64 TProjectFileImport::CountRows(const QStringList& tables) {
    qint64 n = 0;
    for (const QString& t : tables) {
        try {
            if (!m_file->TableExists(t)) continue;
            TSQLiteTable c(*m_file, QStringLiteral("SELECT count(*) FROM ") + t);
            if (!c.Eof()) n += qint64(c.FieldAsDouble(0));
        } catch (const ESQLiteError&) {
            // The routine itself reports what is wrong with the table.
        }
    }
    return n;
}

// Should be set before the imports, with Total usually taken from CountRows over the same tables,
// so that done and total are comparable.
void TProjectFileImport::SetProgress(TProgress progress, qint64 total) {
    m_progress = std::move(progress);
    m_total = total;
}

// m_done counts written rows across every Import call. With ProgressRows at 1024 the callback sees
// 1024, 2048 and so on, and a false return throws EImportCancelled. Without a callback the rows
// are only counted.
void TProjectFileImport::Advance() {
    ++m_done;
    if (m_progress && m_done % ProgressRows == 0 && !m_progress(m_done, m_total)) throw EImportCancelled();
}

template <class F>
bool TProjectFileImport::Group(const QString& caption, F&& work) {
    // The running m_savepoints counter gives every group its own savepoint name: import_group_1,
    // import_group_2 and so on.
    o4db::TffSavepoint savepoint(m_database, QStringLiteral("import_group_%1").arg(++m_savepoints));
    try {
        // Work returns whether it changed the project. On a normal return the savepoint is
        // released, which keeps the group's changes.
        const bool changed = work();
        savepoint.Release();
        return changed;
    } catch (const ESQLiteError& e) {
        // The file's problem: this group alone is undone.
        savepoint.Rollback();
        // A problem reads as "caption: what", for example "Clouds: the file has no table
        // tblCloud".
        Problems << caption + QStringLiteral(": ") + QString::fromUtf8(e.what());
        return false;
    }
}

// Removes all of this project's rows from Table. It runs before copies so that the file's rows
// replace the project's rows instead of being added to them.
void TProjectFileImport::DeleteRows(const QString& table) {
    TffQuery q(QStringLiteral("delete from %1 where TID = ").arg(table), &m_database);
    q.AppendId(m_tid);
    q.ExecSQL();
}

bool TProjectFileImport::OneRow(const QString& caption, const QString& table, const QString& message,
                                const QStringList& columns) {
    // Only the file's first row is read, and any further rows are ignored. An empty file table
    // gives a notice, not a problem, and changes nothing.
    return Group(caption, [&] {
        const std::vector<TColumnMap> cols = FileColumns(table, columns);
        TSQLiteTable src = ReadFileTable(*m_file, table);
        if (src.Eof()) {
            Notices << message;
            return false;
        }
        const QVariantList values = RowValues(src, cols);
        TffTable dest(table, &m_database);
        dest.SetFilter(QStringLiteral("TID = %1").arg(m_tid));
        dest.SetFiltered(true);
        dest.Open();
        // For tblMain an empty filtered set means the project itself is missing. That is raised as
        // a database error, not as a problem of the file.
        if (dest.IsEmpty() && table == QLatin1String("tblMain"))
            throw o4db::EDatabaseError(QStringLiteral("Project %1 is not in tblMain").arg(m_tid));
        dest.Edit();
        // A project without the row gets one.
        if (dest.State() == o4db::TDataSetState::dsInsert) dest.FieldByName("TID").SetAsInteger(m_tid);
        // values[i] belongs to cols[i], because RowValues keeps the order of cols.
        for (size_t i = 0; i < cols.size(); ++i) dest.FieldByName(cols[i].Column->Name).SetValue(values[qsizetype(i)]);
        dest.Post();
        Advance();
        return true;
    });
}

// Streams every row of Src into Table for the project: TID, the mapped
// columns, then the Extra columns that Fill appends for the row; rows Fill
// refuses are left out. Returns the rows left out.
template <class Fill>
static qint64 CopyRows(TSQLiteTable& src, const QString& table, const std::vector<TColumnMap>& cols,
                       const QStringList& extra, int tid, o4db::TffDatabase& db, Fill&& fill,
                       const std::function<void()>& advance) {
    // The insert's columns are TID, then the mapped names, then Extra, which is the order in which
    // values is built below. Fill must append exactly as many values as Extra names.
    o4db::TffInsert insert(table, QStringList{QStringLiteral("TID")} + Names(cols) + extra, db);
    qint64 left = 0;
    // An empty source returns before FileIndexes, so a file table without rows never needs its
    // columns.
    if (src.Eof()) return left;
    const std::vector<int> indexes = FileIndexes(src, cols);
    QVariantList values;
    for (; !src.Eof(); src.Next()) {
        values.clear();
        values << tid;
        RowValues(src, cols, indexes, values);
        // A row that Fill refuses is neither inserted nor counted as progress.
        if (!fill(values)) {
            ++left;
            continue;
        }
        insert.Exec(values);
        advance();
    }
    return left;
}

bool TProjectFileImport::Rows(const QString& caption, const QString& table, const QString& message,
                              const QStringList& deleteTables) {
    // The tables in deleteTables are cleared only once the file's table is known to have rows, so
    // an empty file table leaves the project as it was.
    return Group(caption, [&] {
        const std::vector<TColumnMap> cols = FileColumns(table);
        TSQLiteTable src = ReadFileTable(*m_file, table);
        if (src.Eof()) {
            Notices << message;
            return false;
        }
        for (const QString& d : deleteTables) DeleteRows(d);
        QStringList extra;
        int typeIndex = -1;
        if (table == QLatin1String("tblTerrainLayer")) {
            // Columns the file does not carry take what a new layer gets, so imported layers show.
            extra = {"boolShowLayer", "intHitSize", "dblModelWidthRatio"};
            typeIndex = MapIndex(cols, "intLayerType");
        }
        CopyRows(
            src, table, cols, extra, m_tid, m_database,
            [&](QVariantList& values) {
                // values[0] is TID, so the layer type sits at typeIndex + 1. Every imported layer
                // is shown with hit size 8. A layer of type 3 gets a model width ratio of 0.25,
                // and any other type gets 0.0.
                if (typeIndex >= 0)
                    values << true << ImportedLayerHitSize << (values[typeIndex + 1].toInt() == 3 ? 0.25 : 0.0);
                return true;
            },
            [this] { Advance(); });
        return true;
    });
}

bool TProjectFileImport::ImportAtmosphere() {
    // Every listed column must exist in the file's tblAtmosphere, or FileIndex turns the whole
    // group into a problem.
    return OneRow("Atmosphere", "tblAtmosphere", "Cannot locate atmosphere data",
                  {"strName", "lngSkyColor", "lngHorizonColor", "lngFogColor", "dblAmbient", "dblDiffuse",
                   "dblBlueing", "dblGlowing", "dblGlowIntensity", "dblShadowDepth", "dblCeiling", "dblFloor",
                   "dblDistance", "dblInfinity", "lngDecayColor", "dblFogDensity", "dblMistHeight",
                   "lngPrimaryLightColor", "lngSecondaryLightColor", "dblLightAltitude", "dblLightAzimuth",
                   "dblSunSize", "lngSkyDisplacement"});
}

bool TProjectFileImport::ImportClouds() {
    return OneRow("Clouds", "tblCloud", "Cannot locate cloud data",
                  {"strName", "boolDraw", "dblHeight", "dblCover", "dblDensity", "dblSize", "lngCloudColor1",
                   "lngCloudColor2", "dblXOffset", "dblYOffset", "intFractalSeed", "intFractalPlane"});
}

bool TProjectFileImport::ImportFractal() {
    return OneRow("Fractals", "tblFractal", "Cannot locate fractal data",
                  {"strName", "intPrimarySeed", "intPrimaryFrequency", "intSecondarySeed", "intSecondaryFrequency",
                   "intFractalDepth", "dblTreeLine", "dblSnowLine", "dblBandEdgeFuzziness", "dblBaseTerrainBias",
                   "intTerrainSurfaceCount", "intTerrainSurfaceNextID"});
}

bool TProjectFileImport::ImportFractalLayers() {
    return Rows("Fractals", "tblFractalLayer", "Cannot locate fractal layer data", {"tblFractalLayer"});
}

bool TProjectFileImport::ImportProjectSettings() {
    return OneRow("Project Settings", "tblMain", "Cannot locate project data",
                  {"strName", "strInfo", "strModelDir", "strVegetationDir", "strOverlayDir", "strFileDir",
                   "strUrbanDir", "boolIsTextured3DS"});
}

// This shares the caption of ImportProjectSettings, so its problems also read as "Project
// Settings".
bool TProjectFileImport::ImportSurfaceSet() {
    return OneRow("Project Settings", "tblSurfaceSet", "Cannot locate surface set data",
                  {"strName", "strModelDir", "strVegetationDir", "strUrbanDir", "strOverlayDir"});
}

bool TProjectFileImport::ImportVegetation() {
    return Rows("Vegetation", "tblVegetation", "Cannot locate vegetation data", {"tblVegetation"});
}

bool TProjectFileImport::ImportTerrainLayers() {
    // The three listed tables before tblTerrainLayer are cleared along with it, in the listed
    // order, before the file's layers are copied.
    return Rows("Terrain Layers", "tblTerrainLayer", "Cannot locate terrain layer data",
                {"tblTerrainLayerChloro", "tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon", "tblTerrainLayer"});
}

bool TProjectFileImport::ImportWater() {
    // Without a column list, every export column of tblWater except TID and auto-increment columns
    // is mapped.
    return OneRow("Water", "tblWater", "Cannot locate water data");
}

// Copies polygons, vertices and the Chloro table. Only rows whose intLayerID names a layer this
// project has in tblTerrainLayer when the call runs are kept, so the result depends on whether
// ImportTerrainLayers ran first.
bool TProjectFileImport::ImportTerrainObjects() {
    const QString caption = QStringLiteral("Terrain Layer objects");
    return Group(caption, [&] {
        TSQLiteTable polygons = ReadFileTable(*m_file, "tblTerrainLayerPolygon");
        // Without objects nothing changes, and vertices and classes are not read.
        if (polygons.Eof()) return false;
        // The project's layer ids are read from the server before any rows are deleted.
        std::set<int> layers;
        {
            TffQuery q(QStringLiteral("select intLayerID from tblTerrainLayer where TID = "), &m_database);
            q.AppendId(m_tid);
            q.Open();
            for (; !q.Eof(); q.Next()) layers.insert(q.Fields(0).AsInteger());
        }
        DeleteRows("tblTerrainLayerPolygonVertex");
        DeleteRows("tblTerrainLayerPolygon");
        qint64 left = 0;
        auto copy = [&](TSQLiteTable& src, const char* table) {
            const std::vector<TColumnMap> cols = FileColumns(table);
            // values[0] is TID, so the file's layer id is at layerIndex + 1. For example, with
            // layers {1, 4}, a row of layer 2 is left out and counted in left.
            const int layerIndex = MapIndex(cols, "intLayerID");
            // Nothing is kept of a layer the project does not have.
            left += CopyRows(
                src, table, cols, {}, m_tid, m_database,
                [&](QVariantList& values) { return layers.count(values[layerIndex + 1].toInt()) > 0; },
                [this] { Advance(); });
        };
        copy(polygons, "tblTerrainLayerPolygon");
        // These tables are read only after the polygons are copied. A missing table is a problem
        // that also undoes the polygons, because they share the group's savepoint.
        for (const char* table : {"tblTerrainLayerPolygonVertex", "tblTerrainLayerChloro"}) {
            TSQLiteTable src = ReadFileTable(*m_file, table);
            copy(src, table);
        }
        // left is summed over all three tables, so a single count covers polygons, vertices and
        // classes.
        if (left > 0)
            Problems << caption + QStringLiteral(": %1 objects, points or classes of layers the project does not have "
                                                 "were left out")
                                      .arg(left);
        // Returns true even when every row was left out.
        return true;
    });
}

bool TProjectFileImport::ImportProjectGrid() {
    return Group("Grid", [&] {
        // values[0] and values[1] are intNetSizeX and intNetSizeY, because RowValues keeps the
        // order of this list.
        const std::vector<TColumnMap> cols = FileColumns(
            "tblGrid", {"intNetSizeX", "intNetSizeY", "dblWorldSizeX", "dblWorldSizeY", "dblWorldSampleX",
                        "dblWorldSampleY", "dblMaxHeight", "dblMinHeight", "dblVerticalScale", "dblGeoRefTopLeftX",
                        "dblGeoRefTopLeftY", "dblGeoRefBottomRightX", "dblGeoRefBottomRightY", "dblGridMeshSize",
                        "dblGridMeshOffsetX", "dblGridMeshOffsetY"});
        TSQLiteTable src = ReadFileTable(*m_file, "tblGrid");
        if (src.Eof()) {
            Notices << QStringLiteral("Cannot locate grid information");
            return false;
        }
        const QVariantList values = RowValues(src, cols);
        // The blob is read apart from the mapped columns. A file without the column fails the
        // group through FileIndex.
        const QByteArray blob = src.FieldAsBlob(FileIndex(src, "blobLandscapeGrid"));
        const qint32 x = values[0].toInt(), y = values[1].toInt();
        // Sizes are checked against the point limit before they are multiplied.
        const bool sizesSound = x > 0 && y > 0 && o4::GridSizesAllowed(x, y);
        // need is -1 for unsound sizes, so it matches no real blob size below.
        const qint64 need = sizesSound ? o4::GridBlobSize(x, y) : -1;
        TffTable grid("tblGrid", &m_database);
        grid.SetFilter(QStringLiteral("TID = %1").arg(m_tid));
        grid.SetFiltered(true);
        grid.Open();
        // Writes TID when a row is inserted, plus the mapped sizes. With withBlob false the
        // project's blob stays as it was.
        auto write = [&](bool withBlob) {
            grid.Edit();
            if (grid.State() == o4db::TDataSetState::dsInsert) grid.FieldByName("TID").SetAsInteger(m_tid);
            for (size_t i = 0; i < cols.size(); ++i)
                grid.FieldByName(cols[i].Column->Name).SetValue(values[qsizetype(i)]);
            // A longer blob is cut to need bytes. A shorter one never reaches this point.
            if (withBlob) grid.FieldByName("blobLandscapeGrid").SetAsBytes(blob.left(qsizetype(need)));
            grid.Post();
            Advance();
        };
        if (blob.size() > 0) {
            // Positive sizes that are not allowed are over the limit. Zero or negative sizes fall
            // through to the damaged-data message below.
            if (x > 0 && y > 0 && !sizesSound)
                throw ESQLiteError(QStringLiteral("the grid of %1 x %2 points is more than the %3 points the program "
                                                  "can show; the project's grid was kept")
                                       .arg(x)
                                       .arg(y)
                                       .arg(o4::GridMaxPoints));
            if (!sizesSound || blob.size() < need)
                throw ESQLiteError(QStringLiteral("the grid data is damaged (%1 x %2 points, %3 bytes of heights); "
                                                  "the project's grid was kept")
                                       .arg(x)
                                       .arg(y)
                                       .arg(blob.size()));
            write(true);
            return true;
        }
        Notices << QStringLiteral("Cannot locate grid data");
        // The sizes are taken only where the project's own blob still fits them.
        const qint64 have = grid.IsEmpty() ? -1 : grid.FieldByName("blobLandscapeGrid").AsBytes().size();
        // An empty project grid gives have -1, which never equals a sound need, so no row is
        // created from sizes alone.
        if (!sizesSound || have != need) return false;
        write(false);
        return true;
    });
}
