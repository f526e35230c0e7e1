#pragma once
// Windows created at start-up whose own work lives elsewhere or comes later:
// each exists with its caption and its place in the creation order, and
// registers on the message bus like every form.
#include "common/FormBase.h"

#include <QDialog>

class TO4PlainForm : public QDialog {
public:
    // Status, when given, is written into the splash while the form is created.
    TO4PlainForm(const char* className, const QString& caption, QWidget* parent,
                 const QString& status = QString());
    const char* ClassName() const { return m_className; }

protected:
    virtual void WndProc(o4::TMessage&) {}

private:
    const char* m_className;
    o4::TFormRegistration m_registration;
};

#define O4_PLAIN_FORM_STATUS(NAME, CAPTION, STATUS)                                   \
    class NAME : public TO4PlainForm {                                                 \
    public:                                                                            \
        explicit NAME(QWidget* parent = nullptr)                                       \
            : TO4PlainForm(#NAME, CAPTION, parent, STATUS) {}                          \
    };
#define O4_PLAIN_FORM(NAME, CAPTION) O4_PLAIN_FORM_STATUS(NAME, CAPTION, QString())

O4_PLAIN_FORM(TFGeorefencing, "Georeferencing")
O4_PLAIN_FORM(TSetHeightDlg, "Set Height")
O4_PLAIN_FORM(TImportForm, "Import")
O4_PLAIN_FORM(TFloodDlg, "Flood")
O4_PLAIN_FORM(TPGMImportForm, "PGM Import")
O4_PLAIN_FORM(TFHelpGuide, "Help Guide")
O4_PLAIN_FORM(TModelPlacementDlg, "Model Placement")
O4_PLAIN_FORM(TMapParametersDialog, "Map Parameters")
O4_PLAIN_FORM(TFPreviewModel, "Model Preview")
O4_PLAIN_FORM(TInterpolateDlg, "Interpolation")
O4_PLAIN_FORM(TFdlgerrormainopen, "Database Error")
