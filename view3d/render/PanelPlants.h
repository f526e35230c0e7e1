#pragma once
// One kind of plant of the project (one tblVegetation row) as the full render
// draws it: far away a billboard turned towards the camera, near by a model of
// flat-coloured triangles grown from its L-system file, and nothing when it
// would be half a pixel high or less.
#include "GLExtension.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TLParserBuffer;

namespace o4 {

class TPanelGeo3D;
class TViewProjector;

class TPlant {
public:
    TPlant();
    ~TPlant();
    TPlant(const TPlant&) = delete;
    TPlant& operator=(const TPlant&) = delete;

    int32_t TexelCount = 0;
    int32_t TextureSize = 0;
    int32_t CriticalHeight = 0;
    TVec3 HazeColor{0, 0, 0};
    TVec3 HazeFactor{0, 0, 0};
    QString BitmapBase;   // billboard path without its extension, ending in the dot; empty: none
    QString LSystemBase;  // L-system path without ".ls"; empty: none
    std::array<TVec3, 16> Colors{};
    std::array<TVec3, 16> Palette{};
    uint32_t TextureName = 0;
    TPanelGeo3D* Owner = nullptr;
    std::vector<uint8_t> TextureData; // TexelCount RGBA quadruples, bottom row first; empty until loaded
    double AspectRatio = 1.0;
    int32_t VegetationID = 0;
    // Size on screen through this projector; the owner's camera and viewport when not set.
    const TViewProjector* Projector = nullptr;

    // Colours of the plant's own row (TID = ProjectTID, intVegetationID = VegetationID).
    void LoadPlantColors(int32_t ProjectTID);
    // Loads the billboard picture and defines its texture once. False (with a
    // report) when the file is missing or unreadable.
    bool CopyTextureFromBitmap(const QString& FileName, int32_t Size);
    // Whether a picture may serve as a billboard; Why says what is wrong.
    static bool BillboardPictureUsable(const QString& FileName, QString* Why);

    void DrawPlant(TVec3 Position, TVec3 Normal, double Height, double LightFactor, double Distance,
                   TVec3 ScatterColor, TVec3 ScatterFactor, double SunAzimuth, double SunAltitude, double Ambient,
                   double Diffuse, int32_t Angle, int32_t Detail);
    double ProjectedPlantHeight(TVec3 Position, double Height) const;
    void DrawPlantFromBitmap(TVec3 Position, TVec3 Normal, double Height, double LightFactor, TVec3 ScatterColor,
                             TVec3 ScatterFactor, double SunAzimuth, double SunAltitude, double Ambient,
                             double Diffuse);
    void DrawPlantFromTexture(TVec3 Position, int32_t Angle, TVec3 Normal, double Height);

    TVec3 ApplyBasicLightModifiers(TVec3 Color, TVec3 Normal, TVec3 Light, double Ambient, double Diffuse,
                                   double LightFactor) const;
    TVec3 ApplyHaze(TVec3 Color) const;
    TVec3 PaletteColor(int32_t Index) const;

    // The triangles of the last L-system draw, as handed to OpenGL (x, y, z and
    // r, g, b per vertex); tests and the benchmark read them.
    const std::vector<float>& ModelVertices() const { return m_vertices; }
    const std::vector<float>& ModelColors() const { return m_colors; }

    // Largest billboard picture accepted, in pixels.
    static constexpr int64_t MaxPicturePixels = 4096LL * 4096LL;

private:
    bool m_textureDefined = false;
    std::unique_ptr<TLParserBuffer> m_buffer;
    std::vector<float> m_vertices;
    std::vector<float> m_colors;
};

} // namespace o4
