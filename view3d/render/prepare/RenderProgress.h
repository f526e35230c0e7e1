#pragma once
// What the render's preparation passes tell their caller while they run:
// status texts, progress and the chance to process pending window events.
// The terrain view forwards them to its messages; headless callers ignore them.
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
TRenderProgress& SilentProgress();

} // namespace o4
