#include "scripting/compile/ScriptTypeCost.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace Corvel::AngelScriptEngine {

namespace {

// Each fitted to the shape it dominates (bench/script_compile_bench.cpp).
constexpr CompileWork kClassWork = 25 * kMicrosecond;
constexpr CompileWork kMethodPairWork = 130 * kNanosecond;   // a method against each member
constexpr CompileWork kPropertyPairWork = 22 * kNanosecond;  // a property against each member
constexpr CompileWork kInheritedMemberWork = 2 * kMicrosecond;
constexpr CompileWork kInheritedMethodPairWork = 50 * kNanosecond;
constexpr CompileWork kOrderStepWork = 900;                   // picoseconds
constexpr CompileWork kAncestorStepWork = 400;                // picoseconds
constexpr CompileWork kInterfaceMethodPairWork = 12 * kNanosecond;

// Members a class is counted with at most: far past the bound already, and no overflow when bases
// are counted once for every path to them.
constexpr std::int64_t kMaxCountedMembers = std::int64_t{1} << 24;
// Ancestors an interface is counted with at most: one such interface is far past the bound.
constexpr std::size_t kMaxCountedAncestors = 4096;

std::int64_t AddMembers(std::int64_t a, std::int64_t b)
{
    return std::min(a + b, kMaxCountedMembers);
}

// The declarations by name: a name declared more than once counts its largest declaration.
class CTypeNames {
public:
    explicit CTypeNames(const std::vector<STypeDeclaration>& types) : m_types(types)
    {
        for (const STypeDeclaration& type : types)
            m_ids.emplace(type.name, static_cast<int>(m_ids.size()));
        m_declarations.resize(m_ids.size());
        for (std::size_t i = 0; i < types.size(); ++i)
            m_declarations[static_cast<std::size_t>(Id(types[i].name))].push_back(static_cast<int>(i));
    }

    std::size_t Count() const { return m_declarations.size(); }
    int Id(std::string_view name) const
    {
        const auto found = m_ids.find(name);
        return found == m_ids.end() ? -1 : found->second;
    }
    const std::vector<int>& DeclarationsOf(int id) const { return m_declarations[static_cast<std::size_t>(id)]; }
    const STypeDeclaration& First(int id) const
    {
        return m_types[static_cast<std::size_t>(m_declarations[static_cast<std::size_t>(id)].front())];
    }
    ETypeKind KindOf(int id) const { return First(id).kind; }
    std::vector<int> BaseIds(const STypeDeclaration& type) const
    {
        std::vector<int> found;
        for (const std::string& base : type.bases)
            if (const int id = Id(base); id >= 0)
                found.push_back(id);
        return found;
    }

private:
    const std::vector<STypeDeclaration>& m_types;
    std::unordered_map<std::string_view, int> m_ids;
    std::vector<std::vector<int>> m_declarations;
};

// Settles ids from the roots in post-order without recursion: a chain of bases as long as the text
// allows must not exhaust the stack. parents(id, push) pushes each parent of id; settle(id, state)
// runs once for each id, after its parents, where state tells them apart: 0 not seen, 1 under way
// (a parent on a cycle through id), 2 settled.
template <class Parents, class Settle>
void SettleInPostOrder(std::size_t count, const std::vector<int>& roots, Parents&& parents, Settle&& settle)
{
    std::vector<char> state(count, 0);
    std::vector<int> stack;
    for (const int root : roots) {
        if (state[static_cast<std::size_t>(root)] != 0)
            continue;
        stack.assign(1, root);
        while (!stack.empty()) {
            const int id = stack.back();
            const auto at = static_cast<std::size_t>(id);
            if (state[at] == 0) {
                state[at] = 1;
                parents(id, [&](int parent) {
                    if (state[static_cast<std::size_t>(parent)] == 0)
                        stack.push_back(parent);
                });
                continue;
            }
            stack.pop_back();
            if (state[at] == 2)
                continue;
            settle(id, state);
            state[at] = 2;
        }
    }
}

// Each name's members with its bases', and an interface's ancestors and what taking them in costs.
struct STypeTotals {
    std::vector<std::int64_t> methods;
    std::vector<std::int64_t> properties;
    // Of an interface: its methods and its ancestors' (each ancestor once), and what it costs.
    std::vector<std::int64_t> interfaceMethods;
    std::vector<CompileWork> interfaceWork;
};

class CTypeTotaller {
public:
    CTypeTotaller(const std::vector<STypeDeclaration>& types, const CTypeNames& names)
        : m_types(types), m_names(names), m_ancestors(names.Count()), m_saturated(names.Count(), 0),
          m_seen(names.Count(), -1)
    {
        const std::size_t count = names.Count();
        m_totals.methods.assign(count, 0);
        m_totals.properties.assign(count, 0);
        m_totals.interfaceMethods.assign(count, 0);
        m_totals.interfaceWork.assign(count, 0);
    }

