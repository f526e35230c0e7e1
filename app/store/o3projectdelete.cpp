// Delete: the current project and all its rows in one transaction, after a
// question; the template project is never deleted.
#include "app/store/o3projectmain.h"

#include "app/mainwindow/o4main.h"
#include "app/store/FailureCause.h"
#include "app/store/o3projectshared.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

using namespace o4store;
using o4db::TffTable;

void TFo3Project::ButtonDeleteClick() {
    ReadAgainIfStale();
    TFO4Main* m = nullptr;
    int tid = -1;
    try {
        m = &Main();
        tid = CurrentProjectId();
    } catch (const std::exception&) {
        return;
    }
    QString name;
    if (!CurrentStillThere(tid, name)) return;
    // The template check comes after CurrentStillThere, so a project removed elsewhere gets the
    // "no longer in the database" box rather than this one.
    if (tid == 0) {
        o4ui::ShowMessage("Cannot delete this project, it is used as a template for new projects", this);
        return;
    }
    if (o4ui::MessageDlg(QStringLiteral("This action will delete the current project %1.  Are you sure?")
                             .arg(ProjectTitle(tid, name)),
                         o4ui::TMsgDlgType::mtWarning, o4ui::mbYesNo, o4ui::mbNo, this) != o4ui::mrYes)
        return;
    TffTable& main = *m->ffTblMain;
    // From here until EndAction, a list that fails to read is not shown at once; its box is held,
    // so the action shows only one box.
    HoldListFailures();
    QString failure;
    try {
        // The project's rows and its tblMain row go together or not at all.
        o4db::InTransaction(main.Database(), [&] { main.Delete(); });
        // Set only once the transaction has committed; a rolled-back delete leaves the flag as it
        // was.
        ProjectChanged = true;
    } catch (const std::exception& e) {
        o4::ReportError("E1176", "TFo3Project.ButtonDeleteClick", ErrorText(e));
        // Failures here are swallowed so that the delete failure still reaches its box.
        try {
            main.Refresh();
            main.Locate("TID", tid);
        } catch (const std::exception&) {
        }
        failure = FailureText(QStringLiteral("The project could not be deleted; it is kept as it was."), e);
    }
    // The main window's cursors may still hold rows of the deleted project, so they are read
    // again.
    RefreshMainCursors();
    MainChanged();
    EndAction(failure);
}
