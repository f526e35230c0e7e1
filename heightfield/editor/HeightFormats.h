#pragma once
// The height-file formats of the editor's Import and Export commands: one
// entry per line of the picker's filter, in the picker's order, with its
// text, its extension and the routine that asks the format's dialog and reads
// or writes the file. The pickers' filters, a new file's extension and the
// dispatch of the chosen line all come from these two lists.
#include "heightfield/formats/HeightFiles.h"

#include <QString>

#include <span>

namespace o4 {

class TFo3LandformMain;

struct THeightFormat {
    const char* Filter;    // the picker's line, "Ascii text (*.txt)"
    const char* Extension; // "txt"
    // The format's dialog, if it has one (Cancel: Refused, nothing told), then
    // the routine under the busy cursor, reporting through Report.
    THeightFileResult (*Run)(TFo3LandformMain& editor, const QString& fileName, IHeightFileReport& report);
};

std::span<const THeightFormat> ImportFormats();
std::span<const THeightFormat> ExportFormats();
// The picker's filter of a list: "Ascii text (*.txt)|*.txt|...".
QString FilterText(std::span<const THeightFormat> formats);
// Line Index of a list (1-based, as the pickers count); nullptr outside it.
const THeightFormat* FormatAt(std::span<const THeightFormat> formats, int index);

} // namespace o4
