#pragma once
// The platform's print dialog. Under a test handler nothing is shown: the
// request (kind Print) is answered with a path, and a non-empty path turns the
// printer into a PDF writer of that file.
#include <QString>

class QPrinter;
class QWidget;

namespace o4ui {

// True when the user chose to print (the printer is then set up); false on cancel.
bool PrintDialog(QPrinter& printer, const QString& title, QWidget* parent = nullptr);

} // namespace o4ui
