/*
 * Terrain layers editor: a list of the project's layers on the left and, on the right, data-bound
 * fields of the current layer row with a tab control that shows only the pages of that layer's
 * type. The constructor builds the widgets, FormCreate hides every tab, and AttachData binds each
 * control's data link to the main window's terrain data source; FormShow repeats that binding and
 * reads the list. Picking a list line moves the terrain table's cursor to that layer, then
 * ForceLimitedRedraw refreshes the pages, the colour buttons and eight chloropleth class slots
 * from tblTerrainLayerChloro. Creating, deleting and clearing a layer write inside transactions,
 * and the ecology preview paints where the altitude, slope and aspect settings would place plants
 * on the project's height grid. The m_selecting flag keeps selections the code makes itself from
 * re-entering the list's click handler.
 */
#include "app/editors/o3layersmain.h"

#include "app/editors/o3dbcontrols.h"
#include "app/editors/terrainlayerdlg.h"
#include "app/mainwindow/o4main.h"
#include "common/DelphiMath.h"
#include "common/EventPump.h"
#include "common/GridBlob.h"
#include "common/GridRowHeader.h"
#include "common/Hemibtn.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using o4::TDBCheckBox;
using o4::TDBEdit;
using o4::TDBLookupComboBox;
using o4::TDBSpinEdit;
using o4::THemisphereButton;
using o4::TVec3;
using o4db::TDataSetState;
using o4db::TffQuery;

namespace {

using o4::ErrorText;
// Every table and query of the form is reached through this accessor of the editor's main window.
TFO4Main& Main() { return o4::EditorMain(); }

// Pages of each layer type.
std::vector<int> PagesOfType(int type) {
    // Maps intLayerType to tab indices, which are the order of the page() calls in BuildLayout: 0
    // Surface, 1 Ecology, 2 Texture Image Overlay, 3 Models, 4 Urban, 5 Vegetation, 6 Other, 7
    // Chloropleth. Type 4 gives Surface and Vegetation; type 9 gives Chloropleth. Any unlisted
    // type falls back to Surface, so the result is never empty, which UpdateLayer's pages.front()
    // relies on. Reordering the pages in BuildLayout breaks this table.
    switch (type) {
    case 1: return {1};
    case 2: return {2};
    case 3: return {3};
    case 4: return {0, 5};
    case 5: return {0, 4};
    case 7:
    case 8: return {6};
    case 9: return {7};
    default: return {0};
    }
}

// A square hemisphere button with an object name; the chloropleth slots and the layer colours all
// use the 25-pixel default.
THemisphereButton* ColorButton(QWidget* parent, const char* name, int size = 25) {
    auto* b = new THemisphereButton(parent);
    b->setObjectName(name);
    b->setFixedSize(size, size);
    return b;
}


} // namespace

// The registration is given a handler that ignores every message.
TFo3Layers::TFo3Layers(QWidget* parent)
    : QDialog(parent), m_registration(this, [](o4::TMessage&) {}) {
    setObjectName("TFo3Layers");
    setWindowTitle("Terrain Layers Editor");
    setModal(true);
    // The classes are ordered by colour; ForceLimitedRedraw shows at most the first eight rows of
    // this order.
    ffQryChloroLayers = std::make_unique<TffQuery>(QStringLiteral(
        "select intChloroID, lngChloroColor, strChloroText from tblTerrainLayerChloro\n"
        "where TID = :varTID and intLayerID = :varLayerID\norder by lngChloroColor"));
    ffQryUpdateText = std::make_unique<TffQuery>(QStringLiteral(
        "update tblTerrainLayerChloro set strChloroText = :varChloroText\nwhere intChloroID = :varChloroID"));
    // Created with no SQL: NewButtonClick and HemisphereChloroClick set its text before each use.
    ffQryChloroUpdate = std::make_unique<TffQuery>();
    BuildLayout();
    o4ui::NoDefaultButton(this);
    o4ui::LabelsBeforeFields(this);
    // FormCreate hides the tabs, so it has to run after BuildLayout has made them.
    FormCreate();
    // Runs last so that the data links of all controls made above exist; it does nothing if the
    // main window or its terrain source is not there yet, and FormShow tries again.
    AttachData();
}

TFo3Layers::~TFo3Layers() {
    // The controls' links die with the controls; the tables may already be gone.
    if (!TFO4Main::Instance()) o4::ForgetDataLinks(this);
    o4::DetachChildSignals(this);
}

