#pragma once
// Datasets of the project database: table cursors (TffTable) and SQL queries
// (TffQuery) with fields by name or position, master-detail links, filters,
// blob streams and the usual row editing (append, edit, post, cancel, delete).
// Rows are held in memory after Open; blobs of table cursors are read when
// first used. One source file per class: DbField, DbDataset (the cursor they
// share), DbTable, DbQuery; the filters in DbFilter.
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbError.h"
#include "platform/db/DbFilter.h"
#include "platform/db/DbSession.h"
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace o4db {

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TDataEvent {
    RecordChange, // another row is current, or the rows changed (open, close, refresh, post, cancel, delete)
    FieldChange,  // a field of the current row was set
    StateChange   // browse, edit, insert or inactive
};

class TDataSet;

class TField {
public:
    TField(TDataSet* dataSet, int index, const TColumnDef& def) : m_dataSet(dataSet), m_index(index), m_def(def) {}
    const QString& FieldName() const { return m_def.Name; }
    TColumnType DataType() const { return m_def.Type; }
    const TColumnDef& Def() const { return m_def; }
    int Index() const { return m_index; }
    TDataSet& DataSet() const { return *m_dataSet; }
    bool ReadOnly() const { return m_def.AutoInc; }

    // Readers take a missing value as 0, 0.0, false or empty text.
    bool IsNull() const;
    QVariant Value() const;
    qint32 AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QString AsString() const;
    QByteArray AsBytes() const;

    // Writers need the dataset in edit or insert state.
    void SetValue(const QVariant& value);
    void SetAsInteger(qint32 value) { SetValue(QVariant(value)); }
    void SetAsFloat(double value) { SetValue(QVariant(value)); }
    void SetAsBoolean(bool value) { SetValue(QVariant(value)); }
    void SetAsString(const QString& value);
    void SetAsBytes(const QByteArray& value) { SetValue(QVariant(value)); }
    void Clear() { SetValue(QVariant()); }

    // Blob streams: the whole content is read, or replaced by all of Stream.
    std::unique_ptr<QBuffer> CreateBlobStream() const; // open for reading
    void SaveToStream(QIODevice& stream) const;
    void LoadFromStream(QIODevice& stream);

private:
    TDataSet* m_dataSet;
    int m_index;
    TColumnDef m_def;
};

class TDataSet {
public:
    using TEvent = std::function<void(TDataSet&)>;
    using TDataLink = std::function<void(TDataEvent, const TField*)>;

    explicit TDataSet(TffDatabase* database);
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    TffDatabase& Database() const;
    void SetDatabase(TffDatabase* database); // nullptr: the session's default alias

    void Open();
    void Close();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return m_state; }

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return m_rows.empty() && m_state != TDataSetState::dsInsert; }
    int RecordCount() const { return int(m_rows.size()); }
    int RecNo() const; // 1-based, 0 when there is no current row
    // Reads the rows again; the current row stays current when it still exists.
    void Refresh();

    void Append();
    void Insert();
    void Edit();   // on an empty dataset this inserts a row
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return m_modified; }
    // Posts a pending edit or insert (or drops an unchanged insert).
    void CheckBrowseMode();

    // Fields as "TID;intPolygonID", one value per field.
    bool Locate(const QString& fields, const QVariantList& values);
    bool Locate(const QString& field, const QVariant& value) { return Locate(field, QVariantList{value}); }

    // Field objects stay valid while the dataset lives and reopens with the same columns.
    int FieldCount() const { return int(m_fields.size()); }
    TField& Fields(int index) const;
    TField& FieldByName(const QString& name) const; // case-insensitive; raises when missing
    TField* FindField(const QString& name) const;
    QStringList FieldNames() const;

    // Events in the platform's order; a handler that raises stops the operation.
    TEvent OnNewRecord, AfterInsert, BeforePost, AfterPost, BeforeDelete, AfterDelete, AfterScroll,
        AfterOpen, BeforeClose, AfterCancel;
    int AddDataLink(TDataLink link);
    void RemoveDataLink(int id);

    // One row as held by the cursor: the engine's row key and the values.
    struct TRow {
        qint64 Key = 0;
        std::vector<QVariant> Values;
        bool BlobsLoaded = true;
    };


protected:
    // Subclasses fill the field definitions and the rows.
    virtual std::vector<TColumnDef> ReadFieldDefs() = 0;
    virtual std::vector<TRow> ReadRows() = 0;
    virtual void CheckCanModify() const;
    virtual qint64 WriteInsert(const TRow& buffer, const std::vector<bool>& assigned);
    virtual void WriteUpdate(const TRow& buffer, const std::vector<bool>& assigned);
    virtual void WriteDelete(const TRow& row);
    virtual TRow ReadRow(qint64 key);
    virtual void LoadBlobs(TRow& row);
    virtual void InitNewRecord(TRow& buffer, std::vector<bool>& assigned);
    virtual bool RowLess(const TRow& a, const TRow& b) const;

    // Re-reads the rows (keeping the current key where it exists).
    void Requery();
    void NotifyLinks(TDataEvent event, const TField* field = nullptr);
    void DoScrolled();
    const TRow* CurrentRow() const;
    virtual void MasterChanged() {}
    void AddDetail(TDataSet* detail);
    void RemoveDetail(TDataSet* detail);
    static int CompareValues(const QVariant& a, const QVariant& b);

private:
    friend class TField;
    friend class TffTable;
    QVariant FieldValue(int index) const;
    void SetFieldValue(int index, const QVariant& value);
    void StartInsert(bool append);
    void PlaceRow(TRow row);

    TffDatabase* m_database = nullptr;
    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::map<QString, int> m_fieldIndex; // lower-case name -> index
    mutable std::vector<TRow> m_rows;
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    mutable TRow m_buffer;
    std::vector<bool> m_assigned;
    bool m_modified = false;
    int m_savedCur = -1;
    std::map<int, TDataLink> m_links;
    int m_nextLink = 1;
    std::vector<TDataSet*> m_details;

