// Objects on the main map: the terrain-layer check list with its draw and
// proximity flags, the map's popup menus and their commands, the opening and
// removal of file links and the object dialogs.
#include "app/mainwindow/o4main.h"

#include "app/editors/o3dbcontrols.h"
#include "app/mainwindow/dlgO4MediaFile.h"
#include "app/mainwindow/dlgProximity.h"
#include "app/mainwindow/dlgo4PhotoFile.h"
#include "app/mainwindow/dlgo4PolyInfo.h"
#include "app/mainwindow/dlgo4modelplacement.h"
#include "app/mainwindow/dlgo4support.h"
#include "common/Paths.h"
#include "heightfield/editor/o3landformmain.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTreeWidget>

namespace {

// The one window of class T created at start-up.
template <class T>
T* StartupForm() {
    // Scans the top-level widgets in the order Qt lists them and returns the first one whose
    // dynamic type is T. When no such window exists it returns nullptr, and every caller in this
    // file then returns without doing anything.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<T*>(w)) return f;
    return nullptr;
}

// Shows a modal error message with a single OK button, owned by Parent.
void ErrorBox(const QString& text, QWidget* parent) {
    o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtError, o4ui::mbOK, parent);
}

// Shown when a refreshed lookup by the current TID and id finds no row: ObjectGone for polygon
// rows, LayerGone for layer rows.
const QString ObjectGone = QStringLiteral("E0141 This object no longer exists");
const QString LayerGone = QStringLiteral("E0142 This layer no longer exists");

// Shows Dialog while its comment memo edits the located object row.
int ExecWithComments(QDialog& dialog, o4::TDBMemo* memo, o4db::TDataSet* row) {
    // The guard's destructor detaches the memo on every way out, including an exception from
    // ExecDialog. After the dialog returns or throws, the memo no longer edits the shared row.
    struct TUnbind {
        o4::TDBMemo* Memo;
        ~TUnbind() { Memo->DataLink.SetDataSource(nullptr); }
    } unbind{memo};
    // The memo is bound before the dialog runs, so it shows the located row's comments while the
    // dialog is modal.
    memo->DataLink.SetDataSource(row);
    return o4ui::ExecDialog(dialog);
}

// Posts only when the row is in edit or insert state. In browse state there is nothing pending, so
// calling this after a dialog never issues an empty Post.
void PostRow(o4db::TDataSet& t) {
    if (t.State() == o4db::TDataSetState::dsEdit || t.State() == o4db::TDataSetState::dsInsert) t.Post();
}

// Swallows its own exceptions so it can be called from catch blocks. It skips tables that are
// inactive or already in browse state.
void CancelRow(o4db::TDataSet& t) noexcept {
    try {
        if (t.Active() && t.State() != o4db::TDataSetState::dsBrowse) t.Cancel();
    } catch (const std::exception&) {
    }
}

// A folder column of the loaded project.
QString ProjectFolder(int tid, const char* column) {
    // The column name is spliced into the SQL text, so callers pass only fixed column names; the
    // TID is bound as a parameter. Returns an empty string when the project has no tblMain row.
    o4db::TffQuery q(QStringLiteral("select %1 from tblMain where TID = :varTID").arg(column));
    q.ParamByName("varTID").SetAsInteger(tid);
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}

} // namespace

