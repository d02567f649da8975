// Registrations of skin action types, which static objects make as the module loads.

#include "audio/plugin/gui/SkinActionTypes.h"

#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;

AppEngine::ICustomActionFactory* MakeNoFactory(Core::ILock*, Core::ICommand*, Plugin::IAudioPluginDefaultSettings*)
{
    return nullptr;
}

bool IsRegistered(const std::string& name)
{
    const auto types = Plugin::GetSkinActionTypes();
    return std::any_of(types.begin(), types.end(), [&](const auto& type) { return type.first == name; });
}

// Nothing may be thrown as a module loads: a registration the system has no memory for leaves its
// type out with a line, whichever of its allocations fails, and its end unregisters nothing else.
TEST(SkinActionTypes, ARegistrationWithoutMemoryLeavesItsTypeOutWithALine)
{
    const std::string name = "Test::AnActionTypeWithALongName";
    std::optional<Plugin::CSkinActionTypeRegistration> type;
    auto registerType = [&] { type.emplace(name.c_str(), &MakeNoFactory); };
    // Once first, so that the list has room and every registration allocates alike.
    registerType();
    type.reset();
    const long allocations = TestSupport::CountFailableAllocationsIn(registerType);
    type.reset();
    ASSERT_GE(allocations, 2);
    const auto before = Plugin::GetSkinActionTypes();
    for (long k = 0; k < allocations; ++k) {
        testing::internal::CaptureStderr();
        TestSupport::WithOneAllocationOfThreadsFailing(k, registerType);
        const long refused = TestSupport::AllocationFailuresTaken();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(refused, 1) << k;
        EXPECT_FALSE(IsRegistered(name)) << k;
        EXPECT_NE(told.find("the skin action type \"" + name + "\" could not be registered (out of memory)"), std::string::npos)
            << k << ": " << told;
        type.reset();
        EXPECT_EQ(Plugin::GetSkinActionTypes(), before) << k;
    }
    registerType();
    EXPECT_TRUE(IsRegistered(name));
    type.reset();
    EXPECT_FALSE(IsRegistered(name));
}

} // namespace
