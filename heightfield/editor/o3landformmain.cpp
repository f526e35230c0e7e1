/*
 * Runs the height-field editor window: a menu bar, a tool bar of edit tools, a side bar of
 * collapsible bands, a scrollable map widget and a four-panel status bar. The height grid lives in
 * the map widget (Grid()). FormShow loads it from the current project and records a fingerprint,
 * and done() compares that fingerprint to ask before closing with unsaved changes. Imports and
 * exports go through the format tables and report objects. The map's notices come back through
 * WndProc, and ForceRedraw is the one path that resizes, redraws and refreshes the labels, height
 * spins and layer lists after any change.
 */
#include "heightfield/editor/o3landformmain.h"

#include "common/AppSettings.h"
#include "common/DelphiMath.h"
#include "common/Paths.h"
#include "common/WinReg.h"
#include "common/dglerror.h"
#include "heightfield/editor/Georeferencing.h"
#include "heightfield/editor/HeightFormats.h"
#include "heightfield/editor/HelpGuide.h"
#include "heightfield/editor/Importdlg.h"
#include "heightfield/editor/NewMap.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/NumberEdit.h"

#include <QAction>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QShowEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextStream>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

namespace o4 {

namespace {

// Prefixes the place string of each error report, so a failure in ForceRedraw is reported at
// "TFo3LandformMain.ForceRedraw".
const QString ClassName = QStringLiteral("TFo3LandformMain");

// Declared ahead so the constructor can draw the tool and command icons; both are defined in the
// side-bar section further down.
QIcon ToolIcon(TEditTool tool);
QIcon CommandIcon(int kind);

} // namespace

// Shows each message of an import or export result in turn: errors and warnings in their own
// message boxes, plain ones as a simple message. An empty type leaves every text as written;
// exports and the Vista calls pass an empty type, so their messages never carry the advice to
// import again.
void TFo3LandformMain::ShowFileResult(const THeightFileResult& result, const QString& type) {
    for (const THeightFileMessage& m : result.Messages) {
        QString text = m.Text;
        // The chosen type picks the reader: a file of another kind may be imported again as that.
        if (m.NotOfType && !type.isEmpty())
            text = QStringLiteral("%1%2\nThe file was read as the file type \"%3\". If it holds another kind of "
                                  "height file, import it again and choose that file type.")
                       .arg(m.Text, m.Text.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."), type);
        switch (m.Kind) {
        case THeightFileMessage::Error: o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtError, o4ui::mbOK, this); break;
        case THeightFileMessage::Warning: o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtWarning, o4ui::mbOK, this); break;
        case THeightFileMessage::Plain: o4ui::ShowMessage(text, this); break;
        }
    }
}

// Status bar side of the imports and saves.
class TFo3LandformMain::TStatusReport : public IHeightFileReport {
public:
    // Holds a reference to the form, so it must not outlive it; the form owns it through m_report
    // and hands it to every load, save, import and export.
    explicit TStatusReport(TFo3LandformMain& form) : m_form(form) {}
    // Progress draws the bar in panel 0, StatusText and StatusDetail fill the Operation and Step
    // panels, and Message opens a message box over the form.
    void Progress(int percent) override { m_form.UpdatePolygonProgress(percent); }
    void Message(const QString& text) override { o4ui::ShowMessage(text, &m_form); }
    void StatusText(const QString& text) override { m_form.SetStatusText(text); }
    void StatusDetail(const QString& text) override { m_form.SetStatusDetail(text); }

private:
    TFo3LandformMain& m_form;
};

// m_registration hands each message addressed to this form to WndProc, where the map's notices for
// undo, pointer, height range, drawing progress and selection are handled.
TFo3LandformMain::TFo3LandformMain(QWidget* parent)
    : QDialog(parent), m_report(std::make_unique<TStatusReport>(*this)),
      m_registration(this, [this](TMessage& m) { WndProc(m); }) {
    setObjectName(QStringLiteral("Fo3LandformMain"));
    setWindowTitle(QStringLiteral("Landscape Definition Module"));
    resize(800, 590);

    // Zero margins and spacing let the menu bar, tool bar, body and status bar meet edge to edge.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    // Each item calls its handler through a lambda with this form as context, so the connection
    // ends when the form is destroyed.
    FileMenu = menuBar->addMenu(QStringLiteral("&File"));
    FileMenu->addAction(QStringLiteral("&New"), this, [this] { NewMenuItemClick(); });
    FileMenu->addAction(QStringLiteral("&Import..."), this, [this] { ImportMenuItemClick(); });
    FileMenu->addAction(QStringLiteral("&Export..."), this, [this] { ExportMenuItemClick(); });
    FileMenu->addAction(QStringLiteral("&Georeferencing..."), this, [this] { GeoreferencingMenuItemClick(); });
    FileMenu->addSeparator();
    SaveMenuItem = FileMenu->addAction(QStringLiteral("&Save"), this, [this] { SaveMenuItemClick(); });
    // Save stays off until FormShow has loaded the project's grid; a failed load keeps it off.
    SaveMenuItem->setEnabled(false);
    FileMenu->addSeparator();
    FileMenu->addAction(QStringLiteral("&Clear Project"), this, [this] { ClearProjectMenuItemClick(); });
    FileMenu->addSeparator();
    FileMenu->addAction(QStringLiteral("E&xit"), this, [this] { close(); });
    EditMenu = menuBar->addMenu(QStringLiteral("&Edit"));
    UndoMenuItem = EditMenu->addAction(QStringLiteral("&Undo"), this, [this] { UndoMenuItemClick(); });
    UndoMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Stays off until the map sends MSG_MAP_UNDO_ENABLED, which WndProc turns into enabling this
    // item.
    UndoMenuItem->setEnabled(false);
    EditMenu->addAction(QStringLiteral("&Remove Water"), this, [this] { RemoveWaterMenuItemClick(); });
    EditMenu->addAction(QStringLiteral("&Clear All to undefine"), this, [this] { ClearAllMenuItemClick(); });
    PluginsMenu = menuBar->addMenu(QStringLiteral("&Plugins"));
    QMenu* helpMenu = menuBar->addMenu(QStringLiteral("&Help"));
    helpMenu->addAction(QStringLiteral("&Contents"), this, [this] { HelpContentsClick(); });

    // The map widget is made before the tool bar, because every tool's toggled handler calls
    // LandformMap->SetToolInUse.
    LandformMap = new TDefineNet(this);
    LandformMap->setAccessibleName(QStringLiteral("Map"));
    auto* tools = new QToolBar(this);
    tools->setAccessibleName(QStringLiteral("Tools"));
    tools->setIconSize(QSize(24, 24));
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The group is exclusive by default: checking one tool unchecks the previous one, whose
    // toggled(false) handler returns at once, so only the newly chosen tool reaches the map.
    auto* group = new QActionGroup(this);
    // The last argument is the help guide page ButtonHelp opens for this tool; Flood shares page 3
    // with Level Height.
    SpotToolButton = AddTool(tools, group, QStringLiteral("Set point height"), etSpotHeight,
                             QStringLiteral("Using the Spot Height tool..."), 0);
    DefHeightToolButton = AddTool(tools, group, QStringLiteral("Set points to default height"), etDefaultHeight,
                                  QStringLiteral("Using the Default Height tool..."), 0);
    ContourToolButton = AddTool(tools, group, QStringLiteral("Draw contour line of heights"), etManualContour,
                                QStringLiteral("Using the Contour Tool..."), 1);
    AutoToolButton = AddTool(tools, group, QStringLiteral("Trace contour line from background"), etAutoContour,
                             QStringLiteral("Using the Contour Trace tool..."), 2);
    LevelToolButton = AddTool(tools, group, QStringLiteral("Transform rectangular/ellipse area height"),
                              etLevelArea, QStringLiteral("Using the Level Height tool..."), 3);
    ToolButtonMask = AddTool(tools, group, QStringLiteral("Transform masked area height"), etMask,
                             QStringLiteral("Using the Mask tool..."), 4);
    FloodToolButton = AddTool(tools, group, QStringLiteral("Flood area (set to minimum height)"), etFlood,
                              QStringLiteral("Using the Flood tool..."), 3);
    InterToolButton = AddTool(tools, group, QStringLiteral("Interpolate heights"), etInterpolate,
                              QStringLiteral("Using the Interpolation tool..."), 5);
    tools->addSeparator();
    // Object tools have no help caption, so choosing one leaves the help button's caption and page
    // as the last height tool set them.
    SelectToolButton = AddTool(tools, group, QStringLiteral("Select"), etSelect);
    TerrainToolButton = AddTool(tools, group, QStringLiteral("Terrain area"), etTerrainPolygon);
    LineToolButton = AddTool(tools, group, QStringLiteral("Terrain line"), etTerrainLine);
    ActorToolButton = AddTool(tools, group, QStringLiteral("Model"), etModel);
    FileToolButton = AddTool(tools, group, QStringLiteral("File link"), etFileLink);
    // Object tools start disabled because the Heights layer is current; LayersComboBoxChange
    // enables them by layer type.
    for (QAction* a : {SelectToolButton, TerrainToolButton, LineToolButton, ActorToolButton, FileToolButton})
        a->setEnabled(false);
    // Checking the Spot tool fires its toggled handler, which sets etSpotHeight on the map;
    // ButtonHelp is not built yet, so the handler's check skips the caption, which BuildSideBar
    // gives the same Spot Height text.
    SpotToolButton->setChecked(true);
    tools->addSeparator();
    // Zoom in enables itself before the redraw, so ForceRedraw can switch it off again when the
    // next step cannot be drawn; after zooming in, Zoom out is always usable.
    ZoomInButton = tools->addAction(CommandIcon(0), QStringLiteral("Zoom in"), this, [this] {
        LandformMap->SetZoom(LandformMap->Zoom + 1);
        ZoomInButton->setEnabled(true);
        ForceRedraw();
        ZoomOutButton->setEnabled(true);
    });
    // Zoom in comes back only when one more step would fit, checked after ForceRedraw has settled
    // the zoom actually drawn.
    ZoomOutButton = tools->addAction(CommandIcon(1), QStringLiteral("Zoom out"), this, [this] {
        LandformMap->SetZoom(LandformMap->Zoom - 1);
        ZoomOutButton->setEnabled(true);
        ForceRedraw();
        ZoomInButton->setEnabled(LandformMap->ZoomFits(LandformMap->Zoom + 1));
    });
    // Redraws the bitmap from the grid without the resizing, label and layer-list work of
    // ForceRedraw.
    tools->addAction(CommandIcon(2), QStringLiteral("Redraw Map"), this, [this] {
        LandformMap->DrawTheBitmap(true);
        LandformMap->update();
    });
    // A tool bar's buttons take no focus of their own; these are the only way
    // to choose a tool, so Tab reaches them and Space presses them.
    for (QAction* a : tools->actions())
        if (auto* button = qobject_cast<QToolButton*>(tools->widgetForAction(a))) button->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(tools);

    auto* body = new QHBoxLayout;
    auto* sideScroll = new QScrollArea(this);
    sideScroll->setObjectName(QStringLiteral("SideBar"));
    sideScroll->setWidgetResizable(true);
    // No Tab stop of its own, where its focus could not be seen: it scrolls to
    // the control Tab reaches.
    sideScroll->setFocusPolicy(Qt::NoFocus);
    auto* side = new QWidget(sideScroll);
    // Returns the width the side bar needs with every band open, measured before three bands are
    // collapsed.
    const int needed = BuildSideBar(side);
    sideScroll->setWidget(side);
    // As wide as its widest band with the vertical bar beside it, so every control
    // (spin arrows, the Density "Set" button) can be reached; a scroll bar should fonts grow.
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With a needed width of 260, a 17-pixel vertical bar and a 1-pixel frame the side bar is 260
    // + 17 + 2 = 279 wide; anything below 230 gives 230.
    sideScroll->setFixedWidth(std::max(230, needed + sideScroll->verticalScrollBar()->sizeHint().width() +
                                                2 * sideScroll->frameWidth()));
    body->addWidget(sideScroll);

    CanvasScrollBox = new QScrollArea(this);
    // Not resizable: the map keeps the size SetSize gives it for the zoom, and the scroll box
    // scrolls over it.
    CanvasScrollBox->setWidgetResizable(false);
    CanvasScrollBox->setFocusPolicy(Qt::NoFocus); // the map within takes the focus
    // A starting size only; the first ForceRedraw calls SetSize, which sizes the map for the grid
    // and zoom.
    LandformMap->resize(300, 200);
    CanvasScrollBox->setWidget(LandformMap);
    // Focused by Tab or a click; the arrow keys it leaves to its scroll box.
    LandformMap->setFocusPolicy(Qt::StrongFocus);
    // Stretch factor 1 gives the map all width the fixed side bar leaves.
    body->addWidget(CanvasScrollBox, 1);
    layout->addLayout(body, 1);

    StatusBar = new QStatusBar(this);
    // Panel 0 shows the progress pixmap, 1 the operation, 2 the step and 3 the project name; panel
    // 0's 100 pixels match the 100-pixel pixmap drawn by UpdatePolygonProgress.
    const int widths[4] = {100, 300, 200, 200};
    const char* panels[4] = {"Progress", "Operation", "Step", "Project"};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        o4ui::NameReadout(StatusPanels[i], QString::fromLatin1(panels[i]));
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusBar->addWidget(StatusPanels[i]);
    }
    layout->addWidget(StatusBar);

    // Mask size 5 and density 50 match the starting values of the Mask Parameters spin and slider,
    // which write to the map only when they change.
    LandformMap->ObjectLayerEnabled = true;
    LandformMap->SetShowHeights(true);
    LandformMap->MaskSize = 5;
    LandformMap->MaskDensity = 50;
    LandformMap->MaskDarken = true;
    LandformMap->SetZoom(1);
    LandformMap->SetShowCamera(false);
    LandformMap->ShowFileLinks = false;
    LandformMap->ShowVertexHandles = false;

    {
        o4ui::TBusyCursor busy;
        // The starting grid has 257 by 257 points at spacing 30, about 7.7 km a side, with one
        // point in the middle set to 100; if the grid cannot be made, no point is set.
        if (CreateNewGrid(257, 257, 30.0, 30.0)) Grid().SetHeight(127, 127, 100.0);
        // The range is set whatever CreateNewGrid returned, so the legend and spins start at 0 to
        // 1000.
        Grid().MaxHeight = 1000.0;
        Grid().MinHeight = 0.0;
    }
    {
        // Both hints default to true, so the first use of each tool in a session shows its hint;
        // ShowToolHint writes false back.
        const TWinRegistry reg;
        // The map and the legend colour by the spectrum only when the value is set,
        // so the box starts as they draw.
        const QSignalBlocker starting(RGBCheck); // the stored value is shown, not written again
        RGBCheck->setChecked(reg.ReadBool(QStringLiteral("LandscapeDisplay"), QStringLiteral("RGB"), false));
        ContourHint = reg.ReadBool(QStringLiteral("LandscapeDisplay"), QStringLiteral("ContourHint"), true);
        MaskHint = reg.ReadBool(QStringLiteral("LandscapeDisplay"), QStringLiteral("MaskHint"), true);
    }
    // Choosing the trace tool opens its parameter band and closes the mask band, so only the band
    // of the tool in use is open.
    connect(AutoToolButton, &QAction::toggled, this, [this](bool on) {
        if (!on) return;
        BandTracing->SetExpanded(true);
        BandMask->SetExpanded(false);
    });
    connect(ContourToolButton, &QAction::toggled, this, [this](bool on) {
        if (on)
            ShowToolHint(ContourHint, "ContourHint",
                         QStringLiteral("Right click to finish defining contour, or press the Menu key or "
                                        "Shift+F10 on the map"));
    });
    connect(ToolButtonMask, &QAction::toggled, this, [this](bool on) {
        if (!on) return;
        BandMask->SetExpanded(true);
        BandTracing->SetExpanded(false);
        ShowToolHint(MaskHint, "MaskHint",
                     QStringLiteral("Right click to finish defining mask, or press the Menu key or Shift+F10 "
                                    "on the map"));
    });
    // -1 differs from every percent, so the first positive progress value always draws.
    LastProgress = -1;
    // The popup menus act on LandformMap, which exists by now; ChoosePopupMenu hands them to the
    // map on a selection.
    BuildPopupMenus();
    o4ui::NoDefaultButton(this); // Return in a side-bar field must not open the help guide

    // The plugin host is given this form, whose map, grid and side bar all exist by now; FillMenu
    // adds its entries under the Plugins menu.
    m_plugins = std::make_unique<TPluginHost>(*this, this);
    m_plugins->LoadPlugins();
    m_plugins->FillMenu(*PluginsMenu);
    // The first full refresh: sizes the map, draws the bitmap and fills the grid labels, height
    // spins and layer lists.
    ForceRedraw();
}

