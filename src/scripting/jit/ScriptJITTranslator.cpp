/*
 * Turns one function's bytecode into x86-64 code that the script machine enters at its JIT entries
 * and leaves through one common exit. Emit first gathers facts about the whole function
 * (positions, jump targets, liveness, regions), then walks the instructions in order, trying fused
 * and register-cached forms before the plain ones of Translate. An instruction that none of them
 * takes becomes a jump to the exit with its address in rax, and the machine runs it. Fault paths
 * and entry stubs noted during the walk are emitted after it. Finish must follow Emit, since only
 * then are the entry addresses final.
 */
#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITHandleElision.h"
#include "scripting/jit/ScriptJITNatives.h"
#include "scripting/jit/ScriptJITValueLiveness.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

// Loop steps between two passes through the machine's own suspend instruction, where the engine's
// line callback checks aborts, deadlines and the memory bound. A pass costs about as much as a few
// dozen compiled steps: at 64 steps a tight loop lost 5 to 7 % to them. Still prompt: an abort is
// seen within microseconds, and the clock, read every few hundred passes, within milliseconds.
constexpr int kStepsPerHandBack = 256;

// Byte offsets into the structure the JIT function receives in rdi. Generated code adds them to
// kRegisters, so they follow the layout in the engine headers this is built with.
constexpr int kProgramPointer = offsetof(asSVMRegisters, programPointer);
constexpr int kFramePointer = offsetof(asSVMRegisters, stackFramePointer);
constexpr int kStackPointer = offsetof(asSVMRegisters, stackPointer);
constexpr int kValueRegister = offsetof(asSVMRegisters, valueRegister);
constexpr int kObjectRegister = offsetof(asSVMRegisters, objectRegister);
constexpr int kObjectType = offsetof(asSVMRegisters, objectType);
constexpr int kDoProcessSuspend = offsetof(asSVMRegisters, doProcessSuspend);

// Handle copies and releases of reference types, as the machine makes them (the release of the
// old object first); the engine calls the type's own behaviours.
void CopyHandle(asIScriptEngine* engine, asITypeInfo* type, void** destination, void* source)
{
    // Types flagged asOBJ_NOCOUNT have no count to keep, so for them only the pointer is copied.
    // Null is valid on both sides: an empty destination has nothing to release, and a null source
    // just empties it.
    if (!(type->GetFlags() & asOBJ_NOCOUNT)) {
        if (*destination)
            engine->ReleaseScriptObject(*destination, type);
        if (source)
            engine->AddRefScriptObject(source, type);
    }
    *destination = source;
}

// The variable is set to null after the release, so a second free of the same slot finds nothing
// to do.
void FreeHandle(asIScriptEngine* engine, asITypeInfo* type, void** variable)
{
    if (*variable)
        engine->ReleaseScriptObject(*variable, type);
    *variable = nullptr;
}

// Handles of these types are copied and released by compiled code; others go to the machine.
bool IsCountedReferenceType(const asDWORD* bc)
{
    auto* type = reinterpret_cast<asITypeInfo*>(static_cast<asPWORD>(QwordArg(bc)));
    // A null type, a value type or a function handle gives false. Translate then emits nothing for
    // the instruction and the machine runs it.
    return type && (type->GetFlags() & asOBJ_REF) && !(type->GetFlags() & asOBJ_FUNCDEF);
}

} // namespace

// Machine registers of the generated code: the machine's registers structure, its frame and
// stack pointers and its value register stay in callee-saved registers across the calls compiled
// code makes; the value register goes back to the structure whenever the machine may look.
const Xbyak::Reg64 CFunctionTranslator::kRegisters = Xbyak::util::rbx;
const Xbyak::Reg64 CFunctionTranslator::kFrame = Xbyak::util::r12;
const Xbyak::Reg64 CFunctionTranslator::kStack = Xbyak::util::r13;
const Xbyak::Reg64 CFunctionTranslator::kValue = Xbyak::util::r14;
// The loop steps left before the next pass through the machine, taken from the compiler's counter at
// entry and given back at exit.
const Xbyak::Reg32 CFunctionTranslator::kCountdown = Xbyak::util::r15d;

// Size 0 falls to the default, an address without an operand size. That suits lea, which computes
// the address and reads nothing; a plain load or store should pass 1, 2, 4 or 8.
Xbyak::Address CFunctionTranslator::Sized(std::uint32_t size, const Xbyak::RegExp& at)
{
    switch (size) {
    case 1: return byte[at];
    case 2: return word[at];
    case 4: return dword[at];
    case 8: return qword[at];
    default: return ptr[at];
    }
}

