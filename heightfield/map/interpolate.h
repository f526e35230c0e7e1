/*
 * Declares the dialog with its widgets as public pointers and the two handlers that switch which
 * option group is enabled.
 */
#pragma once
// "Interpolation Parameters": the method of the interpolation tool and its settings.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace o4 {

class TInterpolateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInterpolateDlg(QWidget* parent = nullptr);

    // None of these pointers has an initialiser; the constructor sets every one of them, and the
    // Qt parent widgets own the objects.
    QRadioButton* NearestRadio;
    QRadioButton* TrendRadio;
    QCheckBox* GradientCheck;
    QCheckBox* SpeedCheck;
    QCheckBox* ExtrapolateCheck;
    QLabel* TaughtnessLabel1;
    QSpinBox* Taughtness1Spin;
    QLabel* TaughtnessLabel2;
    QSpinBox* Taughtness2Spin;
    QCheckBox* TrendCheck;
    QCheckBox* SmoothingCheck;
    QSpinBox* MinHeightSpin;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Run from the radios' toggled signals; either can also be called directly to force its
    // enabled state.
    void NearestRadioClick();
    void TrendRadioClick();
};

} // namespace o4
