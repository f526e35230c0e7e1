/*
 * Builds the Preferences dialog, which edits four folder columns of the main window's dsMain row
 * through TDBEdit controls, each with a folder picker. Showing the dialog puts the row into edit
 * state. Picked and typed values are normalised by FolderColumnValue to end in exactly one '/'. OK
 * normalises and posts the row; Cancel, Esc or the close box cancels the edit. Dataset calls are
 * wrapped so that an exception is swallowed, and OK still closes with mrOk.
 */
#include "app/mainwindow/dlgo4paths.h"

#include "app/editors/o3dbcontrols.h"
#include "app/mainwindow/o4main.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
o4db::TDataSet* MainRow() {
    TFO4Main* m = TFO4Main::Instance();
    // Null when no main window exists.
    return m ? m->dsMain : nullptr;
}
} // namespace

TFPathDlg::TFPathDlg(QWidget* parent) : TO4PlainForm("TFPathDlg", "Preferences", parent) {
    auto* grid = new QGridLayout;
    int row = 0;
    auto line = [&](const char* caption, const char* column, QPushButton*& button) {
        auto* label = new QLabel(caption, this);
        auto* edit = new o4::TDBEdit(column, this);
        edit->setMinimumWidth(360);
        button = new QPushButton("...", this);
        button->setFixedWidth(32);
        o4ui::NameByLabel(label, edit, button);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(button, row, 2);
        ++row;
        // edit is captured by value, so each button picks a folder for its own row.
        connect(button, &QPushButton::clicked, this, [this, edit] { PickFolder(edit); });
        return edit;
    };
    DBEditVegetation = line("Vegetation Directory", "strVegetationDir", ButtonVegetation);
    DBEditModels = line("Models Directory", "strModelDir", ButtonModels);
    DBEditOverlays = line("Overlays Directory", "strOverlayDir", ButtonOverlays);
    DBEditFiles = line("File Directory", "strFileDir", ButtonFiles);
    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    AttachData();
}

TFPathDlg::~TFPathDlg() {
    // The edits' links die with the edits; the main window's tables may already be gone.
    if (!TFO4Main::Instance()) o4::ForgetDataLinks(this);
}

void TFPathDlg::AttachData() {
    // MainRow may be null here when the main window is absent.
    for (o4::TDBEdit* e : {DBEditVegetation, DBEditModels, DBEditOverlays, DBEditFiles})
        e->DataLink.SetDataSource(MainRow());
}

void TFPathDlg::showEvent(QShowEvent* event) {
    TO4PlainForm::showEvent(event);
    FormShow();
}

void TFPathDlg::FormShow() {
    try {
        // Only an open, non-empty row in browse state is put into edit; a row in any other state
        // is left as it is, and exceptions are swallowed so that showing never fails.
        if (o4db::TDataSet* t = MainRow(); t && t->Active() && !t->IsEmpty() &&
                                           t->State() == o4db::TDataSetState::dsBrowse)
            t->Edit();
    } catch (const std::exception&) {
    }
}

QString TFPathDlg::FolderColumnValue(const QString& folder) {
    QString f = folder;
    f.replace('\\', '/'); // folders of older files end in a backslash
    while (f.size() > 1 && f.endsWith('/')) f.chop(1);
    return f == "/" ? f : f + '/';
}

void TFPathDlg::PickFolder(o4::TDBEdit* edit) {
    try {
        o4db::TField* field = edit->DataLink.EditField();
        if (!field) return;
        // The picker starts at the stored folder without its closing separator.
        const QString start = field->AsString().chopped(field->AsString().isEmpty() ? 0 : 1);
        // An empty choice leaves the field unchanged.
        const QString chosen = o4ui::SelectDirectory(QString(), start, this);
        if (chosen.isEmpty()) return;
        field->SetAsString(FolderColumnValue(chosen));
    } catch (const std::exception&) {
    }
}

void TFPathDlg::ButtonOKClick() {
    try {
        o4db::TDataSet* t = MainRow();
        // A row in any state but browse is normalised and posted.
        if (t && t->Active() && t->State() != o4db::TDataSetState::dsBrowse) {
            // Typed folders end in one separator too, as every folder column does.
            for (o4::TDBEdit* e : {DBEditVegetation, DBEditModels, DBEditOverlays, DBEditFiles}) {
                o4db::TField& f = t->FieldByName(e->DataLink.DataField());
                // Empty folders stay empty instead of becoming "/", and values already in form are
                // not rewritten.
                if (!f.AsString().isEmpty() && FolderColumnValue(f.AsString()) != f.AsString())
                    f.SetAsString(FolderColumnValue(f.AsString()));
            }
            t->Post();
        }
    } catch (const std::exception&) {
    }
    // Reached even after an exception, so a failed post still closes the dialog with mrOk.
    done(o4ui::mrOk);
}

// Goes through reject, so the button shares the cancel path of Esc and the close box.
void TFPathDlg::ButtonCancelClick() { reject(); }

void TFPathDlg::reject() {
    // Cancel (and Esc or the window's close box) keeps the stored folders.
    try {
        if (o4db::TDataSet* t = MainRow(); t && t->Active() && t->State() != o4db::TDataSetState::dsBrowse)
            t->Cancel();
    } catch (const std::exception&) {
    }
    TO4PlainForm::reject();
}
