#include "ScriptJITHandBytecode.h"

#include "scripting/jit/ScriptJITTranslator.h"

#include <angelscript/scriptarray.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using namespace Corvel::AngelScriptEngine;
using namespace AngelScript;
using ScriptJITTesting::CBytecode;

namespace {

// Loops without calls that read elements of a global array, written by hand: the code generator holds
// the array's element store in a register over the loop.
class ScriptJITHeldAccess : public ::testing::Test {
protected:
    static constexpr short kIndex = 2;
    static constexpr short kBesideIndex = 3; // an eight-byte variable there spans the index
    static constexpr short kFirst = 6;       // a double (slots 6 and 5)
    static constexpr short kSecond = 8;      // a double (slots 8 and 7)
    static constexpr short kOtherIndex = 10;
    static constexpr short kAddressed = 12;

    void SetUp() override
    {
        m_engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
        ASSERT_NE(m_engine, nullptr);
        RegisterScriptArray(m_engine, true);
        asITypeInfo* numbers = m_engine->GetTypeInfoByDecl("array<double>");
        ASSERT_NE(numbers, nullptr);
        m_element = numbers->GetMethodByDecl("double& opIndex(uint)")->GetId();
    }
    void TearDown() override
    {
        if (m_engine)
            m_engine->ShutDownAndRelease();
    }