// Runs before the QDialog base destroys the child widgets, so DetachChildSignals acts while all of
// them still exist.
TFo3LandformMain::~TFo3LandformMain() { o4::DetachChildSignals(this); }

// The action is checkable and joins the exclusive group; an empty helpCaption leaves the help
// button as it is when the tool is chosen.
QAction* TFo3LandformMain::AddTool(QToolBar* bar, QActionGroup* group, const QString& hint, TEditTool tool,
                                   const QString& helpCaption, int helpPage) {
    QAction* a = bar->addAction(ToolIcon(tool), hint);
    a->setToolTip(hint);
    a->setCheckable(true);
    group->addAction(a);
    // On the state change: a keyboard or assistive-technology toggle chooses the tool too.
    connect(a, &QAction::toggled, this, [this, tool, helpCaption, helpPage](bool on) {
        if (!on) return;
        LandformMap->SetToolInUse(tool, nullptr);
        if (!helpCaption.isEmpty() && ButtonHelp) {
            ButtonHelp->setText(helpCaption);
            HelpPage = helpPage;
        }
    });
    return a;
}

// pending is the form's flag for this hint. It is cleared and false is written to the registry
// before the box is queued, so the hint shows once and never again here or in a later session.
void TFo3LandformMain::ShowToolHint(bool& pending, const char* name, const QString& text) {
    if (!pending) return;
    pending = false;
    TWinRegistry().WriteBool(QStringLiteral("LandscapeDisplay"), QString::fromLatin1(name), false);
    // Once the choice of the tool has returned: a keyboard or a screen
    // reader's Toggle is not held until the box is closed.
    QTimer::singleShot(0, this, [this, text] { o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtInformation, o4ui::mbOK, this); });
}

// The grid belongs to the map widget; every load, edit, import and save works on this one object.
THeightGrid& TFo3LandformMain::Grid() { return LandformMap->Grid; }

// Makes a columns by rows grid with the given spacing, every point null and no water, and returns
// true on success. On a refused size or a thrown exception TKeep puts back the thirteen settings
// and the display-grid flag.
bool TFo3LandformMain::CreateNewGrid(int32_t columns, int32_t rows, double spacingX, double spacingY) {
    o4ui::TBusyCursor busy;
    // A size that cannot be made leaves the grid and its settings as they were.
    struct TKeep {
        THeightGrid& Grid;
        TDefineNet* Map;
        // Same order as the fields array in the destructor; the two lists must stay aligned member
        // for member.
        double Values[13];
        bool ShowGrid;
        bool Restore = true;
        explicit TKeep(THeightGrid& g, TDefineNet* m)
            : Grid(g), Map(m),
              Values{g.SpacingX, g.SpacingY, g.WorldSizeX, g.WorldSizeY, g.MaxHeight, g.MinHeight,
                     g.GeoRefTopLeftX, g.GeoRefTopLeftY, g.GeoRefBottomRightX, g.GeoRefBottomRightY,
                     g.GridMeshOffsetX, g.GridMeshOffsetY, g.GridMeshSize},
              ShowGrid(m->ShowGrid) {}
        // Runs on every exit from CreateNewGrid, a thrown exception included, unless Restore was
        // cleared by a successful resize.
        ~TKeep() {
            if (!Restore) return;
            double* fields[13] = {&Grid.SpacingX, &Grid.SpacingY, &Grid.WorldSizeX, &Grid.WorldSizeY,
                                  &Grid.MaxHeight, &Grid.MinHeight, &Grid.GeoRefTopLeftX, &Grid.GeoRefTopLeftY,
                                  &Grid.GeoRefBottomRightX, &Grid.GeoRefBottomRightY, &Grid.GridMeshOffsetX,
                                  &Grid.GridMeshOffsetY, &Grid.GridMeshSize};
            for (int i = 0; i < 13; ++i) *fields[i] = Values[i];
            Map->SetShowGrid(ShowGrid);
        }
    } keep(Grid(), LandformMap);
    try {
        THeightGrid& g = Grid();
        // A new map starts with corners at (0,0) and (1,1), no mesh offset or size and the display
        // grid off.
        g.SpacingX = g.SpacingY = 0;
        g.WorldSizeX = g.WorldSizeY = 0;
        g.MaxHeight = g.MinHeight = 0;
        g.GeoRefTopLeftX = g.GeoRefTopLeftY = 0;
        g.GeoRefBottomRightX = g.GeoRefBottomRightY = 1.0;
        g.GridMeshOffsetX = g.GridMeshOffsetY = 0;
        g.GridMeshSize = 0;
        LandformMap->SetShowGrid(false);
        g.SpacingX = spacingX;
        g.SpacingY = spacingY;
        // The world size spans first to last point: 257 columns at spacing 30 give 256 × 30 =
        // 7680.
        g.WorldSizeX = (double(columns) - 1) * spacingX;
        g.WorldSizeY = (double(rows) - 1) * spacingY;
        // Restore is the inverse of success, so a refused size leaves it true and TKeep restores
        // the old settings.
        keep.Restore = !SetGridSize(columns, rows);
        // A resize keeps the water of the points it keeps; a new map has none.
        if (!keep.Restore) g.ClearWater();
        return !keep.Restore;
    } catch (const std::exception& e) {
        // The exception leaves Restore true as well, so the old settings come back as TKeep is
        // destroyed.
        ReportError(QStringLiteral("E1107"), ClassName + QStringLiteral(".CreateNewGrid"), QString::fromUtf8(e.what()));
        return false;
    }
}