// A variable of the frame: variables sit below the frame pointer, 4 bytes a slot.
Xbyak::Address CFunctionTranslator::Var(const asDWORD* bc, int index, std::uint32_t size)
{
    // Slot 3 is at kFrame - 12. The slot number is signed, so slot -2 is at kFrame + 8, and slot 0
    // is the frame pointer itself, where LoadThisR finds the object.
    return Sized(size, kFrame - 4 * static_cast<int>(WordArg(bc, index)));
}

// The machine's value register is kept in kValue while compiled code runs; a write of its low
// double word leaves the high one as the machine's would.
void CFunctionTranslator::SetValueLow(const Xbyak::Reg64& zeroExtended)
{
    // The two shifts clear the low half and the or fills it, so the argument's upper 32 bits must
    // be zero; a write to a 32-bit register such as eax sees to that. With kValue
    // 0x1111111122222222 and 5 in rax the result is 0x1111111100000005.
    shr(kValue, 32);
    shl(kValue, 32);
    or_(kValue, zeroExtended);
}

// Counts upwards from the top of the stack, which grows down: 0 is the value pushed last, 2 is the
// one above an 8-byte pointer.
Xbyak::Address CFunctionTranslator::StackAt(int dwords, std::uint32_t size)
{
    return Sized(size, kStack + 4 * dwords);
}

// Before a call that may run script code (a destructor), so that a nested run of the context
// saves and restores the true registers.
void CFunctionTranslator::SyncRegisters(const asDWORD* at)
{
    // Only rax is overwritten here, so argument registers may be loaded before or after. The stack
    // pointer is recorded as it stands, which is why REFCPY syncs before it pops.
    mov(rax, reinterpret_cast<std::uint64_t>(at));
    mov(qword[kRegisters + kProgramPointer], rax);
    mov(qword[kRegisters + kStackPointer], kStack);
    mov(qword[kRegisters + kFramePointer], kFrame);
    mov(qword[kRegisters + kValueRegister], kValue);
}

void CFunctionTranslator::CallAbsolute(const void* function)
{
    // The target may lie further away than a relative call reaches, so it goes through rax, which
    // carries no argument in the calling convention used here.
    mov(rax, reinterpret_cast<std::uint64_t>(function));
    call(rax);
}

CFunctionTranslator::CFunctionTranslator(asIScriptEngine* engine, asDWORD* code, asUINT length, int* countdown,
                                         Xbyak::Allocator* allocator)
    : Xbyak::CodeGenerator(4096, Xbyak::AutoGrow, allocator), m_engine(engine), m_code(code), m_length(length),
      m_countdown(countdown)
{
    // Many jumps go forward to labels not placed yet, such as fault paths and the exit. A short
    // jump reaches only about 127 bytes, so the 32-bit form is the default.
    setDefaultJmpNEAR(true);
}

const Xbyak::Label* CFunctionTranslator::LabelAt(const asDWORD* instruction, int relativeDwords) const
{
    const std::ptrdiff_t position = (instruction - m_code) + relativeDwords;
    // Null where the jump would leave the function or land inside an instruction's arguments,
    // since only the first dword of an instruction has an index.
    if (position < 0 || position >= static_cast<std::ptrdiff_t>(m_length) || m_indexOfPosition[position] < 0)
        return nullptr;
    const auto target = static_cast<unsigned>(m_indexOfPosition[position]);
    // The resident pad comes first because it ends by jumping to the array pad of the same jump.
    // The other order would skip the loads and stores of the resident doubles.
    if (const Xbyak::Label* pad = ResidentPad(instruction, target))
        return pad;
    if (const Xbyak::Label* pad = ArrayLandingPad(instruction, target))
        return pad;
    return &m_instructions[target].label;
}

// Stores no variables: the caller must have brought the frame up to date first. The exit takes the
// resume address from rax, so nothing may change rax on the way there.
void CFunctionTranslator::HandBack(const asDWORD* at)
{
    mov(rax, reinterpret_cast<std::uint64_t>(at));
    jmp(m_exit);
}

CFunctionTranslator::SFaultPath& CFunctionTranslator::AddFaultPath(const asDWORD* at, EFaultPath kind)
{
    m_faultPaths.emplace_back();
    SFaultPath& path = m_faultPaths.back();
    path.at = at;
    path.kind = kind;
    // The dirty variables are noted as they are at this point of the walk, because the register
    // cache will hold other things when the path is emitted. A path must therefore be requested
    // right where its jump is emitted.
    path.pending = DirtyVariables();
    return path;
}

const Xbyak::Label& CFunctionTranslator::FaultPath(const asDWORD* at, EFaultPath kind)
{
    return AddFaultPath(at, kind).label;
}

