// Feeds arbitrary MIF and MID text to the MIF import: the first byte chooses
// the object type, the bounds clause and the selection; the rest up to the
// first NUL is the MIF file, the remainder the MID file. Every object handed
// to the host must carry a sane vertex list, and the import ends as it
// promises: "Completed" without a box; "Stopped at line N" with the box that
// names line N, having added what the file's lines before N add (the lines
// before N alone import to "Completed" and add those objects first); or, for
// a file without a data section, "Stopped" with that box and nothing added.
#include "common/Errors.h"
#include "common/Paths.h"
#include "fuzz/support/FuzzEnv.h"
#include "fuzz/support/FuzzSeeds.h"
#include "platform/ui/Dialogs.h"
#include "plugin/mifplug/mifplugdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace o4::mifplug;
using o4fuzz::Check;

namespace {

// What the host was handed, in order: the kind (0 polygon, 1 line, 2 model) and the coordinates.
std::vector<std::pair<int, std::vector<float>>> g_added;
QStringList g_boxes; // the texts of the message boxes shown

void Record(int kind, const TPolygonRecord* r) {
    Check(r && r->Count >= 1 && r->Vertices);
    std::vector<float> xy;
    for (int32_t i = 0; i < r->Count; ++i) {
        Check(std::isfinite(r->Vertices[i].X) && std::isfinite(r->Vertices[i].Y));
        xy.push_back(r->Vertices[i].X);
        xy.push_back(r->Vertices[i].Y);
    }
    g_added.emplace_back(kind, std::move(xy));
}

TPluginBool GetLayer(void*, int32_t id, TTerrainLayerInfo* l) {
    if (id != 0) return 0;
    *l = TTerrainLayerInfo{};
    return 1;
}
TPluginBool AddPolygon(void*, TPolygonRecord* r) {
    Record(0, r);
    return 1;
}
TPluginBool AddLine(void*, TPolygonRecord* r) {
    Record(1, r);
    return 1;
}
TPluginBool AddModel(void*, TModelRecord* m) {
    Check(std::isfinite(m->X) && std::isfinite(m->Y));
    g_added.push_back({2, {m->X, m->Y}});
    return 1;
}

QString g_base;

// The line number of "Stopped at line N"; 0 for any other text.
int64_t StoppedAt(const QString& count) {
    static const QRegularExpression stopped(QStringLiteral("^Stopped at line ([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = stopped.match(count);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// The bytes of Text before its line Line (from 1), lines ending at line feeds as the import reads them.
size_t LinesBefore(const char* text, size_t size, int64_t line) {
    size_t at = 0;
    for (int64_t l = 1; l < line; ++l) {
        const void* feed = std::memchr(text + at, '\n', size - at);
        Check(feed != nullptr); // the import cannot have read a line the file lacks
        at = size_t(static_cast<const char*>(feed) - text) + 1;
    }
    return at;
}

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
    o4ui::SetTestHandler([](const o4ui::TUiRequest& r) {
        if (r.Kind == o4ui::TUiRequestKind::Message) g_boxes << r.Text;
        return o4ui::TUiAnswer{o4ui::mrOk, {}, {}, true};
    });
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
    t.PluginAddLine = {AddLine, nullptr};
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
    g_added.clear();
    g_boxes.clear();
    d.ImportButtonClick();
    const QString count = d.ImportCountEdit->text();
    if (count == QLatin1String("Completed")) {
        Check(g_boxes.isEmpty());
        return 0;
    }
    if (count == QLatin1String("Stopped")) {
        Check(g_boxes == QStringList{QStringLiteral("E0113 Data section not found in MIF file")} && g_added.empty());
        return 0;
    }
    const int64_t line = StoppedAt(count);
    Check(line > 0 && g_boxes.size() == 1);
    Check(g_boxes[0].contains(QStringLiteral(" on line %1 of ").arg(line)) &&
          g_boxes[0].endsWith(QLatin1String("The objects before it have been imported.")));
    // The lines before the one it stopped at import whole, to the same objects.
    const auto stopped = g_added;
    if (!Write(g_base + "MIF", text, LinesBefore(text, mifSize, line))) return 0;
    g_added.clear();
    g_boxes.clear();
    d.ImportButtonClick();
    Check(d.ImportCountEdit->text() == QLatin1String("Completed") && g_boxes.isEmpty());
    Check(g_added.size() <= stopped.size() && std::equal(g_added.begin(), g_added.end(), stopped.begin()));
    return 0;
}
