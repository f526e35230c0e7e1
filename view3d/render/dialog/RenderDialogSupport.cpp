/*
 * Plain functions with no widgets and no shared state: each takes values from the render dialog
 * and returns a name, a size, a rectangle, a path or a list of messages. The dialog uses them to
 * propose a snapshot name, fit the 3D panel, place a printed frame, build plant file paths and
 * refuse scene settings the full render cannot take.
 */
#include "view3d/render/dialog/RenderDialogSupport.h"

#include "common/Paths.h"

#include <QFileInfo>

#include <cmath>

namespace o4 {

QString SafeBareFileName(const QString& Name) {
    QString out;
    out.reserve(Name.size());
    for (const QChar ch : Name) {
        // Control characters below 32 and DEL, path separators and characters that shells or file
        // systems treat specially.
        const bool unsafe = ch.unicode() < 32 || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
                            ch == '"' || ch == '<' || ch == '>' || ch == '|' || ch.unicode() == 127;
        out += unsafe ? QChar('_') : ch;
    }
    while (out.startsWith('.')) out.remove(0, 1);
    // Leading dots go after the replacement: "..x" becomes "x" and ".." becomes empty.
    return out;
}

QString ProposedPictureName(const QString& ProjectName, int TID, const QDateTime& Now) {
    // Cut to six characters first, trimmed afterwards.
    const QString head = SafeBareFileName(ProjectName.left(6).trimmed());
    // The time part hhmmsszzz is nine digits: hours, minutes, seconds and milliseconds.
    return head + "-" + QString::number(TID) + "-" + Now.toString("yyyyMMdd") + "-" + Now.toString("hhmmsszzz") +
           ".bmp";
}

std::optional<QSize> FitPanelSize(int ClientWidth, int ClientHeight, int ControlPanelHeight, QSize Panel) {
    const int w = ClientWidth;
    const int h = ClientHeight - ControlPanelHeight;
    // Rounded down to a multiple of 4: 1003 becomes 1000.
    const int wide = w - w % 4;
    // A fitted panel is 4 smaller than the area both ways: a 1000 x 680 client with a 115-high
    // control panel leaves 1000 x 565, so a 996 x 561 panel needs no change.
    if (wide == Panel.width() + 4 && h == Panel.height() + 4) return std::nullopt;
    // The minima keep a tiny window from giving a size of zero or less; wide - 4 stays a multiple
    // of 4.
    return QSize(std::max(4, wide - 4), std::max(1, h - 4));
}

QRect PrintRect(QSize Frame, int PageWidth) {
    constexpr int margin = 50;
    const int width = std::max(1, PageWidth - 2 * margin);
    const double aspect = Frame.width() > 0 ? double(Frame.height()) / Frame.width() : 1.0;
    // A 2000-wide page gives a width of 1900; an 800 x 600 frame then gets a height of 1425.
    const int height = int(std::nearbyint(aspect * width));
    return QRect(margin, margin, width, std::max(1, height));
}

QString PlantFileBase(const QString& Folder, const QString& Name, bool KeepDot) {
    const QString name = Name.trimmed();
    if (name.isEmpty()) return QString();
    const QString joined = JoinFolderFile(Folder, name);
    // A join that gives nothing gives no base either.
    if (joined.isEmpty()) return QString();
    const int slash = joined.lastIndexOf('/');
    const int dot = joined.lastIndexOf('.');
    // Only a dot after the last slash and not at the start of the file part begins an extension:
    // "oak.bmp" gives "oak", ".hidden" and "dir.x/oak" stay whole.
    const QString stem = dot > slash + 1 ? joined.left(dot) : joined;
    // With the dot kept, a caller appends the extension alone: "oak." + "bmp".
    return KeepDot ? stem + "." : stem;
}

QStringList SceneInputProblems(const TSceneInput& In) {
    QStringList out;
    if (In.HasAtmosphere) {
        // Written as negated ranges so that NaN fails each test and is reported.
        if (!(In.FogDensity >= 0 && In.FogDensity < 1))
            out << QString("The fog density (%1) must be at least 0 and below 1.").arg(In.FogDensity);
        if (!(In.Distance > 0 && std::isfinite(In.Distance)))
            out << QString("The haze distance (%1) must be above 0.").arg(In.Distance);
        if (!(In.ShadowDepth >= 0 && In.ShadowDepth <= 1))
            out << QString("The shadow depth (%1) must lie between 0 and 1.").arg(In.ShadowDepth);
    }
    if (In.HasCloud && !(In.CloudSize > 0 && std::isfinite(In.CloudSize)))
        out << QString("The cloud size (%1) must be above 0.").arg(In.CloudSize);
    // The depth is only checked when the project has a fractal row; the vertical scale is checked
    // always.
    if (In.HasFractal && (In.FractalDepth < 0 || In.FractalDepth > MaxFractalDepth))
        out << QString("The fractal depth (%1) must lie between 0 and %2.").arg(In.FractalDepth).arg(MaxFractalDepth);
    if (!(In.VerticalScale != 0 && std::isfinite(In.VerticalScale)))
        out << QString("The vertical scale (%1) must not be 0.").arg(In.VerticalScale);
    return out;
}

} // namespace o4
