#pragma once
// Pumping of window events during long work, and the guard that keeps an
// operation from being started again from inside its own pumping.
#include <QElapsedTimer>

#include <functional>

namespace o4 {

class TEventPump {
public:
    // Pending paints, timers and posted events; user input waits.
    static void Pump();
    // Everything, user input included: only inside a TReentryGuard, so that a
    // Stop or Cancel button can be pressed while the operation cannot restart.
    static void PumpWithInput();
};

// Progress of long work: Show(percent) and a pump, when the percentage moved
// and the last pump is at least Interval milliseconds old. Every pump repaints
// what changed, and a window with a GL view composes itself whole on each
// repaint: a pump per row or per percent costs more than the work.
class TProgressPump {
public:
    explicit TProgressPump(std::function<void(int)> show, int intervalMs = 100);
    void Step(int percent);

private:
    std::function<void(int)> m_show;
    QElapsedTimer m_since;
    int m_intervalMs;
    int m_shown = -1;
};

// Refuses to enter an operation that is already running:
//     TReentryGuard guard(m_rendering);
//     if (!guard) return;
class TReentryGuard {
public:
    explicit TReentryGuard(bool& busy) : m_busy(busy), m_entered(!busy) { m_busy = true; }
    ~TReentryGuard() {
        if (m_entered) m_busy = false;
    }
    TReentryGuard(const TReentryGuard&) = delete;
    TReentryGuard& operator=(const TReentryGuard&) = delete;
    bool Entered() const { return m_entered; }
    explicit operator bool() const { return m_entered; }

private:
    bool& m_busy;
    bool m_entered;
};

using TBusyGuard = TReentryGuard;

} // namespace o4
