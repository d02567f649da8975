#pragma once

// Translates one function's bytecode into x86-64 code with Xbyak. The code keeps the virtual
// machine's variables where the machine keeps them (in its stack frame), so that at any instruction
// control can pass to the machine and back. The object owns the code it made.

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITFrameLiveness.h"

#include <angelscript.h>

#include <xbyak/xbyak.h>

#include <cstdint>
#include <list>
#include <memory>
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

    // Tests turn the processor's three-operand arithmetic off to prove the code made without it.
    static void UseThreeOperandForms(bool use) { s_threeOperandForms = use; }

    unsigned Translated() const { return m_translated; }
    unsigned HandedBack() const { return m_handedBack; }
    // Arrays kept in registers over loops, once per loop.
    unsigned HeldArrays() const;
    // Accesses of held arrays that check no index: an access before them checked the same.
    unsigned ChecksLeftOut() const;
    // Double variables kept in registers across loops' back-edges, once per loop.
    unsigned ResidentDoubles() const;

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
        // Kept in its own register for the whole loop (ScriptJITResidentDoubles.cpp): always taken as
        // dirty, stored only where control leaves the loop or compiled code.
        bool resident = false;
        // A global double the loop cannot change, read once where control enters it and never stored;
        // slot is then a number no instruction names.
        const void* global = nullptr;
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
    // Element stores of arrays held across loops (ScriptJITArrayRegisters.cpp): caller-saved, so no
    // code that makes a call may run while they are held.
    static const int kFirstArrayRegister;
    static const int kArrayRegisters;

    bool Translate(unsigned index);
    // The index of the instruction jump instruction index goes to; -1 for no jump or a place outside.
    int JumpTargetOf(unsigned index) const;
    // A loop: a back-edge's target (first) to the back-edge (last), in instruction indexes.
    struct SLoop {
        unsigned first;
        unsigned last;
    };
    std::vector<SLoop> FindLoops() const;
    // How much an instruction k of loop counts against the loop's others (loops: all of the function's).
    static long NestingWeight(const std::vector<SLoop>& loops, const SLoop& loop, unsigned k);
    // An array element as the script compiler takes it (ScriptJITElementAccess.cpp).
    struct SElementAccess {
        const AngelScript::asDWORD* pushIndex = nullptr;
        const AngelScript::asDWORD* pushArray = nullptr;
        const AngelScript::asDWORD* check = nullptr;
        const AngelScript::asDWORD* copy = nullptr;
        const AngelScript::asDWORD* call = nullptr;
        int elementSize = 0;
        bool elementIsPointer = false;
        int buffer = 0;
        int bufferCount = 0;
        int bufferData = 0;
        unsigned length = 0; // instructions
    };
    // The instructions from index as one element access; false when they are not one.
    bool MatchElementAccess(unsigned index, SElementAccess& access) const;
    // Instructions from index compiled as one element access; 0 when they are not one.
    unsigned TranslateElementAccess(unsigned index);
    // The access from the array's handle in memory; rax holds the element's address afterwards.
    void EmitElementAccessFromMemory(const SElementAccess& access, bool checkCopy);
    // Where the instruction that reads or writes through the value register finds its address: that of
    // the element a held array's access left pending instead of putting it there, else kValue.
    Xbyak::RegExp ValueAddress();
    // Before instruction index: a pending element address its reader took, or whose reader is past, ends.
    void SettleElementAddress(unsigned index);
    struct SPendingElement {
        bool pending = false;
        bool taken = false;
        unsigned reader = 0;
        Xbyak::RegExp address;
    };
    SPendingElement m_element;
    // Arrays whose element stores stay in registers over loops that cannot change them
    // (ScriptJITArrayRegisters.cpp).
    struct SArrayRegisters;
    void FindArrayRegions();
    bool ValueOutsideFrameAfter(const AngelScript::asDWORD* bc, bool before) const;
    // Where control falls into a loop that holds arrays, they are loaded first.
    void EnterArrayRegion(unsigned index);
    // A JIT entry inside such a loop gets a stub that loads them.
    void AddArrayEntryStub(unsigned index);
    void LoadArrayRegisters(unsigned index, bool enteredByMachine);
    // The stubs of the JIT entries from first to before last load the index variable at slot into esi.
    void ReloadIndexAtEntries(unsigned first, unsigned last, int slot);
    // Whether bc is the copy into a temporary left out, or its free, where the temporary is known to
    // hold nothing: inside such a loop, whose entries check that it does.
    bool TemporaryKnownNull(const AngelScript::asDWORD* bc) const;
    // The register that holds the element store of the array access pushes at index; -1 when none.
    int HeldArrayRegister(unsigned index, const AngelScript::asDWORD* pushArray) const;
    // Which accesses of held arrays repeat the array and index of one checked before them on a way that
    // nothing can enter or change the index on; whether the access at index is one, its code so far
    // compiled without a hand-back (counted: see ChecksLeftOut).
    void FindRepeatedChecks();
    bool LeaveOutCheck(unsigned index);
    // Out of line: a held array's access that the register cannot serve, and the jumps into a loop
    // from outside it, which load the registers first.
    struct SSlowAccess {
        Xbyak::Label label;
        Xbyak::Label back;
        SElementAccess access;
        // The register copies where the access branched off: its fault paths store what was pending.
        std::vector<SCachedVariable> cached;
    };
    SSlowAccess& AddSlowAccess(const SElementAccess& access);
    const Xbyak::Label* ArrayLandingPad(const AngelScript::asDWORD* jump, unsigned target) const;
    void EmitArrayPaths();
    // The integer variable kept in kPinned (ScriptJITPinnedCounter.cpp).
    void ChoosePinnedVariable();
    bool HasPinned() const;
    bool IsPinned(const AngelScript::asDWORD* bc, int argument) const;
    // The pinned variable's frame copy from its register, where the machine may look (no-op without one).
    void StorePinned();
    // An instruction on the pinned variable; false when it does not name it.
    bool TranslatePinned(const AngelScript::asDWORD* bc);
    // Double variables kept in fixed registers across a loop's back-edges (ScriptJITResidentDoubles.cpp).
    struct SResidentRegions;
    void FindResidentRegions();
    // Before instruction index's label: where control falls out of a loop its residents are stored,
    // where it falls into one they are loaded.
    void LeaveResidentRegion(unsigned index);
    void EnterResidentRegion(unsigned index);
    // The way a jump takes when it leaves or enters such a loop: it stores and loads the residents.
    const Xbyak::Label* ResidentPad(const AngelScript::asDWORD* jump, unsigned target) const;
    void EmitResidentPads();
    // Where control goes to the machine from inside such a loop (the pinned counter included).
    void StoreResidents();
    // Where control falls out of such a loop to instruction index: only what it may still read.
    void StoreResidentsLiveAt(unsigned index);
    bool CarriedAcrossJoin(const SLoop& loop, int slot) const;
    const AngelScript::asDWORD* ValueRegisterSetter(const SLoop& loop, unsigned k) const;
    bool ObjectUnchanged(const SLoop& loop) const;
    // Whether instruction index lies in a loop that checks the frame's object where control enters it.
    bool ObjectKnown(unsigned index) const;
    void CheckObjectOnEntry(const AngelScript::asDWORD* at);
    // The global doubles a loop reads and cannot change, the most read first.
    std::vector<std::uint64_t> UnchangedGlobals(const SLoop& loop, const std::vector<SLoop>& loops) const;
    bool InResidentRegion(const AngelScript::asDWORD* bc) const;
    // A write of a resident variable, into its register; false when bc writes none.
    bool TranslateResidentWrite(const AngelScript::asDWORD* bc);
    // A read of a global kept in a register for the loop (its address loaded, then read); 0 when not one.
    unsigned TranslateHeldGlobalRead(unsigned index);
    unsigned TranslateIntoResident(unsigned index);
    void LoadResident(const SCachedVariable& variable);
    // A comparison and its conditional jump compiled as one; 0 when they are not one.
    unsigned TranslateCompareAndBranch(unsigned index);
    bool FusesCompareAndBranch(unsigned index) const;
    bool ReadOnlyForComparison(unsigned index) const;
    unsigned TranslateMemberRead(unsigned index);
    bool JustReadInto(unsigned index, int slot) const;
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
    static bool HasThreeOperandForms();
    void TwoOperand(const AngelScript::asDWORD* bc, const Xbyak::Xmm& result);
    void DivideIntoXmm0(const AngelScript::asDWORD* bc);
    void ThreeOperand(AngelScript::asEBCInstr op, const Xbyak::Xmm& result, const Xbyak::Xmm& a,
                      const Xbyak::Operand& b);
    // Stores of register values the frame lacks: all of them, those that share a byte with slot,
    // those next to it, those in register xmm; before an instruction, what it needs in the frame.
    void StoreDirty();
    // Where control goes to instruction index (a jump, a jump target): only what it may still read.
    void StoreDirtyLiveAt(unsigned index);
    bool LiveAt(unsigned index, int slot, unsigned size) const;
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
    // Per instruction: the instruction its jump lands on (see JumpTargets).
    std::vector<int> m_jumpTargets;
    CFrameLiveness m_liveness;
    // The instruction being translated (the first of those translated as one).
    unsigned m_current = 0;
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
    std::shared_ptr<SArrayRegisters> m_arrays;
    std::shared_ptr<SResidentRegions> m_residents;
    int m_pinnedSlot = 0;
    int m_nextCacheRegister = 0;
    // The member read just compiled left its four bytes where rax points, for the comparison after it.
    bool m_memberRead = false;
    unsigned m_translated = 0;
    unsigned m_handedBack = 0;
    static inline bool s_threeOperandForms = true;
};

} // namespace Corvel::AngelScriptEngine
