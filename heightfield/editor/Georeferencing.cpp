#include "heightfield/editor/Georeferencing.h"

#include "platform/ui/NumberEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace o4 {

TFGeorefencing::TFGeorefencing(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FGeorefencing"));
    setWindowTitle(QStringLiteral("Georeferencing"));
    auto* layout = new QVBoxLayout(this);
    auto number = [this] {
        auto* e = new o4ui::TNumberEdit(this);
        e->setDecimals(7);
        e->setRange(-99999999.9, 99999999.9);
        return e;
    };
    auto* geo = new QGroupBox(QStringLiteral("Georeferencing (arbitary units)"), this);
    auto* gf = new QFormLayout(geo);
    TopEdit = number();
    LeftEdit = number();
    BottomEdit = number();
    RightEdit = number();
    gf->addRow(QStringLiteral("Top"), TopEdit);
    gf->addRow(QStringLiteral("Left"), LeftEdit);
    gf->addRow(QStringLiteral("Bottom"), BottomEdit);
    gf->addRow(QStringLiteral("Right"), RightEdit);
    layout->addWidget(geo);
    auto* grid = new QGroupBox(QStringLiteral("Display Grid (in georeferencing units) "), this);
    auto* df = new QFormLayout(grid);
    GridSpacingEdit = number();
    XOffsetEdit = number();
    YOffsetEdit = number();
    ShowGridCheck = new QCheckBox(QStringLiteral("Show Grid"), grid);
    df->addRow(QStringLiteral("Grid Spacing"), GridSpacingEdit);
    df->addRow(QStringLiteral("X Offset"), XOffsetEdit);
    df->addRow(QStringLiteral("Y Offset"), YOffsetEdit);
    df->addRow(ShowGridCheck);
    layout->addWidget(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace o4
