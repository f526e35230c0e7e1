#pragma once
// Height-file imports and exports of the height-field editor, without a window:
// plain text, x,y,z text, BMP and PGM pictures, DXF mesh, Terragen, OS NTF
// Panorama, USGS DEM and Vistapro DEM. Each routine works on a THeightGrid
// with the values its dialog chose (plain structs here) and returns how it
// ended with what the user is to be told; the editor shows the dialog, calls
// the routine under the busy cursor, shows the result's messages, then
// refreshes its labels and redraws. Nothing here shows a window.
//
// Every reader treats its file as outside input: malformed, truncated or
// oversized files end with the format's message or report, never with a
// grid beyond THeightGrid::MaxPoints. A reader works on a copy of the grid
// and puts it in place only once the whole file has been read, so a file
// that cannot be read leaves the user's grid as it was. Every writer writes through a save
// file: a failed export reports and leaves no partial file behind.
#include "heightfield/map/HeightGrid.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace o4 {

// Status-bar side of a long import: panel 1 (operation) and panel 2 (step).
class IHeightFileReport : public IGridReport {
public:
    virtual void StatusText(const QString& /*text*/) {}
    virtual void StatusDetail(const QString& /*text*/) {}
};

enum class THeightFileStatus {
    Done,
    Refused, // the file was refused: with its message, or silently
    Failed   // a failure reported through the report's Error (ReportError by default)
};

// One message of an import or export, as the editor shows it.
struct THeightFileMessage {
    enum TKind { Error, Warning, Plain }; // an error or warning box with OK, or a plain message
    TKind Kind = Error;
    QString Text;
    // The file is not of the type it was read as: the editor names the type
    // chosen and that the file may be imported again as another.
    bool NotOfType = false;
};

// How an import or export ended, and its messages in the order they are to be shown.
struct THeightFileResult {
    static constexpr THeightFileStatus Done = THeightFileStatus::Done;
    static constexpr THeightFileStatus Refused = THeightFileStatus::Refused;
    static constexpr THeightFileStatus Failed = THeightFileStatus::Failed;

    THeightFileResult(THeightFileStatus status = Done) : Status(status) {}
    THeightFileResult& Tell(const QString& text, THeightFileMessage::TKind kind = THeightFileMessage::Error,
                            bool notOfType = false) {
        Messages.push_back({kind, text, notOfType});
        return *this;
    }
    THeightFileResult& TellNotOfType(const QString& text) { return Tell(text, THeightFileMessage::Error, true); }
    // The texts of the messages, in order.
    QStringList Texts() const;
    friend bool operator==(const THeightFileResult& r, THeightFileStatus s) { return r.Status == s; }

    THeightFileStatus Status;
    std::vector<THeightFileMessage> Messages;
};

// --- "Digital Data Import" (TImportForm) --------------------------------------
struct TImportParams {
    int32_t XOffset = 0; // "Start from X offset in file", 0 to 99999
    int32_t YOffset = 0;
    bool AutoSize = true; // "Create auto-sized map"; false: "Load into current map"
    int32_t XOrigin = 0;  // "Origin X Coordinate", -99999 to 99999
    int32_t YOrigin = 0;
    int32_t DefaultHeight = 0; // "Default height"
    bool Overwrite = true;     // "Overwrite existing data"
    bool UseNull = true;       // "Use Null as default height"
    int32_t Sample = 1;        // "Sample at every ... points", 1 to 10
};
// Values limited to the ranges of the dialog's spin boxes.
TImportParams LimitImportParams(TImportParams p);

// What an import takes from the dialog beyond the offsets, the size choice
// and the sampling; "Overwrite existing data" every one of them takes.
struct TImportFormUse {
    bool AutoSizedOrigin = false; // the origin places the points of an auto-sized map too
    bool NullChoice = true;       // "Use Null as default height" chooses between null and "Default height"
};
inline constexpr TImportFormUse XyzImportUse{false, true};
inline constexpr TImportFormUse NtfImportUse{true, false};
inline constexpr TImportFormUse UsgsImportUse{true, true};

// Which controls of the dialog are enabled (their labels follow them): those
// that the import takes with the values chosen.
struct TImportFormEnabling {
    bool Origin = false;        // both origin spins
    bool DefaultHeight = false; // "Default height"
    bool Overwrite = false;
    bool UseNull = false;
};
TImportFormEnabling ImportFormEnabling(const TImportParams& p, const TImportFormUse& use);

// --- "Pixel Greymap Import" (TPGMImportForm) -----------------------------------
struct TPGMImportParams {
    double XSpacing = 30.0; // 0.1 to 9999.9
    double YSpacing = 30.0;
};

// --- "BMP Import Parameters" (TBMPImportForm) -----------------------------------
enum class TChannelOrder { None, RGB, RBG, GBR, GRB, BRG, BGR };
struct TBMPImportParams {
    TChannelOrder Order = TChannelOrder::RGB;
    int32_t MaxHeight = 1000; // "Maximum Height", 100 to 9000
    double XSpacing = 0.1;    // 0.1 to 9999.9
    double YSpacing = 0.1;
};
// The 24-bit value of one colour (0x00BBGGRR) in the chosen channel order.
uint32_t ChannelValue(uint32_t color, TChannelOrder order);

