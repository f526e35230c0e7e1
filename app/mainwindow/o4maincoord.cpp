// The main window keeps its map and its view in step: pointer read-outs,
// the camera in both directions, activation, reset and the viewing angle.
#include "app/mainwindow/o4main.h"

#include "app/editors/o3layersmain.h"
#include "app/editors/o3vegetationmain.h"
#include "app/store/o3projectmain.h"
#include "common/AppSettings.h"
#include "heightfield/editor/o3landformmain.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "view3d/math/GLExtension.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

// Rounds to a whole number, pads it with zeros to six characters, then blanks at most the first
// two zeros. For example, 1234.6 rounds to 1235, pads to 001235 and shows as two spaces followed
// by 1235, while 7 shows as two spaces followed by 0007.
QString TFO4Main::CoordinateText(double value) {
    const double rounded = std::round(value); // halves away from zero
    const bool negative = rounded < 0;
    QString digits = QString::number(static_cast<qint64>(std::fabs(rounded)));
    // Six characters: a minus sign takes the first; longer texts keep their first characters.
    const int width = negative ? 5 : 6;
    digits = digits.rightJustified(width, '0', true);
    QString text = negative ? "-" + digits : digits;
    // Only a leading zero is blanked. A negative text starts with its minus sign, so it keeps all
    // its zeros, as in -00042.
    if (text[0] == '0') {
        text[0] = ' ';
        if (text[1] == '0') text[1] = ' ';
    }
    return text;
}

// Takes the azimuth of the eye-to-target vector, turns it by 90 degrees and adds 360 once when the
// result is negative. It prints one decimal with the system's decimal separator, pads to five
// characters with zeros and appends the degree sign. For example, an azimuth of -30 gives 60,
// shown as 060.0 followed by the degree sign.
QString TFO4Main::DirectionText(const o4::TVec3& eye, const o4::TVec3& target) {
    double azimuth = 0, polar = 0, radius = 0;
    o4::CartesianToSpherical(o4::SubVec3(target, eye), azimuth, polar, radius);
    double direction = azimuth + 90.0;
    if (direction < 0) direction += 360.0;
    QString text = QString::number(direction, 'f', 1);
    text.replace('.', QLocale::system().decimalPoint());
    return text.rightJustified(5, '0') + QChar(176);
}

// Camera messages are acted on only when they come from the main map or the main view, so a camera
// message of either kind from any other sender is dropped.
void TFO4Main::WndProc(o4::TMessage& m) {
    switch (m.Msg) {
    case o4::MSG_MAP_POINTER_INFO: UpdatePointerInfo(m); break;
    case o4::MSG_MAP_CAMERA_MOVED:
        if (m.Sender == MainMap) SyncViewFromMap();
        break;
    case o4::MSG_VIEW_CAMERA_MOVED:
        if (m.Sender == MainView) SyncMapFromView();
        break;
    case o4::MSG_MAP_SELECTION: ChooseMapPopup(m); break;
    case o4::MSG_MAP_FILE_LINK: ShowLinkedFile(m); break;
    case o4::MSG_MAP_EDIT_OBJECT: EditMapObject(m); break;
    default: break;
    }
}

// WParam carries the grid column and row in its low and high halves, and LParam carries the
// pointer's pixel position on the map bitmap. The pixel is scaled linearly between the grid's
// top-left and bottom-right georeference. For example, px 250 on a 500-pixel-wide bitmap with
// TopLeftX 1000 and BottomRightX 3000 gives 0.5 * 2000 + 1000 = 2000.
void TFO4Main::UpdatePointerInfo(const o4::TMessage& m) {
    if (!MainMap) return;
    const int32_t column = o4::MapParamLow(m.WParam);
    const int32_t row = o4::MapParamHigh(m.WParam);
    const int32_t px = o4::MapParamLow(m.LParam);
    const int32_t py = o4::MapParamHigh(m.LParam);
    const o4::THeightGrid& g = MainMap->Grid;
    // The editor's map may hold a grid of another size: only points of our own
    // grid are shown.
    if (!g.Contains(column, row)) return;
    const double h = g.Height(column, row);
    const QString height =
        h != o4::GRID_NULL_HEIGHT ? QString::number(static_cast<qint64>(std::nearbyint(h))).rightJustified(5, ' ')
                                  : QStringLiteral("Null");
    const QSize size = MainMap->GetBitmapSize();
    // Guards the divisions below; an empty bitmap leaves both labels as they were.
    if (size.width() <= 0 || size.height() <= 0) return;
    const double x = double(px) / size.width() * (g.GeoRefBottomRightX - g.GeoRefTopLeftX) + g.GeoRefTopLeftX;
    const double y = double(py) / size.height() * (g.GeoRefBottomRightY - g.GeoRefTopLeftY) + g.GeoRefTopLeftY;
    FeedbackLabel2D->setText(CoordinateText(x) + ":" + CoordinateText(y));
    HeightLabel2D->setText(height);
    // Only the first list entry with the current layer ID is used. The colour under the pointer is
    // matched against that layer's classes, and when no class has that colour the label keeps its
    // previous text.
    if (MainMap->ShowOverlay && CurrentChloroLayerID >= 0) {
        for (const TChloroItem& item : ChloroList) {
            if (item.LayerID != CurrentChloroLayerID) continue;
            const std::optional<uint32_t> colour = MainMap->GetOverlayColor(px, py);
            // No overlay colour at this pixel leaves the label unchanged.
            if (!colour) break;
            for (const TChloroArea& area : item.Areas)
                if (area.Color == *colour) {
                    // The label is written only when its text would differ.
                    if (LabelChloro->text() != ChloroPrefix + area.Text) LabelChloro->setText(ChloroPrefix + area.Text);
                    break;
                }
            break;
        }
    }
}

