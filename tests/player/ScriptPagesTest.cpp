// The pages of a loaded script's memory, as /proc/self/smaps tells them: what the load filled may
// have taken large pages, what the audio thread then runs on holds none and asks for none.

#include "core/diagnostics/MessageLog.h"
#include "player/ASBackend.h"

#include "support/PageMappings.h"

#include "ScriptContextFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace PluginsFilters;

namespace {

// The mappings that ask for large pages.
std::set<std::pair<std::uintptr_t, std::uintptr_t>> LargePagesAsked()
{
    std::set<std::pair<std::uintptr_t, std::uintptr_t>> asked;
    for (const TestSupport::SPageMapping& mapping : TestSupport::PageMappings())
        if (mapping.Has("hg"))
            asked.emplace(mapping.begin, mapping.end);
    return asked;
}

} // namespace

// Once a script is loaded, ready for the audio thread, none of its memory (its engine's, large
// pages while the load compiled, and its real-time pool) asks for large pages or holds one, on
// every setting of the system's large pages.
TEST(ScriptPages, ALoadedScriptRunsOnSmallPages)
{
    PlayerTests::CScriptContextFixture fixture;
    ScriptBackend::ScriptContext& context = fixture.context;
    Corvel::CoreUtilities::CMemMessageLog log;
    const auto askedBefore = LargePagesAsked();
    CASImpl script(&context, "");
    ASSERT_TRUE(script.Load((std::string(CORVEL_TEST_DATA_DIR) + "/gain.cxx").c_str(), &log));
    EXPECT_EQ(LargePagesAsked(), askedBefore);
    EXPECT_EQ(TestSupport::LargePageBytesAdvisedAgainst(), 0u);
}
