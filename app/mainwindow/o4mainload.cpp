// Loading the current tblMain row into the main window's map and view.
#include "app/mainwindow/o4main.h"

#include "app/editors/o3dbcontrols.h"

#include "common/EventPump.h"
#include "common/GridBlobParallel.h"
#include "common/GridRowHeader.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "view3d/models/ModelPlacementRows.h"
#include "view3d/view/PanelGeo3D.h"
#include "view3d/view/ViewGridRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <cmath>
#include <limits>

namespace {
// Highest and lowest height of the points that have one; a grid without any
// keeps the stored range (or 0 .. 1000 when that is unusable too).
struct THeightRange {
    // Low starts at plus infinity and High at minus infinity, so Empty() holds until the first
    // usable height is added.
    double Low = std::numeric_limits<double>::infinity();
    double High = -std::numeric_limits<double>::infinity();
    void Add(double h) {
        // Points without a height and non-finite values do not widen the range.
        if (h == o4::GRID_NULL_HEIGHT || !std::isfinite(h)) return;
        if (h < Low) Low = h;
        if (h > High) High = h;
    }
    bool Empty() const { return Low > High; }
};

} // namespace

// Overlay2D is the 2-D combo index to keep after the reload. A value of 0 or below, or one past
// the end, picks the first real overlay and turns the heights off. Each step refills one part of
// the window from the current tblMain row.
void TFO4Main::LoadProject(int Overlay2D) {
    // A grid that cannot be read is told once, after the load.
    o4ui::TUserAction action(this);
    // 1. The current project.
    ffTblMain->Refresh();
    if (MainView) MainView->Use3DSTextured = ffTblMain->FieldByName("boolIsTextured3DS").AsBoolean();
    CurrentTID = ffTblMain->FieldByName("TID").AsInteger();
    // The pictures shown last belong to the previous project.
    LastOverlay2DID = -2;
    LastOverlay3DID = -1;
    LastChloroID = -1;

    // 2. The scene tables see only this project's rows.
    for (o4db::TffTable* t : {ffTblTerrain.get(), ffTblVegetation.get(), ffTblAtmosphere.get(), ffTblCloud.get(),
                              ffTblWater.get()})
        if (t->Active()) t->Close();
    // For TID 7 the filter reads TID = 7.
    const QString filter = QString("TID = %1").arg(CurrentTID);
    for (o4db::TffTable* t : {ffTblTerrain.get(), ffTblFractal.get(), ffTblFractalLayer.get(), ffTblVegetation.get(),
                              ffTblAtmosphere.get(), ffTblCloud.get(), ffTblWater.get()}) {
        t->SetFilter(filter);
        t->SetFiltered(true);
        if (!t->Active()) t->Open();
    }

    // 3. The map back to its top-left corner.
    CanvasScrollBox->horizontalScrollBar()->setValue(0);
    CanvasScrollBox->verticalScrollBar()->setValue(0);
    MapScrollOffset = QPoint(0, 0);
    NavigatorGrab = QPoint(0, 0);
    // Runs pending events before the grid load starts.
    o4::TEventPump::Pump();

    // 4. The grid.
    LoadGridToMap();

    // 5. Overlay pictures.
    JvComboBox2DOverlay->clear();
    JvComboBox3DOverlay->clear();
    OverlayList.clear();
    OverlayList.push_back({-1, "Do not display", QString()});
    JvComboBox2DOverlay->addItem("Do not display");
    JvComboBox3DOverlay->addItem("Do not display");
    {
        // Closes the query on every exit, including when a field read throws.
        struct TCloser {
            o4db::TffQuery& Q;
            ~TCloser() { Q.Close(); }
        } closer{*ffQryOverlays};
        ffQryOverlays->ParamByName("varTID").SetAsInteger(CurrentTID);
        ffQryOverlays->Open();
        for (; !ffQryOverlays->Eof(); ffQryOverlays->Next()) {
            TOverlayItem item{ffQryOverlays->FieldByName("intLayerID").AsInteger(),
                              ffQryOverlays->FieldByName("strLayerName").AsString(),
                              ffQryOverlays->FieldByName("strTextureSource").AsString()};
            OverlayList.push_back(item);
            JvComboBox2DOverlay->addItem(item.LayerName);
            JvComboBox3DOverlay->addItem(item.LayerName);
        }
    }
    // Leaves the 3-D combo with no selection. FormActivate later picks index 0, and the editor
    // handlers pick a saved index.
    JvComboBox3DOverlay->setCurrentIndex(-1);

    // 6. The 2-D overlay to show.
    if (OverlayList.size() == 1) {
        JvComboBox2DOverlay->setCurrentIndex(0);
        MainMap->SetShowBackground(false);
        {
            const QSignalBlocker once(JvCheckBoxHeights); // run once below, changed or not
            JvCheckBoxHeights->setChecked(true);
        }
        JvCheckBoxHeightsClick();
    } else {
        // Keeping Overlay2D leaves the heights check box as it is.
        if (Overlay2D > 0 && Overlay2D < JvComboBox2DOverlay->count()) {
            JvComboBox2DOverlay->setCurrentIndex(Overlay2D);
        } else {
            JvComboBox2DOverlay->setCurrentIndex(1);
            {
                const QSignalBlocker once(JvCheckBoxHeights);
                JvCheckBoxHeights->setChecked(false);
            }
            JvCheckBoxHeightsClick();
        }
    }
    // Called directly, whatever signals setCurrentIndex sent. A repeated call for the same layer
    // returns early on LastOverlay2DID.
    JvComboBox2DOverlayChange();

    // 7. Chloropleth layers and their classes.
    JvComboBoxChloro->clear();
    ChloroList.clear();
    // Entry 0 mirrors the combo's Do not display. Every later entry lines up with its combo index.
    ChloroList.push_back({-1, "Do not display", QString(), {}});
    JvComboBoxChloro->addItem("Do not display");
    {
        struct TCloser {
            o4db::TffQuery& Q;
            ~TCloser() { Q.Close(); }
        } closer{*ffQryChloro}, closerData{*ffQryChloroData};
        ffQryChloro->ParamByName("varTID").SetAsInteger(CurrentTID);
        ffQryChloro->Open();
        for (; !ffQryChloro->Eof(); ffQryChloro->Next()) {
            TChloroItem item{ffQryChloro->FieldByName("intLayerID").AsInteger(),
                             ffQryChloro->FieldByName("strLayerName").AsString(),
                             ffQryChloro->FieldByName("strTextureSource").AsString(),
                             {}};
            JvComboBoxChloro->addItem(item.LayerName);
            ffQryChloroData->ParamByName("varTID").SetAsInteger(CurrentTID);
            ffQryChloroData->ParamByName("varLayerID").SetAsInteger(item.LayerID);
            ffQryChloroData->Open();
            // Colours are stored as uint32_t so that they compare directly with GetOverlayColor in
            // UpdatePointerInfo.
            for (; !ffQryChloroData->Eof(); ffQryChloroData->Next())
                item.Areas.push_back({static_cast<uint32_t>(ffQryChloroData->FieldByName("lngChloroColor").AsInteger()),
                                      ffQryChloroData->FieldByName("strChloroText").AsString()});
            ffQryChloroData->Close();
            ChloroList.push_back(std::move(item));
        }
    }
    // Index 0 makes the change handler hide the overlay. CurrentChloroLayerID keeps its old value,
    // but pointer read-outs test ShowOverlay first.
    JvComboBoxChloro->setCurrentIndex(0);
    JvComboBoxChloroChange();

    // 8. The terrain layer check list.
    PBCheckListBoxObjects->clear();
    {
        const QSignalBlocker filling(PBCheckListBoxObjects); // the boxes show the rows; nothing to write
        struct TCloser {
            o4db::TffQuery& Q;
            ~TCloser() { Q.Close(); }
        } closer{*ffQryTerrainObjects};
        ffQryTerrainObjects->ParamByName("varTID").SetAsInteger(CurrentTID);
        ffQryTerrainObjects->Open();
        for (; !ffQryTerrainObjects->Eof(); ffQryTerrainObjects->Next()) {
            auto* item = new QTreeWidgetItem(PBCheckListBoxObjects);
            item->setText(0, ffQryTerrainObjects->FieldByName("strLayerName").AsString());
            item->setCheckState(0, ffQryTerrainObjects->FieldByName("boolDrawLayer").AsBoolean() ? Qt::Checked
                                                                                                : Qt::Unchecked);
            // Column 0 carries the layer ID and order in custom roles beside its name and draw
            // check state.
            item->setData(0, LayerIdRole, ffQryTerrainObjects->FieldByName("intLayerID").AsInteger());
            item->setData(0, LayerOrderRole, ffQryTerrainObjects->FieldByName("intLayerOrder").AsInteger());
            // The proximity box belongs to model layers only; a reader hears what the cell holds.
            const bool model = ffQryTerrainObjects->FieldByName("intLayerType").AsInteger() == 3;
            if (model)
                item->setCheckState(1, ffQryTerrainObjects->FieldByName("boolShowProximity").AsBoolean()
                                           ? Qt::Checked
                                           : Qt::Unchecked);
            item->setData(1, Qt::AccessibleTextRole, model ? "Show Proximity" : "No proximity");
        }
    }
    PBCheckListBoxObjects->setCurrentItem(nullptr);

    // 9. The view's grid, sun and models; 10. its preview.
    if (MainView) {
        LoadGridToView();
        // Dragging stays set for the whole view load and is cleared afterwards, also after a
        // caught exception.
        MainView->Dragging = true;
        try {
            MainView->VerticalScale = ffTblGrid->FieldByName("dblVerticalScale").AsFloat();
            MainView->ViewChanged = true;
            MainView->GridChanged = true;
            MainView->PrecalcPending = true;
            const int mesh = ffTblGrid->FieldByName("intPreviewMeshSize").AsInteger();
            // A stored mesh size of 0 means 64.
            MainView->BuildPreviewMesh(mesh == 0 ? 64 : mesh);
            // "Pos:" shows the eye at once, not at the window's next activation.
            if (PlaceCameraAboveSurface()) UpdateCameraReadouts();
            if (MainView->OpenGLReady()) MainView->Render(false, false);
            else MainView->update();
        } catch (const std::exception& e) {
            // The error is reported, and the load still goes on to clear Dragging and
            // ProjectPending.
            o4::ReportError("E1050", "TFO4Main.LoadProject", "Load");
        }
        MainView->Dragging = false;
    }
    ProjectPending = false;
}