// Lays out the record column on the left and, on the right, a form of the row's common fields
// above a tab control with one tab per page.
void TFo3Layers::BuildLayout() {
    auto* top = new QHBoxLayout(this);
    const o4::TRecordColumn left = o4::BuildRecordColumn(this, "TerrainList");
    TerrainList = left.List;
    TerrainList->setAccessibleName("Layers");
    NewButton = left.New;
    DeleteButton = left.Delete;
    ButtonClose = left.Close;
    top->addLayout(left.Layout);

    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    auto* head = new QFormLayout;
    right->addLayout(head);
    // Each data-aware control is given only its column name here; AttachData points it at the
    // terrain data source later.
    DBEditSurfaceName = new TDBEdit("strLayerName", this);
    head->addRow("Name", DBEditSurfaceName);
    // Read only: the id is chosen by NewButtonClick as one above the highest id read.
    DBEditLayerID = new TDBEdit("intLayerID", this);
    DBEditLayerID->setReadOnly(true);
    head->addRow("ID", DBEditLayerID);
    DBCheckBoxShowLayer = new TDBCheckBox("boolShowLayer", "Show Layer", this);
    DBCheckBoxDrawLayer = new TDBCheckBox("boolDrawLayer", "Draw Layer", this);
    head->addRow(DBCheckBoxShowLayer);
    head->addRow(DBCheckBoxDrawLayer);
    // The spin edit arguments are column, lowest value, highest value, step and decimals, as the
    // spin lambda below passes them.
    DBSpinEditLineWidth = new TDBSpinEdit("dblLineWidth", 0, 10, 0.01, 2, this);
    head->addRow("Line width for linear terrain features (metres)", DBSpinEditLineWidth);
    DBSpinEditHitSize = new TDBSpinEdit("intHitSize", 1, 999, 1, 0, this);
    head->addRow("Marker Size", DBSpinEditHitSize);
    DBSpinEditLayerOrder = new TDBSpinEdit("intLayerOrder", 0, 999, 1, 0, this);
    head->addRow("Layer Priority", DBSpinEditLayerOrder);
    LandscapeButtonColor = ColorButton(this, "LandscapeButtonColor");
    head->addRow("Color for Terrain Placement Editor", LandscapeButtonColor);
    ButtonClearVectors = o4::NamedButton(this, "ButtonClearVectors", "Clear Vectors");
    head->addRow(ButtonClearVectors);

    LayerPageControl = new QTabWidget(this);
    LayerPageControl->setObjectName("LayerPageControl");
    right->addWidget(LayerPageControl, 1);
    // Adds a tab and returns its form layout; the order of calls fixes the tab indices that
    // PagesOfType uses.
    auto page = [this](const char* caption) {
        auto* w = new QWidget(LayerPageControl);
        auto* f = new QFormLayout(w);
        LayerPageControl->addTab(w, caption);
        return f;
    };
    auto spin = [this](const char* field, double lo, double hi, double step, int decimals) {
        return new TDBSpinEdit(field, lo, hi, step, decimals, this);
    };
    // A plant picker that stores intVegetationID and shows strName; its list source is set in
    // AttachData, and opening its drop-down re-reads the vegetation table.
    auto lookup = [this](const QString& field) {
        auto* c = new TDBLookupComboBox(field, "intVegetationID", "strName", this);
        connect(c, &TDBLookupComboBox::DropDown, this, &TFo3Layers::DBLookupComboBoxPlantDropDown);
        return c;
    };

    // Tab 0, shown for basic, vegetation and urban layers.
    QFormLayout* p = page("Surface");
    DBCheckBoxOverrideDefaultColor = new TDBCheckBox("boolOverrideDefaultColor", "Override default colors", this);
    p->addRow(DBCheckBoxOverrideDefaultColor);
    PrimaryColorButton = ColorButton(this, "PrimaryColorButton");
    SecondaryColorButton = ColorButton(this, "SecondaryColorButton");
    p->addRow("Primary", PrimaryColorButton);
    p->addRow("Secondary", SecondaryColorButton);
    DBCheckBoxOverrideDefaultSurface = new TDBCheckBox("boolOverrideDefaultSurface", "Override default surface properties", this);
    p->addRow(DBCheckBoxOverrideDefaultSurface);
    DBSpinEditRoughness = spin("dblRoughness", 0, 999, 0.01, 2);
    DBSpinEditSpecularity = spin("dblSpecularity", 0, 10, 0.01, 2);
    DBSpinEditShininess = spin("dblShininess", 0, 10, 0.01, 2);
    DBSpinEditBumpiness = spin("dblBumpiness", 0, 99, 0.01, 2);
    p->addRow("Roughness", DBSpinEditRoughness);
    p->addRow("Specularity", DBSpinEditSpecularity);
    p->addRow("Shininess", DBSpinEditShininess);
    p->addRow("Bumpiness", DBSpinEditBumpiness);

    // Tab 1, shown for ecology layers.
    p = page("Ecology");
    DBCheckBoxDrawEcology = new TDBCheckBox("boolDrawEcology", "Draw plants for this terrain", this);
    p->addRow(DBCheckBoxDrawEcology);
    DBLookupComboBoxEcologyPlant = lookup("intEcologyPlantID");
    p->addRow("Plant", DBLookupComboBoxEcologyPlant);
    DBSpinEditEcologyPlantSize = spin("dblEcologyPlantSize", 0, 9999, 0.1, 1);
    DBSpinEditEcologyPlantDensity = spin("dblEcologyPlantDensity", 0, 99999, 1, 1);
    p->addRow("Size", DBSpinEditEcologyPlantSize);
    p->addRow("Density (per ha in middle of range)", DBSpinEditEcologyPlantDensity);
    // These six values are fractions from 0 to 1: the preview scales altitude by the grid's height
    // range, slope by the range of normal Y and maps aspect onto -1 to 1.
    DBSpinEditEcologyAltitude = spin("dblEcologyAltitude", 0, 1, 0.01, 3);
    DBSpinEditEcologySlope = spin("dblEcologySlope", 0, 1, 0.01, 3);
    DBSpinEditEcologyAspect = spin("dblEcologyAspect", 0, 1, 0.01, 3);
    DBSpinEditEcologyAltitudeTolerance = spin("dblEcologyAltitudeTolerance", 0, 1, 0.01, 3);
    DBSpinEditEcologySlopeTolerance = spin("dblEcologySlopeTolerance", 0, 1, 0.01, 3);
    DBSpinEditEcologyAspectTolerance = spin("dblEcologyAspectTolerance", 0, 1, 0.01, 3);
    p->addRow("Altitude", DBSpinEditEcologyAltitude);
    p->addRow("Altitude tolerance", DBSpinEditEcologyAltitudeTolerance);
    p->addRow("Slope", DBSpinEditEcologySlope);
    p->addRow("Slope tolerance", DBSpinEditEcologySlopeTolerance);
    p->addRow("Aspect", DBSpinEditEcologyAspect);
    p->addRow("Aspect tolerance", DBSpinEditEcologyAspectTolerance);
    EcologyImage = new QLabel(this);
    EcologyImage->setObjectName("EcologyImage");
    EcologyImage->setAccessibleName("Ecology preview");
    EcologyImage->setFixedSize(128, 128);
    // The preview picture starts white; the preview paints only pixels 1 to 126 of each row and
    // column, so a one-pixel white border stays.
    EcologyPicture = QImage(128, 128, QImage::Format_RGB32);
    EcologyPicture.fill(Qt::white);
    EcologyImage->setPixmap(QPixmap::fromImage(EcologyPicture));
    PreviewEcologyButton = o4::NamedButton(this, "PreviewEcologyButton", "Preview");
    p->addRow(EcologyImage, PreviewEcologyButton);

    // Tab 2, shown for overlay layers.
    p = page("Texture Image Overlay");
    DBCheckBoxDrawTexture = new TDBCheckBox("boolDrawTexture", "Draw overlay for this terrain", this);
    DBCheckBoxTextureAllTerrain = new TDBCheckBox("boolTextureAllTerrain", "Draw overlay over all terrain", this);
    DBCheckBoxTextureIgnoreWater = new TDBCheckBox("boolTextureIgnoreWater", "Ignore Water", this);
    p->addRow(DBCheckBoxDrawTexture);
    p->addRow(DBCheckBoxTextureAllTerrain);
    p->addRow(DBCheckBoxTextureIgnoreWater);
    DBEditTextureSource = new TDBEdit("strTextureSource", this);
    FileButton = o4::NamedButton(this, "FileButton", "...");
    o4ui::AddFieldRow(p, "Source", DBEditTextureSource, FileButton);
    DBSpinEditTextureTransparency = spin("dblTextureTransparency", 0, 1, 0.01, 2);
    DBSpinEditTextureScaling = spin("dblTextureScaling", 0, 100, 0.1, 1);
    p->addRow("Transparency", DBSpinEditTextureTransparency);
    p->addRow("Scaling", DBSpinEditTextureScaling);
    SetOverlayDirButton = o4::NamedButton(this, "SetOverlayDirButton", "Set Overlay Directory");
    p->addRow(SetOverlayDirButton);

    // Tab 3, shown for model layers.
    p = page("Models");
    DBCheckBoxDrawModel = new TDBCheckBox("boolDrawModel", "Draw model for this terrain", this);
    p->addRow(DBCheckBoxDrawModel);
    DBEditModelSourceFile = new TDBEdit("strModelSourceFile", this);
    ModelFileButton = o4::NamedButton(this, "ModelFileButton", "...");
    o4ui::AddFieldRow(p, "Source File", DBEditModelSourceFile, ModelFileButton);
    DBSpinEditModelDefaultSize = spin("dblModelDefaultSize", 0, 9999, 0.1, 1);
    DBSpinEditModelDefaultRotation = spin("dblModelDefaultRotation", 0, 355, 1, 1);
    DBSpinEditModelWidthRatio = spin("dblModelWidthRatio", 0, 9.99, 1, 2);
    p->addRow("Default size", DBSpinEditModelDefaultSize);
    p->addRow("Default rotation", DBSpinEditModelDefaultRotation);
    p->addRow("H/W ratio", DBSpinEditModelWidthRatio);
    DBCheckBoxShowProximity = new TDBCheckBox("boolShowProximity", "Show Proximity", this);
    DBSpinEditProximityDistance = spin("dblProximityDistance", 0, 1e9, 1, 2);
    DBSpinEditProximityDistance->setAccessibleName("Proximity distance");
    p->addRow(DBCheckBoxShowProximity, DBSpinEditProximityDistance);
    DBSpinEditSmall = spin("dblSmall", 0, 9999, 0.1, 1);
    DBSpinEditMedium = spin("dblMedium", 0, 9999, 0.1, 1);
    DBSpinEditLarge = spin("dblLarge", 0, 9999, 0.1, 1);
    p->addRow("Small", DBSpinEditSmall);
    p->addRow("Medium", DBSpinEditMedium);
    p->addRow("Large", DBSpinEditLarge);
    ModelPathButton = o4::NamedButton(this, "ModelPathButton", "Set Models Dir");
    p->addRow(ModelPathButton);

    // Tab 4, shown for urban layers beside Surface.
    p = page("Urban");
    DBCheckBoxDrawUrban = new TDBCheckBox("boolDrawUrban", "Draw urban buildings for this terrain", this);
    p->addRow(DBCheckBoxDrawUrban);
    UrbanPlanList = new QListWidget(this);
    UrbanPlanList->setObjectName("UrbanPlanList");
    p->addRow(UrbanPlanList);

    // Tab 5, shown for vegetation layers beside Surface.
    p = page("Vegetation");
    DBCheckBoxDrawVegetation = new TDBCheckBox("boolDrawVegetation", "Draw plants for this terrain", this);
    DBCheckBoxPolygonLineOnly = new TDBCheckBox("boolPolygonLineOnly", "Draw on polygon edge only", this);
    p->addRow(DBCheckBoxDrawVegetation);
    p->addRow(DBCheckBoxPolygonLineOnly);
    // Four plant slots bound to columns suffixed 1 to 4, e.g. intVegPlantID1, dblVegSize1 and
    // dblVegDensity1 for the first.
    for (int k = 0; k < 4; ++k) {
        DBLookupComboBoxVegPlant[size_t(k)] = lookup(QStringLiteral("intVegPlantID%1").arg(k + 1));
        DBSpinEditVegSize[size_t(k)] = new TDBSpinEdit(QStringLiteral("dblVegSize%1").arg(k + 1), 0, 99999, 1, 1, this);
        DBSpinEditVegDensity[size_t(k)] = new TDBSpinEdit(QStringLiteral("dblVegDensity%1").arg(k + 1), 0, 99999, 1, 1, this);
        p->addRow(QStringLiteral("Plant %1").arg(k + 1), DBLookupComboBoxVegPlant[size_t(k)]);
        p->addRow("Size", DBSpinEditVegSize[size_t(k)]);
        p->addRow("Density (per ha)", DBSpinEditVegDensity[size_t(k)]);
    }

    // Tab 6, shown for photo and audio/video layers (types 7 and 8).
    p = page("Other");
    auto* other = new QLabel("Photo and audio/video layers are hotspots on the 2D map: they link points of the map "
                             "to files and are not drawn by the renderer.", this);
    other->setWordWrap(true);
    p->addRow(other);

    // Tab 7, shown for chloropleth layers.
    p = page("Chloropleth");
    // Bound to strTextureSource like the overlay page's source edit, and its button goes to the
    // same FileButtonClick, so both pages edit one column.
    DBEditChloroSource = new TDBEdit("strTextureSource", this);
    ChloroFileButton = o4::NamedButton(this, "ChloroFileButton", "...");
    o4ui::AddFieldRow(p, "Source", DBEditChloroSource, ChloroFileButton);
    // Eight class slots. The hidden ESBPosEditChloro edit of a slot holds the intChloroID of the
    // class shown there, or "-1" when the slot has no class; the colour and text handlers write
    // only when it holds an id of zero or more.
    for (int k = 0; k < 8; ++k) {
        HemisphereChloro[size_t(k)] = ColorButton(this, qPrintable(QStringLiteral("HemisphereChloro%1").arg(k)));
        EditChloro[size_t(k)] = new QLineEdit(this);
        EditChloro[size_t(k)]->setObjectName(QStringLiteral("EditChloro%1").arg(k));
        EditChloro[size_t(k)]->setAccessibleName(QStringLiteral("Class %1").arg(k + 1));
        HemisphereChloro[size_t(k)]->setAccessibleName(QStringLiteral("Class %1 color").arg(k + 1));
        ESBPosEditChloro[size_t(k)] = new QLineEdit("-1", this);
        ESBPosEditChloro[size_t(k)]->setObjectName(QStringLiteral("ESBPosEditChloro%1").arg(k));
        ESBPosEditChloro[size_t(k)]->setVisible(false);
        p->addRow(HemisphereChloro[size_t(k)], EditChloro[size_t(k)]);
        // k is captured by value, so each slot's button and edit report their own index.
        connect(HemisphereChloro[size_t(k)], &THemisphereButton::OnClick, this, [this, k] { HemisphereChloroClick(k); });
        connect(EditChloro[size_t(k)], &QLineEdit::editingFinished, this, [this, k] { EditChloroExit(k); });
    }

    // currentRowChanged fires for selections the code makes as well; while m_selecting is set,
    // those do not reach TerrainListClick.
    connect(TerrainList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_selecting) TerrainListClick();
    });
    o4::SelectionFollowsCurrent(TerrainList);
    // Whichever of these four edits changed, the slot copies the name edit's text to the current
    // list line.
    for (TDBEdit* e : {DBEditSurfaceName, DBEditTextureSource, DBEditModelSourceFile, DBEditChloroSource})
        connect(e, &QLineEdit::textChanged, this, &TFo3Layers::DBEditSurfaceNameChange);
    connect(NewButton, &QPushButton::clicked, this, &TFo3Layers::NewButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TFo3Layers::DeleteButtonClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TFo3Layers::ButtonCloseClick);
    connect(ButtonClearVectors, &QPushButton::clicked, this, &TFo3Layers::ButtonClearVectorsClick);
    connect(PreviewEcologyButton, &QPushButton::clicked, this, &TFo3Layers::PreviewEcologyButtonClick);
    connect(FileButton, &QPushButton::clicked, this, &TFo3Layers::FileButtonClick);
    connect(ChloroFileButton, &QPushButton::clicked, this, &TFo3Layers::FileButtonClick);
    connect(ModelFileButton, &QPushButton::clicked, this, &TFo3Layers::ModelFileButtonClick);
    connect(ModelPathButton, &QPushButton::clicked, this, &TFo3Layers::ModelPathButtonClick);
    connect(SetOverlayDirButton, &QPushButton::clicked, this, &TFo3Layers::SetOverlayDirButtonClick);
    connect(PrimaryColorButton, &THemisphereButton::OnClick, this, &TFo3Layers::PrimaryColorButtonClick);
    connect(SecondaryColorButton, &THemisphereButton::OnClick, this, &TFo3Layers::SecondaryColorButtonClick);
    connect(LandscapeButtonColor, &THemisphereButton::OnClick, this, &TFo3Layers::LandscapeButtonColorClick);
}

