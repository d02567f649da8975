#pragma once

// Where the machine's value register still matters. A comparison followed by a conditional jump leaves
// its result in the register's low double word; where no later instruction reads that word before
// something overwrites it, compiled code may compare and branch in one step and leave the register be.

#include <angelscript.h>

#include <functional>
#include <vector>

namespace Corvel::AngelScriptEngine {

// For each instruction at positions (double words into code, length in all), whether an instruction
// reached after it may read the low double word of the value register before it is written again.
// Instructions not known here count as readers, so that the answer errs on the side of "live". A call
// leaves the register alone unless callWritesValue (when given) says it returns its result there, as the
// registered functions compiled code calls itself do (array elements and lengths, math).
std::vector<bool> FindValueLiveAfter(const AngelScript::asDWORD* code, AngelScript::asUINT length,
                                     const std::vector<unsigned>& positions,
                                     const std::function<bool(const AngelScript::asDWORD*)>& callWritesValue = {});

} // namespace Corvel::AngelScriptEngine
