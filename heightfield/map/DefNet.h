#pragma once
// The 2-D map control: shows one height grid as a coloured picture with
// transparent layers above it (pictures, display grid, objects, camera marker,
// ruler, selection marks) and turns mouse input into the active tool's
// operations. The host puts it into a scroll area, fills Grid, and calls
// SetSize, CalculatePixelsPerPoint and DrawTheBitmap.
#include "common/ColorRamp.h"
#include "common/MessageBus.h"
#include "common/Utility.h"
#include "heightfield/map/HeightGrid.h"

#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

class QMenu;

namespace o4 {

class TSetHeightDlg;
class TInterpolateDlg;
class IModelPlacementDialog;

// A failed gridding run; the message is the gridding library's text.
class EAbortInterpolation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The gridding library's progress callback: 0 (stop) when the run's progress
// dialog is gone or cancelled, else events are pumped and 1 returned.
int32_t InterCallBack();

enum TEditTool : uint8_t {
    etKeep = 0,           // keep the current tool (only changes the popup menu)
    etSpotHeight = 1,     // set the height of one point
    etDefaultHeight = 2,  // give one point the default height
    etManualContour = 3,  // draw a contour line by hand
    etAutoContour = 4,    // trace a contour line in the background picture
    etLevelArea = 5,      // change the heights of a box
    etInterpolate = 6,    // fill a box by interpolation, trend analysis or smoothing
    etSection = 7,        // draw a cross-section line
    etFlood = 8,          // flood connected low points
    etMask = 9,           // paint and apply a mask
    etTerrainPolygon = 10, // draw a terrain-layer area
    etModel = 11,         // place a model point
    etSelect = 12,        // select, drag and edit objects of the current layer
    etTerrainLine = 13,   // draw a terrain-layer line
    etCamera = 14,        // move the camera and target markers
    etFileLink = 15,      // place or open a file link
    etRuler = 16,         // measure with the ruler
    etNone = 17,          // no tool
};

// High half of MSG_MAP_SELECTION's WParam (not the order of the polygon types).
enum TSelectionKind : int32_t { skPolygon = 0, skModel = 1, skLine = 2, skFileLink = 3 };

// intPolygonType of an object row.
enum TPolygonType : int32_t { ptArea = 0, ptLine = 1, ptModel = 2, ptFileLink = 3 };

// Marker sizes of a layer's objects, in pixels: the size of a layer that names
// none, and the smallest one drawn and hit (older rows may hold 0).
constexpr int32_t DefaultHitSize = 8;
constexpr int32_t MinimumHitSize = 1;
inline int32_t VisibleHitSize(int32_t stored) { return stored < MinimumHitSize ? MinimumHitSize : stored; }

// What the map needs of one terrain layer to draw and hit its objects.
struct TMapLayerInfo {
    int32_t LayerID = -1;
    int32_t LayerType = -1;
    uint32_t Color = 0; // lngLandscapeColor, 0x00BBGGRR
    bool DrawLayer = false;
    bool ShowLayer = false;
    bool ShowProximity = false;
    double ProximityDistance = 0; // metres
    int32_t HitSize = DefaultHitSize; // pixels
};

// WParam of MSG_MAP_CAMERA_MOVED.
enum TCameraChange : int32_t { ccCamera = 0, ccTarget = 1, ccFieldOfView = 2, ccTargetRotated = 3 };

// Two 32-bit halves of a message parameter. The map's payloads name the
// "low word" and "high word"; the halves here are 32 bits wide, so grids of
// more than 65535 points per side are carried whole. Receivers read them back
// with MapParamLow and MapParamHigh.
constexpr int64_t MakeMapParam(int32_t low, int32_t high) {
    return int64_t((uint64_t(uint32_t(high)) << 32) | uint64_t(uint32_t(low)));
}
constexpr int32_t MapParamLow(int64_t param) { return int32_t(uint32_t(uint64_t(param) & 0xFFFFFFFFu)); }
constexpr int32_t MapParamHigh(int64_t param) { return int32_t(uint32_t(uint64_t(param) >> 32)); }

// The layers in stacking order (index 0 is drawn first).
enum TMapLayer : int {
    mlBackground = 0,
    mlHeights = 1,
    mlOverlay = 2,
    mlGrid = 3,
    mlObjects = 4,
    mlCamera = 5,
    mlRuler = 6,
    mlSelection = 7,
    MapLayerCount = 8,
};

// Transient drawings over all layers (the rubber bands and lines that were
// drawn with an inverting pen on the control's canvas). Each slot holds one
// shape; setting it replaces the old one, clearing it erases it.
enum TTransientSlot : int { tsBox, tsRubberLine, tsContour, tsSection };
struct TTransientShape {
    QPolygon Points;
    bool Closed = false;  // a closed outline (the box) or an open polyline
    bool Invert = true;   // drawn inverting what lies below; else in Color
    QColor Color = Qt::black;
    int Width = 1;
    bool Dots = false; // the points alone (a traced line, whose order jumps at its branches)
};

class TDefineNet : public QWidget {
    Q_OBJECT
public:
    explicit TDefineNet(QWidget* parent = nullptr);
    ~TDefineNet() override;

