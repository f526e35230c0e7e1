/*
 * Draws each plant either as a textured billboard or as a model grown from an L-system file,
 * chosen per draw by its projected height and the detail level. Billboard pictures are packed into
 * one shared atlas texture, a cell per plant, with a one-texel border. A billboard batch saves the
 * texture, alpha and blend state when it begins, gathers billboard triangles into arrays and draws
 * them in a single call when flushed, then puts the state back when suspended or destroyed.
 * Batches form a chain through g_batch, so a model draw can find and suspend the batch of its
 * owner. A plant's picture must be stored in the atlas by CopyTextureFromBitmap before it can be
 * drawn as a billboard.
 */
#include "view3d/render/plants/PanelPlants.h"

#include "common/DelphiRandom.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/lparser/lparser32.h"
#include "platform/ui/Dialogs.h"
#include "view3d/gl/TextureUpload.h"
#include "view3d/render/prepare/Projector.h"
#include "view3d/view/PanelGeo3D.h"

#include <new>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace o4 {

namespace {

constexpr double DegToRad = M_PI / 180.0;

// Restores the owner's terrain program however the model draw ends.
struct TProgramRestore {
    TPanelGeo3D* Owner;
    // Owner is null when shaders were not loaded at draw time, and then nothing is changed;
    // otherwise program 1 is set again.
    ~TProgramRestore() {
        if (Owner && Owner->ShadersLoaded) Owner->SetShaderProgram(1);
    }
};

} // namespace

// The state of texture unit 0 and of the alpha test and blending that
// billboards change, read before the first of a batch and put back after the
// last. Pushing and popping the attribute groups around each billboard makes
// the software rasteriser finish everything drawn so far at every plant.
struct TBillboardBatch::TKept {
    GLint Active = GL_TEXTURE0, Binding = 0, EnvMode = GL_MODULATE, AlphaFunc = GL_ALWAYS;
    GLfloat AlphaRef = 0;
    GLboolean Texture1D = GL_FALSE, Texture2D = GL_FALSE, AlphaTest = GL_FALSE, Blend = GL_FALSE;
    // Null without a current context; then the active texture unit is neither switched nor
    // restored.
    QOpenGLFunctions* F = nullptr;

    TKept() {
        if (QOpenGLContext* ctx = QOpenGLContext::currentContext()) F = ctx->functions();
        glGetIntegerv(GL_ACTIVE_TEXTURE, &Active);
        // Switched before the queries below, so the binding and environment mode read are those of
        // unit 0.
        if (F && Active != GL_TEXTURE0) F->glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &Binding);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &EnvMode);
        glGetIntegerv(GL_ALPHA_TEST_FUNC, &AlphaFunc);
        glGetFloatv(GL_ALPHA_TEST_REF, &AlphaRef);
        Texture1D = glIsEnabled(GL_TEXTURE_1D);
        Texture2D = glIsEnabled(GL_TEXTURE_2D);
        AlphaTest = glIsEnabled(GL_ALPHA_TEST);
        Blend = glIsEnabled(GL_BLEND);
    }
    // Restores unit 0's state while unit 0 is still active, then switches back to the saved unit
    // last. Face culling is enabled whatever its state was before.
    ~TKept() {
        const auto enable = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        glBindTexture(GL_TEXTURE_2D, GLuint(Binding));
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, EnvMode);
        enable(GL_TEXTURE_1D, Texture1D);
        enable(GL_TEXTURE_2D, Texture2D);
        glAlphaFunc(GLenum(AlphaFunc), AlphaRef);
        enable(GL_ALPHA_TEST, AlphaTest);
        enable(GL_BLEND, Blend);
        if (F && Active != GL_TEXTURE0) F->glActiveTexture(GLenum(Active));
        glEnable(GL_CULL_FACE); // as after every billboard
    }
};

namespace {
TBillboardBatch* g_batch = nullptr; // innermost batch in progress (user-interface thread only)
}

