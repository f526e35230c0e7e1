/*
 * Builds and starts the main window, which is also the owner of the project database's tables and
 * queries. The constructor runs BuildLayout (widgets and signal wiring), CreateObjectMenus,
 * CreateDatabaseComponents (tables, master links, queries) and FormCreate (open the database, make
 * the 2-D map with a default grid, extract shaders, make the 3-D view), in that order. Later steps
 * use the widgets and tables of earlier ones. The first show reports start-up problems and loads
 * the current project under a splash. Each later activation calls FormActivate once no project is
 * pending. Map redraws all go through ForceRedraw, which TRedrawHold defers so a reload draws only
 * once.
 */
#include "app/mainwindow/o4main.h"

#include "app/mainwindow/PaintBox.h"
#include "app/mainwindow/dlgo4databaseerror.h"
#include "app/startup/ShaderArchive.h"
#include "app/startup/o4splash.h"
#include "common/EventPump.h"
#include "common/Paths.h"
#include "common/WinReg.h"
#include "common/dglerror.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbError.h"
#include "platform/db/DbSchema.h"
#include "platform/db/DbSession.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/NumberEdit.h"
#include "platform/ui/GuardedAccessible.h"
#include "view3d/gl/GLContextCheck.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QTreeWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The window that Instance() returns: set at the start of the constructor, cleared by the
// destructor only while it still points at that window.
TFO4Main* g_main = nullptr;
}

TFO4Main* TFO4Main::Instance() { return g_main; }

