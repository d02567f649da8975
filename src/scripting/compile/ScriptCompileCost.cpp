#include "scripting/compile/ScriptCompileCost.h"

#include <algorithm>
#include <deque>

namespace Corvel::AngelScriptEngine {

namespace {

// The costs, in picoseconds of the processor time of a release build on the machine the bounds
// were measured on (bench/script_compile_bench.cpp), each fitted to the shape it dominates.
constexpr CompileWork kTokenWork = 3 * kMicrosecond;
constexpr CompileWork kOperatorWork = 9 * kNanosecond;          // times k² for the k-th operator
constexpr CompileWork kVariableWork = 95 * kNanosecond;         // times the variables in scope
constexpr CompileWork kCaseWork = 100 * kNanosecond;            // times the cases before
constexpr CompileWork kListValueWork = 3 * kMicrosecond;
constexpr CompileWork kStringWork = 8 * kMicrosecond;          // beyond its token's
constexpr CompileWork kSectionWork = 500 * kMicrosecond;        // a file included, read and parsed
constexpr CompileWork kNamePairWork = 350 * kNanosecond;
constexpr CompileWork kTemplateInstanceWork = 40 * kMicrosecond;
constexpr CompileWork kTemplatePairWork = 250 * kNanosecond;   // times the instances before
constexpr CompileWork kFunctionWork = 20 * kMicrosecond;
constexpr CompileWork kLambdaWork = 20 * kMicrosecond;         // beyond a function's
constexpr CompileWork kFunctionPairWork = 4 * kNanosecond;     // times the functions before
constexpr CompileWork kTypePairWork = 32 * kNanosecond;        // times the types before
constexpr CompileWork kFuncdefPairWork = 4 * kNanosecond;      // times the funcdefs before, beyond a type's
constexpr CompileWork kSharedTypePairWork = 10 * kNanosecond;  // times the shared types before
constexpr CompileWork kSharedFunctionPairWork = 40 * kNanosecond; // times the shared functions before
constexpr CompileWork kNamespacePairWork = 24 * kNanosecond;   // times the namespaces named before
// In a function, each token again for what came before it, and for the statements and brackets it
// is nested in (the compiler looks names up through the scopes around it).
constexpr CompileWork kForLoopTokenWork = 30 * kNanosecond; // a "for", with its own scope and steps
constexpr CompileWork kLoopTokenWork = 12 * kNanosecond;
constexpr CompileWork kBranchTokenWork = 150;
constexpr CompileWork kTokenPairWork = 26;
constexpr CompileWork kNestedTokenWork = 15 * kNanosecond;
// Each try of a global's initialiser: the library's set-up of the try, and its tokens.
constexpr CompileWork kPrimitiveGlobalTryWork = 4'500 * kNanosecond;
constexpr CompileWork kOtherGlobalTryWork = 9 * kMicrosecond;
constexpr CompileWork kGlobalTokenTryWork = 600 * kNanosecond;

// The globals of one name an initialiser using the name is taken to wait for, at most.
constexpr std::size_t kMaxGlobalsOfANameWaitedFor = 8;
bool IsNumberType(std::string_view name)
{
    static constexpr std::string_view kTypes[] = {"bool",  "double", "float",  "int",    "int16",  "int32", "int64",
                                                  "int8",  "uint",   "uint16", "uint32", "uint64", "uint8"};
    return std::find(std::begin(kTypes), std::end(kTypes), name) != std::end(kTypes);
}

} // namespace

bool CScriptCompileCost::Charge(CompileWork work)
{
    m_work = std::min(m_work + std::min(work, kWorkCeiling), kWorkCeiling);
    return !IsPastBound();
}

bool CScriptCompileCost::Token(std::int64_t nesting)
{
    CompileWork work = kTokenWork;
    if (!m_functions.empty()) {
        SFunction& function = m_functions.back();
        work += Times(kForLoopTokenWork, function.forLoops) + Times(kLoopTokenWork, function.loops) +
                Times(kBranchTokenWork, function.branches) +
                Times(kTokenPairWork, function.tokens) + Times(kNestedTokenWork, nesting);
        ++function.tokens;
    }
    if (m_inGlobal)
        GlobalToken();
    return Charge(work);
}

bool CScriptCompileCost::Operator(std::int64_t k)
{
    return Charge(Times(kOperatorWork, k * k));
}

bool CScriptCompileCost::Variable(std::int64_t inScope)
{
    return Charge(Times(kVariableWork, inScope));
}

bool CScriptCompileCost::Case(std::int64_t k)
{
    return Charge(Times(kCaseWork, k));
}

bool CScriptCompileCost::ListValue()
{
    return Charge(kListValueWork);
}

bool CScriptCompileCost::StringLiteral()
{
    return Charge(kStringWork);
}

bool CScriptCompileCost::Section()
{
    return Charge(kSectionWork);
}

bool CScriptCompileCost::Declared(std::string_view name)
{
    SNameUses& uses = m_names[std::string(name)];
    ++uses.declarations;
    return Charge(Times(kNamePairWork, uses.calls));
}

bool CScriptCompileCost::Called(std::string_view name, const CScriptCompileCost* elsewhere)
{
    SNameUses& uses = m_names[std::string(name)];
    ++uses.calls;
    return Charge(Times(kNamePairWork, uses.declarations + (elsewhere ? elsewhere->DeclarationsOf(name) : 0)));
}

std::int64_t CScriptCompileCost::DeclarationsOf(std::string_view name) const
{
    const auto found = m_names.find(std::string(name));
    return found == m_names.end() ? 0 : found->second.declarations;
}

bool CScriptCompileCost::TypeDeclared(bool funcdef, bool shared)
{
    const CompileWork work = Times(kTypePairWork, m_typeCount++) +
                             (funcdef ? Times(kFuncdefPairWork, m_funcdefCount++) : 0) +
                             (shared ? Times(kSharedTypePairWork, m_sharedTypeCount++) : 0);
    return Charge(work);
}

bool CScriptCompileCost::NamespaceOpened(std::string_view name)
{
    const CompileWork work = Times(kNamespacePairWork, static_cast<std::int64_t>(m_namespaces.size()));
    m_namespaces.emplace(name);
    return Charge(work);
}

bool CScriptCompileCost::TemplateInstance(std::string text)
{
    const auto before = static_cast<std::int64_t>(m_templateInstances.size());
    if (!m_templateInstances.insert(std::move(text)).second)
        return !IsPastBound();
    return Charge(kTemplateInstanceWork + Times(kTemplatePairWork, before));
}

bool CScriptCompileCost::OpenFunction(bool lambda, bool shared)
{
    m_functions.emplace_back();
    return Charge(kFunctionWork + (lambda ? kLambdaWork : 0) + Times(kFunctionPairWork, m_functionCount++) +
                  (shared ? Times(kSharedFunctionPairWork, m_sharedFunctionCount++) : 0));
}

void CScriptCompileCost::CloseFunction()
{
    if (!m_functions.empty())
        m_functions.pop_back();
}

void CScriptCompileCost::Loop(bool forLoop)
{
    if (!m_functions.empty())
        ++(forLoop ? m_functions.back().forLoops : m_functions.back().loops);
}

void CScriptCompileCost::Branch()
{
    if (!m_functions.empty())
        ++m_functions.back().branches;
}

int CScriptCompileCost::AddClass(std::string name, ETypeKind kind, const SCompilePlace& place)
{
    STypeDeclaration type;
    type.name = std::move(name);
    type.kind = kind;
    type.place = place;
    m_classes.push_back(std::move(type));
    return static_cast<int>(m_classes.size()) - 1;
}

void CScriptCompileCost::AddBase(int classIndex, std::string base)
{
    if (classIndex >= 0 && static_cast<std::size_t>(classIndex) < m_classes.size())
        m_classes[static_cast<std::size_t>(classIndex)].bases.push_back(std::move(base));
}

void CScriptCompileCost::AddMember(int classIndex, bool method)
{
    if (classIndex < 0 || static_cast<std::size_t>(classIndex) >= m_classes.size())
        return;
    STypeDeclaration& type = m_classes[static_cast<std::size_t>(classIndex)];
    ++(method ? type.methods : type.properties);
}

void CScriptCompileCost::MixinToken(int classIndex)
{
    if (classIndex >= 0 && static_cast<std::size_t>(classIndex) < m_classes.size())
        ++m_classes[static_cast<std::size_t>(classIndex)].tokens;
}

void CScriptCompileCost::Call(std::string_view name, int positional, int nesting, const SCompilePlace& place,
                              std::string_view scope, bool member)
{
    m_defaults.Call({std::string(name), positional, nesting, std::string(scope), member}, place,
                    m_inGlobal ? static_cast<int>(m_globals.size()) - 1 : -1);
}

void CScriptCompileCost::BeginGlobal(std::string name, std::string typeName, EGlobalKind kind,
                                     const SCompilePlace& place)
{
    SGlobal global;
    global.name = std::move(name);
    global.typeName = std::move(typeName);
    global.kind = kind;
    global.place = place;
    m_globals.push_back(std::move(global));
    m_inGlobal = true;
}

void CScriptCompileCost::GlobalUses(std::string_view name)
{
    if (m_inGlobal)
        m_globals.back().uses.emplace_back(name);
}

void CScriptCompileCost::GlobalToken()
{
    if (m_inGlobal)
        ++m_globals.back().tokens;
}

void CScriptCompileCost::GlobalFollowsPrevious()
{
    if (m_inGlobal)
        m_globals.back().followsPrevious = true;
}

void CScriptCompileCost::EndGlobal()
{
    m_inGlobal = false;
}

void CScriptCompileCost::CancelGlobal()
{
    if (m_inGlobal)
        m_globals.pop_back();
    m_inGlobal = false;
}

void CScriptCompileCost::AddEnum(std::string name)
{
    m_enums.insert(std::move(name));
}

bool CScriptCompileCost::Finish(const CScriptCompileCost* elsewhere, int maxNesting, SCompilePlace& where,
                                bool& tooDeep)
{
    tooDeep = false;
    if (m_finished)
        return true;
    m_finished = true;
    m_inGlobal = false;
    m_defaults.EndDefault();
    auto charge = [&](CompileWork work, const SCompilePlace& place) {
        if (Charge(work))
            return true;
        where = place;
        return false;
    };
    // A class that includes a mixin compiles its methods as its own.
    auto includeMixin = [&](const STypeDeclaration& mixin) {
        const std::int64_t methods = mixin.methods;
        const CompileWork pairs = Times(kFunctionPairWork, Plus(Times(m_functionCount, methods), methods * (methods - 1) / 2));
        m_functionCount = Plus(m_functionCount, methods);
        return Plus(Plus(Times(kTokenWork, mixin.tokens), Times(kFunctionWork, methods)), pairs);
    };
    // The bases of each class by name, for the classes whose methods a class's code sees.
    std::unordered_map<std::string_view, std::vector<std::string_view>> bases;
    for (const CScriptCompileCost* cost : {static_cast<const CScriptCompileCost*>(this), elsewhere})
        if (cost)
            for (const STypeDeclaration& type : cost->m_classes)
                bases[type.name].insert(bases[type.name].end(), type.bases.begin(), type.bases.end());
    auto ancestors = [&](std::string_view scope) {
        // Without recursion, and each class once: a chain of bases as long as the text allows.
        std::vector<std::string_view> seen{scope};
        for (std::size_t next = 0; next < seen.size(); ++next)
            if (const auto found = bases.find(seen[next]); found != bases.end())
                for (std::string_view base : found->second)
                    if (std::find(seen.begin(), seen.end(), base) == seen.end())
                        seen.push_back(base);
        return seen;
    };
    return ChargeTypes(m_classes, includeMixin, charge) &&
           m_defaults.Charge(elsewhere ? &elsewhere->m_defaults : nullptr, ancestors, maxNesting, charge, tooDeep,
                             where) &&
           ChargeGlobals(where);
}

std::vector<std::int64_t> CScriptCompileCost::GlobalAttempts() const
{
    const std::size_t count = m_globals.size();
    std::unordered_map<std::string_view, std::vector<int>> byName;
    for (std::size_t i = 0; i < count; ++i)
        byName[m_globals[i].name].push_back(static_cast<int>(i));
    // What each initialiser waits for: the globals of the names it uses (of any namespace: a name
    // taken for more than it is only ever adds passes), an enum value its predecessor.
    std::vector<std::vector<int>> waitsFor(count);
    std::vector<char> primitive(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const SGlobal& global = m_globals[i];
        for (const std::string& name : global.uses) {
            const auto found = byName.find(name);
            if (found == byName.end())
                continue;
            // Of a name many namespaces declare, the first and the last few: a text of the same
            // name declared everywhere must not make the count itself quadratic.
            const std::vector<int>& named = found->second;
            const std::size_t ends = std::min(named.size(), kMaxGlobalsOfANameWaitedFor / 2);
            waitsFor[i].insert(waitsFor[i].end(), named.begin(), named.begin() + static_cast<std::ptrdiff_t>(ends));
            if (named.size() > ends)
                waitsFor[i].insert(waitsFor[i].end(),
                                   named.end() - static_cast<std::ptrdiff_t>(std::min(ends, named.size() - ends)),
                                   named.end());
        }
        if (global.followsPrevious && i > 0)
            waitsFor[i].push_back(static_cast<int>(i) - 1);
        primitive[i] = global.kind == EGlobalKind::kEnumValue || IsNumberType(global.typeName) ||
                       m_enums.count(global.typeName) != 0;
    }
    std::vector<std::int64_t> attempts(count, 0);
    std::vector<char> compiled(count, 0);
    // The primitive globals' passes first, then those of all the others.
    for (int phase = 0; phase < 2; ++phase) {
        std::vector<char> candidate(count, 0);
        for (std::size_t i = 0; i < count; ++i)
            candidate[i] = !compiled[i] && (phase == 1 || primitive[i]);
        // The pass each candidate compiles on (0: none): the first pass once what it waits for is
        // compiled, a pass later for each it waits for that is declared after it. In the order of
        // what it waits for; one waiting on itself, on a cycle or on what this phase never
        // compiles gets none.
        std::vector<std::int64_t> pass(count, 0);
        std::vector<char> never(count, 0);
        std::vector<int> waiting(count, 0);
        std::vector<std::vector<int>> waitedBy(count);
        std::deque<int> ready;
        for (std::size_t i = 0; i < count; ++i) {
            if (!candidate[i])
                continue;
            for (int j : waitsFor[i]) {
                const auto other = static_cast<std::size_t>(j);
                if (candidate[other]) {
                    ++waiting[i];
                    waitedBy[other].push_back(static_cast<int>(i));
                } else if (!compiled[other]) {
                    never[i] = 1;
                }
            }
            if (waiting[i] == 0)
                ready.push_back(static_cast<int>(i));
        }
        std::vector<char> done(count, 0);
        while (!ready.empty()) {
            const auto i = static_cast<std::size_t>(ready.front());
            ready.pop_front();
            done[i] = 1;
            std::int64_t at = 1;
            for (int j : waitsFor[i]) {
                const auto other = static_cast<std::size_t>(j);
                if (!candidate[other])
                    continue;
                if (never[other])
                    never[i] = 1;
                at = std::max(at, pass[other] + (other > i ? 1 : 0));
            }
            if (!never[i])
                pass[i] = at;
            for (int k : waitedBy[i])
                if (--waiting[static_cast<std::size_t>(k)] == 0)
                    ready.push_back(k);
        }
        std::int64_t passes = 1;
        for (std::size_t i = 0; i < count; ++i)
            if (candidate[i] && done[i] && !never[i])
                passes = std::max(passes, pass[i] + 1);
        for (std::size_t i = 0; i < count; ++i) {
            if (!candidate[i])
                continue;
            if (done[i] && !never[i]) {
                attempts[i] += pass[i];
                compiled[i] = 1;
            } else {
                attempts[i] += passes;
            }
        }
    }
    return attempts;
}

bool CScriptCompileCost::ChargeGlobals(SCompilePlace& where)
{
    const std::vector<std::int64_t> attempts = GlobalAttempts();
    for (std::size_t i = 0; i < m_globals.size(); ++i) {
        const SGlobal& global = m_globals[i];
        const bool primitive = global.kind == EGlobalKind::kDeclared && IsNumberType(global.typeName);
        const CompileWork perTry = Plus((primitive ? kPrimitiveGlobalTryWork : kOtherGlobalTryWork) +
                                            Times(kGlobalTokenTryWork, global.tokens),
                                        m_defaults.GlobalWork(static_cast<int>(i)));
        if (!Charge(Times(perTry, attempts[i]))) {
            where = global.place;
            return false;
        }
    }
    return true;
}

} // namespace Corvel::AngelScriptEngine