// Pushes this batch onto the chain; the destructor pops it, so batches must end in the reverse
// order of their creation.
TBillboardBatch::TBillboardBatch(TPanelGeo3D& Owner) : m_owner(Owner), m_previous(g_batch) { g_batch = this; }

TBillboardBatch::~TBillboardBatch() {
    Suspend();
    g_batch = m_previous;
}

// Walks from the innermost batch outward and returns the first one whose owner matches, or null.
TBillboardBatch* TBillboardBatch::Of(const TPanelGeo3D* Owner) {
    for (TBillboardBatch* b = g_batch; b; b = b->m_previous)
        if (&b->m_owner == Owner) return b;
    return nullptr;
}

// Returns true at once if the batch has already begun. Fails without an atlas, or when the atlas
// cannot be bound; resetting m_kept then runs its destructor, which puts the saved state back.
bool TBillboardBatch::Begin() {
    if (m_kept) return true;
    if (!m_owner.BillboardAtlas) return false;
    m_kept = std::make_unique<TKept>(); // selects texture unit 0
    if (!m_owner.BillboardAtlas->Bind()) {
        m_kept.reset();
        return false;
    }
    glDisable(GL_TEXTURE_1D);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_CULL_FACE);
    m_cover = m_owner.LeaveOutUnseen ? TPixelCover::FromCurrentContext() : TPixelCover();
    return true;
}

// Cell holds s0, t0, s1, t1: corner 0 gets (s0, t0), corner 1 (s1, t0), corner 2 (s0, t1) and
// corner 3 (s1, t1). Each billboard that is kept appends 6 vertices: 18 vertex floats, 12
// coordinate floats and 18 normal floats.
void TBillboardBatch::Add(const std::array<TVec3, 4>& Corners, const float (&Cell)[4], TVec3 Normal) {
    // A strip's second triangle is (v2, v1, v3): the same triangles, their
    // corners in the same order, so each pixel comes out as the strip drew it.
    static constexpr int Order[6] = {0, 1, 2, 2, 1, 3};
    const float s[4] = {Cell[0], Cell[2], Cell[0], Cell[2]}, t[4] = {Cell[1], Cell[1], Cell[3], Cell[3]};
    m_lastNormal = Normal;
    // Corner 3's coordinates, those of the last vertex a strip would send.
    m_lastCoords[0] = s[3];
    m_lastCoords[1] = t[3];
    m_added = true;
    // The normal and coordinates are recorded and the batch marked as added even when the pixel
    // cover leaves the billboard out, so Flush still sets the current normal and coordinates.
    if (!m_cover.MayCover(Corners.data(), 4)) return;
    const size_t v = m_vertices.size(), c = m_coords.size();
    m_vertices.resize(v + 18);
    m_coords.resize(c + 12);
    m_normals.resize(v + 18);
    float *pv = m_vertices.data() + v, *pc = m_coords.data() + c, *pn = m_normals.data() + v;
    for (const int k : Order) {
        const TVec3& p = Corners[size_t(k)];
        *pv++ = p.X, *pv++ = p.Y, *pv++ = p.Z;
        *pc++ = s[k], *pc++ = t[k];
        *pn++ = Normal.X, *pn++ = Normal.Y, *pn++ = Normal.Z;
    }
}