// A refusal and a thrown exception from the grid both count as failure; a success leaves every
// point null.
bool TFo3LandformMain::SetGridSize(int32_t columns, int32_t rows) {
    THeightGrid& g = Grid();
    bool ok = false;
    try {
        ok = g.SetGridSize(columns, rows);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        // The old grid stays: an empty one would be written over the project on closing.
        ReportError(QStringLiteral("E1108"), ClassName + QStringLiteral(".SetGridSize"),
                    QStringLiteral("Grid of %1 x %2 points not created").arg(columns).arg(rows));
        return false;
    }
    g.SetAllNull();
    return true;
}

// Sets every point of the map's grid to value; used by a new map with a starting height.
void TFo3LandformMain::SetAllHeights(double value) { o4::SetAllHeights(Grid(), value); }

// The filter texts are built from the same tables FormatAt reads, so the filter index a dialog
// returns picks the format of that line.
QString TFo3LandformMain::ImportFilterText() { return FilterText(ImportFormats()); }
QString TFo3LandformMain::ExportFilterText() { return FilterText(ExportFormats()); }

namespace {
// Sizes read in the desktop's notation, as the number fields beside them show
// theirs; never with a thousands separator, which no number field takes.
QLocale ShownNumbers() {
    // The default locale follows the desktop settings, so decimals use its separator, as the
    // number fields do.
    QLocale shown;
    shown.setNumberOptions(QLocale::OmitGroupSeparator);
    return shown;
}
} // namespace

// Gives the distance from the first to the last point, in km with one decimal: 1025 points at
// spacing 10 gives (1024 × 10) / 1000 = 10.24, shown as "10.2km".
QString TFo3LandformMain::DisplayMapSize(double spacingX, double spacingY, double pointsX, double pointsY) {
    const double a = (pointsX - 1) * spacingX / 1000.0;
    const double b = (pointsY - 1) * spacingY / 1000.0;
    const QLocale shown = ShownNumbers();
    return shown.toString(a, 'f', 1) + QStringLiteral("km x ") + shown.toString(b, 'f', 1) + QStringLiteral("km");
}

// For a 257 by 257 grid at 30 the labels read "7.7km x 7.7km", "257 x 257" and "30 x 30M"; spacing
// uses up to eight significant digits, so 12.5 shows as "12.5".
void TFo3LandformMain::DisplayGridInfo() {
    const THeightGrid& g = Grid();
    const QLocale shown = ShownNumbers();
    MapSizeLabel->setText(DisplayMapSize(g.SpacingX, g.SpacingY, g.NetSizeX(), g.NetSizeY()));
    GridSizeLabel->setText(QStringLiteral("%1 x %2").arg(g.NetSizeX()).arg(g.NetSizeY()));
    GridSpacingLabel->setText(shown.toString(g.SpacingX, 'g', 8) + QStringLiteral(" x ") +
                              shown.toString(g.SpacingY, 'g', 8) + QStringLiteral("M"));
}

// The full refresh after any change of grid, zoom, layers or display; an exception is reported,
// not passed on to the handler that called it.
void TFo3LandformMain::ForceRedraw() {
    try {
        LandformMap->ObjectLayerEnabled = true;
        // The map draws the object layers of this project.
        LandformMap->CurrentTID = ProjectID;
        // SetSize falls back to a smaller zoom when this one cannot be drawn:
        // "Zoom in" is off while the next step could not be drawn either.
        if (!LandformMap->SetSize() || !LandformMap->ZoomFits(LandformMap->Zoom + 1)) ZoomInButton->setEnabled(false);
        // Pending paints and resizes run here while clicks and keys wait, so no user action can
        // start in the middle of the redraw.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The section list is cleared and the pixels per point worked out before the bitmap is
        // drawn from them.
        LandformMap->ClearSectionList();
        LandformMap->CalculatePixelsPerPoint();
        LandformMap->DrawTheBitmap(true);
        DisplayGridInfo();
        ShowHeightRange();
        LandformMap->update();
        // Last, because it queries tblTerrainLayer and needs the project id set above.
        RebuildLayerLists();
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("E1121"), ClassName + QStringLiteral(".ForceRedraw"), QString::fromUtf8(e.what()));
    }
}

// The first three list rows (Heights, Background, Water) and the combo's first entry (Heights) are
// fixed; the rest are this project's layers of types 0, 3, 4 and 6 in layer order. LayerIDs stays
// parallel to the list, so index i holds the layer id of row i.
void TFo3LandformMain::RebuildLayerLists() {
    // Blocked so the check states set while filling do not queue PieListLayersClick, which would
    // write every flag back.
    const QSignalBlocker blockList(PieListLayers);
    // The current row stays on its layer (or its fixed line) across the rebuild,
    // so the next Space ticks the same line again.
    const int currentRow = PieListLayers->currentRow();
    // If row 4 shows layer 17, after the rebuild the row of layer 17 is current again even if it
    // moved; a row whose layer is gone falls back to row 0.
    const bool onLayer = currentRow >= 3 && size_t(currentRow) < LayerIDs.size();
    const int32_t currentLayer = onLayer ? LayerIDs[size_t(currentRow)] : 0;
    while (PieListLayers->count() > 3) delete PieListLayers->takeItem(3);
    while (LayersComboBox->count() > 1) LayersComboBox->removeItem(1);
    LayerIDs.resize(3);
    o4db::TffQuery q(QStringLiteral("select * from tblTerrainLayer where TID = :varTID and intLayerType in (0,3,4,6) "
                                    "order by intLayerOrder, intLayerID"));
    q.ParamByName(QStringLiteral("varTID")).SetAsInteger(ProjectID);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        LayerIDs.push_back(q.FieldByName(QStringLiteral("intLayerID")).AsInteger());
        const QString name = q.FieldByName(QStringLiteral("strLayerName")).AsString();
        auto* item = new QListWidgetItem(name, PieListLayers);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(q.FieldByName(QStringLiteral("boolDrawLayer")).AsBoolean() ? Qt::Checked : Qt::Unchecked);
        // Red sits in the lowest byte, green in the next, blue in the third: a stored 0x0000FF is
        // pure red.
        const uint32_t c = uint32_t(q.FieldByName(QStringLiteral("lngLandscapeColor")).AsInteger());
        item->setForeground(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
        LayersComboBox->addItem(name);
    }
    if (onLayer) {
        const auto at = std::find(LayerIDs.begin() + 3, LayerIDs.end(), currentLayer);
        PieListLayers->setCurrentRow(at != LayerIDs.end() ? int(at - LayerIDs.begin()) : 0);
    } else if (currentRow >= 0) {
        PieListLayers->setCurrentRow(currentRow);
    }
    // The combo goes back to Heights without emitting a signal.
    const QSignalBlocker block(LayersComboBox);
    LayersComboBox->setCurrentIndex(0);
}

// Rows 0 and 1 switch the map's height and background display and mirror into the two check boxes;
// rows from 3 on write each layer's draw flag to tblTerrainLayer by project and layer id.
void TFo3LandformMain::PieListLayersClick() {
    try {
        const bool heights = PieListLayers->item(0)->checkState() == Qt::Checked;
        const bool background = PieListLayers->item(1)->checkState() == Qt::Checked;
        if (heights != LandformMap->ShowHeights || background != LandformMap->ShowBackground) {
            LandformMap->SetShowHeights(heights);
            LandformMap->SetShowBackground(background);
            // The blockers stop the boxes' handlers from drawing and redrawing again; the bitmap
            // is drawn once below.
            const QSignalBlocker a(ShowHeightsCheck), b(ShowBackgroundCheck); // drawn below
            ShowHeightsCheck->setChecked(heights);
            ShowBackgroundCheck->setChecked(background);
            LandformMap->DrawTheBitmap(true);
        }
        o4db::TffTable layers(QStringLiteral("tblTerrainLayer"));
        layers.Open();
        for (int i = 3; i < PieListLayers->count() && size_t(i) < LayerIDs.size(); ++i) {
            // A row whose layer record is no longer found is skipped.
            if (!layers.Locate(QStringLiteral("TID;intLayerID"), QVariantList{ProjectID, LayerIDs[size_t(i)]})) continue;
            layers.Edit();
            layers.FieldByName(QStringLiteral("boolDrawLayer"))
                .SetAsBoolean(PieListLayers->item(i)->checkState() == Qt::Checked);
            layers.Post();
        }
        // Marks the object layer changed, so ForceRedraw draws the layers with their new flags.
        LandformMap->VectorsChanged = true;
        LandformMap->update();
        ForceRedraw();
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("E1160"), ClassName + QStringLiteral(".PieListLayersClick"),
                    QString::fromUtf8(e.what()));
    }
}

// Switches between the height tools for the Heights layer and the object tools for any other, then
// chooses Spot Height or Select. FileToolButton is in neither list; LayersComboBoxChange sets it
// by layer type.
void TFo3LandformMain::EnableHeightTools(bool heights) {
    for (QAction* a : {SelectToolButton, TerrainToolButton, ActorToolButton, LineToolButton}) a->setEnabled(!heights);
    for (QAction* a : {SpotToolButton, DefHeightToolButton, ContourToolButton, AutoToolButton, LevelToolButton,
                       ToolButtonMask, FloodToolButton, InterToolButton})
        a->setEnabled(heights);
    LandformMap->SetToolInUse(heights ? etSpotHeight : etSelect, nullptr);
    (heights ? SpotToolButton : SelectToolButton)->setChecked(true);
}

