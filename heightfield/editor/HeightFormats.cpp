#include "heightfield/editor/HeightFormats.h"

#include "heightfield/editor/Importdlg.h"
#include "heightfield/editor/o3landformmain.h"
#include "platform/ui/Dialogs.h"

namespace o4 {

namespace {

// Runs a height-file routine under the busy cursor; its messages are shown after it.
template <typename Routine>
THeightFileResult Busy(Routine routine) {
    o4ui::TBusyCursor busy;
    return routine();
}

// The "Digital Data Import" values, kept from one import to the next as the dialog keeps them.
TImportParams& DigitalParams() {
    static TImportParams params;
    return params;
}

// The dialog shown with Params for an import that takes Use; false on Cancel,
// else Params holds the user's values.
bool RunImportForm(TFo3LandformMain& editor, TImportParams& params, const TImportFormUse& use) {
    TImportForm dlg(&editor);
    dlg.SetUse(use);
    dlg.SetParams(params);
    if (o4ui::ExecDialog(dlg) != QDialog::Accepted) return false;
    params = dlg.Params();
    return true;
}

// An import through the "Digital Data Import" dialog, prepared for the format first.
template <auto Prepare, const TImportFormUse& Use, auto Import>
THeightFileResult DigitalImport(TFo3LandformMain& editor, const QString& fileName, IHeightFileReport& report) {
    TImportParams& p = DigitalParams();
    Prepare(p);
    if (!RunImportForm(editor, p, Use)) return THeightFileResult::Refused;
    return Busy([&] { return Import(fileName, editor.Grid(), p, &report); });
}

THeightFileResult ImportBmpFile(TFo3LandformMain& editor, const QString& fileName, IHeightFileReport& report) {
    // The picture is read before its dialog is shown: a file that is none is told at once.
    QImage picture;
    THeightFileResult result = Busy([&] { return LoadHeightPicture(fileName, picture, &report); });
    if (result.Status != THeightFileStatus::Done) return result;
    TBMPImportForm dlg(&editor);
    if (o4ui::ExecDialog(dlg) != QDialog::Accepted) return THeightFileResult::Refused;
    return Busy([&] { return ImportBMP(picture, editor.Grid(), dlg.Params(), &report); });
}

THeightFileResult ImportPgmFile(TFo3LandformMain& editor, const QString& fileName, IHeightFileReport& report) {
    TPGMImportForm dlg(&editor);
    if (o4ui::ExecDialog(dlg) != QDialog::Accepted) return THeightFileResult::Refused;
    return Busy([&] { return ImportPGM(fileName, editor.Grid(), dlg.Params(), &report); });
}

// A routine that takes the file, the grid and the report alone.
template <auto Routine>
THeightFileResult Plain(TFo3LandformMain& editor, const QString& fileName, IHeightFileReport& report) {
    return Busy([&] { return Routine(fileName, editor.Grid(), &report); });
}

THeightFileResult ImportVistaFile(TFo3LandformMain& editor, const QString& fileName, IHeightFileReport& report) {
    return Busy([&] { return ImportVistaDEM(fileName, editor.Grid(), &report); });
}

THeightFileResult ExportVistaFile(TFo3LandformMain& editor, const QString& fileName, IHeightFileReport&) {
    // Its own message (E0015) tells a failure: reported on the status bar's side only.
    return Busy([&] { return ExportVista(fileName, editor.Grid(), VistaExportHeader(), &editor.StatusReport()); });
}

constexpr THeightFormat ImportTable[] = {
    {"Ascii text (*.txt)", "txt", Plain<ImportText>},
    {"Orovale2 xyz (*.xyz)", "xyz", DigitalImport<PrepareImportForXYZ, XyzImportUse, ImportXYZ>},
    {"Graphics File (*.bmp)", "bmp", ImportBmpFile},
    {"Terragen (*.ter)", "ter", Plain<ImportTerragen>},
    {"UK OS NTF Panorama (*.ntf)", "ntf", DigitalImport<PrepareImportForNTF, NtfImportUse, ImportNTF>},
    {"USGS DEM (*.dem)", "dem", DigitalImport<PrepareImportForDEM, UsgsImportUse, ImportDEM5>},
    {"USGS DEM (7.5 cd distribution) (*.dem)", "dem", DigitalImport<PrepareImportForDEM, UsgsImportUse, ImportDEM5>},
    {"Pixel Greymap (*.pgm)", "pgm", ImportPgmFile},
    {"Vistapro DEM (*.dem)", "dem", ImportVistaFile},
};

constexpr THeightFormat ExportTable[] = {
    {"Ascii (*.txt)", "txt", Plain<ExportTxt>},
    {"AutoCAD r12 DXF (*.dxf)", "dxf", Plain<ExportDXF>},
    {"Bitmap (*.bmp)", "bmp", Plain<ExportBMP>},
    {"Orovale2 X,Y,Z (*.xyz)", "xyz", Plain<ExportXYZ>},
    {"Pixel Greymap (*.pgm)", "pgm", Plain<ExportPGM>},
    {"Terragen (*.ter)", "ter", Plain<ExportTerragen>},
    {"UK OS NTF (Panorama) (*.ntf)", "ntf", Plain<ExportNTF>},
    {"Vistapro 3  DEM (*.dem)", "dem", ExportVistaFile},
};

} // namespace

std::span<const THeightFormat> ImportFormats() { return ImportTable; }
std::span<const THeightFormat> ExportFormats() { return ExportTable; }

QString FilterText(std::span<const THeightFormat> formats) {
    QStringList parts;
    for (const THeightFormat& f : formats)
        parts << QString::fromLatin1(f.Filter) << QStringLiteral("*.") + QString::fromLatin1(f.Extension);
    return parts.join(QLatin1Char('|'));
}

const THeightFormat* FormatAt(std::span<const THeightFormat> formats, int index) {
    return index >= 1 && size_t(index) <= formats.size() ? &formats[size_t(index) - 1] : nullptr;
}

} // namespace o4