    // ---- grid and geometry (the hosts fill Grid, then call SetSize) ----
    THeightGrid Grid;
    int32_t CurrentTID = -1; // the project whose objects are shown; -1 none

    // ---- display ----
    int32_t Zoom = 2;            // pixels per grid point used to size the map
    double PixelsPerPoint = 1.0; // pixels between neighbouring points (CalculatePixelsPerPoint)
    int32_t RedrawPadLow = 0;    // margins around a partial redraw (DrawHeights)
    int32_t RedrawPadHigh = 0;
    int32_t HeightsAlpha = 160;
    int32_t GridAlpha = 160;
    int32_t OverlayAlpha = 160;
    int32_t ObjectAlpha = 160;
    bool ShowHeights = true;
    bool ShowBackground = true;
    bool ShowOverlay = false;
    bool ShowGrid = false;
    bool ShowRuler = false;
    bool ShowCamera = false;
    bool ShowObjects = true;
    bool ObjectLayerEnabled = true;
    bool ShowVertexHandles = false;
    bool ShowFileLinks = true;
    bool FileLinksActive = false;
    bool CreateOnEmptyClick = false;
    bool HasBackground = false;
    bool HasOverlay = false;
    QString OverlayFileName;
    QImage OverlayLookup;  // the overlay picture as decoded, read by GetOverlayColor
    QImage MaskBitmap;     // the mask tool's mask (red = level, 255 none); the trace's scratch picture
    QImage PhotoIcon;      // 14 x 14 markers of photo and audio/video links
    QImage MediaIcon;
    TColorRamp ColorRamp;
    // Painted maps larger than this many pixels are treated as out of memory.
    int64_t PaintedPixelLimit = int64_t(1) << 26;

    // Sizes the map and its layers to the grid at Zoom. A layer whose size is
    // not what the grid and zoom need is reallocated, even when the painted
    // size stays. When memory runs out Zoom is lowered and sizing tried again;
    // false when it fails even at zoom 1 (the layers keep their old pictures)
    // or while a redraw is running.
    bool SetSize();
    // Whether the map could be drawn at this zoom (pixels per grid point): within
    // the widget and picture limits that SetSize keeps to.
    bool ZoomFits(int zoom) const;
    QSize GetBitmapSize() const; // the painted map in pixels
    void CalculatePixelsPerPoint();
    void SetZoom(int32_t pixelsPerPoint); // values below 1 are ignored
    // Zoom + 1 or - 1, never below 1; false when nothing changed. The host calls SetSize.
    bool ChangeZoom(bool zoomIn);

    // ---- coordinates ----
    // The grid point under a pixel, clamped to the grid; empty for an empty grid
    // or an unusable PixelsPerPoint.
    [[nodiscard]] std::optional<QPoint> CanvasToPointIndex(int32_t x, int32_t y) const;
    QPoint PointIndexToCanvas(QPoint p) const;
    // Pixel <-> fractions 0..1 of the map (y from the top), as the objects store them.
    TDoublePoint CanvasToFraction(QPoint pixel) const;
    QPoint FractionToCanvas(const TDoublePoint& fraction) const;
    // Pixel -> georeferenced coordinates.
    TDoublePoint CanvasToWorld(QPoint pixel) const;
    // Pixel -> grid units (pixel / PixelsPerPoint), as the section keeps its points.
    TDoublePoint CanvasToGridUnits(QPoint pixel) const;

    // ---- colouring and drawing ----
    void LoadColorRamp(const QString& fileName) { ColorRamp.LoadColorRamp(fileName); }
    TRampColor RampColor(double fraction) const { return ColorRamp.RampColor(fraction); }
    // The colour of one point as DrawHeights paints it (ARGB), mask aside.
    QRgb HeightColor(const TGridPoint& point, bool spectrum) const;
    // Area in grid points, inclusive. Each refuses (false) to start inside a
    // running redraw or sizing.
    bool DrawHeights(bool all, QRect area = QRect());
    bool DrawGridLayer();
    bool DrawTheBitmap(bool all, QRect area = QRect());
    bool Drawing() const { return m_inRedraw || m_inHeights || m_inGrid || m_sizing; }