// The registration forwards each message it receives to WndProc. g_main is set before anything is
// built, so code reached from BuildLayout or FormCreate already finds the window through
// Instance().
TFO4Main::TFO4Main(const QStringList& args, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_args(args), m_registration(this, [this](o4::TMessage& m) { WndProc(m); }) {
    g_main = this;
    setObjectName("TFO4Main");
    setWindowTitle("Orovale IV");
    BuildLayout();
    CreateObjectMenus();
    CreateDatabaseComponents();
    FormCreate();
}

TFO4Main::~TFO4Main() {
    // FormDestroy runs first, while the map, the view and the temp folder's shader files are all
    // still there.
    FormDestroy();
    // Without OpenGL the view was created with no parent, so Qt's deletion of child widgets never
    // reaches it and it must be freed here; with a parent it is left to Qt.
    if (MainView && !MainView->parent()) delete MainView; // the detached view of a display without OpenGL
    MainView = nullptr;
    // The check keeps this destructor from clearing a pointer that names another window.
    if (g_main == this) g_main = nullptr;
    // Hiding the window in ~QWidget moves the focus: neither the program's
    // focus watch nor a field ending its edit may reach this half-gone form.
    disconnect(qApp, nullptr, this, nullptr);
    o4::DetachChildSignals(this);
}

void TFO4Main::BuildLayout() {
    // Before any window is made, the program's and Qt's own dialogs alike: what
    // a screen reader asks of scroll areas, item views and fields is answered
    // within what there is.
    o4ui::InstallAccessibleRepairs();
    // The size is fixed, so the row stretches below only share these 738 pixels and never grow the
    // window.
    setFixedSize(1021, 738);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // 16448250 is 0x00FAFAFA.
    pal.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
    setPalette(pal);

    // Rows: the two views (0), controls and layers (1), the control strip (2), the progress bar
    // (3); the last two rows span both columns.
    auto* grid = new QGridLayout(this);

    GroupBox2DView = new QGroupBox(" 2D View ", this);
    auto* v2 = new QVBoxLayout(GroupBox2DView);
    CanvasScrollBox = new QScrollArea(GroupBox2DView);
    CanvasScrollBox->setObjectName("CanvasScrollBox");
    CanvasScrollBox->setWidgetResizable(false);
    // Stretch 1 gives the scroll box all spare height, so the readout and combo rows stay one line
    // each.
    v2->addWidget(CanvasScrollBox, 1);
    auto* readouts = new QHBoxLayout;
    LabelGridReference = new QLabel("Grid Reference:", GroupBox2DView);
    LabelHeight = new QLabel("Height:", GroupBox2DView);
    // Start texts in the shape of the readouts they stand for.
    FeedbackLabel2D = new QLabel("000000:000000", GroupBox2DView);
    HeightLabel2D = new QLabel("00000", GroupBox2DView);
    o4ui::NameReadout(FeedbackLabel2D, LabelGridReference);
    o4ui::NameReadout(HeightLabel2D, LabelHeight);
    // A fixed-pitch font keeps the digits in place as the readouts change. The style hint lets Qt
    // fall back to any monospace face when no family of that name exists.
    QFont mono = FeedbackLabel2D->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("Monospace");
    FeedbackLabel2D->setFont(mono);
    HeightLabel2D->setFont(mono);
    readouts->addWidget(LabelGridReference);
    readouts->addWidget(FeedbackLabel2D);
    readouts->addWidget(LabelHeight);
    readouts->addWidget(HeightLabel2D);
    readouts->addStretch();
    v2->addLayout(readouts);
    auto* chloro = new QHBoxLayout;
    JvComboBoxChloro = new QComboBox(GroupBox2DView);
    LabelChloro = new QLabel(GroupBox2DView);
    o4ui::NameReadout(LabelChloro, "Chloropleth"); // else Qt names an empty label by its group
    chloro->addWidget(JvComboBoxChloro);
    // Stretch 1 lets the label take the row's remaining width until FormCreate fixes its width at
    // 425.
    chloro->addWidget(LabelChloro, 1);
    v2->addLayout(chloro);
    auto* ov2 = new QHBoxLayout;
    ov2->addWidget(new QLabel("Surface Map:", GroupBox2DView));
    JvComboBox2DOverlay = new QComboBox(GroupBox2DView);
    ov2->addWidget(JvComboBox2DOverlay, 1);
    v2->addLayout(ov2);

    GroupBox3DView = new QGroupBox("3D View ", this);
    auto* v3 = new QVBoxLayout(GroupBox3DView);
    Panel3D = new QWidget(GroupBox3DView);
    Panel3D->setObjectName("Panel3D");
    // Keeps room for the 3-D view, or for the placeholder that replaces it on a display without
    // OpenGL.
    Panel3D->setMinimumSize(320, 240);
    v3->addWidget(Panel3D, 1);
    auto* ov3 = new QHBoxLayout;
    ov3->addWidget(new QLabel("Surface Map:", GroupBox3DView));
    JvComboBox3DOverlay = new QComboBox(GroupBox3DView);
    // Room for the first choice, "Do not display", whole, however wide the map grows.
    JvComboBox3DOverlay->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    JvComboBox3DOverlay->setMinimumContentsLength(15);
    ov3->addWidget(JvComboBox3DOverlay, 1);
    CheckBoxUseSurfaceColors = new QCheckBox("Use Surface Colors", GroupBox3DView);
    CheckBoxUseSurfaceColors->setChecked(true);
    ov3->addWidget(CheckBoxUseSurfaceColors);
    v3->addLayout(ov3);

    GroupBoxControls = new QGroupBox(" Controls ", this);
    auto* vc = new QGridLayout(GroupBoxControls);
    PaintBoxNavigator = new TPaintBox(GroupBoxControls);
    PaintBoxNavigator->setObjectName("PaintBoxNavigator");
    PaintBoxNavigator->setFixedSize(100, 100);
    // The navigator spans rows 0 to 3 of column 0, beside the four editor buttons.
    vc->addWidget(PaintBoxNavigator, 0, 0, 4, 1);
    JvHTButtonHeightEditor = new QPushButton("Heightfield Editor", GroupBoxControls);
    JvHTButtonLayersEditor = new QPushButton("Layers Editor", GroupBoxControls);
    JvHTButtonProjectEditor = new QPushButton("Project Manager", GroupBoxControls);
    JvHTButtonVegetationEditor = new QPushButton("Vegetation Editor", GroupBoxControls);
    vc->addWidget(JvHTButtonHeightEditor, 0, 1);
    vc->addWidget(JvHTButtonLayersEditor, 1, 1);
    vc->addWidget(JvHTButtonProjectEditor, 2, 1);
    vc->addWidget(JvHTButtonVegetationEditor, 3, 1);
    JvTrackBarZoom = new QSlider(Qt::Horizontal, GroupBoxControls);
    // Zoom steps 1 to 10. CreateMainMap and CreateNewGrid set the map to zoom 3 and this slider to
    // 3 together, so the two stay in step.
    JvTrackBarZoom->setRange(1, 10);
    JvTrackBarZoom->setAccessibleName("Zoom");
    vc->addWidget(JvTrackBarZoom, 4, 0, 1, 2);
    auto* tools = new QGroupBox("Tools", GroupBoxControls);
    tools->setAccessibleName("Tools"); // Qt would name a group within a group by the outer one's title
    auto* tl = new QGridLayout(tools);
    JvCheckBoxHeights = new QCheckBox("Heights", tools);
    JvCBShowGrid = new QCheckBox("Grid", tools);
    JvCheckBoxCamera = new QCheckBox("Camera", tools);
    JvCheckBoxRuler = new QCheckBox("Ruler", tools);
    ButtonUseCamera = new QPushButton("Use Camera", tools);
    ButtonUseRuler = new QPushButton("Use Ruler", tools);
    tl->addWidget(JvCheckBoxHeights, 0, 0);
    tl->addWidget(JvCBShowGrid, 0, 1);
    tl->addWidget(JvCheckBoxCamera, 1, 0);
    tl->addWidget(JvCheckBoxRuler, 1, 1);
    tl->addWidget(ButtonUseCamera, 2, 0);
    tl->addWidget(ButtonUseRuler, 2, 1);
    vc->addWidget(tools, 5, 0, 1, 2);

    GroupBoxLayers = new QGroupBox(" Layers ", this);
    auto* vl = new QVBoxLayout(GroupBoxLayers);
    PBCheckListBoxObjects = new QTreeWidget(GroupBoxLayers);
    // With the last section not stretched, column 1 keeps its own width and column 0 takes the
    // rest of the tree's width.
    PBCheckListBoxObjects->setColumnCount(2);
    PBCheckListBoxObjects->setHeaderHidden(true);
    PBCheckListBoxObjects->setRootIsDecorated(false);
    PBCheckListBoxObjects->header()->setStretchLastSection(false);
    PBCheckListBoxObjects->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    PBCheckListBoxObjects->setObjectName("PBCheckListBoxObjects");
    PBCheckListBoxObjects->setAccessibleName("Layers");
    vl->addWidget(PBCheckListBoxObjects);

    // Kept in PanelControl as well, so the navigation code can reach the strip.
    auto* control = PanelControl = new QWidget(this);
    auto* cp = new QHBoxLayout(control);
    auto* viewingAngle = new QLabel("Viewing Angle:", control);
    cp->addWidget(viewingAngle);
    SpinEditViewingAngle = new o4ui::TWholeNumberEdit(control);
    viewingAngle->setBuddy(SpinEditViewingAngle);
    SpinEditViewingAngle->setAccessibleName("Viewing Angle");
    // The default of 60 matches the CameraFieldOfView that CreateMainView gives the view.
    SpinEditViewingAngle->setRange(22, 108);
    SpinEditViewingAngle->setValue(60);
    cp->addWidget(SpinEditViewingAngle);
    LabelDirection = new QLabel("Direction:", control);
    LabelPos = new QLabel("Pos:", control);
    FeedbackLabel3D = new QLabel("000.0", control);
    FeedbackLabelPos = new QLabel(control);
    o4ui::NameReadout(FeedbackLabel3D, LabelDirection);
    o4ui::NameReadout(FeedbackLabelPos, LabelPos);
    cp->addWidget(LabelDirection);
    cp->addWidget(FeedbackLabel3D);
    cp->addWidget(LabelPos);
    cp->addWidget(FeedbackLabelPos);
    cp->addStretch();
    ButtonReset = new QPushButton("Reset", control);
    ButtonTakePhoto = new QPushButton("Take Photo", control);
    JvHTBAbout = new QPushButton("About", control);
    JvHTBHelp = new QPushButton("Help", control);
    JvHTBForum = new QPushButton("Forum", control);
    for (QPushButton* b : {ButtonReset, ButtonTakePhoto, JvHTBAbout, JvHTBHelp, JvHTBForum}) cp->addWidget(b);

    ProgressBar = new QProgressBar(this);
    // The bar takes percentages directly from SetProgress.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setAccessibleName("Progress");

    grid->addWidget(GroupBox2DView, 0, 0);
    grid->addWidget(GroupBox3DView, 0, 1);
    grid->addWidget(GroupBoxControls, 1, 0);
    grid->addWidget(GroupBoxLayers, 1, 1);
    grid->addWidget(control, 2, 0, 1, 2);
    grid->addWidget(ProgressBar, 3, 0, 1, 2);
    // Of the height left over, the view row gets three parts and the controls row two.
    grid->setRowStretch(0, 3);
    grid->setRowStretch(1, 2);

    // Centres the window on the primary screen's free area. For example, with a free area of 1920
    // x 1040 the centre is (960, 520); rect().center() of 1021 x 738 is (510, 368), so the
    // window's top-left goes to (450, 152).
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());

    // toggled fires on setChecked from code too. QComboBox::activated fires only on a user's
    // choice, so filling or selecting the combos from code does not run their handlers.
    connect(JvCheckBoxHeights, &QCheckBox::toggled, this, &TFO4Main::JvCheckBoxHeightsClick);
    connect(JvComboBox2DOverlay, &QComboBox::activated, this, &TFO4Main::JvComboBox2DOverlayChange);
    connect(JvComboBoxChloro, &QComboBox::activated, this, &TFO4Main::JvComboBoxChloroChange);
    connect(ButtonReset, &QPushButton::clicked, this, &TFO4Main::JvHTBResetClick);
    connect(ButtonTakePhoto, &QPushButton::clicked, this, &TFO4Main::JvHTBTakePhotoClick);
    // Fires for every value change, including setValue from code.
    connect(SpinEditViewingAngle, &QSpinBox::valueChanged, this, &TFO4Main::ESBIntSpinEditPerspectiveChange);
    connect(CheckBoxUseSurfaceColors, &QCheckBox::toggled, this, &TFO4Main::CheckBoxVertexColoursClick);
    connect(JvHTButtonProjectEditor, &QPushButton::clicked, this, &TFO4Main::JvHTButtonProjectEditorClick);
    connect(JvHTButtonLayersEditor, &QPushButton::clicked, this, &TFO4Main::JvHTButtonLayersEditorClick);
    connect(JvHTButtonVegetationEditor, &QPushButton::clicked, this, &TFO4Main::JvHTButtonVegetationEditorClick);
    connect(JvHTButtonHeightEditor, &QPushButton::clicked, this, &TFO4Main::JvHTButtonHeightEditorClick);
    connect(JvHTBHelp, &QPushButton::clicked, this, &TFO4Main::JvHTBHelpClick);
    connect(JvHTBForum, &QPushButton::clicked, this, &TFO4Main::JvHTBForumClick);
    connect(JvHTBAbout, &QPushButton::clicked, this, &TFO4Main::JvHTBAboutClick);
    // The remaining controls get their handlers and pictures here, after the layout has created
    // them all.
    BuildControls();
}

