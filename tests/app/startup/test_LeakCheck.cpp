#include "app/startup/LeakCheck.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

// A library unloaded before the leak check leaves its allocations without a
// module to name: under the checker, what is loaded at the end stays.
TEST(LeakCheck, LibrariesLoadedAtTheEndStayLoaded) {
    if (!o4::LeakCheckBuild()) GTEST_SKIP() << "no leak checker in this build";
    void* library = dlopen(O4_SPARE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    o4::KeepModulesForLeakCheck();
    dlclose(library);
    EXPECT_NE(dlopen(O4_SPARE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
}
