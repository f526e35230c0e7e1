// "Take Photo": the render dialog gets the project, the main view's camera and
// the chosen overlay picture, runs modally, and the main window takes over again.
#include "app/mainwindow/o4mainphoto.h"

#include "app/editors/o3atmospheremain.h"
#include "app/editors/o3cloudsmain.h"
#include "app/editors/o3fractalmain.h"
#include "app/editors/o3layersmain.h"
#include "app/editors/o3vegetationmain.h"
#include "app/editors/o3watermain.h"
#include "app/mainwindow/o4main.h"
#include "common/Paths.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "view3d/render/dialog/dlgo4render.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>

namespace {

// Scans the application's top-level windows and returns the first one whose dynamic type is T, or
// nullptr when none is open, so a form must already exist as a top-level window to be found.
template <class T>
T* FindTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<T*>(w)) return f;
    return nullptr;
}

// Runs the first open form of type T modally and does nothing when no such form exists.
template <class T>
void ShowModal() {
    if (auto* form = FindTopLevel<T>()) o4ui::ExecDialog(*form);
}

} // namespace

// Every hook captures Main by reference and reads it on each call, so the render dialog sees the
// current tables, project id and check box state rather than their values at connect time; Main
// must outlive Render's use of these hooks.
void ConnectRenderDialog(TFO4Main& Main, o4::TFO4Render& Render) {
    o4::TRenderDialogHooks& h = Render.Hooks;
    h.MainTable = [&Main]() -> o4db::TDataSet* { return Main.ffTblMain.get(); };
    h.GridTable = [&Main]() -> o4db::TDataSet* { return Main.ffTblGrid.get(); };
    h.CurrentTID = [&Main] { return Main.CurrentTID; };
    h.UseSurfaceColors = [&Main] { return Main.CheckBoxUseSurfaceColors->isChecked(); };
    // Maps each editor value to its form; the switch has no default, so a value not listed opens
    // nothing.
    h.ShowEditor = [](o4::TRenderEditor e) {
        switch (e) {
        case o4::TRenderEditor::Atmosphere: ShowModal<TFo3Atmosphere>(); break;
        case o4::TRenderEditor::Clouds: ShowModal<TFo3Clouds>(); break;
        case o4::TRenderEditor::Fractals: ShowModal<TFo3fractal>(); break;
        case o4::TRenderEditor::Water: ShowModal<TFo3water>(); break;
        case o4::TRenderEditor::Layer: ShowModal<TFo3Layers>(); break;
        case o4::TRenderEditor::Vegetation: ShowModal<TF3oVegetation>(); break;
        }
    };
    // Lets the main window make Render reload the project through Render's own InitializeProject.
    Main.OnInitializeRenderer = [&Render] { Render.InitializeProject(); };
}

void TFO4Main::JvHTBTakePhotoClick() {
    auto* render = FindTopLevel<o4::TFO4Render>();
    // Without an open render dialog or a main view there is nothing to hand over, so the click is
    // ignored.
    if (!render || !MainView) return;
    try {
        // The camera values are copied after InitializeProject, so they are the last settings made
        // before the dialog runs.
        render->InitializeProject();
        render->CameraEye = MainView->CameraEye;
        render->CameraFieldOfView = MainView->CameraFieldOfView;
        render->CameraTarget = MainView->CameraTarget;
        const QString folder = ffTblMain->FieldByName("strOverlayDir").AsString();
        const int index = JvComboBox3DOverlay->currentIndex();
        QString file;
        // Index 0, or -1 when nothing is selected, picks the scratch texture; an index past the
        // end of OverlayList leaves the file empty, while index 2 with three entries uses
        // OverlayList[2].TextureSource.
        if (index < 1) file = o4::JoinFolderFile(folder, "scratchtexture.bmp");
        else if (size_t(index) < OverlayList.size()) file = o4::JoinFolderFile(folder, OverlayList[size_t(index)].TextureSource);
        // A missing or empty path becomes an empty string, so the renderer gets no overlay.
        render->OverlayTextureFile = !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
        o4ui::ExecDialog(*render);
    } catch (const std::exception&) {
    }
    // Reached whether the dialog ran or an exception was swallowed, so the main window always
    // takes over again.
    FormActivate();
}
