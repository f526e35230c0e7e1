#pragma once
// The main window, which is also the program's data module: it owns the route
// to the project database, every shared table and query, and the id of the
// loaded project.
#include "common/FormBase.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace o4db {
class TDataSet;
class TffTable;
class TffQuery;
class TffDatabase;
} // namespace o4db

namespace o4 {
struct TVec3;
class TDefineNet;
class TPanelGeo3D;
} // namespace o4
using o4::TDefineNet;
using o4::TPanelGeo3D;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTimer;
class QPainter;
class TPaintBox;
class TFO4Tips;
namespace o4nav {
struct TNavigatorGeometry;
}

// One overlay picture: an overlay layer that covers all terrain.
struct TOverlayItem {
    int LayerID = -1;
    QString LayerName;
    QString TextureSource; // bare name in the project's overlay folder
};
// One class of a chloropleth layer: the picture colour that marks it and its text.
struct TChloroArea {
    uint32_t Color = 0; // 0x00BBGGRR
    QString Text;
};
struct TChloroItem {
    int LayerID = -1;
    QString LayerName;
    QString SourceFile;
    std::vector<TChloroArea> Areas;
};

class TFO4Main : public QWidget {
    Q_OBJECT
public:
    // Args are the command line without the program name.
    explicit TFO4Main(const QStringList& args, QWidget* parent = nullptr);
    ~TFO4Main() override;

    // The one main window (null before it is created and after it is freed).
    static TFO4Main* Instance();

    // Fields of the loaded project and of the window's state.
    int CurrentTID = -1;
    bool ProjectPending = true;
    std::vector<TOverlayItem> OverlayList;
    std::vector<TChloroItem> ChloroList;
    int LastOverlay2DID = -2;
    int LastOverlay3DID = -1;
    int LastChloroID = -1;
    int CurrentChloroLayerID = -1;
    QString ChloroPrefix;
    QPoint MapScrollOffset{0, 0};
    QImage NavigatorBitmap;
    QRect NavigatorRect;
    QPoint NavigatorGrab{0, 0};
    bool NavigatorDragging = false;
    QPoint CameraCrossPos{-10, -10};

    bool NoShaders = false;       // -n on the command line, or no usable shader archive
    bool Use3DSTextured = false;  // the registry value of this start
    bool DatabaseFailed = false;  // tblMain could not be opened: the program ends
    QStringList ExtractedShaderFiles;
    QString ShaderArchiveError; // why an archive that is there could not be extracted; shown at the first show

    // Loads the current tblMain row into the map and the view; Overlay2D is
    // the preferred 2-D overlay layer id, -1 for none.
    void LoadProject(int Overlay2D);
    // A load that stopped on a failure: logged and said, with the cause.
    void SayLoadFailure(const std::exception& e, const char* code = "E1050", const char* place = "TFO4Main.LoadProject");
    // A new grid in MainMap: every point without height; false on failure.
    bool CreateNewGrid(int PointsX, int PointsY, double SpacingX, double SpacingY);
    bool SetGridSize(int PointsX, int PointsY);
    void SetProgress(int Percent);
    void LoadGridToMap();
    void LoadGridToView();
    void LoadModelPlacements();

    // Map and view coordination.
    void UpdatePointerInfo(const o4::TMessage& m);
    void SyncViewFromMap();
    void SyncMapFromView();
    void UpdateCameraReadouts();
    // Six-character read-out of a map coordinate ("  0056", "-00005").
    static QString CoordinateText(double value);
    // Camera direction read-out ("090.0" and the degree sign).
    static QString DirectionText(const o4::TVec3& eye, const o4::TVec3& target);
    // The render dialog's InitializeProject, called once the project is loaded.
    std::function<void()> OnInitializeRenderer;
    void ForceRedraw();
    // While one is alive, ForceRedraw keeps the map's size and settings up to
    // date but leaves the drawing to the last hold's end, which draws once if
    // anything asked: a reload draws the map once, not at each of its steps.
    class TRedrawHold {
    public:
        explicit TRedrawHold(TFO4Main& Main);
        ~TRedrawHold();
        TRedrawHold(const TRedrawHold&) = delete;
        TRedrawHold& operator=(const TRedrawHold&) = delete;
    private:
        TFO4Main& m_main;
    };
    int MapRedraws = 0; // full redraws of the map so far

    // tblMain events of the project store: a new project's defaults and id,
    // and the removal of a deleted project's rows from every table (o4mainprojectevents.cpp).
    void ffTblMainNewRecord(o4db::TDataSet& DataSet);
    void ffTblMainAfterInsert(o4db::TDataSet& DataSet);
    void ffTblMainBeforeDelete(o4db::TDataSet& DataSet);
    void ffTblMainAfterScroll(o4db::TDataSet& DataSet);

