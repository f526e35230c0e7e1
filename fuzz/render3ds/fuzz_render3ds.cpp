// Any bytes as a 3DS file: refused with E3DSError or read; a read file is
// turned into meshes and keyframe placements as the renderer does.
#include "fuzz/support/FuzzSeeds.h"
#include "view3d/models/File3DS.h"
#include "view3d/models/render3DS.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace o4;
    TFile3DS file;
    try {
        file.LoadFromMemory(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const E3DSError& e) {
        o4fuzz::Accepted(false, e.what());
        return 0;
    }
    const TReleaseLevel3DS L = ModelReleaseLevel(file.MeshRelease, file.DatabaseRelease);
    const TMaterialList materials = LoadMaterials(file);
    QStringList messages;
    std::vector<TModelMesh> meshes;
    for (const TMesh3DS& mesh : file.Meshes)
        if (mesh.Vertices.size() >= 3) meshes.push_back(BuildMesh(L, mesh, materials, messages));
    for (size_t i = 0; i < file.MeshMotions.size(); ++i) {
        if (MeshIndexByName(meshes, file.MeshMotions[i].Name) < 0) continue;
        volatile float sink = MotionMatrix(file, static_cast<int>(i))[0];
        (void)sink;
    }
    return 0;
}
