// The pages a compile fills: a script whose compile is predicted large asks for large pages for the
// room it compiles in (fewer faults for memory filled in bulk), a small one never does (it would fault
// whole large pages it barely uses). What the advice brings is the system's to give; the advice is
// certain, on every setting of the system's large pages.

#include "scripting/engine/ASEngine.h"

#include "support/PageMappings.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

std::set<std::pair<std::uintptr_t, std::uintptr_t>> MappingsAskingForLargePages()
{
    std::set<std::pair<std::uintptr_t, std::uintptr_t>> asked;
    for (const TestSupport::SPageMapping& mapping : TestSupport::PageMappings())
        if (mapping.Has("hg"))
            asked.emplace(mapping.begin, mapping.end);
    return asked;
}

// A table of constants, as large lookup tables are written: the compile's cost grows with its
// entries, well past the bound for large pages at this size.
std::string LargeTableScript()
{
    std::string script = "const array<double> table = {";
    for (int i = 0; i < 16384; ++i)
        script += (i ? ", 0." : "0.") + std::to_string(i % 997);
    script += "};\ndouble look(int i) { return table[i]; }\n";
    return script;
}

struct SCompilePagesCase {
    const char* name;
    std::string script;
    bool asksForLargePages;
};

class ScriptCompilePages : public ::testing::TestWithParam<SCompilePagesCase> {};

} // namespace

TEST_P(ScriptCompilePages, OnlyALargeCompileAsksForLargePages)
{
    const SCompilePagesCase& c = GetParam();
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    const auto before = MappingsAskingForLargePages();
    ASSERT_TRUE(host.AddScriptSection("script.as", c.script.c_str()));
    ASSERT_TRUE(host.Compile()) << AllMessages(log);
    // Before the engine is handed on (KeepSmallPages): what the compile left as it advised it.
    EXPECT_EQ(MappingsAskingForLargePages() != before, c.asksForLargePages);
    host.KeepSmallPages();
    EXPECT_EQ(MappingsAskingForLargePages(), before);
    EXPECT_EQ(TestSupport::LargePageBytesAdvisedAgainst(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptCompilePages,
    ::testing::Values(SCompilePagesCase{"Small", "double gain = 1;\ndouble apply(double x) { return x * gain; }\n", false},
                      SCompilePagesCase{"LargeTable", LargeTableScript(), true}),
    [](const ::testing::TestParamInfo<SCompilePagesCase>& info) { return std::string(info.param.name); });
