#pragma once
// Fractal surface editor: the project's fractal settings and its tree of
// standard surfaces (three basic ones and the user's child surfaces).
#include "app/editors/o3dbcontrols.h"
#include "common/FormBase.h"
#include "common/Hemibtn.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

class TFo3fractal : public QDialog {
    Q_OBJECT
public:
    explicit TFo3fractal(QWidget* parent = nullptr);

    static constexpr int SurfaceIdRole = Qt::UserRole;

    // Fractal settings.
    o4::TDBSpinEdit* ESBDbIntSpinEditFractal;
    o4::TDBSpinEdit* ESBDbFloatSpinEditSnow;
    o4::TDBSpinEdit* ESBDbFloatSpinEditTree;
    o4::TDBSpinEdit* ESBDbFloatSpinEditEdgeFuzzyness;
    o4::TDBSpinEdit* ESBDbFloatSpinEditBias;
    o4::TDBSpinEdit* ESBDbPosEditRPlaneSeed;
    o4::TDBSpinEdit* ESBDbPosEditRFreqSeed;
    o4::TDBSpinEdit* ESBDbPosEditBPlaneSeed;
    o4::TDBSpinEdit* ESBDbPosEditBFreqSeed;

    // The selected surface.
    QTreeWidget* SurfaceTreeView;
    o4::TDBEdit* DBEditSurfaceName;
    o4::THemisphereButton* PrimaryColorButton;
    o4::THemisphereButton* SecondaryColorButton;
    o4::TDBSpinEdit* ESBDbFloatSpinEditRoughness;
    o4::TDBSpinEdit* ESBDbFloatSpinEditBumpiness;
    o4::TDBSpinEdit* ESBDbFloatSpinEditShininess;
    o4::TDBSpinEdit* ESBDbFloatSpinEditSpecularity;
    o4::TDBSpinEdit* ESBDbFloatSpinEditCoverage;
    o4::TDBCheckBox* ESBDbCheckBoxMaxAltitude;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMaxAltitudeValue;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMaxAltitudeEdge;
    o4::TDBCheckBox* ESBDbCheckBoxMinAltitude;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMinAltitudeValue;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMinAltitudeEdge;
    o4::TDBCheckBox* ESBDbCheckBoxMaxSlope;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMaxSlopeValue;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMaxSlopeEdge;
    o4::TDBCheckBox* ESBDbCheckBoxMinSlope;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMinSlopeValue;
    o4::TDBSpinEdit* ESBDbFloatSpinEditMinSlopeEdge;
    QPushButton* AddChildButton;
    QPushButton* RemoveChildButton;
    QPushButton* ButtonClose;

    // The highest intSurfaceID seen while the tree was built (and given since).
    int HighestSurfaceID() const { return m_highestId; }

public slots:
    void FormShow();
    void RefreshControls();
    void InitializeTree();
    void SetSurfaceTreeView();
    void SurfaceTreeViewChange();
    void DBEditSurfaceNameChange();
    void PrimaryColorButtonClick();
    void SecondaryColorButtonClick();
    void AddChildButtonClick();
    void RemoveChildButtonClick();
    void ButtonCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    // "Close" is the window's only way out: Escape and the title bar's close
    // button mean it too, so the edits are posted.
    void reject() override { ButtonCloseClick(); }

private:
    o4db::TDataSet* Fractal() const;
    o4db::TDataSet* Surfaces() const;
    void BindControls();
    void ColorClick(o4::THemisphereButton* button, const char* column, const char* code, const char* place);

    o4::TFormRegistration m_registration;
    bool m_bound = false;
    int m_highestId = 0;
};