void TFO4Main::SayLoadFailure(const std::exception& e, const char* code, const char* place) {
    // Hands a fixed message and the exception to SayFailure, with this window as parent.
    o4::SayFailure(code, place,
                   QStringLiteral("The project could not be loaded from the database; the map and the view may "
                                  "show it only in part."),
                   e, this);
}

// Rebuilds the map's grid from the grid row: the header gives the size and georeference, and the
// blob gives the heights.
void TFO4Main::LoadGridToMap() {
    // Reading a project writes nothing back to its grid row.
    MainMap->VectorsChanged = true;
    const o4::TGridRowHeader head = o4::ReadGridRowHeader(*ffTblGrid);
    const int cols = head.Columns;
    const int rows = head.Rows;
    const double spacing = head.Spacing;
    o4::THeightGrid& g = MainMap->Grid;
    g.GeoRefTopLeftX = head.GeoRefTopLeftX;
    g.GeoRefTopLeftY = head.GeoRefTopLeftY;
    g.GeoRefBottomRightX = head.GeoRefBottomRightX;
    g.GeoRefBottomRightY = head.GeoRefBottomRightY;
    g.GridMeshOffsetX = head.GridMeshOffsetX;
    g.GridMeshOffsetY = head.GridMeshOffsetY;
    g.GridMeshSize = head.GridMeshSize;
    // Resets the progress and redraws on every exit, including the early return after a failed
    // grid creation.
    struct TDone {
        TFO4Main* W;
        ~TDone() {
            W->SetProgress(0);
            W->ForceRedraw();
        }
    } done{this};
    const QString project = ffTblMain->FieldByName("strName").AsString();
    // A size that cannot be created is reported as E1108. MinHeight and MaxHeight are then left
    // untouched.
    if (!CreateNewGrid(cols, rows, spacing, spacing)) {
        o4::ReportDataError("E1108", "TFO4Main.LoadGridToMap", QString("%1 x %2 points").arg(cols).arg(rows),
                            o4::GridSizeUnreadableText(project, cols, rows));
        return;
    }
    const QByteArray blob = ffTblGrid->FieldByName("blobLandscapeGrid").AsBytes();
    SetProgress(0);
    // Each pump repaints the window (its map scales the whole grid's picture),
    // so the progress is shown a few times a second, not at every percent.
    o4::TProgressPump progress([this](int percent) { SetProgress(percent); });
    const o4::TGridBlobDecode d = o4::DecodeHeightGrid(
        blob, g, [&](int32_t r) { progress.Step(int(double(r) / rows * 100.0)); });
    // The range is taken over every point after decoding, so points the blob did not fill count
    // only if they hold a usable height.
    THeightRange range;
    for (int32_t c = 0; c < g.NetSizeX(); ++c) {
        const o4::TGridPoint* column = g.ColumnData(c);
        for (int32_t r = 0; r < g.NetSizeY(); ++r) range.Add(column[r].Height);
    }
    // A short blob is reported, but the grid is kept with the points that were decoded.
    if (!d.Complete())
        o4::ReportDataError("E1051", "TFO4Main.LoadGridToMap",
                            QString("grid blob holds %1 of %2 points").arg(d.Sound).arg(d.Expected),
                            o4::GridBlobShortText(project, d.Sound, d.Expected));
    // With no usable heights, the stored range is used. A stored range such as 0 to 0, where the
    // maximum is not above the minimum, becomes 0 to 1000, and a NaN also fails this test.
    if (range.Empty()) {
        g.MinHeight = head.MinHeight;
        g.MaxHeight = head.MaxHeight;
        if (!(g.MaxHeight > g.MinHeight)) {
            g.MinHeight = 0.0;
            g.MaxHeight = 1000.0;
        }
    } else {
        g.MinHeight = range.Low;
        g.MaxHeight = range.High;
    }
}