void CFunctionTranslator::EmitFaultPaths()
{
    for (SFaultPath& path : m_faultPaths) {
        L(path.label);
        // Stores leave the registers as they are, so a Suspend path that goes back to its resume
        // label finds the cached values still in place.
        EmitStores(path.pending);
        StorePinned();
        if (path.kind == EFaultPath::ElementPushed) {
            // Rebuilds the 12 bytes an element call expects on the stack, the array pointer on top
            // and the 32-bit index above it, so that the machine can run the call as if it had
            // been pushed normally.
            sub(kStack, 12);
            mov(dword[kStack + 8], esi);
            mov(qword[kStack], rdi);
        } else if (path.kind == EFaultPath::Suspend) {
            // The counter is refilled before the flag is tested, so both ways out start a new run
            // of 256 steps. With the flag clear the code goes on at once; otherwise the machine
            // runs the suspend instruction itself.
            mov(kCountdown, kStepsPerHandBack);
            cmp(byte[kRegisters + kDoProcessSuspend], 0);
            je(path.resume);
        }
        HandBack(path.at);
    }
}

// The machine enters with the variables in the frame, while the code at the instruction's label
// expects some of them in registers. The stub loads those and then joins the normal path.
void CFunctionTranslator::EmitEntryStubs()
{
    for (SEntryStub& stub : m_entryStubs) {
        L(stub.label);
        // With no object the machine resumes behind the JIT entry instruction. Resuming at the
        // entry itself would call this stub again without end.
        if (ObjectKnown(stub.instruction))
            CheckObjectOnEntry(m_code + m_instructions[stub.instruction].position + kJitEntrySize);
        LoadArrayRegisters(stub.instruction, true);
        // Residents last: a variable that shares a held global's register may hold anything in the frame
        // where no instruction reads it any more.
        for (const bool residents : {false, true})
            for (const SCachedVariable& cached : stub.cached)
                if (cached.resident == residents)
                    LoadResident(cached);
        if (HasPinned())
            mov(kPinned, dword[kFrame - 4 * m_pinnedSlot]);
        jmp(m_instructions[stub.instruction].label);
    }
}

void CFunctionTranslator::JumpIfZero(const Xbyak::Label& to)
{
    // A floating-point compare with a NaN sets the zero flag as well as the parity flag, so je
    // alone would take NaN for equal. Do not use this after an integer compare: an equal result
    // there has even parity, and the jump would be skipped.
    Xbyak::Label unordered;
    jp(unordered);
    je(to);
    L(unordered);
}

bool CFunctionTranslator::WritesValueRegister(asEBCInstr op)
{
    switch (op) {
    case asBC_JitEntry:
    case asBC_SUSPEND:
    case asBC_FREE:
        return false;
    case asBC_PshRPtr:
    case asBC_PopRPtr:
    case asBC_LoadThisR:
    case asBC_CpyVtoR4:
    case asBC_CpyVtoR8:
    case asBC_LdGRdR4:
    case asBC_LDG:
    case asBC_LDV:
    case asBC_ClrHi:
    case asBC_TZ:
    case asBC_TNZ:
    case asBC_TS:
    case asBC_TNS:
    case asBC_TP:
    case asBC_TNP:
    case asBC_CMPi:
    case asBC_CMPu:
    case asBC_CMPIi:
    case asBC_CMPIu:
    case asBC_CMPi64:
    case asBC_CMPu64:
    case asBC_CmpPtr:
    case asBC_CMPd:
    case asBC_CMPf:
    case asBC_CMPIf:
        return true;
    default:
        // An instruction not known to be plain counts as a write. Erring this way only loses an
        // optimisation; a missed write would let ValueRegisterSetter and Emit go by an address
        // that is no longer in the register.
        return !IsPlainInstruction(op);
    }
}

int CFunctionTranslator::JumpTargetOf(unsigned index) const
{
    // Every negative entry becomes -1, so callers need only test for a value below zero before
    // using the result as an index.
    return std::max(m_jumpTargets[index], -1);
}

std::vector<CFunctionTranslator::SLoop> CFunctionTranslator::FindLoops() const
{
    std::vector<SLoop> loops;
    // Each jump to itself or backwards makes one loop from its target to the jump: a jump at index
    // 20 to index 12 gives 12 to 20. Two such jumps to the same target give two loops that
    // overlap.
    for (unsigned k = 0; k < m_instructions.size(); ++k)
        if (const int target = JumpTargetOf(k); target >= 0 && static_cast<unsigned>(target) <= k)
            loops.push_back({static_cast<unsigned>(target), k});
    return loops;
}

// A use in an inner loop counts for the times it runs per pass of the outer one, as a guess.
long CFunctionTranslator::NestingWeight(const std::vector<SLoop>& loops, const SLoop& loop, unsigned k)
{
    int depth = 0;
    for (const SLoop& inner : loops)
        depth += inner.first <= k && k <= inner.last && loop.first <= inner.first && inner.last <= loop.last;
    // The loop itself counts when it is in the list, so a use directly in it has depth 1 and
    // weight 8, and one in a loop nested inside it has 64. The cap at depth 6 keeps the weight at
    // 262144 or below.
    return 1L << (3 * std::min(depth, 6));
}