    static std::uint64_t Pointer(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

    void Access(CBytecode& code, short index, const void* handle, short into) const
    {
        code.Op(asBC_PshV4, {index})
            .Op(asBC_PshGPtr, {}, Pointer(handle))
            .Op(asBC_Thiscall1, {}, static_cast<std::uint64_t>(m_element))
            .Op(asBC_RDR8, {into});
    }

    // A loop that reads an element twice; between adds what comes between the two accesses (from
    // instruction 5 on), the loop's
    // last three instructions follow the second access. Unless pinned, an address of the index taken
    // after the loop keeps it out of the register of the loop counter.
    unsigned ChecksLeftOut(const std::function<void(CBytecode&)>& between, bool pinned, short secondIndex = kIndex,
                           const void* secondHandle = &m_handle)
    {
        CBytecode code;
        code.Op(asBC_SUSPEND);
        Access(code, kIndex, &m_handle, kFirst);
        between(code);
        Access(code, secondIndex, secondHandle, kSecond);
        code.Op(asBC_IncVi, {kIndex}).Op(asBC_CMPIi, {kIndex}, 8).JumpTo(0, asBC_JS);
        if (!pinned)
            code.Op(asBC_LDV, {kIndex});
        code.Op(asBC_RET, {0});
        int countdown = 1;
        CFunctionTranslator translator(m_engine, const_cast<asDWORD*>(code.Code()), code.Length(), &countdown);
        EXPECT_TRUE(translator.Emit());
        EXPECT_EQ(translator.HeldArrays(), secondHandle == &m_handle ? 1u : 2u);
        return translator.ChecksLeftOut();
    }

    asIScriptEngine* m_engine = nullptr;
    int m_element = 0;
    static inline const void* m_handle = nullptr;
    static inline const void* m_otherHandle = nullptr;
};

} // namespace

TEST_F(ScriptJITHeldAccess, ASecondAccessChecksItsIndexOnlyWhereItMayHaveChanged)
{
    struct SCase {
        const char* what;
        std::function<void(CBytecode&)> between;
        unsigned leftOut;
    };
    const SCase cases[] = {
        {"nothing", [](CBytecode&) {}, 1},
        // The machine reaches an entry only by running the bytecode before it.
        {"a JIT entry", [](CBytecode& c) { c.Op(asBC_JitEntry); }, 1},
        {"arithmetic on other variables", [](CBytecode& c) { c.Op(asBC_ADDd, {kFirst, kFirst, kFirst}); }, 1},
        {"the index read", [](CBytecode& c) { c.Op(asBC_CpyVtoV4, {kOtherIndex, kIndex}); }, 1},
        {"an element written through the value register", [](CBytecode& c) { c.Op(asBC_WRTV8, {kFirst}); }, 1},
        // To instruction 13, the first after the loop.
        {"a conditional jump out of the loop, fallen through", [](CBytecode& c) { c.JumpTo(13, asBC_JNZ); }, 1},
        {"the index incremented", [](CBytecode& c) { c.Op(asBC_IncVi, {kIndex}); }, 0},
        {"the index written", [](CBytecode& c) { c.Op(asBC_CpyVtoV4, {kIndex, kOtherIndex}); }, 0},
        {"a double sharing a byte with the index", [](CBytecode& c) { c.Op(asBC_SetV8, {kBesideIndex}, 0); }, 0},
        {"a frame variable written through the value register",
         [](CBytecode& c) { c.Op(asBC_LDV, {kAddressed}).Op(asBC_WRTV4, {kOtherIndex}); }, 0},
        {"a loop step, after which the machine may have run", [](CBytecode& c) { c.Op(asBC_SUSPEND); }, 0},
        // The jump lands on the second access, instruction 6.
        {"a jump landing between", [](CBytecode& c) { c.JumpTo(6, asBC_JNZ); }, 0},
        // Out of the loop, to instruction 14: only the machine comes to the entry, as to a catch block.
        {"an unconditional jump, after which nothing falls in",
         [](CBytecode& c) { c.JumpTo(14, asBC_JMP).Op(asBC_JitEntry); }, 0},
    };
    for (const bool pinned : {true, false})
        for (const SCase& c : cases)
            EXPECT_EQ(ChecksLeftOut(c.between, pinned), c.leftOut) << c.what << (pinned ? ", pinned" : "");
}

TEST_F(ScriptJITHeldAccess, AnotherIndexOrArrayIsCheckedAgain)
{
    const auto nothing = [](CBytecode&) {};
    for (const bool pinned : {true, false}) {
        EXPECT_EQ(ChecksLeftOut(nothing, pinned, kOtherIndex), 0u);
        EXPECT_EQ(ChecksLeftOut(nothing, pinned, kIndex, &m_otherHandle), 0u);
    }
}

// The machine comes to the JIT entry between an element's access and the instruction that reads the
// element only from its own access, with the element's address in its value register and the index in
// range; compiled code, which reads the element straight from the held store, must find the index too.
TEST_F(ScriptJITHeldAccess, TheMachineEnteringBetweenAnAccessAndItsReaderFindsTheElement)
{
    asITypeInfo* numbers = m_engine->GetTypeInfoByDecl("array<double>");
    CScriptArray* array = CScriptArray::Create(numbers, 4);
    ASSERT_NE(array, nullptr);
    for (asUINT k = 0; k < 4; ++k)
        *static_cast<double*>(array->At(k)) = 0.5 + k;
    m_handle = array;
    for (const bool pinned : {true, false}) {
        CBytecode code;
        code.Op(asBC_SUSPEND);
        code.Op(asBC_PshV4, {kIndex})
            .Op(asBC_PshGPtr, {}, Pointer(&m_handle))
            .Op(asBC_Thiscall1, {}, static_cast<std::uint64_t>(m_element))
            .Op(asBC_JitEntry)
            .Op(asBC_RDR8, {kFirst})
            .Op(asBC_CMPIi, {kIndex}, 0)
            .JumpTo(0, asBC_JZ)
            // Returned, so that compiled code must leave the element in the frame.
            .Op(asBC_CpyVtoR8, {kFirst})
            .Op(asBC_RET, {0});
        if (!pinned)
            code.Op(asBC_LDV, {kIndex});
        std::vector<asDWORD> bytecode(code.Code(), code.Code() + code.Length());
        int countdown = 100;
        CFunctionTranslator translator(m_engine, bytecode.data(), code.Length(), &countdown);
        ASSERT_TRUE(translator.Emit());
        ASSERT_EQ(translator.HeldArrays(), 1u);
        const asJITFunction function = translator.Finish();
        asDWORD* entry = bytecode.data() + code.Positions()[4];
        ASSERT_NE(QwordArg(entry), 0u);

        // The frame and stack as the machine leaves them after its access of element 2.
        std::vector<asDWORD> frame(64, 0);
        std::vector<asDWORD> stack(64, 0);
        asSVMRegisters registers{};
        registers.stackFramePointer = frame.data() + 48;
        registers.stackPointer = stack.data() + 64;
        registers.stackFramePointer[-kIndex] = 2;
        registers.valueRegister = reinterpret_cast<asQWORD>(array->At(2));
        function(&registers, static_cast<asPWORD>(QwordArg(entry)));

        double read = 0;
        std::memcpy(&read, registers.stackFramePointer - kFirst, sizeof read);
        EXPECT_EQ(read, 2.5) << (pinned ? "pinned" : "");
        EXPECT_EQ(registers.programPointer, bytecode.data() + code.Positions()[9]) << (pinned ? "pinned" : "");
    }
    m_handle = nullptr;
    array->Release();
}
