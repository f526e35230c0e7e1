#include "o3projectmain.h"

#include "DbBulk.h"
#include "DbCatalogue.h"
#include "DbDataset.h"
#include "DbError.h"
#include "DbSession.h"
#include "DelphiMath.h"
#include "Dialogs.h"
#include "EventPump.h"
#include "FailureCause.h"
#include "GridBlob.h"
#include "Paths.h"
#include "ProjectFileImport.h"
#include "SQLiteFile.h"
#include "StrStuff.h"
#include "dglerror.h"
#include "dlgo4importproj.h"
#include "o4main.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

using o4db::TColumnType;
using o4db::TDataSet;
using o4db::TDataSetState;
using o4db::TffQuery;
using o4db::TffTable;
using o4sqlite::TSQLiteDatabase;

namespace {

const QString DbFilter = QStringLiteral("SQLLite Database (*.db)|*.db");

bool Editing(const TDataSet& ds) {
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

[[noreturn]] void Refuse(const QString& text) { throw o4db::EDatabaseError(text); }

// Leading and trailing blanks and control characters removed.
QString TrimControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

// A copy is named after its source with ".N"; a source name too long for the
// mark to fit the column is shortened, so the copy never reads as its source.
QString CopyName(const QString& source, int n, int size) {
    const QString mark = QStringLiteral(".%1").arg(n);
    QString name = source;
    if (size > 0 && name.size() + mark.size() > size) {
        qsizetype keep = std::max<qsizetype>(0, size - mark.size());
        if (keep > 0 && name[keep - 1].isHighSurrogate()) --keep; // never half a character
        name.truncate(keep);
    }
    return name + mark;
}

// Runs F inside a transaction of the project database unless one is open already.
template <class F>
void InTransaction(o4db::TffDatabase& db, F&& f) {
    std::optional<o4db::TffTransaction> tr;
    if (!db.InTransaction()) tr.emplace(db);
    f();
    if (tr) tr->Commit();
}

// Whether Name is the open project database or one of its side files: writing
// a project file there would replace every project, reading it would merge them.
bool IsProjectDatabase(const QString& name) {
    QString db;
    try {
        db = o4db::Session().Database().FileName();
    } catch (const std::exception&) {
        return false;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (o4::SamePath(name, db + QLatin1String(suffix))) return true;
    return false;
}

// The failure of New or Duplicate, named after what the user asked for.
QString CopyFailure(bool newProject, const QString& why) {
    return QStringLiteral("The project could not be %1; nothing was added.\n%2")
        .arg(newProject ? QStringLiteral("created") : QStringLiteral("copied"), why);
}

} // namespace

// ---------------------------------------------------------------------------
// The main window's tblMain events: a new project row's defaults and id, and
// the removal of a project's rows from every table.

void TFO4Main::InstallProjectEvents() {
    ffTblMain->OnNewRecord = [this](TDataSet& ds) { ffTblMainNewRecord(ds); };
    ffTblMain->AfterInsert = [this](TDataSet& ds) { ffTblMainAfterInsert(ds); };
    ffTblMain->BeforeDelete = [this](TDataSet& ds) { ffTblMainBeforeDelete(ds); };
    ffTblMain->AfterScroll = [this](TDataSet& ds) { ffTblMainAfterScroll(ds); };
}

void TFO4Main::ffTblMainNewRecord(TDataSet& DataSet) {
    try {
        const QString f = o4::ProgramDir();
        DataSet.FieldByName("strBaseDir").SetAsString(f);
        DataSet.FieldByName("strVegetationDir").SetAsString(f + "vegetation/");
        DataSet.FieldByName("strOverlayDir").SetAsString(f + "overlay/");
        DataSet.FieldByName("strModelDir").SetAsString(f + "models/");
        DataSet.FieldByName("strFileDir").SetAsString(f + "image/");
        DataSet.FieldByName("strSnapshotDir").SetAsString(f + "snapshots/");
        DataSet.FieldByName("strLockedID").SetAsString(QStringLiteral("")); // required: empty, not null
    } catch (const std::exception& e) {
        o4::ReportError("E1178", "TFMain.ffTblMainNewRecord", ErrorText(e));
    }
}

void TFO4Main::ffTblMainAfterInsert(TDataSet& DataSet) {
    try {
        // Another program's New reads the same highest id unless the id is
        // chosen and its row stored under the id lock, in one transaction.
        o4db::TffDatabase& db = DataSet.Database();
        InTransaction(db, [&] {
            o4db::LockProjectIds(db);
            int n = 0;
            ffQryMaxTID->Open();
            if (!ffQryMaxTID->IsEmpty() && !ffQryMaxTID->FieldByName("maxTID").IsNull())
                n = o4::CheckedAdd(ffQryMaxTID->FieldByName("maxTID").AsInteger(), 1);
            ffQryMaxTID->Close();
            DataSet.FieldByName("TID").SetAsInteger(n);
            DataSet.FieldByName("intSurfaceSetTID").SetAsInteger(n);
            DataSet.FieldByName("strName").SetAsString(QStringLiteral("Project %1").arg(n));
            DataSet.Post();
        });
    } catch (const std::exception& e) {
        ffQryMaxTID->Close();
        o4::ReportError("E1180", "TFMain.ffTblMainAfterInsert", ErrorText(e));
    }
}

void TFO4Main::ffTblMainBeforeDelete(TDataSet& DataSet) {
    try {
        const int t = DataSet.FieldByName("TID").AsInteger();
        // Another program adding a row to this project waits, then finds it gone.
        o4db::LockProject(t, DataSet.Database());
        for (TffTable* c : {ffTblAtmosphere.get(), ffTblCloud.get(), ffTblComments.get(), ffTblFractal.get(),
                            ffTblFractalLayer.get(), ffTblGrid.get(), ffTblTerrainLayers.get(),
                            ffTblTerrainLayerPolygon.get(), ffTblVegetation.get(), ffTblSnapshot.get(),
                            ffTblSurfaceSet.get(), ffTblWater.get()})
            if (c && Editing(*c)) c->Post();
        for (const char* table : {"tblAtmosphere", "tblCloud", "tblComments", "tblFractalLayer", "tblFractal",
                                  "tblGrid", "tblTerrainLayerChloro", "tblTerrainLayerPolygonVertex",
                                  "tblTerrainLayerPolygon", "tblTerrainLayer", "tblVegetation", "tblSurfaceSet",
                                  "tblSnapshot", "tblWater"}) {
            ffQryDelete->SetSQL(QStringLiteral("delete from %1 where TID = ").arg(QLatin1String(table)));
            ffQryDelete->AppendId(t);
            ffQryDelete->ExecSQL();
        }
    } catch (const std::exception& e) {
        // Any refused statement stops the delete, so that the caller's transaction
        // rolls all of it back: no orphan rows for the next project of this id.
        o4::ReportError("E1179", "TFMain.ffTblMainBeforeDelete", ErrorText(e));
        throw;
    }
}

void TFO4Main::ffTblMainAfterScroll(TDataSet& DataSet) {
    try {
        if (!ffTblSurfaceSet || !ffTblSurfaceSet->Active() || !DataSet.Active() || DataSet.IsEmpty()) return;
        const QVariant tid = DataSet.FieldByName("TID").Value();
        if (ffTblSurfaceSet->IsEmpty() || ffTblSurfaceSet->FieldByName("TID").Value() != tid)
            ffTblSurfaceSet->Locate("TID", tid);
    } catch (const std::exception&) {
        // The surface set follows its master anyway.
    }
}

// ---------------------------------------------------------------------------

TFo3Project::TFo3Project(QWidget* parent)
    : QDialog(parent), m_registration(this, [this](o4::TMessage& m) { WndProc(m); }) {
    setObjectName("TFo3Project");
    setWindowTitle("Orovale IV");
    ffQryCopySource = std::make_unique<TffQuery>();
    auto cursor = [](const char* name) { return std::make_unique<TffTable>(QString::fromLatin1(name)); };
    ffTblVegetation = cursor("tblVegetation");
    ffTblTerrainLayer = cursor("tblTerrainLayer");
    ffTblTerrainLayerChloro = cursor("tblTerrainLayerChloro");
    ffTblTerrainLayerPolygon = cursor("tblTerrainLayerPolygon");
    ffTblTerrainLayerPolygonVertex = cursor("tblTerrainLayerPolygonVertex");
    ffTblSurfaceSet = cursor("tblSurfaceSet");
    ffTblAtmosphere = cursor("tblAtmosphere");
    ffTblCloud = cursor("tblCloud");
    ffTblWater = cursor("tblWater");
    ffTblFractal = cursor("tblFractal");
    ffTblFractalLayer = cursor("tblFractalLayer");
    // While the list could not be read it is read again as soon as the server answers.
    m_readAgain = new QTimer(this);
    m_readAgain->setInterval(1000);
    connect(m_readAgain, &QTimer::timeout, this, &TFo3Project::ReadAgainIfStale);
    BuildLayout();
    AttachMain();
}

TFo3Project::~TFo3Project() {
    if (m_linked && TFO4Main::Instance() && TFO4Main::Instance()->dsMain == m_linked) m_linked->RemoveDataLink(m_link);
    o4::DetachChildSignals(this);
}

TFO4Main& TFo3Project::Main() const {
    TFO4Main* m = TFO4Main::Instance();
    if (!m || !m->ffTblMain) Refuse(QStringLiteral("The main window is not there"));
    return *m;
}

int TFo3Project::CurrentProjectId() const {
    TffTable& main = *Main().ffTblMain;
    if (!main.Active() || main.IsEmpty()) Refuse(QStringLiteral("No project is selected"));
    return main.FieldByName("TID").AsInteger();
}

TffTable* TFo3Project::CopyCursor(const QString& table) const {
    for (TffTable* t : {ffTblVegetation.get(), ffTblTerrainLayer.get(), ffTblTerrainLayerChloro.get(),
                        ffTblTerrainLayerPolygon.get(), ffTblTerrainLayerPolygonVertex.get(), ffTblSurfaceSet.get(),
                        ffTblAtmosphere.get(), ffTblCloud.get(), ffTblWater.get(), ffTblFractal.get(),
                        ffTblFractalLayer.get()})
        if (t->TableName().compare(table, Qt::CaseInsensitive) == 0) return t;
    Refuse(QStringLiteral("No cursor on %1").arg(table));
}

void TFo3Project::BuildLayout() {
    setFixedSize(657, 428);
    auto* outer = new QVBoxLayout(this);
    LabelHeader = new QLabel("Orovale IV", this);
    QFont hf = LabelHeader->font();
    hf.setPointSize(hf.pointSize() + 6);
    hf.setBold(true);
    LabelHeader->setFont(hf);
    outer->addWidget(LabelHeader);

    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    wwDBGridProject = new QTableWidget(0, 2, this);
    wwDBGridProject->setObjectName("wwDBGridProject");
    wwDBGridProject->setHorizontalHeaderLabels({"ID", "Name"});
    wwDBGridProject->setAccessibleName("Projects");
    wwDBGridProject->verticalHeader()->hide();
    wwDBGridProject->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wwDBGridProject->setAlternatingRowColors(true);
    // A row is one line high: a long name is cut at its end, never wrapped.
    wwDBGridProject->setWordWrap(false);
    wwDBGridProject->setTextElideMode(Qt::ElideRight);
    wwDBGridProject->setSelectionBehavior(QAbstractItemView::SelectRows);
    wwDBGridProject->setSelectionMode(QAbstractItemView::SingleSelection);
    wwDBGridProject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the buttons and fields; the arrows move in it.
    wwDBGridProject->setTabKeyNavigation(false);
    const int ch = wwDBGridProject->fontMetrics().horizontalAdvance('0');
    wwDBGridProject->setColumnWidth(0, ch * 3 + 12);
    wwDBGridProject->setColumnWidth(1, ch * 23 + 12);
    wwDBGridProject->setFixedWidth(ch * 26 + 30);
    body->addWidget(wwDBGridProject);
    connect(wwDBGridProject, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (m_updating || row < 0) return;
        QTableWidgetItem* item = wwDBGridProject->item(row, 0);
        if (!item) return;
        try {
            Main().ffTblMain->Locate("TID", item->data(Qt::UserRole));
        } catch (const std::exception&) {
            RefreshList();
        }
    });

    auto* right = new QVBoxLayout;
    body->addLayout(right, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the fields, which it scrolls into sight
    wwDataInspectorProject = new QWidget;
    wwDataInspectorProject->setObjectName("wwDataInspectorProject");
    auto* grid = new QGridLayout(wwDataInspectorProject);
    grid->setVerticalSpacing(1);
    const o4db::TTableDef& mainDef = o4db::Catalogue().Table("tblMain");
    const struct {
        const char* field;
        const char* caption;
    } rows[] = {{"TID", "TID (Project ID)"}, {"strName", "Name"}, {"intSurfaceSetTID", "Surface Set ID"},
                {"strInfo", "Info"}, {"strBaseDir", "Base Directory"}, {"strModelDir", "Model Directory"},
                {"strVegetationDir", "Vegetation Directory"}, {"strOverlayDir", "Overlay Directory"},
                {"strFileDir", "File Directory"}, {"strSplashImage", "Splash Image"},
                {"strSnapshotDir", "Snapshot Directory"}, {"strUserName", "User Name"},
                {"boolIsTextured3DS", "Textured 3DS Models?"}};
    int r = 0;
    for (const auto& row : rows) {
        TInspectorRow ir;
        ir.FieldName = QString::fromLatin1(row.field);
        auto* caption = new QLabel(QString::fromLatin1(row.caption), wwDataInspectorProject);
        grid->addWidget(caption, r, 0);
        const o4db::TColumnDef& col = mainDef.Column(ir.FieldName);
        if (col.Type == TColumnType::Boolean) {
            ir.Check = new QCheckBox(wwDataInspectorProject);
            grid->addWidget(ir.Check, r, 1);
            const QString name = ir.FieldName;
            connect(ir.Check, &QCheckBox::toggled, this, [this, name] { InspectorEdited(name); });
        } else {
            ir.Edit = new QLineEdit(wwDataInspectorProject);
            if (col.Type == TColumnType::Text && col.Size > 0) ir.Edit->setMaxLength(col.Size);
            if (col.Type == TColumnType::Integer) ir.Edit->setValidator(new QIntValidator(ir.Edit));
            if (ir.FieldName == QLatin1String("TID")) ir.Edit->setReadOnly(true);
            grid->addWidget(ir.Edit, r, 1);
            const QString name = ir.FieldName;
            connect(ir.Edit, &QLineEdit::editingFinished, this, [this, name] { InspectorEdited(name); });
        }
        QWidget* field = ir.Check ? static_cast<QWidget*>(ir.Check) : ir.Edit;
        caption->setBuddy(field);
        field->setAccessibleName(caption->text());
        m_rows.push_back(ir);
        ++r;
    }
    grid->setRowStretch(r, 1);
    scroll->setWidget(wwDataInspectorProject);
    right->addWidget(scroll, 1);

    auto* nav = new QHBoxLayout;
    const struct {
        QToolButton** button;
        const char* text;
        const char* hint;
    } navs[] = {{&NavFirst, "|<", "Move to first record"}, {&NavPrior, "<", "Move to prior record"},
                {&NavNext, ">", "Move to next record"}, {&NavLast, ">|", "Move to last record"}};
    int k = 0;
    for (const auto& n : navs) {
        *n.button = new QToolButton(this);
        (*n.button)->setText(QString::fromLatin1(n.text));
        (*n.button)->setToolTip(QString::fromLatin1(n.hint));
        (*n.button)->setAccessibleName(QString::fromLatin1(n.hint));
        connect(*n.button, &QToolButton::clicked, this, [this, k] { NavigatorClick(k); });
        nav->addWidget(*n.button);
        ++k;
    }
    nav->addStretch();
    right->addLayout(nav);

    MemoInfo = new QPlainTextEdit(this);
    MemoInfo->setReadOnly(true);
    MemoInfo->setAccessibleName("Information");
    // The note wraps at its own width: its lines are joined into paragraphs.
    MemoInfo->setPlainText(o4::JoinParagraphs(QStringList{
        "This lists the projects you have loaded in your Orovale database, together with basic ",
        "details such as name and directory paths.", "",
        "A complete set of parameter tables, for example atmosphere, fractal surfaces and water,",
        "are created for each new project and by default the Orovale renderer will use these.  ",
        "However the renderer will allow you to change parameter tables used for a render, so ",
        "making it easy to quickly reuse favourite settings in different projects"}));
    MemoInfo->setFixedHeight(110);
    right->addWidget(MemoInfo);

    auto* buttons = new QHBoxLayout;
    ButtonNew = new QPushButton("New", this);
    ButtonDuplicate = new QPushButton("Duplicate", this);
    ButtonDelete = new QPushButton("Delete", this);
    ButtonExport = new QPushButton("Export", this);
    ButtonImport = new QPushButton("Import", this);
    JvHTBOK = new QPushButton("OK", this);
    for (QPushButton* b : {ButtonNew, ButtonDuplicate, ButtonDelete, ButtonExport, ButtonImport}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    JvHTBOK->setDefault(true);
    buttons->addWidget(JvHTBOK);
    outer->addLayout(buttons);
    connect(ButtonNew, &QPushButton::clicked, this, &TFo3Project::ButtonNewClick);
    connect(ButtonDuplicate, &QPushButton::clicked, this, &TFo3Project::ButtonDuplicateClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TFo3Project::ButtonDeleteClick);
    connect(ButtonExport, &QPushButton::clicked, this, &TFo3Project::ButtonExportClick);
    connect(ButtonImport, &QPushButton::clicked, this, &TFo3Project::ButtonImportClick);
    connect(JvHTBOK, &QPushButton::clicked, this, &TFo3Project::JvHTBOKClick);

    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void TFo3Project::AttachMain() {
    TFO4Main* m = TFO4Main::Instance();
    if (!m || !m->dsMain) return;
    m_linked = m->dsMain;
    m_link = m_linked->AddDataLink([this](o4db::TDataEvent event, const o4db::TField*) {
        if (event == o4db::TDataEvent::FieldChange) RefreshInspector();
        else MainChanged();
    });
    MainChanged();
}

void TFo3Project::MainChanged() {
    RefreshList();
    RefreshInspector();
}

void TFo3Project::RefreshList() {
    // Read mid-action the list would show rows a failure then rolls back: it is read at the action's end.
    if (m_holdListFailure && !m_endingAction) {
        m_listPending = true;
        return;
    }
    m_listPending = false;
    m_updating = true;
    try {
        TffTable& main = *Main().ffTblMain;
        const QVariant current = !main.Active() || main.IsEmpty() ? QVariant() : main.FieldByName("TID").Value();
        // The rows are read whole before the list changes: a failed read leaves it as it was.
        std::vector<std::pair<int, QString>> rows;
        if (main.Active()) {
            TffQuery q(QStringLiteral("select TID, strName from tblMain order by TID"));
            q.Open();
            for (; !q.Eof(); q.Next()) {
                const int tid = q.FieldByName("TID").AsInteger();
                rows.emplace_back(tid, current.isValid() && tid == current.toInt() ? main.FieldByName("strName").AsString()
                                                                                  : q.FieldByName("strName").AsString());
            }
        }
        wwDBGridProject->setRowCount(0);
        for (const auto& [tid, name] : rows) {
            const int row = wwDBGridProject->rowCount();
            wwDBGridProject->insertRow(row);
            auto* id = new QTableWidgetItem(QString::number(tid));
            id->setData(Qt::UserRole, tid);
            wwDBGridProject->setItem(row, 0, id);
            wwDBGridProject->setItem(row, 1, new QTableWidgetItem(name));
            ShowNameOfRow(row, name);
        }
        SelectListRow(current);
        SetListStale(false);
    } catch (const std::exception& e) {
        m_updating = false;
        SetListStale(true);
        try {
            const TffTable& main = *Main().ffTblMain;
            if (main.Active() && !main.IsEmpty()) SelectListRow(main.FieldByName("TID").Value());
        } catch (const std::exception&) {
        }
        if (m_quietListFailure) return;
        // The list shows what it showed before, the current project selected; each
        // failed read says so, or an old list would pass for what the database holds.
        o4::ReportError("E1176", "TFo3Project.RefreshList", ErrorText(e));
        const QString why = QStringLiteral("The projects could not be read from the database.\n%1").arg(FailureCause(e));
        // During an action the box waits for its end: one box, with the cause.
        if (m_holdListFailure) {
            if (m_heldListFailure.isEmpty()) m_heldListFailure = why;
        } else {
            o4ui::MessageDlg(why, o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        }
        return;
    }
    m_updating = false;
}

void TFo3Project::ShowNameOfRow(int row, const QString& name) {
    // A long name is cut in its column, and copies differ only at the end: the whole name is the row's tip.
    for (int column : {0, 1})
        if (QTableWidgetItem* it = wwDBGridProject->item(row, column)) it->setToolTip(name);
    if (QTableWidgetItem* it = wwDBGridProject->item(row, 1)) it->setText(name);
}

void TFo3Project::SelectListRow(const QVariant& tid) {
    const bool updating = std::exchange(m_updating, true);
    for (int row = 0; tid.isValid() && row < wwDBGridProject->rowCount(); ++row)
        if (QTableWidgetItem* it = wwDBGridProject->item(row, 0); it && it->data(Qt::UserRole).toInt() == tid.toInt()) {
            wwDBGridProject->setCurrentCell(row, 1);
            break;
        }
    m_updating = updating;
}

void TFo3Project::SetListStale(bool stale) {
    m_listStale = stale;
    if (stale && isVisible()) m_readAgain->start();
    else if (!stale) m_readAgain->stop();
}

void TFo3Project::ReadAgainIfStale() {
    // Not in the middle of an action (a box or a progress dialog lets the timer in).
    if (!m_listStale || m_holdListFailure) return;
    // Quiet: the box said it once; this only finds out whether the server answers again.
    const bool quiet = std::exchange(m_quietListFailure, true);
    try {
        TffTable& main = *Main().ffTblMain;
        if (main.Active() && !Editing(main)) {
            // Rows a failed action rolled back leave the cursor here.
            const QVariant tid = main.IsEmpty() ? QVariant() : main.FieldByName("TID").Value();
            main.Refresh();
            if (tid.isValid()) main.Locate("TID", tid);
        }
        RefreshMainCursors();
        if (m_listStale) MainChanged(); // the cursor's moves above read the list already
    } catch (const std::exception&) {
        SetListStale(true);
    }
    m_quietListFailure = quiet;
}

void TFo3Project::hideEvent(QHideEvent* e) {
    m_readAgain->stop();
    QDialog::hideEvent(e);
}

void TFo3Project::RefreshInspector() {
    m_updating = true;
    TFO4Main* m = TFO4Main::Instance();
    TffTable* main = m ? m->ffTblMain.get() : nullptr;
    const bool has = main && main->Active() && !main->IsEmpty();
    for (const TInspectorRow& r : m_rows) {
        if (r.Check) {
            r.Check->setEnabled(has);
            r.Check->setChecked(has && main->FieldByName(r.FieldName).AsBoolean());
        } else {
            r.Edit->setEnabled(has);
            r.Edit->setText(has ? main->FieldByName(r.FieldName).AsString() : QString());
        }
    }
    const bool bof = !has || main->Bof();
    const bool eof = !has || main->Eof();
    NavFirst->setEnabled(!bof);
    NavPrior->setEnabled(!bof);
    NavNext->setEnabled(!eof);
    NavLast->setEnabled(!eof);
    // The name as edited, on the row of its own project (mid-action the list may not show the cursor's row).
    const bool stored = has && !main->FieldByName("TID").IsNull(); // not a row being appended
    for (int row = 0; stored && row < wwDBGridProject->rowCount(); ++row) {
        QTableWidgetItem* id = wwDBGridProject->item(row, 0);
        if (!id || id->data(Qt::UserRole).toInt() != main->FieldByName("TID").AsInteger()) continue;
        ShowNameOfRow(row, main->FieldByName("strName").AsString());
        break;
    }
    m_updating = false;
}

void TFo3Project::InspectorEdited(const QString& fieldName) {
    if (m_updating) return;
    TffTable* main = nullptr;
    try {
        main = Main().ffTblMain.get();
        if (!main->Active() || main->IsEmpty()) return;
        o4db::TField& f = main->FieldByName(fieldName);
        QVariant value;
        if (QCheckBox* c = InspectorCheck(fieldName)) value = c->isChecked();
        else if (QLineEdit* e = InspectorEdit(fieldName)) {
            if (e->isReadOnly()) return;
            if (f.DataType() == TColumnType::Integer) value = e->text().trimmed().toInt();
            else value = e->text();
        }
        if (f.DataType() == TColumnType::Boolean ? f.AsBoolean() == value.toBool()
                                                 : f.AsString() == value.toString() && !f.IsNull())
            return;
        main->Edit();
        if (f.DataType() == TColumnType::Text) f.SetAsString(value.toString());
        else f.SetValue(value);
        main->Post();
    } catch (const std::exception&) {
        if (main) main->Cancel();
    }
    RefreshInspector();
    RefreshList();
}

QLineEdit* TFo3Project::InspectorEdit(const QString& fieldName) const {
    for (const TInspectorRow& r : m_rows)
        if (r.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return r.Edit;
    return nullptr;
}

QCheckBox* TFo3Project::InspectorCheck(const QString& fieldName) const {
    for (const TInspectorRow& r : m_rows)
        if (r.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return r.Check;
    return nullptr;
}

void TFo3Project::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TFo3Project::FormShow() {
    ProjectChanged = false;
    if (!m_linked) AttachMain();
    MainChanged();
    SetListStale(m_listStale);
}

void TFo3Project::NavigatorClick(int button) {
    ReadAgainIfStale();
    try {
        TffTable& main = *Main().ffTblMain;
        if (m_listStale) {
            // The cursor may still hold a row that a failed action rolled back:
            // the moves go among the projects the list shows.
            const int rows = wwDBGridProject->rowCount(), row = wwDBGridProject->currentRow();
            if (rows == 0) return;
            const int to = button == 0 ? 0 : button == 1 ? std::max(0, row - 1)
                         : button == 2 ? std::min(rows - 1, row + 1) : rows - 1;
            if (QTableWidgetItem* it = wwDBGridProject->item(to, 0)) main.Locate("TID", it->data(Qt::UserRole));
            SelectListRow(main.FieldByName("TID").Value());
            RefreshInspector();
            return;
        }
        switch (button) {
        case 0: main.First(); break;
        case 1: main.Prior(); break;
        case 2: main.Next(); break;
        default: main.Last(); break;
        }
    } catch (const std::exception&) {
    }
    RefreshInspector();
}

void TFo3Project::JvHTBOKClick() { accept(); }

void TFo3Project::ButtonNewClick() {
    if (o4ui::MessageDlg("This action will create a new project.  Are you sure?", o4ui::TMsgDlgType::mtWarning,
                         o4ui::mbYesNo, this) != o4ui::mrYes)
        return;
    ReadAgainIfStale();
    HoldListFailures();
    try {
        Main().ffTblMain->First();
    } catch (const std::exception& e) {
        o4::ReportError("E1176", "TFo3Project.ButtonNewClick", ErrorText(e));
        EndAction(CopyFailure(true, FailureCause(e)));
        return;
    }
    CopyProject(true);
}

void TFo3Project::ButtonDuplicateClick() {
    if (o4ui::MessageDlg("This action will create a copy of the current project.  Are you sure?",
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbYesNo, this) != o4ui::mrYes)
        return;
    CopyProject();
}

// ---------------------------------------------------------------------------
// Copy

void TFo3Project::CopyTable(const QString& table, const QStringList& order, bool firstOnly, int source, int target) {
    // Set-based inside the database: autoincrement ids are left to it, ids
    // inside the project keep their values. A cursor that showed the target
    // before would show stale rows: it is closed, as after every copy.
    CopyCursor(table)->Close();
    o4db::CopyProjectRows(table, source, target, order, firstOnly, QString(), Main().ffTblMain->Database());
}

void TFo3Project::CopyGrid(int source, int target) {
    // The sizes, not the blob: a sound grid is copied inside the database.
    ffQryCopySource->SetSQL("select intNetSizeX, intNetSizeY from tblGrid where TID = ");
    ffQryCopySource->AppendId(source);
    ffQryCopySource->Open();
    if (ffQryCopySource->IsEmpty()) {
        ffQryCopySource->Close();
        return;
    }
    const qint32 x = ffQryCopySource->FieldByName("intNetSizeX").AsInteger();
    const qint32 y = ffQryCopySource->FieldByName("intNetSizeY").AsInteger();
    ffQryCopySource->Close();
    // The sizes are checked against the point limit before they are multiplied.
    if (!o4::GridSizesAllowed(x, y))
        Refuse(QStringLiteral("The grid of project %1 is damaged (%2 x %3 points)").arg(source).arg(x).arg(y));
    const qint64 need = o4::GridBlobSize(x, y);
    TffTable& grid = *Main().ffTblGrid;
    if (!grid.Active()) grid.Open();
    if (!grid.IsEmpty()) Refuse(QStringLiteral("Project %1 has a grid already").arg(target));
    const QString sound = QStringLiteral("intNetSizeX = %1 and intNetSizeY = %2 and length(blobLandscapeGrid) = %3")
                              .arg(x).arg(y).arg(need);
    if (o4db::CopyProjectRows("tblGrid", source, target, {}, true, sound, grid.Database()) == 0) {
        // The copy's blob holds exactly its points: a short one is padded
        // with zero bytes, a long one cut.
        ffQryCopySource->SetSQL("select * from tblGrid where TID = ");
        ffQryCopySource->AppendId(source);
        ffQryCopySource->Open();
        QByteArray blob = ffQryCopySource->FieldByName("blobLandscapeGrid").AsBytes();
        if (blob.size() > need) blob.truncate(qsizetype(need));
        else if (blob.size() < need) blob.append(QByteArray(qsizetype(need - blob.size()), '\0'));
        grid.Edit();
        if (grid.State() != TDataSetState::dsInsert) Refuse(QStringLiteral("Project %1 has a grid already").arg(target));
        grid.FieldByName("blobLandscapeGrid").SetAsBytes(blob);
        o4db::CopyFields(*ffQryCopySource, grid, {"TID", "blobLandscapeGrid"});
        grid.Post();
        ffQryCopySource->Close();
    } else {
        grid.Refresh();
    }
}

void TFo3Project::CopyProject(bool newProject) {
    ReadAgainIfStale();
    HoldListFailures();
    const bool before = ProjectChanged;
    ProjectChanged = true;
    TFO4Main* m = nullptr;
    int source = -1;
    std::optional<QString> copyFailure;
    try {
        m = &Main();
        TffTable& main = *m->ffTblMain;
        source = CurrentProjectId();
        // The whole copy is one transaction: a failure leaves no half project behind.
        InTransaction(main.Database(), [&] {
            ffQryCopySource->SetSQL("select * from tblMain where TID = ");
            ffQryCopySource->AppendId(source);
            ffQryCopySource->Open();
            if (ffQryCopySource->IsEmpty()) Refuse(QStringLiteral("Project %1 is not in tblMain").arg(source));
            main.Last();
            main.Append();
            if (main.State() != TDataSetState::dsBrowse || main.FieldByName("TID").IsNull())
                Refuse(QStringLiteral("The new project row was not stored"));
            const int n = main.FieldByName("TID").AsInteger();
            main.Edit();
            o4db::TField& name = main.FieldByName("strName");
            name.SetAsString(source == 0 ? QStringLiteral("Project %1").arg(n)
                                         : CopyName(ffQryCopySource->FieldByName("strName").AsString(), n,
                                                    name.Def().Size));
            for (const char* f : {"strUserName", "strInfo", "strBaseDir", "strModelDir", "strVegetationDir",
                                  "strOverlayDir", "strFileDir", "strSnapshotDir", "strUrbanDir", "strSplashImage"})
                main.FieldByName(f).SetAsString(ffQryCopySource->FieldByName(f).AsString());
            main.Post();
            ffQryCopySource->Close();

            CopyGrid(source, n);

            for (const o4db::TProjectCopyStep& step : o4db::ProjectCopySteps())
                CopyTable(step.Table, step.Order, step.FirstOnly, source, n);
        });
    } catch (const std::exception& e) {
        o4::ReportError("E1176", "TFo3Project.CopyProject", ErrorText(e));
        copyFailure = FailureCause(e);
        // The transaction is rolled back: drop what the cursors still hold of it.
        ffQryCopySource->Close();
        for (TffTable* t : {ffTblVegetation.get(), ffTblTerrainLayer.get(), ffTblTerrainLayerChloro.get(),
                            ffTblTerrainLayerPolygon.get(), ffTblTerrainLayerPolygonVertex.get(),
                            ffTblSurfaceSet.get(), ffTblAtmosphere.get(), ffTblCloud.get(), ffTblWater.get(),
                            ffTblFractal.get(), ffTblFractalLayer.get()}) {
            t->Cancel();
            t->Close();
        }
        ProjectChanged = before;
        if (m) {
            // The source is the current row again, also when the server is gone
            // and the cursor cannot be read again yet: the list then reads it
            // again as soon as the server answers.
            try {
                if (m->ffTblGrid) m->ffTblGrid->Cancel();
                m->ffTblMain->Cancel();
                m->ffTblMain->Refresh();
            } catch (const std::exception& e2) {
                o4::ReportError("E1176", "TFo3Project.CopyProject", ErrorText(e2));
                m_listStale = true;
            }
            try {
                if (source >= 0) m->ffTblMain->Locate("TID", source);
            } catch (const std::exception&) {
                // Moved; only the cursors that follow it could not be read.
            }
        }
    }
    MainChanged();
    EndAction(copyFailure ? CopyFailure(newProject, *copyFailure) : QString());
}

void TFo3Project::HoldListFailures() { m_holdListFailure = true; }

void TFo3Project::EndAction(const QString& failure, o4ui::TMsgDlgType type) {
    if (m_listPending) {
        m_endingAction = true;
        RefreshList();
        m_endingAction = false;
    }
    m_holdListFailure = false;
    const QString list = std::exchange(m_heldListFailure, QString());
    if (!failure.isEmpty()) o4ui::MessageDlg(failure, type, o4ui::mbOK, this);
    else if (!list.isEmpty()) o4ui::MessageDlg(list, o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
}

// ---------------------------------------------------------------------------
// Delete

void TFo3Project::ButtonDeleteClick() {
    ReadAgainIfStale();
    TFO4Main* m = nullptr;
    int tid = -1;
    try {
        m = &Main();
        tid = CurrentProjectId();
    } catch (const std::exception&) {
        return;
    }
    if (tid == 0) {
        o4ui::ShowMessage("Cannot delete this project, it is used as a template for new projects", this);
        return;
    }
    if (o4ui::MessageDlg("This action will delete the current project.  Are you sure?", o4ui::TMsgDlgType::mtWarning,
                         o4ui::mbYesNo, o4ui::mbNo, this) != o4ui::mrYes)
        return;
    TffTable& main = *m->ffTblMain;
    HoldListFailures();
    QString failure;
    try {
        // The project's rows and its tblMain row go together or not at all.
        InTransaction(main.Database(), [&] { main.Delete(); });
        ProjectChanged = true;
    } catch (const std::exception& e) {
        o4::ReportError("E1176", "TFo3Project.ButtonDeleteClick", ErrorText(e));
        try {
            main.Refresh();
            main.Locate("TID", tid);
        } catch (const std::exception&) {
        }
        failure = QStringLiteral("The project could not be deleted; it is kept as it was.\n%1").arg(FailureCause(e));
    }
    RefreshMainCursors();
    MainChanged();
    EndAction(failure);
}

// Rows read before the database changed underneath are read again.
void TFo3Project::RefreshMainCursors() {
    TFO4Main* m = TFO4Main::Instance();
    if (!m) return;
    for (TffTable* c : {m->ffTblSurfaceSet.get(), m->ffTblVegetation.get(), m->ffTblWater.get(), m->ffTblGrid.get(),
                        m->ffTblFractal.get(), m->ffTblFractalLayer.get(), m->ffTblCloud.get(),
                        m->ffTblAtmosphere.get(), m->ffTblTerrain.get(), m->ffTblTerrainLayers.get(),
                        m->ffTblTerrainLayerPolygon.get(), m->ffTblSnapshot.get(), m->ffTblComments.get()}) {
        try {
            if (c && c->Active() && !Editing(*c)) c->Refresh();
        } catch (const std::exception&) {
        }
    }
}

// ---------------------------------------------------------------------------
// Export

void TFo3Project::ButtonExportClick() {
    o4ui::TFileDialogOptions o;
    o.Filter = DbFilter;
    o.DefaultExt = "db";
    o.MustExist = false;
    o.OverwritePrompt = true;
    const QString name = o4ui::SaveFileDialog(o, this);
    if (name.isEmpty()) return;
    if (!QFileInfo(name).absoluteDir().exists()) {
        o4ui::MessageDlg(QStringLiteral("The folder of %1 does not exist.").arg(name), o4ui::TMsgDlgType::mtError,
                         o4ui::mbOK, this);
        return;
    }
    ExportSQLLiteDB(name);
}

void TFo3Project::ExportSQLLiteDB(const QString& FileName) {
    if (IsProjectDatabase(FileName)) {
        o4ui::MessageDlg(QStringLiteral("%1 is the project database itself. Exporting there would replace all of its "
                                        "projects by this one; choose another file.")
                             .arg(FileName),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    o4ui::TBusyCursor busy;
    const o4db::TCatalogue& cat = o4db::Catalogue();
    const QStringList oneRow = {"tblAtmosphere", "tblCloud", "tblFractal", "tblGrid", "tblMain", "tblSurfaceSet",
                                "tblWater"};
    const bool existed = QFileInfo::exists(FileName);
    try {
        const int t = CurrentProjectId();
        TSQLiteDatabase db(FileName, true);
        // One transaction: a failed export leaves the file as it was.
        db.ExecSQL("BEGIN");
        for (const QString& name : QStringList{"tblControl"} + cat.ExportTableOrder()) {
            if (db.TableExists(name)) db.ExecSQL("DROP TABLE " + name);
            db.ExecSQL(name == QLatin1String("tblControl") ? o4db::ExportControlTableSql()
                                                            : o4db::ExportCreateTableSql(cat.Table(name)));
        }
        for (const QString& name : cat.ExportTableOrder()) {
            const o4db::TTableDef& def = cat.Table(name);
            QStringList cols;
            for (const QString& c : def.ExportColumns)
                if (c.compare(QLatin1String("blobLandscapeGrid"), Qt::CaseInsensitive) != 0) cols << c;
            QStringList marks;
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
                    const int p = i + 1;
                    TColumnType type = TColumnType::Integer;
                    o4db::TypeFromName(cols[i], type);
                    if (cols[i] == QLatin1String("TID")) insert.BindInteger(p, 0);
                    else if (type == TColumnType::Text) insert.BindText(p, TrimControls(f.AsString()));
                    else if (type == TColumnType::Boolean) insert.BindInteger(p, f.AsBoolean() ? -1 : 0);
                    else if (f.IsNull()) insert.BindNull(p);
                    else if (type == TColumnType::Double) insert.BindDouble(p, f.AsFloat());
                    else insert.BindInteger(p, f.AsInteger());
                }
                insert.ExecAndReset();
                if (name == QLatin1String("tblGrid")) {
                    o4sqlite::TSQLiteStatement blob(db, "UPDATE tblGrid set blobLandscapeGrid = ? ");
                    blob.BindBlob(1, ffQryCopySource->FieldByName("blobLandscapeGrid").AsBytes());
                    blob.ExecAndReset();
                }
                if (oneRow.contains(name)) break;
            }
            ffQryCopySource->Close();
        }
        db.ExecSQL("COMMIT");
    } catch (const std::exception& e) {
        ffQryCopySource->Close();
        // The file is closed by now; one this export made is not left behind half made or empty.
        if (!existed)
            for (const QString& file : {FileName, FileName + "-journal", FileName + "-wal", FileName + "-shm"})
                QFile::remove(file);
        o4::ReportError("E1177", "TFo3Project.ExportSQLLiteDB", ErrorText(e));
        o4ui::MessageDlg(QStringLiteral("The project could not be exported to %1:\n%2").arg(FileName, FailureCause(e)),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
    }
}

// ---------------------------------------------------------------------------
// Import

void TFo3Project::ButtonImportClick() {
    o4ui::TFileDialogOptions o;
    o.Filter = DbFilter;
    o.DefaultExt = "db";
    o.MustExist = true;
    const QString name = o4ui::OpenFileDialog(o, this);
    if (name.isEmpty()) return;
    if (RefuseImportFile(name)) return;
    Tdlgo4ImportProject* dlg = ImportDialog ? ImportDialog : Tdlgo4ImportProject::Instance();
    if (!dlg) return;
    if (o4ui::ExecDialog(*dlg) != o4ui::mrOk) return;
    try {
        TSQLiteDatabase db(name, false);
        db.CheckReadable();
    } catch (const std::exception& e) {
        o4ui::MessageDlg(QStringLiteral("%1 cannot be read as an SQLite database:\n%2").arg(name, FailureCause(e)),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    const bool atmosphere = dlg->CheckBoxAtmosphere->isChecked(), clouds = dlg->CheckBoxClouds->isChecked(),
               fractals = dlg->CheckBoxFractals->isChecked(), project = dlg->CheckBoxProject->isChecked(),
               grid = dlg->CheckBoxGrid->isChecked(), vegetation = dlg->CheckBoxVegetation->isChecked(),
               layers = dlg->CheckBoxTerrainLayers->isChecked(),
               objects = layers && dlg->CheckBoxTerrainObjects->isChecked(), water = dlg->CheckBoxWater->isChecked();
    QStringList tables;
    if (atmosphere) tables << "tblAtmosphere";
    if (clouds) tables << "tblCloud";
    if (fractals) tables << "tblFractal" << "tblFractalLayer";
    if (project) tables << "tblMain" << "tblSurfaceSet";
    if (grid) tables << "tblGrid";
    if (vegetation) tables << "tblVegetation";
    if (layers) tables << "tblTerrainLayer";
    if (objects) tables << "tblTerrainLayerPolygon" << "tblTerrainLayerPolygonVertex" << "tblTerrainLayerChloro";
    if (water) tables << "tblWater";
    RunImport(name, tables, [&](TProjectFileImport& im) {
        if (atmosphere) im.ImportAtmosphere();
        if (clouds) im.ImportClouds();
        if (fractals) {
            im.ImportFractal();
            im.ImportFractalLayers();
        }
        if (project) {
            im.ImportProjectSettings();
            im.ImportSurfaceSet();
        }
        if (grid) im.ImportProjectGrid();
        if (vegetation) im.ImportVegetation();
        if (layers) {
            // Objects only come with their layers.
            const bool layersImported = im.ImportTerrainLayers();
            if (objects) {
                if (layersImported) im.ImportTerrainObjects();
                else
                    im.Problems << QStringLiteral("Terrain Layer objects: not imported, because the terrain layers "
                                                  "were not imported");
            }
        }
        if (water) im.ImportWater();
    });
}

bool TFo3Project::RefuseImportFile(const QString& FileName) {
    QString why;
    if (IsProjectDatabase(FileName))
        why = QStringLiteral("%1 is the project database itself, not an exported project file; nothing was imported.");
    else if (QFileInfo(FileName).isFile() && QFileInfo(FileName).size() == 0)
        why = QStringLiteral("%1 is empty; nothing was imported.");
    if (why.isEmpty()) return false;
    o4ui::MessageDlg(why.arg(FileName), o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
    return true;
}

void TFo3Project::RunImport(const QString& FileName, const QStringList& tables,
                            const std::function<void(TProjectFileImport&)>& routines) {
    o4::TReentryGuard guard(m_importing);
    if (!guard || RefuseImportFile(FileName)) return;
    HoldListFailures();
    QStringList notices, problems;
    QString failure;
    o4ui::TMsgDlgType failureType = o4ui::TMsgDlgType::mtError;
    {
        o4ui::TBusyCursor busy;
        QProgressDialog progress(QStringLiteral("Importing from %1").arg(QFileInfo(FileName).fileName()),
                                 QStringLiteral("Cancel"), 0, 1000, this);
        progress.setWindowTitle(QStringLiteral("Import Project"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(500);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        try {
            const int t = CurrentProjectId();
            o4db::TffDatabase& db = Main().ffTblMain->Database();
            TProjectFileImport import(FileName, t, db);
            import.SetProgress(
                [&](qint64 done, qint64 total) {
                    progress.setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
                    return !progress.wasCanceled();
                },
                import.CountRows(tables));
            progress.setValue(0);
            // One transaction: an import that fails or is stopped part-way leaves the project as it was.
            InTransaction(db, [&] { routines(import); });
            notices = import.Notices;
            problems = import.Problems;
        } catch (const EImportCancelled&) {
            failure = QStringLiteral("The import was cancelled; the project is unchanged.");
            failureType = o4ui::TMsgDlgType::mtInformation;
        } catch (const std::exception& e) {
            o4::ReportError("E1181", "TFo3Project.Import", ErrorText(e));
            failure = QStringLiteral("Nothing was imported from %1; the project is unchanged.\n%2").arg(FileName, FailureCause(e));
        }
    }
    try {
        TffTable& main = *Main().ffTblMain;
        if (!Editing(main)) {
            const QVariant tid = main.FieldByName("TID").Value();
            main.Refresh();
            main.Locate("TID", tid);
        }
    } catch (const std::exception&) {
    }
    RefreshMainCursors();
    MainChanged();
    for (const QString& n : notices) o4ui::MessageDlg(n, o4ui::TMsgDlgType::mtInformation, o4ui::mbOK, this);
    if (!problems.isEmpty()) {
        for (const QString& p : problems) o4::ReportError("E1181", "TFo3Project.Import", p);
        o4ui::MessageDlg(QStringLiteral("Not imported from %1:\n%2").arg(FileName, problems.join('\n')),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbOK, this);
    }
    EndAction(failure, failureType);
}

void TFo3Project::ImportAtmosphere(const QString& FileName) {
    RunImport(FileName, {"tblAtmosphere"}, [](TProjectFileImport& im) { im.ImportAtmosphere(); });
}

void TFo3Project::ImportClouds(const QString& FileName) {
    RunImport(FileName, {"tblCloud"}, [](TProjectFileImport& im) { im.ImportClouds(); });
}

void TFo3Project::ImportFractal(const QString& FileName) {
    RunImport(FileName, {"tblFractal"}, [](TProjectFileImport& im) { im.ImportFractal(); });
}

void TFo3Project::ImportFractalLayers(const QString& FileName) {
    RunImport(FileName, {"tblFractalLayer"}, [](TProjectFileImport& im) { im.ImportFractalLayers(); });
}

void TFo3Project::ImportProjectSettings(const QString& FileName) {
    RunImport(FileName, {"tblMain"}, [](TProjectFileImport& im) { im.ImportProjectSettings(); });
}

void TFo3Project::ImportSurfaceSet(const QString& FileName) {
    RunImport(FileName, {"tblSurfaceSet"}, [](TProjectFileImport& im) { im.ImportSurfaceSet(); });
}

void TFo3Project::ImportProjectGrid(const QString& FileName) {
    RunImport(FileName, {"tblGrid"}, [](TProjectFileImport& im) { im.ImportProjectGrid(); });
}

void TFo3Project::ImportVegetation(const QString& FileName) {
    RunImport(FileName, {"tblVegetation"}, [](TProjectFileImport& im) { im.ImportVegetation(); });
}

void TFo3Project::ImportTerrainLayers(const QString& FileName) {
    RunImport(FileName, {"tblTerrainLayer"}, [](TProjectFileImport& im) { im.ImportTerrainLayers(); });
}

void TFo3Project::ImportTerrainObjects(const QString& FileName) {
    RunImport(FileName, {"tblTerrainLayerPolygon", "tblTerrainLayerPolygonVertex", "tblTerrainLayerChloro"},
              [](TProjectFileImport& im) { im.ImportTerrainObjects(); });
}

void TFo3Project::ImportWater(const QString& FileName) {
    RunImport(FileName, {"tblWater"}, [](TProjectFileImport& im) { im.ImportWater(); });
}
