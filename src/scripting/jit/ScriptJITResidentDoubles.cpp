#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITHandleElision.h"
#include "scripting/jit/ScriptJITNatives.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

// In a loop that makes no call, the double variables it uses most stay in registers of their own (from
// xmm3 up, which the register cache leaves them there) from where control enters the loop to where it
// leaves it, back-edges and the joins inside it included, instead of going through the frame at every
// jump target. So do the global doubles the loop reads and cannot change, read where control enters.
// They are loaded wherever control enters the loop: where it falls in, on every jump into it from outside
// (through a pad) and in the stub of every JIT entry inside it. They are stored wherever control leaves:
// where it falls out, on every jump out (through a pad), and on every way to the machine (fault paths and
// hand-backs store them as pending values), so that the machine, an exception handler or the code after
// the loop always finds the frame as the interpreter would have left it. Where control leaves the loop
// normally, a variable the code after it no longer reads is not stored (see ScriptJITFrameLiveness.h,
// which also keeps functions with a catch block out of this); the ways to the machine store everything.
//
// The loop counter kept in its register (ScriptJITPinnedCounter.cpp) follows the same rule inside such a
// loop: its writes there stay in the register, and it is stored where the residents are.
//
// Only a variable that no instruction can reach other than by naming it is chosen: inside the loop only
// the instructions the register cache keeps in registers name it, nowhere in the function is its address
// taken or is it named by an instruction of unknown effect, and no other variable shares a byte with it.

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

// The register cache keeps the rest (at least five) for the loop's other values.
constexpr int kFirstResidentRegister = 3;
constexpr int kResidentRegisters = 8;

// Outside the loop a variable may also be read or written in the frame by these, which take no address.
bool NamesDoubleInFrame(asEBCInstr op)
{
    switch (op) {
    case asBC_iTOd:
    case asBC_uTOd:
    case asBC_fTOd:
    case asBC_dTOi:
    case asBC_dTOu:
    case asBC_dTOf:
    case asBC_i64TOd:
    case asBC_u64TOd:
    case asBC_dTOi64:
    case asBC_dTOu64:
    case asBC_NEGd:
    case asBC_MODd:
    case asBC_CpyVtoR8:
    case asBC_CpyRtoV8:
        return true;
    default:
        return KeepsDoubleInRegister(op);
    }
}

struct SResident {
    int slot;
    int xmm;
    const void* global = nullptr;
};

// Globals kept in registers take slot numbers no instruction names (words are 16 bits), far apart.
constexpr int kFirstGlobalSlot = 0x10000;

// Whether an instruction carries an address (of a global, or of something the engine owns).
bool HasAddressArgument(const asDWORD* bc)
{
    switch (asBCInfo[OpOf(bc)].type) {
    case asBCTYPE_PTR_ARG:
    case asBCTYPE_wW_PTR_ARG:
    case asBCTYPE_rW_PTR_ARG:
    case asBCTYPE_PTR_DW_ARG:
        return true;
    default:
        return false;
    }
}

} // namespace

struct CFunctionTranslator::SResidentRegions {
    struct SRegion {
        unsigned first;
        unsigned last;
        std::vector<SResident> residents;
        // The object the function works on (the frame's first pointer) cannot change in the loop: it is
        // checked for null where control enters, not at every read.
        bool objectKnown = false;
    };
    // A jump that leaves one region or enters another (or both).
    struct SPad {
        Xbyak::Label label;
        const asDWORD* jump;
        unsigned target;
        int from;
        int to;
    };
    std::vector<SRegion> regions;
    std::vector<int> regionOf;
    std::map<const asDWORD*, SPad*> padOfJump;
    // A list: labels in use never move.
    std::list<SPad> pads;
};

