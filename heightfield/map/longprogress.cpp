/*
 * Implements the long-run progress dialog: a bold activity label, a black panel with a 64 x 64
 * spinner, and Cancel, which clears KeepGoing instead of closing. A timer fires every
 * FrameInterval ms, advances m_frame through FrameCount frames and repaints the spinner, which
 * reads the frame through a reference. One dialog at a time can be registered as current through a
 * file-level pointer, which the destructor clears when it still names that dialog.
 */
#include "heightfield/map/longprogress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace o4 {

namespace {

TLongProgressDlg* g_current = nullptr;

// One frame of the strip: a ring of dots with one bright dot going round.
class TFramePanel : public QWidget {
public:
    // Holds a reference to the dialog's frame counter, so the panel must not outlive the dialog;
    // as a descendant of it, it is destroyed with it.
    TFramePanel(const int& frame, QWidget* parent) : QWidget(parent), m_frame(frame) {
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int k = 0; k < 12; ++k) {
            const double a = 2 * M_PI * k / 12;
            // Maps FrameCount frames onto 12 dots: with 30 frames, frame 15 lights dot 15 x 12 /
            // 30 = 6, and frames 0 to 2 all light dot 0.
            const int lit = (m_frame * 12 / TLongProgressDlg::FrameCount) % 12;
            painter.setBrush(k == lit ? QColor(255, 255, 255) : QColor(80, 80, 80));
            // Dots of radius 4 on a ring of radius 22 around the panel centre (32, 32).
            painter.drawEllipse(QPointF(32 + 22 * std::cos(a), 32 + 22 * std::sin(a)), 4, 4);
        }
    }

private:
    const int& m_frame;
};

} // namespace

TLongProgressDlg::TLongProgressDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("LongProgressDlg");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    ActivityLabel = new QLabel(this);
    QFont bold = ActivityLabel->font();
    bold.setBold(true);
    ActivityLabel->setFont(bold);
    ActivityLabel->setMinimumWidth(200);
    auto* panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    QPalette black = panel->palette();
    black.setColor(QPalette::Window, Qt::black);
    panel->setPalette(black);
    AnimationPanel = new TFramePanel(m_frame, panel);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(AnimationPanel);
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    Cancel->setDefault(true);
    connect(Cancel, &QPushButton::clicked, this, &TLongProgressDlg::CancelClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ActivityLabel);
    layout->addWidget(panel, 0, Qt::AlignHCenter);
    layout->addWidget(Cancel, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_timer = new QTimer(this);
    m_timer->setInterval(FrameInterval);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Wraps at FrameCount, which keeps the lit dot index within 0 to 11.
        m_frame = (m_frame + 1) % FrameCount;
        AnimationPanel->update();
    });
    // The timer is a child of the dialog and runs from construction until the dialog is destroyed.
    m_timer->start();
}

TLongProgressDlg::~TLongProgressDlg() {
    // Clears the global only when it names this dialog, so destroying an older dialog does not
    // unregister a newer one.
    if (g_current == this) g_current = nullptr;
}

// Only flags the run; the dialog stays open, and the running code has to read KeepGoing to stop.
void TLongProgressDlg::CancelClick() { KeepGoing = false; }

TLongProgressDlg* CurrentLongProgress() { return g_current; }
void SetCurrentLongProgress(TLongProgressDlg* dialog) { g_current = dialog; }

} // namespace o4
