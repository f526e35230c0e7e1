// The main window's own controls: the navigator and the zoom, the map tools,
// the 3-D overlay, the navigation images with their timer, the group boxes'
// focus, the tips and the window icon.
#include "app/mainwindow/o4main.h"

#include "app/mainwindow/NavigatorGeometry.h"
#include "app/mainwindow/PaintBox.h"
#include "app/mainwindow/o4tips.h"
#include "common/EventPump.h"
#include "common/Paths.h"
#include "heightfield/map/DefNet.h"
#include "platform/db/DbDataset.h"
#include "view3d/gl/GLContextCheck.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int ControllerSize = 44;

// An arrow head at Tip pointing along Angle (degrees, 0 = right, y downward).
void ArrowHead(QPainter& p, QPointF tip, double angle) {
    const double a = angle * M_PI / 180.0;
    const QPointF back(std::cos(a), std::sin(a));
    const QPointF side(-back.y(), back.x());
    QPolygonF head;
    head << tip << tip - back * 7 + side * 4.5 << tip - back * 7 - side * 4.5;
    p.drawPolygon(head);
}

// The navigation images: a round pad with the directions it moves in.
QImage ControllerPicture(char kind) {
    QImage img(ControllerSize, ControllerSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(ControllerSize / 2.0, ControllerSize / 2.0);
    QRadialGradient pad(c, ControllerSize / 2.0);
    pad.setColorAt(0, QColor(250, 250, 250));
    pad.setColorAt(1, QColor(170, 186, 206));
    p.setPen(QPen(QColor(90, 104, 126), 1));
    p.setBrush(pad);
    p.drawEllipse(c, ControllerSize / 2.0 - 1, ControllerSize / 2.0 - 1);
    p.setPen(QPen(QColor(40, 56, 84), 2));
    p.setBrush(QColor(40, 56, 84));
    const double r = ControllerSize / 2.0 - 6;
    if (kind == 'A') { // move: forward, back, left, right
        p.drawLine(c + QPointF(0, -r + 6), c + QPointF(0, r - 6));
        p.drawLine(c + QPointF(-r + 6, 0), c + QPointF(r - 6, 0));
        ArrowHead(p, c + QPointF(0, -r), -90);
        ArrowHead(p, c + QPointF(0, r), 90);
        ArrowHead(p, c + QPointF(-r, 0), 180);
        ArrowHead(p, c + QPointF(r, 0), 0);
    } else if (kind == 'M') { // turn and go forward or back
        QPainterPath arc;
        arc.arcMoveTo(QRectF(c.x() - r + 3, c.y() - r + 3, 2 * r - 6, 2 * r - 6), 200);
        arc.arcTo(QRectF(c.x() - r + 3, c.y() - r + 3, 2 * r - 6, 2 * r - 6), 200, -220);
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        p.setBrush(QColor(40, 56, 84));
        ArrowHead(p, arc.pointAtPercent(1), arc.angleAtPercent(1) * -1);
        ArrowHead(p, arc.pointAtPercent(0), 180 - arc.angleAtPercent(0));
    } else { // rise and sink
        p.drawLine(c + QPointF(0, -r + 6), c + QPointF(0, r - 6));
        ArrowHead(p, c + QPointF(0, -r), -90);
        ArrowHead(p, c + QPointF(0, r), 90);
        p.drawLine(c + QPointF(-8, 0), c + QPointF(8, 0));
    }
    return img;
}

// The point of a navigation image that a key holds: the arrow keys its four
// edges, Space its top arrow (forward, or up).
std::optional<QPoint> ControllerPointForKey(int key) {
    const int middle = ControllerSize / 2, edge = 2;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Space:
        return QPoint(middle, edge);
    case Qt::Key_Down:
        return QPoint(middle, ControllerSize - edge);
    case Qt::Key_Left:
        return QPoint(edge, middle);
    case Qt::Key_Right:
        return QPoint(ControllerSize - edge, middle);
    default:
        return std::nullopt;
    }
}

// How far one arrow key moves the navigator's rectangle, in its pixels.
constexpr int NavigatorKeyStep = 4;