void TFO4Main::LoadGridToView() {
    TPanelGeo3D& v = *MainView;
    // Resets the progress on every exit from this method.
    struct TDone {
        TFO4Main* W;
        ~TDone() { W->SetProgress(0); }
    } done{this};
    // When the grid cannot be loaded, the sky, sun and models are skipped and ViewReady is left as
    // it was.
    if (!o4::LoadViewGrid(v, *ffTblGrid, ffTblMain->FieldByName("strName").AsString(), "TFO4Main.LoadGridToView",
                          [this](int percent) { SetProgress(percent); }))
        return;
    {
        struct TCloser {
            o4db::TffQuery& Q;
            ~TCloser() { Q.Close(); }
        } closer{*ffQryAtmosphere};
        ffQryAtmosphere->ParamByName("varTID").SetAsInteger(CurrentTID);
        ffQryAtmosphere->Open();
        // An empty atmosphere query leaves SkyDisplacement unchanged.
        if (!ffQryAtmosphere->IsEmpty()) v.SkyDisplacement = ffQryAtmosphere->FieldByName("lngSkyDisplacement").AsInteger();
    }
    // The main view keeps its own sun whatever the atmosphere row holds.
    v.SunAzimuth = 345.0;
    v.SunAltitude = 70.0;
    LoadModelPlacements();
    v.ViewReady = true;
}