// Index 0 is Heights (layer -1). Index i ≥ 1 is the layer in LayerIDs[i + 2], because the list has
// three fixed rows to the combo's one: index 1 maps to LayerIDs[3], the first layer row.
void TFo3LandformMain::LayersComboBoxChange(int index) {
    try {
        LandformMap->ClearSelection();
        if (index <= 0) {
            LandformMap->SetCurrentLayer(-1);
            EnableHeightTools(true);
            return;
        }
        const size_t at = size_t(index) + 2;
        if (at >= LayerIDs.size()) return;
        LandformMap->SetCurrentLayer(LayerIDs[at]);
        EnableHeightTools(false);
        o4db::TffQuery q(QStringLiteral(
            "select intLayerType from tblTerrainLayer where TID = :varTID and intLayerID = :varLayerID"));
        q.ParamByName(QStringLiteral("varTID")).SetAsInteger(ProjectID);
        q.ParamByName(QStringLiteral("varLayerID")).SetAsInteger(LayerIDs[at]);
        q.Open();
        // A missing record gives -1, which falls to the default case.
        const int32_t type = q.IsEmpty() ? -1 : q.FieldByName(QStringLiteral("intLayerType")).AsInteger();
        SelectToolButton->setEnabled(true);
        // Types 0 and 4 take areas and lines, type 3 takes models, any other type takes all three.
        switch (type) {
        case 0:
        case 4:
            TerrainToolButton->setEnabled(true);
            ActorToolButton->setEnabled(false);
            LineToolButton->setEnabled(true);
            FileToolButton->setEnabled(false);
            break;
        case 3:
            TerrainToolButton->setEnabled(false);
            ActorToolButton->setEnabled(true);
            LineToolButton->setEnabled(false);
            FileToolButton->setEnabled(false);
            break;
        default:
            TerrainToolButton->setEnabled(true);
            ActorToolButton->setEnabled(true);
            LineToolButton->setEnabled(true);
            break;
        }
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("E1161"), ClassName + QStringLiteral(".LayersComboBoxChange"),
                    QString::fromUtf8(e.what()));
    }
}

