// The project manager's window: its layout, the list of projects, the
// inspector of the current tblMain row, the navigator, and the one box of
// each action. New and Duplicate, Delete, Export and Import live in
// o3projectcopy.cpp, o3projectdelete.cpp, o3projectexport.cpp and o3projectimport.cpp.
#include "app/store/o3projectmain.h"

#include "app/editors/o3dbcontrols.h"
#include "app/mainwindow/o4main.h"
#include "app/store/FailureCause.h"
#include "app/store/o3projectshared.h"
#include "common/StrStuff.h"
#include "common/dglerror.h"
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/ChangeRuns.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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

using namespace o4store;
using o4db::TColumnType;
using o4db::TffQuery;
using o4db::TffTable;

TFo3Project::TFo3Project(QWidget* parent)
    : QDialog(parent), m_registration(this, [this](o4::TMessage& m) { WndProc(m); }) {
    setObjectName("TFo3Project");
    setWindowTitle("Orovale IV");
    // One query is shared by copy, grid copy and export, and each closes it when done.
    ffQryCopySource = std::make_unique<TffQuery>();
    // Each cursor names one table. CopyCursor finds them by table name, and a failed copy cancels
    // and closes all of them.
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
    // The widgets exist before AttachMain, because its MainChanged fills the list and the
    // inspector.
    BuildLayout();
    AttachMain();
}

TFo3Project::~TFo3Project() {
    // The link is removed only while the main window still exists and still shows the linked
    // source through dsMain.
    if (m_linked && TFO4Main::Instance() && TFO4Main::Instance()->dsMain == m_linked) m_linked->RemoveDataLink(m_link);
    o4::DetachChildSignals(this);
}

TFO4Main& TFo3Project::Main() const {
    TFO4Main* m = TFO4Main::Instance();
    // Refuse ends the call with an exception; callers catch it as std::exception.
    if (!m || !m->ffTblMain) Refuse(QStringLiteral("The main window is not there"));
    return *m;
}

int TFo3Project::CurrentProjectId() const {
    TffTable& main = *Main().ffTblMain;
    // An inactive or empty cursor has no project to name, so callers set their id to -1
    // beforehand.
    if (!main.Active() || main.IsEmpty()) Refuse(QStringLiteral("No project is selected"));
    return main.FieldByName("TID").AsInteger();
}