void CFunctionTranslator::FindResidentRegions()
{
    m_residents.reset();
    const auto count = static_cast<unsigned>(m_instructions.size());
    const auto at = [&](unsigned k) -> const asDWORD* { return m_code + m_instructions[k].position; };
    std::vector<SLoop> loops = FindLoops();
    if (loops.empty())
        return;

    // Slots that something other than a plain use as a double may reach, anywhere in the function, and
    // every slot named at all (a neighbour sharing a byte rules a variable out).
    std::set<int> unfit;
    std::set<int> named;
    for (unsigned k = 0; k < count; ++k) {
        const int arguments = VariableArguments(at(k));
        for (int a = 0; a < arguments; ++a) {
            const int slot = WordArg(at(k), a);
            named.insert(slot);
            if (!NamesDoubleInFrame(OpOf(at(k))))
                unfit.insert(slot);
        }
    }

    auto state = std::make_shared<SResidentRegions>();
    state->regionOf.assign(count, -1);
    // The outermost loops first: a loop nest then loads and stores its residents only around the whole.
    std::stable_sort(loops.begin(), loops.end(),
                     [](const SLoop& a, const SLoop& b) { return a.last - a.first > b.last - b.first; });
    for (const SLoop& loop : loops) {
        bool fits = true;
        for (const auto& region : state->regions)
            fits = fits && (loop.last < region.first || region.last < loop.first);
        for (unsigned k = loop.first; k <= loop.last && fits; ++k)
            fits = RunsWithoutCall(m_engine, at(k), m_instructions[k].elided);
        if (!fits)
            continue;
        std::map<int, long> weight;
        std::set<int> excluded = unfit;
        for (unsigned k = loop.first; k <= loop.last; ++k) {
            const int arguments = VariableArguments(at(k));
            for (int a = 0; a < arguments; ++a) {
                const int slot = WordArg(at(k), a);
                if (KeepsDoubleInRegister(OpOf(at(k))))
                    weight[slot] += NestingWeight(loops, loop, k);
                else
                    excluded.insert(slot);
            }
        }
        std::vector<std::pair<long, int>> chosen;
        for (const auto& [slot, w] : weight) {
            bool alone = slot > 0 && !excluded.count(slot);
            for (const int other : named)
                alone = alone && (other == slot || std::abs(other - slot) > 1);
            if (alone && CarriedAcrossJoin(loop, slot))
                chosen.emplace_back(w, slot);
        }
        bool namesPinned = false;
        for (unsigned k = loop.first; k <= loop.last; ++k)
            for (int a = 0; a < VariableArguments(at(k)); ++a)
                namesPinned = namesPinned || IsPinned(at(k), a);
        const std::vector<std::uint64_t> globals = UnchangedGlobals(loop, loops);
        const bool objectKnown = ObjectUnchanged(loop);
        if (chosen.empty() && !namesPinned && globals.empty() && !objectKnown)
            continue;
        std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (chosen.size() > static_cast<std::size_t>(kResidentRegisters))
            chosen.resize(static_cast<std::size_t>(kResidentRegisters));
        SResidentRegions::SRegion region{loop.first, loop.last, {}, objectKnown};
        for (std::size_t r = 0; r < chosen.size(); ++r)
            region.residents.push_back({chosen[r].second, kFirstResidentRegister + static_cast<int>(r)});
        for (const std::uint64_t address : globals) {
            const int r = static_cast<int>(region.residents.size());
            if (r == kResidentRegisters)
                break;
            region.residents.push_back(
                {kFirstGlobalSlot + 4 * r, kFirstResidentRegister + r, reinterpret_cast<const void*>(address)});
        }
        for (unsigned k = loop.first; k <= loop.last; ++k)
            state->regionOf[k] = static_cast<int>(state->regions.size());
        state->regions.push_back(std::move(region));
    }
    if (state->regions.empty())
        return;
    for (unsigned k = 0; k < count; ++k) {
        const int target = JumpTargetOf(k);
        if (target < 0 || state->regionOf[static_cast<unsigned>(target)] == state->regionOf[k])
            continue;
        state->pads.push_back({{}, at(k), static_cast<unsigned>(target), state->regionOf[k],
                               state->regionOf[static_cast<unsigned>(target)]});
        state->padOfJump[at(k)] = &state->pads.back();
    }
    m_residents = state;
}

unsigned CFunctionTranslator::ResidentDoubles() const
{
    unsigned count = 0;
    if (m_residents)
        for (const auto& region : m_residents->regions)
            count += static_cast<unsigned>(region.residents.size());
    return count;
}

