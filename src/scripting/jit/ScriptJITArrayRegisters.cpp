#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITHandleElision.h"
#include "scripting/jit/ScriptJITNatives.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

// A loop whose body makes no call and hands nothing to the machine cannot reassign or resize an
// array, so the element store of an array it indexes stays where it is for as long as the loop runs:
// it is kept in a register of its own, and an access only checks its index against the store's count.
// The registers are loaded wherever control enters the loop: where it falls in at its head, on every
// jump into it from outside (through a landing pad), and in the stub of every JIT entry inside it,
// through which the machine comes back after it ran anything at all. A null handle loads a stand-in
// store of no elements, so that its first access goes the long way and raises the machine's exception
// at the same instruction as before.
//
// Nor can such a loop change a held array's length, so an index checked against it stays good until
// its variable may change or control may arrive from elsewhere: an access that repeats the array and
// the index of one earlier in the same straight run checks nothing (see FindRepeatedChecks).

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

const int CFunctionTranslator::kFirstArrayRegister = 8; // r8 to r11
const int CFunctionTranslator::kArrayRegisters = 4;

namespace {

constexpr int kNoIndex = INT_MIN;

alignas(16) const std::uint32_t kStandInStore[16] = {};
// Whatever the offset of an array's store pointer, the stand-in's holds the empty store.
alignas(16) const void* const kStandInArray[16] = {
    kStandInStore, kStandInStore, kStandInStore, kStandInStore, kStandInStore, kStandInStore,
    kStandInStore, kStandInStore, kStandInStore, kStandInStore, kStandInStore, kStandInStore,
    kStandInStore, kStandInStore, kStandInStore, kStandInStore,
};

bool StandInFits(int buffer, int bufferCount)
{
    return buffer >= 0 && buffer % 8 == 0 && buffer + 8 <= static_cast<int>(sizeof kStandInArray) &&
           bufferCount >= 0 && bufferCount + 4 <= static_cast<int>(sizeof kStandInStore);
}

// Instructions that name a global by its address without only reading it.
bool TakesGlobalAddress(asEBCInstr op)
{
    switch (op) {
    case asBC_PGA:
    case asBC_LDG:
    case asBC_LdGRdR4:
    case asBC_CpyVtoG4:
    case asBC_SetG4:
        return true;
    default:
        return false;
    }
}

// Instructions that only read the variables they name.
bool OnlyReadsVariables(asEBCInstr op)
{
    return op == asBC_PshVPtr || op == asBC_PshV4 || op == asBC_PshV8 || op == asBC_ChkNullV;
}

// Whether bc only reads its variable argument (its others it may write). The library's argument types
// say so only for instructions with several: a single one marked as read may still be written in place
// (IncVi, NEGi, the conversions), so those are listed.
bool OnlyReadsArgument(const asDWORD* bc, int argument)
{
    const asEBCInstr op = OpOf(bc);
    switch (asBCInfo[op].type) {
    case asBCTYPE_wW_rW_ARG:
    case asBCTYPE_wW_rW_DW_ARG:
    case asBCTYPE_wW_rW_rW_ARG:
        return argument > 0;
    case asBCTYPE_rW_rW_ARG: // the comparisons
        return true;
    default:
        break;
    }
    switch (op) {
    case asBC_CpyVtoR4:
    case asBC_CpyVtoR8:
    case asBC_CpyVtoG4:
    case asBC_CMPIi:
    case asBC_CMPIu:
    case asBC_CMPIf:
    case asBC_WRTV1:
    case asBC_WRTV2:
    case asBC_WRTV4:
    case asBC_WRTV8:
        return true;
    default:
        return OnlyReadsVariables(op);
    }
}

struct SArrayKey {
    bool global = false;
    std::uint64_t address = 0; // of the global
    int slot = 0;              // of the variable

    bool operator==(const SArrayKey& other) const
    {
        return global == other.global && (global ? address == other.address : slot == other.slot);
    }
};

SArrayKey KeyOfPush(const asDWORD* pushArray)
{
    SArrayKey key;
    key.global = OpOf(pushArray) == asBC_PshGPtr;
    if (key.global)
        key.address = QwordArg(pushArray);
    else
        key.slot = WordArg(pushArray, 0);
    return key;
}

struct SHeldArray {
    SArrayKey key;
    long weight = 0;
    bool excluded = false;
    int reg = -1;
};

} // namespace

