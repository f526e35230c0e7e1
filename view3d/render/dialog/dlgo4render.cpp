/*
 * A modal dialog that shows the project's terrain in a 3D view, redraws it as a quick preview and
 * renders it as a full photo, which it can print or save. InitializeProject reads the main and
 * grid tables and loads the grid; each activation from another window loads layers and models and
 * draws the preview. Render reads the shared scene settings and, for a photo, RenderFullPart
 * validates them, loads layers and plants and runs the preparation steps before the view draws.
 * All handlers check m_rendering, which Render's guard holds for the whole render, and SetIdle
 * swaps the buttons between idle and rendering.
 */
#include "view3d/render/dialog/dlgo4render.h"

#include "common/DelphiRandom.h"
#include "common/EventPump.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"
#include "view3d/gl/GLContextCheck.h"
#include "view3d/models/ModelPlacementRows.h"
#include "view3d/render/dialog/RenderDialogSupport.h"
#include "view3d/render/plants/PanelPlants.h"
#include "view3d/render/shading/Atmospherics.h"
#include "view3d/view/PanelGeo3D.h"
#include "view3d/view/ViewGridRow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace o4 {

namespace {

// Height of the bottom control strip; the layout, the resize handler and the view fit all subtract
// it.
constexpr int ControlPanelHeight = 115;
constexpr int MinimumPictureHeight = 100;

// Closes the query on every way out of its scope, exceptions from field reads included.
struct TCloser {
    o4db::TDataSet& Q;
    ~TCloser() { Q.Close(); }
};

// Opens Q with :varTID := TID.
void OpenFor(o4db::TffQuery& q, int32_t tid) {
    // Closing first makes Open run the query again with the new parameter.
    q.Close();
    q.ParamByName("varTID").SetAsInteger(tid);
    q.Open();
}

TVec3 Colour3(const o4db::TDataSet& d, const char* field) { return ColorToVec3(o4db::Colour(d, field)); }
TVec4 Colour4(const o4db::TDataSet& d, const char* field) { return ColorToVec4(o4db::Colour(d, field)); }

// The width a button needs for its caption with the style's margin and frame.
int CaptionWidth(const QPushButton& b) {
    // Caption width plus the button margin and two frame widths, all from the button's own style.
    const QStyle& style = *b.style();
    return b.fontMetrics().size(Qt::TextShowMnemonic, b.text()).width() +
           style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &b) +
           2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &b);
}

} // namespace

// The registration hands messages to WndProc for as long as the dialog lives.
TFO4Render::TFO4Render(bool NoShaders, QWidget* parent)
    : QDialog(parent), m_registration(this, [this](TMessage& m) { WndProc(m); }) {
    setObjectName("TFO4Render");
    setWindowTitle("Orovale IV");
    setModal(true);
    BuildLayout();
    CreateDatasets();

    // Where the platform cannot show an OpenGL widget (as the main window
    // asks), the view lives detached and a placeholder says why.
    QString noGL;
    const bool gl = OpenGLContextAvailable(&noGL);
    // Without OpenGL the view gets no parent and stays detached; the destructor deletes it.
    RenderView = new TPanelGeo3D(gl ? Panel3D : nullptr); // covers the whole panel (FitViewToClient)
    RenderView->setAccessibleName("3D view");
    // Stays false until a grid has loaded; the mouse handlers and the full render test it.
    RenderView->ViewReady = false;
    RenderView->ShadersLoaded = false;
    RenderView->CameraFieldOfView = 60.0;
    RenderView->DrawVegetation = true;
    RenderView->DrawModels = true;
    RenderView->DrawPreviewSky = true;
    RenderView->NoShaders = NoShaders;
    // A press on the picture stops a running render; the camera itself belongs to the main window.
    RenderView->OnMouseDown = [](TPanelGeo3D* v, TMouseButton b, TShiftState s, int x, int y) {
        // Presses are ignored until a grid has loaded.
        if (v->ViewReady) v->PanelMouseDown(v, b, s, x, y);
    };
    RenderView->OnMouseUp = [](TPanelGeo3D* v, TMouseButton b, TShiftState s, int x, int y) {
        if (v->ViewReady) v->PanelMouseUp(v, b, s, x, y);
    };
    if (!gl) {
        // Without OpenGL the view is never initialized; the placeholder stands in its place.
        ReportError("E1002", "TFO4Render.FormCreate", noGL);
        NoOpenGLPlaceholder = CreateNoOpenGLPlaceholder(Panel3D, noGL);
        FitViewToClient();
        return;
    }
    try {
        // A failed initialization is reported, but the dialog still shows the view.
        RenderView->InitializeOpenGL();
    } catch (const std::exception& e) {
        ReportError("E1002", "TFO4Render.FormCreate", QString::fromUtf8(e.what()));
    }
    RenderView->show();
    FitViewToClient();
}

TFO4Render::~TFO4Render() {
    // A view with a parent is deleted by Qt with its parent.
    if (RenderView && !RenderView->parent()) delete RenderView; // the detached view of a display without OpenGL
}