// A value that lives only between two joins gains nothing from a register of its own: the register
// cache keeps it, and where it is dead at the join it is not stored at all. Where the function could not
// be analysed every variable counts as carried.
// A loop without calls can change a global only by naming its address, or by a write through the value
// register, which here holds an array element's address or a global's: any other write (through a
// reference the function was given, say) keeps every global out.
std::vector<std::uint64_t> CFunctionTranslator::UnchangedGlobals(const SLoop& loop, const std::vector<SLoop>& loops) const
{
    const auto at = [&](unsigned k) -> const asDWORD* { return m_code + m_instructions[k].position; };
    const auto isRead = [&](unsigned k) {
        return OpOf(at(k)) == asBC_LDG && k < loop.last && OpOf(at(k + 1)) == asBC_RDR8 &&
               !m_instructions[k + 1].jumpTarget;
    };
    std::map<std::uint64_t, long> weight;
    std::set<std::uint64_t> touched;
    for (unsigned k = loop.first; k <= loop.last; ++k) {
        if (isRead(k)) {
            weight[QwordArg(at(k))] += NestingWeight(loops, loop, k);
            continue;
        }
        if (HasAddressArgument(at(k)))
            touched.insert(QwordArg(at(k)));
        if (!WritesThroughValueRegister(OpOf(at(k))))
            continue;
        const asDWORD* set = ValueRegisterSetter(loop, k);
        if (set && OpOf(set) == asBC_LDG)
            touched.insert(QwordArg(set));
        else if (!set || !IsInlineArrayCall(m_engine, set))
            return {};
    }
    std::vector<std::pair<long, std::uint64_t>> kept;
    for (const auto& [address, w] : weight)
        if (!touched.count(address))
            kept.emplace_back(w, address);
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::uint64_t> addresses;
    for (const auto& [w, address] : kept)
        addresses.push_back(address);
    return addresses;
}

// Where the value register was last set before instruction k, in straight code inside the loop; null
// where that is not known.
const asDWORD* CFunctionTranslator::ValueRegisterSetter(const SLoop& loop, unsigned k) const
{
    for (unsigned j = k; j-- > loop.first;) {
        const asDWORD* bc = m_code + m_instructions[j].position;
        if (WritesValueRegister(OpOf(bc)))
            return bc;
        if (m_instructions[j].jumpTarget)
            return nullptr;
    }
    return nullptr;
}

// Whether the loop reads the object the function works on and cannot change the frame's pointer to it:
// no instruction names its slots, writes through the value register go to array elements or globals,
// and nothing copies through pointers on the stack.
bool CFunctionTranslator::ObjectUnchanged(const SLoop& loop) const
{
    bool reads = false;
    for (unsigned k = loop.first; k <= loop.last; ++k) {
        const asDWORD* bc = m_code + m_instructions[k].position;
        const asEBCInstr op = OpOf(bc);
        if (op == asBC_LoadThisR) {
            reads = true;
            continue;
        }
        if (op == asBC_COPY || op == asBC_REFCPY)
            return false;
        for (int a = 0; a < NamedVariables(bc); ++a)
            if (std::abs(WordArg(bc, a)) <= 1)
                return false;
        if (WritesThroughValueRegister(op)) {
            const asDWORD* set = ValueRegisterSetter(loop, k);
            if (!set || !(OpOf(set) == asBC_LDG || IsInlineArrayCall(m_engine, set)))
                return false;
        }
    }
    return reads;
}

bool CFunctionTranslator::ObjectKnown(unsigned index) const
{
    if (!m_residents || index >= m_residents->regionOf.size())
        return false;
    const int region = m_residents->regionOf[index];
    return region >= 0 && m_residents->regions[static_cast<std::size_t>(region)].objectKnown;
}

// Where control enters such a loop with no object, the machine runs the loop: its read raises the
// exception where the interpreter raises it.
void CFunctionTranslator::CheckObjectOnEntry(const asDWORD* at)
{
    Xbyak::Label present;
    cmp(qword[kFrame], 0);
    jne(present);
    HandBack(at);
    L(present);
}

bool CFunctionTranslator::CarriedAcrossJoin(const SLoop& loop, int slot) const
{
    for (unsigned k = loop.first; k <= loop.last; ++k)
        if (m_instructions[k].jumpTarget && LiveAt(k, slot, 8))
            return true;
    return false;
}

void CFunctionTranslator::LeaveResidentRegion(unsigned index)
{
    if (!m_residents || index == 0)
        return;
    const int from = m_residents->regionOf[index - 1];
    if (from < 0 || from == m_residents->regionOf[index])
        return;
    StoreResidentsLiveAt(index);
    m_cached.erase(std::remove_if(m_cached.begin(), m_cached.end(), [](const SCachedVariable& c) { return c.resident; }),
                   m_cached.end());
}