struct CFunctionTranslator::SArrayRegisters {
    struct SRegion {
        unsigned first;
        unsigned last;
        std::vector<SHeldArray> held;
        // Temporaries of left-out handle copies that nothing else in the loop names.
        std::vector<int> emptyTemporaries;
    };
    struct SLandingPad {
        Xbyak::Label label;
        unsigned target;
    };
    int buffer = 0;
    std::vector<SRegion> regions;
    std::vector<int> regionOf;
    // Per instruction that begins a held array's access: the access before it in the same straight run
    // that checked the same array and index; -1 when none did.
    std::vector<int> checkedAt;
    unsigned checksLeftOut = 0;
    // Per JIT entry: the index variable its stub loads into esi for an element address left pending
    // (ScriptJITElementAccess.cpp); kNoIndex for none.
    std::vector<int> indexAtEntry;
    std::vector<const Xbyak::Label*> padAt;
    // Lists: labels in use never move.
    std::list<SLandingPad> pads;
    std::list<SSlowAccess> slowAccesses;
};

// Whether the value register points outside the frame after bc (an array element, a global), given
// whether it did before.
bool CFunctionTranslator::ValueOutsideFrameAfter(const asDWORD* bc, bool before) const
{
    const asEBCInstr op = OpOf(bc);
    if (op == asBC_LDG || op == asBC_LdGRdR4 ||
        ((op == asBC_CALLSYS || op == asBC_Thiscall1) &&
         FindNativeCall(m_engine, static_cast<int>(DwordArg(bc))).kind == ENativeKind::ArrayElement))
        return true;
    return before && !WritesValueRegister(op);
}

