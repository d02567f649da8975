#pragma once

// Where a compiler's machine code lives. Functions are assembled in ordinary heap memory and copied
// here, side by side in large blocks: a function costs no mapping, protection change or unmapping
// of its own, system calls whose shootdown of other processors' address caches made loading a
// script with many small functions slow on a busy machine. Only the block being filled is writable;
// a full one becomes read-only, and a block goes back to the system when its last function is
// released.

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel::AngelScriptEngine {

// Heap memory for assembling a function: never made executable (the code runs from the arena). The
// largest buffer given back is kept for the next function, so that a load of many functions does
// not take and touch fresh memory for each.
class CScriptJITScratchAllocator final : public Xbyak::Allocator {
public:
    CScriptJITScratchAllocator() = default;
    ~CScriptJITScratchAllocator() override;
    CScriptJITScratchAllocator(const CScriptJITScratchAllocator&) = delete;
    CScriptJITScratchAllocator& operator=(const CScriptJITScratchAllocator&) = delete;

    std::uint8_t* alloc(std::size_t size) override;
    void free(std::uint8_t* memory) override;
    bool useProtect() const override { return false; }

private:
    struct SBuffer {
        std::uint8_t* memory = nullptr;
        std::size_t size = 0;
    };
    SBuffer m_kept;
    std::vector<SBuffer> m_lent;
};

class CScriptJITCodeArena final {
public:
    // blockBytes: the size of a block (a function larger than it gets a block of its own size).
    explicit CScriptJITCodeArena(std::size_t blockBytes = kDefaultBlockBytes);
    ~CScriptJITCodeArena();
    CScriptJITCodeArena(const CScriptJITCodeArena&) = delete;
    CScriptJITCodeArena& operator=(const CScriptJITCodeArena&) = delete;

    // Room for size bytes of code, executable and writable until the next Reserve; null when the
    // system gives no memory.
    std::uint8_t* Reserve(std::size_t size);
    // Gives back code Reserve placed (its first byte), once.
    void Release(const void* code);

    // Blocks mapped now.
    std::size_t Blocks() const { return m_blocks.size(); }

    static constexpr std::size_t kDefaultBlockBytes = 64 * 1024;
    static constexpr std::size_t kAlignment = 16;

private:
    struct SBlock {
        std::uint8_t* memory = nullptr;
        std::size_t size = 0;
        std::size_t used = 0;
        unsigned liveFunctions = 0;
    };

    bool OpenBlock(std::size_t atLeast);
    void Unmap(const SBlock& block);

    std::size_t m_blockBytes;
    Xbyak::MmapAllocator m_memory;
    std::vector<SBlock> m_blocks; // the last one is being filled
};

} // namespace Corvel::AngelScriptEngine
