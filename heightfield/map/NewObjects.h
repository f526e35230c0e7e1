#pragma once
// New vector objects, as the map's tools and the plugins add them: the object
// row under a new id (o4db::AppendObject) and what belongs with it, written
// together, and the refusal once the project's object ids are used up.
#include "platform/db/DbObjectIds.h"
#include "platform/ui/Dialogs.h"

namespace o4 {

inline const QString ObjectIdsUsedUp =
    QStringLiteral("E0150 No new object can be added to this project: its object ids have reached the largest "
                   "number there is, 2147483647.");

// Runs Write in one transaction of the session's database (the caller's when
// it has one). Returns false, with nothing of it kept, when the project's
// object ids are used up: the refusal is shown (over Owner) unless Shown says
// it was shown already, and Shown is set.
template <typename F>
bool WriteNewObject(F&& write, QWidget* owner, bool* shown = nullptr) {
    try {
        o4db::InTransaction(std::forward<F>(write));
        return true;
    } catch (const o4db::EObjectIdsUsedUp&) {
        if (!shown || !*shown) o4ui::MessageDlg(ObjectIdsUsedUp, o4ui::TMsgDlgType::mtError, o4ui::mbOK, owner);
        if (shown) *shown = true;
        return false;
    }
}

} // namespace o4