// Does nothing when nothing has been added since the last flush. The arrays are cleared even when
// the batch has not begun or the context cannot be activated, and their billboards are then not
// drawn.
void TBillboardBatch::Flush() {
    if (!m_added) return;
    if (m_kept && m_owner.ActivateContext()) {
        glColor4f(1, 1, 1, 1);
        // Drawn in one call: under a software rasteriser every call costs
        // more than the two triangles of a billboard.
        if (!m_vertices.empty()) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_NORMAL_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, m_vertices.data());
            glTexCoordPointer(2, GL_FLOAT, 0, m_coords.data());
            glNormalPointer(GL_FLOAT, 0, m_normals.data());
            // Three floats per vertex: two billboards give 36 floats, so 12 vertices.
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_vertices.size() / 3));
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        // The current normal and texture coordinates as the last billboard
        // drawn alone leaves them.
        glNormal3f(m_lastNormal.X, m_lastNormal.Y, m_lastNormal.Z);
        glTexCoord2f(m_lastCoords[0], m_lastCoords[1]);
    }
    m_added = false;
    m_vertices.clear();
    m_coords.clear();
    m_normals.clear();
}

// Flushes, activates the owner's context so TKept's destructor restores that context's state, then
// drops the saved state; the next Begin reads the state afresh. A second call does nothing.
void TBillboardBatch::Suspend() {
    if (!m_kept) return;
    Flush();
    m_owner.ActivateContext();
    m_kept.reset();
}

// Rejects a size of 0 or less, and data that is not size × size × 4 bytes. Forget runs first, so a
// plant holds at most one cell. The plant takes the first empty cell, or a new one at the end.
// Each cell is size + 2 texels square and the picture lies one texel in from its corner: at size
// 64 and, for instance, 8 columns, cell 9 starts at texel (67, 67). The whole image is uploaded
// after every store.
bool TBillboardAtlas::Store(const TPlant& Plant) {
    const int32_t size = Plant.TextureSize;
    if (size <= 0 || Plant.TextureData.size() != size_t(size) * size_t(size) * 4) return false;
    Forget(&Plant);
    if (size != m_size) { // one picture size per atlas: a new size starts it afresh
        m_size = size;
        m_cells.clear();
        m_rows = 0;
    }
    size_t cell = size_t(std::find(m_cells.begin(), m_cells.end(), nullptr) - m_cells.begin());
    if (cell == m_cells.size()) m_cells.push_back(nullptr);
    m_cells[cell] = &Plant;
    const int32_t side = m_size + 2, rows = int32_t((m_cells.size() + Columns - 1) / Columns);
    const size_t width = size_t(Columns) * size_t(side);
    if (rows > m_rows) {
        // The image only grows; new texels are zero.
        m_image.resize(width * size_t(rows) * size_t(side) * 4, 0);
        m_rows = rows;
    }
    const size_t x0 = (cell % Columns) * size_t(side) + 1, y0 = (cell / Columns) * size_t(side) + 1;
    for (int32_t y = 0; y < m_size; ++y)
        std::copy_n(Plant.TextureData.data() + size_t(y) * size_t(m_size) * 4, size_t(m_size) * 4,
                    m_image.data() + ((y0 + size_t(y)) * width + x0) * 4);
    Upload();
    return true;
}

// Needs a current context. The current binding is read first and put back last, because BindIntact
// and the definition bind the atlas's own name. A new name is generated unless the name still
// serves this context; glGetError clears any error the definition raised. The size is recorded for
// later BindIntact checks.
void TBillboardAtlas::Upload() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // A name of another context, or one this context no longer gives to
    // the atlas, may name someone else's texture here: never reused, never
    // deleted (its holder deletes it).
    if (context != m_context || !BindIntact()) m_name = 0;
    if (!m_name) glGenTextures(1, &m_name);
    m_context = context;
    glBindTexture(GL_TEXTURE_2D, m_name);
    DefineRgbaTexture(Width(), Height(), m_image.data());
    glGetError(); // read and ignored
    m_nameWidth = Width();
    m_nameHeight = Height();
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

