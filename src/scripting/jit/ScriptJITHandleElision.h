#pragma once

// Handle copies compiled code may leave out. The script compiler copies a global array's handle into a
// temporary before it indexes the array and frees the temporary after, so that the array outlives the
// expression even if the global is reassigned meanwhile. Where nothing between the copy and the free
// can reassign a global or run script code (no call but element, length and math natives, no jump,
// no handle change but of arrays of numbers), the global itself keeps the array alive and the two
// reference-count changes are left out; the temporary stays null, which the free then finds.

#include <angelscript.h>

#include <vector>

namespace Corvel::AngelScriptEngine {

// Instructions that neither call out, jump, nor change a handle.
bool IsPlainInstruction(AngelScript::asEBCInstr op);

// Whether compiled code runs bc without a call, which could change any array and any caller-saved
// register: plain instructions, jumps, array elements and lengths read from the store, and handle
// copies (and frees) left out (elided).
bool RunsWithoutCall(AngelScript::asIScriptEngine* engine, const AngelScript::asDWORD* bc, bool elided);

// For each instruction at positions (double words into code), whether it is such a handle copy or the
// free of its temporary.
std::vector<bool> FindElidableHandleCopies(AngelScript::asIScriptEngine* engine, const AngelScript::asDWORD* code,
                                           const std::vector<unsigned>& positions);

} // namespace Corvel::AngelScriptEngine