// The window's icon: a green hill under a sky.
QIcon MainIcon() {
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(76, 132, 206));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    p.setBrush(QColor(250, 220, 90));
    p.drawEllipse(QPointF(22, 9), 4, 4);
    QPainterPath hill;
    hill.moveTo(1, 27);
    hill.cubicTo(8, 10, 14, 12, 20, 20);
    hill.cubicTo(24, 16, 28, 16, 31, 22);
    hill.lineTo(31, 31);
    hill.lineTo(1, 31);
    hill.closeSubpath();
    p.setBrush(QColor(54, 124, 62));
    p.drawPath(hill);
    return QIcon(QPixmap::fromImage(img));
}

// The program's built-in 48 x 48 picture written as "scratchtexture.bmp"
// when no 3-D overlay is chosen (the view shows such a file as plain white).
QImage ScratchTexture() {
    QImage img(48, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

bool Within(const QWidget* w, const QWidget* box) { return w && box && (w == box || box->isAncestorOf(w)); }

} // namespace

void TFO4Main::BuildControls() {
    setWindowIcon(MainIcon());

    // The view's panel is white until the first frame.
    Panel3D->setAutoFillBackground(true);
    QPalette white = Panel3D->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel3D->setPalette(white);

    // The land-use (chloropleth) choice keeps room for its layer names.
    JvComboBoxChloro->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    JvComboBoxChloro->setMinimumContentsLength(16);

    PaintBoxNavigator->OnPaint = [this](TPaintBox*, QPainter& p) { PaintBoxNavigatorPaint(p); };
    PaintBoxNavigator->OnMouseDown = [this](TPaintBox*, Qt::MouseButton b, QPoint at) {
        if (b == Qt::LeftButton) PaintBoxNavigatorMouseDown(at);
    };
    PaintBoxNavigator->OnMouseMove = [this](TPaintBox*, QPoint at) { PaintBoxNavigatorMouseMove(at); };
    PaintBoxNavigator->OnMouseUp = [this](TPaintBox*, Qt::MouseButton b, QPoint) {
        if (b == Qt::LeftButton) PaintBoxNavigatorMouseUp();
    };
    // By keyboard: each arrow key drags the rectangle one step, as the mouse would.
    PaintBoxNavigator->setFocusPolicy(Qt::StrongFocus);
    PaintBoxNavigator->setAccessibleName("Navigator");
    PaintBoxNavigator->setToolTip("Drag, or use the arrow keys, to move the map");
    PaintBoxNavigator->OnKeyDown = [this](TPaintBox*, const QKeyEvent& e) {
        QPoint step;
        switch (e.key()) {
        case Qt::Key_Left: step = {-NavigatorKeyStep, 0}; break;
        case Qt::Key_Right: step = {NavigatorKeyStep, 0}; break;
        case Qt::Key_Up: step = {0, -NavigatorKeyStep}; break;
        case Qt::Key_Down: step = {0, NavigatorKeyStep}; break;
        default: return false;
        }
        if (!MainMap || NavigatorDragging) return true;
        const QPoint grip = o4nav::NavigatorRectAt(NavigatorGeometry(), MapScrollOffset).topLeft();
        PaintBoxNavigatorMouseDown(grip);
        PaintBoxNavigatorMouseMove(grip + step);
        PaintBoxNavigatorMouseUp();
        return true;
    };
    connect(CanvasScrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TFO4Main::CanvasScrollBoxHorizontalScroll);
    connect(CanvasScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TFO4Main::CanvasScrollBoxVerticalScroll);

    connect(JvTrackBarZoom, &QSlider::valueChanged, this, &TFO4Main::JvTrackBarZoomChange);
    // The boxes act on their state change: mouse, keyboard and assistive technology alike.
    connect(JvCBShowGrid, &QCheckBox::toggled, this, &TFO4Main::JvCBShowGridClick);
    connect(JvCheckBoxCamera, &QCheckBox::toggled, this, &TFO4Main::JvCheckBoxCameraClick);
    connect(ButtonUseCamera, &QPushButton::clicked, this, &TFO4Main::ButtonUseCameraClick);
    connect(JvCheckBoxRuler, &QCheckBox::toggled, this, &TFO4Main::JvCheckBoxRulerClick);
    connect(ButtonUseRuler, &QPushButton::clicked, this, &TFO4Main::ButtonUseRulerClick);
    connect(JvComboBox3DOverlay, &QComboBox::activated, this, &TFO4Main::JvComboBox3DOverlayChange);

    // Three navigation images at the head of the control panel.
    auto* cp = qobject_cast<QHBoxLayout*>(PanelControl->layout());
    int at = 0;
    for (auto [image, kind, name, tip] :
         {std::tuple{&JvImageControllerAlt, 'A', "JvImageControllerAlt", "Hold to move over the terrain"},
          std::tuple{&JvImageControllerMiddle, 'M', "JvImageControllerMiddle", "Hold to turn and go forward or back"},
          std::tuple{&JvImageControllerCtrl, 'C', "JvImageControllerCtrl", "Hold to rise or sink"}}) {
        auto* box = *image = new TPaintBox(PanelControl);
        box->setObjectName(name);
        box->setToolTip(tip);
        box->setFixedSize(ControllerSize, ControllerSize);
        const QImage picture = ControllerPicture(kind);
        box->OnPaint = [picture](TPaintBox*, QPainter& p) { p.drawImage(0, 0, picture); };
        box->OnMouseDown = [this](TPaintBox* b, Qt::MouseButton, QPoint pt) { JvImageControllerMouseDown(b, pt); };
        box->OnMouseUp = [this](TPaintBox*, Qt::MouseButton, QPoint pt) { JvImageControllerMouseUp(pt); };
        box->OnMouseEnter = [this](TPaintBox*) { JvImageControllerMouseEnter(); };
        // By keyboard: an arrow key or Space held is the mouse held on that arrow.
        box->setFocusPolicy(Qt::StrongFocus);
        box->setAccessibleName(tip);
        box->setToolTip(QString::fromLatin1(tip) + " (arrow keys or Space)");
        box->OnKeyDown = [this](TPaintBox* b, const QKeyEvent& e) {
            const std::optional<QPoint> pt = ControllerPointForKey(e.key());
            if (!pt) return false;
            // Still held: the timer repeats the move. The mouse holding an image keeps it.
            if (e.isAutoRepeat() || (ControllerHeld && ControllerKey == 0)) return true;
            ReleaseControllerKey();
            JvImageControllerMouseDown(b, *pt);
            if (ControllerHeld) ControllerKey = e.key();
            return true;
        };
        box->OnKeyUp = [this](TPaintBox*, const QKeyEvent& e) {
            if (!ControllerPointForKey(e.key())) return false;
            if (!e.isAutoRepeat() && e.key() == ControllerKey) ReleaseControllerKey();
            return true;
        };
        // Focus is the keyboard's hover; a key still held when it leaves lets go.
        box->OnFocusIn = [this](TPaintBox*) { JvImageControllerMouseEnter(); };
        box->OnFocusOut = [this](TPaintBox*) { ReleaseControllerKey(); };
        if (cp) cp->insertWidget(at++, box);
    }
    // Tab reaches the images where they stand, just before the viewing angle.
    if (QWidget* before = SpinEditViewingAngle->previousInFocusChain()) {
        QWidget::setTabOrder(before, JvImageControllerAlt);
        QWidget::setTabOrder(JvImageControllerAlt, JvImageControllerMiddle);
        QWidget::setTabOrder(JvImageControllerMiddle, JvImageControllerCtrl);
        QWidget::setTabOrder(JvImageControllerCtrl, SpinEditViewingAngle);
    }
    TimerController = new QTimer(this);
    TimerController->setInterval(100);
    connect(TimerController, &QTimer::timeout, this, &TFO4Main::TimerControllerTimer);

    // The group boxes' enter and exit: focus moving into or out of them.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (Within(now, GroupBox3DView) && !Within(old, GroupBox3DView)) GroupBox3DViewEnter();
        if (Within(old, GroupBox2DView) && !Within(now, GroupBox2DView)) GroupBox2DViewExit();
    });
}

