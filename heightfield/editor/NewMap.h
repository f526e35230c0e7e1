#pragma once
// "Map Parameters": size and spacing of a new height grid, with presets of the
// common height-file formats and an informative size text.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace o4 {

class TMapParametersDialog : public QDialog {
public:
    explicit TMapParametersDialog(QWidget* parent = nullptr);

    QSpinBox* XMaskEdit;
    QSpinBox* YMaskEdit;
    QDoubleSpinBox* XSpacingMaskEdit;
    QDoubleSpinBox* YSpacingMaskEdit;
    QCheckBox* EqualSpacingCheck;
    QRadioButton* NullRadio;
    QRadioButton* HeightRadio;
    QDoubleSpinBox* DefaultHeightFloatEdit;
    QLabel* MapSizeLabel;
    QComboBox* DefaultCombo;

    void CalculateMapSize();
    void SetDefaultClick();
    // Whether the grid's points fit the grid's point limit.
    bool SizeAllowed() const;
    // OK refuses a size above the limit (an error box) and keeps the dialog open.
    void accept() override;
    static constexpr const char* TooManyPointsText = "Map has too many grid points";

private:
    void SpacingChanged(QDoubleSpinBox* changed, QDoubleSpinBox* other);
};

} // namespace o4