// The item helper adds a named action to a menu. When triggered, the action calls its handler with
// the main map, but only if a main map exists at that moment. If there is none, the click does
// nothing.
void TFO4Main::CreateObjectMenus() {
    auto item = [this](QMenu* menu, const char* name, const char* caption, auto&& handler) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, handler] {
            if (MainMap) handler(*MainMap);
        });
        return a;
    };
    SelectPolyPopupMenu = new QMenu(this);
    SelectPolyPopupMenu->setObjectName("SelectPolyPopupMenu");
    // A map operation followed by the redraw of the object layer.
    using TMapOperation = void (TDefineNet::*)();
    // Wraps a TDefineNet member function so the polygon and model commands are always followed by
    // DrawPolygonLayer. For example, "Delete this polygon" runs DeleteSelectedPolygon and then
    // redraws the object layer.
    auto redrawn = [](TMapOperation operation) {
        return [operation](TDefineNet& m) {
            (m.*operation)();
            m.DrawPolygonLayer();
        };
    };
    InsertPointPop = item(SelectPolyPopupMenu, "InsertPointPop", "Insert point", redrawn(&TDefineNet::InsertPoint));
    DeletePointPop = item(SelectPolyPopupMenu, "DeletePointPop", "Delete this point", redrawn(&TDefineNet::DeletePoint));
    DeletePolyPop = item(SelectPolyPopupMenu, "DeletePolyPop", "Delete this polygon",
                         redrawn(&TDefineNet::DeleteSelectedPolygon));
    Deleteallpolygonsinthislayer1 = item(SelectPolyPopupMenu, "Deleteallpolygonsinthislayer1",
                                         "Delete all polygons in this layer", redrawn(&TDefineNet::DeleteAllPolygons));
    MenuItemPolygonInfo = item(SelectPolyPopupMenu, "MenuItemPolygonInfo", "Edit polygon information",
                               [this](TDefineNet& m) { EditPolygonInfo(&m); });

    SelectModelPopupMenu = new QMenu(this);
    SelectModelPopupMenu->setObjectName("SelectModelPopupMenu");
    Deletethismodel1 = item(SelectModelPopupMenu, "Deletethismodel1", "Delete this model",
                            redrawn(&TDefineNet::DeleteSelectedModel));
    Deleteallmodelsinthislayer1 = item(SelectModelPopupMenu, "Deleteallmodelsinthislayer1",
                                       "Delete all models in this layer", redrawn(&TDefineNet::DeleteAllModels));
    EditModelparameters = item(SelectModelPopupMenu, "EditModelparameters", "Edit parameters...",
                               [this](TDefineNet& m) { EditModelParameters(&m); });
    // The map argument is ignored; the dialog reads and writes the main map's current layer.
    SetProximityDistance1 = item(SelectModelPopupMenu, "SetProximityDistance1", "Set Proximity Distance...",
                                 [this](TDefineNet&) { SetProximityDistance1Click(); });

    SelectLinePopupMenu = new QMenu(this);
    SelectLinePopupMenu->setObjectName("SelectLinePopupMenu");
    // The line menu's point commands call the map directly, without the DrawPolygonLayer step that
    // redrawn adds.
    InsertLinePointPop = item(SelectLinePopupMenu, "InsertLinePointPop", "Insert point",
                              [](TDefineNet& m) { m.InsertPoint(); });
    DeleteLinePointPop = item(SelectLinePopupMenu, "DeleteLinePointPop", "Delete this point",
                              [](TDefineNet& m) { m.DeletePoint(); });
    MenuItemEditLine = item(SelectLinePopupMenu, "MenuItemEditLine", "Edit line information",
                            [this](TDefineNet& m) { EditPolygonInfo(&m); });

    SelectFilePopupMenu = new QMenu(this);
    SelectFilePopupMenu->setObjectName("SelectFilePopupMenu");
    Editfilelink = item(SelectFilePopupMenu, "Editfilelink", "Edit file link...",
                        [this](TDefineNet&) { EditfilelinkClick(); });
    Deletefilelink = item(SelectFilePopupMenu, "Deletefilelink", "Delete this file link",
                          [this](TDefineNet&) { DeletefilelinkClick(); });

    // A click selects a layer and also rewrites every box in the list (see
    // PBCheckListBoxObjectsClick).
    connect(PBCheckListBoxObjects, &QTreeWidget::itemClicked, this, [this] { PBCheckListBoxObjectsClick(); });
    // A box ticked by mouse, keyboard or assistive technology writes and redraws at
    // once, whichever row is current (LoadProject fills the list with its signals blocked).
    connect(PBCheckListBoxObjects, &QTreeWidget::itemChanged, this, &TFO4Main::PBCheckListBoxObjectsItemChanged);
}

