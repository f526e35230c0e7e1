#pragma once
// The height-field editor window: its map and grid, the File and Edit menus
// (imports, exports, save), the tool bar, the map-definition read-outs, the
// status bar and the plugin menu.
#include "common/ColorRamp.h"
#include "common/FormBase.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/formats/HeightFiles.h"
#include "heightfield/map/DefNet.h"
#include "heightfield/plugins/PluginHost.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QListWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace o4 {

class TFGeorefencing;
class TFHelpGuide;
class TMapParametersDialog;

// One band of the side bar: a caption that expands and collapses its controls.
class TSideBand : public QWidget {
public:
    TSideBand(const QString& caption, QWidget* parent);
    QWidget* Body() const { return m_body; }
    bool Expanded() const;
    void SetExpanded(bool expanded); // also runs the band's Changed handler
    std::function<void(bool)> Changed;

private:
    QToolButton* m_header;
    QWidget* m_body;
};

// The height legend: the colours of the heights from the lowest (bottom) to the highest.
class TGradientBox : public QWidget {
public:
    explicit TGradientBox(QWidget* parent);
    std::function<const TColorRamp&()> Ramp;
    std::function<void(int)> Pointer; // mouse move or press at this y
    QSize sizeHint() const override { return {40, 100}; }
    // The colour of pixel row R (0 = bottom) of a legend Height pixels high, 0x00RRGGBB.
    static QRgb LegendColor(int r, int height, bool rgb, const TColorRamp& ramp);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class TFo3LandformMain : public QDialog, public IPluginTarget {
public:
    explicit TFo3LandformMain(QWidget* parent = nullptr);
    ~TFo3LandformMain() override;

    // Where the editor takes the project it works on each time it is shown
    // (the main window's current project).
    void SetProjectSource(std::function<int32_t()> source) { m_projectSource = std::move(source); }

    int32_t ProjectID = -1;
    TDefineNet* LandformMap = nullptr;
    QScrollArea* CanvasScrollBox = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[4] = {};
    QLineEdit* PointInfoEdit = nullptr;
    QLabel* MapSizeLabel = nullptr;
    QLabel* GridSizeLabel = nullptr;
    QLabel* GridSpacingLabel = nullptr;
    QPushButton* ButtonHelp = nullptr;
    int HelpPage = 0;
    TFHelpGuide* HelpGuide();
    void ButtonHelpClick();
    void HelpContentsClick();

    // Side bar.
    TSideBand* BandMapDefinition = nullptr;
    TSideBand* BandHeightDisplay = nullptr;
    TSideBand* BandLayers = nullptr;
    TSideBand* BandTracing = nullptr;
    TSideBand* BandMask = nullptr;
    TSideBand* BandZoom = nullptr;
    QSpinBox* MaxHeightSpin = nullptr;
    QSpinBox* MinHeightSpin = nullptr;
    TGradientBox* PaintBoxGradient = nullptr;
    QCheckBox* RGBCheck = nullptr;
    QCheckBox* ShowBackgroundCheck = nullptr;
    QCheckBox* ShowHeightsCheck = nullptr;
    QPushButton* SetBackgroundButton = nullptr;
    QSlider* AutoToleranceBar = nullptr;
    QSpinBox* DensityEdit = nullptr;
    QPushButton* DensityButton = nullptr;
    QRadioButton* RadioButtonDarken = nullptr;
    QRadioButton* RadioButtonLighten = nullptr;
    QSlider* TrackBarMaskDensity = nullptr;
    QSpinBox* SpinEditMaskSize = nullptr;
    QSlider* TrackBarZoom = nullptr;
    QLabel* ZoomImage = nullptr;
    bool MagnifierOn = false;
    int MagnifierZoom = 60; // 100 - track bar position + 10
    void UpdateGradientHint(int y);
    void RGBCheckClick();
    void ShowBackgroundClick();
    void ShowHeightsClick();
    void SetBackgroundClick();
    void UpdateMagnifier();
    // The height range shown by the spins follows the grid's.
    void ShowHeightRange();

    // Popup menus of the selected object (message 2034).
    QMenu* SelectPolyPopupMenu = nullptr;
    QMenu* SelectModelPopupMenu = nullptr;
    QMenu* SelectLinePopupMenu = nullptr;
    QMenu* SelectFilePopupMenu = nullptr;
    void ChoosePopupMenu(int64_t wParam);
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* PluginsMenu = nullptr;
    QAction* SaveMenuItem = nullptr;
    QAction* UndoMenuItem = nullptr;
    QAction* ZoomInButton = nullptr;
    QAction* ZoomOutButton = nullptr;
    QAction* SpotToolButton = nullptr;
    QAction* DefHeightToolButton = nullptr;
    QAction* ContourToolButton = nullptr;
    QAction* AutoToolButton = nullptr;
    QAction* LevelToolButton = nullptr;
    QAction* ToolButtonMask = nullptr;
    QAction* FloodToolButton = nullptr;
    QAction* InterToolButton = nullptr;
    QAction* SelectToolButton = nullptr;
    QAction* TerrainToolButton = nullptr;
    QAction* LineToolButton = nullptr;
    QAction* ActorToolButton = nullptr;
    QAction* FileToolButton = nullptr;
    // Positions 0 to 2 of the layer list are "Heights", "Background" and "Water";
    // entry i of LayerIDs is the layer shown at position i.
    QListWidget* PieListLayers = nullptr;
    QComboBox* LayersComboBox = nullptr;
    std::vector<int32_t> LayerIDs;
    void RebuildLayerLists();
    void PieListLayersClick();
    void LayersComboBoxChange(int index);
    void EnableHeightTools(bool heights);
    TGridRowSettings GridSettings;
    int LastProgress = -1;
    // Whether the first click on the contour or mask tool still shows its hint.
    bool ContourHint = true;
    bool MaskHint = true;

    THeightGrid& Grid();

    // Grid routines.
    bool CreateNewGrid(int32_t columns, int32_t rows, double spacingX, double spacingY);
    bool SetGridSize(int32_t columns, int32_t rows);
    void SetAllHeights(double value);
    void DisplayGridInfo();
    void ForceRedraw();
    void SetStatusText(const QString& text);
    void SetStatusDetail(const QString& text);
    void UpdatePolygonProgress(int percent);
    void SetProjectName();
    // strName of the project's tblMain row; the name read last when the row
    // cannot be read now, empty when none was read.
    QString ProjectName() const;

    // Showing: the project's grid is loaded; closing saves it.
    void FormShow();
    bool SaveMenuItemClick(); // true when the grid was saved
    void NewMenuItemClick();
    // The values reach the project's grid row with the next save.
    void GeoreferencingMenuItemClick();
    std::function<void(TFGeorefencing&)> GeoreferencingPreset;
    // Tests fill the map dialog before it is answered.
    std::function<void(TMapParametersDialog&)> NewMapPreset;
    void ImportMenuItemClick();
    void ExportMenuItemClick();
    // One import or export by its filter index (1-based, as the pickers count).
    void ImportFile(int filterIndex, const QString& fileName);
    void ExportFile(int filterIndex, const QString& fileName);
    void UndoMenuItemClick();
    void RemoveWaterMenuItemClick();
    void ClearAllMenuItemClick();
    void ClearProjectMenuItemClick();
    // Whether the grid differs from what was last loaded from or saved to the project.
    bool GridChanged() const;

    // The status bar's side of the imports and exports (progress and the two status panels).
    IHeightFileReport& StatusReport();

    // Vistapro DEM through the heightio library.
    bool ImportVistaDEM(const QString& fileName);
    bool ExportVista(const QString& fileName);

    void WndProc(TMessage& message);
    void UpdatePositionStats(int64_t wParam);
    void UpdateHeightGridProgress(int64_t wParam);

    // The Import and Export dialogs' filters ("Description|*.ext|..."), whose
    // 1-based entry index chooses the routine.
    static QString ImportFilterText();
    static QString ExportFilterText();
    static QString DisplayMapSize(double spacingX, double spacingY, double pointsX, double pointsY);

    // The plugin callbacks' view of the editor.
    THeightGrid& PluginGrid() override;
    double& PluginVerticalScale() override;
    int32_t PluginProjectID() const override;
    int32_t PluginCurrentLayerID() const override;
    void PluginVectorsChanged() override;
    void PluginHeightsChanged() override;
    bool PluginCreateNewGrid(int32_t columns, int32_t rows, double spacingX, double spacingY) override;
    TPluginHost& Plugins() { return *m_plugins; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class TStatusReport;
    QAction* AddTool(QToolBar* bar, QActionGroup* group, const QString& hint, TEditTool tool,
                     const QString& helpCaption = QString(), int helpPage = -1);
    void FinishImport();
    // Shows the messages of an import or export; Type is the file type an import read the file as.
    void ShowFileResult(const THeightFileResult& result, const QString& type);
    void ShowToolHint(bool& pending, const char* name, const QString& text);

    std::function<int32_t()> m_projectSource;
    std::unique_ptr<TStatusReport> m_report;
    std::unique_ptr<TPluginHost> m_plugins;
    // Returns the width the side bar needs with every band expanded.
    int BuildSideBar(QWidget* side);
    void BuildPopupMenus();
    uint64_t GridFingerprint() const;
    bool m_shown = false; // a project was loaded: closing offers to save it
    uint64_t m_savedFingerprint = 0;
    // The project's grid row could not be read at the last load: the grid
    // shown is not the stored one, so a save asks before writing over it.
    bool m_storedGridUnread = false;
    // The last load failed: no grid is shown and none is saved until a load succeeds.
    bool m_loadFailed = false;
    mutable std::pair<int32_t, QString> m_projectName{-1, QString()};
    TFHelpGuide* m_helpGuide = nullptr;
    TFormRegistration m_registration;
};

} // namespace o4

using o4::TFo3LandformMain;
