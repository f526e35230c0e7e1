#include "app/startup/LeakCheck.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define O4_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define O4_LEAK_CHECK 1
#endif
#endif

#ifdef O4_LEAK_CHECK
// The leak checker's suppressions when LSAN_OPTIONS names none: those of
// the tests, system libraries only.
extern "C" const char* __lsan_default_suppressions() {
    return
#include "app/startup/LeakSuppressions.inc"
        ;
}
#endif

namespace o4 {

bool LeakCheckBuild() {
#ifdef O4_LEAK_CHECK
    return true;
#else
    return false;
#endif
}

void KeepModulesForLeakCheck() {
    if (!LeakCheckBuild()) return;
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Names) {
            if (Info->dlpi_name && *Info->dlpi_name)
                static_cast<std::vector<std::string>*>(Names)->emplace_back(Info->dlpi_name);
            return 0;
        },
        &names);
    // Opened again outside the walk, which holds the loader's lock.
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace o4