void CFunctionTranslator::EnterResidentRegion(unsigned index)
{
    if (!m_residents)
        return;
    const int to = m_residents->regionOf[index];
    if (to < 0 || (index > 0 && m_residents->regionOf[index - 1] == to))
        return;
    if (m_residents->regions[static_cast<std::size_t>(to)].objectKnown) {
        cmp(qword[kFrame], 0);
        je(FaultPath(m_code + m_instructions[index].position));
    }
    const auto& residents = m_residents->regions[static_cast<std::size_t>(to)].residents;
    // Whatever the register cache keeps in the residents' registers goes first.
    for (const SResident& resident : residents) {
        StoreDirtyIn(resident.xmm);
        m_cached.erase(std::remove_if(m_cached.begin(), m_cached.end(),
                                      [&](const SCachedVariable& c) { return c.xmm == resident.xmm; }),
                       m_cached.end());
    }
    for (const SResident& resident : residents) {
        SCachedVariable variable{resident.slot, resident.xmm, resident.global == nullptr};
        variable.resident = true;
        variable.global = resident.global;
        // A copy still in a cache register is newer than the frame's.
        const int cached = resident.global ? -1 : CachedRegister(resident.slot);
        if (cached >= 0)
            movapd(Xbyak::Xmm(resident.xmm), Xbyak::Xmm(cached));
        else
            LoadResident(variable);
        ForgetSlot(resident.slot);
        m_cached.push_back(variable);
    }
}

const Xbyak::Label* CFunctionTranslator::ResidentPad(const asDWORD* jump, unsigned target) const
{
    if (!m_residents)
        return nullptr;
    const auto found = m_residents->padOfJump.find(jump);
    if (found == m_residents->padOfJump.end() || found->second->target != target)
        return nullptr;
    return &found->second->label;
}

void CFunctionTranslator::EmitResidentPads()
{
    if (!m_residents)
        return;
    for (SResidentRegions::SPad& pad : m_residents->pads) {
        L(pad.label);
        if (pad.from >= 0) {
            for (const SResident& resident : m_residents->regions[static_cast<std::size_t>(pad.from)].residents)
                if (!resident.global && LiveAt(pad.target, resident.slot, 8))
                    movsd(qword[kFrame - 4 * resident.slot], Xbyak::Xmm(resident.xmm));
            if (HasPinned() && LiveAt(pad.target, m_pinnedSlot, 4))
                StorePinned();
        }
        if (pad.to >= 0 && m_residents->regions[static_cast<std::size_t>(pad.to)].objectKnown)
            CheckObjectOnEntry(m_code + m_instructions[pad.target].position);
        if (pad.to >= 0)
            for (const SResident& resident : m_residents->regions[static_cast<std::size_t>(pad.to)].residents) {
                SCachedVariable variable{resident.slot, resident.xmm, false};
                variable.global = resident.global;
                LoadResident(variable);
            }
        const Xbyak::Label* next = ArrayLandingPad(pad.jump, pad.target);
        jmp(next ? *next : m_instructions[pad.target].label);
    }
}

void CFunctionTranslator::StoreResidentsLiveAt(unsigned index)
{
    for (const SCachedVariable& cached : m_cached)
        if (cached.resident && !cached.global && LiveAt(index, cached.slot, 8))
            movsd(qword[kFrame - 4 * cached.slot], Xbyak::Xmm(cached.xmm));
    if (HasPinned() && LiveAt(index, m_pinnedSlot, 4))
        StorePinned();
}

void CFunctionTranslator::StoreResidents()
{
    for (const SCachedVariable& cached : m_cached)
        if (cached.resident && !cached.global)
            movsd(qword[kFrame - 4 * cached.slot], Xbyak::Xmm(cached.xmm));
    StorePinned();
}

bool CFunctionTranslator::InResidentRegion(const asDWORD* bc) const
{
    if (!m_residents)
        return false;
    const int index = m_indexOfPosition[static_cast<std::size_t>(bc - m_code)];
    return index >= 0 && m_residents->regionOf[static_cast<std::size_t>(index)] >= 0;
}

bool CFunctionTranslator::TranslateResidentWrite(const asDWORD* bc)
{
    const asEBCInstr op = OpOf(bc);
    const int target = WordArg(bc, 0);
    const auto entry = std::find_if(m_cached.begin(), m_cached.end(),
                                    [&](const SCachedVariable& c) { return c.resident && c.slot == target; });
    if (entry == m_cached.end())
        return false;
    const Xbyak::Xmm own(entry->xmm);
    switch (op) {
    case asBC_ADDd:
    case asBC_SUBd:
    case asBC_MULd: {
        const int a = CachedRegister(WordArg(bc, 1));
        if (WordArg(bc, 1) == target) {
            TwoOperand(bc, own);
        } else if (HasThreeOperandForms()) {
            // The second operand may be the register the result goes to: it is read first.
            if (a < 0)
                LoadDouble(xmm0, bc, 1);
            WithDouble(bc, 2, [&](const auto& b) { ThreeOperand(op, own, a < 0 ? xmm0 : Xbyak::Xmm(a), b); });
        } else if (WordArg(bc, 2) == target) {
            // The second operand is the register the result goes to.
            LoadDouble(xmm0, bc, 1);
            TwoOperand(bc, xmm0);
            movapd(own, xmm0);
        } else {
            LoadDouble(own, bc, 1);
            TwoOperand(bc, own);
        }
        return true;
    }
    case asBC_DIVd:
        DivideIntoXmm0(bc);
        movapd(own, xmm0);
        return true;
    case asBC_CpyVtoV8:
        if (WordArg(bc, 1) != target)
            LoadDouble(own, bc, 1);
        return true;
    case asBC_SetV8:
        movsd(own, ptr[rip + ConstantLabel(QwordArg(bc))]);
        return true;
    case asBC_RDR8:
        movsd(own, qword[ValueAddress()]);
        return true;
    default:
        return false;
    }
}

