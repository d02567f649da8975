// Scripts whose destructors never end, or take the script's memory, through the built bundle as a
// host drives it: the host's calls (making the instance and setting it up, blocks, closing it)
// return, nothing crashes, and a line says which destructor was stopped, in the instance's log or,
// once the instance is gone with its log, on the console.

#include "support/HangLimit.h"
#include "support/VST3BlockRunner.h"
#include "vst3/BundleCopyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if defined(CORVEL_BUNDLE_DIR)

namespace ScriptDestructorTesting {

enum class EStoppedAt { kSetUp, kBlocks, kClose };

struct SBundleDestructorCase {
    const char* name;
    std::string script;
    EStoppedAt at;
    const char* logged;
};

// Every log the instances of this process keep (their own, and the copy of a failed load).
std::string AllLogs()
{
    const char* home = std::getenv("HOME");
    std::string text;
    std::error_code error;
    if (!home)
        return text;
    for (auto it = std::filesystem::recursive_directory_iterator(home, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
            (name.rfind("dsplog-", 0) == 0 || name == "failed-load.txt")) {
            std::ifstream file(it->path());
            text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    return text;
}

class ScriptDestructorBundle : public ::testing::TestWithParam<SBundleDestructorCase> {};

} // namespace ScriptDestructorTesting

using namespace ScriptDestructorTesting;

TEST_P(ScriptDestructorBundle, HostCallsReturnAndTheLogNamesTheDestructor)
{
    const SBundleDestructorCase& c = GetParam();
    BundleCopyTesting::CBundleCopy copy(CORVEL_BUNDLE_DIR, std::string("script-destructor-") + c.name);
    std::ofstream(copy.Script()) << c.script;
    testing::internal::CaptureStderr();
    std::string logs;
    {
        TestSupport::CVST3BlockRunner instance;
        std::string error;
        ASSERT_TRUE(instance.Open(copy.Bundle().string(), 64, 44100.0, false, error)) << error;
        const auto block = [&instance] {
            instance.Prepare(64);
            EXPECT_TRUE(instance.ProcessPrepared());
        };
        switch (c.at) {
        case EStoppedAt::kSetUp:
            // Another set-up, before the script ran on the audio thread, makes the loaded script's
            // globals again.
            EXPECT_TRUE(instance.Restart(48000.0, error)) << error;
            block();
            break;
        case EStoppedAt::kBlocks:
            // The audio thread collects what each block dropped after it.
            for (int count = 0; count < 17; ++count)
                block();
            break;
        case EStoppedAt::kClose: block(); break;
        }
        logs = AllLogs();
        instance.Close();
    }
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logs.find(c.logged) != std::string::npos || console.find(c.logged) != std::string::npos)
        << "logs:\n" << logs << "console:\n" << console;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptDestructorBundle,
    ::testing::Values(
        SBundleDestructorCase{"LoopingGlobalAtASetUp",
                              "class Holder { ~Holder() { while (true) {} } }\nHolder held;\n"
                              "void processBlock(BlockData& data) {}\n",
                              EStoppedAt::kSetUp, "failed to load: script timed out in Holder::~Holder at "},
        SBundleDestructorCase{"LoopingGlobalAtClose",
                              "class Holder { ~Holder() { while (true) {} } }\nHolder@ held;\n"
                              "void processBlock(BlockData& data) { if (held is null) @held = Holder(); }\n",
                              EStoppedAt::kClose, "did not end in time (stopped in Holder::~Holder at "},
        SBundleDestructorCase{"LoopingCycleInBlocks",
                              "class Knot { Knot@ self; ~Knot() { while (true) {} } }\n"
                              "void processBlock(BlockData& data) { Knot k; @k.self = k; }\n",
                              EStoppedAt::kBlocks, "Error: script timed out in Knot::~Knot at "},
        // A global holds each cycle until the script is released: a cycle a block drops is freed
        // after that block.
        SBundleDestructorCase{"LoopingCycleAtClose",
                              "class Knot { Knot@ self; ~Knot() { while (true) {} } }\n"
                              "Knot@ kept;\n"
                              "void processBlock(BlockData& data) {"
                              " if (kept is null) { @kept = Knot(); @kept.self = kept; } }\n",
                              EStoppedAt::kClose, "did not end in time (stopped in Knot::~Knot at "},
        SBundleDestructorCase{"AllocatingCycleAtClose",
                              "class Hog { Hog@ self; ~Hog() { array<array<double>> kept;"
                              " while (true) kept.insertLast(array<double>(1 << 20)); } }\n"
                              "Hog@ held;\n"
                              "void processBlock(BlockData& data) {"
                              " if (held is null) { @held = Hog(); @held.self = held; } }\n",
                              EStoppedAt::kClose, "Hog::~Hog"},
        SBundleDestructorCase{"SlowNativesAtClose",
                              "class Slow { Slow@ self; string text; ~Slow() { int found = 0;"
                              " while (true) found += text.findFirst(\"ab\"); } }\n"
                              "Slow@ held;\n"
                              "void processBlock(BlockData& data) {"
                              " if (held is null) {"
                              " @held = Slow(); held.text.resize(1 << 20); @held.self = held; } }\n",
                              EStoppedAt::kClose, "did not end in time (stopped in Slow::~Slow at "}),
    [](const ::testing::TestParamInfo<SBundleDestructorCase>& info) { return std::string(info.param.name); });

#endif