void TFO4Render::BuildLayout() {
    resize(1000, 680);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA)); // 16448250
    setPalette(pal);
    // Centred on the primary screen's available area; with no screen it stays where it is.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());

    Panel3D = new QWidget(this);
    Panel3D->setObjectName("Panel3D");
    Panel3D->setAutoFillBackground(true);
    QPalette silver = Panel3D->palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    Panel3D->setPalette(silver);
    // 996 x 561 is exactly what FitPanelSize gives for the initial 1000 x 680 dialog, so the first
    // fit changes nothing.
    Panel3D->setGeometry(0, 0, 996, 680 - ControlPanelHeight - 4);

    ControlPanel = new QWidget(this);
    ControlPanel->setObjectName("ControlPanel");
    ControlPanel->setFixedHeight(ControlPanelHeight);
    auto* row = new QHBoxLayout(ControlPanel);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    auto bold = [](QPushButton* b) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        return b;
    };
    auto* buttons = new QGridLayout;
    buttons->setVerticalSpacing(2);
    JvHTButtonRedraw = bold(new QPushButton("Redraw Simple Render", ControlPanel));
    JvHTBResize = new QPushButton("Resize", ControlPanel);
    JvHTBRender = bold(new QPushButton("Full Photo Render", ControlPanel));
    JvHTBStop = bold(new QPushButton("Stop Render", ControlPanel));
    // Hidden until SetIdle(false) swaps it in for the render button.
    JvHTBStop->hide();
    JvHTBPrint = new QPushButton("Print", ControlPanel);
    JvHTBSave = new QPushButton("Save", ControlPanel);
    JvHTBClose = new QPushButton("Close", ControlPanel);
    // Enter presses Close.
    JvHTBClose->setDefault(true);
    ButtonDebug = new QPushButton("Debug", ControlPanel);
    // Hidden, though its click stays connected.
    ButtonDebug->hide();
    buttons->addWidget(JvHTButtonRedraw, 0, 0);
    buttons->addWidget(JvHTBResize, 0, 1);
    buttons->addWidget(JvHTBRender, 1, 0);
    buttons->addWidget(JvHTBStop, 1, 0); // the same place as the render button
    buttons->addWidget(JvHTBPrint, 1, 1);
    buttons->addWidget(JvHTBSave, 2, 0);
    buttons->addWidget(JvHTBClose, 2, 1);
    // Three rows of buttons, the status line and the bar share the panel's
    // height: little space between them, so that the bar shows whole.
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addLayout(buttons);
    LabelProgress = new QLabel(ControlPanel);
    o4ui::NameReadout(LabelProgress, "Status");
    LabelTimeToRender = new QLabel(ControlPanel);
    auto* labels = new QHBoxLayout;
    labels->addWidget(LabelProgress, 1);
    labels->addWidget(LabelTimeToRender);
    left->addLayout(labels);
    ProgressBar = new QProgressBar(ControlPanel);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    // A thin bar without text, so it fits under the labels in the fixed panel height.
    ProgressBar->setFixedHeight(6);
    ProgressBar->setTextVisible(false);
    ProgressBar->setAccessibleName("Progress");
    left->addWidget(ProgressBar);
    row->addLayout(left, 2);

    auto* options = new QVBoxLayout;
    options->setSpacing(2);
    GroupBox3 = new QGroupBox("Options", ControlPanel);
    auto* g3 = new QVBoxLayout(GroupBox3);
    g3->setContentsMargins(6, 0, 6, 0);
    g3->setSpacing(0);
    CheckBoxOverrideSkyQuality = new QCheckBox("Override Sky Quality to Maximum", GroupBox3);
    // Right-to-left puts the box after its caption.
    CheckBoxOverrideSkyQuality->setLayoutDirection(Qt::RightToLeft); // caption on the left
    g3->addWidget(CheckBoxOverrideSkyQuality);
    options->addWidget(GroupBox3);
    GroupBox2 = new QGroupBox("Photorender Options", ControlPanel);
    auto* g2 = new QVBoxLayout(GroupBox2);
    g2->setContentsMargins(6, 0, 6, 0);
    g2->setSpacing(0);
    CheckBoxDrawVegetation = new QCheckBox("Draw Vegetation and Models", GroupBox2);
    CheckBoxDrawVegetation->setChecked(true);
    CheckBoxDrawOverlay = new QCheckBox("Draw Overlay Textures", GroupBox2);
    for (QCheckBox* c : {CheckBoxDrawVegetation, CheckBoxDrawOverlay}) {
        c->setLayoutDirection(Qt::RightToLeft);
        g2->addWidget(c);
    }
    options->addWidget(GroupBox2);
    row->addLayout(options, 1);

    GroupBox1 = new QGroupBox("Photorendering Option", ControlPanel);
    auto* g1 = new QHBoxLayout(GroupBox1);
    g1->setContentsMargins(6, 2, 6, 4);
    g1->setSpacing(4);
    // One table serves both to create the buttons and, after polishing, to size them.
    const std::pair<QPushButton**, const char*> editors[] = {
        {&ButtonAtmosphere, "Atmosphere"}, {&ButtonClouds, "Clouds"}, {&ButtonFractals, "Fractals"},
        {&ButtonWater, "Water"},           {&ButtonLayer, "Layer"},   {&ButtonVegetation, "Vegetation"}};
    for (const auto& [button, caption] : editors) {
        *button = new QPushButton(caption, GroupBox1);
        g1->addWidget(*button);
    }
    row->addWidget(GroupBox1);
    // Sizes follow from the fonts and metrics the style gives when it polishes.
    ensurePolished();
    for (const auto& [button, caption] : editors) {
        // 72 x 72, wider where the caption needs it with the style's margins.
        QPushButton* b = *button;
        // A caption needing 80 pixels with margins gives an 80 x 72 button; shorter ones stay 72 x
        // 72.
        b->setFixedSize(std::max(72, CaptionWidth(*b)), 72);
    }
    // Narrower than the panel's controls, or lower than the panel and a strip
    // of picture, the dialog would cut them.
    setMinimumSize(row->totalMinimumSize().width(), ControlPanelHeight + MinimumPictureHeight);

    connect(JvHTButtonRedraw, &QPushButton::clicked, this, &TFO4Render::JvHTButtonRedrawClick);
    connect(JvHTBResize, &QPushButton::clicked, this, &TFO4Render::JvHTBResizeClick);
    connect(JvHTBRender, &QPushButton::clicked, this, &TFO4Render::JvHTBRenderClick);
    connect(JvHTBStop, &QPushButton::clicked, this, &TFO4Render::JvHTBStopClick);
    connect(JvHTBPrint, &QPushButton::clicked, this, &TFO4Render::JvHTBPrintClick);
    connect(JvHTBSave, &QPushButton::clicked, this, &TFO4Render::JvHTBSaveClick);
    connect(JvHTBClose, &QPushButton::clicked, this, &TFO4Render::JvHTBCloseClick);
    connect(ButtonDebug, &QPushButton::clicked, this, &TFO4Render::ButtonDebugClick);
    // On every change of the tick, by mouse, keyboard or assistive technology.
    connect(CheckBoxOverrideSkyQuality, &QCheckBox::toggled, this, &TFO4Render::CheckBoxOverrideSkyQualityClick);
    connect(CheckBoxDrawVegetation, &QCheckBox::toggled, this, &TFO4Render::CheckBoxDrawVegetationClick);
    connect(CheckBoxDrawOverlay, &QCheckBox::toggled, this, &TFO4Render::CheckBoxDrawOverlayClick);
    connect(ButtonAtmosphere, &QPushButton::clicked, this, [this] { OpenEditor(TRenderEditor::Atmosphere); });
    connect(ButtonClouds, &QPushButton::clicked, this, [this] { OpenEditor(TRenderEditor::Clouds); });
    connect(ButtonFractals, &QPushButton::clicked, this, [this] { OpenEditor(TRenderEditor::Fractals); });
    connect(ButtonWater, &QPushButton::clicked, this, [this] { OpenEditor(TRenderEditor::Water); });
    connect(ButtonLayer, &QPushButton::clicked, this, [this] { OpenEditor(TRenderEditor::Layer); });
    connect(ButtonVegetation, &QPushButton::clicked, this, [this] { OpenEditor(TRenderEditor::Vegetation); });
}