// Events are processed so the text appears while a long load or save keeps running.
void TFo3LandformMain::SetStatusText(const QString& text) {
    StatusPanels[1]->setText(text);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFo3LandformMain::SetStatusDetail(const QString& text) {
    StatusPanels[2]->setText(text);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Zero or less clears panel 0, and a repeated percent is skipped so a long loop does not repaint
// at every step. The bar is magenta, one pixel per percent, on a 100-pixel-wide pixmap: 40 fills x
// 0 to 40, and values above 100 fill it all.
void TFo3LandformMain::UpdatePolygonProgress(int percent) {
    QLabel* bar = StatusPanels[0];
    if (percent <= 0) {
        bar->clear();
        LastProgress = 0;
        return;
    }
    if (percent == LastProgress) return;
    // At least 4 pixels high, so the bar from row 2 to row h − 1 is never empty, even before the
    // panel is laid out.
    const int h = std::max(bar->height(), 4);
    QPixmap pix(100, h);
    pix.fill(Qt::transparent);
    {
        QPainter p(&pix);
        p.fillRect(QRect(QPoint(0, 2), QPoint(std::min(percent, 100), h - 1)), QColor(255, 0, 255));
    }
    bar->setPixmap(pix);
    // repaint draws now, while the caller's loop still runs without returning to the event loop.
    bar->repaint();
    LastProgress = percent;
}

// Reads the name from tblMain on each call and caches it with its project id. When the read fails,
// the cached name is returned only if it belongs to the current ProjectID, otherwise an empty
// text.
QString TFo3LandformMain::ProjectName() const {
    try {
        o4db::TffQuery q(QStringLiteral("select * from tblMain where TID = :varTID"));
        q.ParamByName(QStringLiteral("varTID")).SetAsInteger(ProjectID);
        q.Open();
        m_projectName = {ProjectID, q.IsEmpty() ? QString() : q.FieldByName(QStringLiteral("strName")).AsString()};
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("E1158"), ClassName + QStringLiteral(".SetProjectName"), QString::fromUtf8(e.what()));
    }
    // With the database out of reach the name read last still tells the user which project failed.
    return m_projectName.first == ProjectID ? m_projectName.second : QString();
}

void TFo3LandformMain::SetProjectName() {
    const QString name = ProjectName();
    StatusPanels[3]->setText(name);
}

// A spontaneous show comes from the window system, such as a restore from minimised; only a show
// by the program loads the project, so a restore does not reload and drop edits.
void TFo3LandformMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

// Loads the current project's grid and settings, resets undo, redraws and records the fingerprint
// GridChanged compares to. m_storedGridUnread means the stored sizes could not be made, so saving
// asks first; m_loadFailed means loading threw, so the grid is emptied and Save is refused.
void TFo3LandformMain::FormShow() {
    // When m_projectSource is set it names the project to edit; otherwise the previous id stays.
    ProjectID = m_projectSource ? m_projectSource() : ProjectID;
    o4ui::TUserAction action(this);
    m_storedGridUnread = false;
    m_loadFailed = false;
    try {
        const TGridStorageResult r = LoadGridFromProject(ProjectID, Grid(), GridSettings, m_report.get());
        // A stored size that cannot be made is reported and marked. A blob short of points is only
        // reported, and the load still counts as done.
        if (r.Status == TGridStorageStatus::NotCreated) {
            m_storedGridUnread = true;
            ReportDataError(QStringLiteral("E1108"), ClassName + QStringLiteral(".FormShow"),
                            QStringLiteral("%1 x %2 points").arg(r.StoredColumns).arg(r.StoredRows),
                            GridSizeUnreadableText(ProjectName(), r.StoredColumns, r.StoredRows));
        } else if (r.Done() && !r.Blob.Complete()) {
            ReportDataError(QStringLiteral("E1051"), ClassName + QStringLiteral(".FormShow"),
                            QStringLiteral("grid blob holds %1 of %2 points").arg(r.Blob.Sound).arg(r.Blob.Expected),
                            GridBlobShortText(ProjectName(), r.Blob.Sound, r.Blob.Expected));
        }
    } catch (const std::exception& e) {
        m_loadFailed = true;
        ReportDataError(QStringLiteral("E1109"), ClassName + QStringLiteral(".FormShow"), QString::fromUtf8(e.what()),
                        QStringLiteral("The height grid of project \"%1\" could not be loaded: %2")
                            .arg(ProjectName(), QString::fromUtf8(e.what())));
    }
    // The grid still held is another project's or an older one: it is not shown
    // under this project's name, nor saved over it.
    if (m_loadFailed) Grid().SetGridSize(0, 0);
    LandformMap->SetShowGrid(GridSettings.ShowGrid);
    LandformMap->VectorsChanged = true;
    // Undo records refer to the grid held before this load.
    LandformMap->ClearUndoList();
    LandformMap->DisableUndo();
    ForceRedraw();
    SaveMenuItem->setEnabled(!m_loadFailed);
    // Tells done() there is a loaded grid to compare; the fingerprint taken next is the baseline
    // for the close question.
    m_shown = true;
    m_savedFingerprint = GridFingerprint();
    SetProjectName();
}

// Returns true only when the grid was written; done() keeps the editor open on false. After a save
// the fingerprint is taken again, so closing no longer asks.
bool TFo3LandformMain::SaveMenuItemClick() {
    if (m_loadFailed) {
        o4ui::MessageDlg(QStringLiteral("The height grid of project \"%1\" was not loaded, so nothing is saved over "
                                        "it. Open the editor again once the project can be read.")
                             .arg(ProjectName()),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return false;
    }
    // The stored heights may be intact behind damaged sizes: only the user's yes writes over them.
    if (m_storedGridUnread &&
        o4ui::MessageDlg(QStringLiteral("The stored height grid of project \"%1\" could not be read, so this "
                                        "grid is not the stored one. Write this grid over the stored one?")
                             .arg(ProjectName()),
                         o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYes | o4ui::mbNo, o4ui::mbNo,
                         this) != o4ui::mrYes)
        return false;
    o4ui::TUserAction action(this);
    bool saved = false;
    try {
        // The display-grid flag lives on the map and is copied into the settings before they are
        // stored.
        GridSettings.ShowGrid = LandformMap->ShowGrid;
        if (SaveGridToProject(ProjectID, Grid(), GridSettings, m_report.get()).Done()) {
            m_savedFingerprint = GridFingerprint();
            m_storedGridUnread = false;
            saved = true;
        }
    } catch (const std::exception& e) {
        ReportDataError(QStringLiteral("E1106"), ClassName + QStringLiteral(".SaveGridToProject"),
                        QString::fromUtf8(e.what()),
                        QStringLiteral("The height grid of project \"%1\" could not be saved: %2")
                            .arg(ProjectName(), QString::fromUtf8(e.what())));
    }
    // Clears the progress bar whatever the outcome.
    UpdatePolygonProgress(0);
    return saved;
}

// Closing asks before writing a changed grid over the project; No keeps the
// stored project as it was, and a save that fails keeps the editor open with
// its grid and edits. The main window reloads the project afterwards, so what
// is stored is what it shows.
void TFo3LandformMain::done(int result) {
    // m_shown is cleared only once the dialog is sure to close, so a close cancelled by a failed
    // save asks again the next time.
    if (m_shown) {
        if (GridChanged() &&
            o4ui::MessageDlg(QStringLiteral("Save heightfield changes?"), o4ui::TMsgDlgType::mtConfirmation,
                             o4ui::mbYes | o4ui::mbNo, this) == o4ui::mrYes &&
            !SaveMenuItemClick())
            return;
        m_shown = false;
    }
    QDialog::done(result);
}

// Compares fingerprints, so each call is a pass over every point of the grid.
bool TFo3LandformMain::GridChanged() const { return GridFingerprint() != m_savedFingerprint; }

// FNV-1a over what a save writes: points, sizes, spacing, range, georeference and display grid.
uint64_t TFo3LandformMain::GridFingerprint() const {
    const THeightGrid& g = LandformMap->Grid;
    // The 64-bit FNV-1a offset basis; 1099511628211 below is the FNV prime.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    // Folds a whole 64-bit word in one step rather than byte by byte, to keep the per-point loop
    // short.
    auto mix64 = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    // Sizes go in first, so a 10 by 20 and a 20 by 10 grid of the same points hash differently.
    const int32_t size[2] = {g.NetSizeX(), g.NetSizeY()};
    mix(size, sizeof size);
    const double fields[] = {g.SpacingX, g.SpacingY, g.MaxHeight, g.MinHeight, g.GeoRefTopLeftX, g.GeoRefTopLeftY,
                             g.GeoRefBottomRightX, g.GeoRefBottomRightY, g.GridMeshOffsetX, g.GridMeshOffsetY,
                             g.GridMeshSize, GridSettings.VerticalScale};
    mix(fields, sizeof fields);
    const bool showGrid = LandformMap->ShowGrid;
    mix(&showGrid, sizeof showGrid);
    for (int32_t c = 0; c < g.NetSizeX(); ++c) {
        const TGridPoint* column = g.ColumnData(c);
        for (int32_t r = 0; r < g.NetSizeY(); ++r) {
            uint64_t bits = 0;
            // Bits are compared, not values, so 0.0 and -0.0 count as different heights.
            std::memcpy(&bits, &column[r].Height, sizeof bits);
            // A point with water mixes a different word from the same point without water, so
            // adding or removing water changes the fingerprint.
            mix64(bits ^ (column[r].Water ? 0x9E3779B97F4A7C15ull : 0));
        }
    }
    return h;
}

// The dialog starts from the current size and spacing; NewMapPreset, when set, may change the
// dialog before it runs. Only an accepted dialog and a grid that can be made replace the map.
void TFo3LandformMain::NewMenuItemClick() {
    try {
        TMapParametersDialog dlg(this);
        const THeightGrid& g = Grid();
        dlg.XSpacingMaskEdit->setValue(g.SpacingX);
        dlg.YSpacingMaskEdit->setValue(g.SpacingY);
        dlg.XMaskEdit->setValue(g.NetSizeX());
        dlg.YMaskEdit->setValue(g.NetSizeY());
        if (NewMapPreset) NewMapPreset(dlg);
        if (o4ui::ExecDialog(dlg) != QDialog::Accepted) return;
        // The dialog refuses sizes above the limit; one refused here (memory) is said too.
        if (!dlg.SizeAllowed()) {
            o4ui::MessageDlg(QString::fromLatin1(TMapParametersDialog::TooManyPointsText), o4ui::TMsgDlgType::mtError,
                             o4ui::mbOK, this);
            return;
        }
        if (!CreateNewGrid(dlg.XMaskEdit->value(), dlg.YMaskEdit->value(), dlg.XSpacingMaskEdit->value(),
                           dlg.YSpacingMaskEdit->value())) {
            o4ui::MessageDlg(QStringLiteral("A grid of %1 x %2 points cannot be made; the map is unchanged.")
                                 .arg(dlg.XMaskEdit->value())
                                 .arg(dlg.YMaskEdit->value()),
                             o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
            return;
        }
        // With a starting height, every point takes it and the range runs from it to 1000 above:
        // 50 gives 50 to 1050. Otherwise the points stay null and the range is the 0 to 0
        // CreateNewGrid left.
        if (dlg.HeightRadio->isChecked()) {
            const double h = dlg.DefaultHeightFloatEdit->value();
            SetAllHeights(h);
            Grid().MinHeight = h;
            Grid().MaxHeight = h + 1000;
        }
        DisplayGridInfo();
        ForceRedraw();
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("E1122"), ClassName + QStringLiteral(".NewMenuItemClick"),
                    QString::fromUtf8(e.what()));
    }
}

// The corners, mesh spacing, mesh offsets and display flag are loaded into the dialog and all
// written back on OK. GeoreferencingPreset, when set, may change the dialog first.
void TFo3LandformMain::GeoreferencingMenuItemClick() {
    try {
        TFGeorefencing dlg(this);
        THeightGrid& g = Grid();
        dlg.TopEdit->setValue(g.GeoRefTopLeftY);
        dlg.LeftEdit->setValue(g.GeoRefTopLeftX);
        dlg.BottomEdit->setValue(g.GeoRefBottomRightY);
        dlg.RightEdit->setValue(g.GeoRefBottomRightX);
        dlg.GridSpacingEdit->setValue(g.GridMeshSize);
        dlg.XOffsetEdit->setValue(g.GridMeshOffsetX);
        dlg.YOffsetEdit->setValue(g.GridMeshOffsetY);
        dlg.ShowGridCheck->setChecked(LandformMap->ShowGrid);
        if (GeoreferencingPreset) GeoreferencingPreset(dlg);
        if (o4ui::ExecDialog(dlg) != QDialog::Accepted) return;
        // Worked out before the values are written, since afterwards they would be equal; only a
        // change of the display mesh causes a redraw, not a change of the corners.
        const bool redraw = dlg.ShowGridCheck->isChecked() != LandformMap->ShowGrid ||
                            dlg.XOffsetEdit->value() != g.GridMeshOffsetX ||
                            dlg.YOffsetEdit->value() != g.GridMeshOffsetY || dlg.GridSpacingEdit->value() != g.GridMeshSize;
        g.GeoRefTopLeftY = dlg.TopEdit->value();
        g.GeoRefTopLeftX = dlg.LeftEdit->value();
        g.GeoRefBottomRightY = dlg.BottomEdit->value();
        g.GeoRefBottomRightX = dlg.RightEdit->value();
        g.GridMeshSize = dlg.GridSpacingEdit->value();
        g.GridMeshOffsetX = dlg.XOffsetEdit->value();
        g.GridMeshOffsetY = dlg.YOffsetEdit->value();
        LandformMap->SetShowGrid(dlg.ShowGridCheck->isChecked());
        if (redraw) ForceRedraw();
    } catch (const std::exception&) {
    }
}

// filter receives the line the user chose, 1 for the first, and ImportFile passes it to FormatAt.
void TFo3LandformMain::ImportMenuItemClick() {
    o4ui::TFileDialogOptions options;
    options.Filter = ImportFilterText();
    options.FilterIndex = 1;
    int filter = 1;
    const QString fileName = o4ui::OpenFileDialog(options, this, &filter);
    if (fileName.isEmpty()) return;
    ImportFile(filter, fileName);
}

// FinishImport runs even when the index matches no format or the import fails, so the labels and
// map always show the grid held.
void TFo3LandformMain::ImportFile(int filterIndex, const QString& fileName) {
    // The chosen line picks the reader; a refusal of a file of another kind names it.
    if (const THeightFormat* format = FormatAt(ImportFormats(), filterIndex))
        ShowFileResult(format->Run(*this, fileName, *m_report), QString::fromLatin1(format->Filter));
    FinishImport();
}

void TFo3LandformMain::FinishImport() {
    DisplayGridInfo();
    LandformMap->update();
    ForceRedraw();
}

// "hills" saved with a filter whose Extension is ext becomes "hills.ext"; a name typed with any
// suffix is kept as typed.
void TFo3LandformMain::ExportMenuItemClick() {
    o4ui::TFileDialogOptions options;
    options.Filter = ExportFilterText();
    options.FilterIndex = 1;
    int filter = 1;
    QString fileName = o4ui::SaveFileDialog(options, this, &filter);
    if (fileName.isEmpty()) return;
    // The chosen filter decides the format; a name without extension gets the filter's.
    const THeightFormat* format = FormatAt(ExportFormats(), filter);
    if (QFileInfo(fileName).suffix().isEmpty() && format)
        fileName += QLatin1Char('.') + QString::fromLatin1(format->Extension);
    ExportFile(filter, fileName);
}

namespace {
// An export that fails is told: the user would otherwise take the file as written.
class TExportReport : public IHeightFileReport {
public:
    // Forwards progress, messages and status texts to the form's report; only Error is added.
    explicit TExportReport(IHeightFileReport& status) : m_status(status) {}
    void Progress(int percent) override { m_status.Progress(percent); }
    void Message(const QString& text) override { m_status.Message(text); }
    void StatusText(const QString& text) override { m_status.StatusText(text); }
    void StatusDetail(const QString& text) override { m_status.StatusDetail(text); }
    // The description goes both into the error report and into the text shown to the user.
    void Error(const QString& code, const QString& place, const QString& description) override {
        ReportDataError(code, place, description, QStringLiteral("The heights could not be exported: %1").arg(description));
    }

private:
    IHeightFileReport& m_status;
};
} // namespace

// Exports pass an empty type, so a refusal message is shown without the advice to import again.
void TFo3LandformMain::ExportFile(int filterIndex, const QString& fileName) {
    o4ui::TUserAction action(this);
    TExportReport report(*m_report);
    if (const THeightFormat* format = FormatAt(ExportFormats(), filterIndex))
        ShowFileResult(format->Run(*this, fileName, report), QString());
}

// The map keeps its own undo list; WndProc turns its notices into enabling or disabling this item.
void TFo3LandformMain::UndoMenuItemClick() { LandformMap->Undo(); }

// Asks first with No as the default; only Yes removes the water.
void TFo3LandformMain::RemoveWaterMenuItemClick() {
    if (o4ui::MessageDlg(QStringLiteral("This action will remove all water.  Are you sure?"),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbYes | o4ui::mbNo, o4ui::mbNo, this) != o4ui::mrYes)
        return;
    Grid().ClearWater();
    // The undo records hold flags of the water just removed.
    LandformMap->ClearUndoList();
    LandformMap->DisableUndo();
    ForceRedraw();
}

void TFo3LandformMain::ClearAllMenuItemClick() {
    if (o4ui::MessageDlg(
            QStringLiteral("This action will clear all heights to undefined and remove all water.  Are you sure?"),
            o4ui::TMsgDlgType::mtWarning, o4ui::mbYes | o4ui::mbNo, o4ui::mbNo, this) != o4ui::mrYes)
        return;
    // Water first, then heights; undo records for both are dropped after.
    Grid().ClearWater();
    Grid().SetAllNull();
    // Undo would write the old heights into the cleared grid.
    LandformMap->ClearUndoList();
    LandformMap->DisableUndo();
    ForceRedraw();
}

// Clears heights and water in memory and deletes the project's terrain polygons, their vertices
// and chloro rows from the database; the records in tblTerrainLayer stay. The grid itself is
// written only by Save, and closing asks because the fingerprint changed.
void TFo3LandformMain::ClearProjectMenuItemClick() {
    if (o4ui::MessageDlg(QStringLiteral("This action will reset this project.  All height, water and terrain layer "
                                        "data will be reset.  Are you sure?"),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbYes | o4ui::mbNo, o4ui::mbNo, this) != o4ui::mrYes)
        return;
    o4ui::TBusyCursor busy;
    try {
        Grid().ClearWater();
        Grid().SetAllNull();
        LandformMap->ClearUndoList();
        LandformMap->DisableUndo();
        // The project is taken from m_projectSource when set, as FormShow takes it.
        const int32_t project = m_projectSource ? m_projectSource() : ProjectID;
        // Rows that refer to polygons are deleted before the polygons themselves.
        for (const char* table : {"tblTerrainLayerChloro", "tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon"}) {
            o4db::TffQuery q(QStringLiteral("delete from %1 where TID = %2").arg(QLatin1String(table)).arg(project));
            q.ExecSQL();
        }
        LandformMap->VectorsChanged = true;
        ForceRedraw();
    } catch (const std::exception&) {
    }
}

// The busy cursor covers only the read, not the message boxes after it; returns true only on Done.
bool TFo3LandformMain::ImportVistaDEM(const QString& fileName) {
    THeightFileResult result;
    {
        o4ui::TBusyCursor busy;
        result = o4::ImportVistaDEM(fileName, Grid(), m_report.get());
    }
    ShowFileResult(result, QString());
    return result == THeightFileResult::Done;
}

// The header comes from VistaExportHeader; the busy cursor covers only the write, and true is
// returned only on Done.
bool TFo3LandformMain::ExportVista(const QString& fileName) {
    THeightFileResult result;
    {
        o4ui::TBusyCursor busy;
        result = o4::ExportVista(fileName, Grid(), VistaExportHeader(), m_report.get());
    }
    ShowFileResult(result, QString());
    return result == THeightFileResult::Done;
}

// Gives plugins and formats the same status report the form uses.
IHeightFileReport& TFo3LandformMain::StatusReport() { return *m_report; }

// Map notices are acted on only when LandformMap sent them; MSG_UPDATE_CHILDREN redraws whoever
// sent it.
void TFo3LandformMain::WndProc(TMessage& message) {
    const bool fromMap = message.Sender == LandformMap;
    switch (message.Msg) {
    case MSG_MAP_UNDO_ENABLED:
        if (fromMap) UndoMenuItem->setEnabled(true);
        break;
    case MSG_MAP_UNDO_DISABLED:
        if (fromMap) UndoMenuItem->setEnabled(false);
        break;
    case MSG_MAP_POINTER_INFO:
        if (fromMap) {
            // The pointer's point comes packed in WParam, column in the low half and row in the
            // high half.
            UpdatePositionStats(message.WParam);
            if (MagnifierOn) UpdateMagnifier();
        }
        break;
    case MSG_MAP_HEIGHT_RANGE:
        // Spot height, level, flood, smoothing, trend, interpolation, undo: the spins show the grid's range.
        if (fromMap) ShowHeightRange();
        break;
    case MSG_MAP_DRAW_PROGRESS:
        if (fromMap) UpdateHeightGridProgress(message.WParam);
        break;
    case MSG_MAP_SELECTION:
        if (fromMap) ChoosePopupMenu(message.WParam);
        break;
    case MSG_UPDATE_CHILDREN: ForceRedraw(); break;
    default: break;
    }
}

// Shows "column:row:height" for the point under the pointer, clamped into the grid: a pointer past
// the right edge of a 257-column grid reads column 256. Rows count from the bottom, so row 0 is
// shown as 256 on a 257-row grid.
void TFo3LandformMain::UpdatePositionStats(int64_t wParam) {
    try {
        const THeightGrid& g = Grid();
        if (g.IsEmpty()) return;
        const int32_t x = std::clamp(MapParamLow(wParam), 0, g.NetSizeX() - 1);
        const int32_t y = std::clamp(MapParamHigh(wParam), 0, g.NetSizeY() - 1);
        const double h = g.Height(x, y);
        // In the desktop's notation, as the number fields beside it write theirs.
        const QString hText =
            h == GRID_NULL_HEIGHT ? QStringLiteral("Null") : ShownNumbers().toString(h, 'f', 1).rightJustified(6);
        // Rows counted from the bottom, as the set-height dialog names the point.
        PointInfoEdit->setText(QStringLiteral("%1:%2:").arg(x).arg(g.NetSizeY() - 1 - y) + hText);
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("E1110"), ClassName + QStringLiteral(".UpdatePositionStats"),
                    QString::fromUtf8(e.what()));
    }
}

// The 64-bit parameter is clamped into int range before narrowing, so a large value cannot wrap to
// a negative percent that would clear the bar.
void TFo3LandformMain::UpdateHeightGridProgress(int64_t wParam) {
    const int percent = int(std::clamp<int64_t>(wParam, INT_MIN, INT_MAX));
    UpdatePolygonProgress(percent);
    // The Operation panel names the drawing only while the progress is positive.
    StatusPanels[1]->setText(percent > 0 ? QStringLiteral("Drawing height grid") : QString());
}

// The plugin interface: plugins get the map's grid and the stored vertical scale by reference, so
// their writes go straight into what Save stores.
THeightGrid& TFo3LandformMain::PluginGrid() { return Grid(); }
double& TFo3LandformMain::PluginVerticalScale() { return GridSettings.VerticalScale; }
int32_t TFo3LandformMain::PluginProjectID() const { return ProjectID; }
int32_t TFo3LandformMain::PluginCurrentLayerID() const { return LandformMap->CurrentLayerID; }
void TFo3LandformMain::PluginVectorsChanged() { LandformMap->VectorsChanged = true; }
// A plugin's height change makes the map's undo records stale, so they are dropped.
void TFo3LandformMain::PluginHeightsChanged() {
    LandformMap->ClearUndoList();
    LandformMap->DisableUndo();
}
// Plugins make grids through the same path as New, with its restore of the old grid on failure.
bool TFo3LandformMain::PluginCreateNewGrid(int32_t columns, int32_t rows, double spacingX, double spacingY) {
    return CreateNewGrid(columns, rows, spacingX, spacingY);
}

// ---------------------------------------------------------------- side bar

namespace {

// The tool buttons' pictures, drawn here so that every tool fits the tool bar.
QIcon ToolIcon(TEditTool tool) {
    QPixmap pix(24, 24);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen dark(QColor(40, 40, 40), 1.6);
    p.setPen(dark);
    // Each tool draws one shape on a transparent 24 by 24 pixmap; any other tool value gives a
    // blank icon.
    switch (tool) {
    case etSpotHeight:
        p.setBrush(QColor(200, 40, 40));
        p.drawEllipse(QPointF(12, 12), 4, 4);
        p.drawLine(12, 2, 12, 7);
        break;
    case etDefaultHeight:
        p.setBrush(QColor(40, 120, 200));
        p.drawEllipse(QPointF(12, 14), 4, 4);
        p.drawText(QRect(0, 0, 24, 10), Qt::AlignCenter, QStringLiteral("D"));
        break;
    case etManualContour: {
        QPainterPath path(QPointF(3, 18));
        path.cubicTo(8, 4, 14, 22, 21, 6);
        p.setPen(QPen(QColor(160, 90, 20), 2));
        p.drawPath(path);
        break;
    }
    case etAutoContour: {
        p.fillRect(QRect(2, 2, 20, 20), QColor(220, 220, 190));
        QPainterPath path(QPointF(3, 16));
        path.cubicTo(8, 6, 14, 20, 21, 8);
        p.setPen(QPen(QColor(200, 0, 0), 2, Qt::DotLine));
        p.drawPath(path);
        break;
    }
    case etLevelArea:
        p.setBrush(QColor(120, 180, 90));
        p.drawRect(4, 8, 16, 10);
        p.drawLine(12, 2, 12, 7);
        break;
    case etMask:
        p.setBrush(QColor(90, 90, 90, 160));
        p.drawEllipse(QPointF(12, 12), 8, 6);
        break;
    case etFlood:
        p.setBrush(QColor(40, 110, 220));
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(18, 14), QPointF(6, 14)}));
        p.drawEllipse(QPointF(12, 15), 6, 6);
        break;
    case etInterpolate:
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) p.drawPoint(5 + i * 7, 5 + j * 7);
        p.setPen(QPen(QColor(200, 0, 160), 2));
        p.drawLine(5, 19, 19, 5);
        break;
    case etSelect:
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(5, 19), QPointF(9, 15), QPointF(13, 21), QPointF(15, 20),
                                 QPointF(11, 14), QPointF(17, 14)}));
        break;
    case etTerrainPolygon:
        p.setBrush(QColor(90, 170, 60));
        p.drawPolygon(QPolygonF({QPointF(3, 18), QPointF(8, 4), QPointF(20, 7), QPointF(18, 20)}));
        break;
    case etTerrainLine:
        p.setPen(QPen(QColor(30, 90, 200), 2.5));
        p.drawPolyline(QPolygonF({QPointF(3, 20), QPointF(9, 9), QPointF(15, 15), QPointF(21, 4)}));
        break;
    case etModel:
        p.setBrush(QColor(180, 120, 60));
        p.drawRect(6, 10, 12, 10);
        p.drawPolygon(QPolygonF({QPointF(4, 11), QPointF(12, 3), QPointF(20, 11)}));
        break;
    case etFileLink:
        p.setBrush(Qt::white);
        p.drawRect(6, 3, 12, 18);
        p.drawLine(9, 8, 15, 8);
        p.drawLine(9, 12, 15, 12);
        break;
    default: break;
    }
    return QIcon(pix);
}