bool CFunctionTranslator::Emit()
{
    // Maps a dword position to an instruction index. It stays -1 for positions inside an
    // instruction, which is how LabelAt recognises a bad target.
    m_indexOfPosition.assign(m_length, -1);
    std::vector<unsigned> positions;
    const bool wellFormed = ForEachInstruction(m_code, m_length, [&](asDWORD* instruction) {
        m_indexOfPosition[instruction - m_code] = static_cast<int>(positions.size());
        positions.push_back(static_cast<unsigned>(instruction - m_code));
    });
    // Nothing has been generated at this point, so the caller can leave the function to the
    // machine.
    if (!wellFormed || positions.empty())
        return false;
    // Labels are never copied once in use: the list is made at its final size.
    m_instructions = std::vector<SInstruction>(positions.size());
    const std::vector<bool> elided = FindElidableHandleCopies(m_engine, m_code, positions);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        m_instructions[i].position = positions[i];
        m_instructions[i].elided = elided[i];
    }
    m_valueLiveAfter = FindValueLiveAfter(m_code, m_length, positions, [this](const asDWORD* call) {
        return FindNativeCall(m_engine, static_cast<int>(DwordArg(call))).kind != ENativeKind::None;
    });
    m_jumpTargets = JumpTargets(m_code, m_length, positions);
    m_liveness = CFrameLiveness(m_code, m_length, positions);
    ChoosePinnedVariable();

    // The JIT function: entered with the registers structure and the address to resume at.
    push(rbx);
    push(rbp);
    push(r12);
    push(r13);
    push(r14);
    push(r15);
    // The return address and six pushes take 56 bytes; 8 more make 64, which gives the calls in
    // the generated code the 16-byte stack alignment they need.
    sub(rsp, 8);
    mov(kRegisters, rdi);
    mov(kFrame, qword[kRegisters + kFramePointer]);
    mov(kStack, qword[kRegisters + kStackPointer]);
    mov(kValue, qword[kRegisters + kValueRegister]);
    mov(rax, imm(reinterpret_cast<std::uint64_t>(m_countdown)));
    mov(kCountdown, dword[rax]);
    // Every entry shares this prologue. The address in rsi is the one Finish wrote into the JIT
    // entry instruction.
    jmp(rsi);

    // The joins must be marked before regions are sought, because CarriedAcrossJoin looks for a
    // variable that is live at one of them.
    for (unsigned i = 0; i < m_instructions.size(); ++i)
        if (const int target = JumpTargetOf(i); target >= 0)
            m_instructions[static_cast<unsigned>(target)].jumpTarget = true;
    FindArrayRegions();
    FindResidentRegions();

    for (unsigned i = 0; i < m_instructions.size(); ++i) {
        m_current = i;
        SettleElementAddress(i);
        // Code that jumps here finds its variables in the frame.
        if (m_instructions[i].jumpTarget)
            StoreDirtyLiveAt(i);
        // Leaving comes before entering because regions use the same registers: the old residents
        // have to reach the frame before new ones are loaded over them.
        LeaveResidentRegion(i);
        EnterArrayRegion(i);
        EnterResidentRegion(i);
        // The label is placed after the stores and loads above, so they run only when control
        // falls through. A jump arrives here having done its own share, in a pad where it crosses
        // a region's border.
        L(m_instructions[i].label);
        const asDWORD* instruction = m_code + m_instructions[i].position;
        BeforeInstruction(i);
        PrepareFrame(i);
        AddArrayEntryStub(i);
        if (const unsigned fused = TranslateElementAccess(i)) {
            for (unsigned j = i; j < i + fused; ++j)
                m_instructions[j].translated = true;
            // The loop's own step adds the last one: three instructions fused at index 10 leave i
            // at 12, and the walk goes on at 13.
            m_translated += fused;
            i += fused - 1;
            m_valueOutsideFrame = true;
            continue;
        }
        unsigned fusedRead = TranslateHeldGlobalRead(i);
        if (!fusedRead)
            fusedRead = TranslateMemberRead(i);
        if (!fusedRead)
            fusedRead = TranslateIntoResident(i);
        if (const unsigned fused = fusedRead) {
            m_instructions[i].translated = true;
            m_instructions[i + 1].translated = true;
            m_translated += fused;
            i += fused - 1;
            continue;
        }
        if (const unsigned fused = TranslateCompareAndBranch(i)) {
            m_instructions[i].translated = true;
            m_instructions[i + 1].translated = true;
            m_translated += fused;
            i += fused - 1;
            m_valueOutsideFrame = false;
            continue;
        }
        const asEBCInstr op = OpOf(instruction);
        // True while the value register is known to hold an address outside the frame. It survives
        // instructions that leave the register alone and is set anew by the two that load a
        // global's address.
        m_valueOutsideFrame = (m_valueOutsideFrameBefore && !WritesValueRegister(op)) || op == asBC_LDG ||
                              op == asBC_LdGRdR4;
        const bool pinned = TranslatePinned(instruction);
        const bool withCache = !pinned && TranslateWithCache(instruction);
        if (pinned || withCache || Translate(i)) {
            m_instructions[i].translated = true;
            if (OpOf(instruction) != asBC_JitEntry)
                ++m_translated;
        } else {
            ++m_handedBack;
            // The machine may read any variable, so dirty values and residents are stored here
            // whether or not they are live. Control does not fall through a hand-back; what
            // follows is reached by a jump or a JIT entry.
            StoreDirty();
            StoreResidents();
            HandBack(instruction);
        }
        AfterInstruction(i, withCache);
    }
    // Past the last instruction (never reached: bytecode ends in a return or a jump).
    HandBack(m_code + m_instructions.back().position);
    EmitArrayPaths();
    EmitResidentPads();
    // Has to come after everything that may ask for a fault path, since the label of one added
    // later would never be placed.
    EmitFaultPaths();
    EmitEntryStubs();
    EmitConstants();

    // The machine resumes at rax with the frame as compiled code left it.
    L(m_exit);
    // The counter's address goes through rcx because rax still holds the address the machine
    // resumes at.
    mov(rcx, imm(reinterpret_cast<std::uint64_t>(m_countdown)));
    mov(dword[rcx], kCountdown);
    mov(qword[kRegisters + kValueRegister], kValue);
    mov(qword[kRegisters + kProgramPointer], rax);
    mov(qword[kRegisters + kStackPointer], kStack);
    mov(qword[kRegisters + kFramePointer], kFrame);
    add(rsp, 8);
    pop(r15);
    pop(r14);
    pop(r13);
    pop(r12);
    pop(rbp);
    pop(rbx);
    ret();
    return true;
}