void CFunctionTranslator::FindArrayRegions()
{
    m_arrays.reset();
    const auto count = static_cast<unsigned>(m_instructions.size());
    const auto at = [&](unsigned k) -> const asDWORD* { return m_code + m_instructions[k].position; };
    std::vector<SLoop> loops = FindLoops();
    if (loops.empty())
        return;
    // Globals whose address reaches the value register anywhere: a write through it could reassign them.
    std::vector<std::uint64_t> addressed;
    for (unsigned k = 0; k < count; ++k)
        if (OpOf(at(k)) == asBC_LDG || OpOf(at(k)) == asBC_LdGRdR4)
            addressed.push_back(QwordArg(at(k)));

    auto state = std::make_shared<SArrayRegisters>();
    state->regionOf.assign(count, -1);
    state->padAt.assign(count, nullptr);
    state->indexAtEntry.assign(count, kNoIndex);
    bool layoutKnown = false;

    // The arrays a loop may hold, the most used first; none when the loop may move any array.
    const auto arraysOf = [&](const SLoop& loop) {
        std::vector<SHeldArray> arrays;
        for (unsigned k = loop.first; k <= loop.last; ++k)
            if (!RunsWithoutCall(m_engine, at(k), m_instructions[k].elided))
                return arrays;
        const auto find = [&](const SArrayKey& key) -> SHeldArray& {
            for (SHeldArray& held : arrays)
                if (held.key == key)
                    return held;
            arrays.push_back({key});
            return arrays.back();
        };
        // Whether the value register may point into the frame, where a write through it could change a
        // handle variable.
        bool valueOutsideFrame = false;
        bool frameWritten = false;
        for (unsigned k = loop.first; k <= loop.last; ++k) {
            const asDWORD* bc = at(k);
            const asEBCInstr op = OpOf(bc);
            if (m_instructions[k].jumpTarget)
                valueOutsideFrame = false;
            SElementAccess access;
            if (MatchElementAccess(k, access) && k + access.length - 1 <= loop.last) {
                if (!StandInFits(access.buffer, access.bufferCount) || (layoutKnown && access.buffer != state->buffer))
                    return std::vector<SHeldArray>();
                layoutKnown = true;
                state->buffer = access.buffer;
                find(KeyOfPush(access.pushArray)).weight += NestingWeight(loops, loop, k);
                valueOutsideFrame = true;
                k += access.length - 1;
                continue;
            }
            if (WritesThroughValueRegister(op) && !valueOutsideFrame)
                frameWritten = true;
            valueOutsideFrame = ValueOutsideFrameAfter(bc, valueOutsideFrame);
        }
        // What the loop does besides its element accesses must leave the handles alone.
        for (SHeldArray& held : arrays) {
            if (held.key.global) {
                held.excluded = std::find(addressed.begin(), addressed.end(), held.key.address) != addressed.end();
                for (unsigned k = loop.first; k <= loop.last && !held.excluded; ++k)
                    held.excluded = TakesGlobalAddress(OpOf(at(k))) && QwordArg(at(k)) == held.key.address;
                continue;
            }
            held.excluded = frameWritten;
            for (unsigned k = loop.first; k <= loop.last && !held.excluded; ++k) {
                if (OnlyReadsVariables(OpOf(at(k))))
                    continue;
                const int arguments = VariableArguments(at(k));
                for (int a = 0; a < arguments; ++a)
                    held.excluded = held.excluded || std::abs(WordArg(at(k), a) - held.key.slot) <= 1;
            }
        }
        arrays.erase(std::remove_if(arrays.begin(), arrays.end(), [](const SHeldArray& held) { return held.excluded; }),
                     arrays.end());
        std::stable_sort(arrays.begin(), arrays.end(),
                         [](const SHeldArray& a, const SHeldArray& b) { return a.weight > b.weight; });
        if (arrays.size() > static_cast<std::size_t>(kArrayRegisters))
            arrays.resize(static_cast<std::size_t>(kArrayRegisters));
        for (std::size_t i = 0; i < arrays.size(); ++i)
            arrays[i].reg = kFirstArrayRegister + static_cast<int>(i);
        return arrays;
    };

    // Compiled code never fills the temporary of a left-out copy: only the machine does, until the free
    // that follows, and it comes back through the entries, which check.
    const auto emptyTemporariesOf = [&](const SLoop& loop) {
        const auto isLeftOut = [&](unsigned k) {
            return (OpOf(at(k)) == asBC_RefCpyV || OpOf(at(k)) == asBC_FREE) && m_instructions[k].elided;
        };
        std::vector<int> temporaries;
        for (unsigned k = loop.first; k <= loop.last; ++k)
            if (isLeftOut(k) && std::find(temporaries.begin(), temporaries.end(), WordArg(at(k), 0)) == temporaries.end())
                temporaries.push_back(WordArg(at(k), 0));
        const auto namedElsewhere = [&](int slot) {
            for (unsigned k = loop.first; k <= loop.last; ++k) {
                const int arguments = VariableArguments(at(k));
                for (int a = 0; a < arguments; ++a)
                    if (std::abs(WordArg(at(k), a) - slot) <= 1 && !(isLeftOut(k) && WordArg(at(k), a) == slot))
                        return true;
            }
            return false;
        };
        temporaries.erase(std::remove_if(temporaries.begin(), temporaries.end(), namedElsewhere), temporaries.end());
        return temporaries;
    };

    // The outermost loops first: holding an array over the whole of a loop nest loads it least often.
    std::stable_sort(loops.begin(), loops.end(),
                     [](const SLoop& a, const SLoop& b) { return a.last - a.first > b.last - b.first; });
    for (const SLoop& loop : loops) {
        bool overlaps = false;
        for (const auto& region : state->regions)
            overlaps = overlaps || (loop.first <= region.last && region.first <= loop.last);
        if (overlaps)
            continue;
        std::vector<SHeldArray> held = arraysOf(loop);
        if (held.empty())
            continue;
        for (unsigned k = loop.first; k <= loop.last; ++k)
            state->regionOf[k] = static_cast<int>(state->regions.size());
        state->regions.push_back({loop.first, loop.last, std::move(held), emptyTemporariesOf(loop)});
    }
    if (state->regions.empty())
        return;
    for (unsigned k = 0; k < count; ++k) {
        const int target = JumpTargetOf(k);
        if (target < 0 || state->regionOf[target] < 0 || state->regionOf[target] == state->regionOf[k] ||
            state->padAt[target])
            continue;
        state->pads.emplace_back();
        state->pads.back().target = static_cast<unsigned>(target);
        state->padAt[target] = &state->pads.back().label;
    }
    m_arrays = state;
    FindRepeatedChecks();
}

