// Feeds arbitrary bytes to every height-file reader. The first byte chooses
// the reader and its dialog values; the rest is the file. A grid that loads
// must hold only finite heights and stay within the point limit, and is
// written out again by the text exports when it is small; a file that is
// refused must leave the grid untouched and say why: it carries a message or
// was reported. The readers show no window, so no application object is needed.
#include "common/Paths.h"
#include "common/dglerror.h"
#include "fuzz/support/FuzzEnv.h"
#include "fuzz/support/FuzzSeeds.h"
#include "heightfield/formats/HeightFiles.h"
#include "heightfield/formats/HeightFilesSupport.h"

#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace o4;
using o4fuzz::Check;

namespace {

QString g_input, g_output;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    heightfiles::ImportPointLimit() = 1 << 20; // keeps each run small; the refusals are the same
    g_input = PrivateTempDir() + "input.bin";
    g_output = PrivateTempDir() + "output.bin";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    {
        QFile f(g_input);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    THeightGrid grid;
    CreateNewGrid(grid, 16, 9, 10, 10);
    TImportParams params;
    params.AutoSize = (choice & 0x10) == 0;
    params.Sample = 1 + (choice >> 5);
    params.XOffset = (choice & 0x08) ? 2 : 0;
    params.XOrigin = (choice & 0x08) ? -3 : 0;
    params.YOrigin = (choice & 0x80) ? 4 : 0;
    params.UseNull = (choice & 0x40) == 0;
    THeightFileResult result = THeightFileResult::Failed;
    TErrorReportRecorder errors;
    switch (choice & 0x07) {
    case 0: result = ImportText(g_input, grid); break;
    case 1: result = ImportXYZ(g_input, grid, params); break;
    case 2: result = ImportPGM(g_input, grid, TPGMImportParams{}); break;
    case 3: result = ImportBMP(g_input, grid, TBMPImportParams{TChannelOrder(choice >> 5 & 7), 1000, 1, 1}); break;
    case 4: result = ImportTerragen(g_input, grid); break;
    case 5: result = ImportNTF(g_input, grid, params); break;
    case 6: result = ImportDEM5(g_input, grid, params); break;
    default: result = ImportVistaDEM(g_input, grid); break;
    }
    o4fuzz::Accepted(result == THeightFileResult::Done, "the reader of its first byte refused it");
    Check(grid.PointCount() <= heightfiles::ImportPointLimit());
    // A file that cannot be read leaves the grid as it was: 16 x 9, every height null.
    if (result != THeightFileResult::Done) {
        Check(!result.Messages.empty() || !errors.Reports().empty());
        Check(grid.NetSizeX() == 16 && grid.NetSizeY() == 9);
        for (int32_t c = 0; c < 16; ++c)
            for (int32_t r = 0; r < 9; ++r) Check(grid.Height(c, r) == GRID_NULL_HEIGHT);
    }
    for (int32_t c = 0; c < grid.NetSizeX(); ++c)
        for (int32_t r = 0; r < grid.NetSizeY(); ++r) Check(std::isfinite(grid.Height(c, r)));
    if (result == THeightFileResult::Done && grid.PointCount() <= 4096) {
        ExportTxt(g_output, grid);
        ExportXYZ(g_output, grid);
        ExportPGM(g_output, grid);
        ExportDXF(g_output, grid);
        ExportTerragen(g_output, grid);
        THeightGrid back;
        if (ExportTerragen(g_output, grid) == THeightFileResult::Done) {
            Check(ImportTerragen(g_output, back) == THeightFileResult::Done);
            Check(back.NetSizeX() == grid.NetSizeX() && back.NetSizeY() == grid.NetSizeY());
        }
    }
    return 0;
}
