// The holder of a hosted plug-in: users on several threads each keep their own reference, and the
// plug-in, deleted through its interfaces, goes with the last of them and only then.

#include "FakeAudioPlugin.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using PluginHostTesting::CFakeAudioPlugin;
namespace Plugin = Corvel::Audio::Plugin;

TEST(AudioPluginHolderThreads, TheLastReleaseOnAnyThreadDeletesThePlugin)
{
    std::atomic<bool> deleted{false};
    Plugin::AudioPluginRef owner(new Plugin::AudioPluginItem(new CFakeAudioPlugin("Held", 2, 2, 3, &deleted)));

    std::promise<void> ownerGone;
    std::shared_future<void> ownerGoneEvent = ownerGone.get_future().share();
    std::vector<std::thread> users;
    for (int i = 0; i < 4; ++i) {
        Plugin::AudioPluginRef mine = owner;
        users.emplace_back([mine = std::move(mine), ownerGoneEvent, &deleted]() mutable {
            ownerGoneEvent.wait();
            // The owner has let go: this reference keeps the plug-in alive.
            EXPECT_FALSE(deleted);
            EXPECT_EQ(mine.Get()->GetAudioProcessor().GetParams().GetCount(), 3);
            mine = Plugin::AudioPluginRef();
        });
    }
    owner = Plugin::AudioPluginRef();
    EXPECT_FALSE(deleted);
    ownerGone.set_value();
    for (auto& user : users)
        user.join();
    EXPECT_TRUE(deleted);
}
