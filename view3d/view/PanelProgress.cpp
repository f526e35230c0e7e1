#include "view3d/view/PanelProgress.h"

#include "common/EventPump.h"
#include "view3d/view/PanelGeo3D.h"

#include <algorithm>

namespace o4 {

namespace {
// The messages carry 16 bits.
int16_t Short(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }
} // namespace

void TPanelProgress::ShowBarMessage(const QString& Text) { m_view.ShowBarMessage(Text); }
void TPanelProgress::SetDisplaySectionMax(int32_t Maximum) { m_view.SetDisplaySectionMax(Short(Maximum)); }
void TPanelProgress::SetDisplaySection(int32_t Position) { m_view.SetDisplaySection(Short(Position)); }

void TPanelProgress::ProcessMessages() {
    // Paints during the pump make their own windows' contexts current.
    const bool drawing = m_view.DrawTargetCurrent();
    if (m_view.FullRenderRunning())
        TEventPump::PumpWithInput();
    else
        TEventPump::Pump();
    if (drawing) m_view.RestoreDrawTarget();
}

} // namespace o4