// Re-binds only when the main window's terrain source differs from the one last bound, then points
// every data link at it and every plant picker's list at the vegetation source.
void TFo3Layers::AttachData() {
    TFO4Main* m = TFO4Main::Instance();
    if (!m || !m->dsTerrain || m_terrain == m->dsTerrain) return;
    m_terrain = m->dsTerrain;
    for (o4::TFieldDataLink* l : o4::DataLinks(this)) l->SetDataSource(m_terrain);
    for (TDBLookupComboBox* c : findChildren<TDBLookupComboBox*>()) c->SetListSource(m->dsVegetation);
}

// Uses the shared terrain type dialog when one exists; otherwise makes one owned by this form on
// first need and keeps it.
TTerrainTypeDlg* TFo3Layers::TerrainTypeDlg() {
    if (TTerrainTypeDlg* d = TTerrainTypeDlg::Instance()) return d;
    if (!m_ownTypeDlg) m_ownTypeDlg = std::make_unique<TTerrainTypeDlg>(this);
    return m_ownTypeDlg.get();
}

// FormShow runs after the base class has shown the window, then focus goes to the layer list.
void TFo3Layers::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
    o4::FocusFirst(TerrainList);
}

// LayerIDs starts with a single 0 entry, and every tab is hidden until a layer has been read.
void TFo3Layers::FormCreate() {
    try {
        LayerIDs.assign(1, 0);
        HidePages();
    } catch (const std::exception& e) {
        o4::ReportError("E1093", "TFo3Layers.FormCreate", ErrorText(e));
    }
}