void TFO4Main::CreateDatabaseComponents() {
    using o4db::TffQuery;
    using o4db::TffTable;
    // Every table and query below works within this one session; the database object only gives
    // access to it.
    ffDatabase = &o4db::Session().Database(o4db::DefaultAlias);
    // Tables without an index name keep the table's own order.
    auto table = [](const char* name, const char* index = nullptr) {
        auto t = std::make_unique<TffTable>(QString::fromLatin1(name));
        if (index) t->SetIndexName(QString::fromLatin1(index));
        return t;
    };
    // The unique_ptr members own the tables; the ds pointers only refer to them.
    ffTblMain = table("tblMain", "idxPrimary");
    dsMain = ffTblMain.get();
    ffTblSurfaceSet = table("tblSurfaceSet", "idxPrimary");
    // The surface set follows the TID of tblMain's current row; the grid, snapshot and comment
    // tables are linked the same way.
    ffTblSurfaceSet->SetMasterSource(dsMain);
    ffTblSurfaceSet->SetMasterFields("TID");
    dsSurfaceSet = ffTblSurfaceSet.get();
    ffTblVegetation = table("tblVegetation", "idxPrimary");
    dsVegetation = ffTblVegetation.get();
    ffTblWater = table("tblWater");
    dsWater = ffTblWater.get();
    // The grid table has no data-source pointer; it is reached only through ffTblGrid.
    ffTblGrid = table("tblGrid", "idxPrimary");
    ffTblGrid->SetMasterSource(dsMain);
    ffTblGrid->SetMasterFields("TID");
    ffTblFractal = table("tblFractal");
    dsFractal = ffTblFractal.get();
    ffTblFractalLayer = table("tblFractalLayer", "idxPrimary");
    ffTblFractalLayer->SetMasterSource(dsFractal);
    ffTblFractalLayer->SetMasterFields("TID");
    dsFractalLayer = ffTblFractalLayer.get();
    ffTblCloud = table("tblCloud");
    dsCloud = ffTblCloud.get();
    ffTblAtmosphere = table("tblAtmosphere");
    dsAtmosphere = ffTblAtmosphere.get();
    // Both tables read tblTerrainLayer. This one is unlinked and unfiltered; the next follows the
    // surface set's TID and keeps only rows whose layer type is 3 or 6.
    ffTblTerrain = table("tblTerrainLayer", "idxPrimary");
    dsTerrain = ffTblTerrain.get();
    ffTblTerrainLayers = table("tblTerrainLayer", "idxPrimary");
    ffTblTerrainLayers->SetMasterSource(dsSurfaceSet);
    ffTblTerrainLayers->SetMasterFields("TID");
    ffTblTerrainLayers->SetFilter("intLayerType = 3 or intLayerType = 6");
    ffTblTerrainLayers->SetFiltered(true);
    dsTerrainLayers = ffTblTerrainLayers.get();
    ffTblTerrainLayerPolygon = table("tblTerrainLayerPolygon");
    dsTerrainLayerPolygon = ffTblTerrainLayerPolygon.get();
    ffTblSnapshot = table("tblSnapshot");
    // Ordered by TID, the same field the master link matches on.
    ffTblSnapshot->SetIndexFieldNames("TID");
    ffTblSnapshot->SetMasterSource(dsMain);
    ffTblSnapshot->SetMasterFields("TID");
    dsSnapshot = ffTblSnapshot.get();
    ffTblComments = table("tblComments");
    ffTblComments->SetIndexFieldNames("TID");
    ffTblComments->SetMasterSource(dsMain);
    ffTblComments->SetMasterFields("TID");
    dsComments = ffTblComments.get();

    // Each query's lines are joined with newlines into one SQL text.
    auto query = [](const QStringList& lines) { return std::make_unique<TffQuery>(lines.join('\n')); };
    // Also past deleted projects: their ids are never given again.
    ffQryMaxTID = query({o4db::MaxProjectIdSql});
    // Created with no text here.
    ffQryDelete = std::make_unique<TffQuery>();
    ffQryUpdate = std::make_unique<TffQuery>();
    // Layers of type 2 that texture all terrain and have a source file, in layer order: the rows
    // TOverlayItem holds. The chloropleth query below picks type 9 the same way.
    ffQryOverlays = query({"select intLayerID, strLayerName, strTextureSource, intLayerOrder", "from tblTerrainLayer",
                           "where TID = :varTID", "and intLayerType = 2", "and boolTextureAllTerrain = true",
                           "and strTextureSource <> ''", "order by intLayerOrder"});
    ffQryChloro = query({"select intLayerID, strLayerName, strTextureSource, intLayerOrder", "from tblTerrainLayer",
                         "where TID = :varTID", "and intLayerType = 9", "and strTextureSource <> ''",
                         "order by intLayerOrder"});
    ffQryChloroData = query({"select lngChloroColor, strChloroText ", "from tblTerrainLayerChloro",
                             "where TID = :varTID", "and intLayerID = :varLayerID"});
    ffQryTerrainObjects = query({"select * from tblTerrainLayer", "where TID = :varTID",
                                 "and intLayerType in (0,1,3,4,6,7,8)", "order by intLayerOrder, strLayerName"});
    ffQryTerrainLayers = query({"select * from tblTerrainLayer where TID = :varTID order by intLayerID"});
    ffQryTerrainLayer = query({"select * from tblTerrainLayer where TID = :varTID ", "and intLayerID = :varLayerID"});
    ffQryLayerInfo = query({"select intLayerType from tblTerrainLayer", "where TID = :varTID and intLayerID = :varLayerID"});
    // Each of the three tables is limited by its own TID parameter; the joins match only layer and
    // polygon ids, not TID.
    ffQryModels = query({"select p.intLayerID, p.dblModelSize, p.dblModelRotation, t.dblModelWidthRatio, v.dblX, v.dblY, v.dblZ ",
                         "from tblTerrainLayerPolygon p, tblTerrainLayer t, tblTerrainLayerPolygonVertex v ",
                         "where t.TID = :varTIDt ", "and p.TID = :varTIDp", "and v.TID = :varTIDv ",
                         "and t.intLayerID = p.intLayerID", "and t.intLayerType = 3", "and t.boolDrawModel = true",
                         "and p.intPolygonID = v.intPolygonID"});
    ffQryAtmosphere = query({"select * from tblAtmosphere where TID = :varTID"});
    // Last, because it hooks the events of tables created above.
    InstallProjectEvents();
}

