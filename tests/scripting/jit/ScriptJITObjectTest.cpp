// A loop that reads members of the object its function works on, and cannot change which object that
// is, checks the object for null where control enters the loop instead of at every read. Wherever it
// enters without one, the machine must get the loop back, to raise the exception at the read.

#include "ScriptJITHandBytecode.h"

#include "scripting/jit/ScriptJITTranslator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using namespace Corvel::AngelScriptEngine;
using namespace AngelScript;
using ScriptJITTesting::CBytecode;

namespace {

constexpr short kCounter = 2;
constexpr short kBound = 4;
constexpr short kMemberOffset = 8;

struct SObject {
    std::uint32_t unused[2] = {0, 0};
    std::uint32_t count = 5;
};

struct SEntryCase {
    const char* what;
    std::function<void(CBytecode&)> write;
    unsigned entry;            // the JIT entry the machine enters at
    unsigned handedBackAtNull; // the instruction the machine gets back at without an object
};

// The loop's own instructions: read the bound from the object, count, and go round while below it.
void CountToMember(CBytecode& code, unsigned head)
{
    code.Op(asBC_LoadThisR, {kMemberOffset}, 0)
        .Op(asBC_RDR4, {kBound})
        .Op(asBC_CMPi, {kCounter, kBound})
        .JumpTo(head, asBC_JS);
}

} // namespace

TEST(ScriptJITObject, ALoopEnteredWithoutItsObjectGoesBackToTheMachine)
{
    const SEntryCase cases[] = {
        // 0 entry, 1 counter = 0, 2 to the test; 3 head, 4 entry, 5 count; 6 the test
        {"a jump from outside to the loop's test",
         [](CBytecode& c) {
             c.Op(asBC_JitEntry).Op(asBC_SetV4, {kCounter}, 0).JumpTo(6);
             c.Op(asBC_SUSPEND).Op(asBC_JitEntry).Op(asBC_IncVi, {kCounter});
             CountToMember(c, 3);
         },
         0, 6},
        {"the machine entering inside the loop", nullptr, 4, 5},
        // 0 entry, 1 counter = 0; 2 head, 3 count, 4 the test
        {"falling into the loop",
         [](CBytecode& c) {
             c.Op(asBC_JitEntry).Op(asBC_SetV4, {kCounter}, 0);
             c.Op(asBC_SUSPEND).Op(asBC_IncVi, {kCounter});
             CountToMember(c, 2);
         },
         0, 2},
    };
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    ASSERT_NE(engine, nullptr);
    std::function<void(CBytecode&)> previous;
    for (const SEntryCase& c : cases) {
        const auto& write = c.write ? c.write : previous;
        previous = write;
        CBytecode code;
        write(code);
        code.Op(asBC_CpyVtoR4, {kCounter}).Op(asBC_RET, {0});
        std::vector<asDWORD> bytecode(code.Code(), code.Code() + code.Length());
        int countdown = 100;
        CFunctionTranslator translator(engine, bytecode.data(), code.Length(), &countdown);
        ASSERT_TRUE(translator.Emit()) << c.what;
        const asJITFunction function = translator.Finish();
        const asDWORD* entry = bytecode.data() + code.Positions()[c.entry];
        ASSERT_NE(QwordArg(entry), 0u) << c.what;

        SObject object;
        for (const bool present : {false, true}) {
            std::vector<asDWORD> frame(64, 0);
            std::vector<asDWORD> stack(64, 0);
            asSVMRegisters registers{};
            registers.stackFramePointer = frame.data() + 48;
            registers.stackPointer = stack.data() + 64;
            const std::uint64_t pointer = present ? reinterpret_cast<std::uint64_t>(&object) : 0;
            std::memcpy(registers.stackFramePointer, &pointer, sizeof pointer);
            function(&registers, static_cast<asPWORD>(QwordArg(entry)));
            if (!present) {
                EXPECT_EQ(registers.programPointer, bytecode.data() + code.Positions()[c.handedBackAtNull]) << c.what;
                continue;
            }
            // With the object, the loop counts to its member and the return goes to the machine.
            EXPECT_EQ(registers.programPointer, bytecode.data() + code.Positions().back()) << c.what;
            EXPECT_EQ(static_cast<std::uint32_t>(registers.valueRegister), object.count) << c.what;
        }
    }
    engine->ShutDownAndRelease();
}