AngelScript::asJITFunction CFunctionTranslator::Finish()
{
    // With a growing buffer, addresses are fixed and jumps resolved only here, so the entry
    // arguments can be written only afterwards. From here on the code can be run but no longer
    // written.
    ready(PROTECT_RE);
    for (unsigned i = 0; i < m_instructions.size(); ++i) {
        asDWORD* instruction = m_code + m_instructions[i].position;
        if (OpOf(instruction) != asBC_JitEntry)
            continue;
        // An entry whose next instruction goes back to the machine at once stays a no-op of the machine.
        const bool live = i + 1 < m_instructions.size() && m_instructions[i + 1].translated;
        const Xbyak::Label& entry = m_instructions[i].entryStub ? *m_instructions[i].entryStub : m_instructions[i].label;
        const asPWORD target = live ? reinterpret_cast<asPWORD>(entry.getAddress()) : 0;
        SetJitEntryArgument(instruction, target);
    }
    // The labels go away with the instructions, so their addresses must have been read by now.
    m_instructions.clear();
    m_indexOfPosition.clear();
    m_valueLiveAfter.clear();
    m_jumpTargets.clear();
    m_faultPaths.clear();
    m_entryStubs.clear();
    return reinterpret_cast<asJITFunction>(const_cast<std::uint8_t*>(getCode()));
}

