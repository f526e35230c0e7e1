#pragma once
// Model dialogs of the map: the interface through which the map shows the main
// window's model dialog to place and edit model points, and the map's own
// small model form.
#include <QDialog>

#include <cstdint>

class QDoubleSpinBox;

namespace o4 {

// The main window's model dialog (size edit and direction picker). The map
// shows Dialog() through o4ui::ExecDialog; Accepted is OK.
class IModelPlacementDialog {
public:
    virtual ~IModelPlacementDialog() = default;
    virtual QDialog& Dialog() = 0;
    virtual double ModelSize() const = 0;
    virtual void SetModelSize(double size) = 0;
    virtual int32_t Azimuth() const = 0; // whole degrees
    virtual void SetAzimuth(int32_t degrees) = 0;
};

// "Model Placement Dialog": a size and a rotation 0 to 360, OK and Cancel.
class TModelPlacementDlg : public QDialog {
    Q_OBJECT
public:
    explicit TModelPlacementDlg(QWidget* parent = nullptr);
    QDoubleSpinBox* ModelHeightEdit = nullptr;
    QDoubleSpinBox* ESBFloatSpinEditRotation = nullptr;
};

} // namespace o4
