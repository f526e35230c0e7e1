#pragma once
// The terrain layers editor: the current project's layers of tblTerrainLayer,
// bound to the main window's terrain-layer table, with the classes of
// chloropleth layers and a preview of where an ecology layer places plants.
#include "common/FormBase.h"
#include "view3d/math/GLExtension.h"

#include <QDialog>
#include <QImage>

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;
class TTerrainTypeDlg;

namespace o4 {
class THemisphereButton;
class TDBEdit;
class TDBCheckBox;
class TDBSpinEdit;
class TDBLookupComboBox;
} // namespace o4
namespace o4db {
class TDataSet;
class TffQuery;
} // namespace o4db

// One point of the ecology preview grid.
struct TEcologyPoint {
    double Height = 0.0;
    uint8_t Water = 0;
    o4::TVec3 Normal{};
};

class TFo3Layers : public QDialog {
    Q_OBJECT
public:
    explicit TFo3Layers(QWidget* parent = nullptr);
    ~TFo3Layers() override;

    // Layer list: one line per layer and the layers' ids in the same order.
    QListWidget* TerrainList;
    std::vector<int> LayerIDs;
    int HighestLayerID = -1;

    QTabWidget* LayerPageControl;
    static constexpr int PageCount = 8;

    // Above the pages.
    o4::TDBEdit* DBEditSurfaceName;  // strLayerName
    o4::TDBEdit* DBEditLayerID;      // intLayerID, read-only
    o4::TDBCheckBox* DBCheckBoxShowLayer;
    o4::TDBCheckBox* DBCheckBoxDrawLayer;
    o4::TDBSpinEdit* DBSpinEditLineWidth;
    o4::TDBSpinEdit* DBSpinEditHitSize;
    o4::TDBSpinEdit* DBSpinEditLayerOrder;
    o4::THemisphereButton* LandscapeButtonColor;
    QPushButton* ButtonClearVectors;
    QPushButton* NewButton;
    QPushButton* DeleteButton;
    QPushButton* ButtonClose;

    // Surface.
    o4::TDBCheckBox* DBCheckBoxOverrideDefaultColor;
    o4::THemisphereButton* PrimaryColorButton;
    o4::THemisphereButton* SecondaryColorButton;
    o4::TDBCheckBox* DBCheckBoxOverrideDefaultSurface;
    o4::TDBSpinEdit *DBSpinEditRoughness, *DBSpinEditSpecularity, *DBSpinEditShininess, *DBSpinEditBumpiness;
    // Ecology.
    o4::TDBCheckBox* DBCheckBoxDrawEcology;
    o4::TDBLookupComboBox* DBLookupComboBoxEcologyPlant;
    o4::TDBSpinEdit *DBSpinEditEcologyPlantSize, *DBSpinEditEcologyPlantDensity;
    o4::TDBSpinEdit *DBSpinEditEcologyAltitude, *DBSpinEditEcologySlope, *DBSpinEditEcologyAspect;
    o4::TDBSpinEdit *DBSpinEditEcologyAltitudeTolerance, *DBSpinEditEcologySlopeTolerance,
        *DBSpinEditEcologyAspectTolerance;
    QLabel* EcologyImage;
    QImage EcologyPicture; // 128 x 128, what EcologyImage shows
    QPushButton* PreviewEcologyButton;
    // Texture image overlay.
    o4::TDBCheckBox *DBCheckBoxDrawTexture, *DBCheckBoxTextureAllTerrain, *DBCheckBoxTextureIgnoreWater;
    o4::TDBEdit* DBEditTextureSource;
    QPushButton* FileButton;
    o4::TDBSpinEdit *DBSpinEditTextureTransparency, *DBSpinEditTextureScaling;
    QPushButton* SetOverlayDirButton;
    // Models.
    o4::TDBCheckBox* DBCheckBoxDrawModel;
    o4::TDBEdit* DBEditModelSourceFile;
    QPushButton* ModelFileButton;
    o4::TDBSpinEdit *DBSpinEditModelDefaultSize, *DBSpinEditModelDefaultRotation, *DBSpinEditModelWidthRatio;
    o4::TDBCheckBox* DBCheckBoxShowProximity;
    o4::TDBSpinEdit* DBSpinEditProximityDistance;
    o4::TDBSpinEdit *DBSpinEditSmall, *DBSpinEditMedium, *DBSpinEditLarge;
    QPushButton* ModelPathButton;
    // Urban.
    o4::TDBCheckBox* DBCheckBoxDrawUrban;
    QListWidget* UrbanPlanList;
    // Vegetation.
    o4::TDBCheckBox *DBCheckBoxDrawVegetation, *DBCheckBoxPolygonLineOnly;
    std::array<o4::TDBLookupComboBox*, 4> DBLookupComboBoxVegPlant{};
    std::array<o4::TDBSpinEdit*, 4> DBSpinEditVegSize{}, DBSpinEditVegDensity{};
    // Chloropleth.
    o4::TDBEdit* DBEditChloroSource;
    QPushButton* ChloroFileButton;
    std::array<o4::THemisphereButton*, 8> HemisphereChloro{};
    std::array<QLineEdit*, 8> EditChloro{};
    std::array<QLineEdit*, 8> ESBPosEditChloro{}; // hidden: the slot's intChloroID, "-1" when empty