    // A base on a cycle counts nothing.
    STypeTotals Run()
    {
        std::vector<int> roots(m_names.Count());
        for (std::size_t id = 0; id < roots.size(); ++id)
            roots[id] = static_cast<int>(id);
        SettleInPostOrder(
            roots.size(), roots,
            [&](int id, auto&& push) {
                for (int d : m_names.DeclarationsOf(id))
                    for (int base : m_names.BaseIds(m_types[static_cast<std::size_t>(d)]))
                        push(base);
            },
            [&](int id, const std::vector<char>& state) { Count(id, state); });
        return std::move(m_totals);
    }

private:
    void Count(int id, const std::vector<char>& state)
    {
        const auto at = static_cast<std::size_t>(id);
        std::int64_t largest = -1;
        for (int d : m_names.DeclarationsOf(id)) {
            const STypeDeclaration& type = m_types[static_cast<std::size_t>(d)];
            std::int64_t methods = type.methods;
            std::int64_t properties = type.properties;
            for (int base : m_names.BaseIds(type))
                if (state[static_cast<std::size_t>(base)] == 2) {
                    methods = AddMembers(methods, m_totals.methods[static_cast<std::size_t>(base)]);
                    properties = AddMembers(properties, m_totals.properties[static_cast<std::size_t>(base)]);
                }
            if (AddMembers(methods, properties) > largest) {
                largest = AddMembers(methods, properties);
                m_totals.methods[at] = methods;
                m_totals.properties[at] = properties;
            }
        }
        if (m_names.KindOf(id) == ETypeKind::kInterface)
            CountInterface(id, state);
    }

    // The ancestors each once (an interface the text names on several paths is taken in once).
    void CountInterface(int id, const std::vector<char>& state)
    {
        const auto at = static_cast<std::size_t>(id);
        const STypeDeclaration& type = m_names.First(id);
        std::vector<int>& ancestors = m_ancestors[at];
        bool saturated = m_spent > kMaxCompileWork;
        auto take = [&](int other) {
            if (m_seen[static_cast<std::size_t>(other)] != id) {
                m_seen[static_cast<std::size_t>(other)] = id;
                ancestors.push_back(other);
            }
        };
        for (int base : m_names.BaseIds(type)) {
            const auto b = static_cast<std::size_t>(base);
            if (saturated)
                break;
            if (state[b] != 2 || m_names.KindOf(base) != ETypeKind::kInterface)
                continue;
            take(base);
            for (int ancestor : m_ancestors[b])
                take(ancestor);
            saturated = m_saturated[b] != 0 || ancestors.size() > kMaxCountedAncestors;
        }
        std::int64_t methods = type.methods;
        std::int64_t ancestorsMethods = 0;
        for (int ancestor : ancestors) {
            methods = AddMembers(methods, m_names.First(ancestor).methods);
            ancestorsMethods = AddMembers(ancestorsMethods, m_totals.interfaceMethods[static_cast<std::size_t>(ancestor)]);
        }
        m_totals.interfaceMethods[at] = methods;
        const auto count = static_cast<std::int64_t>(ancestors.size());
        const CompileWork work =
            saturated ? kWorkCeiling
                      : Plus(Times(Times(kAncestorStepWork, count * count), count) / 2,
                             Times(Times(kInterfaceMethodPairWork, ancestorsMethods), methods));
        m_totals.interfaceWork[at] = work;
        m_spent = Plus(m_spent, work);
        if (saturated) {
            m_saturated[at] = 1;
            ancestors = {};
        }
    }

