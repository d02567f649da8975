#pragma once

// The OpenGL interface of skin scripts: the fixed-function OpenGL 1.1 calls a GL_OBJECT_3D render
// script makes while its 3D view paints. Names live in the global namespace (scripts write glBegin
// and GL_TRIANGLES as C does). Every call first checks that a context is current on the calling
// thread: without one it does nothing and the engine's log says so once. The calls that take an
// array check its length against what GL reads for the pname before GL sees it. Calls that would
// make GL read client memory (client arrays, pixel storage) raise a script exception instead.

#include <angelscript.h>

#include <cstddef>
#include <cstdint>

namespace Corvel::AppEngine {

// Registers the typedefs, the constants and (unless the library only calls generically, as with
// AS_MAX_PORTABILITY) the functions in the engine's default namespace. What an engine's request
// for "OpenGL" registers, once per engine.
void RegisterOpenGLBinding(AngelScript::asIScriptEngine* engine);

namespace ScriptOpenGL {

struct CConstant {
    const char* name;
    std::uint32_t value;
    bool bitfield; // declared GLbitfield rather than GLenum
};

struct CFunction {
    const char* declaration;
    AngelScript::asSFuncPtr function;
};

// The constants and the functions whose arguments all go by value, in registration order.
const CConstant* GetConstants(std::size_t& count);
const CFunction* GetFunctions(std::size_t& count);

// True when a context is current; otherwise false, and the first time for the engine of the
// running script a line in its log.
bool HasCurrentContext();

// The number of values glLight*v and glMaterial*v read for a pname.
std::size_t GetLightValuesCount(std::uint32_t pname);

// A call whose arguments all go by value, made only while a context is current.
template <auto Function>
struct TGuardedCall;

template <class R, class... Arguments, R (*Function)(Arguments...)>
struct TGuardedCall<Function> {
    static R Call(Arguments... arguments)
    {
        if (!HasCurrentContext())
            return R();
        return Function(arguments...);
    }
};

} // namespace ScriptOpenGL

} // namespace Corvel::AppEngine
