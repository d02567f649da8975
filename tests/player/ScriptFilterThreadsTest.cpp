#include "ScriptFilterHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ScriptFilterTesting;
using PluginsFilters::CQuenvoFilter;

// The audio thread keeps processing and refreshing outputs while scripts load on the command
// thread and a control thread asks for latency and tail: the audio stays finite throughout.
TEST(ScriptFilterThreads, LoadsWhileProcessingAndQuerying)
{
    CFilterHarness h(MakeSetup("gain.cxx"), 128);
    h.SetScript(DataPath("gain.cxx"));
    ASSERT_TRUE(h.Apply());

    std::atomic<bool> done{false};
    std::thread control([&] {
        while (!done.load()) {
            (void)h.filter->GetLatency();
            (void)h.filter->GetTailSize();
            std::this_thread::yield();
        }
    });

    const char* scripts[] = {"gain_sample.cxx", "throws.cxx", "syntax_error.cxx", "nan.cxx", "gain.cxx",
                             "declared.cxx"};
    bool finite = true;
    for (int block = 0; block < 240 && finite; ++block) {
        if (block % 20 == 0) {
            h.SetScript(DataPath(scripts[(block / 20) % 6]));
            h.SetParam(h.ScriptParam(0), 30.0 + block % 7);
        }
        h.Apply();
        h.FillSine(128);
        h.Process(128);
        h.filter->UpdateOutputData();
        h.filter->UpdateOutputStrings();
        for (const auto& channel : h.output)
            for (float s : channel)
                finite = finite && std::isfinite(s);
    }
    done = true;
    control.join();
    EXPECT_TRUE(finite);

    // The last request wins once the loads are done.
    h.filter->RequestScriptLoad(DataPath("gain.cxx").c_str(), true);
    EXPECT_FALSE(h.filter->IsLoading());
    EXPECT_TRUE(h.filter->IsRunning());
}

// A request arriving while a load runs is served right after it, without waiting for it.
TEST(ScriptFilterThreads, RequestsDuringALoadAreNotLost)
{
    CTempFolder folder("slow");
    // Compiling a long source keeps the command thread busy for a while.
    std::string slow = "double f0(double x) { return x; }\n";
    for (int i = 1; i < 400; ++i)
        slow += "double f" + std::to_string(i) + "(double x) { return f" + std::to_string(i - 1) + "(x) + 1; }\n";
    const std::string slowPath = folder.Write("slow.cxx", slow);
    CFilterHarness h(MakeSetup("gain.cxx"), 64);
    h.SetScript(slowPath);
    h.Apply();
    h.filter->RequestScriptLoad(slowPath.c_str(), false);
    h.filter->RequestScriptLoad(DataPath("gain.cxx").c_str(), false);
    for (int block = 0; block < 10; ++block) {
        h.FillSine(64);
        h.Process(64);
    }
    h.filter->RequestScriptLoad(DataPath("gain.cxx").c_str(), true);
    EXPECT_EQ(h.filter->GetScriptFileText(), DataPath("gain.cxx"));
    EXPECT_TRUE(h.filter->IsRunning());
}