// Also called from FormActivate, so the placements are re-read at each activation. A
// std::exception ends the load without a report, possibly after some layers were already filled.
void TFO4Main::LoadModelPlacements() {
    if (!MainView) return;
    TPanelGeo3D& v = *MainView;
    try {
        v.VegetationDir = ffTblMain->FieldByName("strVegetationDir").AsString();
        v.OverlayDir = ffTblMain->FieldByName("strOverlayDir").AsString();
        v.ModelDir = ffTblMain->FieldByName("strModelDir").AsString();
        v.LayerTexturesPresent = false;
        // Layers always holds one spare entry that the next row fills.
        v.Layers.assign(1, o4::TLayerData{});
        const int tid = ffTblMain->FieldByName("TID").AsInteger();
        {
            struct TCloser {
                o4db::TffQuery& Q;
                ~TCloser() { Q.Close(); }
            } closer{*ffQryTerrainLayers};
            ffQryTerrainLayers->ParamByName("varTID").SetAsInteger(tid);
            ffQryTerrainLayers->Open();
            size_t i = 0;
            for (; !ffQryTerrainLayers->Eof(); ffQryTerrainLayers->Next(), ++i) {
                o4::TLayerData& l = v.Layers[i];
                l.LayerID = ffQryTerrainLayers->FieldByName("intLayerID").AsInteger();
                l.LayerType = ffQryTerrainLayers->FieldByName("intLayerType").AsInteger();
                l.DrawModel = ffQryTerrainLayers->FieldByName("boolDrawModel").AsBoolean();
                l.ModelFile = ffQryTerrainLayers->FieldByName("strModelSourceFile").AsString();
                // After row i is read, the list grows to i + 2, keeping a spare entry. With two
                // rows the list goes 1, 2, 3, and pop_back then leaves 2.
                v.Layers.resize(i + 2);
                o4::TEventPump::Pump();
            }
            // With no rows, the single empty layer stays in the list.
            if (v.Layers.size() > 1) v.Layers.pop_back();
        }
        v.ModelPlacements = o4::ReadModelPlacements(*ffQryModels, tid);
        v.LoadModels();
    } catch (const std::exception&) {
        // Any failure ends the model load silently.
    }
}