bool TFO4Main::OpenDatabase() {
    try {
        o4db::Session().SetTimeOut(100000);
        ffTblMain->Open();
        // Only tblMain is tested; an empty table ends the start before any detail table is opened.
        if (ffTblMain->IsEmpty()) {
            // Without the template project 0 no project can be shown or created.
            o4ui::MessageDlg("E0001 The project database holds no project, not even the template project. "
                             "Remove the database folder named by the alias Orovale2 to have it created anew.",
                             o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
            return false;
        }
        // The last row in idxPrimary order becomes the current project, the row LoadProject later
        // loads.
        ffTblMain->Last();
        // Opened after tblMain has a current row, so the linked tables start on that project.
        // Vegetation, water, fractal, cloud, atmosphere, snapshot and terrain are not opened here.
        ffTblGrid->Open();
        ffTblSurfaceSet->Open();
        ffTblTerrainLayerPolygon->Open();
        ffTblTerrainLayers->Open();
        ffTblComments->Open();
        return true;
    } catch (const std::exception& e) {
        // Logged first, then shown with its reason in the database-error dialog. The false return
        // makes FormCreate set DatabaseFailed.
        o4::ReportError("E1000", "TFO4Main.FormCreate", QString::fromUtf8(e.what()));
        TdlgDatabaseError dlg(this);
        dlg.SetReason(QString::fromUtf8(e.what()));
        o4ui::ExecDialog(dlg);
        return false;
    }
}

void TFO4Main::FormCreate() {
    QApplication::setWindowIcon(windowIcon());
    // Compared lower-cased, so "-N" also turns shaders off.
    for (const QString& a : m_args)
        if (a.toLower() == "-n") NoShaders = true;
    SplashStatus("Loading main screen");
    // On failure the map and the view are never created and stay null. ForceRedraw checks MainMap
    // for that, and FormShow skips the project load and the tips.
    if (!OpenDatabase()) {
        DatabaseFailed = true;
        return;
    }
    CreateMainMap();
    // Must come before CreateMainView, which copies NoShaders into the view; a failed extraction
    // sets it here.
    ExtractShaders();
    MainMap->PhotoIcon = TDefineNet::DefaultPhotoIcon();
    MainMap->MediaIcon = TDefineNet::DefaultMediaIcon();
    // Start values of the window's fields.
    CurrentTID = -1;
    // While true, changeEvent does not call FormActivate.
    ProjectPending = true;
    LastOverlay2DID = -2;
    LastOverlay3DID = -1;
    LastChloroID = -1;
    CurrentChloroLayerID = -1;
    ChloroPrefix.clear();
    MapScrollOffset = QPoint(0, 0);
    NavigatorGrab = QPoint(0, 0);
    NavigatorDragging = false;
    CameraCrossPos = QPoint(-10, -10);
    // Replaces the stretch set in BuildLayout with a fixed width.
    LabelChloro->setFixedWidth(425);
    // With CurrentTID at -1, this draws the default grid made by CreateMainMap.
    ForceRedraw();
    {
        // A true value applies to this one start only.
        o4::TWinRegistry reg;
        Use3DSTextured = reg.ReadBool("OpenGL", "Use3DSTextured", false);
        reg.WriteBool("OpenGL", "Use3DSTextured", false);
    }
    CreateMainView();
}

void TFO4Main::CreateMainMap() {
    // CanvasScrollBox does not resize its widget, so the map keeps the size it gives itself;
    // ForceRedraw sets it through SetSize.
    MainMap = new TDefineNet(CanvasScrollBox);
    MainMap->setAccessibleName("2D map");
    CanvasScrollBox->setWidget(MainMap);
    // The map, not its scroll box, is the Tab stop: it shows its focus and
    // opens its popup menu by key; the arrow keys it leaves to the box.
    MainMap->setFocusPolicy(Qt::StrongFocus);
    CanvasScrollBox->setFocusPolicy(Qt::NoFocus);
    // A start size only; ForceRedraw replaces it.
    MainMap->setGeometry(0, 0, 300, 200);
    MainMap->ObjectLayerEnabled = true;
    MainMap->SetShowHeights(false);
    MainMap->MaskSize = 5;
    MainMap->MaskDensity = 50;
    MainMap->MaskDarken = true;
    MainMap->SetZoom(3);
    MainMap->SetToolInUse(o4::etNone);
    MainMap->SetHeightsAlpha(96);
    MainMap->ObjectAlpha = 204;
    MainMap->CreateOnEmptyClick = true;
    MainMap->FileLinksActive = true;
    MainMap->OverlayAlpha = 128;
    MainMap->ShowVertexHandles = false;
    MainMap->show();
    JvTrackBarZoom->setValue(3);
    {
        o4ui::TBusyCursor busy;
        // 257 points at 30.0 spacing give a world of 256 x 30 = 7680 each way. The raised centre
        // point is set only where the grid was actually made, since CreateNewGrid returns false on
        // a refused size.
        CreateNewGrid(257, 257, 30.0, 30.0);
        if (MainMap->Grid.Contains(127, 127)) MainMap->Grid.SetHeight(127, 127, 100.0);
        MainMap->Grid.MaxHeight = 1000.0;
        MainMap->Grid.MinHeight = 0.0;
    }
}

void TFO4Main::SetProgress(int Percent) { ProgressBar->setValue(Percent); }

// Empties the grid and zeroes all extents before resizing, and resets zoom and scroll to their
// start. The world size is (points - 1) x spacing, for example (257 - 1) x 30.0 = 7680.0; one
// point gives 0. Exceptions are logged as E1107 and give false.
bool TFO4Main::CreateNewGrid(int PointsX, int PointsY, double SpacingX, double SpacingY) {
    o4ui::TBusyCursor busy;
    try {
        o4::THeightGrid& g = MainMap->Grid;
        // Shrinking to 0 x 0 first means a refused new size leaves an empty grid, not the old one.
        g.SetGridSize(0, 0);
        g.WorldSizeX = g.WorldSizeY = g.SpacingX = g.SpacingY = g.MaxHeight = g.MinHeight = 0;
        g.SpacingX = SpacingX;
        g.SpacingY = SpacingY;
        MainMap->SetZoom(3);
        JvTrackBarZoom->setValue(3);
        MapScrollOffset = QPoint(0, 0);
        // A refused size leaves the map empty, without the extent of the grid it did not get.
        if (!SetGridSize(PointsX, PointsY)) return false;
        g.WorldSizeX = (PointsX - 1) * SpacingX;
        g.WorldSizeY = (PointsY - 1) * SpacingY;
        return true;
    } catch (const std::exception& e) {
        o4::ReportError("E1107", "TFO4Main.CreateNewGrid", QString::fromUtf8(e.what()));
        return false;
    }
}

bool TFO4Main::SetGridSize(int PointsX, int PointsY) {
    // SetGridSize of the model leaves every point without height.
    if (!MainMap->Grid.SetGridSize(PointsX, PointsY)) {
        // The refused size is logged as, for example, "257 x 257".
        o4::ReportError("E1108", "TFO4Main.SetGridSize", QString("%1 x %2").arg(PointsX).arg(PointsY));
        return false;
    }
    return true;
}

void TFO4Main::CreateMainView() {
    // A view widget on a display without OpenGL crashes Qt at the window's
    // first paint: the view then lives detached, holding the camera and the
    // scene, and a placeholder takes its place.
    QString noGL;
    // noGL receives the reason when no context can be made; it is logged and shown in the
    // placeholder.
    const bool gl = o4::OpenGLContextAvailable(&noGL);
    // With no parent the view stays outside the window, and the destructor deletes it.
    MainView = new TPanelGeo3D(gl ? Panel3D : nullptr);
    MainView->setAccessibleName("3D view");
    if (gl) {
        auto* fill = new QVBoxLayout(Panel3D);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(MainView);
    }
    // Stays false until a project is in the view, which keeps the three mouse handlers below
    // inactive.
    MainView->ViewReady = false;
    MainView->ShadersLoaded = false;
    MainView->CameraFieldOfView = 60.0;
    MainView->ClampCamera = false;
    MainView->DrawVegetation = false;
    MainView->DrawModels = true;
    MainView->Use3DSTextured = Use3DSTextured;
    MainView->NoShaders = NoShaders;
    MainView->UseSurfaceColors = true;
    MainView->Color = Qt::white;
    // The view follows the mouse only once a project is in it; moves only while dragging.
    MainView->OnMouseDown = [](TPanelGeo3D* v, o4::TMouseButton b, o4::TShiftState s, int x, int y) {
        if (v->ViewReady) v->PanelMouseDown(v, b, s, x, y);
    };
    MainView->OnMouseMove = [](TPanelGeo3D* v, o4::TShiftState s, int x, int y) {
        if (v->ViewReady && v->Dragging) v->PanelMouseMove(v, s, x, y);
    };
    MainView->OnMouseUp = [](TPanelGeo3D* v, o4::TMouseButton b, o4::TShiftState s, int x, int y) {
        if (v->ViewReady) v->PanelMouseUp(v, b, s, x, y);
    };
    // Everything above is set even on the detached view, so it keeps the same camera and settings.
    if (!gl) {
        o4::ReportError("E1002", "TFO4Main.CreateMainView", noGL);
        CreateNoOpenGLPlaceholder(noGL);
        return;
    }
    try {
        // A failed initialisation is logged, but the view is still shown.
        MainView->InitializeOpenGL();
    } catch (const std::exception& e) {
        // Without OpenGL the view stays blank; the map and the editors still work.
        o4::ReportError("E1002", "TFO4Main.CreateMainView", QString::fromUtf8(e.what()));
    }
    MainView->show();
}

void TFO4Main::ExtractShaders() {
    QString error;
    const QString dest = o4::PrivateTempDir(&error);
    const QString archive = o4::ProgramDir() + "shaders.zip";
    // Read before NoShaders may be overwritten below, to tell a user's -n from a failed
    // extraction.
    const bool switchedOff = NoShaders;
    // An empty temp folder skips the extraction entirely and counts as a failure.
    if (dest.isEmpty() || !o4::ExtractArchive(archive, dest, o4::ShaderArchivePassword(), &ExtractedShaderFiles, &error)) {
        // Without the archive the views render with the fixed pipeline only.
        NoShaders = true;
        // A user who asked for no shaders needs no reason; a missing archive is a build without shaders.
        if (!switchedOff && QFileInfo::exists(archive))
            ShaderArchiveError = QString("The shaders could not be read from \"%1\": %2. The views are drawn "
                                         "without shaders.")
                                     .arg(QDir::toNativeSeparators(archive), error);
    }
}

void TFO4Main::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Each return to the window runs FormActivate, but only once ProjectPending has been cleared,
    // so nothing reacts before the first project is loaded.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !ProjectPending) FormActivate();
}