void TFO4Render::CreateDatasets() {
    using o4db::TffQuery;
    // Each query is owned by its member pointer for the dialog's life.
    auto query = [](const QString& sql) { return std::make_unique<TffQuery>(sql); };
    ffQryGrid = query("select * from tblGrid\nwhere TID = :varTID");
    ffQryFractal = query("select * from tblFractal where TID = :varTID");
    ffQryMain = query("select * from tblMain where TID = :varTID");
    ffQryTerrainLayers = query("select * from tblTerrainLayer where TID = :varTID order by intLayerID");
    ffQryAtmosphere = query("select * from tblAtmosphere where TID = :varTID");
    ffQryWater = query("select * from tblWater where TID = :varTID");
    ffQrySnowlineTerrain = query("select * from tblFractalLayer where TID = :varTID and intSurfaceID = 2");
    ffQryTreelineTerrain = query("select * from tblFractalLayer where TID = :varTID and intSurfaceID = 0");
    ffQryBareTerrain = query("select * from tblFractalLayer where TID = :varTID and intSurfaceID = 1");
    ffQryTerrainLayerIDMax = query("select max(intLayerID) as maxLayerID from tblTerrainLayer where TID = :varTID");
    ffQryFractalLayers = query("select * from tblFractalLayer where TID = :varTID order by intSurfaceID");
    ffQryCloud = query("select * from tblCloud where TID = :varTID");
    ffQryVegetation = query("select * from tblVegetation\nwhere TID = :varTID ");
    // A three-table join for models placed on layers of type 3 that draw models; each table has
    // its own TID parameter, and here the query is only ever handed to ReadModelPlacements with a
    // TID.
    ffQryModels = query(QStringList{
        "select p.intLayerID, p.dblModelSize, p.dblModelRotation, t.dblModelWidthRatio, v.dblX, v.dblY, v.dblZ ",
        "from tblTerrainLayerPolygon p, tblTerrainLayer t, tblTerrainLayerPolygonVertex v ",
        "where t.TID = :varTIDt ", "and p.TID = :varTIDp", "and v.TID = :varTIDv ",
        "and t.intLayerID = p.intLayerID", "and t.intLayerType = 3", "and t.boolDrawModel = true",
        "and p.intPolygonID = v.intPolygonID"}.join('\n'));
    ffQryTerrainLayer = query("select * from tblTerrainLayer where TID = :varTID and intLayerID = :varLayerID");
    ffQryInsert = query("insert into tblSnapshot (TID, strFilename, strInfoText) values (:varTID, :varFilename, "
                        ":varInfoText)");
}

void TFO4Render::SetStatus(const QString& Text) { LabelProgress->setText(Text); }

void TFO4Render::WndProc(TMessage& m) {
    // Every message from another sender is dropped here.
    if (m.Sender != RenderView) return; // the main view's progress is not ours
    switch (m.Msg) {
    // Only the low 16 bits of WParam count, so values above 65535 wrap.
    case MSG_RENDER_PROGRESS_MAX: ProgressBar->setMaximum(int(uint16_t(m.WParam))); break;
    case MSG_RENDER_PROGRESS: ProgressBar->setValue(int(uint16_t(m.WParam))); break;
    // The message carries no text; it is read from the view.
    case MSG_RENDER_STATUS: LabelProgress->setText(RenderView->StatusText); break;
    default: break;
    }
}

void TFO4Render::PumpEvents() {
    // During a render the Stop button must stay reachable; the guard keeps
    // every other action from starting.
    if (m_rendering) TEventPump::PumpWithInput();
    else TEventPump::Pump();
}

// Polled between preparation steps; the Stop button sets it.
bool TFO4Render::StopRequested() const { return RenderView->AbortRender; }

// ---- project and grid ----

void TFO4Render::InitializeProject() {
    // The busy cursor lasts until InitializeProject returns.
    o4ui::TBusyCursor busy;
    // A grid that cannot be read is told once, after the load.
    o4ui::TUserAction action(this);
    m_settingsTold = false; // a new project's settings are told anew
    try {
        // Without the hook or its table nothing changes.
        o4db::TDataSet* main = Hooks.MainTable ? Hooks.MainTable() : nullptr;
        if (!main) return;
        main->Refresh();
        RenderView->Use3DSTextured = Bool(*main, "boolIsTextured3DS");
        ProjectTID = Int(*main, "TID");
        // All settings tables are read with the project's own TID.
        AtmosphereTID = CloudTID = FractalTID = SurfaceSetTID = WaterTID = ProjectTID;
        LoadGrid();
    } catch (const std::exception& e) {
        // On any exception the old grid is dropped, so no earlier terrain remains on show.
        ForgetGrid();
        TellSettingsUnreadable("E1050", "TFO4Render.InitializeProject", QString::fromUtf8(e.what()),
                               "No terrain is shown.");
        return;
    }
    // Dragging stays set only around the mesh build; the catch below keeps the reset after it
    // reachable.
    RenderView->Dragging = true;
    try {
        o4db::TDataSet* grid = Hooks.GridTable ? Hooks.GridTable() : nullptr;
        if (grid && !grid->IsEmpty()) {
            RenderView->VerticalScale = Float(*grid, "dblVerticalScale");
            RenderView->PrecalcPending = true;
            RenderView->GridChanged = true;
            RenderView->ViewChanged = true;
            RenderView->BuildPreviewMesh(Int(*grid, "intNetSizeX"));
        }
    } catch (const std::exception&) {
        // This failure is only logged, not told to the user.
        ReportError("E1050", "TFO4Render.InitializeProject", "Load");
    }
    RenderView->Dragging = false;
}

