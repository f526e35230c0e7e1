#pragma once
// The dialogs of the height-file imports: "Digital Data Import" (x,y,z, NTF and
// USGS DEM), "Pixel Greymap Import" and "BMP Import Parameters". Each carries
// its values as the plain struct the import routine takes.
#include "heightfield/formats/HeightFiles.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace o4 {

class TImportForm : public QDialog {
public:
    explicit TImportForm(QWidget* parent = nullptr);
    // What the import to come takes from the dialog (the x,y,z import's by default).
    void SetUse(const TImportFormUse& use);
    void SetParams(const TImportParams& p);
    TImportParams Params() const;
    // Enables the controls the import takes with the values chosen.
    void ApplyEnabling();

    QSpinBox* XOffsetSpin;
    QSpinBox* YOffsetSpin;
    QRadioButton* AutoSizeRadio;
    QRadioButton* LoadRadio;
    QSpinBox* XOriginSpin;
    QSpinBox* YOriginSpin;
    QSpinBox* DefaultSpin;
    QCheckBox* OverwriteCheck;
    QCheckBox* NullCheck;
    QSpinBox* SampleSpin;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TImportFormUse m_use;
    QLabel* m_xOriginLabel;
    QLabel* m_yOriginLabel;
    QLabel* m_defaultLabel;
};

class TPGMImportForm : public QDialog {
public:
    explicit TPGMImportForm(QWidget* parent = nullptr);
    TPGMImportParams Params() const;
    QDoubleSpinBox* XSpacingMaskEdit;
    QDoubleSpinBox* YSpacingMaskEdit;
};

class TBMPImportForm : public QDialog {
public:
    explicit TBMPImportForm(QWidget* parent = nullptr);
    TBMPImportParams Params() const;
    QRadioButton* RGBRadio;
    QRadioButton* RBGRadio;
    QRadioButton* GBRRadio;
    QRadioButton* GRBRadio;
    QRadioButton* BRGRadio;
    QRadioButton* BGRRadio;
    QSpinBox* MaxHeightEdit;
    QDoubleSpinBox* XGridSpacingEdit;
    QDoubleSpinBox* YGridSpacingEdit;
};

} // namespace o4