// Binds m_name and tells whether it still names the atlas's texture in the
// current context: of the size last given to it, RGBA (a patch texture that
// took over a freed name is RGB and square).
bool TBillboardAtlas::BindIntact() const {
    // False without a name, or when the context no longer counts the name as a texture.
    if (!m_name || !glIsTexture(m_name)) return false;
    GLint width = 0, height = 0, format = 0;
    glBindTexture(GL_TEXTURE_2D, m_name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    return width == m_nameWidth && height == m_nameHeight && format == GL_RGBA;
}

// Uploads again when the context changed, the texture is no longer intact, or the image has grown
// since the last upload. On success the atlas stays bound.
bool TBillboardAtlas::Bind() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (m_image.empty() || !context) return false;
    if (context != m_context || !BindIntact() || m_nameWidth != Width() || m_nameHeight != Height()) Upload();
    if (!m_name) return false;
    glBindTexture(GL_TEXTURE_2D, m_name);
    return true;
}

// Deletes the texture only in its own context and only while it is intact; in every other case the
// name is simply forgotten. The earlier binding is restored, or 0 if it was the deleted texture.
void TBillboardAtlas::Release() {
    if (m_name && QOpenGLContext::currentContext() == m_context) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (BindIntact()) {
            glDeleteTextures(1, &m_name);
            if (GLuint(bound) == m_name) bound = 0;
        }
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    m_name = 0;
    m_context = nullptr;
}

void TPanelGeo3D::ReleaseBillboardAtlas() {
    if (BillboardAtlas) BillboardAtlas->Release();
}

// Leaves an empty cell for Store to reuse; the cell's texels stay in the image.
void TBillboardAtlas::Forget(const TPlant* Plant) {
    for (const TPlant*& p : m_cells)
        if (p == Plant) p = nullptr;
}

// Returns the texture coordinates of the picture inside the border. With size 64, side 66, 8
// columns and 2 rows, w is 528 and h is 132; cell 9 gives 67/528, 67/132, 131/528, 131/132.
bool TBillboardAtlas::CellOf(const TPlant* Plant, float (&Coords)[4]) const {
    const auto it = std::find(m_cells.begin(), m_cells.end(), Plant);
    if (it == m_cells.end()) return false;
    const size_t cell = size_t(it - m_cells.begin());
    const double side = m_size + 2, w = Columns * side, h = m_rows * side;
    const double x0 = double(cell % Columns) * side + 1, y0 = double(cell / Columns) * side + 1;
    Coords[0] = float(x0 / w);
    Coords[1] = float(y0 / h);
    Coords[2] = float((x0 + m_size) / w);
    Coords[3] = float((y0 + m_size) / h);
    return true;
}

TPlant::TPlant() = default;

// Removes the plant from the owner's atlas, so no cell keeps a pointer to it once it is destroyed.
TPlant::~TPlant() {
    if (Owner && Owner->BillboardAtlas) Owner->BillboardAtlas->Forget(this);
}

// Reads one row by project and vegetation ID; the closer closes the query on every exit. An empty
// result leaves Colors as they were.
void TPlant::LoadPlantColors(int32_t ProjectTID) {
    o4db::TffQuery q;
    q.SetSQL("select * from tblVegetation where TID = ");
    q.AppendId(ProjectTID);
    q.SetSQL(q.SQL() + " and intVegetationID = ");
    q.AppendId(VegetationID);
    struct TCloser {
        o4db::TffQuery& Q;
        ~TCloser() { Q.Close(); }
    } closer{q};
    q.Open();
    if (q.IsEmpty()) return;
    for (int k = 0; k < 16; ++k) {
        // The index is padded to two digits, so k 3 reads lngColor03.
        const uint32_t colour = uint32_t(q.FieldByName(QString("lngColor%1").arg(k, 2, 10, QChar('0'))).AsInteger());
        Colors[size_t(k)] = Vec4ToVec3(ColorToVec4(colour));
    }
}