void TFO4Render::LoadGrid() {
    // Resets the bar on every way out, the early returns included.
    struct TDone {
        QProgressBar* Bar;
        ~TDone() { Bar->setValue(0); }
    } done{ProgressBar};
    o4db::TDataSet* grid = Hooks.GridTable ? Hooks.GridTable() : nullptr;
    if (!grid || grid->IsEmpty()) {
        ForgetGrid();
        TellSettingsUnreadable("E1050", "TFO4Render.LoadGrid", "it has no height grid", "No terrain is shown.");
        return;
    }
    TPanelGeo3D& v = *RenderView;
    // The callback moves the bar in percent while the grid loads.
    if (!LoadViewGrid(v, *grid, ProjectName(), "TFO4Render.LoadGrid",
                      [this](int percent) { ProgressBar->setValue(percent); })) {
        ForgetGrid();
        return;
    }
    try {
        // The closer is made before Open, so a failing Open still closes the query.
        TCloser closer{*ffQryAtmosphere};
        OpenFor(*ffQryAtmosphere, AtmosphereTID);
        if (!ffQryAtmosphere->IsEmpty()) {
            v.SunAzimuth = Float(*ffQryAtmosphere, "dblLightAzimuth");
            v.SunAltitude = Float(*ffQryAtmosphere, "dblLightAltitude");
        }
    } catch (const std::exception&) {
        // the sun keeps its direction
    }
    // Only a grid that loaded makes the view ready.
    v.ViewReady = true;
}

void TFO4Render::ForgetGrid() {
    TPanelGeo3D& v = *RenderView;
    v.ViewReady = false;
    // Zero grid, empty mesh and a cleared frame leave nothing of an earlier project on screen.
    v.SetGridSize({0, 0});
    v.BuildPreviewMesh(0);
    v.ClearFrame();
}

QString TFO4Render::ProjectName() const {
    try {
        o4db::TDataSet* main = Hooks.MainTable ? Hooks.MainTable() : nullptr;
        if (main && !main->IsEmpty()) return main->FieldByName("strName").AsString();
    } catch (const std::exception&) {
        // the name is only for the message
    }
    // Without a name the TID stands in, so the message still names the project.
    return QString::number(ProjectTID);
}

void TFO4Render::TellSettingsUnreadable(const QString& Code, const QString& Place, QString Reason,
                                        const QString& Consequence) {
    Reason = Reason.trimmed();
    while (Reason.endsWith('.')) Reason.chop(1);
    const QString text =
        QString("The settings of project \"%1\" could not be read: %2. %3").arg(ProjectName(), Reason, Consequence);
    // Once told, later failures go only to the log until InitializeProject or a completed read
    // clears the flag.
    if (m_settingsTold) {
        ReportError(Code, Place, Reason); // told once; the log keeps every failure
        return;
    }
    m_settingsTold = true;
    ReportDataError(Code, Place, Reason, text);
}

// ---- showing ----

void TFO4Render::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    m_photoShown = false; // the first activation draws the preview
    m_firstActivation = true;
    // Forgotten so a stale window from before the show cannot decide the first activation.
    m_activeAfterThis = nullptr;
    FormShow();
}

void TFO4Render::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Only activation changes matter here.
    if (e->type() != QEvent::ActivationChange) return;
    if (!isActiveWindow()) {
        // Qt names the window that takes over before it tells the old one.
        m_activeAfterThis = QApplication::activeWindow();
        return;
    }
    // Activations while hidden draw nothing.
    if (isVisible() && ActivatedFromAnotherForm()) FormActivate();
}

bool TFO4Render::ActivatedFromAnotherForm() {
    // The first activation after a show always draws the preview.
    if (m_firstActivation) {
        m_firstActivation = false;
        return true;
    }
    // The dialog's own file dialog, question and error boxes and print dialog
    // closing over it must not draw the preview over the photo; nor does a
    // return from another program (the window is gone or none of ours).
    const QWidget* other = m_activeAfterThis;
    // No active window means another program took the focus.
    if (!other || other == this) return false;
    // Any window whose parent chain reaches this dialog is one of its own boxes.
    for (const QWidget* w = other->parentWidget(); w; w = w->parentWidget())
        if (w == this) return false;
    return true;
}

void TFO4Render::SetIdle(bool Idle) {
    // Render and Stop swap; Close, Save and Print wait for idle.
    JvHTBRender->setVisible(Idle);
    JvHTBStop->setVisible(!Idle);
    JvHTBClose->setEnabled(Idle);
    JvHTBSave->setEnabled(Idle);
    JvHTBPrint->setEnabled(Idle);
}

void TFO4Render::FormShow() {
    // A show during a render changes nothing.
    if (m_rendering) return;
    SetIdle(true);
    // Without the hook, surface colours are used.
    RenderView->UseSurfaceColors = Hooks.UseSurfaceColors ? Hooks.UseSurfaceColors() : true;
    // Thirteen spaces keep the time label's width before the first render.
    LabelTimeToRender->setText(QString(13, ' '));
    SetStatus(QString());
    raise();
    RenderView->CameraEye = CameraEye;
    RenderView->CameraFieldOfView = CameraFieldOfView;
    RenderView->CameraTarget = CameraTarget;
    CheckBoxDrawVegetation->setChecked(RenderView->DrawVegetation);
    // Called directly because setChecked emits nothing when the state is unchanged.
    CheckBoxDrawVegetationClick();
    LoadModelPlacements();
}

void TFO4Render::FormActivate() {
    if (m_rendering) return; // a message box closing during a render reactivates the dialog
    RenderView->ActivateContext();
    TEventPump::Pump();
    // The overlay is reloaded on each activation, and only when its file exists.
    if (!OverlayTextureFile.isEmpty() && QFileInfo::exists(OverlayTextureFile))
        RenderView->LoadOverlayTexture(OverlayTextureFile, 0);
    LoadModelPlacements();
    Render(false);
    // The bar is cleared once the preview has been drawn.
    ProgressBar->setValue(0);
}

// ---- layers and models ----

void TFO4Render::LoadModelPlacementRows(int32_t TID) {
    // Replaces the view's placements with those read for this TID.
    RenderView->ModelPlacements = ReadModelPlacements(*ffQryModels, TID);
}

