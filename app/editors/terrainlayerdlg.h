#pragma once
// The choice of a new terrain layer's type. The dialog keeps its last choice
// between uses.
#include "common/FormBase.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

class TTerrainTypeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTerrainTypeDlg(QWidget* parent = nullptr);
    ~TTerrainTypeDlg() override;
    // The dialog created last (null when none lives).
    static TTerrainTypeDlg* Instance();

    QLabel* LabelHeading;
    QRadioButton* BasicRadioButton;
    QRadioButton* EcologyRadioButton;
    QRadioButton* ModelRadioButton;
    QRadioButton* VegetationRadioButton;
    QRadioButton* OverlayRadioButton;
    QRadioButton* PhotoRadioButton;
    QRadioButton* VideoRadioButton;
    QRadioButton* ChloroRadioButton;
    QRadioButton* UrbanRadioButton;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    o4::TFormRegistration m_registration;
};
