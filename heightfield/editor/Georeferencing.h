#pragma once
// "Georeferencing": the map's georeference corners and its display grid.
#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;

namespace o4 {

class TFGeorefencing : public QDialog {
public:
    explicit TFGeorefencing(QWidget* parent = nullptr);
    QDoubleSpinBox* TopEdit;
    QDoubleSpinBox* LeftEdit;
    QDoubleSpinBox* BottomEdit;
    QDoubleSpinBox* RightEdit;
    QDoubleSpinBox* GridSpacingEdit;
    QDoubleSpinBox* XOffsetEdit;
    QDoubleSpinBox* YOffsetEdit;
    QCheckBox* ShowGridCheck;
};

} // namespace o4
