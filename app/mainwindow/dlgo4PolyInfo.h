#pragma once
// The comment of an area or line: OK, and Remove (result Yes), after which the
// caller confirms and deletes the object.
#include "app/startup/StartupForms.h"

class QPushButton;
namespace o4 {
class TDBMemo;
}

class TFO4PolygonInfo : public TO4PlainForm {
public:
    explicit TFO4PolygonInfo(QWidget* parent = nullptr);
    o4::TDBMemo* DBMemoComments;
    QPushButton* ButtonOK;
    QPushButton* ButtonRemove;
};
