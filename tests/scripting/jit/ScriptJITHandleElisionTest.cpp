/*
 * Checks which handle copies FindElidableHandleCopies marks as removable in bytecode written by
 * hand. The fixture starts an engine with script arrays, whose type pointers and element method id
 * become arguments of the instructions. A test takes the common beginning from CopyAndRead,
 * appends what follows the element access up to the free of the temporary, and looks at the flags
 * returned. The bytecode is only analysed, never run. One test covers a stretch whose copy goes,
 * the other covers variations that must keep it.
 */
#include "ScriptJITHandBytecode.h"

#include "scripting/jit/ScriptJITHandleElision.h"

#include <angelscript/scriptarray.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace Corvel::AngelScriptEngine;
using namespace AngelScript;
using ScriptJITTesting::CBytecode;

namespace {

class ScriptJITHandleElision : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
        ASSERT_NE(m_engine, nullptr);
        RegisterScriptArray(m_engine, true);
        m_numbers = m_engine->GetTypeInfoByDecl("array<double>");
        m_handles = m_engine->GetTypeInfoByDecl("array<array<double>@>");
        ASSERT_NE(m_numbers, nullptr);
        ASSERT_NE(m_handles, nullptr);
        m_element = m_numbers->GetMethodByDecl("double& opIndex(uint)")->GetId();
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp has failed, so the engine can still be
        // null here.
        if (m_engine)
            m_engine->ShutDownAndRelease();
    }

    static std::uint64_t Pointer(const void* p) { return reinterpret_cast<std::uint64_t>(p); }

    // Global handle pushed and copied into the temporary at slot 4, the element read into slot 8:
    // instructions 0 to 4; the free of slot 4 comes last.
    CBytecode CopyAndRead(asITypeInfo* type, asEBCInstr push = asBC_PshGPtr)
    {
        // PshVPtr names a variable and fills a single double word, so Op drops the pointer
        // argument. PshGPtr takes no word and embeds the address, which outlives this call because
        // the variable is static.
        CBytecode code;
        static double global = 0;
        code.Op(asBC_PshV4, {2})
            .Op(push, push == asBC_PshVPtr ? std::initializer_list<short>{6} : std::initializer_list<short>{},
                Pointer(&global))
            .Op(asBC_CHKREF)
            .Op(asBC_RefCpyV, {4}, Pointer(type))
            .Op(asBC_Thiscall1, {}, static_cast<std::uint64_t>(m_element));
        return code;
    }
    // The flags are indexed by instruction, not by double word. Index 3 is the RefCpyV, so the
    // code must begin with what CopyAndRead returns.
    bool CopyElided(const CBytecode& code) const
    {
        return FindElidableHandleCopies(m_engine, code.Code(), code.Positions())[3];
    }

    asIScriptEngine* m_engine = nullptr;
    asITypeInfo* m_numbers = nullptr;
    asITypeInfo* m_handles = nullptr;
    int m_element = 0;
};

} // namespace

TEST_F(ScriptJITHandleElision, AGlobalArrayOfNumbersReadAndFreedKeepsNoTemporaryReference)
{
    CBytecode code = CopyAndRead(m_numbers);
    code.Op(asBC_RDR8, {8}).Op(asBC_MULd, {10, 8, 8}).Op(asBC_FREE, {4}, Pointer(m_numbers));
    EXPECT_TRUE(CopyElided(code));
    // The free of the temporary goes with it; nothing else does.
    const std::vector<bool> elided = FindElidableHandleCopies(m_engine, code.Code(), code.Positions());
    EXPECT_EQ(elided, (std::vector<bool>{false, false, false, true, false, false, false, true}));
}

TEST_F(ScriptJITHandleElision, TheTemporaryReferenceStaysWhereTheArrayCouldLoseItsLastHolder)
{
    struct SCase {
        const char* what;
        bool global;           // the handle copied is a global's
        asEBCInstr between;    // the instruction between the element read and the free
        short betweenVariable; // its variable
        bool numbers;          // the array holds numbers
        bool jumpIntoStretch;  // a later jump lands between the copy and the free
    };
    // RDR8 into slot 8 is the read that the test above accepts, so the cases using it depend on
    // another field: the local handle, the array of handles or the jump.
    const SCase cases[] = {
        {"a script call may reassign the global", true, asBC_CALL, 0, true, false},
        {"a handle assignment may reassign the global", true, asBC_REFCPY, 0, true, false},
        {"a local's handle is no global", false, asBC_RDR8, 8, true, false},
        {"the temporary itself is read", true, asBC_PshVPtr, 4, true, false},
        {"an array of handles releases objects whose destructors run script", true, asBC_RDR8, 8, false, false},
        {"code jumped to from elsewhere", true, asBC_RDR8, 8, true, true},
    };
    for (const SCase& c : cases) {
        asITypeInfo* type = c.numbers ? m_numbers : m_handles;
        CBytecode code = CopyAndRead(type, c.global ? asBC_PshGPtr : asBC_PshVPtr);
        // These two take an argument and no variable, so betweenVariable goes unused for them.
        if (c.between == asBC_CALL || c.between == asBC_REFCPY)
            code.Op(c.between, {}, c.between == asBC_REFCPY ? Pointer(m_numbers) : 0);
        else
            code.Op(c.between, {c.betweenVariable});
        code.Op(asBC_FREE, {4}, Pointer(type));
        // The instruction between is number 5 and the free number 6. The jump, number 7, thus goes
        // back to a point behind the copy, number 3, and reaches the free without passing the
        // copy.
        if (c.jumpIntoStretch)
            code.JumpTo(5);
        EXPECT_FALSE(CopyElided(code)) << c.what;
    }
}
