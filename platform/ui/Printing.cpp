/*
 * Has PrintDialog either hand a Print request to the current test handler, which names the output
 * file, or run a modal QPrintDialog on the given printer.
 */
#include "platform/ui/Printing.h"

#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

namespace o4ui {

bool PrintDialog(QPrinter& printer, const QString& title, QWidget* parent) {
    if (const TUiTestHandler handler = CurrentTestHandler()) {
        TUiRequest request;
        request.Kind = TUiRequestKind::Print;
        request.Caption = title;
        const TUiAnswer answer = handler(request);
        // An empty answer counts as a cancel and leaves the printer as it was.
        if (answer.Path.isEmpty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(answer.Path);
        return true;
    }
    // Without a parent, the active window becomes the dialog's parent.
    QPrintDialog dialog(&printer, parent ? parent : QApplication::activeWindow());
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace o4ui
