#pragma once

// Translates one function's bytecode into x86-64 code with Xbyak. The code keeps the virtual
// machine's variables where the machine keeps them (in its stack frame), so that at any instruction
// control can pass to the machine and back. The object owns the code it made.

#include "scripting/jit/ScriptJITBytecode.h"

#include <angelscript.h>

#include <xbyak/xbyak.h>

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

namespace Corvel::AngelScriptEngine {

class CFunctionTranslator final : public Xbyak::CodeGenerator {
public:
    // countdown: the loop-step counter of the compiler, shared by its functions (see the suspend
    // instruction). allocator: where the code is assembled (Xbyak's executable mapping when null).
    CFunctionTranslator(AngelScript::asIScriptEngine* engine, AngelScript::asDWORD* code, AngelScript::asUINT length,
                        int* countdown, Xbyak::Allocator* allocator = nullptr);

    // Emits the function; false when the bytecode is not understood. Xbyak throws Xbyak::Error for
    // an instruction it cannot encode.
    bool Emit();
    // Makes the code executable and points each live JIT entry of the bytecode at its code.
    AngelScript::asJITFunction Finish();

    unsigned Translated() const { return m_translated; }
    unsigned HandedBack() const { return m_handedBack; }

private:
    struct SInstruction {
        unsigned position = 0;
        Xbyak::Label label;
        bool translated = false;
        // A handle copy the global it copies makes needless, or the free of its temporary (see
        // ScriptJITHandleElision.h).
        bool elided = false;
        bool jumpTarget = false;
        // A JIT entry's stub, when the machine must not enter at the label itself.
        const Xbyak::Label* entryStub = nullptr;
    };
    struct SCachedVariable {
        int slot;
        int xmm;
        // The register holds a value the frame does not have yet (see ScriptJITRegisterCache.cpp).
        bool dirty = false;
    };
    // Where the machine enters at a JIT entry whose code expects frame variables in registers: they
    // are loaded from the frame first.
    struct SEntryStub {
        Xbyak::Label label;
        unsigned instruction;
        std::vector<SCachedVariable> cached;
    };
    // What the machine must find on its stack when a fault path hands an instruction back.
    enum class EFaultPath {
        Plain,
        // An element access compiled as one piece: its index (esi) and array (rdi) pushed first.
        ElementPushed,
        // A loop step whose countdown ran out: the machine's suspend instruction runs if anybody
        // watches the context, else compiled code goes on at resume.
        Suspend,
    };
    struct SFaultPath {
        Xbyak::Label label;
        Xbyak::Label resume;
        const AngelScript::asDWORD* at;
        EFaultPath kind;
        // Registers whose values the frame must receive before the machine takes over.
        std::vector<SCachedVariable> pending;
    };

    static const Xbyak::Reg64 kRegisters;
    static const Xbyak::Reg64 kFrame;
    static const Xbyak::Reg64 kStack;
    static const Xbyak::Reg64 kValue;
    static const Xbyak::Reg32 kCountdown;
    static const Xbyak::Reg32 kPinned;

    bool Translate(unsigned index);
    // Instructions from index compiled as one element access; 0 when they are not one.
    unsigned TranslateElementAccess(unsigned index);
    // The integer variable kept in kPinned (ScriptJITPinnedCounter.cpp).
    void ChoosePinnedVariable();
    bool HasPinned() const;
    bool IsPinned(const AngelScript::asDWORD* bc, int argument) const;
    // An instruction on the pinned variable; false when it does not name it.
    bool TranslatePinned(const AngelScript::asDWORD* bc);
    // A comparison and its conditional jump compiled as one; 0 when they are not one.
    unsigned TranslateCompareAndBranch(unsigned index);
    bool TranslateArithmetic(const AngelScript::asDWORD* bc);
    void HandBack(const AngelScript::asDWORD* at);
    // A label to jump to where the instruction at must go to the machine; its code is emitted after the
    // function's body, so that the path without faults runs straight through.
    const Xbyak::Label& FaultPath(const AngelScript::asDWORD* at, EFaultPath kind = EFaultPath::Plain);
    SFaultPath& AddFaultPath(const AngelScript::asDWORD* at, EFaultPath kind);
    void EmitFaultPaths();
    void EmitEntryStubs();
    // Whether op may change the value register (unknown instructions may).
    static bool WritesValueRegister(AngelScript::asEBCInstr op);
    // Jumps when the last ucomisd/ucomiss found its operands equal (not when unordered).
    void JumpIfZero(const Xbyak::Label& to);
    const Xbyak::Label* LabelAt(const AngelScript::asDWORD* instruction, int relativeDwords) const;