void TFO4Main::CreateNoOpenGLPlaceholder(const QString& Reason) {
    NoOpenGLPlaceholder = o4::CreateNoOpenGLPlaceholder(Panel3D, Reason);
}

// ---------------------------------------------------------------- navigator

o4nav::TNavigatorGeometry TFO4Main::NavigatorGeometry() const {
    o4nav::TNavigatorGeometry g;
    g.Navigator = PaintBoxNavigator->size();
    g.Viewport = CanvasScrollBox->viewport()->size();
    if (MainMap) {
        g.Map = MainMap->GetBitmapSize();
        g.Range = MainMap->size();
    }
    return g;
}

void TFO4Main::DrawNavigatorRect(bool Redraw) {
    NavigatorRect = o4nav::NavigatorRectAt(NavigatorGeometry(), MapScrollOffset);
    if (!Redraw) PaintBoxNavigator->update();
}

void TFO4Main::DrawNavigatorCross(bool Redraw) {
    if (!MainMap) return;
    const o4::TDoublePoint cam = MainMap->GetCameraPosition();
    CameraCrossPos = o4nav::CameraCrossAt(PaintBoxNavigator->size(), cam.X, cam.Y);
    if (!Redraw) PaintBoxNavigator->update();
}

void TFO4Main::PaintBoxNavigatorPaint(QPainter& Canvas) {
    QImage canvas(PaintBoxNavigator->size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    if (!NavigatorBitmap.isNull()) p.drawImage(0, 0, NavigatorBitmap);
    DrawNavigatorCross(true);
    // Inverting strokes: the rectangle and the cross stay visible over any shade.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    if (!NavigatorDragging || !NavigatorRect.isNull()) {
        DrawNavigatorRect(true);
        const QRect& r = NavigatorRect;
        if (r.width() > 0 || r.height() > 0) {
            p.setPen(QPen(Qt::black, 1));
            const QPoint tl = r.topLeft(), br = tl + QPoint(r.width(), r.height());
            const QPoint outline[] = {tl, QPoint(br.x(), tl.y()), br, QPoint(tl.x(), br.y()), tl};
            p.drawPolyline(outline, 5);
        }
    }
    const QPoint c = CameraCrossPos;
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(c.x() - 7, c.y(), c.x() + 5, c.y());
    p.drawLine(c.x(), c.y() - 7, c.x(), c.y() + 5);
    p.end();
    Canvas.drawImage(0, 0, canvas);
}

