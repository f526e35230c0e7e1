/*
 * Builds the Set Height dialog: a height field, four action radios with a difference field, and a
 * rectangle or ellipse area choice above an OK/Cancel row. Every radio toggle goes through
 * HeightRadioClick, which enables only the fields the chosen action reads. SetMaskEdit sets the
 * length and decimal places for both fields, and the precision SetHeightValue writes with. accept
 * keeps the dialog open while an enabled field fails to parse. Height and Difference parse the
 * same way and read an empty field as zero.
 */
#include "heightfield/map/HeightDlg.h"

#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"

#include "common/Errors.h"
#include "platform/ui/NumberEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace o4 {

namespace {

// The same bound is used for both signs, so each validator accepts -MaxEditValue through
// MaxEditValue.
constexpr double MaxEditValue = 99999999.9;

// Both "." and the user's decimal mark, as in every number field of the program.
QValidator* NumberValidator(QObject* parent, int digits) {
    return new o4ui::TNumberValidator(-MaxEditValue, MaxEditValue, digits, parent);
}

// The small shape picture beside an area radio.
QLabel* ShapePicture(bool ellipse, QWidget* parent) {
    // The shape is inset by one pixel so its outline stays inside the 24 by 16 pixmap.
    QPixmap pixmap(24, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::gray);
    if (ellipse) painter.drawEllipse(1, 1, 21, 13);
    else painter.drawRect(1, 1, 21, 13);
    // Painting must end before the pixmap is handed to the label.
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    return label;
}

// Trimmed empty text counts as 0, so an empty enabled field passes InvalidEdit. Text that
// ParseNumberText rejects throws EConvertError, which InvalidEdit catches and Height and
// Difference pass on to their caller.
double EditNumber(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) return 0;
    const std::optional<double> v = o4ui::ParseNumberText(text, edit->locale());
    if (!v) throw EConvertError(("'" + text + "' is not a valid floating point value").toStdString());
    return *v;
}

} // namespace

// QDialog::accept is virtual, so clicking OK, or pressing Enter on the default button, runs the
// validating TSetHeightDlg::accept. The stretch pushes both buttons to the right, and the caller
// must add the returned layout.
QBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
    ok = new QPushButton("OK", dialog);
    cancel = new QPushButton("Cancel", dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

TSetHeightDlg::TSetHeightDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("SetHeightDlg");
    setWindowTitle("Set Height");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    HeightGroup = new QGroupBox("Height", this);
    InfoLabel = new QLabel(HeightGroup);
    HeightEdit = new QLineEdit(HeightGroup);
    HeightEdit->setObjectName("HeightEdit");
    auto* heightLayout = new QGridLayout(HeightGroup);
    heightLayout->addWidget(InfoLabel, 0, 0, 1, 2);
    auto* heightLabel = new QLabel("Height", HeightGroup);
    o4ui::NameByLabel(heightLabel, HeightEdit);
    heightLayout->addWidget(heightLabel, 1, 0);
    heightLayout->addWidget(HeightEdit, 1, 1);

    ActionGroup = new QGroupBox("Action", this);
    HeightRadio = new QRadioButton("Set as Exact Height", ActionGroup);
    NullRadio = new QRadioButton("Set to Null", ActionGroup);
    AddRadio = new QRadioButton("Add Height", ActionGroup);
    SubtractRadio = new QRadioButton("Subtract Height", ActionGroup);
    ActionHeight = new QLineEdit(ActionGroup);
    ActionHeight->setObjectName("ActionHeight");
    HeightRadio->setChecked(true);
    auto* actionLayout = new QGridLayout(ActionGroup);
    actionLayout->addWidget(HeightRadio, 0, 0);
    actionLayout->addWidget(NullRadio, 1, 0);
    actionLayout->addWidget(AddRadio, 2, 0);
    actionLayout->addWidget(SubtractRadio, 3, 0);
    auto* difference = new QLabel("Difference", ActionGroup);
    o4ui::NameByLabel(difference, ActionHeight);
    actionLayout->addWidget(difference, 4, 0);
    actionLayout->addWidget(ActionHeight, 4, 1);
    // toggled fires both for the radio turning off and the one turning on; acting only on true
    // calls HeightRadioClick once per change.
    for (QRadioButton* r : {HeightRadio, NullRadio, AddRadio, SubtractRadio})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) HeightRadioClick();
        });

    GroupBoxArea = new QGroupBox("Area Effects", this);
    RadioButtonRectangle = new QRadioButton("Cut Rectangle", GroupBoxArea);
    RadioButtonEllipse = new QRadioButton("Cut Ellipse", GroupBoxArea);
    RadioButtonRectangle->setChecked(true);
    auto* areaLayout = new QGridLayout(GroupBoxArea);
    areaLayout->addWidget(ShapePicture(false, GroupBoxArea), 0, 0);
    areaLayout->addWidget(RadioButtonRectangle, 0, 1);
    areaLayout->addWidget(ShapePicture(true, GroupBoxArea), 1, 0);
    areaLayout->addWidget(RadioButtonEllipse, 1, 1);

    QBoxLayout* buttons = OkCancelRow(this, OKButton, CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HeightGroup);
    layout->addWidget(ActionGroup);
    layout->addWidget(GroupBoxArea);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // SetMaskEdit(8, 1) gives 8 + 1 + 1 = 10 characters with one decimal place. HeightRadioClick
    // runs here because setChecked happened before the connections existed.
    SetMaskEdit(8, 1);
    HeightRadioClick();
}