void TFo3Project::BuildLayout() {
    // The window has a fixed size and cannot be resized.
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
    // Widths follow the width of '0'. With ch = 8 the columns are 36 and 196 px, and the list is
    // 238 px wide.
    const int ch = wwDBGridProject->fontMetrics().horizontalAdvance('0');
    wwDBGridProject->setColumnWidth(0, ch * 3 + 12);
    wwDBGridProject->setColumnWidth(1, ch * 23 + 12);
    wwDBGridProject->setFixedWidth(ch * 26 + 30);
    body->addWidget(wwDBGridProject);
    // A change of row moves the cursor only when the user makes it; while the list is being
    // filled, m_updating blocks this.
    connect(wwDBGridProject, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!m_updating && row >= 0) MakeRowCurrent(row);
    });
    o4::SelectionFollowsCurrent(wwDBGridProject);
    o4ui::OneActionPerRun(wwDBGridProject);

    auto* right = new QVBoxLayout;
    body->addLayout(right, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the fields, which it scrolls into sight
    wwDataInspectorProject = new QWidget;
    wwDataInspectorProject->setObjectName("wwDataInspectorProject");
    auto* grid = new QGridLayout(wwDataInspectorProject);
    grid->setVerticalSpacing(1);
    // The catalogue's column definitions decide each field's widget, its length limit and its
    // validator.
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
        // Boolean columns get a check box. Every other type gets a line edit: text limited to its
        // column size, integers to digits.
        if (col.Type == TColumnType::Boolean) {
            ir.Check = new QCheckBox(wwDataInspectorProject);
            grid->addWidget(ir.Check, r, 1);
            const QString name = ir.FieldName;
            connect(ir.Check, &QCheckBox::toggled, this, [this, name] { InspectorEdited(name); });
        } else {
            ir.Edit = new QLineEdit(wwDataInspectorProject);
            if (col.Type == TColumnType::Text && col.Size > 0) ir.Edit->setMaxLength(col.Size);
            if (col.Type == TColumnType::Integer) ir.Edit->setValidator(new QIntValidator(ir.Edit));
            // TID can be seen but not typed into; InspectorEdited also ignores read-only edits.
            if (ir.FieldName == QLatin1String("TID")) ir.Edit->setReadOnly(true);
            grid->addWidget(ir.Edit, r, 1);
            const QString name = ir.FieldName;
            connect(ir.Edit, &QLineEdit::editingFinished, this, [this, name] { InspectorEdited(name); });
        }
        QWidget* field = ir.Check ? static_cast<QWidget*>(ir.Check) : ir.Edit;
        // The caption becomes the field's buddy and its accessible name, so the field is reached
        // and named through its label.
        caption->setBuddy(field);
        field->setAccessibleName(caption->text());
        m_rows.push_back(ir);
        ++r;
    }
    // A stretch row after the last field keeps the fields at the top of the scroll area.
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
    // k is the button's index: 0 first, 1 prior, 2 next, 3 last. NavigatorClick switches on it.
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
    // The note has a fixed height; the buttons sit below it.
    MemoInfo->setFixedHeight(110);
    right->addWidget(MemoInfo);

    auto* buttons = new QHBoxLayout;
    ButtonNew = new QPushButton("New", this);
    ButtonDuplicate = new QPushButton("Duplicate", this);
    ButtonDelete = new QPushButton("Delete", this);
    ButtonExport = new QPushButton("Export", this);
    ButtonImport = new QPushButton("Import", this);
    JvHTBOK = new QPushButton("OK", this);
    // With autoDefault off, Enter goes to OK, the only default button.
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

    // The window is centred on the primary screen's available area.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void TFo3Project::AttachMain() {
    TFO4Main* m = TFO4Main::Instance();
    // Without a main window or dsMain the dialog is not linked; FormShow tries again on each show.
    if (!m || !m->dsMain) return;
    m_linked = m->dsMain;
    // A field change refreshes only the inspector. Every other event of the source reads the list
    // again as well.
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
        // EndAction reads the list when this is set.
        m_listPending = true;
        return;
    }
    m_listPending = false;
    // While the list is rebuilt, the currentCellChanged handler does not move the cursor.
    m_updating = true;
    try {
        TffTable& main = *Main().ffTblMain;
        // The current TID is taken before the read; it is invalid when the cursor is inactive or
        // empty.
        const QVariant current = !main.Active() || main.IsEmpty() ? QVariant() : main.FieldByName("TID").Value();
        // The rows are read whole before the list changes: a failed read leaves it as it was.
        std::vector<std::pair<int, QString>> rows;
        if (main.Active()) {
            TffQuery q(QStringLiteral("select TID, strName from tblMain order by TID"));
            q.Open();
            for (; !q.Eof(); q.Next()) {
                const int tid = q.FieldByName("TID").AsInteger();
                // The current project's name comes from the cursor, not the query, so a name still
                // being edited shows as typed.
                rows.emplace_back(tid, current.isValid() && tid == current.toInt() ? main.FieldByName("strName").AsString()
                                                                                  : q.FieldByName("strName").AsString());
            }
        }
        // The old rows are cleared only after every row has been read.
        wwDBGridProject->setRowCount(0);
        for (const auto& [tid, name] : rows) {
            const int row = wwDBGridProject->rowCount();
            wwDBGridProject->insertRow(row);
            auto* id = new QTableWidgetItem(QString::number(tid));
            // The TID in UserRole is what SelectListRow, MakeRowCurrent and RefreshInspector match
            // rows by.
            id->setData(Qt::UserRole, tid);
            wwDBGridProject->setItem(row, 0, id);
            wwDBGridProject->setItem(row, 1, new QTableWidgetItem(name));
            ShowNameOfRow(row, name);
        }
        // The current project is selected again; the list shows nothing selected when there was
        // none.
        SelectListRow(current);
        SetListStale(false);
    } catch (const std::exception& e) {
        // m_updating is cleared first; SelectListRow sets it again and puts it back.
        m_updating = false;
        SetListStale(true);
        try {
            const TffTable& main = *Main().ffTblMain;
            if (main.Active() && !main.IsEmpty()) SelectListRow(main.FieldByName("TID").Value());
        } catch (const std::exception&) {
        }
        // A quiet read, as in ReadAgain, marks the list stale and shows no box.
        if (m_quietListFailure) return;
        // The list shows what it showed before, the current project selected; each
        // failed read says so, or an old list would pass for what the database holds.
        o4::ReportError("E1176", "TFo3Project.RefreshList", ErrorText(e));
        const QString why = FailureText(QStringLiteral("The projects could not be read from the database."), e);
        // During an action the box waits for its end: one box, with the cause.
        if (m_holdListFailure) {
            // Only the first held failure is kept; the box at EndAction gives that one.
            if (m_heldListFailure.isEmpty()) m_heldListFailure = why;
        } else {
            o4ui::MessageDlg(why, o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        }
        return;
    }
    m_updating = false;
}

