// The main of the fuzz harnesses in the sanitizer build: runs every file of the folders (or files)
// given once through the named harness's entry, so that each harness keeps compiling and its seed
// corpus stays a regression test without a libFuzzer toolchain. All harnesses share one program:
// each would otherwise be a link of the whole framework. Like the test programs, it runs with HOME,
// XDG_* and TMPDIR pointed at a private folder that is removed afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <cstring>

#include "SeedHarnesses.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const char* argument)
{
    std::vector<fs::path> inputs;
    std::error_code error;
    if (fs::is_directory(argument, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(argument, error))
            if (entry.is_regular_file(error))
                inputs.push_back(entry.path());
    } else {
        inputs.emplace_back(argument);
    }
    return inputs;
}

std::string PrivateFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvel-seeds-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    for (const char* sub : {"/home", "/config", "/documents", "/tmp"})
        fs::create_directories(pattern + sub);
    ::setenv("HOME", (pattern + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (pattern + "/documents").c_str(), 1);
    ::setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
    return pattern;
}

} // namespace

int main(int argc, char** argv)
{
    const CorvelFuzzHarness* harness = nullptr;
    for (std::size_t i = 0; argc >= 2 && i < kCorvelFuzzHarnessCount; ++i)
        if (std::strcmp(kCorvelFuzzHarnesses[i].name, argv[1]) == 0)
            harness = &kCorvelFuzzHarnesses[i];
    if (argc < 3 || harness == nullptr) {
        std::fprintf(stderr, "usage: %s <harness> <corpus folder or file>...\nharnesses:", argv[0]);
        for (std::size_t i = 0; i < kCorvelFuzzHarnessCount; ++i)
            std::fprintf(stderr, " %s", kCorvelFuzzHarnesses[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::string folder = PrivateFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "%s: no private temporary folder could be made\n", argv[0]);
        return 2;
    }
    int runs = 0;
    int missing = 0;
    for (int i = 2; i < argc; ++i) {
        for (const fs::path& input : InputsOf(argv[i])) {
            std::ifstream in(input, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "%s: %s cannot be read\n", argv[0], input.c_str());
                ++missing;
                continue;
            }
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            harness->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++runs;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::printf("%d inputs run\n", runs);
    // An empty corpus would make the test pass while testing nothing.
    return runs > 0 && missing == 0 ? 0 : 1;
}
