/*
 * Tip-of-the-day dialog that shows one of a fixed list of tips and cycles through them with Next
 * Tip. The Show on Startup choice is written to the registry under the TipOfDay key each time the
 * box is toggled. ShowOnStartup reads the same value, so a caller can decide whether to open the
 * dialog at all. ShowOverOwner shows it non-modally and, through a one-shot event filter on the
 * owner window, brings it to the front the first time the owner becomes active.
 */
#include "app/mainwindow/o4tips.h"

#include "common/WinReg.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Key and value names are shared by the reader in ShowOnStartup and the writer in the toggle
// handler, so both always address the same registry entry.
constexpr const char* TipsKey = "TipOfDay";
constexpr const char* TipsValue = "ShowOnStartup";
} // namespace

// The function-local static is built once on first call and shared by every dialog instance.
const QStringList& TFO4Tips::Tips() {
    static const QStringList tips = {
        "Drag the rectangle in the navigator to move around a large map; the cross shows where the camera stands.",
        "Tick \"Camera\" or press \"Use Camera\", then drag the camera and target markers on the 2-D map: the 3-D "
        "view follows them.",
        "Hold the left mouse button on the 3-D view and drag to move; hold Shift to look around and Ctrl to rise "
        "or sink.",
        "Press and hold one of the three navigation pictures below the views to keep moving: the farther from its "
        "centre you press, the faster the camera goes.",
        "Tick \"Ruler\" or press \"Use Ruler\" to measure distances on the 2-D map.",
        "Choose a picture under \"Surface Map\" to lay an overlay over the map or over the 3-D terrain.",
        "Use the Heightfield Editor to draw, import or interpolate the terrain; the main window reloads it when the "
        "editor closes.",
        "\"Take Photo\" opens the renderer with the camera of the 3-D view, where a full picture with plants and "
        "atmosphere can be rendered and saved."};
    return tips;
}

bool TFO4Tips::ShowOnStartup() { return o4::TWinRegistry().ReadBool(TipsKey, TipsValue); }

TFO4Tips::TFO4Tips(QWidget* parent) : QDialog(parent) {
    setObjectName("TFO4Tips");
    setWindowTitle("Tips");
    auto* v = new QVBoxLayout(this);
    LabelTitle = new QLabel("Did you know...", this);
    QFont f = LabelTitle->font();
    f.setBold(true);
    // The title is 1.3 times the label's default size, for example 9 points becomes 11.7.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    LabelTitle->setFont(f);
    LabelTip = new QLabel(this);
    LabelTip->setWordWrap(true);
    LabelTip->setMinimumSize(360, 90);
    LabelTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CheckBoxShowOnStartup = new QCheckBox("&Show Tips on Startup", this);
    // The box is set before its toggled signal is connected, so loading the stored value does not
    // write it back.
    CheckBoxShowOnStartup->setChecked(ShowOnStartup());
    ButtonNext = new QPushButton("&Next Tip", this);
    ButtonClose = new QPushButton("&Close", this);
    ButtonClose->setDefault(true);
    v->addWidget(LabelTitle);
    // Stretch factor 1 gives the tip label any extra vertical space.
    v->addWidget(LabelTip, 1);
    auto* h = new QHBoxLayout;
    h->addWidget(CheckBoxShowOnStartup);
    h->addStretch();
    h->addWidget(ButtonNext);
    h->addWidget(ButtonClose);
    v->addLayout(h);
    connect(ButtonNext, &QPushButton::clicked, this, &TFO4Tips::NextTipClick);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    // The window keeps the choice itself, as soon as it is made.
    connect(CheckBoxShowOnStartup, &QCheckBox::toggled, this,
            [](bool on) { o4::TWinRegistry().WriteBool(TipsKey, TipsValue, on); });
    ShowTip(0);
}

void TFO4Tips::ShowOverOwner() {
    show();
    raise();
    activateWindow();
    // Shown while its owner is still being shown, the window would end up
    // under it: the owner's first activation brings it to the front again.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) owner->installEventFilter(this);
}

bool TFO4Tips::eventFilter(QObject* watched, QEvent* event) {
    auto* owner = qobject_cast<QWidget*>(watched);
    // Only an activation change that leaves the owner active counts, and the filter removes
    // itself, so this runs once.
    if (owner && event->type() == QEvent::ActivationChange && owner->isActiveWindow()) {
        owner->removeEventFilter(this);
        if (isVisible()) {
            raise();
            activateWindow();
        }
    }
    // The event is passed on, never consumed, so the owner still handles its activation.
    return QDialog::eventFilter(watched, event);
}

void TFO4Tips::ShowTip(int Index) {
    const int n = int(Tips().size());
    // Double modulo wraps any index into range, including negatives: with 8 tips, 9 gives 1 and -1
    // gives 7.
    m_current = ((Index % n) + n) % n;
    LabelTip->setText(Tips()[m_current]);
}

// Past the last tip this wraps to the first through ShowTip.
void TFO4Tips::NextTipClick() { ShowTip(m_current + 1); }