protected:
    TDataSet* m_master = nullptr;
};

class TffTable : public TDataSet {
public:
    explicit TffTable(const QString& tableName = QString(), TffDatabase* database = nullptr);
    ~TffTable() override;

    QString TableName() const { return m_tableName; }
    void SetTableName(const QString& name); // closed cursors only
    const TTableDef& TableDef() const;

    // Order by a catalogue index ("idxPrimary") or by field names ("TID;strFilename").
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString& name);
    QString IndexFieldNames() const { return m_indexFields.join(';'); }
    void SetIndexFieldNames(const QString& fields);

    QString Filter() const { return m_filter; }
    void SetFilter(const QString& filter);   // raises for anything but simple comparisons
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);

    // The detail shows the rows whose MasterFields equal the master's current row.
    TDataSet* MasterSource() const { return m_master; }
    void SetMasterSource(TDataSet* master);
    QString MasterFields() const { return m_masterFields.join(';'); }
    void SetMasterFields(const QString& fields);

protected:
    std::vector<TColumnDef> ReadFieldDefs() override;
    std::vector<TRow> ReadRows() override;
    qint64 WriteInsert(const TRow& buffer, const std::vector<bool>& assigned) override;
    void WriteUpdate(const TRow& buffer, const std::vector<bool>& assigned) override;
    void WriteDelete(const TRow& row) override;
    TRow ReadRow(qint64 key) override;
    void LoadBlobs(TRow& row) override;
    void InitNewRecord(TRow& buffer, std::vector<bool>& assigned) override;
    bool RowLess(const TRow& a, const TRow& b) const override;
    void MasterChanged() override;
    void CheckCanModify() const override {}

private:
    QString SelectList() const;
    void UpdateSortColumns();
    bool MasterValues(QVariantList& values) const;
    void Reopen();

    QString m_tableName;
    const TTableDef* m_def = nullptr;
    QString m_indexName;
    QStringList m_indexFields;
    QString m_filter;
    TFilterSql m_filterSql;
    bool m_filtered = false;
    QStringList m_masterFields;
    std::vector<int> m_blobColumns;
    std::vector<int> m_sortColumns;
};

class TParam {
public:
    explicit TParam(const QString& name) : m_name(name) {}
    const QString& Name() const { return m_name; }
    const QVariant& Value() const { return m_value; }
    bool Assigned() const { return m_assigned; }
    void SetValue(const QVariant& v) { m_value = v; m_assigned = true; }
    void SetAsInteger(qint32 v) { SetValue(QVariant(v)); }
    void SetAsFloat(double v) { SetValue(QVariant(v)); }
    void SetAsBoolean(bool v) { SetValue(QVariant(qint32(v ? 1 : 0))); }
    void SetAsString(const QString& v) { SetValue(QVariant(v)); }
    void SetAsBytes(const QByteArray& v) { SetValue(QVariant(v)); }
    void Clear() { m_value = QVariant(); m_assigned = true; } // binds NULL
private:
    QString m_name;
    QVariant m_value;
    bool m_assigned = false;
};

class TffQuery : public TDataSet {
public:
    explicit TffQuery(TffDatabase* database = nullptr);
    explicit TffQuery(const QString& sql, TffDatabase* database = nullptr);

    // Statement text; changing it closes the query. Parameters are the
    // ":name" marks outside quoted text; values of kept names stay.
    QString SQL() const { return m_sql; }
    void SetSQL(const QString& sql);
    void SQLClear() { SetSQL(QString()); }
    void SQLAdd(const QString& line); // a line of its own
    // Appends an integer id in decimal: the only way values enter the text.
    void AppendId(int id);

    int ParamCount() const { return int(m_params.size()); }
    TParam& Params(int index);
    TParam& ParamByName(const QString& name); // case-insensitive; raises when missing

    // Runs a statement without a result (insert, update, delete, DDL).
    void ExecSQL();
    int RowsAffected() const { return m_rowsAffected; }

protected:
    std::vector<TColumnDef> ReadFieldDefs() override;
    std::vector<TRow> ReadRows() override;
    void CheckCanModify() const override;

private:
    void Run(QSqlQuery& q);

    QString m_sql;
    std::vector<TParam> m_params;
    int m_rowsAffected = -1;
    std::vector<TColumnDef> m_resultDefs;
    std::vector<TRow> m_result;
};

// Sets every field of Dest (in edit or insert state) from the field of the same
// name in Source, leaving out autoincrement fields and the names in Except.
void CopyFields(const TDataSet& source, TDataSet& dest, const QStringList& except = {});

// A field of the dataset's current row by name, read as a number, an
// integer, a Boolean, text or a colour ($00BBGGRR); raises when missing.
// Found by argument lookup, so callers write Float(q, "dblRoughness").
inline double Float(const TDataSet& d, const char* name) { return d.FieldByName(QLatin1String(name)).AsFloat(); }
inline qint32 Int(const TDataSet& d, const char* name) { return d.FieldByName(QLatin1String(name)).AsInteger(); }
inline bool Bool(const TDataSet& d, const char* name) { return d.FieldByName(QLatin1String(name)).AsBoolean(); }
inline QString Text(const TDataSet& d, const char* name) { return d.FieldByName(QLatin1String(name)).AsString(); }
inline quint32 Colour(const TDataSet& d, const char* name) { return quint32(Int(d, name)); }

} // namespace o4db