// An index checked against a held array stays in range while it runs straight on from there: the store
// cannot change inside the loop, so only a write of the index variable (or of anything sharing a byte
// with it) or control arriving from elsewhere ends it. Arrivals are the loop's head and every jump
// target; after an unconditional jump nothing falls in (a catch block begins there, reached by the
// machine at an exception). A JIT entry is no arrival: the machine reaches it only by running the
// bytecode before it from wherever compiled code handed it over, so it passed the earlier access itself
// (which checks the index and raises the machine's exception) or came after it on the same straight
// way, and its stub loads the registers from what it left. A loop step may resume after the machine
// looked at the context: it ends the run as well. Instructions compiled as hand-backs end it where the
// code is emitted (LeaveOutCheck).
void CFunctionTranslator::FindRepeatedChecks()
{
    SArrayRegisters& state = *m_arrays;
    state.checkedAt.assign(m_instructions.size(), -1);
    const auto at = [&](unsigned k) -> const asDWORD* { return m_code + m_instructions[k].position; };
    struct SChecked {
        SArrayKey array;
        int index;
        unsigned at;
    };
    std::vector<SChecked> checked;
    // A write of slot spans it and, eight bytes wide, the slot below; an index is four bytes, a handle eight.
    const auto forgetWritten = [&](int slot) {
        checked.erase(std::remove_if(checked.begin(), checked.end(),
                                     [&](const SChecked& c) {
                                         return c.index == slot || c.index == slot - 1 ||
                                                (!c.array.global && std::abs(c.array.slot - slot) <= 1);
                                     }),
                      checked.end());
    };
    for (const auto& region : state.regions) {
        checked.clear();
        bool valueOutsideFrame = false;
        for (unsigned k = region.first; k <= region.last; ++k) {
            const asDWORD* bc = at(k);
            const asEBCInstr op = OpOf(bc);
            if (k == region.first || m_instructions[k].jumpTarget) {
                checked.clear();
                valueOutsideFrame = false;
            }
            SElementAccess access;
            if (MatchElementAccess(k, access) && k + access.length - 1 <= region.last) {
                const SChecked now{KeyOfPush(access.pushArray), WordArg(access.pushIndex, 0), k};
                const auto same = std::find_if(checked.begin(), checked.end(), [&](const SChecked& c) {
                    return c.array == now.array && c.index == now.index;
                });
                if (same != checked.end())
                    state.checkedAt[k] = static_cast<int>(same->at);
                else
                    checked.push_back(now);
                if (access.copy)
                    forgetWritten(WordArg(access.copy, 0));
                valueOutsideFrame = true;
                k += access.length - 1;
                continue;
            }
            const bool straight = RunsWithoutCall(m_engine, bc, m_instructions[k].elided) && op != asBC_SUSPEND &&
                                  op != asBC_JMP;
            if (!straight || (WritesThroughValueRegister(op) && !valueOutsideFrame))
                checked.clear();
            const int arguments = VariableArguments(bc);
            for (int a = 0; a < arguments; ++a)
                if (!OnlyReadsArgument(bc, a))
                    forgetWritten(WordArg(bc, a));
            valueOutsideFrame = ValueOutsideFrameAfter(bc, valueOutsideFrame);
        }
    }
}

bool CFunctionTranslator::LeaveOutCheck(unsigned index)
{
    if (!m_arrays || m_arrays->checkedAt[index] < 0)
        return false;
    for (auto k = static_cast<unsigned>(m_arrays->checkedAt[index]); k < index; ++k)
        if (!m_instructions[k].translated)
            return false;
    ++m_arrays->checksLeftOut;
    return true;
}

unsigned CFunctionTranslator::ChecksLeftOut() const
{
    return m_arrays ? m_arrays->checksLeftOut : 0;
}

unsigned CFunctionTranslator::HeldArrays() const
{
    unsigned held = 0;
    if (m_arrays)
        for (const auto& region : m_arrays->regions)
            held += static_cast<unsigned>(region.held.size());
    return held;
}

void CFunctionTranslator::EnterArrayRegion(unsigned index)
{
    if (m_arrays && m_arrays->regionOf[index] >= 0 && (index == 0 || m_arrays->regionOf[index - 1] != m_arrays->regionOf[index]))
        LoadArrayRegisters(index, false);
}

void CFunctionTranslator::AddArrayEntryStub(unsigned index)
{
    if (!m_arrays || m_arrays->regionOf[index] < 0 || OpOf(m_code + m_instructions[index].position) != asBC_JitEntry ||
        m_instructions[index].entryStub)
        return;
    m_entryStubs.emplace_back();
    SEntryStub& stub = m_entryStubs.back();
    stub.instruction = index;
    stub.cached = m_cached;
    m_instructions[index].entryStub = &stub.label;
}

