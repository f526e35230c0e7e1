#pragma once
// The vegetation editor: the current project's plant kinds of tblVegetation,
// bound to the main window's vegetation table, with palettes saved to and
// loaded from plant colour set files.
#include "common/FormBase.h"

#include <QDialog>

#include <array>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace o4 {
class THemisphereButton;
class TDBEdit;
class TDBSpinEdit;
} // namespace o4
namespace o4db {
class TDataSet;
}

class TF3oVegetation : public QDialog {
    Q_OBJECT
public:
    explicit TF3oVegetation(QWidget* parent = nullptr);
    ~TF3oVegetation() override;

    QListWidget* VegetationList;
    std::vector<int> VegetationIDs;
    int HighestVegetationID = -1;

    o4::TDBEdit* DBEditName;
    o4::TDBEdit* DBEditTreeBitmap;
    QPushButton* FarFileButton;
    o4::TDBEdit* DBEditTreeLS;
    QPushButton* NearFileButton;
    o4::TDBSpinEdit* wwDBSpinEditCriticalHeight;
    std::array<o4::THemisphereButton*, 16> Color{}; // Color00 .. Color15
    o4::TDBSpinEdit* ESBDbFloatSpinEditHue;
    o4::TDBSpinEdit* ESBDbFloatSpinEditBrightness;
    QScrollArea* ScrollBoxMid;
    QLabel* ImageMid;
    QPushButton* NewButton;
    QPushButton* DeleteButton;
    QPushButton* LoadColorsButton;
    QPushButton* SaveColorsButton;
    QPushButton* ButtonClose;

public slots:
    void FormShow();
    void RefreshControls();
    void ForceLimitedRedraw();
    void DisplayVegetationImage();
    void VegetationListClick();
    void DBEditNameChange();
    void ColorClick(int index);
    void NewButtonClick();
    void DeleteButtonClick();
    void FarFileButtonClick();
    void NearFileButtonClick();
    void LoadColorsButtonClick();
    void SaveColorsButtonClick();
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
    void SelectLine(int line);
    // RefreshControls; KeepCurrent keeps the current plant rather than the first.
    void ReadPlants(bool keepCurrent);
    void PickVegetationFile(const char* column, const QString& filter, const QString& defaultExt, bool bitmap,
                            const char* code, const char* place);
    o4db::TDataSet* m_vegetation = nullptr;
    bool m_selecting = false;
    o4::TFormRegistration m_registration;
};