// Shows the heading and the eye position, then redraws the navigator cross.
void TFO4Main::UpdateCameraReadouts() {
    FeedbackLabel3D->setText(DirectionText(MainView->CameraEye, MainView->CameraTarget));
    const o4::TVec3& e = MainView->CameraEye;
    // The position lists the eye's X, then its Z, then its Y, each rounded to a whole number.
    FeedbackLabelPos->setText(QString("%1,%2,%3")
                                  .arg(std::nearbyint(e.X), 0, 'f', 0)
                                  .arg(std::nearbyint(e.Z), 0, 'f', 0)
                                  .arg(std::nearbyint(e.Y), 0, 'f', 0));
    DrawNavigatorCross(false);
}

// Map positions are fractions of the map, and each fraction f becomes 2 * half * f - half in the
// view. For example, with HalfExtentX 100 a camera X of 0.25 gives -50. Map Y drives view Z; the
// eye's height is left to PlaceCameraAboveSurface. Any std::exception ends the sync quietly,
// possibly after some camera fields were already written.
void TFO4Main::SyncViewFromMap() {
    if (!MainMap || !MainView) return;
    try {
        const o4::TDoublePoint cam = MainMap->GetCameraPosition();
        const o4::TDoublePoint tgt = MainMap->GetTargetPosition();
        const double hx = MainView->HalfExtentX, hz = MainView->HalfExtentZ;
        MainView->CameraEye.X = float(2 * hx * cam.X - hx);
        MainView->CameraEye.Z = float(2 * hz * cam.Y - hz);
        MainView->CameraTarget.X = float(2 * hx * tgt.X - hx);
        MainView->CameraTarget.Z = float(2 * hz * tgt.Y - hz);
        MainView->CameraFieldOfView = MainMap->FieldOfView;
        // A marker dragged onto a hill would leave the eye inside it.
        PlaceCameraAboveSurface();
        if (MainView->OpenGLReady()) MainView->Render(false, false);
        UpdateCameraReadouts();
    } catch (const std::exception&) {
    }
}

// Undoes the mapping in SyncViewFromMap with (v + half) / (2 * half). For example, X -50 with
// HalfExtentX 100 gives 50 / 200 = 0.25. A zero half-extent returns early, before any division by
// it.
void TFO4Main::SyncMapFromView() {
    if (!MainMap || !MainView) return;
    try {
        const double hx = MainView->HalfExtentX, hz = MainView->HalfExtentZ;
        if (hx == 0 || hz == 0) return;
        auto toMap = [hx, hz](const o4::TVec3& v) {
            return o4::MakeDoublePoint((v.X + hx) / (2 * hx), (v.Z + hz) / (2 * hz));
        };
        MainMap->SetCameraPosition(toMap(MainView->CameraEye));
        MainMap->SetTargetPosition(toMap(MainView->CameraTarget));
        MainMap->FieldOfView = MainView->CameraFieldOfView;
        MainMap->LocPaintDrawTool();
        UpdateCameraReadouts();
    } catch (const std::exception&) {
    }
}

// Makes the view's GL context current before the overlay change and the render. A 3-D overlay
// combo with no selection, as LoadProject leaves it, gets its first entry. The view's camera is
// then pushed to the map.
void TFO4Main::FormActivate() {
    if (!MainView || DatabaseFailed) return;
    try {
        MainView->ActivateContext();
        if (JvComboBox3DOverlay->currentIndex() < 0 && JvComboBox3DOverlay->count() > 0)
            JvComboBox3DOverlay->setCurrentIndex(0);
        JvComboBox3DOverlayChange();
        SyncMapFromView();
        LoadModelPlacements();
        if (MainView->OpenGLReady()) MainView->Render(false, false);
    } catch (const std::exception&) {
    }
}