void CFunctionTranslator::LoadArrayRegisters(unsigned index, bool enteredByMachine)
{
    if (!m_arrays || m_arrays->regionOf[index] < 0)
        return;
    const auto& region = m_arrays->regions[static_cast<std::size_t>(m_arrays->regionOf[index])];
    // A temporary still filled goes back to the machine, which frees it further on; at a JIT entry it
    // goes on after the entry, where the machine would otherwise only come back here.
    const asDWORD* resume = m_code + m_instructions[index].position + (enteredByMachine ? kJitEntrySize : 0);
    if (enteredByMachine && !region.emptyTemporaries.empty()) {
        Xbyak::Label filled;
        Xbyak::Label empty;
        for (const int slot : region.emptyTemporaries) {
            cmp(qword[kFrame - 4 * slot], 0);
            jne(filled);
        }
        jmp(empty);
        L(filled);
        HandBack(resume);
        L(empty);
    } else {
        for (const int slot : region.emptyTemporaries) {
            cmp(qword[kFrame - 4 * slot], 0);
            jne(FaultPath(resume));
        }
    }
    for (const SHeldArray& held : region.held) {
        const Xbyak::Reg64 store(held.reg);
        if (held.key.global) {
            mov(rax, imm(held.key.address));
            mov(rax, qword[rax]);
        } else {
            mov(rax, qword[kFrame - 4 * held.key.slot]);
        }
        mov(store, imm(reinterpret_cast<std::uint64_t>(&kStandInArray)));
        test(rax, rax);
        cmovnz(store, rax);
        mov(store, qword[store + m_arrays->buffer]);
    }
    if (enteredByMachine && m_arrays->indexAtEntry[index] != kNoIndex)
        mov(esi, dword[kFrame - 4 * m_arrays->indexAtEntry[index]]);
}

void CFunctionTranslator::ReloadIndexAtEntries(unsigned first, unsigned last, int slot)
{
    for (unsigned k = first; k < last; ++k)
        m_arrays->indexAtEntry[k] = slot;
}

int CFunctionTranslator::HeldArrayRegister(unsigned index, const asDWORD* pushArray) const
{
    if (!m_arrays || m_arrays->regionOf[index] < 0)
        return -1;
    const SArrayKey key = KeyOfPush(pushArray);
    for (const SHeldArray& held : m_arrays->regions[static_cast<std::size_t>(m_arrays->regionOf[index])].held)
        if (held.key == key)
            return held.reg;
    return -1;
}

bool CFunctionTranslator::TemporaryKnownNull(const asDWORD* bc) const
{
    if (!m_arrays)
        return false;
    const int index = m_indexOfPosition[static_cast<std::size_t>(bc - m_code)];
    if (index < 0 || m_arrays->regionOf[index] < 0 || !m_instructions[index].elided)
        return false;
    const auto& temporaries = m_arrays->regions[static_cast<std::size_t>(m_arrays->regionOf[index])].emptyTemporaries;
    return std::find(temporaries.begin(), temporaries.end(), WordArg(bc, 0)) != temporaries.end();
}

CFunctionTranslator::SSlowAccess& CFunctionTranslator::AddSlowAccess(const SElementAccess& access)
{
    m_arrays->slowAccesses.emplace_back();
    m_arrays->slowAccesses.back().access = access;
    m_arrays->slowAccesses.back().cached = m_cached;
    return m_arrays->slowAccesses.back();
}

const Xbyak::Label* CFunctionTranslator::ArrayLandingPad(const asDWORD* jump, unsigned target) const
{
    if (!m_arrays)
        return nullptr;
    const int source = m_indexOfPosition[static_cast<std::size_t>(jump - m_code)];
    if (source < 0 || m_arrays->regionOf[source] == m_arrays->regionOf[target])
        return nullptr;
    return m_arrays->padAt[target];
}

void CFunctionTranslator::EmitArrayPaths()
{
    if (!m_arrays)
        return;
    // These paths are emitted after the body, but their fault paths must store what was pending where
    // control left the body: the register copies are set back to what they were there.
    const std::vector<SCachedVariable> atEnd = m_cached;
    for (SSlowAccess& slow : m_arrays->slowAccesses) {
        m_cached = slow.cached;
        L(slow.label);
        EmitElementAccessFromMemory(slow.access, slow.access.copy != nullptr);
        mov(kValue, rax);
        jmp(slow.back);
    }
    // Jumps store every pending variable before they leave.
    m_cached.clear();
    for (SArrayRegisters::SLandingPad& pad : m_arrays->pads) {
        L(pad.label);
        LoadArrayRegisters(pad.target, false);
        jmp(m_instructions[pad.target].label);
    }
    m_cached = atEnd;
}

} // namespace Corvel::AngelScriptEngine
