#pragma once

// Which frame variables a function may still read. Compiled code keeps values in registers and stores
// them to the frame only where something may look there; a value no later instruction can read need not
// be stored at all. The answer is exact only for variables that nothing but plain value instructions name
// (no address taken, no pointer kept in them): every other variable counts as live everywhere.
//
// A catch block is entered only by an exception, so the bytecode shows no way into it, and it may read a
// variable the normal flow never reads again. Its code is the only code no instruction leads to, so a
// function with code that cannot be reached is not analysed: everything in it counts as live. So is a
// function with a jump table.

#include <angelscript.h>

#include <cstdint>
#include <vector>

namespace Corvel::AngelScriptEngine {

class CFrameLiveness {
public:
    CFrameLiveness() = default;
    // positions: the instructions of code (double words into it, in order).
    CFrameLiveness(const AngelScript::asDWORD* code, AngelScript::asUINT length, const std::vector<unsigned>& positions);

    // Whether the function was analysed (else every variable counts as live).
    bool Known() const { return m_known; }
    // Whether an instruction reached from instruction index (itself included) may read any byte of the
    // variable of size bytes (4 or 8) at slot before all of them are written again.
    bool LiveBefore(unsigned index, int slot, unsigned size) const;

private:
    bool DwordLive(unsigned index, int dword) const;

    bool m_known = false;
    // Double words of the frame are numbered by slot: slot s is the word at frame - 4 s, and an eight-byte
    // variable at slot s spans words s and s - 1.
    int m_firstDword = 0;
    unsigned m_words = 0;
    std::vector<std::uint64_t> m_live; // per instruction, m_words 64-bit words of bits
    std::vector<bool> m_alwaysLive;     // per double word, from m_firstDword
};

} // namespace Corvel::AngelScriptEngine