void TSetHeightDlg::HeightRadioClick() {
    // Height is disabled only for Set to Null, while Difference is enabled only for Add or
    // Subtract.
    HeightEdit->setEnabled(!NullRadio->isChecked());
    ActionHeight->setEnabled(AddRadio->isChecked() || SubtractRadio->isChecked());
}

void TSetHeightDlg::CheckAction(QRadioButton* radio) {
    // If the radio is already checked no toggled signal fires, so the enabled state is refreshed
    // directly.
    radio->setChecked(true);
    HeightRadioClick();
}

THeightAction TSetHeightDlg::GetHeightAction() const {
    if (HeightRadio->isChecked()) return haExactHeight;
    if (NullRadio->isChecked()) return haSetNull;
    if (AddRadio->isChecked()) return haAddHeight;
    if (SubtractRadio->isChecked()) return haSubtractHeight;
    // When no radio is checked, this falls back to exact height.
    return haExactHeight;
}

void TSetHeightDlg::SetMaskEdit(int32_t length, int32_t digits) {
    // For example, length 8 and digits 2 give 11 characters; digits of 0 or below leave no room
    // for a decimal mark.
    const int chars = digits <= 0 ? length : length + digits + 1;
    m_digits = std::max(digits, 0);
    for (QLineEdit* edit : {HeightEdit, ActionHeight}) {
        edit->setMaxLength(std::max(chars, 1));
        // The old validator is deleted, so repeated calls don't pile up validators parented to the
        // edit.
        delete edit->validator();
        edit->setValidator(NumberValidator(edit, m_digits));
    }
}

// Returns the first enabled field that fails to parse, checking Height before Difference. Disabled
// fields are skipped, so leftover text in them never blocks OK.
QLineEdit* TSetHeightDlg::InvalidEdit() const {
    for (QLineEdit* edit : {HeightEdit, ActionHeight}) {
        if (!edit->isEnabled()) continue;
        try {
            EditNumber(edit);
        } catch (const EConvertError&) {
            return edit;
        }
    }
    return nullptr;
}

void TSetHeightDlg::accept() {
    // On a bad field, this shows the error, selects the offending text for retyping and leaves the
    // dialog open.
    if (QLineEdit* bad = InvalidEdit()) {
        o4ui::MessageDlg(QStringLiteral("'%1' is not a valid number.").arg(bad->text().trimmed()),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        bad->setFocus();
        bad->selectAll();
        return;
    }
    QDialog::accept();
}

double TSetHeightDlg::Height() const { return EditNumber(HeightEdit); }
double TSetHeightDlg::Difference() const { return EditNumber(ActionHeight); }

void TSetHeightDlg::SetHeightText(const QString& text) { HeightEdit->setText(text.trimmed()); }

void TSetHeightDlg::SetHeightValue(double value) {
    // In the desktop's notation, as the number fields beside it show theirs;
    // never with a thousands separator, which no number field takes.
    QLocale shown = HeightEdit->locale();
    shown.setNumberOptions(QLocale::OmitGroupSeparator);
    // Writes fixed notation with m_digits decimals; with one digit, 12.34 becomes "12.3".
    HeightEdit->setText(shown.toString(value, 'f', m_digits));
}

} // namespace o4
