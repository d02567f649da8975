// A hosted plug-in edits its parameters and switches its bypass from threads of its own while the
// model thread serves what the action hands it: the action's state stays consistent (this suite
// also runs under ThreadSanitizer), every state command runs on the model thread, and the last one
// reports the end of the edits under the application lock.

#include "audio/pluginhost/skinaction/LoadAudioPluginActionEditorSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace EditorActionTesting {

class LoadAudioPluginActionEditThreads : public CEditorActionFixture {};

TEST_F(LoadAudioPluginActionEditThreads, EditsAndBypassFromPluginThreadsReachTheModelThreadOnly)
{
    constexpr int kEditsPerThread = 100;
    constexpr int kThreads = 2;
    SEditorPluginOptions options;
    options.params = kThreads;
    CBypassProcessor& processor = ConnectWith(options).Processor();

    std::atomic<int> running{kThreads};
    std::vector<std::thread> pluginThreads;
    for (int t = 0; t < kThreads; ++t) {
        pluginThreads.emplace_back([&processor, &running, t] {
            Objects::ICaptureParam& param = *processor.GetParams().GetItem(t);
            for (int i = 0; i < kEditsPerThread; ++i) {
                param.BeginCapture();
                param.SetValue((i % 10) / 10.0);
                param.SetValue((i % 10 + 1) / 10.0);
                param.EndCapture();
                processor.SetBypass(i % 2 == 0);
            }
            processor.SetBypass(t == 0);
            --running;
        });
    }
    while (running > 0) {
        model.invoker.RunPending();
        std::this_thread::yield();
    }
    for (std::thread& thread : pluginThreads)
        thread.join();
    model.invoker.RunPending();

    ASSERT_FALSE(stateCommands.empty());
    EXPECT_EQ(stateCommands.front(), "free");
    EXPECT_NE(std::find(stateCommands.begin(), stateCommands.end(), "locked"), stateCommands.end());
    for (const std::thread::id& thread : stateCommandThreads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(Param(Ids::kBypass).GetValue(), processor.IsBypassed() ? 1 : 0);

    // Every edit ended and every change was reported: the next edit starts afresh.
    const size_t reported = stateCommands.size();
    Objects::ICaptureParam& first = *processor.GetParams().GetItem(0);
    first.BeginCapture();
    first.SetValue(0.95);
    first.EndCapture();
    EXPECT_EQ(std::vector<std::string>(stateCommands.begin() + static_cast<std::ptrdiff_t>(reported), stateCommands.end()),
              (std::vector<std::string>{"free", "locked"}));

    // Whatever the threads still had queued goes with the action.
    std::thread([&processor] {
        Objects::ICaptureParam& param = *processor.GetParams().GetItem(0);
        param.BeginCapture();
        param.SetValue(0.05);
        param.EndCapture();
    }).join();
    const size_t before = stateCommands.size();
    Destroy();
    model.invoker.RunPending();
    EXPECT_EQ(stateCommands.size(), before);
}

} // namespace EditorActionTesting
