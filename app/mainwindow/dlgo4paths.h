#pragma once
// "Preferences": the project's vegetation, model, overlay and file folders,
// each an edit bound to its tblMain column with a folder picker. OK posts the
// row, Cancel discards what was changed.
#include "app/startup/StartupForms.h"

class QPushButton;
namespace o4 {
class TDBEdit;
}

class TFPathDlg : public TO4PlainForm {
public:
    explicit TFPathDlg(QWidget* parent = nullptr);
    ~TFPathDlg() override;

    o4::TDBEdit *DBEditVegetation, *DBEditModels, *DBEditOverlays, *DBEditFiles;
    QPushButton *ButtonVegetation, *ButtonModels, *ButtonOverlays, *ButtonFiles;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    // Binds the edits to the main window's tblMain (at creation when it exists).
    void AttachData();
    // Puts the current project row into edit state, as showing the dialog does.
    void FormShow();
    void ButtonOKClick();
    void ButtonCancelClick();
    // The folder picker of one column.
    void PickFolder(o4::TDBEdit* edit);
    // Folder with exactly one closing '/'.
    static QString FolderColumnValue(const QString& folder);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
};
