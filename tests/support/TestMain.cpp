// Every test program runs with HOME, XDG_* and TMPDIR pointed at a private temporary folder, so that
// no test reads or writes the user's own settings, presets or logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <string>
#include <unistd.h>

// Editors on several GUI threads share cairo's process-wide pools of freed clips, patterns and
// contexts: one thread frees a block into a pool and another takes it out, handed over by atomic
// operations inside Debian's cairo, which ThreadSanitizer does not see (the library is not built
// with it); a plain two-thread cairo program gets the same reports. What cairo copies within its
// own blocks is therefore left out of the race reports, while cairo's locks (around FreeType's
// faces) still count. (Only ThreadSanitizer builds read this.)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:libcairo.so.2\n";
}

// GCC 12's sanitizer runtime takes a dynamic TLS block of a loaded library (Mesa's, in the GL tests)
// that happens to start 16 bytes into a page for a header of a glibc older than 2.25, and reads its
// "size" from the bytes before it; LeakSanitizer's exit-time tracer then scans that range and dies
// ("Tracer caught signal 11") after every test passed, each time the same heap layout recurs. Since
// glibc 2.25 those blocks come from malloc and are found as heap, so nothing is lost by not
// intercepting __tls_get_addr.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

// Mesa's GLX client unloads its driver when the last display that used it closes, and the driver
// keeps blocks it made once, at its first use, in its own data: unloaded, they are reported as leaks
// of an unknown module, which no suppression can name (on some processors only, as what the driver
// makes at its start depends on the processor). The test programs keep Mesa's drivers loaded, so
// that their blocks stay where the programs' suppressions ("_dri.so") find them.
extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && std::strstr(map->l_name, "_dri.so"))
        return 0;
    return next ? next(handle) : -1;
}

int main(int argc, char** argv)
{
    std::string base = std::filesystem::temp_directory_path().string() + "/corvel-test-XXXXXX";
    if (mkdtemp(base.data()) != nullptr) {
        const std::string home = base + "/home";
        std::filesystem::create_directories(home + "/Documents");
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(base + "/tmp");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("TMPDIR", (base + "/tmp").c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return result;
}