// Checks the size the reader reports before any QImage decodes the picture; Why, when not null,
// receives the reason for a failure.
bool TPlant::BillboardPictureUsable(const QString& FileName, QString* Why) {
    const auto fail = [Why](const QString& text) {
        if (Why) *Why = text;
        return false;
    };
    if (!QFileInfo(FileName).isFile()) return fail("the file does not exist");
    QImageReader reader(FileName);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) return fail("the picture cannot be read");
    // Multiplied in 64 bits so that large dimensions cannot overflow.
    if (int64_t(size.width()) * size.height() > MaxPicturePixels)
        return fail(QString("the picture is too large (%1 x %2 pixels)").arg(size.width()).arg(size.height()));
    return true;
}

// A size outside 1 to 4096 throws and is reported as E1166. TextureSize and TexelCount are set
// before the file checks, so they change even when loading fails. Without an owner or a context,
// the plant keeps only its picture and is not drawn as a billboard, since m_textureDefined stays
// false.
bool TPlant::CopyTextureFromBitmap(const QString& FileName, int32_t Size) {
    o4ui::TBusyCursor busy;
    const QString place = "TPlant.CopyTextureFromBitmap";
    try {
        if (Size <= 0 || Size > 4096) throw std::invalid_argument("texture size");
        TextureSize = Size;
        TexelCount = Size * Size;
        if (!QFileInfo::exists(FileName)) {
            ReportError("E1187", place, "Cannot find file " + FileName);
            return false;
        }
        QString why;
        if (!BillboardPictureUsable(FileName, &why)) {
            ReportError("E1185", place, "Error creating TheBitmap");
            return false;
        }
        QImage picture(FileName);
        if (picture.isNull()) {
            ReportError("E1185", place, "Error creating TheBitmap");
            return false;
        }
        // Taken from the picture before it is squeezed to Size × Size.
        AspectRatio = double(picture.width()) / picture.height();
        // Nearest texels keep the cut-out edge free of dark fringes.
        const QImage resized = picture.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                   .convertToFormat(QImage::Format_RGB32);
        if (resized.isNull()) {
            ReportError("E1186", place, "Error creating ResizedBitmap");
            return false;
        }
        try {
            TextureData.assign(size_t(TexelCount) * 4, 0);
        } catch (const std::bad_alloc&) {
            ReportError("E1170", "Load Bitmap", "Cannot allocate the texture of " + FileName);
            TextureData.clear();
            return false;
        }
        uint8_t* out = TextureData.data();
        // Rows are stored bottom first, so t0 in Add, at the billboard's foot, takes the picture's
        // bottom row.
        for (int y = Size - 1; y >= 0; --y) { // bottom row first
            const QRgb* line = reinterpret_cast<const QRgb*>(resized.constScanLine(y));
            for (int x = 0; x < Size; ++x, out += 4) {
                out[0] = uint8_t(qRed(line[x]));
                out[1] = uint8_t(qGreen(line[x]));
                out[2] = uint8_t(qBlue(line[x]));
                // The sum is computed in int, so it cannot wrap; only pure black becomes
                // transparent, and Begin's alpha test above 0.1 discards it.
                out[3] = out[0] + out[1] + out[2] == 0 ? 0 : 255; // pure black is the background
            }
        }
        m_textureDefined = false;
        if (Owner && Owner->BillboardAtlas) Owner->BillboardAtlas->Forget(this);
        if (!Owner || !Owner->ActivateContext()) return true; // no context: the picture alone
        // Uploaded here once, into the owner's one billboard texture; each draw only uses it.
        if (!Owner->BillboardAtlas) Owner->BillboardAtlas = std::make_shared<TBillboardAtlas>();
        m_textureDefined = Owner->BillboardAtlas->Store(*this);
        return true;
    } catch (...) {
        ReportError("E1166", place, "");
        return false;
    }
}