    void SetShowHeights(bool value);
    void SetShowBackground(bool value);
    void SetShowOverlay(bool value);
    void SetShowGrid(bool value);
    void SetShowRuler(bool value);
    void SetShowCamera(bool value);
    void SetHeightsAlpha(int32_t alpha);

    bool LoadBackground(const QString& fileName); // false: picture not readable, layer unchanged
    bool LoadOverlay(const QString& fileName);    // decodes once; false: not readable
    std::optional<uint32_t> GetOverlayColor(int32_t x, int32_t y) const; // 0x00BBGGRR
    void ClearWater() { Grid.ClearWater(); }
    void SetAllNull() { Grid.SetAllNull(); }

    const QImage& LayerBitmap(int layer) const { return m_layers.at(layer).Bitmap; }
    QImage& LayerBitmap(int layer) { return m_layers.at(layer).Bitmap; }
    bool LayerVisible(int layer) const { return m_layers.at(layer).Visible; }
    int LayerAlpha(int layer) const { return m_layers.at(layer).MasterAlpha; }
    void SetTransient(TTransientSlot slot, const TTransientShape& shape);
    void ClearTransient(TTransientSlot slot);
    const std::map<int, TTransientShape>& Transients() const { return m_transient; }

    // The built-in 14 x 14 link markers.
    static QImage DefaultPhotoIcon();
    static QImage DefaultMediaIcon();

    // ---- tools and mouse dispatch ----
    TEditTool CurrentTool = etSpotHeight;
    QPoint LastMouse;        // last pointer position in pixels, unclamped
    bool MouseHeld = false;  // a press was routed and its release not yet
    bool SkipNextPress = false; // the next press only refreshes the object layer
    QMenu* PopupMenu = nullptr; // shown on a right-button release, the Menu key or Shift+F10

    void SetToolInUse(TEditTool tool, QMenu* menu = nullptr);
    void ForceMouseUp();
    // The mouse events in the platform's order: Down, Up, DblClick, Down, Up.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int32_t x, int32_t y);
    void MouseMove(Qt::KeyboardModifiers shift, int32_t x, int32_t y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int32_t x, int32_t y);
    void DblClick();

    // Broadcast of the map's messages to every form (a failing handler is
    // reported and the others still receive it); Sender is this map.
    void SendMapMessage(uint32_t msg, int64_t wParam = 0, int64_t lParam = 0);
    void EnableUndo();
    void DisableUndo();
    void UpdateHeightRange();
    void SetDisplaySection(bool show);
    void SendShowFileMsg(int32_t polygonId, int32_t layerType);
    void SendPopupMenuMsg(bool selected, TSelectionKind kind);
    void SendPositionMsg(TCameraChange kind);

    // The tool operations below are what the mouse dispatch calls; they are
    // virtual so that the dispatch can be checked on its own.

    // ---- height tools and undo ----
    int32_t MaskSize = 10;
    int32_t MaskDensity = 50; // per mille
    bool MaskDarken = true;
    bool BoxActive = false;
    QPoint BoxStart, BoxEnd;
    void AddUndoList(const TUndoRecord& record); // also enables Undo
    void ClearUndoList() { Grid.ClearUndoList(); }
    void Undo();
    virtual void DoSpotHeight(int32_t x, int32_t y);
    virtual void DoDefaultHeight(int32_t x, int32_t y);
    virtual void StartBox(int32_t x, int32_t y);
    virtual void MoveBox(int32_t x, int32_t y);
    virtual void EndBox(int32_t x, int32_t y);
    virtual void DoLevelHeight(int32_t x, int32_t y);
    virtual void DoFlood(int32_t x, int32_t y);
    virtual void MoveMask(int32_t x, int32_t y);
    virtual void ApplyMask();
    virtual void ResetMaskBitmap();
    // The set-height dialog of the height and contour tools, made on first use.
    TSetHeightDlg& HeightDialog();
    void SetHeightMaskEdit();
    QString GetPointHeight(QPoint p) const; // "%8.3f"
    // -1 outside the ellipse inside the box A..B (grid points), 0 on its rim, 1 inside.
    static int InsideEllipse(QPoint p, QPoint a, QPoint b);

