// Any file as a Vistapro DEM through the editor's import: the conversion to
// text and the editor's re-read of that text into its grid. An import that
// succeeds must give a grid of at most 258 x 258 at 30 m (a smaller file
// keeps its own size) with heights a 16-bit file can hold, a sound height
// range, and no temporary file left behind.
#include "fuzz/support/FuzzDatabase.h"
#include "fuzz/support/FuzzEnv.h"
#include "fuzz/support/FuzzSeeds.h"
#include "heightfield/editor/o3landformmain.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>

using namespace o4;
using o4fuzz::Check;

namespace {

TFo3LandformMain* g_form = nullptr;
QString g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    o4fuzz::UsePrivateFolders();
    o4fuzz::Application<QApplication>(argc, argv);
    o4fuzz::OpenProjectDatabase(); // the editor reads the project's grid row when shown
    o4ui::SetTestHandler([](const o4ui::TUiRequest&) { return o4ui::TUiAnswer{o4ui::mrOk, {}, {}, true}; });
    static TFo3LandformMain form;
    g_form = &form;
    g_file = PrivateTempDir() + QStringLiteral("input.dem");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!o4fuzz::WriteInput(g_file, data, size)) return 0;
    const bool imported = g_form->ImportVistaDEM(g_file);
    o4fuzz::Accepted(imported);
    if (!imported) return 0;
    const THeightGrid& g = g_form->Grid();
    Check(g.NetSizeX() >= 1 && g.NetSizeX() <= 258 && g.NetSizeY() >= 1 && g.NetSizeY() <= 258);
    Check(g.SpacingX == 30 && g.SpacingY == 30);
    for (int32_t c = 0; c < g.NetSizeX(); ++c)
        for (int32_t r = 0; r < g.NetSizeY(); ++r) {
            const double h = g.Height(c, r);
            Check(h == GRID_NULL_HEIGHT || (h >= -1000 && h <= 32767 && h == double(int32_t(h))));
        }
    Check(g.MinHeight <= g.MaxHeight);
    Check(!QFile::exists(JoinFolderFile(PrivateTempDir(), QStringLiteral("~dem.tmp"))));
    return 0;
}
