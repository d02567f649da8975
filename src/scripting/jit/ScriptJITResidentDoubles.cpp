#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITHandleElision.h"
#include "scripting/jit/ScriptJITNatives.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

// In a loop that makes no call, the double variables it uses most stay in registers of their own
// (xmm3 to xmm7, which nothing else uses) from where control enters the loop to where it leaves it, back-
// edges and the joins inside it included, instead of going through the frame at every jump target.
// They are loaded wherever control enters the loop: where it falls in, on every jump into it from outside
// (through a pad) and in the stub of every JIT entry inside it. They are stored wherever control leaves:
// where it falls out, on every jump out (through a pad), and on every way to the machine (fault paths and
// hand-backs store them as pending values), so that the machine, an exception handler or the code after
// the loop always finds the frame as the interpreter would have left it. Nothing is left unstored because
// the bytecode seems not to read it again: a script's catch block may.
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

constexpr int kFirstResidentRegister = 3;
constexpr int kResidentRegisters = 5;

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
};

} // namespace

struct CFunctionTranslator::SResidentRegions {
    struct SRegion {
        unsigned first;
        unsigned last;
        std::vector<SResident> residents;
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
            // A use in an inner loop counts for the times it runs per pass of the outer one, as a guess.
            int depth = 0;
            for (const SLoop& inner : loops)
                depth += inner.first <= k && k <= inner.last && loop.first <= inner.first && inner.last <= loop.last;
            const int arguments = VariableArguments(at(k));
            for (int a = 0; a < arguments; ++a) {
                const int slot = WordArg(at(k), a);
                if (KeepsDoubleInRegister(OpOf(at(k))))
                    weight[slot] += 1L << (3 * std::min(depth, 6));
                else
                    excluded.insert(slot);
            }
        }
        std::vector<std::pair<long, int>> chosen;
        for (const auto& [slot, w] : weight) {
            bool alone = slot > 0 && !excluded.count(slot);
            for (const int other : named)
                alone = alone && (other == slot || std::abs(other - slot) > 1);
            if (alone)
                chosen.emplace_back(w, slot);
        }
        bool namesPinned = false;
        for (unsigned k = loop.first; k <= loop.last; ++k)
            for (int a = 0; a < VariableArguments(at(k)); ++a)
                namesPinned = namesPinned || IsPinned(at(k), a);
        if (chosen.empty() && !namesPinned)
            continue;
        std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (chosen.size() > static_cast<std::size_t>(kResidentRegisters))
            chosen.resize(static_cast<std::size_t>(kResidentRegisters));
        SResidentRegions::SRegion region{loop.first, loop.last, {}};
        for (std::size_t r = 0; r < chosen.size(); ++r)
            region.residents.push_back({chosen[r].second, kFirstResidentRegister + static_cast<int>(r)});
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

void CFunctionTranslator::LeaveResidentRegion(unsigned index)
{
    if (!m_residents || index == 0)
        return;
    const int from = m_residents->regionOf[index - 1];
    if (from < 0 || from == m_residents->regionOf[index])
        return;
    StoreResidents();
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
    for (const SResident& resident : m_residents->regions[static_cast<std::size_t>(to)].residents) {
        // A copy still in a cache register is newer than the frame's.
        const int cached = CachedRegister(resident.slot);
        if (cached >= 0)
            movapd(Xbyak::Xmm(resident.xmm), Xbyak::Xmm(cached));
        else
            movsd(Xbyak::Xmm(resident.xmm), qword[kFrame - 4 * resident.slot]);
        ForgetSlot(resident.slot);
        SCachedVariable variable{resident.slot, resident.xmm, true};
        variable.resident = true;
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
                movsd(qword[kFrame - 4 * resident.slot], Xbyak::Xmm(resident.xmm));
            StorePinned();
        }
        if (pad.to >= 0)
            for (const SResident& resident : m_residents->regions[static_cast<std::size_t>(pad.to)].residents)
                movsd(Xbyak::Xmm(resident.xmm), qword[kFrame - 4 * resident.slot]);
        const Xbyak::Label* next = ArrayLandingPad(pad.jump, pad.target);
        jmp(next ? *next : m_instructions[pad.target].label);
    }
}

void CFunctionTranslator::StoreResidents()
{
    for (const SCachedVariable& cached : m_cached)
        if (cached.resident)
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
        const auto operate = [&](const Xbyak::Xmm& result) {
            WithDouble(bc, 2, [&](const auto& b) {
                if (op == asBC_ADDd)
                    addsd(result, b);
                else if (op == asBC_SUBd)
                    subsd(result, b);
                else
                    mulsd(result, b);
            });
        };
        if (WordArg(bc, 1) == target) {
            operate(own);
        } else if (WordArg(bc, 2) == target) {
            // The second operand is the register the result goes to.
            LoadDouble(xmm0, bc, 1);
            operate(xmm0);
            movapd(own, xmm0);
        } else {
            LoadDouble(own, bc, 1);
            operate(own);
        }
        return true;
    }
    case asBC_DIVd:
        // Division by zero (either sign) is the machine's exception, with the variable as it was.
        LoadDouble(xmm1, bc, 2);
        xorpd(xmm2, xmm2);
        ucomisd(xmm1, xmm2);
        JumpIfZero(FaultPath(bc));
        LoadDouble(xmm0, bc, 1);
        divsd(xmm0, xmm1);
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

} // namespace Corvel::AngelScriptEngine
