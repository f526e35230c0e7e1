#pragma once
// The proximity distance of a model layer, in whole metres.
#include "app/startup/StartupForms.h"

class QPushButton;
namespace o4 {
class TExactSpinEdit;
}

class TFProximity : public TO4PlainForm {
public:
    explicit TFProximity(QWidget* parent = nullptr);
    o4::TExactSpinEdit* ESBPosFloatEditProximity;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
};
