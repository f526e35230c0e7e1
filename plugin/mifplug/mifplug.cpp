// The exports of the MIF import plugin library.
#include "plugin/mifplug/mifplugdlg.h"

// C linkage and default visibility export these names unmangled, so the host can find them by
// name.
#define MIFPLUG_EXPORT extern "C" __attribute__((visibility("default")))

MIFPLUG_EXPORT void DescribePlugin(char* name, int32_t* version) { o4::mifplug::DescribePlugin(name, version); }

MIFPLUG_EXPORT const TPluginCallbacks* InitPlugin(const TPluginCallbacks* table) {
    return o4::mifplug::InitPlugin(table);
}

MIFPLUG_EXPORT int32_t RunPlugin() { return o4::mifplug::RunPlugin(); }