// A set Projector is used first; with neither a projector nor an owner the height is 0, which
// LookAt treats as nothing to draw.
double TPlant::ProjectedPlantHeight(TVec3 Position, double Height) const {
    if (Projector) return Projector->ProjectedHeight(Position, Height);
    if (!Owner) return 0;
    // The owner's camera and viewport; its widget before a render has set the viewport.
    int w = Owner->ViewportRect.Right - Owner->ViewportRect.Left;
    int h = Owner->ViewportRect.Bottom - Owner->ViewportRect.Top;
    if (w <= 0 || h <= 0) w = Owner->PanelSize().width(), h = Owner->PanelSize().height();
    return TViewProjector(Owner->CameraEye, Owner->CameraTarget, Owner->CameraFieldOfView, w, h)
        .ProjectedHeight(Position, Height);
}

// At 0.5 pixels or less nothing is drawn. Detail 0, or a height below CriticalHeight, chooses the
// billboard; otherwise the model is chosen. A missing base name draws nothing, with no fallback to
// the other look.
TPlant::TLook TPlant::LookAt(double OnScreen, int32_t Detail) const {
    if (OnScreen <= 0.5) return TLook::Nothing;
    if (Detail == 0 || OnScreen < CriticalHeight) return BitmapBase.isEmpty() ? TLook::Nothing : TLook::Billboard;
    return LSystemBase.isEmpty() ? TLook::Nothing : TLook::Model;
}

// A new draw from GlobalRandom each time the file exists, so each draw grows the model from a new
// seed.
std::optional<int32_t> TPlant::TakeModelSeed() const {
    if (!LSystemFileExists()) return std::nullopt;
    return GlobalRandom().Random(2147483647);
}

void TPlant::DrawPlant(TVec3 Position, TVec3 Normal, double Height, double LightFactor, double /*Distance*/,
                       TVec3 ScatterColor, TVec3 ScatterFactor, double SunAzimuth, double SunAltitude,
                       double Ambient, double Diffuse, int32_t Angle, int32_t Detail) {
    try {
        switch (LookAt(ProjectedPlantHeight(Position, Height), Detail)) {
        case TLook::Nothing:
            break;
        case TLook::Billboard:
            DrawPlantFromTexture(Position, Angle, Normal, Height);
            break;
        case TLook::Model:
            Palette = Colors;
            DrawPlantFromBitmap(Position, Normal, Height, LightFactor, ScatterColor, ScatterFactor, SunAzimuth,
                                SunAltitude, Ambient, Diffuse);
            break;
        }
    } catch (...) {
        ReportError("E1171", "TPlant.DrawPlant", "");
    }
}

// Indices outside 0 to 15 give mid grey.
TVec3 TPlant::PaletteColor(int32_t Index) const {
    if (Index < 0 || Index > 15) return MakeVec3(0.5f, 0.5f, 0.5f);
    return Palette[size_t(Index)];
}

// Colour × (Ambient + Diffuse × LightFactor × 0.5 × AbsDotClamped): with Ambient 0.3, Diffuse 1,
// LightFactor 1 and a dot term of 0.8, the factor is 0.3 + 0.4 = 0.7.
TVec3 TPlant::ApplyBasicLightModifiers(TVec3 Color, TVec3 Normal, TVec3 Light, double Ambient, double Diffuse,
                                       double LightFactor) const {
    const double d = Diffuse * LightFactor * 0.5 * AbsDotClamped(Normal, Light);
    return AddVec3(ScaleVec3(Color, Ambient), ScaleVec3(Color, d));
}

TVec3 TPlant::ApplyHaze(TVec3 Color) const { return ApplyHaze(Color, HazeColor, HazeFactor); }

TVec3 TPlant::ApplyHaze(TVec3 Color, TVec3 Haze, TVec3 Factor) const {
    const auto one = [](float c, float haze, float factor) { return std::clamp(c + (haze - c) * factor, 0.0f, 1.0f); };
    return MakeVec3(one(Color.X, Haze.X, Factor.X), one(Color.Y, Haze.Y, Factor.Y), one(Color.Z, Haze.Z, Factor.Z));
}

bool TPlant::LSystemFileExists() const { return QFileInfo::exists(LSystemBase + ".ls"); }