void TFO4Main::JvCheckBoxHeightsClick() {
    MainMap->SetShowHeights(JvCheckBoxHeights->isChecked());
    ForceRedraw();
}

void TFO4Main::JvComboBox2DOverlayChange() {
    const int index = JvComboBox2DOverlay->currentIndex();
    if (index < 0 || size_t(index) >= OverlayList.size()) return;
    const TOverlayItem& item = OverlayList[size_t(index)];
    // Choosing the layer already shown does nothing.
    if (item.LayerID == LastOverlay2DID) return;
    if (item.LayerID < 0) {
        MainMap->SetShowBackground(false);
        ShadeNavigatorBitmap();
    } else {
        const QString file = o4::JoinFolderFile(ffTblMain->FieldByName("strOverlayDir").AsString(), item.TextureSource);
        // The background is a picture layer of its own: the redraw below is the only one needed.
        if (!file.isEmpty() && QFileInfo::exists(file) && MainMap->LoadBackground(file)) {
            MainMap->SetShowBackground(true);
            StretchNavigatorBitmap(MainMap->LayerBitmap(o4::mlBackground));
        }
    }
    LastOverlay2DID = item.LayerID;
    ForceRedraw();
}

void TFO4Main::JvComboBoxChloroChange() {
    const int index = JvComboBoxChloro->currentIndex();
    // Index 0 (Do not display) and -1 (no selection) both hide the overlay.
    if (index <= 0) {
        MainMap->SetShowOverlay(false);
        LastChloroID = -1;
        MainMap->update();
        return;
    }
    if (size_t(index) >= ChloroList.size()) return;
    const TChloroItem& item = ChloroList[size_t(index)];
    if (item.LayerID == LastChloroID) return;
    const QString file = o4::JoinFolderFile(ffTblMain->FieldByName("strOverlayDir").AsString(), item.SourceFile);
    // A failed load returns before LastChloroID changes, so choosing the same entry again tries
    // the load once more.
    if (file.isEmpty() || !QFileInfo::exists(file) || !MainMap->LoadOverlay(file)) return;
    MainMap->SetShowOverlay(true);
    // UpdatePointerInfo puts this prefix before the class text under the pointer.
    ChloroPrefix = item.LayerName + ": ";
    CurrentChloroLayerID = item.LayerID;
    LastChloroID = item.LayerID;
    ForceRedraw();
}