// 0 draws a magnifier with a plus, 1 a magnifier with a minus, and any other value the circular
// arrow of Redraw Map.
QIcon CommandIcon(int kind) {
    QPixmap pix(24, 24);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    if (kind < 2) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(15, 15, 21, 21);
        p.drawLine(7, 10, 13, 10);
        if (kind == 0) p.drawLine(10, 7, 10, 13);
    } else {
        // Qt measures arcs in sixteenths of a degree: the arc starts at 30° and sweeps 300°,
        // leaving a 60° gap where the arrow head is drawn.
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
        p.drawLine(19, 5, 19, 10);
        p.drawLine(19, 10, 14, 10);
    }
    return QIcon(pix);
}

} // namespace

// A collapsible band: the checkable header shows a down arrow and the body while checked, a right
// arrow and no body while unchecked; it starts open.
TSideBand::TSideBand(const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QToolButton(this);
    m_header->setText(caption);
    m_header->setCheckable(true);
    m_header->setChecked(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setArrowType(Qt::DownArrow);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; text-align: left; }"));
    m_body = new QWidget(this);
    layout->addWidget(m_header);
    layout->addWidget(m_body);
    // Mouse, keyboard and assistive technology all toggle the header.
    connect(m_header, &QToolButton::toggled, this, [this](bool on) { SetExpanded(on); });
}

bool TSideBand::Expanded() const { return m_header->isChecked(); }

// When the header's state differs, setting it emits toggled, which calls back here with the states
// equal, so the arrow, the visibility and Changed run once on either path. A call with the current
// state runs them directly.
void TSideBand::SetExpanded(bool expanded) {
    if (m_header->isChecked() != expanded) {
        m_header->setChecked(expanded); // its toggled signal comes back here
        return;
    }
    m_header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(expanded);
    if (Changed) Changed(expanded);
}

TGradientBox::TGradientBox(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(40, 100);
}