void TFO4Main::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Runs FormShow on the first show only, not when the window is restored or shown again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFO4Main::FormShow() {
    if (NoShaders) setWindowTitle(windowTitle() + " (no shaders)");
    EnsureRegistryKey();
    {
        // What start-up could not read is told in one box once the splash is gone,
        // before the tips.
        o4ui::TUserAction action(this);
        // The message is cleared once shown, so it is told only once.
        if (!ShaderArchiveError.isEmpty()) {
            o4::ReportDataError("E1002", "TFO4Main.ExtractShaders", ShaderArchiveError, ShaderArchiveError);
            ShaderArchiveError.clear();
        }
        const QString settingsProblem = o4::SettingsStoreProblem();
        if (!settingsProblem.isEmpty())
            o4::ReportDataError("E1002", "TFO4Main.EnsureRegistryKey", settingsProblem, settingsProblem);
        if (ProjectPending && !DatabaseFailed) {
            o4ui::TBusyCursor busy;
            TFO4Splash splash;
            splash.ShowNow();
            try {
                SplashStatus("Initializing project on main screen");
                {
                    // The hold lasts through the whole load, so its ForceRedraw calls end in a
                    // single draw when the block closes. The argument -1 asks for no 2-D overlay.
                    TRedrawHold hold(*this);
                    LoadProject(-1);
                }
                SplashStatus("Initializing project on renderer screen");
                // Runs after the map load and only when a renderer has set the callback; a throw
                // from either step reaches the handler below.
                if (OnInitializeRenderer) OnInitializeRenderer();
            } catch (const std::exception& e) {
                SayLoadFailure(e, "E1001", "TFO4Main.FormShow");
            }
        }
        // Handles waiting events before the splash goes away and the tips open.
        o4::TEventPump::Pump();
    }
    if (!DatabaseFailed) ShowTipsOnStartup();
}