void TFO4Main::ShadeNavigatorBitmap() {
    if (!MainMap) return;
    const o4::THeightGrid& g = MainMap->Grid;
    const int w = PaintBoxNavigator->width();
    const int h = o4nav::NavigatorHeightFor(w, g.NetSizeX(), g.NetSizeY());
    PaintBoxNavigator->setFixedHeight(std::max(h, 1));
    NavigatorBitmap = QImage(PaintBoxNavigator->size(), QImage::Format_RGB32);
    NavigatorBitmap.fill(Qt::white);
    // Shaded over the height range, so a terrain high above sea level shows its relief too.
    const double range = g.MaxHeight - g.MinHeight;
    if (g.NetSizeX() > 0 && g.NetSizeY() > 0) {
        for (int py = 0; py < NavigatorBitmap.height(); ++py) {
            QRgb* line = reinterpret_cast<QRgb*>(NavigatorBitmap.scanLine(py));
            const int row = int(double(py) / NavigatorBitmap.height() * g.NetSizeY());
            for (int px = 0; px < NavigatorBitmap.width(); ++px) {
                const int column = int(double(px) / NavigatorBitmap.width() * g.NetSizeX());
                int v = 0;
                if (range > 0 && g.Contains(column, row)) {
                    const double shade = (g.Height(column, row) - g.MinHeight) * 255.0 / range;
                    v = std::isfinite(shade) ? std::clamp(int(std::trunc(shade)), 0, 255) : 0;
                }
                line[px] = qRgb(10, v, 50);
            }
        }
    }
    PaintBoxNavigator->update();
}

