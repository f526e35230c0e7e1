#include "heightfield/editor/NewMap.h"

#include "heightfield/editor/o3landformmain.h"

#include "common/GridBlob.h"
#include "heightfield/map/HeightGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/NumberEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace o4 {

TMapParametersDialog::TMapParametersDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MapParametersDialog"));
    setWindowTitle(QStringLiteral("Map Parameters"));
    auto* layout = new QVBoxLayout(this);
    auto* sizeBox = new QGroupBox(QStringLiteral("Map Size Definition"), this);
    auto* form = new QFormLayout(sizeBox);
    auto points = [sizeBox] {
        auto* s = new o4ui::TWholeNumberEdit(sizeBox);
        s->setRange(21, 99999);
        s->setValue(21);
        return s;
    };
    auto spacing = [sizeBox] {
        auto* s = new o4ui::TNumberEdit(sizeBox);
        s->setDecimals(1);
        s->setRange(0.1, 9999.9);
        s->setValue(1.0);
        return s;
    };
    XMaskEdit = points();
    YMaskEdit = points();
    XSpacingMaskEdit = spacing();
    YSpacingMaskEdit = spacing();
    form->addRow(QStringLiteral("Grid points (x axis):"), XMaskEdit);
    form->addRow(QStringLiteral("Grid points (y axis):"), YMaskEdit);
    form->addRow(new QLabel(QStringLiteral("Grid point spacing (metres): "), sizeBox));
    form->addRow(QStringLiteral("x: "), XSpacingMaskEdit);
    form->addRow(QStringLiteral("y: "), YSpacingMaskEdit);
    EqualSpacingCheck = new QCheckBox(QStringLiteral("Equal spacing (recommended)"), sizeBox);
    EqualSpacingCheck->setChecked(true);
    form->addRow(EqualSpacingCheck);
    NullRadio = new QRadioButton(QStringLiteral("Null"), sizeBox);
    HeightRadio = new QRadioButton(QStringLiteral("Set all at height"), sizeBox);
    NullRadio->setChecked(true);
    DefaultHeightFloatEdit = new o4ui::TNumberEdit(sizeBox);
    DefaultHeightFloatEdit->setDecimals(1);
    DefaultHeightFloatEdit->setRange(-9999.9, 9999.9);
    DefaultHeightFloatEdit->setEnabled(false);
    form->addRow(NullRadio);
    form->addRow(HeightRadio);
    form->addRow(QStringLiteral("Default Height:"), DefaultHeightFloatEdit);
    MapSizeLabel = new QLabel(sizeBox);
    form->addRow(MapSizeLabel);
    layout->addWidget(sizeBox);

    auto* defaults = new QGroupBox(QStringLiteral("Defaults"), this);
    auto* dl = new QHBoxLayout(defaults);
    DefaultCombo = new QComboBox(defaults);
    DefaultCombo->addItems({QStringLiteral("Terragen"), QStringLiteral("Vistapro DEM"),
                            QStringLiteral("UK OS Panorama NTF"), QStringLiteral("USGS 1 degree DEM")});
    DefaultCombo->setCurrentIndex(0);
    auto* setDefault = new QPushButton(QStringLiteral("Set Default"), defaults);
    dl->addWidget(DefaultCombo);
    dl->addWidget(setDefault);
    layout->addWidget(defaults);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(setDefault, &QPushButton::clicked, this, [this] { SetDefaultClick(); });
    connect(HeightRadio, &QRadioButton::toggled, DefaultHeightFloatEdit, &QWidget::setEnabled);
    connect(EqualSpacingCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on) YSpacingMaskEdit->setValue(XSpacingMaskEdit->value());
    });
    connect(XMaskEdit, &QSpinBox::valueChanged, this, [this] { CalculateMapSize(); });
    connect(YMaskEdit, &QSpinBox::valueChanged, this, [this] { CalculateMapSize(); });
    connect(XSpacingMaskEdit, &QDoubleSpinBox::valueChanged, this,
            [this] { SpacingChanged(XSpacingMaskEdit, YSpacingMaskEdit); });
    connect(YSpacingMaskEdit, &QDoubleSpinBox::valueChanged, this,
            [this] { SpacingChanged(YSpacingMaskEdit, XSpacingMaskEdit); });
    CalculateMapSize();
}

void TMapParametersDialog::SpacingChanged(QDoubleSpinBox* changed, QDoubleSpinBox* other) {
    // Copying stops once both are equal, so the two edits do not chase each other.
    if (EqualSpacingCheck->isChecked() && other->value() != changed->value()) other->setValue(changed->value());
    CalculateMapSize();
}

void TMapParametersDialog::CalculateMapSize() {
    const double points = double(XMaskEdit->value()) * double(YMaskEdit->value());
    if (points > double(GridMaxPoints))
        MapSizeLabel->setText(QStringLiteral("Map has too many grid points"));
    else if (points < 400)
        MapSizeLabel->setText(QStringLiteral("Map has too few grid points"));
    else
        MapSizeLabel->setText(QStringLiteral("MapSize: ") +
                              TFo3LandformMain::DisplayMapSize(XSpacingMaskEdit->value(), YSpacingMaskEdit->value(),
                                                               XMaskEdit->value(), YMaskEdit->value()));
}

bool TMapParametersDialog::SizeAllowed() const {
    return GridSizesAllowed(XMaskEdit->value(), YMaskEdit->value());
}

void TMapParametersDialog::accept() {
    if (!SizeAllowed()) {
        o4ui::MessageDlg(QStringLiteral("%1: %2 x %3 points is more than %4.")
                             .arg(QLatin1String(TooManyPointsText))
                             .arg(XMaskEdit->value())
                             .arg(YMaskEdit->value())
                             .arg(THeightGrid::MaxPoints),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    QDialog::accept();
}

void TMapParametersDialog::SetDefaultClick() {
    struct TPreset {
        int Points;
        double Spacing;
    };
    static const TPreset presets[] = {{257, 30}, {258, 30}, {401, 50}, {1201, 100}};
    const int i = DefaultCombo->currentIndex();
    if (i >= 0 && i < 4) {
        XMaskEdit->setValue(presets[i].Points);
        YMaskEdit->setValue(presets[i].Points);
        XSpacingMaskEdit->setValue(presets[i].Spacing);
        YSpacingMaskEdit->setValue(presets[i].Spacing);
    }
    CalculateMapSize();
}

} // namespace o4
