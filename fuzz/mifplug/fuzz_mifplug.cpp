// Feeds arbitrary MIF and MID text to the MIF import: the first byte chooses
// the object type, the bounds clause and the selection; the rest up to the
// first NUL is the MIF file, the remainder the MID file. Every object handed
// to the host must carry a sane vertex list.
#include "Dialogs.h"
#include "FuzzEnv.h"
#include "Errors.h"
#include "Paths.h"
#include "mifplugdlg.h"
#include "FuzzSeeds.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace o4::mifplug;
using o4fuzz::Check;

namespace {

void CheckRecord(const TPolygonRecord* r) {
    Check(r && r->Count >= 1 && r->Vertices);
    for (int32_t i = 0; i < r->Count; ++i) Check(std::isfinite(r->Vertices[i].X) && std::isfinite(r->Vertices[i].Y));
}

TPluginBool GetLayer(void*, int32_t id, TTerrainLayerInfo* l) {
    if (id != 0) return 0;
    *l = TTerrainLayerInfo{};
    return 1;
}
TPluginBool AddPolygon(void*, TPolygonRecord* r) {
    CheckRecord(r);
    return 1;
}
TPluginBool AddModel(void*, TModelRecord* m) {
    Check(std::isfinite(m->X) && std::isfinite(m->Y));
    return 1;
}

QString g_base;

bool Write(const QString& name, const char* data, size_t size) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(data, qint64(size));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    o4fuzz::UsePrivateFolders();
    o4fuzz::Application<QApplication>(argc, argv);
    o4ui::SetTestHandler([](const o4ui::TUiRequest&) { return o4ui::TUiAnswer{o4ui::mrOk, {}, {}, true}; });
    g_base = o4::PrivateTempDir() + "input.";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const void* nul = std::memchr(text, 0, length);
    const size_t mifSize = nul ? size_t(static_cast<const char*>(nul) - text) : length;
    if (!Write(g_base + "MIF", text, mifSize)) return 0;
    const size_t midStart = nul ? mifSize + 1 : length;
    if (!Write(g_base + "MID", text + midStart, length - midStart)) return 0;

    TPluginCallbacks t{};
    t.PluginGetTerrainLayerInfo = {GetLayer, nullptr};
    t.PluginAddPolygon = {AddPolygon, nullptr};
    t.PluginAddLine = {AddPolygon, nullptr};
    t.PluginAddModel = {AddModel, nullptr};
    TPluginParameters p{};
    p.LayerCount = 1;
    p.GeoRefBottomRightX = p.GeoRefBottomRightY = 100;
    TFMifplug d(t, p);
    d.FillFromHost();
    d.UseBoundsCheck->setChecked(choice & 4);
    d.MIFSourceEdit->setText(g_base + "MIF");
    // A refused file has told why in its box; the seed check wants every seed taken.
    o4fuzz::Accepted(d.ParseMIFFile(), "ParseMIFFile refused the MIF");
    d.ObjectTypeComboBox->setCurrentIndex(choice % 3);
    if (d.SelectColCombo->count() > 1 && (choice & 8)) {
        d.SelectColCombo->setCurrentIndex(1);
        d.SelectColComboChange();
    }
    d.ImportButtonClick();
    Check(d.ImportCountEdit->text() == "Completed");
    return 0;
}
