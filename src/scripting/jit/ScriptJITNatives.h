#pragma once

// The registered functions compiled code calls directly instead of through the virtual machine:
// array element access and length, and the double math functions. Each is the very function the
// engine registered (or the array's own member), so results are the interpreter's bit for bit.

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

enum class ENativeKind {
    None,
    // void* (void* array, asUINT index): the element's address; null when the index is out of range
    // (the machine then raises the exception itself).
    ArrayElement,
    // asUINT (void* array).
    ArrayLength,
    // double (double).
    UnaryMath,
    // double (double, double).
    BinaryMath,
};

struct SNativeCall {
    ENativeKind kind = ENativeKind::None;
    void* function = nullptr;
};

// What compiled code may call for the system function id of engine; kind None for the rest.
SNativeCall FindNativeCall(AngelScript::asIScriptEngine* engine, int functionId);

} // namespace Corvel::AngelScriptEngine
