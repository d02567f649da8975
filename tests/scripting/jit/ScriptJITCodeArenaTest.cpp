#include "ScriptJITRun.h"

#include "scripting/jit/ScriptJITCodeArena.h"
#include "scripting/jit/ScriptJITCompiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Corvel::AngelScriptEngine;

namespace {

using FReturnsInt = int (*)();

// "mov eax, value; ret" placed in the arena.
FReturnsInt PlaceReturning(CScriptJITCodeArena& arena, int value, std::size_t size = 6)
{
    std::uint8_t* code = arena.Reserve(size);
    if (!code)
        return nullptr;
    code[0] = 0xB8;
    std::memcpy(code + 1, &value, sizeof value);
    code[5] = 0xC3;
    return reinterpret_cast<FReturnsInt>(code);
}

std::string ManyFunctions(int count)
{
    std::string source = "double g = 0;\n";
    for (int i = 0; i < count; ++i)
        source += "double f" + std::to_string(i) + "(double v) { g += v * " + std::to_string(i) + "; return g; }\n";
    return source;
}

CScriptJITCompiler* CompilerOf(AngelScript::asIScriptEngine* engine)
{
    return dynamic_cast<CScriptJITCompiler*>(engine->GetJITCompiler());
}

} // namespace

TEST(ScriptJITCodeArena, FunctionsShareBlocksAndKeepRunningWhenTheBlockFills)
{
    CScriptJITCodeArena arena(4096);
    std::vector<FReturnsInt> functions;
    // Past one block: the full block turns read-only while its functions still run.
    for (int i = 0; i < 600; ++i) {
        functions.push_back(PlaceReturning(arena, i));
        ASSERT_NE(functions.back(), nullptr);
    }
    EXPECT_EQ(arena.Blocks(), 600 * CScriptJITCodeArena::kAlignment / 4096 + 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(functions[1]) % CScriptJITCodeArena::kAlignment, 0u);

    // A function larger than a block gets one of its own.
    const FReturnsInt large = PlaceReturning(arena, -5, 3 * 4096);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large(), -5);
    EXPECT_EQ(arena.Blocks(), 600 * CScriptJITCodeArena::kAlignment / 4096 + 2);
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(functions[i](), i);
}

TEST(ScriptJITCodeArena, ABlockGoesBackWhenItsLastFunctionIsReleased)
{
    CScriptJITCodeArena arena(4096);
    std::vector<FReturnsInt> first, second;
    for (int i = 0; i < 256; ++i)
        first.push_back(PlaceReturning(arena, i));
    for (int i = 0; i < 10; ++i)
        second.push_back(PlaceReturning(arena, 1000 + i));
    ASSERT_EQ(arena.Blocks(), 2u);

    // One function left keeps its block.
    for (int i = 1; i < 256; ++i)
        arena.Release(reinterpret_cast<const void*>(first[i]));
    EXPECT_EQ(arena.Blocks(), 2u);
    EXPECT_EQ(first[0](), 0);
    arena.Release(reinterpret_cast<const void*>(first[0]));
    EXPECT_EQ(arena.Blocks(), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(second[i](), 1000 + i);

    // The block being filled is used again from its start once empty; a stray address is ignored.
    for (const FReturnsInt f : second)
        arena.Release(reinterpret_cast<const void*>(f));
    arena.Release(&arena);
    const FReturnsInt again = PlaceReturning(arena, 7);
    EXPECT_EQ(reinterpret_cast<void*>(again), reinterpret_cast<void*>(second[0]));
    EXPECT_EQ(again(), 7);
    EXPECT_EQ(arena.Blocks(), 1u);
}

TEST(ScriptJITCodeArena, AScriptsFunctionsShareBlocksAndGiveThemBackWhenDiscarded)
{
    ScriptJITTest::CModeScope scope(EScriptJITMode::Compiled);
    CASEngine host;
    ASSERT_TRUE(host.Setup());
    AngelScript::asIScriptEngine* engine = host.GetEngine();
    CScriptJITCompiler* compiler = CompilerOf(engine);
    ASSERT_NE(compiler, nullptr);
    const auto before = compiler->GetStatistics();
    unsigned firstBlocks = 0;

    // Modules built and discarded again and again (as skins reload) take no more blocks: one more
    // than the first at most, where the next module starts before the block the last one left.
    for (int round = 0; round < 4; ++round) {
        AngelScript::asIScriptModule* module = engine->GetModule("many", AngelScript::asGM_ALWAYS_CREATE);
        ASSERT_GE(module->AddScriptSection("many", ManyFunctions(300).c_str()), 0);
        ASSERT_GE(module->Build(), 0);
        ASSERT_GE(module->ResetGlobalVars(), 0);
        AngelScript::asIScriptFunction* last = module->GetFunctionByName("f299");
        ASSERT_NE(last, nullptr);
        AngelScript::asIScriptContext* context = engine->CreateContext();
        ASSERT_GE(context->Prepare(last), 0);
        context->SetArgDouble(0, 2.0);
        ASSERT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED);
        EXPECT_EQ(context->GetReturnDouble(), 598.0);
        context->Release();

        const auto built = compiler->GetStatistics();
        EXPECT_GE(built.functions - before.functions, 300u * (round + 1));
        if (round == 0) {
            firstBlocks = built.codeBlocks;
            EXPECT_LT(firstBlocks * 10, 300u) << "fewer than ten functions a block";
        }
        EXPECT_LE(built.codeBlocks, firstBlocks + 1) << "round " << round;
        module->Discard();
        engine->GarbageCollect();
    }
}

TEST(ScriptJITCodeArena, TheScratchBufferServesFunctionAfterFunction)
{
    CScriptJITScratchAllocator scratch;
    std::uint8_t* first = scratch.alloc(4096);
    ASSERT_NE(first, nullptr);
    // A function that outgrows its buffer holds two at once; the larger one is kept afterwards.
    std::uint8_t* grown = scratch.alloc(8192);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, first);
    std::memset(grown, 0xCC, 8192);
    scratch.free(first);
    scratch.free(grown);
    EXPECT_EQ(scratch.alloc(4096), grown);
    // While it is lent, the next request gets a buffer of its own.
    std::uint8_t* other = scratch.alloc(100);
    EXPECT_NE(other, grown);
    scratch.free(other);
    scratch.free(grown);
    scratch.free(nullptr);
}
