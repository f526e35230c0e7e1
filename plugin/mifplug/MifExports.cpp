// The plugin's exports: its name and version, the host's callback table,
// and the run that opens the import dialog.
#include "plugin/mifplug/mifplugdlg.h"

#include "common/Utility.h"
#include "common/WinReg.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>

#include <cstring>
#include <memory>

namespace o4::mifplug {

namespace {

// Plugin state between the exports.
TPluginCallbacks& Table() {
    // One table per process, all zero until InitPlugin copies the host's into it.
    static TPluginCallbacks table{};
    return table;
}

} // namespace

void DescribePlugin(char* name, int32_t* version) {
    static const char caption[] = "Mifplug MIF import";
    // Name must hold the whole caption with its terminating zero.
    if (name) std::memcpy(name, caption, sizeof caption);
    if (version) *version = PluginInterfaceVersion;
}

const TPluginCallbacks* InitPlugin(const TPluginCallbacks* table) {
    // A null table keeps the previous copy; the address returned is always that of the plugin's
    // own copy.
    if (table) Table() = *table;
    return &Table();
}

int32_t RunPlugin() {
    const TPluginCallbacks& t = Table();
    // Without the host's parameter callback nothing runs and 0 is returned.
    if (!t.PluginGetParameters.Code) return 0;
    TPluginParameters p{};
    O2Call(t.PluginGetParameters, &p);
    if (p.LayerCount <= 0) {
        o4ui::ShowMessage(QStringLiteral("E0112 No terrain layers available for data to be imported into"));
        return 0;
    }
    auto dialog = std::make_unique<TFMifplug>(t, p);
    TWinRegistry registry;
    // The check box is restored before FillFromHost runs.
    dialog->UseBoundsCheck->setChecked(registry.ReadBool(QStringLiteral("MifplugPlugin"),
                                                         QStringLiteral("UseBoundsCheck")));
    dialog->FillFromHost();
    o4ui::ExecDialog(*dialog);
    // The check box state is saved however the dialog was closed.
    registry.WriteBool(QStringLiteral("MifplugPlugin"), QStringLiteral("UseBoundsCheck"),
                       dialog->UseBoundsCheck->isChecked());
    // The host is told to update its children after the dialog closes, and 1 is returned.
    O2Call(t.PluginUpdateChildren);
    return 1;
}

} // namespace o4::mifplug