void TFO4Render::LoadModelPlacements() {
    if (m_rendering) return;
    try {
        o4db::TDataSet* main = Hooks.MainTable ? Hooks.MainTable() : nullptr;
        if (!main) return;
        TPanelGeo3D& v = *RenderView;
        v.VegetationDir = main->FieldByName("strVegetationDir").AsString();
        v.OverlayDir = main->FieldByName("strOverlayDir").AsString();
        v.ModelDir = main->FieldByName("strModelDir").AsString();
        v.LayerTexturesPresent = false;
        // The hook's TID when there is one, else the project's.
        const int32_t tid = Hooks.CurrentTID ? Hooks.CurrentTID() : ProjectTID;
        {
            TCloser closer{*ffQryTerrainLayers};
            OpenFor(*ffQryTerrainLayers, tid);
            std::vector<TLayerData> layers;
            for (; !ffQryTerrainLayers->Eof(); ffQryTerrainLayers->Next()) {
                TLayerData l;
                l.LayerID = Int(*ffQryTerrainLayers, "intLayerID");
                l.LayerType = Int(*ffQryTerrainLayers, "intLayerType");
                l.DrawModel = Bool(*ffQryTerrainLayers, "boolDrawModel");
                l.ModelFile = ffQryTerrainLayers->FieldByName("strModelSourceFile").AsString();
                layers.push_back(l);
                // Events are processed after each row so the window stays responsive on long
                // tables.
                PumpEvents();
            }
            // The view never gets an empty layer list; a default layer stands in.
            if (layers.empty()) layers.emplace_back();
            v.Layers = std::move(layers);
        }
        LoadModelPlacementRows(tid);
        v.LoadModels();
    } catch (const std::exception&) {
        // the model load ends silently
    }
}

// ---- the render ----

void TFO4Render::RenderCommonPart() {
    TPanelGeo3D& v = *RenderView;
    SetStatus("Retrieve database values");
    v.ShadowDepth = 0;
    {
        TCloser closer{*ffQryAtmosphere};
        OpenFor(*ffQryAtmosphere, AtmosphereTID);
        if (!ffQryAtmosphere->IsEmpty()) {
            const o4db::TDataSet& a = *ffQryAtmosphere;
            // Stored inverted: a row value of 0.3 gives 0.7.
            v.ShadowDepth = 1.0 - Float(a, "dblShadowDepth");
            v.SunAzimuth = Float(a, "dblLightAzimuth");
            v.SunAltitude = Float(a, "dblLightAltitude");
            v.Ambient = Float(a, "dblAmbient");
            v.Diffuse = Float(a, "dblDiffuse");
            v.LightColor = Colour4(a, "lngPrimaryLightColor");
        }
    }
    // Defaults for projects without a fractal row; the row below overwrites them.
    v.SetTreeLine(0.4);
    v.SetSnowLine(0.8);
    v.PrimarySeed = 0;
    v.SecondarySeed = 0;
    v.PrimaryFrequency = 999;
    v.SecondaryFrequency = 555;
    {
        TCloser closer{*ffQryFractal};
        OpenFor(*ffQryFractal, FractalTID);
        if (!ffQryFractal->IsEmpty()) {
            const o4db::TDataSet& f = *ffQryFractal;
            v.SetTreeLine(Float(f, "dblTreeLine"));
            v.SetSnowLine(Float(f, "dblSnowLine"));
            v.BaseTerrainBias = Float(f, "dblBaseTerrainBias");
            v.BandEdgeFuzziness = Float(f, "dblBandEdgeFuzziness");
            v.FractalDepth = Int(f, "intFractalDepth");
            v.PrimarySeed = Int(f, "intPrimarySeed");
            v.SecondarySeed = Int(f, "intSecondarySeed");
            v.PrimaryFrequency = Int(f, "intPrimaryFrequency");
            v.SecondaryFrequency = Int(f, "intSecondaryFrequency");
        }
    }
    // Atmosphere defaults, then the row.
    SetDefaultAtmosphere(v);
    {
        TCloser closer{*ffQryAtmosphere};
        OpenFor(*ffQryAtmosphere, AtmosphereTID);
        if (!ffQryAtmosphere->IsEmpty()) {
            const o4db::TDataSet& a = *ffQryAtmosphere;
            v.AtmosCeiling = float(Float(a, "dblCeiling"));
            v.AtmosFloor = float(Float(a, "dblFloor"));
            v.HazeDistance = float(Float(a, "dblDistance"));
            v.InfinityDistance = float(Float(a, "dblInfinity"));
            v.Blueing = float(Float(a, "dblBlueing"));
            v.GlowAmount = float(Float(a, "dblGlowing"));
            v.GlowIntensity = float(Float(a, "dblGlowIntensity"));
            // Blue distance and haze distance both come from dblDistance.
            v.BlueDistance = float(Float(a, "dblDistance"));
            v.FogDensity = float(Float(a, "dblFogDensity"));
            v.AmbientLevel = float(Float(a, "dblAmbient"));
            v.DiffuseLevel = float(Float(a, "dblDiffuse"));
            // Density 0.1 with a haze distance of 250 puts the fog at 225.
            v.FogDistance = (1.0f - v.FogDensity) * v.HazeDistance;
            v.MistHeight = float(Float(a, "dblMistHeight"));
            v.SkyColor = Colour3(a, "lngSkyColor");
            v.FogColor = Colour3(a, "lngFogColor");
            v.HorizonColor = Colour3(a, "lngHorizonColor");
            v.DecayColor = Colour3(a, "lngDecayColor");
            v.GlowColor = Colour3(a, "lngPrimaryLightColor");
            v.SkyDisplacement = Int(a, "lngSkyDisplacement");
        }
    }
    // Cloud defaults, then the row.
    SetDefaultClouds(v);
    {
        TCloser closer{*ffQryCloud};
        OpenFor(*ffQryCloud, CloudTID);
        if (!ffQryCloud->IsEmpty()) {
            const o4db::TDataSet& c = *ffQryCloud;
            v.CloudColor1 = Colour3(c, "lngCloudColor1");
            v.CloudColor2 = Colour3(c, "lngCloudColor2");
            // Stored as 1 or 0.
            v.DrawClouds = Bool(c, "boolDraw") ? 1 : 0;
            v.CloudSize = float(Float(c, "dblSize"));
            v.CloudDensity = float(Float(c, "dblDensity"));
            // Percent cover to -1..1: 0 gives -1, 50 gives 0, 100 gives 1.
            v.CloudCover = float(Float(c, "dblCover") / 100.0 * 2.0 - 1.0);
            v.CloudHeight = float(Float(c, "dblHeight"));
            v.CloudOffsetX = float(Float(c, "dblXOffset"));
            v.CloudOffsetY = float(Float(c, "dblYOffset"));
        }
    }
}