void TFO4Main::StretchNavigatorBitmap(const QImage& Picture) {
    if (!MainMap || Picture.isNull()) return;
    const int w = PaintBoxNavigator->width();
    PaintBoxNavigator->setFixedHeight(
        std::max(o4nav::NavigatorHeightFor(w, MainMap->Grid.NetSizeX(), MainMap->Grid.NetSizeY()), 1));
    NavigatorBitmap = Picture.scaled(PaintBoxNavigator->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
    PaintBoxNavigator->update();
}

void TFO4Main::PaintBoxNavigatorMouseDown(QPoint At) {
    if (!MainMap) return;
    NavigatorGrab = At - o4nav::NavigatorRectAt(NavigatorGeometry(), MapScrollOffset).topLeft();
    NavigatorDragging = true;
    MainMap->ShowObjects = false; // objects are not drawn while dragging
    PaintBoxNavigator->update();
    NavigatorRect = QRect();
}

void TFO4Main::PaintBoxNavigatorMouseMove(QPoint At) {
    if (!NavigatorDragging || !MainMap) return;
    const o4nav::TNavigatorGeometry g = NavigatorGeometry();
    const QPoint topLeft = o4nav::ClampNavigatorTopLeft(g, At, NavigatorGrab);
    const QPoint offset = o4nav::MapOffsetFor(g, topLeft);
    ScrollMapTo(offset);
    DrawNavigatorRect(false);
}

// The box clamps the offset to what it can scroll; the stored offset is the one it took.
void TFO4Main::ScrollMapTo(QPoint Offset) {
    CanvasScrollBox->horizontalScrollBar()->setValue(Offset.x());
    CanvasScrollBox->verticalScrollBar()->setValue(Offset.y());
    MapScrollOffset = QPoint(CanvasScrollBox->horizontalScrollBar()->value(), CanvasScrollBox->verticalScrollBar()->value());
}

void TFO4Main::PaintBoxNavigatorMouseUp() {
    if (!MainMap) return;
    MainMap->ShowObjects = true;
    NavigatorDragging = false;
    MainMap->update();
    PaintBoxNavigator->update();
}

// The offset follows the scroll bars however they were moved, so the
// rectangle always shows what the box shows.
void TFO4Main::CanvasScrollBoxVerticalScroll() {
    MapScrollOffset.setY(CanvasScrollBox->verticalScrollBar()->value());
    DrawNavigatorRect(false);
}

void TFO4Main::CanvasScrollBoxHorizontalScroll() {
    MapScrollOffset.setX(CanvasScrollBox->horizontalScrollBar()->value());
    DrawNavigatorRect(false);
}

void TFO4Main::JvTrackBarZoomChange() {
    if (!MainMap) return;
    const int position = JvTrackBarZoom->value();
    if (position == MainMap->Zoom) return;
    try {
        // Taken before the map is resized: a smaller map clamps the scroll
        // bars, and their scroll events would overwrite the offset.
        const QSize oldSize = MainMap->GetBitmapSize();
        const QPoint oldOffset = MapScrollOffset;
        MainMap->SetZoom(position);
        ForceRedraw();
        const QPoint offset = o4nav::ScaledOffset(oldOffset, oldSize, MainMap->GetBitmapSize());
        ScrollMapTo(offset);
        const o4nav::TNavigatorGeometry g = NavigatorGeometry();
        const QRect r = o4nav::NavigatorRectAt(g, MapScrollOffset);
        if (r.left() + r.width() < g.Navigator.width() && r.top() + r.height() < g.Navigator.height()) {
            PaintBoxNavigator->update();
        } else {
            // The visible part no longer fits the navigator: back to the top-left
            // corner. Grabbed at its own corner, the rectangle goes to (0, 0)
            // (grabbed at the navigator's corner it would stay where it was).
            PaintBoxNavigatorMouseDown(o4nav::NavigatorRectAt(g, MapScrollOffset).topLeft());
            PaintBoxNavigatorMouseMove(QPoint(0, 0));
            PaintBoxNavigatorMouseUp();
        }
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------- map tools

void TFO4Main::JvCBShowGridClick() {
    MainMap->SetShowGrid(JvCBShowGrid->isChecked());
    ForceRedraw();
}

void TFO4Main::JvCheckBoxCameraClick() {
    const bool on = JvCheckBoxCamera->isChecked();
    MainMap->SetToolInUse(on ? o4::etCamera : o4::etSelect);
    MainMap->SetShowCamera(on);
    ForceRedraw();
    MainMap->SetCurrentLayer(-1);
}

void TFO4Main::ButtonUseCameraClick() {
    JvCheckBoxCamera->setChecked(true); // runs its handler when it was off
    MainMap->SetToolInUse(o4::etCamera);
    MainMap->SetShowCamera(true);
    ForceRedraw();
    MainMap->SetCurrentLayer(-1);
}

void TFO4Main::JvCheckBoxRulerClick() {
    try {
        const bool on = JvCheckBoxRuler->isChecked();
        MainMap->SetToolInUse(on ? o4::etRuler : o4::etSelect);
        // In the visible part of the map.
        const o4nav::TNavigatorGeometry g = NavigatorGeometry();
        if (!g.Map.isEmpty() && !g.Range.isEmpty()) {
            const double fx = double(MapScrollOffset.x()) / g.Range.width();
            const double fy = double(MapScrollOffset.y()) / g.Range.height();
            const double wx = double(g.Viewport.width()) / g.Map.width();
            const double wy = double(g.Viewport.height()) / g.Map.height();
            MainMap->SetRulerPosition(o4::MakeDoublePoint(fx + wx / 4, fy + wy / 4),
                                      o4::MakeDoublePoint(fx + wx / 2, fy + wy / 2));
        }
        MainMap->SetShowRuler(on);
        ForceRedraw();
        MainMap->SetCurrentLayer(-1);
    } catch (const std::exception&) {
    }
}

void TFO4Main::ButtonUseRulerClick() {
    try {
        JvCheckBoxRuler->setChecked(true); // runs its handler when it was off
        MainMap->SetToolInUse(o4::etRuler);
        MainMap->SetShowRuler(true);
        ForceRedraw();
        MainMap->SetCurrentLayer(-1);
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------- 3-D overlay

void TFO4Main::JvComboBox3DOverlayChange() {
    if (!MainView) return;
    try {
        const int index = JvComboBox3DOverlay->currentIndex();
        if (index < 0 || size_t(index) >= OverlayList.size()) return;
        const TOverlayItem& item = OverlayList[size_t(index)];
        if (item.LayerID == LastOverlay3DID) return;
        const QString folder = ffTblMain->FieldByName("strOverlayDir").AsString();
        QString file;
        if (item.LayerID < 0) {
            if (!folder.isEmpty()) {
                file = o4::JoinFolderFile(folder, "scratchtexture.bmp");
                ScratchTexture().save(file, "BMP");
            }
        } else {
            file = o4::JoinFolderFile(folder, item.TextureSource);
        }
        o4::TEventPump::Pump();
        // A missing file keeps the last id, so the next choice tries again.
        if (file.isEmpty() || !QFileInfo::exists(file)) return;
        MainView->LoadOverlayTexture(file, 0);
        LastOverlay3DID = item.LayerID;
        o4::TEventPump::Pump();
        if (MainView->OpenGLReady()) MainView->Render(false, false);
    } catch (const std::exception&) {
    }
}

void TFO4Main::SelectOverlay3D(int Index) {
    if (JvComboBox3DOverlay->count() == 0) return;
    JvComboBox3DOverlay->setCurrentIndex(Index < 1 || Index >= JvComboBox3DOverlay->count() ? 0 : Index);
    JvComboBox3DOverlayChange();
}

// ---------------------------------------------------------------- navigation images

void TFO4Main::JvImageControllerMouseDown(TPaintBox* Image, QPoint At) {
    if (!MainView) return;
    ControllerHeld = true;
    ControllerShift = Image == JvImageControllerMiddle ? o4::ssMiddle
                      : Image == JvImageControllerCtrl ? o4::ssCtrl
                                                       : 0u;
    ControllerPoint = At;
    ControllerStep = QPoint(int(std::nearbyint((Image->width() / 2.0 - At.x()) / 10.0)),
                            int(std::nearbyint((Image->height() / 2.0 - At.y()) / 10.0)));
    // The view raises the eye on a drag downwards; the image's top arrow means up.
    if (Image == JvImageControllerCtrl) ControllerStep.setY(-ControllerStep.y());
    MainView->PanelMouseDown(MainView, o4::TMouseButton::mbLeft, ControllerShift, At.x(), At.y());
    TimerController->start();
}

void TFO4Main::TimerControllerTimer() {
    if (!MainView || !ControllerHeld) return;
    ControllerPoint -= ControllerStep;
    MainView->PanelMouseMove(MainView, ControllerShift, ControllerPoint.x(), ControllerPoint.y());
}

void TFO4Main::JvImageControllerMouseUp(QPoint At) {
    TimerController->stop();
    ControllerHeld = false;
    if (MainView) MainView->PanelMouseUp(MainView, o4::TMouseButton::mbMiddle, o4::ssMiddle, At.x(), At.y());
}

// Lets go of the image a key holds, where that key pressed it.
void TFO4Main::ReleaseControllerKey() {
    if (ControllerKey == 0) return;
    const QPoint at = ControllerPointForKey(ControllerKey).value_or(ControllerPoint);
    ControllerKey = 0;
    JvImageControllerMouseUp(at);
}

void TFO4Main::JvImageControllerMouseEnter() { LoadModelPlacements(); }

void TFO4Main::GroupBox3DViewEnter() {
    LoadModelPlacements();
    if (MainView && MainView->OpenGLReady()) MainView->Render(false, false);
}

void TFO4Main::GroupBox2DViewExit() { GroupBox3DViewEnter(); }

// ---------------------------------------------------------------- camera, tips

bool TFO4Main::PlaceCameraAboveSurface() {
    if (!MainView) return false;
    TPanelGeo3D& v = *MainView;
    const float eyeBefore = v.CameraEye.Y, targetBefore = v.CameraTarget.Y;
    // A lift is the surface's, not the user's: while the eye still stands where
    // the last one put it, it goes back to its own height before this surface
    // is looked at, so that a hill since left or a project since closed keeps
    // no hold on it.
    if (CameraLift.Active && v.CameraEye.Y == CameraLift.LiftedEyeY && v.CameraTarget.Y == CameraLift.LiftedTargetY) {
        v.CameraEye.Y = CameraLift.EyeY;
        v.CameraTarget.Y = CameraLift.TargetY;
    }
    CameraLift.Active = false;
    auto moved = [&] { return v.CameraEye.Y != eyeBefore || v.CameraTarget.Y != targetBefore; };
    if (v.Columns <= 0 || v.Rows <= 0 || v.Scale <= 0 || v.SpacingX <= 0 || v.SpacingZ <= 0) return moved();
    if (v.Landscape.size() < size_t(v.Columns)) return moved();
    // The highest point near the grid point under the eye (the edge point when
    // the eye stands off the terrain), as the taller of the preview and the render draws it.
    const int column = std::clamp(int(std::nearbyint(v.CameraEye.X * v.Scale / v.SpacingX + v.Columns / 2.0)), 0,
                                  v.Columns - 1);
    const int row = std::clamp(int(std::nearbyint(v.CameraEye.Z * v.Scale / v.SpacingZ + v.Rows / 2.0)), 0, v.Rows - 1);
    double highest = -std::numeric_limits<double>::infinity();
    for (int c = std::max(column - 2, 0); c <= std::min(column + 2, v.Columns - 1); ++c)
        for (int r = std::max(row - 2, 0); r <= std::min(row + 2, v.Rows - 1); ++r) {
            if (size_t(r) >= v.Landscape[size_t(c)].size()) continue;
            const double h = v.Landscape[size_t(c)][size_t(r)].Height;
            if (h != o4::VIEW_NULL_HEIGHT && std::isfinite(h)) highest = std::max(highest, h);
        }
    if (!std::isfinite(highest)) return moved();
    const double surface = highest * std::max(1.0, v.VerticalScale) / v.Scale;
    if (v.CameraEye.Y >= surface + 1.0) return moved();
    // As high above the surface as the reset camera stands above ground level 0.
    const float lift = float(surface + 30.0 - v.CameraEye.Y);
    CameraLift = {true, v.CameraEye.Y, v.CameraTarget.Y, v.CameraEye.Y + lift, v.CameraTarget.Y + lift};
    v.CameraEye.Y = CameraLift.LiftedEyeY;
    v.CameraTarget.Y = CameraLift.LiftedTargetY;
    return true;
}

void TFO4Main::ShowTipsOnStartup() {
    if (!TFO4Tips::ShowOnStartup()) return;
    if (!JvTipOfDay) JvTipOfDay = new TFO4Tips(this);
    JvTipOfDay->ShowOverOwner();
}
