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

// Where a script array keeps what compiled code reads and writes itself. Found on a real array, so that
// a library whose arrays are laid out otherwise only loses the short paths: valid is then false.
struct SArrayLayout {
    bool valid = false;
    int refCount = 0;    // int, changed atomically
    int gcFlag = 0;      // bool, cleared by every reference change
    int buffer = 0;      // pointer to the element store
    int bufferCount = 0; // within the store: the number of elements (uint32)
    int bufferData = 0;  // within the store: the first element
};

struct SNativeCall {
    ENativeKind kind = ENativeKind::None;
    void* function = nullptr;
    // ArrayElement: bytes per element, and whether the element store holds pointers to the elements
    // (objects of reference type) rather than the elements themselves; elementSize 0 when only the
    // function can find elements.
    int elementSize = 0;
    bool elementIsPointer = false;
    // ArrayElement and ArrayLength: where the array keeps its elements (valid false: call function).
    SArrayLayout array;
};

// What compiled code may call for the system function id of engine; kind None for the rest.
SNativeCall FindNativeCall(AngelScript::asIScriptEngine* engine, int functionId);

// Whether the call instruction bc (CALLSYS or Thiscall1) is an array element or length that compiled
// code reads from the array's store itself, without a call.
bool IsInlineArrayCall(AngelScript::asIScriptEngine* engine, const AngelScript::asDWORD* bc);

// The layout of the engine's script arrays, checked once on an array of type arrayType.
const SArrayLayout& ScriptArrayLayout(AngelScript::asITypeInfo* arrayType);

// Whether type is the engine's script array template (an instance of it).
bool IsScriptArrayType(AngelScript::asITypeInfo* type);

} // namespace Corvel::AngelScriptEngine