void CFunctionTranslator::LoadResident(const SCachedVariable& variable)
{
    if (variable.global) {
        mov(rax, imm(reinterpret_cast<std::uint64_t>(variable.global)));
        movsd(Xbyak::Xmm(variable.xmm), qword[rax]);
    } else {
        movsd(Xbyak::Xmm(variable.xmm), qword[kFrame - 4 * variable.slot]);
    }
}

unsigned CFunctionTranslator::TranslateHeldGlobalRead(unsigned index)
{
    if (!m_residents || index + 1 >= m_instructions.size() || m_instructions[index + 1].jumpTarget)
        return 0;
    const asDWORD* load = m_code + m_instructions[index].position;
    const asDWORD* read = m_code + m_instructions[index + 1].position;
    if (OpOf(load) != asBC_LDG || OpOf(read) != asBC_RDR8)
        return 0;
    const auto held = std::find_if(m_cached.begin(), m_cached.end(), [&](const SCachedVariable& c) {
        return c.global == reinterpret_cast<const void*>(QwordArg(load));
    });
    if (held == m_cached.end())
        return 0;
    const Xbyak::Xmm value(held->xmm);
    // The address stays unloaded where nothing reads it.
    if (m_valueLiveAfter[index + 1]) {
        mov(kValue, imm(QwordArg(load)));
        m_valueOutsideFrame = true;
    } else {
        m_valueOutsideFrame = m_valueOutsideFrameBefore;
    }
    const int target = WordArg(read, 0);
    StoreDirtyOverlapping(target, false);
    const auto resident = std::find_if(m_cached.begin(), m_cached.end(),
                                       [&](const SCachedVariable& c) { return c.resident && c.slot == target; });
    if (resident != m_cached.end()) {
        movapd(Xbyak::Xmm(resident->xmm), value);
        return 2;
    }
    // The variable shares the global's register: nothing in the loop writes that register, and an entry
    // stub loads the global after the variables (see EmitEntryStubs).
    ForgetSlot(target);
    m_cached.push_back({target, value.getIdx(), true});
    return 2;
}

// A value computed into a temporary only to be copied into a resident, and read nowhere else: computed
// in the resident's register.
unsigned CFunctionTranslator::TranslateIntoResident(unsigned index)
{
    if (!m_residents || index + 1 >= m_instructions.size() || m_instructions[index + 1].jumpTarget)
        return 0;
    const asDWORD* compute = m_code + m_instructions[index].position;
    const asDWORD* copy = m_code + m_instructions[index + 1].position;
    const asEBCInstr op = OpOf(compute);
    const int temporary = WordArg(compute, 0);
    if ((op != asBC_ADDd && op != asBC_SUBd && op != asBC_MULd && op != asBC_RDR8 && op != asBC_SetV8) ||
        OpOf(copy) != asBC_CpyVtoV8 || WordArg(copy, 1) != temporary || WordArg(copy, 0) == temporary ||
        LiveAt(index + 2, temporary, 8))
        return 0;
    const int target = WordArg(copy, 0);
    const bool resident = std::any_of(m_cached.begin(), m_cached.end(), [&](const SCachedVariable& c) {
        return c.resident && !c.global && c.slot == target;
    });
    if (!resident)
        return 0;
    // The same instruction with the resident for its result; these kinds never hand back, so the copy
    // never serves as the place the machine resumes at.
    asDWORD retargeted[4] = {};
    std::memcpy(retargeted, compute, SizeOf(compute) * sizeof(asDWORD));
    reinterpret_cast<short*>(retargeted)[1] = static_cast<short>(target);
    StoreDirtyOverlapping(temporary, false);
    if (!TranslateResidentWrite(retargeted))
        return 0;
    ForgetSlot(temporary);
    return 2;
}

} // namespace Corvel::AngelScriptEngine