// All it does is construct a registry object on that key; the object ends with the statement.
void TFO4Main::EnsureRegistryKey() { o4::TWinRegistry reg(o4::OrovaleRegistryKey); }

void TFO4Main::FormDestroy() {
    const QString tmp = o4::PrivateTempDir();
    if (!tmp.isEmpty())
        for (const char* name : {"vertex.glsl", "texture.glsl", "simple.glsl"}) QFile::remove(tmp + name);
    NavigatorBitmap = QImage();
}


// Holds can nest; the count tracks how many are alive.
TFO4Main::TRedrawHold::TRedrawHold(TFO4Main& Main) : m_main(Main) { ++m_main.m_redrawHolds; }

TFO4Main::TRedrawHold::~TRedrawHold() {
    // Only the outermost hold draws, and only when some ForceRedraw was held back meanwhile.
    if (--m_main.m_redrawHolds == 0 && m_main.m_redrawPending) m_main.ForceRedraw();
}

void TFO4Main::ForceRedraw() {
    // Null after a database failure, or before CreateMainMap.
    if (!MainMap) return;
    try {
        MainMap->ObjectLayerEnabled = true;
        MainMap->CurrentTID = CurrentTID;
        // Sized at once even while held: what is drawn on the layers in the
        // meantime (the camera marker) must not land on layers replaced later.
        MainMap->SetSize();
        MainMap->ClearSectionList();
        MainMap->CalculatePixelsPerPoint();
        // For example, two ForceRedraw calls under one hold only size the map; the hold's end
        // draws once, so MapRedraws grows by 1, not 2.
        if (m_redrawHolds > 0) {
            m_redrawPending = true;
            return;
        }
        m_redrawPending = false;
        ++MapRedraws;
        MainMap->DrawTheBitmap(true);
        MainMap->update();
    } catch (const std::exception& e) {
        // A failed draw is logged as E1121 and leaves m_redrawPending as set above.
        o4::ReportError("E1121", "TFO4Main.ForceRedraw", QString::fromUtf8(e.what()));
    }
}
