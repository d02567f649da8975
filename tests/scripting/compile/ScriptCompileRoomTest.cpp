// A load compiles its script and then each call it makes, one by one, with runs between: inside a
// kept-room scope the compiles' room is reserved once and stays reserved until the scope ends, when
// the engine's memory gives back all it does not hold; outside one each compile gives it back.

#include "scripting/engine/ASEngine.h"
#include "scripting/compile/ScriptCompileCeiling.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace CompileRoomTesting {

using Corvel::AngelScriptEngine::CASEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

constexpr std::size_t kMB = std::size_t{1} << 20;

TEST(ScriptCompileRoom, ALoadsCompilesReserveTheirRoomOnceAndGiveItBackAtTheLoadsEnd)
{
    const auto ceiling = static_cast<std::size_t>(Corvel::AngelScriptEngine::GetScriptCompileCeiling().bytes);
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    {
        CASEngine::CKeptRoomScope room(host);
        ASSERT_TRUE(host.Setup() && host.AddScriptSection("small.cxx", "int answer = 42;\n") && host.Build())
            << AllMessages(log);
        const std::size_t reserved = host.GetEngineReservedBytes();
        EXPECT_GE(reserved, ceiling);
        // A snippet's compile and its run, then a statement's: the room found as it was left.
        int answer = 0;
        ASSERT_TRUE(host.Evaluate("return answer;", &answer, AngelScript::asTYPEID_INT32)) << AllMessages(log);
        EXPECT_EQ(answer, 42);
        EXPECT_EQ(host.GetEngineReservedBytes(), reserved);
        ASSERT_TRUE(host.Execute("answer = 43;")) << AllMessages(log);
        EXPECT_EQ(host.GetEngineReservedBytes(), reserved);
    }
    EXPECT_GT(host.GetEngineReservedBytes(), 0u);
    EXPECT_LE(host.GetEngineReservedBytes(), 8 * kMB);
    // Outside a scope the room goes back after each compile.
    int answer = 0;
    ASSERT_TRUE(host.Evaluate("return answer;", &answer, AngelScript::asTYPEID_INT32)) << AllMessages(log);
    EXPECT_EQ(answer, 43);
    EXPECT_LE(host.GetEngineReservedBytes(), 8 * kMB);
    host.Shutdown();
    EXPECT_EQ(host.GetEngineReservedBytes(), 0u);
}

} // namespace CompileRoomTesting