QString TFo3Project::ProjectTitle(int tid, const QString& name) {
    // Example: tid 3 with name Alps gives "Alps" in quotes followed by (ID 3).
    return QStringLiteral("\"%1\" (ID %2)").arg(name).arg(tid);
}

void TFo3Project::MakeRowCurrent(int row) {
    QTableWidgetItem* item = wwDBGridProject->item(row, 0);
    if (!item) return;
    const int tid = item->data(Qt::UserRole).toInt();
    const QString title = ProjectTitle(tid, wwDBGridProject->item(row, 1) ? wwDBGridProject->item(row, 1)->text()
                                                                          : QString());
    try {
        TffTable& main = *Main().ffTblMain;
        try {
            // A Locate that finds the row ends here; the list already shows it.
            if (main.Locate("TID", tid)) return;
            // Made by another program since the cursor read its rows: it reads them again.
            if (!Editing(main)) {
                main.Refresh();
                if (main.Locate("TID", tid)) return;
            }
        } catch (const std::exception& e) {
            o4::SayFailure("E1176", "TFo3Project.MakeRowCurrent",
                           QStringLiteral("The project %1 could not be made the current project.").arg(title), e, this);
            // After a failure the list goes back to the cursor's row, or to no row.
            SelectListRow(main.Active() && !main.IsEmpty() ? main.FieldByName("TID").Value() : QVariant());
            return;
        }
        // The project was not found even after the read, so a warning is shown and the list is
        // read again below.
        o4ui::MessageDlg(QStringLiteral("The project %1 is no longer in the database; the list is read again.").arg(title),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbOK, this);
    } catch (const std::exception&) {
    }
    RefreshList();
}

bool TFo3Project::CurrentStillThere(int tid, QString& name) {
    TffTable& main = *Main().ffTblMain;
    // The name is taken before the read, so the warning can still name a project that has gone.
    if (main.Active() && !main.IsEmpty()) name = main.FieldByName("strName").AsString();
    try {
        // Kept current when it still exists; the list follows.
        if (!m_listStale && !Editing(main)) main.Refresh();
    } catch (const std::exception&) {
        // Not read again: the action itself says why it could not be done.
    }
    // After the read the cursor may stand on another project, one deleted elsewhere. The action
    // then stops with a warning, and the list is read again.
    if (!main.Active() || main.IsEmpty() || main.FieldByName("TID").AsInteger() != tid) {
        o4ui::MessageDlg(QStringLiteral("The project %1 is no longer in the database; the list is read again.")
                             .arg(ProjectTitle(tid, name)),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbOK, this);
        MainChanged();
        return false;
    }
    // The name is taken again, now from the row just read.
    name = main.FieldByName("strName").AsString();
    return true;
}

void TFo3Project::ShowNameOfRow(int row, const QString& name) {
    // A long name is cut in its column, and copies differ only at the end: the whole name is the row's tip.
    for (int column : {0, 1})
        if (QTableWidgetItem* it = wwDBGridProject->item(row, column)) it->setToolTip(name);
    // Column 1 shows the name given, which may be an edit not yet stored.
    if (QTableWidgetItem* it = wwDBGridProject->item(row, 1)) it->setText(name);
}

void TFo3Project::SelectListRow(const QVariant& tid) {
    // std::exchange saves the old flag, so a call from RefreshList keeps it set afterwards.
    const bool updating = std::exchange(m_updating, true);
    // An invalid TID selects nothing. Otherwise the first row with that TID is made current.
    for (int row = 0; tid.isValid() && row < wwDBGridProject->rowCount(); ++row)
        if (QTableWidgetItem* it = wwDBGridProject->item(row, 0); it && it->data(Qt::UserRole).toInt() == tid.toInt()) {
            wwDBGridProject->setCurrentCell(row, 1);
            break;
        }
    m_updating = updating;
}

void TFo3Project::SetListStale(bool stale) {
    m_listStale = stale;
    // A stale list while hidden starts no timer; FormShow calls this again on each show.
    if (stale && isVisible()) m_readAgain->start();
    else if (!stale) m_readAgain->stop();
}

