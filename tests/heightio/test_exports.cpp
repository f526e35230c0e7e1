// The shared library as the main program binds it: by name, with C linkage.
#include "heightio/heightio.h"
#include "tests/heightio/DemFixtures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

using namespace demtest;

namespace {

// build/bin, also when the test runs outside ctest (tests/ sits beside bin/).
std::string LibraryPath() {
    // BuildBinDir can come back empty when the test is not started by ctest; the fallback below
    // covers that case.
    std::string bin = o4test::BuildBinDir().toStdString();
    // Resolves the running test binary through /proc/self/exe, takes its folder and steps up to
    // the sibling bin/ folder. The trailing slash lets the library name be appended directly.
    if (bin.empty()) bin = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "bin/").string();
    return bin + "libheightio.so";
}

} // namespace

TEST(HeightioLibrary, ExportsTheFiveEntryPointsByName) {
    const std::string lib = LibraryPath();
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at a later call.
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    // Each dlsym result is cast to the type of the header's own declaration, so the calls below
    // use the signatures the header declares.
    auto runlen = reinterpret_cast<decltype(&RUNLEN_COMPRESS_LINE)>(dlsym(h, "RUNLEN_COMPRESS_LINE"));
    auto delta = reinterpret_cast<decltype(&DELTA_COMPRESS_LINE)>(dlsym(h, "DELTA_COMPRESS_LINE"));
    auto load = reinterpret_cast<decltype(&LOAD_DEM)>(dlsym(h, "LOAD_DEM"));
    auto toTemp = reinterpret_cast<decltype(&DEM_TO_TEMP)>(dlsym(h, "DEM_TO_TEMP"));
    auto save = reinterpret_cast<decltype(&SAVE_DEM)>(dlsym(h, "SAVE_DEM"));
    ASSERT_TRUE(runlen && delta && load && toTemp && save);
    // The internal coders stay private to the library.
    EXPECT_EQ(dlsym(h, "_ZN8heightio8find_runEPKhi"), nullptr);

    const int16_t heights[] = {100, 101, 300};
    uint8_t d[8] = {}, c[8] = {};
    // Three heights give six delta bytes, and run-length coding turns those six into seven.
    ASSERT_EQ(delta(heights, d, 3), 6);
    ASSERT_EQ(runlen(d, c, 6), 7);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(c), 7), QByteArray::fromHex("0500640180012c"));

    Grid g = VariedGrid(100, 37, 3);
    const auto map = TestColorMap();
    const std::string path = TempPath("lib.dem");
    // The entry points return 1 on success and -2 on refusal.
    ASSERT_EQ(save(path.c_str(), g.crows(), 100, 37, map.data()), 1);
    Grid back(100, 37);
    std::vector<COLORMAP> got(256);
    ASSERT_EQ(load(path.c_str(), back.rows(), 100, 37, got.data()), 1);
    EXPECT_EQ(back.cells, g.cells);
    EXPECT_EQ(toTemp(path.c_str(), TempPath("t.txt").c_str(), 100, 37), 1);
    // A width limit of 99 is narrower than the file's 100 columns, so the conversion is refused.
    EXPECT_EQ(toTemp(path.c_str(), TempPath("t.txt").c_str(), 99, 37), -2);
    // The library is closed only after the last call through its pointers.
    dlclose(h);
}
