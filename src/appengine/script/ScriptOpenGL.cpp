/*
 * Puts fixed-function OpenGL into a script engine: typedefs first, then constants, then the
 * functions, since the later declarations use the earlier names. A static object enrols
 * RegisterOpenGLBinding under "OpenGL" at start-up. The array calls for lights and materials go
 * through wrappers that check the array length, then the context, and only then call GL. A missing
 * context turns the call into nothing and is logged once per engine, with the mark kept in the
 * engine's user data.
 */
#include "appengine/script/ScriptOpenGL.h"

#include "appengine/script/ScriptModelTypes.h"
#include "platform/windowing/X11GLView.h"
#include "scripting/engine/ASEngine.h"

#include <angelscript/scriptarray.h>

#include <GL/gl.h>

#include <iterator>
#include <string>

namespace Corvel::AppEngine {

using namespace AngelScript;

namespace ScriptOpenGL {

namespace {

// Marks, in the engine's user data, an engine whose log heard of a call without a context.
constexpr asPWORD kNoContextLoggedSlot = 0x474C4E43; // "GLNC"
// Only its address is used, as a non-null mark for the user data slot; the value is never read.
char g_noContextLogged;

constexpr const char* kTypedefs[][2] = {
    {"GLenum", "uint"},   {"GLboolean", "uint8"}, {"GLbitfield", "uint"},  {"GLbyte", "int8"},   {"GLshort", "int16"},
    {"GLint", "int"},     {"GLsizei", "int"},     {"GLubyte", "uint8"},    {"GLushort", "uint16"}, {"GLuint", "uint"},
    {"GLfloat", "float"}, {"GLclampf", "float"},  {"GLdouble", "double"}, {"GLclampd", "double"},
};

void ReportNoContext()
{
    asIScriptContext* context = asGetActiveContext();
    asIScriptEngine* engine = context ? context->GetEngine() : nullptr;
    if (!engine || engine->GetUserData(kNoContextLoggedSlot))
        return;
    engine->SetUserData(&g_noContextLogged, kNoContextLoggedSlot);
    const char* section = nullptr;
    int column = 0;
    const int line = context->GetLineNumber(0, &column, &section);
    engine->WriteMessage(section ? section : "", line, column, asMSGTYPE_WARNING,
                         "OpenGL calls without a current OpenGL context do nothing");
}

// The address of the values GL reads for pname, or null (with a script exception) when the array
// holds fewer.
template <class T>
const T* LightValues(const CScriptArray& values, GLenum pname)
{
    // A GL_POSITION array with 3 values fails here, as 4 are needed. The count is at least 1 for
    // any pname, so an empty array is refused too and At(0) below has an element to return.
    if (values.GetSize() < GetLightValuesCount(pname)) {
        if (asIScriptContext* context = asGetActiveContext())
            context->SetException("Array too short for the parameter");
        return nullptr;
    }
    return static_cast<const T*>(values.At(0));
}

void ScriptLightfv(GLenum light, GLenum pname, const CScriptArray& values)
{
    // The length test comes first: a short array raises the exception even without a context, and
    // the null data then skips the context check and its warning.
    if (const GLfloat* data = LightValues<GLfloat>(values, pname); data && HasCurrentContext())
        glLightfv(light, pname, data);
}

void ScriptLightiv(GLenum light, GLenum pname, const CScriptArray& values)
{
    if (const GLint* data = LightValues<GLint>(values, pname); data && HasCurrentContext())
        glLightiv(light, pname, data);
}

void ScriptMaterialfv(GLenum face, GLenum pname, const CScriptArray& values)
{
    if (const GLfloat* data = LightValues<GLfloat>(values, pname); data && HasCurrentContext())
        glMaterialfv(face, pname, data);
}

void ScriptMaterialiv(GLenum face, GLenum pname, const CScriptArray& values)
{
    if (const GLint* data = LightValues<GLint>(values, pname); data && HasCurrentContext())
        glMaterialiv(face, pname, data);
}

// The element type in each declaration must match the type its wrapper casts the array data to:
// GLfloat for the fv calls, GLint for the iv calls.
const CFunction kArrayFunctions[] = {
    {"void glLightfv(GLenum light, GLenum pname, const array<GLfloat>& ) ", asFUNCTION(ScriptLightfv)},
    {"void glLightiv(GLenum light, GLenum pname, const array<GLint>& ) ", asFUNCTION(ScriptLightiv)},
    {"void glMaterialfv(GLenum light, GLenum pname, const array<GLfloat>& ) ", asFUNCTION(ScriptMaterialfv)},
    {"void glMaterialiv(GLenum light, GLenum pname, const array<GLint>& ) ", asFUNCTION(ScriptMaterialiv)},
};

void RegisterFunctions(asIScriptEngine* engine, const CFunction* functions, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        engine->RegisterGlobalFunction(functions[i].declaration, functions[i].function, asCALL_CDECL);
}

// Every engine host of the process serves "OpenGL" from here on.
struct COpenGLRegistration {
    // Runs during static initialisation, so it only hands over the function pointer; no engine is
    // touched yet.
    COpenGLRegistration() { AngelScriptEngine::SetNamespaceRegistrar("OpenGL", &RegisterOpenGLBinding); }
} g_openGLRegistration;

} // namespace

bool HasCurrentContext()
{
    if (Platform::HasCurrentGLContext())
        return true;
    ReportNoContext();
    return false;
}

std::size_t GetLightValuesCount(std::uint32_t pname)
{
    switch (pname) {
    // Four components: an RGBA colour, or a position with x, y, z and w.
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
        return 4;
    // A direction has x, y and z; the colour indexes are ambient, diffuse and specular.
    case GL_SPOT_DIRECTION:
    case GL_COLOR_INDEXES:
        return 3;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
    case GL_SHININESS:
        return 1;
    default:
        // GL refuses a pname it does not know, but a driver may know more than 1.1: never hand it
        // fewer values than any pname reads.
        return 4;
    }
}

} // namespace ScriptOpenGL

void RegisterOpenGLBinding(asIScriptEngine* engine)
{
    if (!engine)
        return;
    for (const auto& [name, type] : ScriptOpenGL::kTypedefs)
        engine->RegisterTypedef(name, type);
    std::size_t count = 0;
    const ScriptOpenGL::CConstant* constants = ScriptOpenGL::GetConstants(count);
    std::string declaration;
    for (std::size_t i = 0; i < count; ++i) {
        // An entry named GL_TRIANGLES without the bitfield flag becomes "const GLenum
        // GL_TRIANGLES".
        declaration = constants[i].bitfield ? "const GLbitfield " : "const GLenum ";
        declaration += constants[i].name;
        // The engine keeps the address, not a copy, so the table must outlive it. The const in the
        // declaration stops scripts from writing through the pointer.
        engine->RegisterGlobalProperty(declaration.c_str(), const_cast<std::uint32_t*>(&constants[i].value));
    }
    // The calls go straight to GL's own entry points, which the generic convention cannot reach.
    if (UsesGenericScriptCalls())
        return;
    const ScriptOpenGL::CFunction* functions = ScriptOpenGL::GetFunctions(count);
    ScriptOpenGL::RegisterFunctions(engine, functions, count);
    ScriptOpenGL::RegisterFunctions(engine, ScriptOpenGL::kArrayFunctions, std::size(ScriptOpenGL::kArrayFunctions));
}

} // namespace Corvel::AppEngine