// --- Grid creation shared with the editor --------------------------------------
// A fresh grid of Columns x Rows at the spacing, every height null, height range
// 0, georeference (0, 0)-(1, 1), display grid cleared. A size the grid refuses
// is reported (E1108 "TFo3LandformMain.SetGridSize") and leaves the grid as it
// was; the editor hides its display grid itself.
bool CreateNewGrid(THeightGrid& grid, int64_t columns, int64_t rows, double spacingX, double spacingY,
                   IGridReport* report = nullptr);
// Every point's height := Value.
void SetAllHeights(THeightGrid& grid, double value);

// --- Text, x,y,z text, PGM, BMP, DXF ----------------------------------------------
THeightFileResult ImportText(const QString& fileName, THeightGrid& grid, IHeightFileReport* report = nullptr);
THeightFileResult ExportTxt(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report = nullptr);
THeightFileResult ImportXYZ(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                            IHeightFileReport* report = nullptr);
THeightFileResult ExportXYZ(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report = nullptr);
THeightFileResult ImportPGM(const QString& fileName, THeightGrid& grid, const TPGMImportParams& params,
                            IHeightFileReport* report = nullptr);
THeightFileResult ExportPGM(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report = nullptr);
// The picture the BMP dialog is shown with; not Done (E1115 reported) when it cannot be read.
THeightFileResult LoadHeightPicture(const QString& fileName, QImage& picture, IHeightFileReport* report = nullptr);
THeightFileResult ImportBMP(const QImage& picture, THeightGrid& grid, const TBMPImportParams& params,
                            IHeightFileReport* report = nullptr);
THeightFileResult ImportBMP(const QString& fileName, THeightGrid& grid, const TBMPImportParams& params,
                            IHeightFileReport* report = nullptr);
THeightFileResult ExportBMP(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report = nullptr);
THeightFileResult ExportDXF(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report = nullptr);

// --- Terragen ---------------------------------------------------------------------
THeightFileResult ImportTerragen(const QString& fileName, THeightGrid& grid, IHeightFileReport* report = nullptr);
// Recomputes the grid's height range over all points (null points included) and keeps it.
THeightFileResult ExportTerragen(const QString& fileName, THeightGrid& grid, IHeightFileReport* report = nullptr);

// --- OS NTF Panorama and USGS DEM ----------------------------------------------------
THeightFileResult ImportNTF(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                            IHeightFileReport* report = nullptr);
THeightFileResult ExportNTF(const QString& fileName, const THeightGrid& grid, IHeightFileReport* report = nullptr);
// The USGS entry point: status panels around ImportUSGSDEM, whose failures end it silently.
THeightFileResult ImportDEM5(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                             IHeightFileReport* report = nullptr);
THeightFileResult ImportUSGSDEM(const QString& fileName, THeightGrid& grid, const TImportParams& params,
                                IHeightFileReport* report = nullptr);

// --- Vistapro DEM (through the heightio library) -----------------------------------
// A grid of the file's own columns and rows at 30 m, the file's first row at the bottom.
THeightFileResult ImportVistaDEM(const QString& fileName, THeightGrid& grid, IHeightFileReport* report = nullptr);
// 258 x 258 rows after the 2048-byte Header, the top row first; outside the grid 0.
// A spacing other than 30 m is told first (a warning); the export goes on.
THeightFileResult ExportVista(const QString& fileName, const THeightGrid& grid, const QByteArray& header,
                              IHeightFileReport* report = nullptr);
// The header of the DEMs the program writes: its name, the maker's comment and
// the colour map, compression 1, 258 x 258 points (2048 bytes).
QByteArray VistaExportHeader();

// The dialog's state before each import shows it.
void PrepareImportForXYZ(TImportParams& p); // "Sample at every" := 1
void PrepareImportForNTF(TImportParams& p); // auto-size, "Sample at every" := 1
void PrepareImportForDEM(TImportParams& p); // "Sample at every" := 1, radio kept

// Messages of the formats, as the user sees them.
inline const char* const XyzInvalidText = "E0008 Invalid data in xyz file";
inline const char* const MapSizeInvalidText = "E0055 Invalid map size parameters - PGM file format may be incorrect";
inline const char* const TooManyPointsText = "E0005 Create Map Failed: too many grid points";
inline const char* const FileOpenErrorText = "E0108 FileOpen Error";
inline const char* const BmpDamagedText = "This BMP picture is damaged or cut short";
inline const char* const TerragenInvalidText = "This is not a valid Terragen terrain file";
inline const char* const TerragenDamagedText = "This Terragen terrain file is damaged or cut short";
inline const char* const WriteErrorText = "E0126 Error writing to file";
inline const char* const TextInvalidText = "This is not a valid height text file";
inline const char* const NtfInvalidText = "This is not a valid NTF Panorama file";
inline const char* const NtfDamagedText = "This NTF Panorama file is damaged or cut short";
inline const char* const UsgsInvalidText = "This is not a valid USGS DEM file";
inline const char* const UsgsDamagedText = "This USGS DEM file is damaged or cut short";
inline const char* const VistaInvalidText = "This is not a valid Vistapro DEM file";
inline const char* const VistaDamagedText = "This Vistapro DEM file is damaged or cut short";
inline const char* const VistaSaveErrorText = "E0015 Error saving dem file";
inline const char* const VistaSpacingWarningText = "E0014 Warning: Map parameters are not Vistapro compatible";

} // namespace o4