void TFo3Layers::FormShow() {
    o4ui::TUserAction action(this);
    // Binds again in case the terrain source appeared after construction.
    AttachData();
    // Plants may have come or gone since the form was last shown.
    for (TDBLookupComboBox* c : findChildren<TDBLookupComboBox*>()) c->FillList();
    RefreshControls();
}

// Selects a line without running TerrainListClick; callers that want the row made current call it
// themselves.
void TFo3Layers::SelectLine(int line) {
    m_selecting = true;
    TerrainList->setCurrentRow(line);
    m_selecting = false;
}

// A full read that does not keep the current line; activation keeps it through ReadLayers(true).
void TFo3Layers::RefreshControls() { ReadLayers(false); }

// ReadRecordList fills the list and LayerIDs from the terrain table's intLayerID and strLayerName
// columns. HighestLayerID is set to -1 before the call, so a throw leaves -1 rather than the value
// of an earlier read. ForceLimitedRedraw runs even after a failure, so the pages and colours
// always match the cursor.
void TFo3Layers::ReadLayers(bool keepCurrent) {
    try {
        HighestLayerID = -1;
        HighestLayerID = o4::ReadRecordList(
            *Main().ffTblTerrain, TerrainList, "intLayerID", "strLayerName", LayerIDs, m_selecting, keepCurrent,
            "E1094", "TFo3Layers.RefreshControls",
            QStringLiteral("The terrain layers could not be read from the database; the list shows them as they "
                           "were last read."),
            this);
        if (TerrainList->count() > 0) UpdateLayer();
    } catch (const std::exception& e) {
        o4::ReportError("E1094", "TFo3Layers.RefreshControls", ErrorText(e));
    }
    ForceLimitedRedraw();
}

// On each change event ReadAgainOnActivation is handed the event, the terrain table and a re-read
// that keeps the current line.
void TFo3Layers::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (TFO4Main* m = TFO4Main::Instance())
        o4::ReadAgainOnActivation(e, this, m->ffTblTerrain.get(), m_selecting, [this] { ReadLayers(true); });
}

// A hidden tab is also disabled: the tab bar's arrow keys and wheel skip
// disabled tabs only, and a disabled page takes no edits.
void TFo3Layers::ShowPage(int page) {
    // Enables as well as shows the tab, undoing both steps of HidePages.
    LayerPageControl->setTabEnabled(page, true);
    LayerPageControl->setTabVisible(page, true);
}

// Hides and disables every tab; ShowPage then brings back only the ones wanted.
void TFo3Layers::HidePages() {
    for (int i = 0; i < LayerPageControl->count(); ++i) {
        LayerPageControl->setTabVisible(i, false);
        LayerPageControl->setTabEnabled(i, false);
    }
}