void TFO4Render::LoadLayerList() {
    TPanelGeo3D& v = *RenderView;
    v.LayerTexturesPresent = false;
    // The copy comes from LayerSet, so the InfoPartitions step must have run before this.
    std::vector<TLayerData> layers = LayerSet.Layers; // the rows InfoPartitions was built from
    for (TLayerData& l : layers) {
        if (l.DrawTexture && !l.TextureSource.isEmpty()) {
            // Each textured layer gets a picture object even when its file is missing; it then
            // stays empty.
            l.OverlayBitmap = std::make_shared<QImage>();
            const QString file = JoinFolderFile(v.OverlayDir, l.TextureSource);
            if (!file.isEmpty() && QFileInfo::exists(file)) {
                l.OverlayBitmap->load(file);
                // A file that exists for an all-terrain layer marks textures present, whether or
                // not the load succeeded.
                if (l.TextureAllTerrain) v.LayerTexturesPresent = true;
            }
        }
        PumpEvents();
    }
    if (layers.empty()) layers.emplace_back();
    v.Layers = std::move(layers); // the previous entries and their pictures go here
}

void TFO4Render::LoadPlants() {
    TPanelGeo3D& v = *RenderView;
    // Earlier plants are dropped before the rows are read.
    v.Plants.clear();
    QStringList problems;
    std::set<int32_t> ids;
    TCloser closer{*ffQryVegetation};
    OpenFor(*ffQryVegetation, ProjectTID);
    int32_t index = 0;
    for (; !ffQryVegetation->Eof(); ffQryVegetation->Next(), ++index) {
        const o4db::TDataSet& r = *ffQryVegetation;
        const int32_t id = Int(r, "intVegetationID");
        const QString name = r.FieldByName("strName").AsString();
        // The first row with an id is kept; later rows with the same id are reported and skipped.
        if (!ids.insert(id).second) {
            problems << QString("\"%1\": the vegetation id %2 is used by another plant; this one is left out.")
                            .arg(name)
                            .arg(id);
            continue;
        }
        auto plant = std::make_shared<TPlant>();
        plant->Owner = &v;
        plant->BitmapBase = PlantFileBase(v.VegetationDir, r.FieldByName("strMidFarTreeBitmap").AsString(), true);
        plant->LSystemBase = PlantFileBase(v.VegetationDir, r.FieldByName("strNearTreeLS").AsString(), false);
        // Every plant is found by its id, whether it has a billboard or not.
        plant->VegetationID = id;
        plant->CriticalHeight = Int(r, "intCriticalHeight");
        plant->LoadPlantColors(ProjectTID);
        if (!plant->BitmapBase.isEmpty()) {
            // Texture names follow the row position, skipped rows included: the first row gets
            // 100.
            plant->TextureName = uint32_t(100 + index);
            // BitmapBase ends in a dot, so "oak." becomes "oak.bmp".
            const QString file = plant->BitmapBase + "bmp";
            QString why;
            if (!TPlant::BillboardPictureUsable(file, &why)) {
                problems << QString("\"%1\": the picture %2 cannot be used (%3); the plant is left out.")
                                .arg(name, QFileInfo(file).fileName(), why);
                continue;
            }
            // The texture is built at size 64.
            if (!plant->CopyTextureFromBitmap(file, 64)) {
                problems << QString("\"%1\": the picture %2 cannot be read; the plant is left out.")
                                .arg(name, QFileInfo(file).fileName());
                continue;
            }
        }
        v.Plants.push_back(std::move(plant));
        PumpEvents();
    }
    // A default plant stands in when none could be loaded.
    if (v.Plants.empty()) v.Plants.push_back(std::make_shared<TPlant>());
    // One warning lists every problem after all rows are read.
    if (!problems.isEmpty())
        o4ui::MessageDlg("Some plants cannot be drawn:\n" + problems.join('\n'), o4ui::TMsgDlgType::mtWarning,
                         o4ui::mbOK, this);
}