void TFo3Project::ReadAgainIfStale() {
    if (m_listStale) ReadAgain();
}

void TFo3Project::ReadAgain() {
    // Not in the middle of an action (a box or a progress dialog lets the timer in).
    if (m_holdListFailure) return;
    // The state is kept first, because MainChanged below can clear m_listStale.
    const bool stale = m_listStale;
    // Quiet: a failed read was said once, or the next action says it; this
    // only finds out whether the server answers again.
    const bool quiet = std::exchange(m_quietListFailure, true);
    try {
        TffTable& main = *Main().ffTblMain;
        if (main.Active() && !Editing(main)) {
            // Rows a failed action rolled back leave the cursor here.
            const QVariant tid = main.IsEmpty() ? QVariant() : main.FieldByName("TID").Value();
            main.Refresh();
            if (tid.isValid()) main.Locate("TID", tid);
        }
        // The main window's cursors are read again only if the list had been stale.
        if (stale) RefreshMainCursors();
        if (m_listStale) MainChanged(); // the cursor's moves above read the list already
    } catch (const std::exception&) {
        // While the server does not answer, the list stays stale and the timer keeps retrying.
        SetListStale(true);
    }
    // The caller's quiet state is restored, so a quiet read never silences later ones.
    m_quietListFailure = quiet;
}

void TFo3Project::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Projects another program added or removed show when the window comes back.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible()) ReadAgain();
}

void TFo3Project::hideEvent(QHideEvent* e) {
    // A hidden window stops retrying.
    m_readAgain->stop();
    QDialog::hideEvent(e);
}