// Hides every tab, then shows the pages of the current row's type and makes the first of them
// current: type 5 shows Surface and Urban with Surface on top. With no table or no row the whole
// tab control is hidden.
void TFo3Layers::UpdateLayer() {
    try {
        HidePages();
        o4db::TffTable& t = *Main().ffTblTerrain;
        // Without a layer no page shows: with every tab hidden the control would still show one.
        const bool row = t.Active() && !t.IsEmpty();
        LayerPageControl->setVisible(row);
        if (!row) return;
        const std::vector<int> pages = PagesOfType(t.FieldByName("intLayerType").AsInteger());
        for (int p : pages) ShowPage(p);
        LayerPageControl->setCurrentIndex(pages.front());
    } catch (const std::exception& e) {
        o4::ReportError("E1096", "TFo3Layers.UpdateLayer", ErrorText(e));
    }
}

// Sets the three colour buttons from the current row, or grey 0x808080 when there is none. Every
// class slot is first reset to white, empty text and "-1", so slots past the layer's last class
// show as unused and their handlers write nothing. Then the first eight classes of the row's TID
// and intLayerID are loaded, in colour order.
void TFo3Layers::ForceLimitedRedraw() {
    try {
        UpdateLayer();
        o4db::TffTable& t = *Main().ffTblTerrain;
        const bool row = t.Active() && !t.IsEmpty();
        PrimaryColorButton->SetFaceColor(row ? uint32_t(t.FieldByName("lngPrimaryColor").AsInteger()) : 0x808080);
        SecondaryColorButton->SetFaceColor(row ? uint32_t(t.FieldByName("lngSecondaryColor").AsInteger()) : 0x808080);
        LandscapeButtonColor->SetFaceColor(row ? uint32_t(t.FieldByName("lngLandscapeColor").AsInteger()) : 0x808080);
        for (int k = 0; k < 8; ++k) {
            HemisphereChloro[size_t(k)]->SetFaceColor(0xFFFFFF);
            EditChloro[size_t(k)]->clear();
            ESBPosEditChloro[size_t(k)]->setText("-1");
        }
        if (!row) return;
        TffQuery& q = *ffQryChloroLayers;
        q.Close();
        q.ParamByName("varTID").SetAsInteger(t.FieldByName("TID").AsInteger());
        q.ParamByName("varLayerID").SetAsInteger(t.FieldByName("intLayerID").AsInteger());
        q.Open();
        // Stops at the end of the classes or at the eighth slot, whichever comes first; further
        // rows are not shown.
        for (int k = 0; !q.Eof() && k < 8; q.Next(), ++k) {
            HemisphereChloro[size_t(k)]->SetFaceColor(uint32_t(q.FieldByName("lngChloroColor").AsInteger()));
            EditChloro[size_t(k)]->setText(q.FieldByName("strChloroText").AsString());
            ESBPosEditChloro[size_t(k)]->setText(QString::number(q.FieldByName("intChloroID").AsInteger()));
        }
        q.Close();
    } catch (const std::exception& e) {
        o4::SayFailure("E1095", "TFo3Layers.ForceLimitedRedraw",
                       QStringLiteral("The classes of the layer could not be read from the database."), e, this);
    }
}

// MakeLineCurrent moves the terrain cursor to the layer id of the chosen line. When it fails and
// reports the layer gone from the database, the list is read again keeping the current line; after
// a thrown error the redraw still runs.
void TFo3Layers::TerrainListClick() {
    o4ui::TUserAction action(this);
    try {
        bool gone = false;
        if (!o4::MakeLineCurrent(*Main().ffTblTerrain, TerrainList, LayerIDs, "intLayerID", m_selecting, "layer",
                                 "E1099", "TFo3Layers.TerrainListClick", gone, this)) {
            if (gone) ReadLayers(true);
            return;
        }
    } catch (const std::exception& e) {
        o4::ReportError("E1099", "TFo3Layers.TerrainListClick", ErrorText(e));
    }
    ForceLimitedRedraw();
}

// Keeps the list line in step with the name as it is typed, before the row is posted.
void TFo3Layers::DBEditSurfaceNameChange() {
    try {
        if (QListWidgetItem* item = TerrainList->currentItem()) item->setText(DBEditSurfaceName->text());
    } catch (const std::exception& e) {
        o4::ReportError("E1101", "TFo3Layers.DBEditSurfaceNameChange", ErrorText(e));
    }
}

// Asks for a layer type, then appends a layer with the next id. The radio buttons map to type
// codes not in their order here: overlay is 2 and model is 3, and no button gives 6. If the last
// read gave HighestLayerID 7, the new layer gets id 8 and the name "New Layer 8".
void TFo3Layers::NewButtonClick() {
    o4db::TffTable* t = nullptr;
    try {
        TTerrainTypeDlg* dlg = TerrainTypeDlg();
        if (o4ui::ExecDialog(*dlg) != QDialog::Accepted) return;
        TFO4Main& m = Main();
        t = m.ffTblTerrain.get();
        int type = 0;
        if (dlg->BasicRadioButton->isChecked()) type = 0;
        else if (dlg->EcologyRadioButton->isChecked()) type = 1;
        else if (dlg->ModelRadioButton->isChecked()) type = 3;
        else if (dlg->OverlayRadioButton->isChecked()) type = 2;
        else if (dlg->ChloroRadioButton->isChecked()) type = 9;
        else if (dlg->VegetationRadioButton->isChecked()) type = 4;
        else if (dlg->UrbanRadioButton->isChecked()) type = 5;
        else if (dlg->PhotoRadioButton->isChecked()) type = 7;
        else if (dlg->VideoRadioButton->isChecked()) type = 8;
        const int id = HighestLayerID + 1;
        // The layer row and its classes are written together or not at all.
        o4db::InTransaction([&] {
            t->Append();
            t->FieldByName("TID").SetAsInteger(m.CurrentTID);
            t->FieldByName("strLayerName").SetAsString(QStringLiteral("New Layer %1").arg(id));
            t->FieldByName("intLayerID").SetAsInteger(id);
            t->FieldByName("boolShowLayer").SetAsBoolean(true);
            t->FieldByName("boolDrawLayer").SetAsBoolean(true);
            t->FieldByName("intLayerType").SetAsInteger(type);
            // The database's 0 lies below the marker size field's range.
            t->FieldByName("intHitSize").SetAsInteger(o4::DefaultHitSize);
            // Model layers start with an H/W ratio of 0.25, and overlay layers cover all terrain.
            if (type == 3) t->FieldByName("dblModelWidthRatio").SetAsFloat(0.25);
            if (type == 2) t->FieldByName("boolTextureAllTerrain").SetAsBoolean(true);
            t->Post();
            // A chloropleth layer gets eight blank classes, colour 0 and empty text, one for each
            // slot of the page.
            if (type == 9)
                for (int k = 0; k < 8; ++k) {
                    TffQuery& q = *ffQryChloroUpdate;
                    q.SetSQL("insert into tblTerrainLayerChloro (TID, intLayerID, lngChloroColor, strChloroText) values (");
                    q.AppendId(m.CurrentTID);
                    q.SetSQL(q.SQL() + ", ");
                    q.AppendId(id);
                    q.SetSQL(q.SQL() + ", 0, '')");
                    q.ExecSQL();
                }
        });
    } catch (const std::exception& e) {
        // t is still null if the failure came before the table was reached, such as while the type
        // dialog was open.
        o4::CancelIfEditing(t);
        o4::SayFailure("E1097", "TFo3Layers.NewButtonClick", "The new layer could not be created; nothing was added.",
                       e, this);
        RefreshControls(); // the list and the cursor drop a row the database took back
        return;
    }
    // The list is read again, then its last line is selected and made current; SelectLine
    // suppresses the signal, so TerrainListClick is called once here.
    RefreshControls();
    if (TerrainList->count() > 0) {
        SelectLine(TerrainList->count() - 1);
        TerrainListClick();
    }
}

