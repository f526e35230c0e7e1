#pragma once
// The terrain view as the sink of the render passes: status texts and
// progress go out as the view's messages, and pending events are processed
// (user input too while a full render runs, so Stop can be pressed).
#include "view3d/view/RenderProgress.h"

namespace o4 {

class TPanelGeo3D;

class TPanelProgress : public TRenderProgress {
public:
    explicit TPanelProgress(TPanelGeo3D& View) : m_view(View) {}
    void ShowBarMessage(const QString& Text) override;
    void SetDisplaySectionMax(int32_t Maximum) override;
    void SetDisplaySection(int32_t Position) override;
    void ProcessMessages() override;

private:
    TPanelGeo3D& m_view;
};

} // namespace o4