// Plain forms that work on the frame and the stack in memory, with rax, rcx and rdx as scratch.
// Where a case below returns false, it has emitted nothing yet, so Emit can hand the instruction
// back whole.
bool CFunctionTranslator::Translate(unsigned index)
{
    const asDWORD* bc = m_code + m_instructions[index].position;
    switch (OpOf(bc)) {
    case asBC_JitEntry:
        return true;

    // Stack and variables.
    case asBC_PopPtr:
        add(kStack, 8);
        return true;
    case asBC_PshGPtr:
        mov(rax, imm(QwordArg(bc)));
        mov(rax, qword[rax]);
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    case asBC_PshC4:
    case asBC_TYPEID:
        sub(kStack, 4);
        mov(dword[kStack], imm(DwordArg(bc)));
        return true;
    case asBC_PshV4:
        mov(eax, Var(bc, 0, 4));
        sub(kStack, 4);
        mov(dword[kStack], eax);
        return true;
    case asBC_PshV8:
        mov(rax, Var(bc, 0, 8));
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    case asBC_PshC8:
        mov(rax, imm(QwordArg(bc)));
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    case asBC_PSF:
        lea(rax, Var(bc, 0, 0));
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    case asBC_PshVPtr:
        mov(rax, Var(bc, 0, 8));
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    case asBC_PshNull:
        sub(kStack, 8);
        mov(qword[kStack], 0);
        return true;
    case asBC_PGA:
    case asBC_OBJTYPE:
        mov(rax, imm(QwordArg(bc)));
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    // Pushes the slot number itself, widened to 8 bytes. GETREF, GETOBJREF and GETOBJ later
    // replace such a number on the stack: 5 becomes the address kFrame - 20 with GETREF.
    case asBC_VAR:
        mov(rax, imm(static_cast<std::int64_t>(WordArg(bc, 0))));
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    case asBC_PshG4:
        mov(rax, imm(QwordArg(bc)));
        mov(eax, dword[rax]);
        sub(kStack, 4);
        mov(dword[kStack], eax);
        return true;
    case asBC_SwapPtr:
        mov(rax, qword[kStack]);
        mov(rcx, qword[kStack + 8]);
        mov(qword[kStack], rcx);
        mov(qword[kStack + 8], rax);
        return true;
    case asBC_RDSPtr:
        mov(rax, qword[kStack]);
        test(rax, rax);
        // The machine runs the instruction again from its start and raises the exception, so a
        // jump to a fault path must come before the stack or a variable is changed.
        jz(FaultPath(bc));
        mov(rax, qword[rax]);
        mov(qword[kStack], rax);
        return true;
    case asBC_PopRPtr:
        mov(rax, qword[kStack]);
        mov(kValue, rax);
        add(kStack, 8);
        return true;
    case asBC_PshRPtr:
        mov(rax, kValue);
        sub(kStack, 8);
        mov(qword[kStack], rax);
        return true;
    case asBC_GETREF:
        movsxd(rax, StackAt(WordArg(bc, 0), 4));
        neg(rax);
        lea(rax, ptr[kFrame + rax * 4]);
        mov(StackAt(WordArg(bc, 0), 8), rax);
        return true;
    case asBC_GETOBJREF:
        mov(rax, StackAt(WordArg(bc, 0), 8));
        neg(rax);
        mov(rax, qword[kFrame + rax * 4]);
        mov(StackAt(WordArg(bc, 0), 8), rax);
        return true;
    case asBC_GETOBJ:
        mov(rax, StackAt(WordArg(bc, 0), 8));
        neg(rax);
        lea(rcx, ptr[kFrame + rax * 4]);
        mov(rdx, qword[rcx]);
        mov(StackAt(WordArg(bc, 0), 8), rdx);
        // The handle moves to the stack and the variable is emptied; otherwise two places would
        // own one reference and it would be released twice.
        mov(qword[rcx], 0);
        return true;
    case asBC_LOADOBJ:
        mov(rax, Var(bc, 0, 8));
        mov(qword[kRegisters + kObjectType], 0);
        mov(qword[kRegisters + kObjectRegister], rax);
        // Ownership passes to the object register, so the variable must not keep the handle.
        // STOREOBJ does the reverse and empties the register.
        mov(Var(bc, 0, 8), 0);
        return true;
    case asBC_STOREOBJ:
        mov(rax, qword[kRegisters + kObjectRegister]);
        mov(Var(bc, 0, 8), rax);
        mov(qword[kRegisters + kObjectRegister], 0);
        return true;
    case asBC_RefCpyV:
        if (!IsCountedReferenceType(bc))
            return false;
        if (m_instructions[index].elided) {
            if (TemporaryKnownNull(bc))
                return true;
            // Only a temporary that holds nothing may stay empty; the machine copies into another.
            cmp(Var(bc, 0, 8), 0);
            jne(FaultPath(bc));
            return true;
        }
        SyncRegisters(bc);
        mov(rdi, reinterpret_cast<std::uint64_t>(m_engine));
        mov(rsi, QwordArg(bc));
        lea(rdx, Var(bc, 0, 0));
        // The source handle is read but stays on the stack; this instruction does not pop it.
        mov(rcx, qword[kStack]);
        CallAbsolute(reinterpret_cast<const void*>(&CopyHandle));
        return true;
    case asBC_REFCPY:
        if (!IsCountedReferenceType(bc))
            return false;
        SyncRegisters(bc);
        mov(rdx, qword[kStack]);
        // Only the destination's address is popped. The source handle below it becomes the top and
        // stays there.
        add(kStack, 8);
        mov(rdi, reinterpret_cast<std::uint64_t>(m_engine));
        mov(rsi, QwordArg(bc));
        mov(rcx, qword[kStack]);
        CallAbsolute(reinterpret_cast<const void*>(&CopyHandle));
        return true;
    case asBC_FREE: {
        if (!IsCountedReferenceType(bc))
            return false;
        if (m_instructions[index].elided) {
            if (TemporaryKnownNull(bc))
                return true;
            // The temporary of a left-out copy holds nothing, unless the machine made the copy itself.
            cmp(Var(bc, 0, 8), 0);
            jne(FaultPath(bc));
            return true;
        }
        Xbyak::Label empty;
        cmp(Var(bc, 0, 8), 0);
        je(empty);
        SyncRegisters(bc);
        mov(rdi, reinterpret_cast<std::uint64_t>(m_engine));
        mov(rsi, QwordArg(bc));
        lea(rdx, Var(bc, 0, 0));
        CallAbsolute(reinterpret_cast<const void*>(&FreeHandle));
        L(empty);
        return true;
    }
    case asBC_ClrVPtr:
        mov(Var(bc, 0, 8), 0);
        return true;
    case asBC_CHKREF:
        cmp(qword[kStack], 0);
        je(FaultPath(bc));
        return true;
    case asBC_ChkRefS:
        mov(rax, qword[kStack]);
        // The top of the stack is the address of a handle, and it is the handle that is tested,
        // one step further than in CHKREF.
        cmp(qword[rax], 0);
        je(FaultPath(bc));
        return true;
    case asBC_ChkNullV:
        cmp(Var(bc, 0, 8), 0);
        je(FaultPath(bc));
        return true;
    case asBC_ChkNullS:
        // This offset counts up from the stack pointer and is taken as unsigned, unlike the signed
        // slot numbers of variables.
        cmp(StackAt(static_cast<asWORD>(WordArg(bc, 0)), 8), 0);
        je(FaultPath(bc));
        return true;
    case asBC_ADDSi:
        mov(rax, qword[kStack]);
        // Tested before the offset is added, because null plus 16 would be 16 and pass every later
        // null check.
        test(rax, rax);
        jz(FaultPath(bc));
        add(rax, imm(static_cast<std::int32_t>(WordArg(bc, 0))));
        mov(qword[kStack], rax);
        return true;
    case asBC_LoadThisR:
        mov(rax, qword[kFrame]);
        // Inside a region whose object is known, the check was made where control entered, so the
        // load needs no test of its own.
        if (!ObjectKnown(index)) {
            test(rax, rax);
            jz(FaultPath(bc));
        }
        lea(kValue, ptr[rax + static_cast<std::int32_t>(WordArg(bc, 0))]);
        return true;

    // Copies between variables, globals and the value register.
    case asBC_SetV1:
    case asBC_SetV2:
    case asBC_SetV4:
        mov(Var(bc, 0, 4), imm(DwordArg(bc)));
        return true;
    case asBC_SetV8:
        mov(rax, imm(QwordArg(bc)));
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_SetG4:
        mov(rax, imm(QwordArg(bc)));
        // The constant follows the pointer: dword 0 holds the opcode, 1 and 2 the 8-byte address,
        // and 3 the value.
        mov(dword[rax], imm(DwordArg(bc, 1 + AS_PTR_SIZE)));
        return true;
    case asBC_CpyVtoV4:
        mov(eax, Var(bc, 1, 4));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_CpyVtoV8:
        mov(rax, Var(bc, 1, 8));
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_CpyVtoR4:
        mov(eax, Var(bc, 0, 4));
        SetValueLow(rax);
        return true;
    case asBC_CpyVtoR8:
        mov(rax, Var(bc, 0, 8));
        mov(kValue, rax);
        return true;
    case asBC_CpyRtoV4:
        mov(eax, kValue.cvt32());
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_CpyRtoV8:
        mov(rax, kValue);
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_CpyVtoG4:
        mov(rax, imm(QwordArg(bc)));
        mov(ecx, Var(bc, 0, 4));
        mov(dword[rax], ecx);
        return true;
    case asBC_CpyGtoV4:
        mov(rax, imm(QwordArg(bc)));
        mov(eax, dword[rax]);
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_LdGRdR4:
        mov(rax, imm(QwordArg(bc)));
        mov(kValue, rax);
        mov(eax, dword[rax]);
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_LDG:
        mov(kValue, imm(QwordArg(bc)));
        return true;
    case asBC_LDV:
        lea(rax, Var(bc, 0, 0));
        mov(kValue, rax);
        return true;
    case asBC_WRTV1:
        mov(rax, kValue);
        mov(cl, Var(bc, 0, 1));
        mov(byte[rax], cl);
        return true;
    case asBC_WRTV2:
        mov(rax, kValue);
        mov(cx, Var(bc, 0, 2));
        mov(word[rax], cx);
        return true;
    case asBC_WRTV4:
        mov(rax, kValue);
        mov(ecx, Var(bc, 0, 4));
        mov(dword[rax], ecx);
        return true;
    case asBC_WRTV8:
        mov(rax, kValue);
        mov(rcx, Var(bc, 0, 8));
        mov(qword[rax], rcx);
        return true;
    case asBC_RDR1:
        // The byte is zero-extended and the whole 4-byte slot written, so nothing of the slot's
        // former value remains above it.
        movzx(ecx, byte[kValue]);
        mov(Var(bc, 0, 4), ecx);
        return true;
    case asBC_RDR2:
        movzx(ecx, word[kValue]);
        mov(Var(bc, 0, 4), ecx);
        return true;
    case asBC_RDR4:
        mov(ecx, dword[ValueAddress()]);
        // Where the slot is not written, the value exists only in ecx after this.
        if (!ReadOnlyForComparison(index))
            mov(Var(bc, 0, 4), ecx);
        return true;
    case asBC_RDR8:
        mov(rcx, qword[ValueAddress()]);
        mov(Var(bc, 0, 8), rcx);
        return true;
    case asBC_ClrHi:
        // Only the low double word is cleared above its byte, as in the machine's register.
        mov(rcx, imm(0xFFFFFFFF000000FFull));
        // The mask goes through rcx since this instruction takes no 64-bit constant.
        // 0x1111111122223344 becomes 0x1111111100000044.
        and_(kValue, rcx);
        return true;

    // Loop steps: the machine's own suspend instruction runs now and then (see kStepsPerHandBack),
    // and never while nobody watches the context.
    case asBC_SUSPEND: {
        SFaultPath& path = AddFaultPath(bc, EFaultPath::Suspend);
        sub(kCountdown, 1);
        // With 1 left, the step brings the counter to 0 and leaves the straight path. The test
        // also catches a counter that was already zero or negative at entry.
        jle(path.label);
        L(path.resume);
        return true;
    }

    // Calls of registered functions compiled code can make itself.
    case asBC_CALLSYS:
    case asBC_Thiscall1: {
        // Thiscall1 is the machine's shorter form of a call of "T& method(uint)" (array elements).
        const SNativeCall call = FindNativeCall(m_engine, static_cast<int>(DwordArg(bc)));
        if (OpOf(bc) == asBC_Thiscall1 && call.kind != ENativeKind::ArrayElement)
            return false;
        switch (call.kind) {
        case ENativeKind::ArrayElement:
            mov(rdi, qword[kStack]);
            mov(esi, dword[kStack + 8]);
            test(rdi, rdi);
            jz(FaultPath(bc));
            if (call.array.valid && call.elementSize > 0) {
                // The element's address in the array's store; an index out of range goes to the machine.
                mov(rcx, qword[rdi + call.array.buffer]);
                // The comparison is unsigned, so an index of -1, seen as 0xFFFFFFFF, fails it too.
                // The 32-bit load of esi cleared the upper half of rsi, which the address below
                // relies on.
                cmp(esi, dword[rcx + call.array.bufferCount]);
                jae(FaultPath(bc));
                // Index 3 with 8-byte elements gives the start of the data plus 24. The processor
                // scales an index only by 1, 2, 4 or 8, so elementSize must be one of these.
                lea(rax, ptr[rcx + rsi * call.elementSize + call.array.bufferData]);
                if (call.elementIsPointer)
                    mov(rax, qword[rax]);
            } else {
                CallAbsolute(call.function);
                test(rax, rax);
                jz(FaultPath(bc));
            }
            mov(kValue, rax);
            // The 12 bytes of pointer and index are popped after the last jump to a fault path, so
            // the machine still finds both arguments there.
            add(kStack, 12);
            return true;
        case ENativeKind::ArrayLength:
            mov(rdi, qword[kStack]);
            test(rdi, rdi);
            jz(FaultPath(bc));
            if (call.array.valid) {
                mov(rcx, qword[rdi + call.array.buffer]);
                mov(eax, dword[rcx + call.array.bufferCount]);
            } else {
                CallAbsolute(call.function);
                // Clears the upper half of rax, which a function returning 32 bits may leave
                // undefined, before all 64 bits go to the value register.
                mov(eax, eax);
            }
            mov(kValue, rax);
            add(kStack, 8);
            return true;
        case ENativeKind::UnaryMath:
            movsd(xmm0, qword[kStack]);
            CallAbsolute(call.function);
            // The double's bits are moved unchanged, not converted; CpyRtoV8 copies them from
            // there to a variable.
            movq(kValue, xmm0);
            add(kStack, 8);
            return true;
        case ENativeKind::BinaryMath:
            movsd(xmm0, qword[kStack]);
            movsd(xmm1, qword[kStack + 8]);
            CallAbsolute(call.function);
            movq(kValue, xmm0);
            add(kStack, 16);
            return true;
        case ENativeKind::None:
            return false;
        }
        return false;
    }

    default:
        return TranslateArithmetic(bc);
    }
}

} // namespace Corvel::AngelScriptEngine
