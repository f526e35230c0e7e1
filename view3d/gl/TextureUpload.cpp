/*
 * Sets the bound 2-D texture's sampling and unpack state, then uploads level 0 from the caller's
 * bytes.
 */
#include "view3d/gl/TextureUpload.h"

#include <GL/gl.h>

namespace o4 {

void DefineRgbaTexture(int32_t Width, int32_t Height, const void* Texels) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // RGBA rows are 4 Width bytes, so alignment 4 adds no padding; the other unpack settings are
    // reset so values left by other code cannot shift the rows read.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, Texels);
}

} // namespace o4