    std::unique_ptr<o4db::TffQuery> ffQryChloroLayers, ffQryUpdateText, ffQryChloroUpdate;

    // The ecology preview grid [column][row] and its height range.
    int EcologyColumns = 0, EcologyRows = 0;
    double EcologySpacing = 0.0;
    std::vector<std::vector<TEcologyPoint>> EcologyGrid;
    double EcologyMinHeight = 2147483647.0, EcologyMaxHeight = -2147483647.0;
    void LoadEcologyGrid();
    o4::TVec3 GridPointNormal(int i, int j) const;

    // The type dialog of new layers: the one created at start-up, else a dialog of this form.
    TTerrainTypeDlg* TerrainTypeDlg();

public slots:
    void FormCreate();
    void FormShow();
    void RefreshControls();
    void UpdateLayer();
    void ForceLimitedRedraw();
    void TerrainListClick();
    void DBEditSurfaceNameChange();
    void NewButtonClick();
    void DeleteButtonClick();
    void HemisphereChloroClick(int slot);
    void EditChloroExit(int slot);
    void PreviewEcologyButtonClick();
    void FileButtonClick();
    void ModelFileButtonClick();
    void ButtonClearVectorsClick();
    void PrimaryColorButtonClick();
    void SecondaryColorButtonClick();
    void LandscapeButtonColorClick();
    void ModelPathButtonClick();
    void SetOverlayDirButtonClick();
    void DBLookupComboBoxPlantDropDown();
    void ButtonCloseClick();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    // "Close" is the window's only way out: Escape and the title bar's close
    // button mean it too, so the edits are posted.
    void reject() override { ButtonCloseClick(); }

private:
    void BuildLayout();
    void AttachData();
    void ShowPage(int page);
    void HidePages();
    void ColorButtonClick(o4::THemisphereButton* button, const char* column, const char* code, const char* place);
    // Folder column of tblMain, picker filter, error text: stores the chosen bare name in Column.
    void PickProjectFile(const char* folderColumn, const char* column, const QString& filter,
                         const QString& refusal, const char* code, const char* place);
    void SelectLine(int line);
    // RefreshControls; KeepCurrent keeps the current layer rather than the first.
    void ReadLayers(bool keepCurrent);
    void DeleteLayerObjects(int tid, int layerID, bool withClasses);
    // The layer's rows of Table (its objects or its classes).
    static int LayerRows(const char* table, int tid, int layerID);
    // True when the layer may go: it holds no objects or classes, or the user
    // said Yes to deleting them with it.
    bool ConfirmLayerDelete(const QString& name, int tid, int layerID);
    o4db::TDataSet* m_terrain = nullptr;
    bool m_selecting = false;
    std::unique_ptr<TTerrainTypeDlg> m_ownTypeDlg;
    o4::TFormRegistration m_registration;
};
