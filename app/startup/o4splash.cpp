/*
 * Draws the start-up picture once into an image and shows it as a frameless, always-on-top, partly
 * transparent window with a status label. The most recently constructed splash records itself in
 * g_active. The destructor clears g_active only when it still points at that splash, so
 * SplashStatus works whether or not a splash exists. An application-wide event filter hides the
 * splash as soon as another modal window or dialog appears. Every status text is kept in
 * g_history, including texts written when no splash exists.
 */
#include "app/startup/o4splash.h"

#include "common/EventPump.h"



#include <QApplication>
#include <QBitmap>
#include <QDialog>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace {
// The splash that SplashStatus writes into, or null when none exists.
TFO4Splash* g_active = nullptr;
QStringList g_history;

// The splash picture: a dusk sky over a range of hills, drawn once.
QImage MakeSplashPicture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(18, 32, 74));
    sky.setColorAt(0.7, QColor(214, 122, 70));
    p.fillRect(img.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ridges[] = {QColor(70, 60, 90), QColor(44, 52, 60), QColor(24, 36, 30)};
    for (int layer = 0; layer < 3; ++layer) {
        QPolygonF hill;
        hill << QPointF(0, h);
        // Each ridge is a row of points 8 pixels apart. Its base line sits at 55%, 67% and then
        // 79% of h for the three layers, with two sine waves of 18 and 9 pixels added. Later
        // layers therefore lie lower and are drawn over the earlier ones in darker colours.
        for (int x = 0; x <= w; x += 8) {
            double y = h * (0.55 + 0.12 * layer) +
                       18.0 * std::sin(x * (0.011 + 0.004 * layer) + layer) +
                       9.0 * std::sin(x * 0.043 + 2.0 * layer);
            hill << QPointF(x, y);
        }
        hill << QPointF(w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(ridges[layer]);
        p.drawPolygon(hill);
    }
    p.setPen(QColor(240, 240, 240));
    QFont f = p.font();
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 20, w - 48, 60), Qt::AlignLeft | Qt::AlignVCenter, "Orovale IV");
    // Black is the transparent colour: keep the picture itself off pure black.
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            if ((line[x] & 0xFFFFFF) == 0) line[x] = qRgb(1, 1, 1);
    }
    return img;
}
} // namespace

TFO4Splash::TFO4Splash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFixedSize(640, 226);
    m_picture = MakeSplashPicture(640, 226);
    LabelLoading = new QLabel(this);
    LabelLoading->setGeometry(24, 180, 592, 24);
    QFont f = LabelLoading->font();
    f.setBold(true);
    f.setPixelSize(16);
    LabelLoading->setFont(f);
    LabelLoading->setStyleSheet("color: white; background: transparent;");
    LabelVersion = new QLabel("Version 6.04.05.0003", this);
    LabelVersion->setGeometry(24, 82, 300, 18);
    LabelVersion->setStyleSheet("color: white; background: transparent;");
    // Layered window: alpha 204 of 255, black pixels transparent.
    setWindowOpacity(204.0 / 255.0);
    // Pixels of exactly qRgb(0, 0, 0) are cut from the window's shape. The loop in
    // MakeSplashPicture keeps the picture's own pixels out of that set.
    setMask(QBitmap::fromImage(m_picture.createMaskFromColor(qRgb(0, 0, 0), Qt::MaskInColor)));
    // The splash is centred on the primary screen. Without a screen it stays at its default
    // position.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    g_active = this;
    // The filter is installed on the whole application so it sees Show events of windows that do
    // not exist yet.
    qApp->installEventFilter(this);
}

TFO4Splash::~TFO4Splash() {
    qApp->removeEventFilter(this);
    if (g_active == this) g_active = nullptr;
}

bool TFO4Splash::eventFilter(QObject* watched, QEvent* event) {
    // Only Show events of other top-level windows count, and only while the splash is visible. A
    // child widget, or a window that is neither modal nor a dialog, leaves the splash up.
    if (event->type() == QEvent::Show && watched != this && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() && (w->isModal() || qobject_cast<QDialog*>(w))) hide();
    }
    return QWidget::eventFilter(watched, event);
}

void TFO4Splash::ShowNow() {
    show();
    repaint();
    // Pending events are processed after the synchronous repaint, so the splash reaches the screen
    // even if the caller does not return to the event loop.
    o4::TEventPump::Pump();
}

void TFO4Splash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
}

TFO4Splash* ActiveSplash() { return g_active; }

// The text is recorded before the null check, so the history is complete even when no splash
// exists.
void SplashStatus(const QString& text) {
    g_history << text;
    if (g_active) {
        g_active->LabelLoading->setText(text);
        // The label is repainted at once because the event loop may not run before the next status
        // arrives.
        g_active->LabelLoading->repaint();
    }
    o4::TEventPump::Pump();
}

const QStringList& SplashHistory() { return g_history; }