// r counts rows from the bottom of a box height rows high; a height of zero or less gives black
// before any division. In RGB mode t = 0 gives (0,0,255), t = 0.5 gives (180,255,180) and t = 1
// gives (255,0,0).
QRgb TGradientBox::LegendColor(int r, int height, bool rgb, const TColorRamp& ramp) {
    double red = 0, green = 0, blue = 0;
    if (height <= 0) return 0;
    if (rgb) {
        const double t = std::clamp(double(r) / height, 0.0, 1.0), a = t * M_PI;
        red = std::sin(a / 2);
        green = std::sin(a);
        blue = std::cos(a / 2);
    } else {
        // The ramp has entries 0 to 10; with r = 25 of 100, h = 2.5 blends entries 2 and 3 half
        // and half, and entry channels are scaled by 255.
        const double h = double(r) / height * 10;
        const int lo = std::clamp(int(Trunc(h)), 0, 10), hi = std::clamp(int(Trunc(h + 0.99)), 0, 10);
        const double f = Frac(h);
        const TRampColor& a = ramp.Entry(lo);
        const TRampColor& b = ramp.Entry(hi);
        red = (1 - f) * a.R + f * b.R;
        green = (1 - f) * a.G + f * b.G;
        blue = (1 - f) * a.B + f * b.B;
    }
    auto channel = [](double c) {
        if (!std::isfinite(c)) return -1;
        return int(Trunc(c * 255));
    };
    const int cr = channel(red), cg = channel(green), cb = channel(blue);
    if (cr < 0 || cg < 0 || cb < 0) return 0; // a failed conversion gives black
    // Each channel is clamped to 0 to 255 and the alpha byte masked off.
    return qRgb(std::clamp(cr, 0, 255), std::clamp(cg, 0, 255), std::clamp(cb, 0, 255)) & 0xFFFFFF;
}

void TGradientBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height();
    // The RGB flag is read from the registry at each paint, where RGBCheckClick writes it.
    const bool rgb = TWinRegistry().ReadBool(QStringLiteral("LandscapeDisplay"), QStringLiteral("RGB"), false);
    const TColorRamp fallback;
    // Ramp is the map's colour ramp once BuildSideBar sets it; before that a default ramp is used.
    const TColorRamp& ramp = Ramp ? Ramp() : fallback;
    // One line per row, so low rows near the bottom show low heights and high rows high heights.
    for (int r = 0; r < h; ++r) {
        p.setPen(QColor(LegendColor(r, h, rgb, ramp)));
        p.drawLine(0, h - r, width(), h - r);
    }
}

// Pointer receives the y position in widget pixels; BuildSideBar sets it to UpdateGradientHint.
void TGradientBox::mouseMoveEvent(QMouseEvent* event) {
    if (Pointer) Pointer(int(event->position().y()));
}

void TGradientBox::mousePressEvent(QMouseEvent* event) {
    if (Pointer) Pointer(int(event->position().y()));
}