// Deletes the layer's polygon vertices, then its polygons, and with withClasses also its
// chloropleth classes, using the main window's shared delete query. Callers wrap it in a
// transaction so that a failure part-way keeps every table.
void TFo3Layers::DeleteLayerObjects(int tid, int layerID, bool withClasses) {
    TffQuery& q = *Main().ffQryDelete;
    QStringList tables = {"tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon"};
    if (withClasses) tables << "tblTerrainLayerChloro";
    for (const QString& table : tables) {
        q.Close();
        q.SetSQL(QStringLiteral("delete from %1 where TID = ").arg(table));
        q.AppendId(tid);
        q.SetSQL(q.SQL() + " and intLayerID = ");
        q.AppendId(layerID);
        q.ExecSQL();
    }
}

// Counts the rows of a table that belong to one layer of one project.
int TFo3Layers::LayerRows(const char* table, int tid, int layerID) {
    TffQuery q(QStringLiteral("select count(*) from %1 where TID = :varTID and intLayerID = :varLayerID")
                   .arg(QLatin1String(table)));
    q.ParamByName("varTID").SetAsInteger(tid);
    q.ParamByName("varLayerID").SetAsInteger(layerID);
    q.Open();
    return q.Fields(0).AsInteger();
}

// Counts polygons and classes, not vertices. With 3 polygons and 1 class it asks "Delete the layer
// "X" with its 3 vector objects and 1 chloropleth class?"; with none of either it returns true
// without asking.
bool TFo3Layers::ConfirmLayerDelete(const QString& name, int tid, int layerID) {
    const int objects = LayerRows("tblTerrainLayerPolygon", tid, layerID);
    const int classes = LayerRows("tblTerrainLayerChloro", tid, layerID);
    if (objects == 0 && classes == 0) return true;
    QStringList parts;
    if (objects > 0) parts << (objects == 1 ? QStringLiteral("1 vector object")
                                            : QStringLiteral("%1 vector objects").arg(objects));
    if (classes > 0) parts << (classes == 1 ? QStringLiteral("1 chloropleth class")
                                            : QStringLiteral("%1 chloropleth classes").arg(classes));
    return o4ui::MessageDlg(QStringLiteral("Delete the layer \"%1\" with its %2?").arg(name, parts.join(" and ")),
                            o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, o4ui::mbNo, this) == o4ui::mrYes;
}

// The name is read before the transaction so the failure message can name the layer.
void TFo3Layers::DeleteButtonClick() {
    o4ui::TUserAction action(this);
    QString name;
    try {
        o4db::TffTable& t = *Main().ffTblTerrain;
        if (t.Active() && !t.IsEmpty()) {
            const int tid = t.FieldByName("TID").AsInteger();
            const int id = t.FieldByName("intLayerID").AsInteger();
            name = t.FieldByName("strLayerName").AsString();
            // What goes with the layer is asked about first; a layer that
            // holds nothing goes at once.
            if (!ConfirmLayerDelete(t.FieldByName("strLayerName").AsString(), tid, id)) return;
            // The layer's objects and classes go with it: a later layer that
            // takes the same id must not inherit them.
            o4db::InTransaction([&] {
                DeleteLayerObjects(tid, id, true);
                t.Edit();
                t.Delete();
            });
        }
        // The list read again first: its line of the deleted layer is gone. It then starts on its first layer.
        RefreshControls();
    } catch (const std::exception& e) {
        o4::SayFailure("E1098", "TFo3Layers.DeleteButtonClick",
                       QStringLiteral("The layer \"%1\" could not be deleted; it is kept as it was.").arg(name), e, this);
    }
}

// The picked colour shows on the button at once, but it is stored only when the slot holds a class
// id; on a slot holding "-1" the colour lasts until the next redraw. A failed write puts back the
// colour the button had before.
void TFo3Layers::HemisphereChloroClick(int slot) {
    if (slot < 0 || slot >= 8) return;
    THemisphereButton* b = HemisphereChloro[size_t(slot)];
    const uint32_t before = b->FaceColor();
    try {
        const std::optional<uint32_t> c = o4ui::ColorDialog(b->FaceColor(), this);
        if (!c) return;
        b->SetFaceColor(*c);
        bool ok = false;
        const int chloroID = ESBPosEditChloro[size_t(slot)]->text().toInt(&ok);
        if (!ok || chloroID < 0) return;
        TffQuery& q = *ffQryChloroUpdate;
        q.SetSQL("update tblTerrainLayerChloro set lngChloroColor = ");
        q.AppendId(int(*c));
        q.SetSQL(q.SQL() + " where intChloroID = ");
        q.AppendId(chloroID);
        q.ExecSQL();
    } catch (const std::exception& e) {
        b->SetFaceColor(before);
        o4::SayFailure("E1188", "TFo3Layers.HemisphereChloroClick",
                       QStringLiteral("The colour of the class could not be stored."), e, this);
    }
}

// Runs when editing of a slot's text finishes and saves it through the parameterised update, with
// the same class-id check as the colour handler.
void TFo3Layers::EditChloroExit(int slot) {
    try {
        if (slot < 0 || slot >= 8) return;
        bool ok = false;
        const int chloroID = ESBPosEditChloro[size_t(slot)]->text().toInt(&ok);
        if (!ok || chloroID < 0) return;
        TffQuery& q = *ffQryUpdateText;
        q.ParamByName("varChloroText").SetAsString(EditChloro[size_t(slot)]->text());
        q.ParamByName("varChloroID").SetAsInteger(chloroID);
        q.ExecSQL();
    } catch (const std::exception& e) {
        o4::SayFailure("E1189", "TFo3Layers.EditChloroExit",
                       QStringLiteral("The text of the class could not be saved. ") + o4::KeptChangeText(), e, this);
    }
}

