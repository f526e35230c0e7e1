/*
 * A plain modal dialog named after its class that routes bus messages to WndProc and can write a
 * status line into the splash while it is created.
 */
#include "app/startup/StartupForms.h"

#include "app/startup/o4splash.h"

TO4PlainForm::TO4PlainForm(const char* className, const QString& caption, QWidget* parent,
                           const QString& status)
    : QDialog(parent), m_className(className),
      m_registration(this, [this](o4::TMessage& m) { WndProc(m); }) {
    setObjectName(className);
    setWindowTitle(caption);
    setModal(true);
    if (!status.isEmpty()) SplashStatus(status);
}