    // The database components, all on alias Orovale2 in the one session.
    // ffDatabase only reaches that session; it is never opened.
    o4db::TffDatabase* ffDatabase = nullptr;
    std::unique_ptr<o4db::TffTable> ffTblMain, ffTblSurfaceSet, ffTblVegetation, ffTblWater, ffTblGrid,
        ffTblFractal, ffTblFractalLayer, ffTblCloud, ffTblAtmosphere, ffTblTerrain, ffTblTerrainLayers,
        ffTblTerrainLayerPolygon, ffTblSnapshot, ffTblComments;
    std::unique_ptr<o4db::TffQuery> ffQryMaxTID, ffQryDelete, ffQryUpdate, ffQryOverlays, ffQryChloro,
        ffQryChloroData, ffQryTerrainObjects, ffQryTerrainLayers, ffQryTerrainLayer, ffQryLayerInfo,
        ffQryModels, ffQryAtmosphere;
    // Data sources: the dataset each one shows.
    o4db::TDataSet *dsMain = nullptr, *dsSurfaceSet = nullptr, *dsVegetation = nullptr, *dsWater = nullptr,
                   *dsFractal = nullptr, *dsFractalLayer = nullptr, *dsCloud = nullptr, *dsAtmosphere = nullptr,
                   *dsTerrain = nullptr, *dsTerrainLayers = nullptr, *dsTerrainLayerPolygon = nullptr,
                   *dsSnapshot = nullptr, *dsComments = nullptr;

    TDefineNet* MainMap = nullptr;   // owned by the window, in CanvasScrollBox
    TPanelGeo3D* MainView = nullptr; // owned by the window, in Panel3D

    // Controls.
    QGroupBox* GroupBox2DView;
    QScrollArea* CanvasScrollBox;
    QLabel* LabelGridReference;
    QLabel* FeedbackLabel2D;
    QLabel* LabelHeight;
    QLabel* HeightLabel2D;
    QComboBox* JvComboBoxChloro;
    QLabel* LabelChloro;
    QComboBox* JvComboBox2DOverlay;
    QGroupBox* GroupBox3DView;
    QWidget* Panel3D;
    QComboBox* JvComboBox3DOverlay;
    QCheckBox* CheckBoxUseSurfaceColors;
    QGroupBox* GroupBoxControls;
    TPaintBox* PaintBoxNavigator;
    QPushButton* JvHTButtonHeightEditor;
    QPushButton* JvHTButtonLayersEditor;
    QPushButton* JvHTButtonProjectEditor;
    QPushButton* JvHTButtonVegetationEditor;
    QSlider* JvTrackBarZoom;
    QCheckBox* JvCheckBoxHeights;
    QCheckBox* JvCBShowGrid;
    QCheckBox* JvCheckBoxCamera;
    QCheckBox* JvCheckBoxRuler;
    QPushButton* ButtonUseCamera;
    QPushButton* ButtonUseRuler;
    QGroupBox* GroupBoxLayers;
    QTreeWidget* PBCheckListBoxObjects; // column 0: draw flag, column 1: proximity (model layers)
    static constexpr int LayerIdRole = Qt::UserRole;
    static constexpr int LayerOrderRole = Qt::UserRole + 1;
    QSpinBox* SpinEditViewingAngle;
    QLabel* LabelDirection;
    QLabel* FeedbackLabel3D;
    QLabel* LabelPos;
    QLabel* FeedbackLabelPos;
    QPushButton* ButtonReset;
    QPushButton* ButtonTakePhoto;
    QPushButton* JvHTBAbout;
    QPushButton* JvHTBHelp;
    QPushButton* JvHTBForum;
    QProgressBar* ProgressBar;

public slots:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void EnsureRegistryKey();
    void JvCheckBoxHeightsClick();
    void JvComboBox2DOverlayChange();
    void JvComboBoxChloroChange();
    void FormActivate();
    void JvHTBResetClick();
    void JvHTBTakePhotoClick();
    void ESBIntSpinEditPerspectiveChange();
    void CheckBoxVertexColoursClick();
    void JvHTButtonProjectEditorClick();
    void JvHTButtonLayersEditorClick();
    void JvHTButtonVegetationEditorClick();
    void JvHTButtonHeightEditorClick();
    void JvHTBHelpClick();
    void JvHTBForumClick();
    void JvHTBAboutClick();

    // ---- Navigator, zoom, map tools, 3-D overlay, navigation images, tips (o4mainnav.cpp) ----
public:
    TPaintBox* JvImageControllerAlt = nullptr;
    TPaintBox* JvImageControllerMiddle = nullptr;
    TPaintBox* JvImageControllerCtrl = nullptr;
    QTimer* TimerController = nullptr;
    TFO4Tips* JvTipOfDay = nullptr;
    QWidget* PanelControl = nullptr;
    QWidget* NoOpenGLPlaceholder = nullptr; // in Panel3D where no OpenGL context can be made
    // The held navigation image.
    bool ControllerHeld = false;
    QPoint ControllerPoint{0, 0}, ControllerStep{0, 0};
    uint32_t ControllerShift = 0;
    int ControllerKey = 0; // the key that holds it, 0 when the mouse does or nothing

