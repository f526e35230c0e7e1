#include "heightfield/editor/Importdlg.h"

#include "platform/ui/NumberEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace o4 {

namespace {

QSpinBox* Spin(int low, int high, int value, int step = 1) {
    auto* s = new o4ui::TWholeNumberEdit;
    s->setRange(low, high);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}

QDoubleSpinBox* SpacingEdit(double value) {
    auto* s = new o4ui::TNumberEdit;
    s->setDecimals(1);
    s->setRange(0.1, 9999.9);
    s->setValue(value);
    return s;
}

void AddButtons(QDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Wide enough for the caption beside the title bar's buttons; title bars often draw it bold.
    QFont title = dialog->font();
    title.setBold(true);
    dialog->setMinimumWidth(QFontMetrics(title).horizontalAdvance(dialog->windowTitle()) + 160);
}

} // namespace

TImportForm::TImportForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ImportForm");
    setWindowTitle("Digital Data Import");
    auto* layout = new QVBoxLayout(this);

    auto* sampleSize = new QGroupBox("Sample Size");
    auto* sizeForm = new QFormLayout(sampleSize);
    sizeForm->addRow("Start from X offset in file", XOffsetSpin = Spin(0, 99999, 0));
    sizeForm->addRow("Start from Y offset in file", YOffsetSpin = Spin(0, 99999, 0));
    layout->addWidget(sampleSize);

    auto* options = new QGroupBox("Options");
    auto* optionsForm = new QFormLayout(options);
    optionsForm->addRow(AutoSizeRadio = new QRadioButton("Create auto-sized map"));
    optionsForm->addRow(LoadRadio = new QRadioButton("Load into current map"));
    AutoSizeRadio->setChecked(true);
    optionsForm->addRow(m_xOriginLabel = new QLabel("Origin X Coordinate"), XOriginSpin = Spin(-99999, 99999, 0));
    optionsForm->addRow(m_yOriginLabel = new QLabel("Origin Y Coordinate"), YOriginSpin = Spin(-99999, 99999, 0));
    optionsForm->addRow(m_defaultLabel = new QLabel("Default height"), DefaultSpin = Spin(INT32_MIN, INT32_MAX, 0));
    optionsForm->addRow(OverwriteCheck = new QCheckBox("Overwrite existing data"));
    optionsForm->addRow(NullCheck = new QCheckBox("Use Null as default height"));
    OverwriteCheck->setChecked(true);
    NullCheck->setChecked(true);
    layout->addWidget(options);

    auto* frequency = new QGroupBox("Sampling Frequency");
    auto* frequencyForm = new QFormLayout(frequency);
    frequencyForm->addRow("Sample at every", SampleSpin = Spin(1, 10, 1));
    frequencyForm->addRow(new QLabel("points"));
    layout->addWidget(frequency);
    AddButtons(this, layout);

    connect(AutoSizeRadio, &QRadioButton::toggled, this, [this] { ApplyEnabling(); });
    connect(LoadRadio, &QRadioButton::toggled, this, [this] { ApplyEnabling(); });
    connect(NullCheck, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(OverwriteCheck, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    ApplyEnabling();
}

void TImportForm::SetUse(const TImportFormUse& use) {
    m_use = use;
    ApplyEnabling();
}

void TImportForm::SetParams(const TImportParams& p) {
    XOffsetSpin->setValue(p.XOffset);
    YOffsetSpin->setValue(p.YOffset);
    (p.AutoSize ? AutoSizeRadio : LoadRadio)->setChecked(true);
    XOriginSpin->setValue(p.XOrigin);
    YOriginSpin->setValue(p.YOrigin);
    DefaultSpin->setValue(p.DefaultHeight);
    OverwriteCheck->setChecked(p.Overwrite);
    NullCheck->setChecked(p.UseNull);
    SampleSpin->setValue(p.Sample);
    ApplyEnabling();
}

TImportParams TImportForm::Params() const {
    TImportParams p;
    p.XOffset = XOffsetSpin->value();
    p.YOffset = YOffsetSpin->value();
    p.AutoSize = AutoSizeRadio->isChecked();
    p.XOrigin = XOriginSpin->value();
    p.YOrigin = YOriginSpin->value();
    p.DefaultHeight = DefaultSpin->value();
    p.Overwrite = OverwriteCheck->isChecked();
    p.UseNull = NullCheck->isChecked();
    p.Sample = SampleSpin->value();
    return p;
}

void TImportForm::ApplyEnabling() {
    const TImportFormEnabling e = ImportFormEnabling(Params(), m_use);
    for (QWidget* w : {static_cast<QWidget*>(XOriginSpin), static_cast<QWidget*>(YOriginSpin),
                       static_cast<QWidget*>(m_xOriginLabel), static_cast<QWidget*>(m_yOriginLabel)})
        w->setEnabled(e.Origin);
    DefaultSpin->setEnabled(e.DefaultHeight);
    m_defaultLabel->setEnabled(e.DefaultHeight);
    OverwriteCheck->setEnabled(e.Overwrite);
    NullCheck->setEnabled(e.UseNull);
}

void TImportForm::showEvent(QShowEvent* event) {
    ApplyEnabling();
    QDialog::showEvent(event);
}

TPGMImportForm::TPGMImportForm(QWidget* parent) : QDialog(parent) {
    setObjectName("PGMImportForm");
    setWindowTitle("Pixel Greymap Import");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("GridPointSpacing");
    auto* form = new QFormLayout(group);
    form->addRow("x: ", XSpacingMaskEdit = SpacingEdit(30.0));
    form->addRow("y: ", YSpacingMaskEdit = SpacingEdit(30.0));
    layout->addWidget(group);
    AddButtons(this, layout);
}

TPGMImportParams TPGMImportForm::Params() const { return {XSpacingMaskEdit->value(), YSpacingMaskEdit->value()}; }

TBMPImportForm::TBMPImportForm(QWidget* parent) : QDialog(parent) {
    setObjectName("BMPImportForm");
    setWindowTitle("BMP Import Parameters");
    auto* layout = new QVBoxLayout(this);
    auto* order = new QGroupBox("Red/Green/Blue order");
    auto* orderLayout = new QVBoxLayout(order);
    for (QRadioButton** radio : {&RGBRadio, &RBGRadio, &GBRRadio, &GRBRadio, &BRGRadio, &BGRRadio}) {
        *radio = new QRadioButton;
        orderLayout->addWidget(*radio);
    }
    RGBRadio->setText("Red Green Blue");
    RBGRadio->setText("Red Blue Green ");
    GBRRadio->setText("Green Blue Red ");
    GRBRadio->setText("Green Red Blue ");
    BRGRadio->setText("Blue Red Green ");
    BGRRadio->setText("Blue Green Red ");
    RGBRadio->setChecked(true);
    layout->addWidget(order);
    auto* form = new QFormLayout;
    form->addRow("Maximum Height", MaxHeightEdit = Spin(100, 9000, 1000, 100));
    form->addRow("Grid spacing (Mtrs) x: ", XGridSpacingEdit = SpacingEdit(0.1));
    form->addRow(" y: ", YGridSpacingEdit = SpacingEdit(0.1));
    layout->addLayout(form);
    AddButtons(this, layout);
}

TBMPImportParams TBMPImportForm::Params() const {
    TBMPImportParams p;
    p.Order = RGBRadio->isChecked()   ? TChannelOrder::RGB
              : RBGRadio->isChecked() ? TChannelOrder::RBG
              : GBRRadio->isChecked() ? TChannelOrder::GBR
              : GRBRadio->isChecked() ? TChannelOrder::GRB
              : BRGRadio->isChecked() ? TChannelOrder::BRG
              : BGRRadio->isChecked() ? TChannelOrder::BGR
                                      : TChannelOrder::None;
    p.MaxHeight = MaxHeightEdit->value();
    p.XSpacing = XGridSpacingEdit->value();
    p.YSpacing = YGridSpacingEdit->value();
    return p;
}

} // namespace o4