// The eye sits 100 units behind the target along Z at the same height of 30, with a 60 degree
// field of view.
void TFO4Main::JvHTBResetClick() {
    MainView->CameraEye = o4::MakeVec3(0, 30, 135);
    MainView->CameraTarget = o4::MakeVec3(0, 30, 35);
    MainView->CameraFieldOfView = 60.0;
    // The spin shows the angle the view uses; equal now, so it changes nothing more.
    SpinEditViewingAngle->setValue(60);
    // The eye is lifted before FormActivate so that the map receives the final eye position.
    PlaceCameraAboveSurface();
    FormActivate();
}

// Returning when the spin already matches the view's angle is what makes the reset's setValue a
// no-op. A new angle goes to both the view and the map, and both are redrawn.
void TFO4Main::ESBIntSpinEditPerspectiveChange() {
    const int angle = SpinEditViewingAngle->value();
    if (angle == MainView->CameraFieldOfView) return;
    MainView->CameraFieldOfView = angle;
    MainMap->FieldOfView = angle;
    if (MainView->OpenGLReady()) MainView->Render(false, false);
    MainMap->LocPaintDrawTool();
    MainMap->update();
}

void TFO4Main::CheckBoxVertexColoursClick() {
    MainView->UseSurfaceColors = CheckBoxUseSurfaceColors->isChecked();
    // Without a ready GL context the flag is only stored and is used at the next render.
    if (MainView->OpenGLReady()) MainView->Render(false, false);
}

namespace {
// The one window of class T created at start-up.
template <class T>
T* FindForm() {
    // Returns the first top-level widget of type T; each caller does nothing when this is null.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<T*>(w)) return f;
    return nullptr;
}
} // namespace

// After the dialog closes, the project is reloaded only when tblMain now points at another TID or
// the editor reports a change. LoadProject(-1) falls back to the first real 2-D overlay, or to Do
// not display when there is none.
void TFO4Main::JvHTButtonProjectEditorClick() {
    auto* form = FindForm<TFo3Project>();
    if (!form) return;
    o4ui::ExecDialog(*form);
    try {
        const bool sameProject = ffTblMain->FieldByName("TID").AsInteger() == CurrentTID;
        if (sameProject && !form->ProjectChanged) return;
        {
            TRedrawHold hold(*this); // the map drawn once, when all of the project is in place
            LoadProject(-1);
        }
        if (OnInitializeRenderer) OnInitializeRenderer();
        // LoadProject leaves the 3-D combo at index -1, so std::max turns this into index 0, Do
        // not display.
        SelectOverlay3D(std::max(JvComboBox3DOverlay->currentIndex(), 0));
    } catch (const std::exception& e) {
        SayLoadFailure(e);
    }
}

// The editor saves the grid when it closes; the map and the view then reload
// the project from the database. The map is drawn once, when all of it is in
// place, rather than at each step of the reload.
void TFO4Main::JvHTButtonHeightEditorClick() {
    auto* form = FindForm<TFo3LandformMain>();
    if (!form) return;
    // The editor asks for the TID through this lambda, so it gets the TID current at the time of
    // each call.
    form->SetProjectSource([this] { return CurrentTID; });
    o4ui::ExecDialog(*form);
    try {
        // Read before LoadProject, which refills the combo and clears its selection.
        const int overlay3D = JvComboBox3DOverlay->currentIndex();
        {
            TRedrawHold hold(*this);
            // The current 2-D overlay is kept only when its index is above 0; index 0 falls back
            // to the first real overlay with heights off.
            LoadProject(JvComboBox2DOverlay->currentIndex());
            ForceRedraw();
        }
        SelectOverlay3D(overlay3D);
    } catch (const std::exception& e) {
        SayLoadFailure(e);
    }
}

void TFO4Main::JvHTButtonLayersEditorClick() {
    auto* form = FindForm<TFo3Layers>();
    if (!form) return;
    o4ui::ExecDialog(*form);
    try {
        // Read before LoadProject, which refills the combo and clears its selection.
        const int overlay3D = JvComboBox3DOverlay->currentIndex();
        {
            TRedrawHold hold(*this);
            LoadProject(JvComboBox2DOverlay->currentIndex());
        }
        SelectOverlay3D(overlay3D);
    } catch (const std::exception& e) {
        SayLoadFailure(e);
    }
}

void TFO4Main::JvHTButtonVegetationEditorClick() {
    // The vegetation editor triggers no reload of the map or the view.
    if (auto* form = FindForm<TF3oVegetation>()) o4ui::ExecDialog(*form);
}

void TFO4Main::JvHTBHelpClick() { o4ui::OpenWebPage(o4::HelpPageUrl(), this); }
void TFO4Main::JvHTBForumClick() { o4ui::OpenWebPage(o4::ForumPageUrl(), this); }
void TFO4Main::JvHTBAboutClick() { o4ui::OpenWebPage(o4::ProductPageUrl(), this); }
