#include "platform/ui/ChangeRuns.h"

#include "common/dglerror.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace o4ui {

namespace {

bool RunKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}

class TChangeRuns;
TChangeRuns* Running = nullptr;

class TChangeRuns : public QObject {
public:
    explicit TChangeRuns(QWidget* control) : QObject(control), m_control(control) {
        control->installEventFilter(this);
        for (QWidget* w : control->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    ~TChangeRuns() override {
        // The control goes mid-run: what was gathered stays in the log.
        if (Running == this) Running = nullptr;
    }
    bool Failed() const { return m_collector && !m_collector->Empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            Begin();
            m_mouse = true;
            break;
        case QEvent::MouseButtonRelease:
            if (m_mouse && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                m_mouse = false;
                return EndAfter(watched, event);
            }
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (!RunKey(key)) break;
            Begin();
            if (std::find(m_keys.begin(), m_keys.end(), key) == m_keys.end()) m_keys.push_back(key);
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto held = std::find(m_keys.begin(), m_keys.end(), key->key());
            if (key->isAutoRepeat() || held == m_keys.end()) break;
            m_keys.erase(held);
            return EndAfter(watched, event);
        }
        case QEvent::FocusOut:
        case QEvent::Hide:
        case QEvent::ActivationChange:
            // A box or window of the control's own took the input, and with it the release.
            if (m_collector && (event->type() != QEvent::ActivationChange || !m_control->isActiveWindow()))
                QTimer::singleShot(0, this, [this, run = m_run] {
                    if (run == m_run) End();
                });
            break;
        default: break;
        }
        return false;
    }

private:
    void Begin() {
        if (m_collector) return;
        ++m_run;
        m_collector = std::make_unique<o4::TDataErrorCollector>();
        Running = this;
    }
    // The release is handled first, as it may make the run's last change.
    bool EndAfter(QObject* watched, QEvent* event) {
        if (!m_collector || m_forwarding || m_mouse || !m_keys.empty()) return false;
        m_forwarding = true;
        const QPointer<TChangeRuns> alive(this);
        QCoreApplication::instance()->notify(watched, event);
        if (!alive) return true;
        m_forwarding = false;
        // Delivered, also to the parents that take what the control leaves.
        event->accept();
        End();
        return true;
    }
    void End() {
        if (!m_collector) return;
        const QStringList texts = m_collector->Take();
        m_collector.reset();
        m_mouse = false;
        m_keys.clear();
        if (Running == this) Running = nullptr;
        if (!texts.isEmpty())
            MessageDlg(texts.join(QStringLiteral("\n\n")), TMsgDlgType::mtError, mbOK, m_control->window());
    }

    QWidget* m_control;
    std::unique_ptr<o4::TDataErrorCollector> m_collector;
    std::vector<int> m_keys;
    bool m_mouse = false;
    bool m_forwarding = false;
    int m_run = 0;
};

} // namespace

void OneActionPerRun(QWidget* control) { new TChangeRuns(control); }

bool InFailedRun() { return Running && Running->Failed(); }

} // namespace o4ui