    Xbyak::Address Sized(std::uint32_t size, const Xbyak::RegExp& at);
    Xbyak::Address Var(const AngelScript::asDWORD* bc, int index, std::uint32_t size);
    void SetValueLow(const Xbyak::Reg64& zeroExtended);
    Xbyak::Address StackAt(int dwords, std::uint32_t size);
    void StoreComparison(bool isSigned);
    void StoreFloatComparison();
    template <typename SetCondition>
    void StoreTest(SetCondition set);
    // The register copies of frame variables (ScriptJITRegisterCache.cpp).
    void ForgetCache();
    void ForgetSlot(int slot);
    int CachedRegister(int slot) const;
    void Remember(int slot, const Xbyak::Xmm& value);
    int NextCacheRegister() const;
    void Claim(int slot, int xmm, bool dirty = true);
    void LoadDouble(const Xbyak::Xmm& to, const AngelScript::asDWORD* bc, int argument);
    // use(operand): the double variable argument of bc, from its register copy or from the frame.
    template <typename Use>
    void WithDouble(const AngelScript::asDWORD* bc, int argument, Use use)
    {
        const int cached = CachedRegister(WordArg(bc, argument));
        if (cached >= 0)
            use(Xbyak::Xmm(cached));
        else
            use(Var(bc, argument, 8));
    }
    bool KeepsCache(const AngelScript::asDWORD* bc) const;
    // Stores of register values the frame lacks: all of them, those that share a byte with slot,
    // those next to it, those in register xmm; before an instruction, what it needs in the frame.
    void StoreDirty();
    void StoreDirtyOverlapping(int slot, bool includingSlot = true);
    void StoreDirtyIn(int xmm);
    void EmitStores(const std::vector<SCachedVariable>& variables);
    std::vector<SCachedVariable> DirtyVariables() const;
    // Eight-byte constants read relative to the code, placed after it.
    const Xbyak::Label& ConstantLabel(std::uint64_t value);
    void EmitConstants();
    void PrepareFrame(unsigned index);
    void BeforeInstruction(unsigned index);
    void AfterInstruction(unsigned index, bool translatedWithCache);
    bool TranslateWithCache(const AngelScript::asDWORD* bc);

    void SyncRegisters(const AngelScript::asDWORD* at);
    void CallAbsolute(const void* function);

    AngelScript::asIScriptEngine* m_engine;
    AngelScript::asDWORD* m_code;
    AngelScript::asUINT m_length;
    int* m_countdown;
    std::vector<SInstruction> m_instructions;
    std::vector<int> m_indexOfPosition;
    // Per instruction: whether the value register's low double word may be read after it.
    std::vector<bool> m_valueLiveAfter;
    Xbyak::Label m_exit;
    // A list: labels in use never move.
    std::list<SFaultPath> m_faultPaths;
    std::list<SEntryStub> m_entryStubs;
    std::list<std::pair<std::uint64_t, Xbyak::Label>> m_constants;
    // The value register holds the address of an array element or a global, never of a frame
    // variable: a write through it leaves the register copies of frame variables true. As it stands
    // before the instruction being translated, and after it.
    bool m_valueOutsideFrameBefore = false;
    bool m_valueOutsideFrame = false;
    std::vector<SCachedVariable> m_cached;
    int m_pinnedSlot = 0;
    int m_nextCacheRegister = 0;
    unsigned m_translated = 0;
    unsigned m_handedBack = 0;
};

} // namespace Corvel::AngelScriptEngine
