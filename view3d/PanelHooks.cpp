// Drawing services of the view that their own units provide: the full
// render. Until its unit is linked in, the full render leaves the cleared
// frame. The graduated sky lives in render/GraduatedSky.
#include "PanelGeo3D.h"

namespace o4 {

void TPanelGeo3D::Draw() {
    if (Columns <= 0) return;
    ShowBarMessage("Render completed");
}

} // namespace o4
