#pragma once
// One kind of plant of the project (one tblVegetation row) as the full render
// draws it: far away a billboard turned towards the camera, near by a model of
// flat-coloured triangles grown from its L-system file, and nothing when it
// would be half a pixel high or less.
#include "view3d/gl/PixelCover.h"
#include "view3d/math/GLExtension.h"

#include <QOpenGLContext>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct TLParserBuffer;

namespace o4 {

class TPanelGeo3D;
class TViewProjector;
class TPlant;

// The billboard pictures of a view's plants in one texture, a cell each with
// a transparent black gutter (what clamping at a picture's edge blends in).
// Under a software rasteriser every change of texture or state between two
// draws costs about 200 microseconds, more than a billboard itself; with one
// texture the billboards of a patch draw without any change between them.
class TBillboardAtlas {
public:
    // Puts the plant's picture into a cell (replacing its earlier one); false
    // without a picture.
    bool Store(const TPlant& Plant);
    void Forget(const TPlant* Plant);
    // Texture coordinates (s0, t0, s1, t1) of the plant's cell; false when it has none.
    bool CellOf(const TPlant* Plant, float (&Coords)[4]) const;
    uint32_t TextureName() const { return m_name; }
    // Binds the texture in the current context. It is uploaded again, under
    // a new name, when it was made in another context or its name no longer
    // names it there (deleted, or deleted and handed out again). False
    // without pictures or a context.
    bool Bind();
    // Deletes the texture while its own context is current (the view going).
    void Release();

private:
    static constexpr int32_t Columns = 16;
    void Upload();
    bool BindIntact() const;
    int32_t Width() const { return Columns * (m_size + 2); }
    int32_t Height() const { return m_rows * (m_size + 2); }
    int32_t m_size = 0;                // texels per side of a picture
    std::vector<const TPlant*> m_cells; // the plant of each cell, nullptr when free
    std::vector<uint8_t> m_image;      // RGBA, Columns x rows cells of m_size + 2
    int32_t m_rows = 0;
    uint32_t m_name = 0;
    int32_t m_nameWidth = 0, m_nameHeight = 0; // the size last given to m_name
    // The context m_name was made in: a name means nothing in another one.
    QPointer<QOpenGLContext> m_context;
};

// The billboards drawn one after another (the plants of a patch): the first
// sets the billboard state and binds the atlas, and what it changed is put
// back when the batch ends or something else (an L-system model) is drawn.
class TBillboardBatch {
public:
    explicit TBillboardBatch(TPanelGeo3D& Owner);
    ~TBillboardBatch();
    TBillboardBatch(const TBillboardBatch&) = delete;
    TBillboardBatch& operator=(const TBillboardBatch&) = delete;
    // The batch of Owner in progress, or nullptr.
    static TBillboardBatch* Of(const TPanelGeo3D* Owner);
    // Billboard state set and the atlas bound; false without an atlas.
    bool Begin();
    // A billboard's rectangle (corners bottom left, bottom right, top left,
    // top right, as a strip takes them) and its normal, drawn with the others
    // of the batch by the next Flush. Call after Begin.
    void Add(const std::array<TVec3, 4>& Corners, const float (&Cell)[4], TVec3 Normal);
    // Draws what Add gathered, in one call and in the order it came.
    void Flush();
    // What Add gathered drawn, and the state as it was before Begin.
    void Suspend();

private:
    struct TKept;
    TPanelGeo3D& m_owner;
    std::unique_ptr<TKept> m_kept;
    TBillboardBatch* m_previous = nullptr;
    // Two triangles per billboard, as the strip of its corners divides into.
    std::vector<float> m_vertices, m_coords, m_normals;
    // The normal and texture coordinates of the last billboard added, what
    // its own draw would leave current.
    TVec3 m_lastNormal{0, 0, 0};
    float m_lastCoords[2] = {};
    bool m_added = false;
    TPixelCover m_cover;
};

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
    // What a plant OnScreen pixels high is drawn as (Detail 0: never a model).
    enum class TLook { Nothing, Billboard, Model };
    TLook LookAt(double OnScreen, int32_t Detail) const;
    // The seed a model draw takes from the generator; none without its L-system file.
    std::optional<int32_t> TakeModelSeed() const;
    void DrawPlantFromBitmap(TVec3 Position, TVec3 Normal, double Height, double LightFactor, TVec3 ScatterColor,
                             TVec3 ScatterFactor, double SunAzimuth, double SunAltitude, double Ambient,
                             double Diffuse);
    void DrawPlantFromTexture(TVec3 Position, int32_t Angle, TVec3 Normal, double Height);

    // The L-system model grown from Seed and turned into the arrays
    // DrawPlantFromBitmap hands to OpenGL (in Palette's colours); reads only
    // the plant's settings, so models of one patch may grow on several
    // threads at once. False when nothing is to be drawn.
    struct TModel {
        std::vector<float> Vertices, Colors;
    };
    bool GrowModel(TVec3 Position, double Height, double LightFactor, TVec3 ScatterColor, TVec3 ScatterFactor,
                   double SunAzimuth, double SunAltitude, double Ambient, double Diffuse, int32_t Seed,
                   TLParserBuffer& Buffer, TModel& Model) const;
    // Draws a grown model (Grown false: only the shader switch) in the state
    // DrawPlantFromBitmap draws it; Model's arrays become ModelVertices/Colors.
    void DrawGrownModel(TModel& Model, bool Grown);
    // Whether a model draw would use its L-system file (which it then draws a seed for).
    bool LSystemFileExists() const;

    TVec3 ApplyBasicLightModifiers(TVec3 Color, TVec3 Normal, TVec3 Light, double Ambient, double Diffuse,
                                   double LightFactor) const;
    TVec3 ApplyHaze(TVec3 Color) const;
    TVec3 ApplyHaze(TVec3 Color, TVec3 Haze, TVec3 Factor) const;
    TVec3 PaletteColor(int32_t Index) const;

    // The triangles of the last L-system draw, as handed to OpenGL (x, y, z and
    // r, g, b per vertex); tests and the benchmark read them.
    const std::vector<float>& ModelVertices() const { return m_vertices; }
    const std::vector<float>& ModelColors() const { return m_colors; }

    // Largest billboard picture accepted, in pixels.
    static constexpr int64_t MaxPicturePixels = 4096LL * 4096LL;

private:
    bool m_textureDefined = false; // its picture is in the owner's billboard atlas
    std::unique_ptr<TLParserBuffer> m_buffer;
    std::vector<float> m_vertices;
    std::vector<float> m_colors;
};

} // namespace o4
