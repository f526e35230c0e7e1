// The 3DS models placed on model layers: one model object per terrain layer,
// each placement drawn at its point of the terrain.
#include "view3d/view/PanelGeo3D.h"

#include "common/DelphiMath.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "view3d/models/render3DS.h"

#include <GL/gl.h>

#include <cmath>

namespace o4 {

namespace {
constexpr int32_t ModelLayerType = 3;
}

void TPanelGeo3D::LoadModels() {
    try {
        // The models' lists and textures are made, and the old ones deleted,
        // in whatever context is current: it must be this view's own (a pump
        // before the call may have left another view's current).
        m_renderer.MakeCurrent();
        ModelsByLayer.clear();
        const size_t count = std::max<size_t>(1, Layers.size());
        for (size_t i = 0; i < count; ++i) ModelsByLayer.push_back(std::make_shared<TModel3DS>());
        for (size_t i = 0; i < Layers.size(); ++i) {
            const TLayerData& layer = Layers[i];
            if (layer.LayerType != ModelLayerType || !layer.DrawModel || layer.ModelFile.trimmed().isEmpty())
                continue;
            // A model that cannot be read stays empty; the other layers still get theirs.
            try {
                const QString folder = NormalizeFolder(ModelDir);
                const QString file = JoinFolderFile(folder, layer.ModelFile);
                if (file.isEmpty()) continue; // a name outside the model folder
                ModelsByLayer[i]->LoadModel(file, folder);
                ModelsByLayer[i]->PrepareModel();
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

void TPanelGeo3D::Draw3DSModel(int Index) {
    try {
        const TModelPlacementRec& p = ModelPlacements.at(size_t(Index));
        size_t layer = 0;
        while (layer < Layers.size() && Layers[layer].LayerID != p.LayerID) ++layer;
        if (layer == Layers.size()) return;
        // A layer without a loaded model, such as the lists' placeholder
        // entries before anything is loaded, has nothing to draw.
        if (layer >= ModelsByLayer.size() || !ModelsByLayer[layer] || ModelsByLayer[layer]->Meshes.empty()) return;

        const double size = p.ModelSize * VerticalScale / Scale;
        const int32_t column = Trunc32(Columns * double(p.X));
        const int32_t row = Trunc32(Rows * double(p.Y));
        const TLandscapeCell& cell = Landscape.at(size_t(column)).at(size_t(row));

        const TVec3 first = PreviewCells.at(0).at(0).Position[0];
        const TVec3 last = PreviewCells.back().back().Position[2];
        const double ex = std::abs(double(last.X) - first.X);
        const double ez = std::abs(double(last.Z) - first.Z);
        const TVec3 position = MakeVec3(float(p.X * ex + first.X), float(cell.Height * VerticalScale / Scale),
                                        float(p.Y * ez + first.Z + 15.0));
        // In shadow the sun's share is (1 - ShadowDepth) times a factor that is 0 there.
        const double shade = cell.InShadow ? 0.0 : 1.0;

        const std::shared_ptr<TModel3DS>& model = ModelsByLayer[layer];
        glMatrixMode(GL_MODELVIEW);
        glPushAttrib(GL_LIGHTING_BIT);
        glPushMatrix();
        model->DrawModel(position, LightPosition, p.ModelRotation, size, shade, Scale, MakeVec3(0, 0, 15),
                         MakeVec3(0, 0, 0));
        glPopMatrix();
        glPopAttrib();
        glDisable(GL_CULL_FACE);
    } catch (...) {
        ReportError("E1011", "TPanelGeo3D.Draw3DSModel", "");
    }
}

} // namespace o4
