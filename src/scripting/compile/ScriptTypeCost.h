#pragma once

// What the library's compiler does with the classes, interfaces and mixins of a script once all its
// sections are in, which grows faster than their text:
// - a class copies the members of its bases, and looks for each method it inherits among its own
//   and those it inherited before it: a chain of N classes each derived from the one before takes
//   N³/6 looks;
// - an interface takes in all its ancestors, each looked for among those taken in before, and
//   their methods, each looked for among its own so far: a chain of N interfaces takes N⁴ steps;
// - the classes are put in an order where each comes after its base (and the interfaces after
//   theirs): one declared before its base is moved to the end of the list, and each is looked for
//   among those after it, pass after pass, so that a chain declared in reverse takes N³/6 steps;
// - a class that includes a mixin compiles the mixin's methods as its own.

#include "scripting/compile/ScriptCompileWork.h"

#include <functional>
#include <string>
#include <vector>

namespace Corvel::AngelScriptEngine {

enum class ETypeKind { kClass, kInterface, kMixin };

struct STypeDeclaration {
    std::string name;
    ETypeKind kind = ETypeKind::kClass;
    std::vector<std::string> bases;
    std::int64_t methods = 0;
    std::int64_t properties = 0;
    // The tokens of its body (counted for a mixin only).
    std::int64_t tokens = 0;
    SCompilePlace place;
};

// Charges what the declarations (in the order they are declared) cost: charge(work, place) adds
// work charged to place and answers whether the total is still within the bound; includeMixin
// answers what a class pays for including the mixin. False when charge did.
bool ChargeTypes(const std::vector<STypeDeclaration>& types,
                 const std::function<CompileWork(const STypeDeclaration& mixin)>& includeMixin,
                 const std::function<bool(CompileWork, const SCompilePlace&)>& charge);

} // namespace Corvel::AngelScriptEngine