    o4nav::TNavigatorGeometry NavigatorGeometry() const;
    void DrawNavigatorRect(bool Redraw);
    void DrawNavigatorCross(bool Redraw);
    // NavigatorBitmap shaded from the grid's heights, or the 2-D overlay picture stretched into it.
    void ShadeNavigatorBitmap();
    void StretchNavigatorBitmap(const QImage& Picture);
    void PaintBoxNavigatorPaint(QPainter& Canvas);
    void PaintBoxNavigatorMouseDown(QPoint At);
    void PaintBoxNavigatorMouseMove(QPoint At);
    void PaintBoxNavigatorMouseUp();
    void CanvasScrollBoxVerticalScroll();
    void CanvasScrollBoxHorizontalScroll();
    void JvTrackBarZoomChange();
    void JvCBShowGridClick();
    void JvCheckBoxCameraClick();
    void ButtonUseCameraClick();
    void JvCheckBoxRulerClick();
    void ButtonUseRulerClick();
    void JvComboBox3DOverlayChange();
    // Selects the 3-D overlay Index (0 when below 1 or gone) and applies it.
    void SelectOverlay3D(int Index);
    void JvImageControllerMouseDown(TPaintBox* Image, QPoint At);
    void ReleaseControllerKey();
    void JvImageControllerMouseUp(QPoint At);
    void JvImageControllerMouseEnter();
    void TimerControllerTimer();
    void GroupBox3DViewEnter();
    void GroupBox2DViewExit();
    // A camera below the surface under it is lifted, its view direction kept;
    // a lift made before is taken back first; true when the eye moved.
    bool PlaceCameraAboveSurface();
    // The tip-of-the-day window, unless the user turned it off.
    void ShowTipsOnStartup();

private:
    // The last lift of PlaceCameraAboveSurface: the heights of eye and target
    // before it and after it.
    struct TCameraLift {
        bool Active = false;
        float EyeY = 0, TargetY = 0;
        float LiftedEyeY = 0, LiftedTargetY = 0;
    } CameraLift;
    void BuildControls(); // the handlers and pictures of the controls above
    void CreateNoOpenGLPlaceholder(const QString& Reason);
    void ScrollMapTo(QPoint Offset);

    // ---- Objects on the main map: the layer check list, the map's popup menus,
    // the file links and the object dialogs (o4mainobjects.cpp).
public:
    QMenu* SelectPolyPopupMenu = nullptr;
    QAction *InsertPointPop, *DeletePointPop, *DeletePolyPop, *Deleteallpolygonsinthislayer1, *MenuItemPolygonInfo;
    QMenu* SelectModelPopupMenu = nullptr;
    QAction *Deletethismodel1, *Deleteallmodelsinthislayer1, *EditModelparameters, *SetProximityDistance1;
    QMenu* SelectLinePopupMenu = nullptr;
    QAction *InsertLinePointPop, *DeleteLinePointPop, *MenuItemEditLine;
    QMenu* SelectFilePopupMenu = nullptr;
    QAction *Editfilelink, *Deletefilelink;

    void ChooseMapPopup(const o4::TMessage& m);  // 2034
    void ShowLinkedFile(const o4::TMessage& m);  // 2039
    void EditMapObject(const o4::TMessage& m);   // 2048
    // The dialogs of the selected object of Map (MainMap when none is given).
    void EditModelParameters(TDefineNet* Map = nullptr);
    void EditPolygonInfo(TDefineNet* Map = nullptr);
    // Removes a file link's object and vertex rows in one transaction and redraws the objects.
    bool DeleteLinkedObject(int PolygonID);
    void PBCheckListBoxObjectsClick();
    // One box of the list changed: its flag is written and the objects redrawn.
    void PBCheckListBoxObjectsItemChanged(QTreeWidgetItem* Item, int Column);
    bool GetLayerDrawFlag(int LayerID);
    void SetLayerDrawFlag(int LayerID, bool Value);
    bool GetLayerProximityFlag(int LayerID);
    void SetLayerProximityFlag(int LayerID, bool Value);
    void SetProximityDistance1Click();
    void EditfilelinkClick();
    void DeletefilelinkClick();

private:
    void CreateObjectMenus();
    bool ReadLayerFlag(int LayerID, const char* Column);
    void WriteLayerFlag(int LayerID, const char* Column, bool Value);
    // Stores the box at Column of a layer's row when it differs from the stored flag;
    // false when the column has no box or nothing changed.
    bool WriteLayerBox(QTreeWidgetItem* Item, int Column);
    // MainMap, or the height-field editor's map when it sent the message.
    TDefineNet* SendingMap(const o4::TMessage& m) const;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    virtual void WndProc(o4::TMessage& m);

private:
    void BuildLayout();
    void CreateDatabaseComponents();
    void InstallProjectEvents(); // with the project manager
    bool OpenDatabase();
    void ExtractShaders();
    void CreateMainMap();  // the 2-D map in CanvasScrollBox
    void CreateMainView(); // the 3-D view in Panel3D
    QStringList m_args;
    bool m_shown = false;
    int m_redrawHolds = 0;
    bool m_redrawPending = false;
    o4::TFormRegistration m_registration;
};