// The file's Z range is scaled to Height: with MinZ 0, MaxZ 4 and Height 10 the scale is 2.5, so a
// vertex at z 2 stands 5 above Position. A zero, negative or NaN span fails. Haze is added here
// only without shaders.
bool TPlant::GrowModel(TVec3 Position, double Height, double LightFactor, TVec3 ScatterColor, TVec3 ScatterFactor,
                       double SunAzimuth, double SunAltitude, double Ambient, double Diffuse, int32_t Seed,
                       TLParserBuffer& Buffer, TModel& Model) const {
    if (!getLParserData(LSystemBase.toUtf8().constData(), Seed, LPARSER_MAX_TRIANGLES, &Buffer)) return false;
    const TLParserBuffer& b = Buffer;
    const double span = double(b.MaxZ) - b.MinZ;
    if (!(span > 0)) return false;
    const double scale = Height / span;
    const bool shaders = Owner && Owner->ShadersLoaded;
    // The ground's light vector, so that plants and ground are lit from
    // one place; before the view has set its light, the sun's direction.
    TVec3 light = Owner ? Owner->LightDirection : MakeVec3(0, 0, 0);
    // The negated test also catches NaN, so a zero or undefined light falls back to the sun's
    // direction.
    if (!(DotVec3(light, light) > 0))
        light = NormalizeVec3(MakeVec3(float(std::sin(SunAzimuth * DegToRad)),
                                       float(std::sin((90.0 - SunAltitude) * DegToRad)),
                                       float(std::cos((SunAzimuth + 180.0) * DegToRad))));
    // Held to the parser's limit, so a negative or over-large count cannot size the arrays
    // wrongly.
    const int32_t count = std::clamp(b.Count, 0, LPARSER_MAX_TRIANGLES);
    Model.Vertices.resize(size_t(count) * 9);
    Model.Colors.resize(size_t(count) * 9);
    float* pv = Model.Vertices.data();
    float* pc = Model.Colors.data();
    for (int32_t i = 0; i < count; ++i) {
        const TLParserTriangle& t = b.Triangles[i];
        TVec3 v[3];
        for (int k = 0; k < 3; ++k) {
            // The file's z axis is up; the lowest point stands on Position.
            const TLParserVertex& s = t.Vertices[k];
            v[k] = MakeVec3(float(Position.X + scale * s.X), float(Position.Y + scale * (double(s.Z) - b.MinZ)),
                            float(Position.Z + scale * s.Y));
        }
        // The normal of the triangle as it stands in the scene.
        const TVec3 n = TriangleNormal(v[0], v[1], v[2]);
        const TVec3 lit =
            ApplyBasicLightModifiers(PaletteColor(t.ColorIndex), n, light, Ambient, Diffuse, LightFactor);
        const TVec3 colour = shaders ? lit : ApplyHaze(lit, ScatterColor, ScatterFactor);
        for (int k = 0; k < 3; ++k) {
            *pv++ = v[k].X, *pv++ = v[k].Y, *pv++ = v[k].Z;
            *pc++ = colour.X, *pc++ = colour.Y, *pc++ = colour.Z;
        }
    }
    return true;
}

// Suspends the owner's batch first, so the billboards gathered so far are drawn and their state is
// restored before the model. The restore guard puts program 1 back on every return, also when
// nothing was grown. The grown arrays are swapped into the members, keeping their storage for the
// next draw. Lighting is restored as it was; face culling is always left enabled.
void TPlant::DrawGrownModel(TModel& Model, bool Grown) {
    // The model is drawn in the state the billboards found.
    if (TBillboardBatch* batch = TBillboardBatch::Of(Owner)) batch->Suspend();
    const bool shaders = Owner && Owner->ShadersLoaded;
    if (shaders) Owner->SetShaderProgram(2);
    TProgramRestore restore{shaders ? Owner : nullptr};
    if (!Grown) return;
    m_vertices.swap(Model.Vertices);
    m_colors.swap(Model.Colors);
    if (!Owner || !Owner->ActivateContext()) return;
    // The colours are lit (and, without the shaders, hazed) already: the fixed
    // pipeline's light would replace them by its material, the shaders'
    // vertex stage would light them again with whatever normal was set last.
    const TPrelitColours prelit(shaders);
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_vertices.data());
    glColorPointer(3, GL_FLOAT, 0, m_colors.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_vertices.size() / 3));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_CULL_FACE);
    if (lighting) glEnable(GL_LIGHTING);
}

