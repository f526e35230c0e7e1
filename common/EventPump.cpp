#include "common/EventPump.h"

#include <QCoreApplication>

namespace o4 {

void TEventPump::Pump() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TEventPump::PumpWithInput() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TProgressPump::TProgressPump(std::function<void(int)> show, int intervalMs)
    : m_show(std::move(show)), m_intervalMs(intervalMs) {
    m_since.start();
}

void TProgressPump::Step(int percent) {
    if (percent == m_shown || m_since.elapsed() < m_intervalMs) return;
    m_shown = percent;
    if (m_show) m_show(percent);
    TEventPump::Pump();
    m_since.restart();
}

} // namespace o4
