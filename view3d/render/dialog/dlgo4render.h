#pragma once
// The photographic renderer's window: a second terrain view filled from the
// project database, the full render with plants, its stop, print and save of
// the picture, a quick preview and the scene editors. The main window hands
// over the project, the camera and the overlay picture through its fields and
// reaches back through Hooks (this folder does not know the main window).
#include "common/FormBase.h"
#include "view3d/math/GLExtension.h"
#include "view3d/render/dialog/RenderPreparation.h"
#include "view3d/render/prepare/MappingBitmap.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace o4db {
class TDataSet;
class TffQuery;
} // namespace o4db

namespace o4 {

class TPanelGeo3D;

// The scene editors the dialog opens.
enum class TRenderEditor { Atmosphere, Clouds, Fractals, Water, Layer, Vegetation };

struct TRenderDialogHooks {
    std::function<o4db::TDataSet*()> MainTable; // tblMain on the current project's row
    std::function<o4db::TDataSet*()> GridTable; // tblGrid on the current project's row
    std::function<int()> CurrentTID;
    std::function<bool()> UseSurfaceColors;     // the main window's "Use Surface Colors"
    std::function<void(TRenderEditor)> ShowEditor;
};

class TFO4Render : public QDialog {
    Q_OBJECT
public:
    // NoShaders is the main view's switch.
    explicit TFO4Render(bool NoShaders, QWidget* parent = nullptr);
    ~TFO4Render() override;

    TRenderDialogHooks Hooks;
    TRenderPreparation Preparation = DefaultRenderPreparation();

    int32_t AtmosphereTID = 0, CloudTID = 0, FractalTID = 0, SurfaceSetTID = 0, WaterTID = 0;
    QString OverlayTextureFile;
    // The layer rows of the render being prepared, read once for Layers,
    // InfoPartitions and the mapping bitmap's LayerAttributes.
    TTerrainLayerSet LayerSet;
    // The mapping bitmap's work lists (LayerAttributes, PolygonVertices).
    TTerrainMapping Mapping;
    TVec3 CameraEye{0, 0, 0};
    double CameraFieldOfView = 60.0;
    int32_t ProjectTID = 0;
    TVec3 CameraTarget{0, 0, 0};

    TPanelGeo3D* RenderView = nullptr;
    QWidget* NoOpenGLPlaceholder = nullptr; // in Panel3D where no OpenGL widget can be shown

    void InitializeProject();
    void LoadGrid();
    void LoadModelPlacements();
    void Render(bool Full);
    void FitViewToClient();
    void SetStatus(const QString& Text);
    bool Rendering() const { return m_rendering; }

    // The datasets, all on alias Orovale2.
    std::unique_ptr<o4db::TffQuery> ffQryGrid, ffQryFractal, ffQryMain, ffQryTerrainLayers, ffQryAtmosphere,
        ffQryWater, ffQrySnowlineTerrain, ffQryTreelineTerrain, ffQryBareTerrain, ffQryTerrainLayerIDMax,
        ffQryFractalLayers, ffQryCloud, ffQryVegetation, ffQryModels, ffQryTerrainLayer, ffQryInsert;

    // Controls.
    QWidget* Panel3D;
    QWidget* ControlPanel;
    QPushButton* JvHTButtonRedraw;
    QPushButton* JvHTBResize;
    QPushButton* JvHTBRender;
    QPushButton* JvHTBStop;
    QPushButton* JvHTBPrint;
    QPushButton* JvHTBSave;
    QPushButton* JvHTBClose;
    QPushButton* ButtonDebug;
    QLabel* LabelProgress;
    QLabel* LabelTimeToRender;
    QProgressBar* ProgressBar;
    QGroupBox* GroupBox3;
    QCheckBox* CheckBoxOverrideSkyQuality;
    QGroupBox* GroupBox2;
    QCheckBox* CheckBoxDrawVegetation;
    QCheckBox* CheckBoxDrawOverlay;
    QGroupBox* GroupBox1;
    QPushButton* ButtonAtmosphere;
    QPushButton* ButtonClouds;
    QPushButton* ButtonFractals;
    QPushButton* ButtonWater;
    QPushButton* ButtonLayer;
    QPushButton* ButtonVegetation;

public slots:
    void FormShow();
    void FormActivate();
    void JvHTButtonRedrawClick();
    void JvHTBResizeClick();
    void JvHTBRenderClick();
    void JvHTBStopClick();
    void JvHTBPrintClick();
    void JvHTBSaveClick();
    void JvHTBCloseClick();
    void ButtonDebugClick();
    void CheckBoxOverrideSkyQualityClick();
    void CheckBoxDrawVegetationClick();
    void CheckBoxDrawOverlayClick();
    void OpenEditor(TRenderEditor Editor);
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    virtual void WndProc(TMessage& m);

private:
    void BuildLayout();
    void CreateDatasets();
    void SetIdle(bool Idle);
    void RenderCommonPart();
    // False when the render must not go on (stopped, or the scene refused).
    bool RenderFullPart();
    void LoadLayerList();
    void LoadPlants();
    void LoadModelPlacementRows(int32_t TID);
    bool StopRequested() const;
    void PumpEvents();
    // Whether a check box may change now; puts it back during a render.
    // True when the box may change its setting now; during a render the box
    // is put back to the setting the render reads (Setting).
    bool AcceptCheckBox(QCheckBox* Box, bool Setting);
    // Close and Escape under a running render: say so instead of closing.
    void NoteRenderRunning();

    // The form's activation means the dialog being activated from another form
    // of the program (or shown), not from a window of its own closing.
    bool ActivatedFromAnotherForm();
    // Leaves the view without terrain, so that no other project's shows under this one's name.
    void ForgetGrid();
    QString ProjectName() const;
    // Settings that cannot be read, told in the data-error report once until they are read again.
    void TellSettingsUnreadable(const QString& Code, const QString& Place, QString Reason, const QString& Consequence);

    bool m_rendering = false;
    bool m_photoShown = false; // the view shows a full render, not a preview
    bool m_noticeShown = false;
    bool m_firstActivation = true;
    bool m_settingsTold = false;
    QPointer<QWidget> m_activeAfterThis; // the window that took over when the dialog last lost activation
    TFormRegistration m_registration;
};

} // namespace o4
