#pragma once

// What compiling a script costs the library's compiler, predicted from its text (the scan of
// compile/ScriptTextScanner.h reports what it finds here). The costs are processor time of this
// machine, measured on the shapes the compiler takes longest over and fitted to them
// (bench/script_compile_bench.cpp prints the measured time against the predicted one for each):
//
// - each token a few microseconds, each function, lambda and class a few tens more, each string
//   constant and each value of a list a few more, each file included half a millisecond; each
//   function again a few nanoseconds for each function before it (the library looks for its
//   signature among theirs), each type declared a few tens for each type before it (its name
//   looked for among theirs), each shared function tens for each shared function before it, each
//   namespace tens for each namespace named before it;
// - an expression's operators the cube of their count (each leaves a temporary that the compiler
//   looks for among those before it), brackets or not;
// - a function's variables the square of those in scope together, a switch's cases the square
//   of their count, a class's members the square of their count (methods more than properties,
//   the accessors of a property being methods), calls against the functions of their name,
//   template instances against those made before;
// - classes, interfaces and mixins as compile/ScriptTypeCost.h tells: each member inherited once
//   more in each derived class, and each inherited method against the methods before it (a chain
//   of classes each derived from the one before: the cube of its length); an interface's
//   ancestors the cube of their count, and their methods against its own (a chain of interfaces:
//   the fourth power of its length); the passes that order classes declared before their bases;
//   a mixin's methods again in each class that includes it;
// - a default argument again at each call that leaves it out, with the defaults its own calls
//   leave out (compile/ScriptDefaultArgumentCost.h): doubling at each level where a default calls
//   two functions with defaults; and those calls nest on the compiler's stack, so that defaults
//   that call their own function never end (refused as nested too deep);
// - in a function, each token again for each loop before it (the library looks for a loop's
//   label through the rest of the function; a "for" costs more than a "while"), for each branch
//   before it, for the tokens before it (passes over the whole function) and for the statements
//   and brackets it is nested in;
// - global variables as the library compiles them: in passes over all of them in the order they
//   are declared, the primitive ones first, each pass trying every one not yet compiled and
//   compiling those whose initialisers (values or constructor arguments) name only globals
//   compiled before it. The passes are simulated from the names each initialiser uses, so that
//   globals that name globals declared after them cost what their passes cost (N globals each
//   naming the next: N passes, N²/2 tries).

#include "scripting/compile/ScriptCompileWork.h"
#include "scripting/compile/ScriptDefaultArgumentCost.h"
#include "scripting/compile/ScriptTypeCost.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Corvel::AngelScriptEngine {

class CScriptCompileCost {
public:
    CompileWork GetWork() const { return m_work; }
    bool IsPastBound() const { return m_work > kMaxCompileWork; }

    // Each answers whether the work is still within the bound.
    // A token nested in so many statements and brackets.
    bool Token(std::int64_t nesting);
    // The k-th operator of an expression (1-based).
    bool Operator(std::int64_t k);
    // A variable that puts inScope in scope in its function.
    bool Variable(std::int64_t inScope);
    // The k-th case of a switch.
    bool Case(std::int64_t k);
    // A value in a list ("{1, 2, 3}"), a string constant beyond its token.
    bool ListValue();
    bool StringLiteral();
    // A section of the compile (a file the script includes).
    bool Section();
    // The functions of a name declared and called; elsewhere: a module a snippet calls into.
    bool Declared(std::string_view name);
    bool Called(std::string_view name, const CScriptCompileCost* elsewhere);
    std::int64_t DeclarationsOf(std::string_view name) const;
    // A type declared (class, interface, enum, funcdef, typedef): the library looks for its name
    // among the types before it, a funcdef's signature among the funcdefs before it, and a shared
    // type among the shared ones.
    bool TypeDeclared(bool funcdef, bool shared);
    // A namespace opened, looked for among the namespaces named before.
    bool NamespaceOpened(std::string_view name);
    // An instance of a template, by its text ("array<Voice@>"): only the first of a text costs.
    bool TemplateInstance(std::string text);