// Shared by the three row colour buttons; each passes its colour column with the error code and
// place used in reports.
void TFo3Layers::ColorButtonClick(THemisphereButton* button, const char* column, const char* code, const char* place) {
    try {
        o4::StorePickedColour(button, Main().ffTblTerrain.get(), column, code, place, this);
    } catch (const std::exception& e) {
        o4::ReportError(code, place, ErrorText(e));
    }
}

void TFo3Layers::PrimaryColorButtonClick() {
    ColorButtonClick(PrimaryColorButton, "lngPrimaryColor", "E1102", "TFo3Layers.PrimaryColorButtonClick");
}
void TFo3Layers::SecondaryColorButtonClick() {
    ColorButtonClick(SecondaryColorButton, "lngSecondaryColor", "E1103", "TFo3Layers.SecondaryColorButtonClick");
}
void TFo3Layers::LandscapeButtonColorClick() {
    ColorButtonClick(LandscapeButtonColor, "lngLandscapeColor", "E1104", "TFo3Layers.LandscapeButtonColorClick");
}

namespace {
// The preferences dialog of the project's folders, created at start-up.
QDialog* PathDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "TFPathDlg") return d;
    return nullptr;
}

void ShowPathDialog(const char* code, const char* place) {
    try {
        QDialog* d = PathDialog();
        if (!d) return;
        // Accepting re-reads the main project row, so the folder columns that PickProjectFile
        // reads later are current.
        if (o4ui::ExecDialog(*d) == QDialog::Accepted) Main().ffTblMain->Refresh();
    } catch (const std::exception& e) {
        o4::SayFailure(code, place, QStringLiteral("The project's folders could not be read again from the database."),
                       e, nullptr);
    }
}
} // namespace

void TFo3Layers::ModelPathButtonClick() { ShowPathDialog("E1105", "TFo3Layers.ModelPathButtonClick"); }
void TFo3Layers::SetOverlayDirButtonClick() { ShowPathDialog("E1106", "TFo3Layers.SetOverlayDirButtonClick"); }

// Re-reads the plants each time a picker opens, so plants added elsewhere appear; an inactive
// table is left alone.
void TFo3Layers::DBLookupComboBoxPlantDropDown() {
    try {
        o4db::TffTable& v = *Main().ffTblVegetation;
        if (v.Active()) v.Refresh();
    } catch (const std::exception& e) {
        o4::SayFailure("E1107", "TFo3Layers.DBLookupComboBoxPlantDropDown",
                       QStringLiteral("The plants could not be read from the database; the list shows them as they "
                                      "were last read."),
                       e, this);
    }
}

// The project folder comes from the given column of the main project row; the callers pass as
// refusal the message for a file outside that folder, and the picked file is stored in the given
// column of the current terrain row.
void TFo3Layers::PickProjectFile(const char* folderColumn, const char* column, const QString& filter,
                                 const QString& refusal, const char* code, const char* place) {
    try {
        TFO4Main& m = Main();
        o4::StorePickedFile(m.ffTblTerrain.get(), column, m.ffTblMain->FieldByName(folderColumn).AsString(), filter,
                            QString(), refusal, code, place, this);
    } catch (const std::exception& e) {
        o4::ReportError(code, place, ErrorText(e));
    }
}

void TFo3Layers::FileButtonClick() {
    // The filter lists description and pattern pairs, each part separated by '|'.
    PickProjectFile("strOverlayDir", "strTextureSource",
                    "All (*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
                    "GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
                    "Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|"
                    "Metafiles (*.wmf)|*.wmf",
                    "File is not in Overlay directory", "E1174", "TFo3Layers.FileButtonClick");
}

void TFo3Layers::ModelFileButtonClick() {
    PickProjectFile("strModelDir", "strModelSourceFile", "3D Studio Max (*.3ds) |*.3ds",
                    "Model file is not in Model directory", "E1175", "TFo3Layers.ModelFileButtonClick");
}

// Deletes the layer's polygons and vertices but keeps its classes and the layer row itself; an
// empty table or a "No" answer changes nothing.
void TFo3Layers::ButtonClearVectorsClick() {
    try {
        o4db::TffTable& t = *Main().ffTblTerrain;
        if (!t.Active() || t.IsEmpty()) return;
        if (o4ui::MessageDlg("This action will delete all vector objects in this layer.  Proceed?",
                             o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, o4ui::mbNo, this) != o4ui::mrYes)
            return;
        const int layerID = t.FieldByName("intLayerID").AsInteger();
        o4ui::TBusyCursor busy;
        // Vertices and their objects go together: a failure part-way keeps both.
        o4db::InTransaction([&] { DeleteLayerObjects(Main().CurrentTID, layerID, false); });
    } catch (const std::exception& e) {
        o4::SayFailure("E1190", "TFo3Layers.ButtonClearVectorsClick",
                       "The vector objects of this layer could not be deleted; nothing was changed.", e, this);
    }
}

// The window stays open when the pending row could not be posted.
void TFo3Layers::ButtonCloseClick() {
    TFO4Main* m = TFO4Main::Instance();
    o4db::TffTable* t = m ? m->ffTblTerrain.get() : nullptr;
    if (!o4::PostRowBeforeClose(t, "layer", "strLayerName", "E1100", "TFo3Layers.ButtonCloseClick", this)) return;
    done(o4ui::mrOk);
}

// --- Ecology preview ---------------------------------------------------------

