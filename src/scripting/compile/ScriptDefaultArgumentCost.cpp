#include "scripting/compile/ScriptDefaultArgumentCost.h"

#include <algorithm>
#include <cstddef>

namespace Corvel::AngelScriptEngine {

namespace {

using SFunction = CDefaultArgumentCost::SFunction;
using SDefault = CDefaultArgumentCost::SDefault;
using SCall = CDefaultArgumentCost::SCall;

// Whether a call with so many positional arguments may call the function, leaving out defaults.
bool Leaves(const SFunction& function, int positional)
{
    return positional >= function.defaults.front().parameter && positional < function.parameters;
}

// Fitted to the shapes of bench/script_compile_bench.cpp: a value compiled at a call, each of its
// tokens, each call it makes.
constexpr CompileWork kDefaultValueWork = 3 * kMicrosecond;
constexpr CompileWork kDefaultTokenWork = 800 * kNanosecond;
constexpr CompileWork kDefaultCallWork = 19 * kMicrosecond;
// The levels of the compiler's stack a value compiled at a call takes beyond its own nesting (about
// what a bracket takes).
constexpr std::int64_t kDefaultLevels = 1;
constexpr std::int64_t kDepthCeiling = std::int64_t{1} << 40;

// What a call of a name with so many positional arguments compiles of the defaults it leaves out,
// and how deep: the most of all the functions it may be a call of, those of its name the call sees
// (a member's of any class; else those of the class it is made in, of the classes that class
// derives from, and the global ones).
class CExpansions {
public:
    CExpansions(const std::vector<const std::vector<SFunction>*>& functionLists,
                const CDefaultArgumentCost::FAncestors& ancestors)
        : m_ancestors(ancestors)
    {
        for (const std::vector<SFunction>* functions : functionLists)
            for (const SFunction& function : *functions)
                if (!function.defaults.empty())
                    m_byName[function.name].push_back(&function);
    }

    // The call's node (-1: it compiles no default).
    int NodeOf(const SCall& call)
    {
        const auto found = m_byName.find(call.name);
        if (found == m_byName.end() || call.positional < 0)
            return -1;
        std::string key = call.name + '\n' + call.scope + '\n' + (call.member ? "." : "") + '\n' +
                          std::to_string(call.positional);
        const auto [known, added] = m_nodes.emplace(std::move(key), -1);
        if (!added)
            return known->second;
        SExpansion expansion;
        expansion.positional = call.positional;
        const std::vector<std::string_view> seen = call.member || call.scope.empty() ? std::vector<std::string_view>{}
                                                                                     : m_ancestors(call.scope);
        for (const SFunction* function : found->second)
            if (Leaves(*function, call.positional) &&
                (call.member ? !function->owner.empty()
                             : function->owner.empty() ||
                                   std::find(seen.begin(), seen.end(), function->owner) != seen.end()))
                expansion.functions.push_back(function);
        if (expansion.functions.empty())
            return -1;
        known->second = static_cast<int>(m_expansions.size());
        m_expansions.push_back(std::move(expansion));
        return known->second;
    }

    // Expands the node and all it leads to, without recursion: a chain of defaults as long as the
    // text allows must not exhaust the stack. A node that leads back to itself never ends.
    void Expand(int root)
    {
        if (m_expansions[static_cast<std::size_t>(root)].state != 0)
            return;
        std::vector<int> stack{root};
        m_expansions[static_cast<std::size_t>(root)].state = 1;
        m_expansions[static_cast<std::size_t>(root)].next = Dependencies(root);
        while (!stack.empty()) {
            const int node = stack.back();
            SExpansion& expansion = m_expansions[static_cast<std::size_t>(node)];
            if (!expansion.next.empty()) {
                const int dependency = expansion.next.back();
                expansion.next.pop_back();
                SExpansion& other = m_expansions[static_cast<std::size_t>(dependency)];
                if (other.state == 1) {
                    expansion.endless = true;
                } else if (other.state == 0) {
                    other.state = 1;
                    // Dependencies may add nodes, which moves them.
                    std::vector<int> next = Dependencies(dependency);
                    m_expansions[static_cast<std::size_t>(dependency)].next = std::move(next);
                    stack.push_back(dependency);
                }
                continue;
            }
            Settle(node);
            stack.pop_back();
        }
    }

    CompileWork WorkOf(int node) const { return m_expansions[static_cast<std::size_t>(node)].work; }
    std::int64_t DepthOf(int node) const { return m_expansions[static_cast<std::size_t>(node)].depth; }

private:
    struct SExpansion {
        std::vector<const SFunction*> functions;
        int positional = 0;
        // 0: not seen, 1: under way, 2: settled.
        char state = 0;
        bool endless = false;
        CompileWork work = 0;
        std::int64_t depth = 0;
        std::vector<int> next;
    };

    std::vector<int> Dependencies(int node)
    {
        const std::vector<const SFunction*> functions = m_expansions[static_cast<std::size_t>(node)].functions;
        const int positional = m_expansions[static_cast<std::size_t>(node)].positional;
        std::vector<int> dependencies;
        for (const SFunction* function : functions)
            for (const SDefault& value : function->defaults)
                if (value.parameter >= positional)
                    for (const SCall& call : value.calls)
                        if (const int other = NodeOf(call); other >= 0)
                            dependencies.push_back(other);
        return dependencies;
    }