bool TFO4Render::RenderFullPart() {
    TPanelGeo3D& v = *RenderView;
    TSceneInput input;
    // 6. The seed; the noise precalculation reseeds before any draw.
    GlobalRandom().RandSeed = 0;
    {
        TCloser closer{*ffQryFractal};
        OpenFor(*ffQryFractal, FractalTID);
        if (!ffQryFractal->IsEmpty()) {
            // The stored seed is taken as unsigned.
            GlobalRandom().RandSeed = uint32_t(Int(*ffQryFractal, "intPrimarySeed"));
            input.HasFractal = true;
            input.FractalDepth = Int(*ffQryFractal, "intFractalDepth");
        }
    }
    // 7. Vertical scale.
    v.VerticalScale = 1.0;
    {
        TCloser closer{*ffQryGrid};
        OpenFor(*ffQryGrid, ProjectTID);
        // Without a grid row the scale stays 1.
        if (!ffQryGrid->IsEmpty()) v.VerticalScale = Float(*ffQryGrid, "dblVerticalScale");
    }
    input.VerticalScale = v.VerticalScale;
    {
        TCloser closer{*ffQryAtmosphere};
        OpenFor(*ffQryAtmosphere, AtmosphereTID);
        if (!ffQryAtmosphere->IsEmpty()) {
            input.HasAtmosphere = true;
            input.FogDensity = Float(*ffQryAtmosphere, "dblFogDensity");
            input.Distance = Float(*ffQryAtmosphere, "dblDistance");
            input.ShadowDepth = Float(*ffQryAtmosphere, "dblShadowDepth");
        }
    }
    {
        TCloser closer{*ffQryCloud};
        OpenFor(*ffQryCloud, CloudTID);
        if (!ffQryCloud->IsEmpty()) {
            input.HasCloud = true;
            input.CloudSize = Float(*ffQryCloud, "dblSize");
        }
    }
    // Checked before any folder, layer or plant is loaded; a refusal returns false, and Render
    // then draws nothing.
    const QStringList problems = SceneInputProblems(input);
    if (!problems.isEmpty()) {
        o4ui::MessageDlg("The photo cannot be rendered with these settings:\n" + problems.join('\n'),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return false;
    }
    // 8. Folders: the program's own unless the project names its own.
    v.VegetationDir = ProgramDir() + "vegetation/";
    v.OverlayDir = ProgramDir() + "overlay/";
    v.ModelDir = ProgramDir() + "models/";
    {
        TCloser closer{*ffQryMain};
        OpenFor(*ffQryMain, SurfaceSetTID);
        if (!ffQryMain->IsEmpty()) {
            const auto folder = [this](const char* field, QString& dest) {
                const QString stored = ffQryMain->FieldByName(field).AsString();
                // A blank or all-space field keeps the default.
                if (!stored.trimmed().isEmpty()) dest = NormalizeFolder(stored);
            };
            folder("strVegetationDir", v.VegetationDir);
            folder("strOverlayDir", v.OverlayDir);
            folder("strModelDir", v.ModelDir);
        }
    }
    // A stop between steps returns false, and Render then leaves the view undrawn.
    if (StopRequested()) return false;
    // 9.
    SetStatus("Initialize Model Information");
    // The step stores LayerSet, which LoadLayerList and SetUpMappingBitmap read later.
    Preparation.InitializeInfoPartitions(*this);
    if (StopRequested()) return false;
    // 10. - 12.
    SetStatus("Retrieveing calculation parameters");
    // Without a water row the water stays flat and still.
    v.WaveLength = v.WaveHeight = v.WindDirection = v.WaterRoughness = 0;
    {
        TCloser closer{*ffQryWater};
        OpenFor(*ffQryWater, WaterTID);
        if (!ffQryWater->IsEmpty()) {
            const o4db::TDataSet& w = *ffQryWater;
            v.WaterRoughness = Float(w, "dblRoughness");
            v.WindDirection = Float(w, "dblWindDirection");
            v.WaterPrimaryColor = Colour4(w, "lngPrimaryColor");
            v.WaterSecondaryColor = Colour4(w, "lngSecondaryColor");
            v.WaterEmission = Float(w, "dblEmission");
            v.WaterGlow = float(v.WaterEmission);
            v.WaterSpecularity = Float(w, "dblSpecularity");
            v.WaterShininess = Float(w, "dblShininess");
            v.WaveLength = Float(w, "dblWaveLength");
            v.WaveHeight = Float(w, "dblWaveHeight");
        }
    }
    // Zero first, so a missing row gives no roughness; read with the surface set TID.
    const auto roughness = [this](o4db::TffQuery& q, double& dest) {
        dest = 0;
        TCloser closer{q};
        OpenFor(q, SurfaceSetTID);
        if (!q.IsEmpty()) dest = Float(q, "dblRoughness");
    };
    roughness(*ffQrySnowlineTerrain, v.SnowLineRoughness);
    roughness(*ffQryBareTerrain, v.BareRoughness);
    roughness(*ffQryTreelineTerrain, v.TreeLineRoughness);
    // 13.
    v.MaxLayerID = 0;
    {
        TCloser closer{*ffQryTerrainLayerIDMax};
        OpenFor(*ffQryTerrainLayerIDMax, ProjectTID);
        if (!ffQryTerrainLayerIDMax->IsEmpty()) v.MaxLayerID = Int(*ffQryTerrainLayerIDMax, "maxLayerID");
    }
    // 14. - 17.
    LoadLayerList();
    if (StopRequested()) return false;
    Preparation.LoadFractalSurfaces(*this);
    LoadPlants();
    if (StopRequested()) return false;
    // Placed with the project's TID, not the CurrentTID hook.
    LoadModelPlacementRows(ProjectTID);
    // 18. - 19.
    SetStatus("Precalculating noise for render");
    Preparation.FillPreCalcNoiseArrays(v);
    if (StopRequested()) return false;
    SetStatus("Calculating terrain surface mappings");
    Preparation.SetUpMappingBitmap(*this);
    // A stop during mapping also counts as not ready.
    return !StopRequested();
}

void TFO4Render::Render(bool Full) {
    // A nested call returns at once; while this guard lives every handler sees m_rendering set.
    TReentryGuard guard(m_rendering);
    if (!guard) return;
    m_photoShown = false; // whatever the view showed is drawn over
    // Settings that cannot be read are told after the render has ended.
    o4ui::TUserAction action(this);
    bool unreadable = false;
    // Every call ends idle, whatever happened on the way.
    struct TIdle {
        TFO4Render* D;
        const bool& Unreadable;
        // Runs on every return, so an early exit still restores the buttons and sets the status.
        ~TIdle() {
            D->SetIdle(true);
            // A render the view refused leaves its reason for the user to read.
            D->SetStatus(Unreadable ? QString("The settings of the project could not be read.")
                                    : D->RenderView->RenderRefusal());
        }
    } idle{this, unreadable};
    // A stop during the preparation must survive until the view's render.
    if (Full) RenderView->AbortRender = false;
    // A picture drawn with the settings of an earlier read, or with some of
    // them, is not this project's: nothing is drawn, and the user is told.
    const auto fail = [&](const char* part, const std::exception& e) {
        // Marks the read as failed so the view draws nothing, and the status says why.
        unreadable = true;
        TellSettingsUnreadable("E1184", "TFRenderForm.Render", QString(part) + ": " + QString::fromUtf8(e.what()),
                               "The picture is not drawn.");
    };
    try {
        RenderCommonPart();
    } catch (const std::exception& e) {
        fail("Common Database Calls", e);
    }
    bool go = true;
    // Without a grid there is nothing to prepare; the view says why it draws nothing.
    if (Full && !unreadable && RenderView->ViewReady) {
        try {
            // False after a refused setting or a stop.
            go = RenderFullPart();
        } catch (const std::exception& e) {
            fail("FullRender Database Calls", e);
        }
    }
    // Nothing is drawn after a failed read; the idle guard shows the status.
    if (unreadable) return;
    m_settingsTold = false; // read again: a later failure is told again
    // A preview passes Full as false and skips the full preparation.
    if (go) RenderView->Render(Full, false);
    // Also a stopped photo is one the user may want to keep.
    m_photoShown = Full && go && RenderView->RenderRefusal().isEmpty();
}

void TFO4Render::JvHTBRenderClick() {
    if (m_rendering) return;
    // Swapped before Render; Render's idle guard swaps back.
    SetIdle(false);
    QElapsedTimer timer;
    timer.start();
    FitViewToClient();
    Render(true);
    // Elapsed milliseconds, preparation included.
    LabelTimeToRender->setText("Time: " + QString::number(timer.elapsed()));
}

void TFO4Render::JvHTBStopClick() {
    // The buttons return to idle when the render has really ended.
    RenderView->AbortRender = true;
}

void TFO4Render::JvHTButtonRedrawClick() {
    if (m_rendering) return;
    FitViewToClient();
    Render(false);
}

// Resize does the same as Redraw: fit the view, then draw a preview.
void TFO4Render::JvHTBResizeClick() { JvHTButtonRedrawClick(); }

void TFO4Render::ButtonDebugClick() {
    if (m_rendering) return;
    // Reloads layers and models before the preview.
    LoadModelPlacements();
    Render(false);
}

void TFO4Render::FitViewToClient() {
    const std::optional<QSize> size = FitPanelSize(width(), height(), ControlPanel->height(), Panel3D->size());
    // The panel is only resized when needed; the view always fills the panel.
    if (size) Panel3D->resize(*size);
    RenderView->setGeometry(Panel3D->rect());
}

void TFO4Render::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // Keeps the control panel pinned to the bottom at full width.
    ControlPanel->setGeometry(0, height() - ControlPanelHeight, width(), ControlPanelHeight);
}

