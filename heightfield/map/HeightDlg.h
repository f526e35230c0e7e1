#pragma once
// "Set Height": the height and the kind of change asked for by the height and
// contour tools of the map.
#include "heightfield/map/HeightGrid.h"

#include <QDialog>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace o4 {

// "OK" (default, accepts) and "Cancel" (rejects) at the right of a row.
QBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

class TSetHeightDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetHeightDlg(QWidget* parent = nullptr);

    QGroupBox* HeightGroup;
    QLabel* InfoLabel;
    QLineEdit* HeightEdit;
    QGroupBox* ActionGroup;
    QRadioButton* HeightRadio;
    QRadioButton* NullRadio;
    QRadioButton* AddRadio;
    QRadioButton* SubtractRadio;
    QLineEdit* ActionHeight;
    QGroupBox* GroupBoxArea;
    QRadioButton* RadioButtonRectangle;
    QRadioButton* RadioButtonEllipse;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Enables the two edits by the checked radio.
    void HeightRadioClick();
    THeightAction GetHeightAction() const;
    // Length characters at most when Digits <= 0, else Length + Digits + 1
    // characters with Digits decimals.
    void SetMaskEdit(int32_t length, int32_t digits);
    // Checks a radio and runs the click handler, as a click would.
    void CheckAction(QRadioButton* radio);

    // The edits' numbers; an empty edit is 0, text that is no number raises EConvertError.
    double Height() const;
    double Difference() const;
    void SetHeightText(const QString& text);
    void SetHeightValue(double value); // written with the edit's decimals
    // The first enabled edit whose text is no number ("-", "."), or null.
    QLineEdit* InvalidEdit() const;
    // OK with a half-typed number says so and keeps the dialog open.
    void accept() override;

private:
    int32_t m_digits = 1;
};

} // namespace o4