    // ---- contour tools ----
    std::vector<QPoint> ContourList;
    bool ContourInProgress = false;
    bool ContourSkipPress = false;
    QPoint LastContourPoint;
    int32_t ContourStep = 3;
    int32_t ContourTolerance = 50;
    std::vector<QPoint> TraceStack;
    virtual void StartManualContour(int32_t x, int32_t y);
    virtual void MoveManualContour(int32_t x, int32_t y);
    virtual void StopManualContour();
    virtual void AutoContourDrawBegin(int32_t x, int32_t y);
    void AutoContourTrace(int32_t x, int32_t y);
    bool AutoContourTestTolerance(QRgb colour1, QRgb colour2) const;
    void AutoContourDrawEnd();
    void ClearContourList() { ContourList.clear(); }
    void ClearPixelList() { TraceStack.clear(); }

    // ---- vector objects ----
    int32_t CurrentLayerID = 0;
    int32_t CurrentLayerType = 0;
    int32_t CurrentHitSize = 0;
    int32_t SelectedPolygonID = -1;
    int32_t SelectedVertex = -1;
    QPoint SelectionMarker;
    QPoint DragMarker{-100, -100};
    bool Dragged = false;
    bool VectorsChanged = true;
    bool NewPolygonPending = false;
    bool NewLinePending = false;
    bool ReturnToSelect = false;
    QPoint LineAnchor, LineEnd;
    virtual void DrawPolygonLayer();
    virtual void TerrainPolygonPress(Qt::MouseButton button, int32_t x, int32_t y);
    virtual void TerrainLinePress(Qt::MouseButton button, int32_t x, int32_t y);
    virtual void RubberLineMove(int32_t x, int32_t y);
    virtual void StopTerrainPolygon(Qt::MouseButton button, int32_t x, int32_t y);
    virtual void StopTerrainLine(Qt::MouseButton button, int32_t x, int32_t y);
    virtual void DoModel(int32_t x, int32_t y);
    virtual void DoFile(int32_t x, int32_t y);
    virtual void SelectObjectAt(Qt::MouseButton button, int32_t x, int32_t y);
    void ShowSelectionMarker(QPoint p);
    void ClearSelectionMarker(QPoint p);
    void ClearSelection();
    virtual void DragSelected(int32_t x, int32_t y);
    virtual void DropSelected();
    virtual void DblClickSelect();
    virtual bool FileLinkAt(int32_t x, int32_t y, bool onlyTest);
    QPolygon NewObjectPath; // pixels of the vertices of the area or line being drawn
    std::vector<TMapLayerInfo> LayerCache; // the project's layers by ascending id
    std::vector<TDoublePoint> VertexBuffer; // the object being drawn by DrawAllObjects
    // The model dialog of the main window, shared by both maps; none: no model is placed.
    static inline IModelPlacementDialog* ModelPlacementDialog = nullptr;
    void SetCurrentLayer(int32_t layerId);
    void LoadLayerCache();
    void DrawAllObjects();
    void DrawModelPoints();
    void DrawFileLinks();
    // LayerID / LayerIndex / VertexCount below 0: read from the database.
    void DrawPolygon(int32_t polygonId, TPolygonType type, int32_t layerId = -1, int32_t layerIndex = -1,
                     int32_t vertexCount = -1);
    void DrawFile(int32_t polygonId, int32_t layerId);
    // The new object's id, -1 when nothing was written.
    int32_t CreatePolygonRecord(TPolygonType type);
    void AddPolygonCoordinate(int32_t x, int32_t y);
    void StartNewPolygonConfirm(int32_t x, int32_t y);
    void AddModelConfirm(int32_t x, int32_t y);
    void FileConfirm(int32_t x, int32_t y, int32_t layerType);
    void DeselectPolygon();
    void DeselectLine();
    void DeselectModel();
    void DeselectFileLink();
    void DeletePolygon(int32_t tid, int32_t polygonId);
    void DeleteSelectedPolygon();
    void DeleteSelectedLine() { DeleteSelectedPolygon(); }
    void DeleteSelectedModel() { DeleteSelectedPolygon(); }
    void DeleteAllPolygons();
    void DeleteAllLines();
    void DeleteAllModels();
    void InsertPoint();
    void InsertLinePoint();
    void DeletePoint();
    void DeleteLinePoint();
    int32_t CountVertices();
    void SetPolygonOrder(bool toFront);
    void EditModel();
    void EditFile();