    // A function's body opens and closes (lambdas inside one another included); inside one, the
    // loops and branches before each token make it cost more. A shared function is looked for among
    // the shared functions before it.
    bool OpenFunction(bool lambda, bool shared);
    void CloseFunction();
    void Loop(bool forLoop);
    void Branch();

    // Classes, interfaces and mixins: their members with their bases', counted once all sections
    // are in; a mixin's tokens, which each class that includes it compiles again.
    int AddClass(std::string name, ETypeKind kind, const SCompilePlace& place);
    void AddBase(int classIndex, std::string base);
    void AddMember(int classIndex, bool method);
    void MixinToken(int classIndex);

    // Default arguments and the calls that may leave them out (ScriptDefaultArgumentCost.h).
    CDefaultArgumentCost& DefaultArguments() { return m_defaults; }
    // A call with so many positional arguments, at that nesting (within the default value under
    // way: its nesting in the value), made in the code of the class scope ("": none), of a member
    // of an object or not.
    void Call(std::string_view name, int positional, int nesting, const SCompilePlace& place, std::string_view scope,
              bool member);

    // Global variables (enum values among them), in the order they are declared: typeName is the
    // last word of the type ("" for a handle, a template or an array), which makes it primitive
    // when it names a number type or an enum.
    enum class EGlobalKind { kDeclared, kEnumValue };
    void BeginGlobal(std::string name, std::string typeName, EGlobalKind kind, const SCompilePlace& place);
    // A name the initialiser uses, and its tokens.
    void GlobalUses(std::string_view name);
    void GlobalToken();
    // An enum value without an initialiser takes the previous value's plus one: it waits for it.
    void GlobalFollowsPrevious();
    void EndGlobal();
    // The global under way was a function's declaration after all ("T f(...) {").
    void CancelGlobal();
    void AddEnum(std::string name);
    bool InGlobal() const { return m_inGlobal; }

    // Charges the classes, the calls that leave defaults out and the globals' passes, once; false
    // when the work passes the bound, with where: the class, call or global where it does; or when
    // a call's defaults nest past maxNesting (tooDeep). elsewhere: a module the calls may call.
    bool Finish(const CScriptCompileCost* elsewhere, int maxNesting, SCompilePlace& where, bool& tooDeep);

private:
    struct SNameUses {
        std::int64_t declarations = 0;
        std::int64_t calls = 0;
    };
    struct SFunction {
        std::int64_t tokens = 0;
        std::int64_t forLoops = 0;
        std::int64_t loops = 0;
        std::int64_t branches = 0;
    };
    struct SGlobal {
        std::string name;
        std::string typeName;
        EGlobalKind kind = EGlobalKind::kDeclared;
        std::int64_t tokens = 0;
        std::vector<std::string> uses;
        bool followsPrevious = false;
        SCompilePlace place;
    };

    bool Charge(CompileWork work);
    bool ChargeGlobals(SCompilePlace& where);
    // How many passes tried each global (the passes of the phase that compiled it, or all of both
    // phases for one that never compiles).
    std::vector<std::int64_t> GlobalAttempts() const;

    CompileWork m_work = 0;
    std::unordered_map<std::string, SNameUses> m_names;
    std::unordered_set<std::string> m_templateInstances;
    std::unordered_set<std::string> m_namespaces;
    std::vector<STypeDeclaration> m_classes;
    CDefaultArgumentCost m_defaults;
    // Function bodies, types and funcdefs so far.
    std::int64_t m_functionCount = 0;
    std::int64_t m_typeCount = 0;
    std::int64_t m_funcdefCount = 0;
    std::int64_t m_sharedTypeCount = 0;
    std::int64_t m_sharedFunctionCount = 0;
    std::vector<SFunction> m_functions;
    std::vector<SGlobal> m_globals;
    std::unordered_set<std::string> m_enums;
    bool m_inGlobal = false;
    bool m_finished = false;
};

} // namespace Corvel::AngelScriptEngine
