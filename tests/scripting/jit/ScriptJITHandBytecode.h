#pragma once

#include "scripting/jit/ScriptJITBytecode.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace ScriptJITTesting {

using namespace AngelScript;

// Bytecode written by hand, for the shapes the script compiler rarely or never makes.
class CBytecode {
public:
    CBytecode& Op(asEBCInstr op, std::initializer_list<short> words = {}, std::uint64_t argument = 0)
    {
        const std::size_t at = m_code.size();
        m_positions.push_back(static_cast<unsigned>(at));
        m_code.resize(at + asBCTypeSize[asBCInfo[op].type], 0);
        auto* bytes = reinterpret_cast<asBYTE*>(&m_code[at]);
        bytes[0] = static_cast<asBYTE>(op);
        auto* shorts = reinterpret_cast<short*>(&m_code[at]);
        int index = 1;
        for (short word : words)
            shorts[index++] = word;
        // Words fill the rest of the first double word, then the second; the argument follows them.
        const unsigned firstDword = words.size() <= 1 ? 1 : 2;
        if (m_code.size() - at > firstDword) {
            const unsigned dwords = static_cast<unsigned>(m_code.size() - at) - firstDword;
            std::memcpy(&m_code[at + firstDword], &argument, dwords * sizeof(asDWORD));
        }
        Resolve();
        return *this;
    }
    // A jump (op) to the instruction with index target, which may come later.
    CBytecode& JumpTo(std::size_t target, asEBCInstr op = asBC_JMP)
    {
        Op(op);
        const std::size_t at = m_positions.back();
        m_jumps.push_back({at, target});
        Resolve();
        return *this;
    }
    const asDWORD* Code() const { return m_code.data(); }
    asUINT Length() const { return static_cast<asUINT>(m_code.size()); }
    const std::vector<unsigned>& Positions() const { return m_positions; }

private:
    struct SJump {
        std::size_t at;
        std::size_t target;
    };
    // Jumps to instructions not written yet are resolved when they are.
    void Resolve()
    {
        for (const SJump& jump : m_jumps) {
            const std::size_t position = jump.target < m_positions.size() ? m_positions[jump.target] : m_code.size();
            m_code[jump.at + 1] = static_cast<asDWORD>(static_cast<int>(position) - static_cast<int>(jump.at) - 2);
        }
    }

    std::vector<asDWORD> m_code;
    std::vector<unsigned> m_positions;
    std::vector<SJump> m_jumps;
};

} // namespace ScriptJITTesting
