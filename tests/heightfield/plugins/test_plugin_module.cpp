// A tiny plugin library for the host tests. Its kind is chosen at build time:
// a well-formed plugin, one of an old or unknown interface version, one
// without InitPlugin, or a library without any plugin export.
#include "heightfield/plugins/o2sdkdef.h"

#include <cstring>

#ifndef TEST_PLUGIN_POINT
#define TEST_PLUGIN_POINT 0
#endif

#ifndef TEST_PLUGIN_NONE
namespace {
TPluginCallbacks Table;
int32_t Runs = 0;
}

extern "C" {
__attribute__((visibility("default"))) void DescribePlugin(char* name, int32_t* version) {
    std::memset(name, 'x', PluginNameSize); // no NUL of its own: the host must cut at 79
    std::memcpy(name, TEST_PLUGIN_NAME, std::strlen(TEST_PLUGIN_NAME));
    if (std::strlen(TEST_PLUGIN_NAME) < size_t(PluginNameSize - 1)) name[std::strlen(TEST_PLUGIN_NAME)] = '\0';
    *version = TEST_PLUGIN_VERSION;
}
#ifndef TEST_PLUGIN_NO_INIT
__attribute__((visibility("default"))) const TPluginCallbacks* InitPlugin(const TPluginCallbacks* table) {
    Table = *table;
    return &Table;
}
#endif
// Sets point (TEST_PLUGIN_POINT, 0) to 100 + the number of runs and asks for a redraw.
__attribute__((visibility("default"))) int32_t RunPlugin() {
    if (!Table.PluginSetPointHeight.Code) return 0;
    ++Runs;
    O2Call(Table.PluginSetPointHeight, TEST_PLUGIN_POINT, 0, 100.0 + Runs);
    O2Call(Table.PluginUpdateChildren);
    return 1;
}
// For the tests: the table the host handed over.
__attribute__((visibility("default"))) const TPluginCallbacks* TestTable() { return &Table; }
}
#else
extern "C" __attribute__((visibility("default"))) int NotAPlugin() { return 0; }
#endif
