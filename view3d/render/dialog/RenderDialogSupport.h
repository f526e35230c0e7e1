#pragma once
// The render dialog's arithmetic and texts that need no window: the picture
// name it proposes, the view size, the print rectangle, plant file names and
// the scene values a full render cannot take.
#include <QDateTime>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace o4 {

// A name that can stand alone in a folder: separators, control and shell
// characters become '_', leading dots are dropped.
QString SafeBareFileName(const QString& Name);

// First six characters of the project name, trimmed and made safe, "-", the
// TID, "-", YYYYMMDD, "-", hhmmss and milliseconds, ".bmp".
QString ProposedPictureName(const QString& ProjectName, int TID, const QDateTime& Now);

// The Panel3D size that makes the view a multiple of 4 wide and fills the
// client area above the control panel; nothing when it already does.
std::optional<QSize> FitPanelSize(int ClientWidth, int ClientHeight, int ControlPanelHeight, QSize Panel);

// Where a frame goes on a page PageWidth wide: equal margins of 50 on the
// left, right and top, the frame's own aspect.
QRect PrintRect(QSize Frame, int PageWidth);

// Folder + Name without its extension (Name's suffix after the last dot of
// the file part, when there is one), with or without the closing dot. Empty
// for a blank name or one that is not a bare file name.
QString PlantFileBase(const QString& Folder, const QString& Name, bool KeepDot);

// The deepest subdivision of a surface patch the full render draws.
constexpr int MaxFractalDepth = 5;

// Values of the scene rows that the full render checks.
struct TSceneInput {
    bool HasAtmosphere = false;
    double FogDensity = 0.1;
    double Distance = 250.0;
    double ShadowDepth = 0.0;
    bool HasCloud = false;
    double CloudSize = 200.0;
    bool HasFractal = false;
    int FractalDepth = 0;
    double VerticalScale = 1.0;
};
// One line per value the renderer cannot take; empty when all are usable.
QStringList SceneInputProblems(const TSceneInput& Input);

} // namespace o4
