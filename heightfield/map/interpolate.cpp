/*
 * Builds the interpolation dialog: the method choice, the nearest-neighbour options, the trend and
 * smoothing checks, a minimum height and OK and Cancel. The two method radios decide which option
 * group is enabled: choosing Nearest enables the nearest-neighbour widgets and disables the trend
 * checks, choosing Trend does the reverse. The starting state matches Nearest because the
 * construction sets it by hand rather than through a handler.
 */
#include "heightfield/map/interpolate.h"

#include "heightfield/map/HeightDlg.h"
#include "platform/ui/NumberEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace o4 {

TInterpolateDlg::TInterpolateDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("InterpolateDlg");
    setWindowTitle("Interpolation Parameters");
    // A fixed-size dialog with title and close box, without minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* method = new QGroupBox("Interpolation Method", this);
    NearestRadio = new QRadioButton("Nearest Neighbour", method);
    TrendRadio = new QRadioButton("Trend Analysis", method);
    // Checked before the toggled connections exist, so no handler runs here. Keep it before them:
    // a toggle after connecting would call NearestRadioClick while the option widgets below are
    // not created yet.
    NearestRadio->setChecked(true);
    auto* methodLayout = new QVBoxLayout(method);
    methodLayout->addWidget(NearestRadio);
    methodLayout->addWidget(TrendRadio);
    // On the state change, so a keyboard choice enables the method's options too.
    connect(NearestRadio, &QRadioButton::toggled, this, [this](bool on) {
        // Only the radio gaining its check calls a handler; the one losing it is ignored, so each
        // choice runs exactly one handler.
        if (on) NearestRadioClick();
    });
    connect(TrendRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) TrendRadioClick();
    });

    auto* nearest = new QGroupBox("Nearest Neighbour Interpolation", this);
    GradientCheck = new QCheckBox("Use calculated gradients", nearest);
    SpeedCheck = new QCheckBox("Optimise for speed", nearest);
    ExtrapolateCheck = new QCheckBox("Extrapolate", nearest);
    GradientCheck->setChecked(true);
    SpeedCheck->setChecked(true);
    TaughtnessLabel1 = new QLabel("Taughtness #1", nearest);
    Taughtness1Spin = new o4ui::TWholeNumberEdit(nearest);
    Taughtness1Spin->setValue(1);
    TaughtnessLabel2 = new QLabel("Taughtness #2", nearest);
    Taughtness2Spin = new o4ui::TWholeNumberEdit(nearest);
    Taughtness2Spin->setValue(8);
    auto* nearestLayout = new QGridLayout(nearest);
    nearestLayout->addWidget(GradientCheck, 0, 0, 1, 2);
    nearestLayout->addWidget(SpeedCheck, 1, 0, 1, 2);
    nearestLayout->addWidget(ExtrapolateCheck, 2, 0, 1, 2);
    nearestLayout->addWidget(TaughtnessLabel1, 3, 0);
    nearestLayout->addWidget(Taughtness1Spin, 3, 1);
    nearestLayout->addWidget(TaughtnessLabel2, 4, 0);
    nearestLayout->addWidget(Taughtness2Spin, 4, 1);

    auto* trend = new QGroupBox("Trend Analysis/Smoothing (applies to whole grid - cannot undo)", this);
    TrendCheck = new QCheckBox("Trend Analysis", trend);
    SmoothingCheck = new QCheckBox("Smoothing transform", trend);
    TrendCheck->setChecked(true);
    SmoothingCheck->setChecked(true);
    // Disabled by hand to match the initial Nearest choice, since no handler ran during
    // construction.
    TrendCheck->setEnabled(false);
    SmoothingCheck->setEnabled(false);
    auto* trendLayout = new QVBoxLayout(trend);
    trendLayout->addWidget(TrendCheck);
    trendLayout->addWidget(SmoothingCheck);

    auto* common = new QGroupBox("Common Items", this);
    MinHeightSpin = new o4ui::TWholeNumberEdit(common);
    // The lower bound equals GRID_MIN_HEIGHT.
    MinHeightSpin->setRange(-1000, 10000);
    MinHeightSpin->setValue(0);
    auto* commonLayout = new QHBoxLayout(common);
    commonLayout->addWidget(new QLabel("Minimum Height", common));
    commonLayout->addWidget(MinHeightSpin);

    // OkCancelRow sets OKButton and CancelButton through its reference parameters; OK is the
    // default and accepts, Cancel rejects.
    QBoxLayout* buttons = OkCancelRow(this, OKButton, CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(method);
    layout->addWidget(nearest);
    layout->addWidget(trend);
    layout->addWidget(common);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// This widget list must stay the same as the one in TrendRadioClick; a widget added to the
// nearest-neighbour group belongs in both.
void TInterpolateDlg::NearestRadioClick() {
    TrendCheck->setEnabled(false);
    SmoothingCheck->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{GradientCheck, SpeedCheck, ExtrapolateCheck, TaughtnessLabel1,
                                                      Taughtness1Spin, TaughtnessLabel2, Taughtness2Spin})
        w->setEnabled(true);
}

// The exact reverse of NearestRadioClick.
void TInterpolateDlg::TrendRadioClick() {
    TrendCheck->setEnabled(true);
    SmoothingCheck->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{GradientCheck, SpeedCheck, ExtrapolateCheck, TaughtnessLabel1,
                                                      Taughtness1Spin, TaughtnessLabel2, Taughtness2Spin})
        w->setEnabled(false);
}

} // namespace o4