// Builds the six bands in order, each with a form layout in its body, and wires their fields
// straight to map and grid settings.
int TFo3LandformMain::BuildSideBar(QWidget* side) {
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    // Stores the new band in the given member and returns the form layout of its body.
    auto band = [&](const QString& caption, TSideBand*& target) {
        target = new TSideBand(caption, side);
        column->addWidget(target);
        return new QFormLayout(target->Body());
    };
    auto slider = [side](int low, int high, int value) {
        auto* s = new QSlider(Qt::Horizontal, side);
        s->setRange(low, high);
        s->setValue(value);
        return s;
    };
    auto spin = [side](int low, int high, int step, int value) {
        auto* s = new o4ui::TWholeNumberEdit(side);
        s->setRange(low, high);
        s->setSingleStep(step);
        s->setValue(value);
        return s;
    };

    QFormLayout* form = band(QStringLiteral("Map Definition"), BandMapDefinition);
    MapSizeLabel = new QLabel(side);
    GridSizeLabel = new QLabel(side);
    GridSpacingLabel = new QLabel(side);
    PointInfoEdit = new QLineEdit(side);
    PointInfoEdit->setReadOnly(true);
    form->addRow(QStringLiteral("Map size:"), MapSizeLabel);
    form->addRow(QStringLiteral("Grid size:"), GridSizeLabel);
    form->addRow(QStringLiteral("Spacing:"), GridSpacingLabel);
    form->addRow(QStringLiteral("Point:"), PointInfoEdit);
    ButtonHelp = new QPushButton(QStringLiteral("Using the Spot Height tool..."), side);
    ButtonHelp->setToolTip(QStringLiteral("Click here for more help"));
    // A long caption must not widen the side bar past its frame.
    ButtonHelp->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
    form->addRow(ButtonHelp);

    form = band(QStringLiteral("Height Display"), BandHeightDisplay);
    // Ranges -1000 to 32000 match the clamp in ShowHeightRange; spins step by 100.
    MaxHeightSpin = spin(0, 32000, 100, 1000);
    MinHeightSpin = spin(-1000, 32000, 100, 0);
    form->addRow(QStringLiteral("Max Height"), MaxHeightSpin);
    form->addRow(QStringLiteral("Min Height"), MinHeightSpin);
    auto* legendRow = new QHBoxLayout;
    PaintBoxGradient = new TGradientBox(side);
    // The legend asks the map for its ramp at each paint, so a ramp change shows at the next
    // paint.
    PaintBoxGradient->Ramp = [this]() -> const TColorRamp& { return LandformMap->ColorRamp; };
    PaintBoxGradient->Pointer = [this](int y) { UpdateGradientHint(y); };
    legendRow->addWidget(PaintBoxGradient);
    auto* checks = new QVBoxLayout;
    RGBCheck = new QCheckBox(QStringLiteral("RGB"), side);
    ShowBackgroundCheck = new QCheckBox(QStringLiteral("Show Background"), side);
    ShowHeightsCheck = new QCheckBox(QStringLiteral("Show Heights"), side);
    ShowBackgroundCheck->setChecked(true);
    ShowHeightsCheck->setChecked(true);
    SetBackgroundButton = new QPushButton(QStringLiteral("Set Background"), side);
    for (QWidget* w : std::initializer_list<QWidget*>{RGBCheck, ShowBackgroundCheck, ShowHeightsCheck, SetBackgroundButton})
        checks->addWidget(w);
    checks->addStretch();
    legendRow->addLayout(checks);
    form->addRow(legendRow);
    // Typing redraws once the number stands still, not at every key.
    auto* rangeTimer = new QTimer(this);
    rangeTimer->setSingleShot(true);
    rangeTimer->setInterval(200);
    connect(rangeTimer, &QTimer::timeout, this, [this] {
        LandformMap->DrawTheBitmap(true);
        LandformMap->update();
    });
    // The grid's range changes at once and the legend repaints now; the map bitmap waits for the
    // timer, and each new value restarts its 200 ms, so typing 1500 redraws once, 200 ms after the
    // last key.
    connect(MaxHeightSpin, &QSpinBox::valueChanged, this, [this, rangeTimer](int v) {
        Grid().MaxHeight = v;
        PaintBoxGradient->update();
        rangeTimer->start();
    });
    connect(MinHeightSpin, &QSpinBox::valueChanged, this, [this, rangeTimer](int v) {
        Grid().MinHeight = v;
        PaintBoxGradient->update();
        rangeTimer->start();
    });
    connect(RGBCheck, &QCheckBox::toggled, this, [this] { RGBCheckClick(); });
    connect(ShowBackgroundCheck, &QCheckBox::toggled, this, [this] { ShowBackgroundClick(); });
    connect(ShowHeightsCheck, &QCheckBox::toggled, this, [this] { ShowHeightsClick(); });
    connect(SetBackgroundButton, &QPushButton::clicked, this, [this] { SetBackgroundClick(); });

    form = band(QStringLiteral("Layers"), BandLayers);
    PieListLayers = new QListWidget(side);
    PieListLayers->setMinimumHeight(90);
    PieListLayers->setAccessibleName(QStringLiteral("Layers"));
    for (const char* fixed : {"Heights", "Background", "Water"}) {
        auto* item = new QListWidgetItem(QString::fromLatin1(fixed), PieListLayers);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // The three fixed rows get id -1, so index i of LayerIDs matches row i of the list.
    LayerIDs.assign(3, -1);
    // Queued: the handler rebuilds the list, which deletes the item that signalled.
    connect(PieListLayers, &QListWidget::itemChanged, this, &TFo3LandformMain::PieListLayersClick,
            Qt::QueuedConnection);
    LayersComboBox = new QComboBox(side);
    LayersComboBox->addItem(QStringLiteral("Heights"));
    // No label of its own: without a name it is heard by the layer it shows.
    LayersComboBox->setAccessibleName(QStringLiteral("Current layer"));
    // activated fires only on a user's choice, not on the setCurrentIndex in RebuildLayerLists.
    connect(LayersComboBox, &QComboBox::activated, this, [this](int i) { LayersComboBoxChange(i); });
    form->addRow(PieListLayers);
    form->addRow(LayersComboBox);

    form = band(QStringLiteral("Tracing Parameters"), BandTracing);
    AutoToleranceBar = slider(0, 100, 50);
    AutoToleranceBar->setToolTip(QStringLiteral("Color Tolerance"));
    form->addRow(QStringLiteral("Color Tolerance"), AutoToleranceBar);
    DensityEdit = spin(1, 99, 1, 3);
    DensityButton = new QPushButton(QStringLiteral("Set"), side);
    o4ui::AddFieldRow(form, QStringLiteral("Density"), DensityEdit, DensityButton);
    // The slider's 0 to 100 goes to the map's contour tolerance unchanged.
    connect(AutoToleranceBar, &QSlider::valueChanged, this, [this](int v) { LandformMap->ContourTolerance = v; });
    // The Set button, finishing an edit and each value change all write the same density to the
    // map.
    connect(DensityButton, &QPushButton::clicked, this, [this] { LandformMap->ContourStep = DensityEdit->value(); });
    connect(DensityEdit, &QSpinBox::editingFinished, this, [this] { LandformMap->ContourStep = DensityEdit->value(); });
    connect(DensityEdit, &QSpinBox::valueChanged, this, [this](int v) { LandformMap->ContourStep = v; });

    form = band(QStringLiteral("Mask Parameters"), BandMask);
    RadioButtonDarken = new QRadioButton(QStringLiteral("Darken"), side);
    RadioButtonLighten = new QRadioButton(QStringLiteral("Lighten"), side);
    RadioButtonDarken->setChecked(true);
    auto* darkRow = new QHBoxLayout;
    darkRow->addWidget(RadioButtonDarken);
    darkRow->addWidget(RadioButtonLighten);
    form->addRow(darkRow);
    TrackBarMaskDensity = slider(0, 100, 50);
    SpinEditMaskSize = spin(1, 20, 1, 5);
    form->addRow(QStringLiteral("Density"), TrackBarMaskDensity);
    form->addRow(QStringLiteral("Size"), SpinEditMaskSize);
    // Both buttons connect, and each reads Darken's state, so the map gets the same value
    // whichever one flips.
    for (QRadioButton* r : {RadioButtonDarken, RadioButtonLighten})
        connect(r, &QRadioButton::toggled, this, [this] { LandformMap->MaskDarken = RadioButtonDarken->isChecked(); });
    connect(TrackBarMaskDensity, &QSlider::valueChanged, this, [this](int v) { LandformMap->MaskDensity = v; });
    connect(SpinEditMaskSize, &QSpinBox::valueChanged, this, [this](int v) { LandformMap->MaskSize = v; });

    form = band(QStringLiteral("Zoomed Image"), BandZoom);
    // MagnifierZoom = 110 − v: 5 gives a 105-pixel source square (least enlarged), 100 gives a
    // 10-pixel one (most), 50 gives 60.
    TrackBarZoom = slider(5, 100, 50);
    TrackBarZoom->setAccessibleName(QStringLiteral("Zoomed Image zoom"));
    ZoomImage = new QLabel(side);
    ZoomImage->setAccessibleName(QStringLiteral("Zoomed Image"));
    ZoomImage->setFixedSize(150, 150);
    ZoomImage->setFrameShape(QFrame::Box);
    ZoomImage->setAlignment(Qt::AlignCenter);
    form->addRow(TrackBarZoom);
    form->addRow(ZoomImage);
    connect(TrackBarZoom, &QSlider::valueChanged, this, [this](int v) {
        MagnifierZoom = 100 - v + 10;
        UpdateMagnifier();
    });
    // Opening or closing the Zoomed Image band switches the magnifier on or off.
    BandZoom->Changed = [this](bool on) {
        MagnifierOn = on;
        UpdateMagnifier();
    };
    column->addStretch();
    const int needed = side->minimumSizeHint().width(); // every band still expanded
    // Collapsing BandZoom calls its Changed, which turns the magnifier off and clears the image.
    BandTracing->SetExpanded(false);
    BandMask->SetExpanded(false);
    BandZoom->SetExpanded(false);
    return needed;
}

// Rounds and clamps the grid's range into the spins' range: 1500.6 shows 1501 and 40000 shows
// 32000. Signals are blocked, so the spins do not write back into the grid or start the redraw
// timer.
void TFo3LandformMain::ShowHeightRange() {
    const QSignalBlocker a(MaxHeightSpin), b(MinHeightSpin);
    MaxHeightSpin->setValue(int(std::clamp(std::lround(Grid().MaxHeight), -1000L, 32000L)));
    MinHeightSpin->setValue(int(std::clamp(std::lround(Grid().MinHeight), -1000L, 32000L)));
    PaintBoxGradient->update();
}

// y counts from the top, so the top shows the maximum and the bottom the minimum: in a 100-pixel
// box with range 0 to 1000, y = 25 gives 1000 × 75 / 100 = 750.
void TFo3LandformMain::UpdateGradientHint(int y) {
    const int h = PaintBoxGradient->height();
    if (h <= 0) return;
    const double max = MaxHeightSpin->value(), min = MinHeightSpin->value();
    const QString hint = QString::number(Round((max - min) * (h - y) / h + min));
    PaintBoxGradient->setToolTip(hint);
    QToolTip::showText(PaintBoxGradient->mapToGlobal(QPoint(PaintBoxGradient->width(), y)), hint, PaintBoxGradient);
}

// The registry value is what the legend's paint and the map read, so it is written before the
// redraws.
void TFo3LandformMain::RGBCheckClick() {
    TWinRegistry().WriteBool(QStringLiteral("LandscapeDisplay"), QStringLiteral("RGB"), RGBCheck->isChecked());
    ForceRedraw();
    PaintBoxGradient->update();
}

// The boxes and the layer list's fixed entries show the same two layers.
void TFo3LandformMain::ShowBackgroundClick() {
    LandformMap->SetShowBackground(ShowBackgroundCheck->isChecked());
    {
        // Blocked so the list does not queue PieListLayersClick, which would redraw a second time.
        const QSignalBlocker block(PieListLayers);
        PieListLayers->item(1)->setCheckState(ShowBackgroundCheck->isChecked() ? Qt::Checked : Qt::Unchecked);
    }
    ForceRedraw();
}

void TFo3LandformMain::ShowHeightsClick() {
    LandformMap->SetShowHeights(ShowHeightsCheck->isChecked());
    {
        const QSignalBlocker block(PieListLayers);
        PieListLayers->item(0)->setCheckState(ShowHeightsCheck->isChecked() ? Qt::Checked : Qt::Unchecked);
    }
    ForceRedraw();
}

// Only bitmap files are offered. A cancelled dialog or a failed read still redraws; a loaded
// picture turns the background display on, and the check box is set silently since the redraw
// follows.
void TFo3LandformMain::SetBackgroundClick() {
    o4ui::TFileDialogOptions options;
    options.Filter = QStringLiteral("Bitmaps (*.bmp)|*.bmp");
    const QString fileName = o4ui::OpenFileDialog(options, this);
    if (!fileName.isEmpty()) {
        if (LandformMap->LoadBackground(fileName)) {
            LandformMap->HasBackground = true;
            LandformMap->SetShowBackground(true);
            const QSignalBlocker drawnBelow(ShowBackgroundCheck);
            ShowBackgroundCheck->setChecked(true);
        } else {
            o4ui::MessageDlg(QStringLiteral("The picture %1 cannot be read.").arg(QDir::toNativeSeparators(fileName)),
                             o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        }
    }
    LandformMap->DrawTheBitmap(true);
    LandformMap->update();
}

// Grabs a square of MagnifierZoom pixels centred on the last pointer position, clipped to the map,
// and scales it into the 150 by 150 box. With 60 and the pointer at (100,80) the source is (70,50)
// sized 60 by 60, drawn 2.5 times larger.
void TFo3LandformMain::UpdateMagnifier() {
    if (!ZoomImage) return;
    if (!MagnifierOn) {
        ZoomImage->clear();
        return;
    }
    const QPoint at = LandformMap->LastMouse;
    const int side = std::max(MagnifierZoom, 1);
    const QRect source(at.x() - side / 2, at.y() - side / 2, side, side);
    const QPixmap piece = LandformMap->grab(source.intersected(LandformMap->rect()));
    if (piece.isNull()) {
        ZoomImage->clear();
        return;
    }
    // Near an edge the clipped piece is smaller and not square, so keeping the aspect ratio avoids
    // stretching; fast scaling keeps hard pixel edges.
    ZoomImage->setPixmap(piece.scaled(ZoomImage->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

// Made once on first use as a child of the form, then reused.
TFHelpGuide* TFo3LandformMain::HelpGuide() {
    if (!m_helpGuide) m_helpGuide = new TFHelpGuide(this);
    return m_helpGuide;
}

void TFo3LandformMain::ButtonHelpClick() {
    TFHelpGuide* guide = HelpGuide();
    // HelpPage is the page of the last tool chosen with a help caption.
    guide->ShowPage(HelpPage);
    guide->show();
    guide->raise();
}

void TFo3LandformMain::HelpContentsClick() { o4ui::OpenWebPage(HelpPageUrl(), this); }

// ---------------------------------------------------------------- popup menus

void TFo3LandformMain::BuildPopupMenus() {
    auto add = [this](QMenu* menu, const char* text, std::function<void(TDefineNet&)> op) {
        // The object layer is drawn again, so the edit shows at once.
        menu->addAction(QString::fromLatin1(text), this, [this, op] {
            op(*LandformMap);
            LandformMap->VectorsChanged = true;
            LandformMap->DrawPolygonLayer();
        });
    };
    SelectPolyPopupMenu = new QMenu(this);
    add(SelectPolyPopupMenu, "Insert point", [](TDefineNet& m) { m.InsertPoint(); });
    add(SelectPolyPopupMenu, "Delete this point", [](TDefineNet& m) { m.DeletePoint(); });
    SelectPolyPopupMenu->addSeparator();
    add(SelectPolyPopupMenu, "Bring this terrain to front", [](TDefineNet& m) { m.SetPolygonOrder(true); });
    add(SelectPolyPopupMenu, "Send this terrain to back", [](TDefineNet& m) { m.SetPolygonOrder(false); });
    SelectPolyPopupMenu->addSeparator();
    add(SelectPolyPopupMenu, "Delete this terrain area", [](TDefineNet& m) { m.DeleteSelectedPolygon(); });
    add(SelectPolyPopupMenu, "Delete all terrain areas in this layer", [](TDefineNet& m) { m.DeleteAllPolygons(); });

    SelectLinePopupMenu = new QMenu(this);
    add(SelectLinePopupMenu, "Insert point", [](TDefineNet& m) { m.InsertLinePoint(); });
    add(SelectLinePopupMenu, "Delete this point", [](TDefineNet& m) { m.DeleteLinePoint(); });
    SelectLinePopupMenu->addSeparator();
    add(SelectLinePopupMenu, "Bring this line to front", [](TDefineNet& m) { m.SetPolygonOrder(true); });
    add(SelectLinePopupMenu, "Send this line to back", [](TDefineNet& m) { m.SetPolygonOrder(false); });
    SelectLinePopupMenu->addSeparator();
    add(SelectLinePopupMenu, "Delete this line", [](TDefineNet& m) { m.DeleteSelectedLine(); });
    add(SelectLinePopupMenu, "Delete all lines in this layer", [](TDefineNet& m) { m.DeleteAllLines(); });

    SelectModelPopupMenu = new QMenu(this);
    add(SelectModelPopupMenu, "Edit parameters...", [](TDefineNet& m) { m.EditModel(); });
    add(SelectModelPopupMenu, "Delete this model", [](TDefineNet& m) { m.DeleteSelectedModel(); });
    add(SelectModelPopupMenu, "Delete all models in this layer", [](TDefineNet& m) { m.DeleteAllModels(); });

    SelectFilePopupMenu = new QMenu(this);
    add(SelectFilePopupMenu, "Edit file link...", [](TDefineNet& m) { m.EditFile(); });
    SelectFilePopupMenu->addAction(QStringLiteral("Delete this file link"));
}

// A zero low byte in the low half means nothing is selected: the tool stays with no menu.
// Otherwise the high half gives the kind of object selected; an unknown kind leaves the map
// untouched.
void TFo3LandformMain::ChoosePopupMenu(int64_t wParam) {
    if ((MapParamLow(wParam) & 0xFF) == 0) {
        LandformMap->SetToolInUse(etKeep, nullptr);
        return;
    }
    QMenu* menu = nullptr;
    switch (MapParamHigh(wParam)) {
    case skPolygon: menu = SelectPolyPopupMenu; break;
    case skModel: menu = SelectModelPopupMenu; break;
    case skLine: menu = SelectLinePopupMenu; break;
    case skFileLink: menu = SelectFilePopupMenu; break;
    default: return;
    }
    // The map keeps its tool and gets the popup for the selected kind of object.
    LandformMap->SetToolInUse(etKeep, menu);
}

} // namespace o4