    // ---- camera markers, ruler and section ----
    TDoublePoint TargetPosition{0.5, 0.5};
    TDoublePoint CameraPosition{0.5, 0.8};
    double FieldOfView = 60.0;
    TDoublePoint RotateHandle;              // pixels: tip of the direction arrow
    TDoublePoint FieldOfViewHandle{0, 0};   // pixels: press point of a field-of-view drag
    bool DragCamera = false, DragTarget = false, DragFieldOfView = false, RotateTarget = false;
    TDoublePoint RulerStart{0.2, 0.2};
    TDoublePoint RulerEnd{0.3, 0.2};
    TDoublePoint RulerSavedStart, RulerSavedEnd;
    uint8_t RulerDragMode = 0; // 0 nothing grabbed, 1 start, 2 end, 3 whole ruler
    std::vector<TDoublePoint> SectionList; // grid units
    bool NewSection = true;
    bool SectionFinished = false;
    double SectionLength = 0;     // pixels
    double SectionScaleX = 1.0;   // horizontal scale factor of a segment's length
    void SetCameraPosition(const TDoublePoint& p) { CameraPosition = p; }
    TDoublePoint GetCameraPosition() const { return CameraPosition; }
    void SetTargetPosition(const TDoublePoint& p) { TargetPosition = p; }
    TDoublePoint GetTargetPosition() const { return TargetPosition; }
    void SetRulerPosition(const TDoublePoint& start, const TDoublePoint& end) {
        RulerStart = start;
        RulerEnd = end;
    }
    TDoublePoint RulerMid;
    void LocPaintDrawTool();
    virtual void LocPaintBoxMouseDown(Qt::MouseButton button, int32_t x, int32_t y);
    virtual void LocPaintBoxMouseMove(int32_t x, int32_t y);
    virtual void LocPaintBoxMouseUp();
    void DrawRuler();
    QString RulerLengthText() const; // metres, "012.50"
    virtual void StartRuler(int32_t x, int32_t y);
    virtual void MoveRuler(int32_t x, int32_t y);
    virtual void StartSection(int32_t x, int32_t y);
    virtual void MoveSection(int32_t x, int32_t y);
    virtual void EndSection();
    virtual void FinishSection();
    virtual void ClearSectionList();
    void SetSectionValue();
    void SetSectionYAxis();

    // ---- interpolation ----
    virtual void DoInterpolation(int32_t x, int32_t y);
    QRect InterpolationBox; // grid points, inclusive and ordered
    TInterpolateDlg& InterpolateDialog();
    void InterpolateBox();
    bool ExportGrid(const QString& fileName);
    bool ImportGrid(const QString& fileName, int32_t minHeight, double& min, double& max);
    void TrendAnalysis();
    double NearestHeight(QPoint p) const;
    void SmoothingTransform();
    double DoSmooth(QPoint p) const;
    bool ImportSmoothTemp(const QString& fileName);
    // Threads of the smoothing (0: every core); tests compare one with many.
    static void SetSmoothingThreads(int threads);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct TLayer {
        QImage Bitmap;
        int MasterAlpha = 255;
        bool Visible = true;
        bool Opaque = false; // drawn without blending (the background)
    };
    bool Outside(int32_t x, int32_t y) const; // beyond the painted map
    QPoint Clamped(int32_t x, int32_t y) const;
    bool Spectrum() const;
    void PumpEvents();

    std::array<TLayer, MapLayerCount> m_layers;
    std::map<int, TTransientShape> m_transient;
    // Running operations; each refuses to start again inside itself.
    bool m_inRedraw = false;  // DrawTheBitmap
    bool m_inHeights = false; // DrawHeights
    bool m_inGrid = false;    // DrawGridLayer
    bool m_sizing = false;    // SetSize
    QSize m_paintedSize{0, 0};
    // The height range the heights layer was last drawn whole with (NaN: never).
    std::pair<double, double> m_heightsRange{std::nan(""), std::nan("")};
    std::pair<double, double> m_reportedRange{std::nan(""), std::nan("")}; // last sent with MSG_MAP_HEIGHT_RANGE
    // MSG_MAP_HEIGHT_RANGE when the grid's height range differs from the one last sent.
    void ReportChangedHeightRange();
    QString m_overlayDecodedFrom; // the file OverlayLookup was decoded from
    qint64 m_lastPump = 0;
    TSetHeightDlg* m_heightDlg = nullptr;         // child of the map
    TInterpolateDlg* m_interpolateDlg = nullptr;  // child of the map
    bool m_interpolating = false;                 // an interpolation run is in progress
};

} // namespace o4