// Grows and draws the L-system model. The member arrays lend their storage to the model and are
// swapped back when growing fails. The haze is recorded only after a successful growth.
void TPlant::DrawPlantFromBitmap(TVec3 Position, TVec3 /*Normal*/, double Height, double LightFactor,
                                 TVec3 ScatterColor, TVec3 ScatterFactor, double SunAzimuth, double SunAltitude,
                                 double Ambient, double Diffuse) {
    try {
        TModel model;
        bool grown = false;
        if (const std::optional<int32_t> seed = TakeModelSeed()) {
            if (!m_buffer) m_buffer = std::make_unique<TLParserBuffer>();
            model.Vertices.swap(m_vertices); // reuses their storage
            model.Colors.swap(m_colors);
            grown = GrowModel(Position, Height, LightFactor, ScatterColor, ScatterFactor, SunAzimuth, SunAltitude,
                              Ambient, Diffuse, *seed, *m_buffer, model);
            if (grown) {
                HazeColor = ScatterColor;
                HazeFactor = ScatterFactor;
            } else {
                m_vertices.swap(model.Vertices);
                m_colors.swap(model.Colors);
            }
        }
        DrawGrownModel(model, grown);
    } catch (...) {
        ReportError("E1165", "TPlant.DrawPlantFromBitmap", "");
    }
}

// Needs picture data, a stored atlas cell and an owner. The half-width Height × AspectRatio is
// turned by Angle in the XZ plane: Height 10, AspectRatio 0.5 and Angle 90 give wx 5 and wz about
// 0, a rectangle 10 wide along X. Without an open batch for the owner, a local batch draws this
// billboard alone and suspends itself when it goes out of scope.
void TPlant::DrawPlantFromTexture(TVec3 Position, int32_t Angle, TVec3 Normal, double Height) {
    if (TextureData.empty() || !m_textureDefined || !Owner) return;
    try {
        if (!Owner->ActivateContext()) return;
        // Height x AspectRatio each side: the rectangle is 2 x Height x AspectRatio wide.
        const double half = Height * AspectRatio;
        const float wx = float(std::sin(Angle * DegToRad) * half);
        const float wz = float(std::cos(Angle * DegToRad) * half);
        float cell[4];
        if (!Owner->BillboardAtlas || !Owner->BillboardAtlas->CellOf(this, cell)) return;
        // A billboard alone is a batch of one; the state is put back at the end, also after a failure.
        std::optional<TBillboardBatch> alone;
        TBillboardBatch* batch = TBillboardBatch::Of(Owner);
        if (!batch) batch = &alone.emplace(*Owner);
        if (!batch->Begin()) return;
        const float top = float(Position.Y + Height);
        // The two foot corners come first, then the two top corners, matching Add's corner order.
        batch->Add({MakeVec3(Position.X - wx, Position.Y, Position.Z - wz),
                    MakeVec3(Position.X + wx, Position.Y, Position.Z + wz), MakeVec3(Position.X - wx, top, Position.Z - wz),
                    MakeVec3(Position.X + wx, top, Position.Z + wz)},
                   cell, Normal);
    } catch (...) {
        ReportError("E1167", "TPlant.DrawPlantFromTexture", "");
    }
}

} // namespace o4