// Maps a message to the map that sent it. The result is the main map, or the landform editor's map
// when that window exists and sent it, or null for any other sender.
TDefineNet* TFO4Main::SendingMap(const o4::TMessage& m) const {
    if (MainMap && m.Sender == MainMap) return MainMap;
    // The editor's double click edits the editor's own selection, never the main map's.
    if (auto* editor = StartupForm<TFo3LandformMain>(); editor && editor->LandformMap && m.Sender == editor->LandformMap)
        return editor->LandformMap;
    return nullptr;
}

// ---------------------------------------------------------------- popup menus

void TFO4Main::ChooseMapPopup(const o4::TMessage& m) {
    // The editor's map has menus of its own.
    if (!MainMap || m.Sender != MainMap) return;
    // When the low byte of the WParam's low half is zero, the map gets no popup menu at all.
    if ((o4::MapParamLow(m.WParam) & 0xFF) == 0) {
        MainMap->PopupMenu = nullptr;
        return;
    }
    // The high half picks the menu for the selected kind of object. Any other value leaves
    // PopupMenu as it was, so the previous menu stays in place.
    switch (o4::MapParamHigh(m.WParam)) {
    case o4::skPolygon: MainMap->PopupMenu = SelectPolyPopupMenu; break;
    case o4::skModel: MainMap->PopupMenu = SelectModelPopupMenu; break;
    case o4::skLine: MainMap->PopupMenu = SelectLinePopupMenu; break;
    case o4::skFileLink: MainMap->PopupMenu = SelectFilePopupMenu; break;
    default: break;
    }
}

// ---------------------------------------------------------------- file links

void TFO4Main::ShowLinkedFile(const o4::TMessage& m) {
    // The WParam carries the polygon id and the LParam carries the layer type. Only type 7, opened
    // in the photo viewer, and type 8, opened in the media viewer, go on; any other type returns
    // at once.
    const int polygonId = int(m.WParam);
    const int layerType = int(m.LParam);
    if (layerType != 7 && layerType != 8) return;
    o4db::TffTable& t = *ffTblTerrainLayerPolygon;
    // The result stays mrOk on every path that returns early. Only an mrYes returned by a viewer
    // leads to the delete prompt below.
    int result = o4ui::mrOk;
    try {
        // Refreshing first makes Locate search the table's current rows. A row that is gone is
        // reported as ObjectGone.
        t.Refresh();
        // Composite key: the values follow the field list, TID first and then intPolygonID.
        if (!t.Locate("TID;intPolygonID", QVariantList{CurrentTID, polygonId})) {
            ErrorBox(ObjectGone, this);
            return;
        }
        const QString name = t.FieldByName("strFile").AsString();
        // Only a bare name inside the project's file folder is ever opened.
        const QString file = o4::JoinFolderFile(ProjectFolder(CurrentTID, "strFileDir"), name);
        if (file.isEmpty()) {
            ErrorBox(QStringLiteral("E0140 The linked file \"%1\" is not a file of the project's file directory").arg(name),
                     this);
            return;
        }
        if (!QFileInfo(file).isFile()) {
            ErrorBox("Linked file not found", this);
            return;
        }
        if (layerType == 7) {
            auto* viewer = StartupForm<TFO4ShowPhoto>();
            if (!viewer) return;
            if (!viewer->LoadPicture(file)) {
                ErrorBox("E0143 This picture cannot be read: " + name, this);
                return;
            }
            // The row enters edit state before the viewer runs, so comment changes made in the
            // memo are kept and posted by PostRow.
            t.Edit();
            result = ExecWithComments(*viewer, viewer->DBMemoComments, dsTerrainLayerPolygon);
        } else {
            auto* viewer = StartupForm<TFO4ShowMedia>();
            if (!viewer) return;
            viewer->SetMediaFile(file);
            t.Edit();
            result = ExecWithComments(*viewer, viewer->DBMemoComments, dsTerrainLayerPolygon);
        }
        // Posted whatever the viewer returned. With mrYes, the comments are saved before the
        // deletion is offered.
        PostRow(t);
    } catch (const std::exception&) {
        // On any exception, pending edits are discarded and no deletion is offered.
        CancelRow(t);
        return;
    }
    if (result != o4ui::mrYes) return;
    // A second confirmation, with No as its default button, stands between the viewer's mrYes and
    // the deletion.
    if (o4ui::MessageDlg("Please confirm delete", o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, o4ui::mbNo, this) !=
        o4ui::mrYes)
        return;
    DeleteLinkedObject(polygonId);
}