void TFo3Layers::LoadEcologyGrid() {
    // Fills EcologyGrid, indexed [column][row], from the current grid row's header and height
    // blob. A header whose sizes are not allowed is reported and gives a 0 by 0 grid, which makes
    // the preview return at once. The height range starts from sentinels of plus and minus
    // 2147483647 and takes no null-height points, so a grid with no heights at all leaves the
    // minimum above the maximum.
    o4db::TffTable& g = *Main().ffTblGrid;
    const o4::TGridRowHeader head = o4::ReadGridRowHeader(g);
    const int32_t columns = head.Columns, rows = head.Rows;
    // A damaged row gives no preview rather than taking all memory.
    const bool allowed = head.SizesAllowed();
    if (!allowed)
        o4::ReportDataError("E1108", "TFo3Layers.LoadEcologyGrid", QString("%1 x %2 points").arg(columns).arg(rows),
                            o4::GridSizeUnreadableText(Main().ffTblMain->FieldByName("strName").AsString(), columns,
                                                       rows));
    EcologyColumns = allowed ? columns : 0;
    EcologyRows = allowed ? rows : 0;
    EcologySpacing = head.Spacing;
    EcologyGrid.assign(size_t(EcologyColumns), std::vector<TEcologyPoint>(size_t(EcologyRows)));
    EcologyMinHeight = 2147483647.0;
    EcologyMaxHeight = -2147483647.0;
    const QByteArray blob = g.FieldByName("blobLandscapeGrid").AsBytes();
    // The second callback pumps events as the decode goes on.
    o4::DecodeGridBlob(blob, EcologyColumns, EcologyRows,
        [this](int32_t c, int32_t r, double h, bool water) {
            TEcologyPoint& p = EcologyGrid[size_t(c)][size_t(r)];
            p.Height = h;
            p.Water = water ? 1 : 0;
            if (h == o4::GridBlobNullHeight) return; // no height: outside the altitude band
            if (h < EcologyMinHeight) EcologyMinHeight = h;
            if (h > EcologyMaxHeight) EcologyMaxHeight = h;
        },
        [](int32_t) { o4::TEventPump::Pump(); });
}

// Scales all coordinates by s, the mean side length over 500: 100 columns and 100 rows at spacing
// 30 give (3000 + 3000) / 2 / 500 = 6. Points are centred on the grid's middle and heights use the
// same scale. Neighbours past an edge are clamped onto the edge, so there one of the four
// triangles collapses. The normal is the average of the normals of the triangles formed with the
// up, right, down and left neighbours.
TVec3 TFo3Layers::GridPointNormal(int i, int j) const {
    const double s = (EcologyColumns * EcologySpacing + EcologyRows * EcologySpacing) / 2.0 / 500.0;
    auto at = [&](int a, int b) {
        a = std::clamp(a, 0, EcologyColumns - 1);
        b = std::clamp(b, 0, EcologyRows - 1);
        const double h = EcologyGrid[size_t(a)][size_t(b)].Height;
        return o4::MakeVec3(float((a - EcologyColumns / 2.0) * EcologySpacing / s), float(h / s),
                            float((b - EcologyRows / 2.0) * EcologySpacing / s));
    };
    const TVec3 C = at(i, j), U = at(i, j - 1), R = at(i + 1, j), D = at(i, j + 1), L = at(i - 1, j);
    return o4::AveragePoint4(o4::TriangleNormal(U, C, R), o4::TriangleNormal(R, C, D),
                             o4::TriangleNormal(D, C, L), o4::TriangleNormal(L, C, U));
}

// Paints the ecology mask into the preview picture: a pixel is green where its grid point falls
// inside all three bands, brighter nearer each target value.
void TFo3Layers::PreviewEcologyButtonClick() {
    o4ui::TUserAction action(this);
    LoadEcologyGrid();
    if (EcologyColumns <= 0 || EcologyRows <= 0) return;
    const int W = EcologyPicture.width(), H = EcologyPicture.height();
    // Maps a pixel to a grid index, capped at the last one: with a width of 128 and 100 columns,
    // pixel 126 gives round(98.4) = 98.
    auto index = [](int p, int size, int count) {
        return std::min(int(o4::Round(double(p) / size * count)), count - 1);
    };
    double ymin = 2147483647.0, ymax = -2147483647.0;
    // The first pass works out normals only for the grid points the pixels sample, and finds the
    // range of their Y components.
    for (int py = 1; py <= H - 2; ++py)
        for (int px = 1; px <= W - 2; ++px) {
            const int i = index(px, W, EcologyColumns), j = index(py, H, EcologyRows);
            TEcologyPoint& p = EcologyGrid[size_t(i)][size_t(j)];
            p.Normal = GridPointNormal(i, j);
            ymin = std::min(ymin, double(p.Normal.Y));
            ymax = std::max(ymax, double(p.Normal.Y));
        }
    // With heights 100 to 500, altitude 0.5 and tolerance 0.1, the target a is 300, ta is 40 and
    // the band is 260 to 340.
    const double hmin = EcologyMinHeight, hmax = EcologyMaxHeight;
    const double a = hmin + DBSpinEditEcologyAltitude->value() * (hmax - hmin);
    const double ta = DBSpinEditEcologyAltitudeTolerance->value() * (hmax - hmin);
    const double s = ymin + DBSpinEditEcologySlope->value() * (ymax - ymin);
    const double ts = DBSpinEditEcologySlopeTolerance->value() * (ymax - ymin);
    // Aspect 0 to 1 maps to a target of -1 to 1 for the normal's Z; the band is clipped to that
    // interval.
    const double q = (DBSpinEditEcologyAspect->value() - 0.5) * 2.0;
    const double qlo = std::max(-1.0, q - DBSpinEditEcologyAspectTolerance->value());
    const double qhi = std::min(1.0, q + DBSpinEditEcologyAspectTolerance->value());
    // Twice the tolerance divides the distance below; a zero tolerance becomes 0.01, avoiding a
    // division by zero.
    const double ra = ta * 2.0 == 0.0 ? 0.01 : ta * 2.0;
    const double rs = ts * 2.0 == 0.0 ? 0.01 : ts * 2.0;
    for (int py = 1; py <= H - 2; ++py)
        for (int px = 1; px <= W - 2; ++px) {
            const TEcologyPoint& p = EcologyGrid[size_t(index(px, W, EcologyColumns))][size_t(index(py, H, EcologyRows))];
            const double h = p.Height, ny = p.Normal.Y, nz = p.Normal.Z;
            int g = 0;
            // Points with no height never match, whatever band they fall in.
            if (h != o4::GridBlobNullHeight && a - ta <= h && h <= a + ta && s - ts <= ny && ny <= s + ts && qlo <= nz && nz <= qhi) {
                // Each factor falls from 1 at its target: with h = 280, a = 300 and ra = 80, fa is
                // 1 - (20 / 80)^2 = 0.9375. The aspect factor always divides by 2, the full width
                // of the aspect range.
                const double fa = 1.0 - ((a - h) / ra) * ((a - h) / ra);
                const double fs = 1.0 - ((s - ny) / rs) * ((s - ny) / rs);
                const double fq = 1.0 - ((q - nz) / 2.0) * ((q - nz) / 2.0);
                const double v = fq * fs * fa * 255.0;
                // The product of the three factors times 255 is clamped to 0 to 255 before it
                // becomes the green channel.
                g = v >= 255.0 ? 255 : v > 0.0 ? int(v) : 0;
            }
            EcologyPicture.setPixel(px, py, qRgb(0, g, 0));
        }
    EcologyImage->setPixmap(QPixmap::fromImage(EcologyPicture));
}