    const std::vector<STypeDeclaration>& m_types;
    const CTypeNames& m_names;
    STypeTotals m_totals;
    std::vector<std::vector<int>> m_ancestors;
    std::vector<char> m_saturated;
    // The interface each name was last taken in by.
    std::vector<int> m_seen;
    // Past the bound, interfaces take in no more ancestors: they cost the ceiling each.
    CompileWork m_spent = 0;
};

// The passes that put the declarations of a kind in order, each after those it derives from, as
// the library makes them: one declared before its base waits a pass for it. The step of a pass
// looks at the declarations still to place after the one in hand.
CompileWork OrderWork(const CTypeNames& names, ETypeKind kind, SCompilePlace& where)
{
    std::vector<int> position(names.Count(), -1);
    std::vector<int> order;
    for (std::size_t id = 0; id < names.Count(); ++id)
        if (names.KindOf(static_cast<int>(id)) == kind)
            order.push_back(static_cast<int>(id));
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return names.DeclarationsOf(a).front() < names.DeclarationsOf(b).front(); });
    for (std::size_t i = 0; i < order.size(); ++i)
        position[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    // A class waits for its class base, an interface for all its interfaces.
    auto parents = [&](int id) {
        std::vector<int> found;
        for (int base : names.BaseIds(names.First(id)))
            if (names.KindOf(base) == kind && (found.empty() || kind == ETypeKind::kInterface))
                found.push_back(base);
        return found;
    };
    // The pass each is placed on; one on a cycle is placed on the first.
    std::vector<std::int64_t> pass(names.Count(), 0);
    std::vector<char> hasParent(names.Count(), 0);
    SettleInPostOrder(
        names.Count(), order,
        [&](int id, auto&& push) {
            for (int parent : parents(id))
                push(parent);
        },
        [&](int id, const std::vector<char>&) {
            const auto at = static_cast<std::size_t>(id);
            std::int64_t placed = 1;
            for (int parent : parents(id)) {
                const auto p = static_cast<std::size_t>(parent);
                hasParent[at] = 1;
                if (pass[p] > 0)
                    placed = std::max(placed, pass[p] + (position[p] > position[at] ? 1 : 0));
            }
            pass[at] = placed;
        });
    std::int64_t passes = 0;
    for (int id : order)
        passes = std::max(passes, pass[static_cast<std::size_t>(id)]);
    // Per pass, those still to place, and those of them that look for a parent.
    std::vector<std::int64_t> left(static_cast<std::size_t>(passes) + 2, 0);
    std::vector<std::int64_t> looking(static_cast<std::size_t>(passes) + 2, 0);
    for (int id : order) {
        const auto at = static_cast<std::size_t>(id);
        ++left[static_cast<std::size_t>(pass[at])];
        looking[static_cast<std::size_t>(pass[at])] += hasParent[at];
    }
    CompileWork work = 0;
    for (std::int64_t r = passes; r >= 1; --r) {
        const auto at = static_cast<std::size_t>(r);
        left[at] += left[at + 1];
        looking[at] += looking[at + 1];
        work = Plus(work, Times(kOrderStepWork, looking[at] * left[at] / 2));
    }
    for (int id : order)
        if (pass[static_cast<std::size_t>(id)] == passes) {
            where = names.First(id).place;
            break;
        }
    return work;
}

} // namespace

bool ChargeTypes(const std::vector<STypeDeclaration>& types,
                 const std::function<CompileWork(const STypeDeclaration& mixin)>& includeMixin,
                 const std::function<bool(CompileWork, const SCompilePlace&)>& charge)
{
    const CTypeNames names(types);
    const STypeTotals totals = CTypeTotaller(types, names).Run();
    std::vector<char> interfaceCharged(names.Count(), 0);
    for (const STypeDeclaration& type : types) {
        std::int64_t inherited = 0;
        std::int64_t inheritedMethods = 0;
        CompileWork mixins = 0;
        for (int base : names.BaseIds(type)) {
            const auto b = static_cast<std::size_t>(base);
            inherited = AddMembers(inherited, AddMembers(totals.methods[b], totals.properties[b]));
            if (names.KindOf(base) != ETypeKind::kInterface)
                inheritedMethods = AddMembers(inheritedMethods, totals.methods[b]);
            if (names.KindOf(base) == ETypeKind::kMixin)
                mixins = Plus(mixins, includeMixin(names.First(base)));
        }
        const std::int64_t total = AddMembers(AddMembers(type.methods, type.properties), inherited);
        CompileWork work = kClassWork + Times(Times(kMethodPairWork, type.methods), total) +
                           Times(Times(kPropertyPairWork, type.properties), total) +
                           Times(kInheritedMemberWork, inherited) +
                           Times(Times(kInheritedMethodPairWork, inheritedMethods),
                                 type.methods + inheritedMethods / 2);
        work = Plus(work, mixins);
        const auto id = static_cast<std::size_t>(names.Id(type.name));
        if (type.kind == ETypeKind::kInterface && !interfaceCharged[id]) {
            interfaceCharged[id] = 1;
            work = Plus(work, totals.interfaceWork[id]);
        }
        if (!charge(work, type.place))
            return false;
    }
    for (ETypeKind kind : {ETypeKind::kClass, ETypeKind::kInterface}) {
        SCompilePlace where;
        const CompileWork work = OrderWork(names, kind, where);
        if (!charge(work, where))
            return false;
    }
    return true;
}

} // namespace Corvel::AngelScriptEngine
