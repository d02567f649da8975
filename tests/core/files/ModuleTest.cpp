/*
 * Checks the lookups between an address, the module holding it and that module's file, for a
 * loaded library and for the program itself. The probe library is opened with dlopen and asked
 * about itself through its exported functions, then looked up again from outside.
 */
#include "platform/modules/Module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace Corvel::Platform;

namespace {

using ProbeFunction = int (*)(char*, int);

// Calls the probe twice: with no buffer it returns the text's length, then it fills a buffer one
// longer for the closing zero, which pop_back drops. A length of 10 thus takes 11 bytes.
std::string CallProbe(void* library, const char* name)
{
    auto function = reinterpret_cast<ProbeFunction>(::dlsym(library, name));
    if (function == nullptr)
        return "<missing " + std::string(name) + ">";
    std::string text(static_cast<size_t>(function(nullptr, 0)) + 1, '\0');
    function(text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

} // namespace

TEST(PlatformModule, ALoadedLibraryKnowsItsOwnDataFolder)
{
    void* library = ::dlopen(CORVEL_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const fs::path module(CORVEL_PROBE_MODULE);
    EXPECT_EQ(CallProbe(library, "CorvelProbeModulePath"), module.string());
    EXPECT_EQ(CallProbe(library, "CorvelProbeDataFolder"), module.parent_path().string() + "/Corvel Probe data");

    // Asked from outside, an address inside the library names the library.
    const void* base = nullptr;
    std::string path;
    ASSERT_TRUE(FindModuleOfAddress(::dlsym(library, "CorvelProbeDataFolder"), base, path));
    EXPECT_EQ(path, module.string());
    EXPECT_EQ(GetModuleFilePath(base), module.string());
    ::dlclose(library);
}

TEST(PlatformModule, TheProgramItself)
{
    const std::string executable = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(GetExecutablePath(), executable);
    EXPECT_EQ(GetModuleFilePath(nullptr), executable);

    const void* base = nullptr;
    std::string path;
    ASSERT_TRUE(FindModuleOfAddress(GetThisModuleAddress(), base, path));
    EXPECT_EQ(path, executable);
    EXPECT_NE(base, nullptr);
    EXPECT_EQ(GetModuleFilePath(base), executable);

    // Null lies in no module, so the lookup fails.
    EXPECT_FALSE(FindModuleOfAddress(nullptr, base, path));
}
