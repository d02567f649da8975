/*
 * Supplies the two kinds of memory a compile uses: heap buffers in which a function is assembled,
 * and executable blocks into which the finished bytes are copied. Scratch buffers move between a
 * lent list and a single kept slot. Code space is cut from the last block by advancing its fill
 * mark, and a count of live functions per block decides when the block can be emptied or unmapped.
 */
#include "scripting/jit/ScriptJITCodeArena.h"

#include "scripting/compile/ScriptCompileCeiling.h"

#include <algorithm>
#include <cstdlib>

namespace Corvel::AngelScriptEngine {

CScriptJITScratchAllocator::~CScriptJITScratchAllocator()
{
    std::free(m_kept.memory);
    for (const SBuffer& buffer : m_lent)
        std::free(buffer.memory);
}

std::uint8_t* CScriptJITScratchAllocator::alloc(std::size_t size)
{
    // A reused buffer keeps its real size, not the requested one, so the comparison in free stays
    // right. Clearing m_kept leaves each buffer with one owner.
    SBuffer buffer;
    if (m_kept.memory && m_kept.size >= size) {
        buffer = m_kept;
        m_kept = {};
    } else {
        // malloc(0) may return null, which would read as a failure here.
        buffer.size = std::max<std::size_t>(size, 1);
        buffer.memory = static_cast<std::uint8_t*>(std::malloc(buffer.size));
        if (!buffer.memory)
            return nullptr;
        NoteCompileMemory(buffer.size);
    }
    m_lent.push_back(buffer);
    return buffer.memory;
}

void CScriptJITScratchAllocator::free(std::uint8_t* memory)
{
    const auto lent = std::find_if(m_lent.begin(), m_lent.end(),
                                   [memory](const SBuffer& buffer) { return buffer.memory == memory; });
    if (lent == m_lent.end())
        return;
    SBuffer buffer = *lent;
    m_lent.erase(lent);
    // The larger buffer survives: with 4096 kept and 8192 returned, the swap keeps 8192 and the
    // 4096 is freed below.
    if (buffer.size > m_kept.size)
        std::swap(m_kept, buffer);
    std::free(buffer.memory);
}

CScriptJITCodeArena::CScriptJITCodeArena(std::size_t blockBytes) : m_blockBytes(blockBytes)
{
}

CScriptJITCodeArena::~CScriptJITCodeArena()
{
    for (const SBlock& block : m_blocks)
        Unmap(block);
}

std::uint8_t* CScriptJITCodeArena::Reserve(std::size_t size)
{
    // Rounds up to a multiple of 16 (1 gives 16, 17 gives 32); the mask needs kAlignment to be a
    // power of two.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < rounded) {
        if (!OpenBlock(rounded))
            return nullptr;
    }
    // Taken only now, since OpenBlock may reallocate m_blocks.
    SBlock& block = m_blocks.back();
    std::uint8_t* code = block.memory + block.used;
    block.used += rounded;
    ++block.liveFunctions;
    return code;
}

void CScriptJITCodeArena::Release(const void* code)
{
    const auto* byte = static_cast<const std::uint8_t*>(code);
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        SBlock& block = m_blocks[i];
        if (byte < block.memory || byte >= block.memory + block.used)
            continue;
        if (block.liveFunctions > 0 && --block.liveFunctions == 0) {
            if (i + 1 == m_blocks.size()) {
                // The block being filled starts again from its beginning.
                block.used = 0;
            } else {
                Unmap(block);
                // The erase invalidates block, so the loop must not go on.
                m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        return;
    }
}

bool CScriptJITCodeArena::OpenBlock(std::size_t atLeast)
{
    SBlock block;
    block.size = std::max(m_blockBytes, atLeast);
    try {
        block.memory = m_memory.alloc(block.size);
    } catch (const Xbyak::Error&) {
        return false;
    }
    // One change of protection per block: writable and executable while it is filled (its first
    // functions may run before it is full), read-only once it is.
    if (!block.memory || !Xbyak::CodeArray::protect(block.memory, block.size, Xbyak::CodeArray::PROTECT_RWE)) {
        if (block.memory)
            Unmap(block);
        return false;
    }
    // The old block is touched only once the new one is ready, so a failure leaves the arena as it
    // was. An empty last block can still be too small, as 64 KiB is for a 100000-byte function.
    if (!m_blocks.empty()) {
        SBlock& full = m_blocks.back();
        if (full.liveFunctions == 0) {
            Unmap(full);
            m_blocks.pop_back();
        } else {
            Xbyak::CodeArray::protect(full.memory, full.size, Xbyak::CodeArray::PROTECT_RE);
        }
    }
    m_blocks.push_back(block);
    NoteCompileMemory(block.size);
    return true;
}

void CScriptJITCodeArena::Unmap(const SBlock& block)
{
    // The destructor calls this too, and an exception escaping there would end the process.
    try {
        m_memory.free(block.memory);
    } catch (const Xbyak::Error&) {
        // The mapping is the allocator's own: it cannot be unknown to it.
    }
}

} // namespace Corvel::AngelScriptEngine