void TFo3Project::RefreshInspector() {
    m_updating = true;
    TFO4Main* m = TFO4Main::Instance();
    TffTable* main = m ? m->ffTblMain.get() : nullptr;
    // With no current row, every field is cleared and disabled.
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
    // With no cursor, all four navigator buttons are disabled; otherwise Bof and Eof decide which
    // pair is enabled.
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
    // Signals caused by filling the fields are ignored.
    if (m_updating) return;
    TffTable* main = nullptr;
    QVariant typed;
    QString title;
    std::optional<QString> failure;
    try {
        main = Main().ffTblMain.get();
        if (!main->Active() || main->IsEmpty()) return;
        o4db::TField& f = main->FieldByName(fieldName);
        QVariant value;
        if (QCheckBox* c = InspectorCheck(fieldName)) value = c->isChecked();
        else if (QLineEdit* e = InspectorEdit(fieldName)) {
            // TID's read-only edit never writes.
            if (e->isReadOnly()) return;
            // Integer text is trimmed and converted: " 12 " gives 12, and text that is no number
            // gives 0.
            if (f.DataType() == TColumnType::Integer) value = e->text().trimmed().toInt();
            else value = e->text();
            // The raw text is kept, so a failed save can put it back.
            typed = e->text();
        }
        // For a check box, what was typed is its checked state.
        if (InspectorCheck(fieldName)) typed = value;
        title = ProjectTitle(main->FieldByName("TID").AsInteger(), main->FieldByName("strName").AsString());
        // An unchanged value is not written. A null non-boolean field is always written, even when
        // its text already matches.
        if (f.DataType() == TColumnType::Boolean ? f.AsBoolean() == value.toBool()
                                                 : f.AsString() == value.toString() && !f.IsNull())
            return;
        main->Edit();
        // Text goes through SetAsString; every other type goes through SetValue.
        if (f.DataType() == TColumnType::Text) f.SetAsString(value.toString());
        else f.SetValue(value);
        main->Post();
    } catch (const std::exception& e) {
        // Cancel drops the failed edit, so the cursor is left browsing.
        if (main) main->Cancel();
        // With nothing typed yet, a failure stays silent.
        if (typed.isValid()) {
            o4::ReportError("E1176", "TFo3Project.InspectorEdited", ErrorText(e));
            failure = FailureText(QStringLiteral("The change to the project %1 could not be saved; it is still in "
                                                 "its field to try again.")
                                      .arg(title),
                                  e);
        }
    }
    // The stored values fill the fields again; the failed text is put back only after this.
    RefreshInspector();
    RefreshList();
    if (!failure) return;
    // What the user typed stays where it was typed.
    const bool updating = std::exchange(m_updating, true);
    if (QLineEdit* e = InspectorEdit(fieldName)) e->setText(typed.toString());
    else if (QCheckBox* c = InspectorCheck(fieldName)) c->setChecked(typed.toBool());
    m_updating = updating;
    o4ui::MessageDlg(*failure, o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
}

QLineEdit* TFo3Project::InspectorEdit(const QString& fieldName) const {
    // The lookup ignores case. It returns null for a check-box row, whose Edit is unset.
    for (const TInspectorRow& r : m_rows)
        if (r.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return r.Edit;
    return nullptr;
}

QCheckBox* TFo3Project::InspectorCheck(const QString& fieldName) const {
    // This gives null for a line-edit row, so callers test the check box first.
    for (const TInspectorRow& r : m_rows)
        if (r.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return r.Check;
    return nullptr;
}

void TFo3Project::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Each show resets ProjectChanged and reads the list again.
    FormShow();
}

void TFo3Project::FormShow() {
    // ProjectChanged counts only the actions of this showing.
    ProjectChanged = false;
    if (!m_linked) AttachMain();
    MainChanged();
    // A list still stale restarts the timer that hideEvent stopped.
    SetListStale(m_listStale);
}

void TFo3Project::NavigatorClick(int button) {
    ReadAgain(); // the moves go among the projects the database holds now
    try {
        TffTable& main = *Main().ffTblMain;
        // A stale list decides the moves, not the cursor.
        if (m_listStale) {
            // The cursor may still hold a row that a failed action rolled back:
            // the moves go among the projects the list shows.
            const int rows = wwDBGridProject->rowCount(), row = wwDBGridProject->currentRow();
            if (rows == 0) return;
            // Example with 5 rows and row 0: prior gives 0, next gives 1, last gives 4. With no
            // current row (-1), prior and next both give 0.
            const int to = button == 0 ? 0 : button == 1 ? std::max(0, row - 1)
                         : button == 2 ? std::min(rows - 1, row + 1) : rows - 1;
            if (QTableWidgetItem* it = wwDBGridProject->item(to, 0)) {
                try {
                    main.Locate("TID", it->data(Qt::UserRole));
                } catch (const std::exception&) {
                    // Moved; the cursors that follow it wait for the server.
                }
            }
            // The list follows the cursor's row whether the Locate succeeded or not.
            SelectListRow(main.FieldByName("TID").Value());
            RefreshInspector();
            return;
        }
        // Only 0, 1 and 2 are named cases; any other index moves to the last row.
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

// OK only closes the window; every change was already written.
void TFo3Project::JvHTBOKClick() { accept(); }

// List failures wait for EndAction; RefreshList only marks the list pending meanwhile.
void TFo3Project::HoldListFailures() { m_holdListFailure = true; }

void TFo3Project::EndAction(const QString& failure, o4ui::TMsgDlgType type) {
    // A list held during the action is read now. m_endingAction lets RefreshList through while the
    // hold is still set.
    if (m_listPending) {
        m_endingAction = true;
        RefreshList();
        m_endingAction = false;
    }
    m_holdListFailure = false;
    // The held list failure is taken and cleared. It is shown only when the action had no failure
    // of its own, so there is never more than one box.
    const QString list = std::exchange(m_heldListFailure, QString());
    if (!failure.isEmpty()) o4ui::MessageDlg(failure, type, o4ui::mbOK, this);
    else if (!list.isEmpty()) o4ui::MessageDlg(list, o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
}

// Rows read before the database changed underneath are read again.
void TFo3Project::RefreshMainCursors() {
    // Without a main window there are no cursors to read again.
    TFO4Main* m = TFO4Main::Instance();
    if (!m) return;
    for (TffTable* c : {m->ffTblSurfaceSet.get(), m->ffTblVegetation.get(), m->ffTblWater.get(), m->ffTblGrid.get(),
                        m->ffTblFractal.get(), m->ffTblFractalLayer.get(), m->ffTblCloud.get(),
                        m->ffTblAtmosphere.get(), m->ffTblTerrain.get(), m->ffTblTerrainLayers.get(),
                        m->ffTblTerrainLayerPolygon.get(), m->ffTblSnapshot.get(), m->ffTblComments.get()}) {
        try {
            // Each cursor is read on its own, and failures are ignored, so one unreadable cursor
            // does not stop the rest. Null, inactive and editing cursors are skipped.
            if (c && c->Active() && !Editing(*c)) c->Refresh();
        } catch (const std::exception&) {
        }
    }
}