// ---- check boxes and editors ----

bool TFO4Render::AcceptCheckBox(QCheckBox* Box, bool Setting) {
    // Outside a render every change is taken.
    if (!m_rendering) return true;
    // Settings stay as the running render read them.
    const QSignalBlocker blocker(Box);
    Box->setChecked(Setting);
    return false;
}

void TFO4Render::CheckBoxOverrideSkyQualityClick() {
    if (AcceptCheckBox(CheckBoxOverrideSkyQuality, RenderView->OverrideSkyQuality))
        RenderView->OverrideSkyQuality = CheckBoxOverrideSkyQuality->isChecked();
}

void TFO4Render::CheckBoxDrawVegetationClick() {
    if (!AcceptCheckBox(CheckBoxDrawVegetation, RenderView->DrawVegetation)) return;
    RenderView->DrawVegetation = CheckBoxDrawVegetation->isChecked();
    // One box drives both vegetation and models.
    RenderView->DrawModels = CheckBoxDrawVegetation->isChecked();
}

void TFO4Render::CheckBoxDrawOverlayClick() {
    if (AcceptCheckBox(CheckBoxDrawOverlay, RenderView->DrawOverlayTextures))
        RenderView->DrawOverlayTextures = CheckBoxDrawOverlay->isChecked();
}

void TFO4Render::OpenEditor(TRenderEditor Editor) {
    if (m_rendering || !Hooks.ShowEditor) return;
    Hooks.ShowEditor(Editor); // nothing is reloaded: the next render reads the settings anew
}

// ---- print, save, close ----

void TFO4Render::JvHTBPrintClick() {
    if (m_rendering) return;
    // Anything but Yes ends here.
    if (o4ui::MessageDlg("Print this image?", o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, this) != o4ui::mrYes)
        return;
    // Printing goes on only after a successful grab; FrameBitmap is what is printed.
    if (!RenderView->GrabFrame(QString(), true)) {
        o4ui::MessageDlg("There is no picture to print.", o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!o4ui::PrintDialog(printer, "Print", this)) return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        o4ui::MessageDlg("The picture could not be printed.", o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    const QImage& frame = RenderView->FrameBitmap;
    // The margins and the width are in the printer's device pixels.
    painter.drawImage(PrintRect(frame.size(), painter.device()->width()), frame);
    painter.end();
}

void TFO4Render::JvHTBSaveClick() {
    if (m_rendering) return;
    try {
        o4db::TDataSet* main = Hooks.MainTable ? Hooks.MainTable() : nullptr;
        if (!main) return;
        const QString name =
            ProposedPictureName(main->FieldByName("strName").AsString(), ProjectTID, QDateTime::currentDateTime());
        QString folder = main->FieldByName("strSnapshotDir").AsString();
        // A blank folder falls back to the program's snapshots folder.
        folder = folder.trimmed().isEmpty() ? ProgramDir() + "snapshots/" : NormalizeFolder(folder);
        if (!QDir(folder).exists()) QDir().mkpath(folder);
        o4ui::TFileDialogOptions options;
        options.DefaultExt = "bmp";
        options.Filter = "Bitmaps (*.bmp)|*.bmp";
        options.InitialDir = folder;
        // The dialog opens on the proposed name in that folder.
        options.FileName = folder + name;
        options.OverwritePrompt = true;
        options.MustExist = false;
        const QString chosen = o4ui::SaveFileDialog(options, this);
        // An empty result means the dialog was cancelled.
        if (chosen.isEmpty()) return;
        // A failed write leaves no file, and an existing one as it was.
        QString why;
        if (!RenderView->GrabFrame(chosen, true, &why))
            o4ui::MessageDlg("The picture could not be saved to " + chosen + (why.isEmpty() ? "." : ": " + why + "."),
                             o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
    } catch (const std::exception&) {
        // Save ends silently
    }
}

void TFO4Render::JvHTBCloseClick() {
    if (m_rendering) return;
    // Close always offers saving first; a cancelled save dialog still closes.
    JvHTBSaveClick();
    accept();
}

void TFO4Render::NoteRenderRunning() {
    // While one notice is open, further attempts do not stack another.
    if (m_noticeShown) return;
    m_noticeShown = true;
    o4ui::MessageDlg("A photo is being rendered. \"Stop Render\" ends it; then the window can be closed.",
                     o4ui::TMsgDlgType::mtInformation, o4ui::mbOK, this);
    m_noticeShown = false;
}

void TFO4Render::reject() {
    if (m_rendering) { // Escape does not close the window under a running render
        NoteRenderRunning();
        return;
    }
    // Escape and the title bar's close button mean "Close": a photo on the
    // screen is offered for saving first; a preview is not worth asking about.
    if (m_photoShown) JvHTBCloseClick();
    else QDialog::reject();
}

void TFO4Render::closeEvent(QCloseEvent* e) {
    if (m_rendering) {
        // The title bar's close is refused during a render.
        e->ignore();
        NoteRenderRunning();
        return;
    }
    QDialog::closeEvent(e);
}

} // namespace o4