// Both deletions run inside one transaction, and the vertex rows go before the polygon row. If any
// statement throws, the method returns false before Commit and leaves the map untouched.
bool TFO4Main::DeleteLinkedObject(int PolygonID) {
    try {
        o4db::TffTransaction transaction;
        for (const char* table : {"tblTerrainLayerPolygonVertex", "tblTerrainLayerPolygon"}) {
            // The table name comes from the fixed list above; the ids are appended with AppendId,
            // not spliced in as text.
            ffQryDelete->SetSQL(QStringLiteral("delete from %1 where TID = ").arg(table));
            ffQryDelete->AppendId(CurrentTID);
            ffQryDelete->SQLAdd("and intPolygonID = ");
            ffQryDelete->AppendId(PolygonID);
            ffQryDelete->ExecSQL();
        }
        transaction.Commit();
    } catch (const std::exception&) {
        return false;
    }
    // A deleted polygon that is still selected is deselected, so the map does not keep a selection
    // whose row is gone. VectorsChanged is set before the redraw.
    if (MainMap) {
        if (MainMap->SelectedPolygonID == PolygonID) MainMap->ClearSelection();
        MainMap->VectorsChanged = true;
        MainMap->DrawPolygonLayer();
    }
    return true;
}

void TFO4Main::DeletefilelinkClick() {
    // Acts only when a polygon is selected; the success flag is not used.
    if (MainMap && MainMap->SelectedPolygonID >= 0) DeleteLinkedObject(MainMap->SelectedPolygonID);
}