    // The work of a function is the sum of the defaults the call leaves out, each with what its
    // calls expand to; the call's, the most of the functions it may call.
    void Settle(int node)
    {
        const std::vector<const SFunction*> functions = m_expansions[static_cast<std::size_t>(node)].functions;
        const int positional = m_expansions[static_cast<std::size_t>(node)].positional;
        bool endless = m_expansions[static_cast<std::size_t>(node)].endless;
        CompileWork most = 0;
        std::int64_t depth = 0;
        for (const SFunction* function : functions) {
            CompileWork work = 0;
            for (const SDefault& value : function->defaults) {
                if (value.parameter < positional)
                    continue;
                CompileWork valueWork = kDefaultValueWork + Times(kDefaultTokenWork, value.tokens) +
                                        Times(kDefaultCallWork, static_cast<std::int64_t>(value.calls.size()));
                std::int64_t valueDepth = value.deepest;
                for (const SCall& call : value.calls) {
                    const int other = NodeOf(call);
                    if (other < 0)
                        continue;
                    const SExpansion& called = m_expansions[static_cast<std::size_t>(other)];
                    if (called.state != 2 || called.endless) {
                        endless = true;
                        continue;
                    }
                    valueWork = Plus(valueWork, called.work);
                    valueDepth = std::max(valueDepth, std::min(call.nesting + called.depth, kDepthCeiling));
                }
                work = Plus(work, valueWork);
                depth = std::max(depth, std::min(kDefaultLevels + valueDepth, kDepthCeiling));
            }
            most = std::max(most, work);
        }
        SExpansion& settled = m_expansions[static_cast<std::size_t>(node)];
        settled.state = 2;
        settled.endless = endless;
        settled.work = endless ? kWorkCeiling : most;
        settled.depth = endless ? kDepthCeiling : depth;
    }

    const CDefaultArgumentCost::FAncestors& m_ancestors;
    std::unordered_map<std::string_view, std::vector<const SFunction*>> m_byName;
    std::unordered_map<std::string, int> m_nodes;
    std::vector<SExpansion> m_expansions;
};

} // namespace

int CDefaultArgumentCost::AddFunction(std::string name, std::string owner)
{
    SFunction function;
    // A constructor is called by its class's name from anywhere.
    if (name == owner)
        owner.clear();
    function.name = std::move(name);
    function.owner = std::move(owner);
    m_functions.push_back(std::move(function));
    return static_cast<int>(m_functions.size()) - 1;
}

void CDefaultArgumentCost::BeginDefault(int function, int parameter)
{
    SDefault value;
    value.parameter = parameter;
    m_functions[static_cast<std::size_t>(function)].defaults.push_back(std::move(value));
    m_openFunction = function;
}

void CDefaultArgumentCost::SetParameters(int function, int count)
{
    m_functions[static_cast<std::size_t>(function)].parameters = count;
}

void CDefaultArgumentCost::DefaultToken(int nesting)
{
    if (m_openFunction < 0)
        return;
    SDefault& value = m_functions[static_cast<std::size_t>(m_openFunction)].defaults.back();
    ++value.tokens;
    value.deepest = std::max(value.deepest, nesting);
}

void CDefaultArgumentCost::Call(SCall call, const SCompilePlace& place, int global)
{
    if (m_openFunction >= 0) {
        m_functions[static_cast<std::size_t>(m_openFunction)].defaults.back().calls.push_back(std::move(call));
        return;
    }
    std::string key = call.name + '\n' + call.scope + '\n' + (call.member ? "." : "") + '\n' +
                      std::to_string(call.positional) + '\n' + std::to_string(global);
    const int nesting = call.nesting;
    const auto [found, added] = m_siteIndex.emplace(std::move(key), static_cast<int>(m_sites.size()));
    if (added) {
        SCallSite site;
        site.call = std::move(call);
        site.place = place;
        site.global = global;
        m_sites.push_back(std::move(site));
    }
    SCallSite& site = m_sites[static_cast<std::size_t>(found->second)];
    ++site.count;
    if (nesting > site.call.nesting) {
        site.call.nesting = nesting;
        site.place = place;
    }
}

bool CDefaultArgumentCost::Charge(const CDefaultArgumentCost* elsewhere, const FAncestors& ancestors, int maxNesting,
                                  const std::function<bool(CompileWork, const SCompilePlace&)>& charge, bool& tooDeep,
                                  SCompilePlace& where)
{
    tooDeep = false;
    if (m_functions.empty() && (!elsewhere || elsewhere->m_functions.empty()))
        return true;
    std::vector<const std::vector<SFunction>*> lists{&m_functions};
    if (elsewhere)
        lists.push_back(&elsewhere->m_functions);
    CExpansions expansions(lists, ancestors);
    std::vector<int> nodes(m_sites.size(), -1);
    for (std::size_t i = 0; i < m_sites.size(); ++i) {
        nodes[i] = expansions.NodeOf(m_sites[i].call);
        if (nodes[i] < 0)
            continue;
        expansions.Expand(nodes[i]);
        if (m_sites[i].call.nesting + expansions.DepthOf(nodes[i]) > maxNesting) {
            tooDeep = true;
            where = m_sites[i].place;
            return false;
        }
    }
    for (std::size_t i = 0; i < m_sites.size(); ++i) {
        if (nodes[i] < 0)
            continue;
        const CompileWork work = Times(expansions.WorkOf(nodes[i]), m_sites[i].count);
        if (m_sites[i].global >= 0) {
            m_globalWork[m_sites[i].global] = Plus(m_globalWork[m_sites[i].global], work);
        } else if (!charge(work, m_sites[i].place)) {
            where = m_sites[i].place;
            return false;
        }
    }
    return true;
}

CompileWork CDefaultArgumentCost::GlobalWork(int global) const
{
    const auto found = m_globalWork.find(global);
    return found == m_globalWork.end() ? 0 : found->second;
}

} // namespace Corvel::AngelScriptEngine
