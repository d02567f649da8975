#pragma once

// Reading AngelScript bytecode: instruction sizes and arguments as the virtual machine lays them out.

#include <angelscript.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Corvel::AngelScriptEngine {

inline constexpr unsigned kJitEntrySize = 1 + AS_PTR_SIZE;

inline AngelScript::asEBCInstr OpOf(const AngelScript::asDWORD* instruction)
{
    return static_cast<AngelScript::asEBCInstr>(*reinterpret_cast<const AngelScript::asBYTE*>(instruction));
}

// Size in double words; 0 for an instruction the library never writes into finished bytecode.
inline unsigned SizeOf(const AngelScript::asDWORD* instruction)
{
    return AngelScript::asBCTypeSize[AngelScript::asBCInfo[OpOf(instruction)].type];
}

// Arguments of an instruction: 16-bit words after the opcode byte's word, or double words.
inline short WordArg(const AngelScript::asDWORD* bc, int index)
{
    return reinterpret_cast<const short*>(bc)[1 + index];
}

inline AngelScript::asDWORD DwordArg(const AngelScript::asDWORD* bc, int dword = 1)
{
    return bc[dword];
}

inline std::uint64_t QwordArg(const AngelScript::asDWORD* bc, int dword = 1)
{
    std::uint64_t value;
    std::memcpy(&value, bc + dword, sizeof value);
    return value;
}

// The jumps whose destination is an argument (2 + it, in double words from the jump).
inline bool IsJump(AngelScript::asEBCInstr op)
{
    switch (op) {
    case AngelScript::asBC_JMP:
    case AngelScript::asBC_JZ:
    case AngelScript::asBC_JNZ:
    case AngelScript::asBC_JS:
    case AngelScript::asBC_JNS:
    case AngelScript::asBC_JP:
    case AngelScript::asBC_JNP:
    case AngelScript::asBC_JLowZ:
    case AngelScript::asBC_JLowNZ:
        return true;
    default:
        return false;
    }
}

// The instructions that write through the value register (which may hold the address of a frame
// variable, an array element or a global).
inline bool WritesThroughValueRegister(AngelScript::asEBCInstr op)
{
    using namespace AngelScript;
    switch (op) {
    case asBC_WRTV1:
    case asBC_WRTV2:
    case asBC_WRTV4:
    case asBC_WRTV8:
    case asBC_INCi8:
    case asBC_DECi8:
    case asBC_INCi16:
    case asBC_DECi16:
    case asBC_INCi:
    case asBC_DECi:
    case asBC_INCi64:
    case asBC_DECi64:
    case asBC_INCd:
    case asBC_DECd:
    case asBC_INCf:
    case asBC_DECf:
        return true;
    default:
        return false;
    }
}

// The instructions on eight-byte frame variables that compiled code keeps in xmm registers.
inline bool KeepsDoubleInRegister(AngelScript::asEBCInstr op)
{
    using namespace AngelScript;
    switch (op) {
    case asBC_ADDd:
    case asBC_SUBd:
    case asBC_MULd:
    case asBC_DIVd:
    case asBC_CMPd:
    case asBC_CpyVtoV8:
    case asBC_SetV8:
    case asBC_PshV8:
    case asBC_RDR8:
    case asBC_WRTV8:
        return true;
    default:
        return false;
    }
}

// How many of the leading word arguments of an instruction name frame variables.
inline int VariableArguments(const AngelScript::asDWORD* bc)
{
    using namespace AngelScript;
    switch (asBCInfo[OpOf(bc)].type) {
    case asBCTYPE_wW_ARG:
    case asBCTYPE_rW_DW_ARG:
    case asBCTYPE_wW_QW_ARG:
    case asBCTYPE_rW_ARG:
    case asBCTYPE_wW_DW_ARG:
    case asBCTYPE_wW_W_ARG:
    case asBCTYPE_rW_QW_ARG:
    case asBCTYPE_rW_W_DW_ARG:
    case asBCTYPE_rW_DW_DW_ARG:
        return 1;
    case asBCTYPE_wW_rW_ARG:
    case asBCTYPE_wW_rW_DW_ARG:
    case asBCTYPE_rW_rW_ARG:
        return 2;
    case asBCTYPE_wW_rW_rW_ARG:
        return 3;
    default:
        return 0;
    }
}

// The variables an instruction names, also the one of an instruction that takes a pointer besides
// (which VariableArguments leaves out).
inline int NamedVariables(const AngelScript::asDWORD* bc)
{
    using namespace AngelScript;
    const asEBCType type = asBCInfo[OpOf(bc)].type;
    return type == asBCTYPE_wW_PTR_ARG || type == asBCTYPE_rW_PTR_ARG ? 1 : VariableArguments(bc);
}

// Marks an immediate operand of generated code where it helps the reader.
template <typename T>
constexpr T imm(T value)
{
    return value;
}

inline void SetJitEntryArgument(AngelScript::asDWORD* instruction, AngelScript::asPWORD argument)
{
    std::memcpy(instruction + 1, &argument, sizeof argument);
}

// For each instruction at positions (double words into code, length in all): the index of the
// instruction its jump lands on, -1 where it does not jump, -2 where it lands on no instruction.
inline std::vector<int> JumpTargets(const AngelScript::asDWORD* code, AngelScript::asUINT length,
                                    const std::vector<unsigned>& positions)
{
    std::vector<int> indexOfPosition(length, -1);
    for (std::size_t i = 0; i < positions.size(); ++i)
        indexOfPosition[positions[i]] = static_cast<int>(i);
    std::vector<int> targets(positions.size(), -1);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const AngelScript::asDWORD* bc = code + positions[i];
        if (!IsJump(OpOf(bc)))
            continue;
        const long destination = static_cast<long>(positions[i]) + 2 + static_cast<int>(DwordArg(bc));
        const bool inside = destination >= 0 && destination < static_cast<long>(length) &&
                            indexOfPosition[static_cast<std::size_t>(destination)] >= 0;
        targets[i] = inside ? indexOfPosition[static_cast<std::size_t>(destination)] : -2;
    }
    return targets;
}

// Calls visit(instruction) for each instruction of code (length double words); stops early, false,
// at a malformed instruction.
template <typename Visit>
bool ForEachInstruction(AngelScript::asDWORD* code, AngelScript::asUINT length, Visit&& visit)
{
    AngelScript::asUINT position = 0;
    while (position < length) {
        const unsigned size = SizeOf(code + position);
        if (size == 0 || position + size > length)
            return false;
        visit(code + position);
        position += size;
    }
    return true;
}

} // namespace Corvel::AngelScriptEngine
