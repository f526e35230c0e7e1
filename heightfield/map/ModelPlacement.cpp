/*
 * Builds the map's small model form: a size edit and a rotation edit in a form layout, above an OK
 * and Cancel button box wired to accept and reject.
 */
#include "heightfield/map/ModelPlacement.h"

#include "platform/ui/NumberEdit.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace o4 {

TModelPlacementDlg::TModelPlacementDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("ModelPlacementDlg");
    setWindowTitle("Model Placement Dialog");
    auto* form = new QFormLayout;
    ModelHeightEdit = new o4ui::TNumberEdit(this);
    ModelHeightEdit->setObjectName("ModelHeightEdit");
    // The size has a lower bound of 0 and no practical upper bound.
    ModelHeightEdit->setRange(0.0, std::numeric_limits<double>::max());
    ModelHeightEdit->setDecimals(2);
    ESBFloatSpinEditRotation = new o4ui::TNumberEdit(this);
    ESBFloatSpinEditRotation->setObjectName("ESBFloatSpinEditRotation");
    // Both 0 and 360 can be entered; the edit does not wrap 360 to 0.
    ESBFloatSpinEditRotation->setRange(0.0, 360.0);
    ESBFloatSpinEditRotation->setDecimals(1);
    form->addRow("Size", ModelHeightEdit);
    form->addRow("Rotation", ESBFloatSpinEditRotation);
    auto* buttons = new QDialogButtonBox(this);
    // OK is the default button, so Enter in an edit accepts the dialog.
    buttons->addButton("OK", QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

} // namespace o4
