// Overlay pictures of the interactive frame: a picture file, or a blank
// white texture, turned into one of the view's eight texture slots.
#include "view3d/view/PanelGeo3D.h"

#include "common/Colors.h"
#include "common/DelphiMath.h"
#include "common/Errors.h"
#include "common/EventPump.h"
#include "platform/ui/Dialogs.h"
#include "view3d/gl/TextureUpload.h"

#include <GL/gl.h>

#include <vector>

namespace o4 {

namespace {

// Side of the blank texture: 512 × 512 × 4 bytes, 1,048,576 in all, each 255, so opaque white.
constexpr int NullTextureSize = 512;

// Unpacks a square RGBA block (bottom row first) into the bound 2-D texture.
void DefineTexture(uint32_t TextureName, int Size, const unsigned char* Texels) {
    TEventPump::Pump();
    glBindTexture(GL_TEXTURE_2D, TextureName);
    glFlush();
    DefineRgbaTexture(Size, Size, Texels);
}

} // namespace

bool TPanelGeo3D::LoadOverlayTexture(const QString& FileName, int Index) {
    CurrentOverlay = Index;
    OverlayTextureLoaded =
        LoadTextureFromFile(FileName, OverlayTextureNames.at(size_t(Index)), true, 0x000000, 1.0, 1);
    return OverlayTextureLoaded;
}

// Returns false when the context cannot be made current or the block cannot be allocated; other
// exceptions go to AssertFail.
bool TPanelGeo3D::LoadNullTexture(uint32_t TextureName) {
    if (!m_renderer.MakeCurrent()) return false;
    try {
        std::vector<unsigned char> block;
        try {
            block.assign(size_t(NullTextureSize) * NullTextureSize * 4, 255);
        } catch (const std::bad_alloc&) {
            o4ui::ShowMessage("Error obtaining memory for Texture");
            return false;
        }
        DefineTexture(TextureName, NullTextureSize, block.data());
        return true;
    } catch (...) {
        AssertFail("LoadNullTexture");
    }
}

bool TPanelGeo3D::LoadTextureFromFile(const QString& FileName, uint32_t TextureName, bool AutoSize,
                                      uint32_t TransparentColor, double Alpha, int AlphaMode) {
    if (FileName.isEmpty()) return false;
    // An empty name is refused before the scratch test. Any path containing "scratchtexture.bmp"
    // gets the blank texture and no file is read.
    if (FileName.contains("scratchtexture.bmp")) return LoadNullTexture(TextureName);
    if (!m_renderer.MakeCurrent()) return false;
    try {
        const QImage picture(FileName);
        if (picture.isNull()) {
            o4ui::ShowMessage("Cannot read file " + FileName);
            return false;
        }
        int size = 512;
        // The average of width and height is rounded: 700 × 327 gives 514, so 1024; 700 × 323
        // gives 512, so 512. Without AutoSize the texture is always 512.
        if (AutoSize && Round((picture.width() + picture.height() + 1) / 2.0) >= 513) size = 1024;
        // Stretched to the square, bottom row first as OpenGL reads it.
        const QImage texels = picture.convertToFormat(QImage::Format_RGBA8888)
                                  .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  .mirrored();
        if (texels.isNull()) {
            o4ui::ShowMessage("Cannot create resize bitmap");
            return false;
        }
        std::vector<unsigned char> block;
        try {
            block.resize(size_t(size) * size * 4);
        } catch (const std::bad_alloc&) {
            o4ui::ShowMessage("Error obtaining memory for Texture");
            return false;
        }
        // Alpha runs 0..1 and is scaled to a byte; 1.0 gives 255.
        const auto alpha = uchar(Round(Alpha * 255));
        const uchar tr = uchar(GetRValue(TransparentColor)), tg = uchar(GetGValue(TransparentColor)),
                    tb = uchar(GetBValue(TransparentColor));
        for (int y = 0; y < size; ++y) {
            const uchar* src = texels.constScanLine(y);
            unsigned char* dst = block.data() + size_t(y) * size * 4;
            for (int x = 0; x < size; ++x, src += 4, dst += 4) {
                // The texels are Format_RGBA8888, so each pixel's bytes lie in R, G, B, A order,
                // matching the block.
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                const bool transparent = src[0] == tr && src[1] == tg && src[2] == tb;
                // || binds tighter than ?:. With AlphaMode 1 every texel takes alpha; otherwise
                // only exact matches of TransparentColor in all three channels do, and the rest
                // get 255.
                dst[3] = AlphaMode == 1 || transparent ? alpha : 255;
            }
        }
        DefineTexture(TextureName, size, block.data());
        return true;
    } catch (...) {
        AssertFail("LoadTextureFromFile");
    }
}

} // namespace o4