// The chosen file becomes the link's file when it lies in the project's file folder.
void TFO4Main::EditfilelinkClick() {
    if (!MainMap || MainMap->SelectedPolygonID < 0) return;
    try {
        // The join fetches the link's file name together with its layer's type. Both TID
        // parameters receive the same project id.
        o4db::TffQuery q("select p.strFile, l.intLayerType from tblTerrainLayerPolygon p, tblTerrainLayer l\n"
                         "where p.TID = :varTIDp and p.intPolygonID = :varPolygonID\n"
                         "and l.TID = :varTIDl and l.intLayerID = p.intLayerID");
        q.ParamByName("varTIDp").SetAsInteger(CurrentTID);
        q.ParamByName("varTIDl").SetAsInteger(CurrentTID);
        q.ParamByName("varPolygonID").SetAsInteger(MainMap->SelectedPolygonID);
        q.Open();
        if (q.IsEmpty()) {
            ErrorBox(ObjectGone, this);
            return;
        }
        const QString folder = ProjectFolder(CurrentTID, "strFileDir");
        QString current = q.FieldByName("strFile").AsString();
        const QString path = o4::JoinFolderFile(folder, current);
        // A stored name that does not resolve to an existing file in the folder is dropped. The
        // picker then opens with no file preselected.
        if (path.isEmpty() || !QFileInfo(path).isFile()) current.clear();
        // Layer type 8 offers media filters; any other type offers JPEG filters with "jpg" as the
        // default extension.
        const bool media = q.FieldByName("intLayerType").AsInteger() == 8;
        q.Close();
        const QString chosen =
            media ? o4::PickFolderFile(folder, current,
                                       "AVI file (*.avi)|*.avi|MP3 file (*.mp3)|*.mp3|WAV file (*.wav)|*.wav", QString(),
                                       "File is not in File directory", this)
                  : o4::PickFolderFile(folder, current,
                                       "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg", "jpg",
                                       "File is not in File directory", this);
        // An empty result means nothing was chosen or accepted, and the stored link stays as it
        // was.
        if (chosen.isEmpty()) return;
        o4db::TffQuery u("update tblTerrainLayerPolygon set strFile = :varFile\n"
                         "where TID = :varTID and intPolygonID = :varPolygonID");
        u.ParamByName("varFile").SetAsString(chosen);
        u.ParamByName("varTID").SetAsInteger(CurrentTID);
        u.ParamByName("varPolygonID").SetAsInteger(MainMap->SelectedPolygonID);
        u.ExecSQL();
        // After the update, VectorsChanged and the redraw make the map show the new link.
        MainMap->VectorsChanged = true;
        MainMap->DrawPolygonLayer();
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------- object dialogs

void TFO4Main::EditMapObject(const o4::TMessage& m) {
    // Only the main map or the landform editor's map is served. A WParam high half of 3 edits
    // model parameters, 4 edits polygon info, and any other value opens no dialog.
    TDefineNet* map = SendingMap(m);
    if (!map) return;
    switch (o4::MapParamHigh(m.WParam)) {
    case 3: EditModelParameters(map); break;
    case 4: EditPolygonInfo(map); break;
    default: break;
    }
    // The LParam packs a point, with its high half as x and its low half as y. The marker is
    // cleared and the mouse released whichever dialog ran, or none.
    map->ClearSelectionMarker(QPoint(o4::MapParamHigh(m.LParam), o4::MapParamLow(m.LParam)));
    map->ForceMouseUp();
}

void TFO4Main::EditModelParameters(TDefineNet* Map) {
    // A null Map means the main map.
    TDefineNet* map = Map ? Map : MainMap;
    auto* dialog = StartupForm<TFO4ModelPlacement>();
    // Needs the dialog window and a selected object; otherwise nothing happens.
    if (!map || !dialog || map->SelectedPolygonID < 0) return;
    o4db::TffTable& t = *ffTblTerrainLayerPolygon;
    try {
        t.Refresh();
        // The map's own CurrentTID is used, so an object on the editor's map is looked up under
        // that map's project id.
        if (!t.Locate("TID;intPolygonID", QVariantList{map->CurrentTID, map->SelectedPolygonID})) {
            ErrorBox(ObjectGone, this);
            return;
        }
        // The stored values as they are: OK without a change writes them back unchanged.
        dialog->SetModelSize(t.FieldByName("dblModelSize").AsFloat());
        dialog->SetRotation(t.FieldByName("dblModelRotation").AsFloat());
        // Anything but OK discards what the memo changed in the row.
        if (ExecWithComments(*dialog, dialog->DBMemoComments, dsTerrainLayerPolygon) != o4ui::mrOk) {
            CancelRow(t);
            return;
        }
        // Typing in the memo may already have put the row into edit state. Edit is called only
        // when the row is still browsing.
        if (t.State() == o4db::TDataSetState::dsBrowse) t.Edit();
        t.FieldByName("dblModelSize").SetAsFloat(dialog->ModelSize());
        t.FieldByName("dblModelRotation").SetAsFloat(dialog->Rotation());
        t.Post();
    } catch (const std::exception&) {
        CancelRow(t);
    }
}

void TFO4Main::EditPolygonInfo(TDefineNet* Map) {
    TDefineNet* map = Map ? Map : MainMap;
    auto* dialog = StartupForm<TFO4PolygonInfo>();
    if (!map || !dialog || map->SelectedPolygonID < 0) return;
    // Kept so the deletion below acts on the polygon that the dialog showed.
    const int polygonId = map->SelectedPolygonID;
    o4db::TffTable& t = *ffTblTerrainLayerPolygon;
    int result = o4ui::mrCancel;
    try {
        t.Refresh();
        if (!t.Locate("TID;intPolygonID", QVariantList{map->CurrentTID, polygonId})) {
            ErrorBox(ObjectGone, this);
            return;
        }
        t.Edit();
        result = ExecWithComments(*dialog, dialog->DBMemoComments, dsTerrainLayerPolygon);
        // OK and Yes both save the row; Yes also goes on to offer deletion.
        if (result == o4ui::mrOk || result == o4ui::mrYes) PostRow(t);
        else CancelRow(t);
    } catch (const std::exception&) {
        CancelRow(t);
        return;
    }
    if (result != o4ui::mrYes) return;
    if (o4ui::MessageDlg("Please confirm delete", o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, o4ui::mbNo, this) !=
        o4ui::mrYes)
        return;
    // Deleted through the map's own DeletePolygon, under the map's project id.
    map->DeletePolygon(map->CurrentTID, polygonId);
    map->DrawPolygonLayer();
}

void TFO4Main::SetProximityDistance1Click() {
    auto* dialog = StartupForm<TFProximity>();
    if (!MainMap || !dialog) return;
    const int layerId = MainMap->CurrentLayerID;
    try {
        // Set to zero before the lookup, so a failed lookup never shows the previous layer's
        // distance.
        dialog->ESBPosFloatEditProximity->SetValue(0);
        {
            o4db::TffQuery& q = *ffQryTerrainLayer;
            // The guard closes the shared layer query on every exit from this block, including the
            // LayerGone return and exceptions.
            struct TCloser {
                o4db::TffQuery& Q;
                ~TCloser() { Q.Close(); }
            } closer{q};
            q.ParamByName("varTID").SetAsInteger(CurrentTID);
            q.ParamByName("varLayerID").SetAsInteger(layerId);
            q.Open();
            if (q.IsEmpty()) {
                ErrorBox(LayerGone, this);
                return;
            }
            dialog->ESBPosFloatEditProximity->SetValue(q.FieldByName("dblProximityDistance").AsFloat());
        }
        // Only OK writes the edited distance back.
        if (o4ui::ExecDialog(*dialog) != o4ui::mrOk) return;
        ffQryUpdate->SetSQL("update tblTerrainLayer set dblProximityDistance = :varDistance\n"
                            "where TID = :varTID and intLayerID = :varLayerID");
        ffQryUpdate->ParamByName("varDistance").SetAsFloat(dialog->ESBPosFloatEditProximity->Value());
        ffQryUpdate->ParamByName("varTID").SetAsInteger(CurrentTID);
        ffQryUpdate->ParamByName("varLayerID").SetAsInteger(layerId);
        ffQryUpdate->ExecSQL();
        // The vector data is marked changed so the full redraw uses the new distance.
        MainMap->VectorsChanged = true;
        ForceRedraw();
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------- layer check list

void TFO4Main::PBCheckListBoxObjectsClick() {
    if (!MainMap) return;
    QTreeWidgetItem* selected = PBCheckListBoxObjects->currentItem();
    // With no current item, or one that is not selected, the tool becomes etNone and no box is
    // written.
    if (!selected || !selected->isSelected()) {
        MainMap->SetToolInUse(o4::etNone);
        return;
    }
    bool written = false;
    // Every row's draw box and proximity box are checked in turn. WriteLayerBox skips boxes that
    // match the stored flags, so written becomes true only when at least one flag differed.
    for (int i = 0; i < PBCheckListBoxObjects->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = PBCheckListBoxObjects->topLevelItem(i);
        written |= WriteLayerBox(item, 0);
        written |= WriteLayerBox(item, 1);
    }
    if (written) {
        MainMap->VectorsChanged = true;
        MainMap->DrawPolygonLayer();
    }
    // The layer id is kept on column 0 of each row under LayerIdRole.
    const int selectedId = selected->data(0, LayerIdRole).toInt();
    // The layer's existence is checked first. If the check throws, the query is closed and the
    // layer is still made current.
    try {
        ffQryLayerInfo->ParamByName("varTID").SetAsInteger(CurrentTID);
        ffQryLayerInfo->ParamByName("varLayerID").SetAsInteger(selectedId);
        ffQryLayerInfo->Open();
        const bool exists = !ffQryLayerInfo->IsEmpty();
        ffQryLayerInfo->Close();
        if (!exists) {
            ErrorBox(LayerGone, this);
            return;
        }
    } catch (const std::exception&) {
        ffQryLayerInfo->Close();
    }
    MainMap->SetCurrentLayer(selectedId);
    MainMap->SetToolInUse(o4::etSelect);
}

void TFO4Main::PBCheckListBoxObjectsItemChanged(QTreeWidgetItem* Item, int Column) {
    // Only the changed cell is written, and the map is redrawn only when that write happened.
    if (MainMap && Item && WriteLayerBox(Item, Column)) {
        MainMap->VectorsChanged = true;
        MainMap->DrawPolygonLayer();
    }
}

bool TFO4Main::WriteLayerBox(QTreeWidgetItem* Item, int Column) {
    // Only model layers show the proximity box; the others have none to compare.
    if ((Column != 0 && Column != 1) || !Item->data(Column, Qt::CheckStateRole).isValid()) return false;
    const int id = Item->data(0, LayerIdRole).toInt();
    const bool ticked = Item->checkState(Column) == Qt::Checked;
    // The tick is compared with the stored flag, and an equal value writes nothing. For example, a
    // ticked column 1 on a layer whose boolShowProximity is already true returns false.
    if (ticked == (Column == 0 ? GetLayerDrawFlag(id) : GetLayerProximityFlag(id))) return false;
    if (Column == 0)
        SetLayerDrawFlag(id, ticked);
    else
        SetLayerProximityFlag(id, ticked);
    return true;
}

// A negative id returns false without any query. A missing row or any exception also reads as
// false. The column name is spliced into the SQL text.
bool TFO4Main::ReadLayerFlag(int LayerID, const char* Column) {
    if (LayerID < 0) return false;
    try {
        o4db::TffQuery q(QStringLiteral("select %1 from tblTerrainLayer where TID = :varTID and intLayerID = :varLayerID")
                             .arg(Column));
        q.ParamByName("varTID").SetAsInteger(CurrentTID);
        q.ParamByName("varLayerID").SetAsInteger(LayerID);
        q.Open();
        return !q.IsEmpty() && q.Fields(0).AsBoolean();
    } catch (const std::exception&) {
        return false;
    }
}

// A negative id is skipped. Any exception is dropped here, and the caller gets no indication of
// it.
void TFO4Main::WriteLayerFlag(int LayerID, const char* Column, bool Value) {
    if (LayerID < 0) return;
    try {
        o4db::TffQuery q(
            QStringLiteral("update tblTerrainLayer set %1 = :varFlag where TID = :varTID and intLayerID = :varLayerID")
                .arg(Column));
        q.ParamByName("varFlag").SetAsBoolean(Value);
        q.ParamByName("varTID").SetAsInteger(CurrentTID);
        q.ParamByName("varLayerID").SetAsInteger(LayerID);
        q.ExecSQL();
    } catch (const std::exception&) {
    }
}

// The draw and proximity flags map to the boolDrawLayer and boolShowProximity columns of the
// layer's row.
bool TFO4Main::GetLayerDrawFlag(int LayerID) { return ReadLayerFlag(LayerID, "boolDrawLayer"); }
void TFO4Main::SetLayerDrawFlag(int LayerID, bool Value) { WriteLayerFlag(LayerID, "boolDrawLayer", Value); }
bool TFO4Main::GetLayerProximityFlag(int LayerID) { return ReadLayerFlag(LayerID, "boolShowProximity"); }
void TFO4Main::SetLayerProximityFlag(int LayerID, bool Value) { WriteLayerFlag(LayerID, "boolShowProximity", Value); }
