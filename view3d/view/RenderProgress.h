#pragma once
// What the render's preparation passes tell their caller while they run:
// status texts, progress and the chance to process pending window events.
// It lives beside the terrain view, which forwards them to its messages
// (PanelProgress.h), so that the passes build on the view's folder and not
// the other way round; headless callers ignore them.
#include <QString>

#include <cstdint>

namespace o4 {

class TRenderProgress {
public:
    virtual ~TRenderProgress() = default;
    virtual void ShowBarMessage(const QString& /*Text*/) {}
    virtual void SetDisplaySectionMax(int32_t /*Maximum*/) {}
    virtual void SetDisplaySection(int32_t /*Position*/) {}
    virtual void ProcessMessages() {}
};

// The sink used when the caller passes none.
inline TRenderProgress& SilentProgress() {
    static TRenderProgress silent;
    return silent;
}

} // namespace o4
