#pragma once

// Default arguments as the library compiles them: a default value is kept as text and compiled
// again at each call that leaves it out, where the call is, on the compiler's stack above the
// call; the calls the value makes that leave out defaults of their own do the same, and so on. A
// value that calls two functions whose defaults each call two more doubles the work at each level
// (20 levels: two million compiles), and one that calls, through others or directly, the function
// it belongs to never ends: the library recurses until the thread's stack is exhausted.
//
// The functions with default values are recorded with what each value holds (its tokens, the calls
// it makes and how deep they nest), and each call with its positional arguments; once all sections
// are in, each call is charged with what leaving out the rest costs, as deep as it goes.

#include "scripting/compile/ScriptCompileWork.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Corvel::AngelScriptEngine {

class CDefaultArgumentCost {
public:
    // A function (a method of owner, or a global one when owner is empty) with a default value for
    // parameter (0-based), whose value the tokens and calls that follow make, until EndDefault.
    int AddFunction(std::string name, std::string owner);
    void BeginDefault(int function, int parameter);
    void SetParameters(int function, int count);
    bool InDefault() const { return m_openFunction >= 0; }
    // A token of the value under way, nested so deep in it.
    void DefaultToken(int nesting);
    void EndDefault() { m_openFunction = -1; }

    struct SCall {
        std::string name;
        int positional = 0;
        int nesting = 0;
        // The class whose code makes it ("": none), and whether it calls a member of an object.
        std::string scope;
        bool member = false;
    };
    // A call with so many positional arguments, nested so deep: one the value under way makes (with
    // the nesting in it), or else one of global (its index) or of a function's code (-1).
    void Call(SCall call, const SCompilePlace& place, int global);

    // The classes whose methods the code of the class scope sees: it and those it derives from.
    using FAncestors = std::function<std::vector<std::string_view>(std::string_view scope)>;
    // Once all sections are in: what the calls cost, each charged through charge (false: past the
    // bound); too deep: a call whose defaults nest, with the call's own nesting, past maxNesting,
    // with its place in where. elsewhere: a module whose functions the calls may call too.
    bool Charge(const CDefaultArgumentCost* elsewhere, const FAncestors& ancestors, int maxNesting,
                const std::function<bool(CompileWork, const SCompilePlace&)>& charge, bool& tooDeep,
                SCompilePlace& where);
    // Once charged: what the calls of global's initialiser add to each try of it.
    CompileWork GlobalWork(int global) const;

    struct SDefault {
        int parameter = 0;
        std::int64_t tokens = 0;
        int deepest = 0;
        std::vector<SCall> calls;
    };
    struct SFunction {
        std::string name;
        std::string owner;
        int parameters = 0;
        std::vector<SDefault> defaults;
    };

private:
    // Calls of one name with as many positional arguments in one place (a global's initialiser, or
    // a function's code): counted together, with the deepest and its place.
    struct SCallSite {
        SCall call;
        std::int64_t count = 0;
        SCompilePlace place;
        int global = -1;
    };

    std::vector<SFunction> m_functions;
    int m_openFunction = -1;
    std::vector<SCallSite> m_sites;
    std::unordered_map<std::string, int> m_siteIndex;
    std::unordered_map<int, CompileWork> m_globalWork;
};

} // namespace Corvel::AngelScriptEngine
