/*
 * Binds the global functions scripts may call to methods of the engine object and carries those
 * calls out. RegisterGlobals ties each declaration to this instance, so a script call arrives in
 * the matching Script method. Source text is either run at once in the engine's module and
 * context, or compiled into a reference-counted bytecode object for a later exec or eval.
 * Namespaces take another path: SetNamespaceRegistrar stores a registrar for the whole process,
 * and ImportNamespace runs it on an engine whose flag for that name is still unset, so the
 * registrar has to be set before the import.
 */
#include "scripting/engine/ASEngine.h"

#include "platform/processes/Process.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// The functions the engine gives every script (print, rand, system, exec, compile, eval) and the
// on-demand namespaces, apart from the engine's set-up and runs.

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The double nearest to 1 / 4294967295: both ends of rand's range can occur.
constexpr double kRandScale = 2.3283064370807974e-10;

// Each slot is atomic on its own, so setting and importing may happen on different threads without
// a lock; null means no registrar is set.
struct CNamespaceRegistrars {
    std::atomic<NamespaceRegistrar> openGL{nullptr};
    std::atomic<NamespaceRegistrar> graphics{nullptr};
    std::atomic<NamespaceRegistrar> gui{nullptr};
};

CNamespaceRegistrars& Registrars()
{
    // Built on the first call, so registrars can be set even from static initialisers in other
    // source files.
    static CNamespaceRegistrars registrars;
    return registrars;
}

} // namespace

// Names match exactly, case included; a null or unknown name gives false. A null registrar empties
// its slot.
bool SetNamespaceRegistrar(const char* name, NamespaceRegistrar registrar)
{
    if (!name)
        return false;
    CNamespaceRegistrars& registrars = Registrars();
    if (std::strcmp(name, "OpenGL") == 0)
        registrars.openGL = registrar;
    else if (std::strcmp(name, "Zq::Graphics") == 0)
        registrars.graphics = registrar;
    else if (std::strcmp(name, "Zq::GUI") == 0)
        registrars.gui = registrar;
    else
        return false;
    return true;
}

// Turns an expression into a function body that returns an any, while text containing "return"
// passes through as a body of its own.
std::string WrapEvalText(std::string_view text)
{
    if (text.find("return") != std::string_view::npos)
        return std::string(text);
    std::string_view body = text;
    // The final semicolon would otherwise land inside the parentheses: "1 + 2;" becomes "return
    // any(1 + 2);".
    if (!body.empty() && body.back() == ';')
        body.remove_suffix(1);
    return "return any(" + std::string(body) + ");";
}

// AngelScript keeps the this pointer given with each function, so the engine object must stay
// alive while scripts can call them.
bool CASEngine::RegisterGlobals()
{
    asIScriptEngine* e = m_engine;
    e->RegisterGlobalFunction("void print(const string &in)",
                              asMETHODPR(CASEngine, ScriptPrint, (const CScriptString&), void),
                              asCALL_THISCALL_ASGLOBAL, this);
    e->RegisterGlobalFunction("double rand(double min=0,double max=1)",
                              asMETHODPR(CASEngine, ScriptRand, (double, double), double), asCALL_THISCALL_ASGLOBAL,
                              this);
    e->RegisterGlobalFunction("int system(const string &in)",
                              asMETHODPR(CASEngine, ScriptSystem, (const CScriptString&), int),
                              asCALL_THISCALL_ASGLOBAL, this);
    e->RegisterGlobalFunction("int system(const string &in,string& out)",
                              asMETHODPR(CASEngine, ScriptSystemCapture, (const CScriptString&, CScriptString&), int),
                              asCALL_THISCALL_ASGLOBAL, this);
    // Must come before the functions below whose declarations name bytecode, since AngelScript
    // resolves types as it parses them. Scripts hold it by handle, and its lifetime rests on
    // AddRef and Release.
    e->RegisterObjectType("bytecode", 0, asOBJ_REF);
    e->RegisterObjectBehaviour("bytecode", asBEHAVE_ADDREF, "void f()", asMETHODPR(IASBytecode, AddRef, (), void),
                               asCALL_THISCALL);
    e->RegisterObjectBehaviour("bytecode", asBEHAVE_RELEASE, "void f()",
                               asMETHODPR(IASBytecode, Release, (), void), asCALL_THISCALL);
    e->RegisterGlobalFunction("bool exec(const string &in)",
                              asMETHODPR(CASEngine, ScriptExec, (const CScriptString&), bool),
                              asCALL_THISCALL_ASGLOBAL, this);
    e->RegisterGlobalFunction("bool exec(const bytecode &in)",
                              asMETHODPR(CASEngine, ScriptExecBytecode, (const IASBytecode&), bool),
                              asCALL_THISCALL_ASGLOBAL, this);
    e->RegisterGlobalFunction("bytecode@ compile(const string &in)",
                              asMETHODPR(CASEngine, ScriptCompile, (const CScriptString&), IASBytecode*),
                              asCALL_THISCALL_ASGLOBAL, this);
    // The any type must already be registered here; its handle crosses into C++ as a plain
    // pointer.
    e->RegisterGlobalFunction("any@ eval(const string &in)",
                              asMETHODPR(CASEngine, ScriptEval, (const CScriptString&), void*),
                              asCALL_THISCALL_ASGLOBAL, this);
    e->RegisterGlobalFunction("any@ eval(const bytecode &in)",
                              asMETHODPR(CASEngine, ScriptEvalBytecode, (const IASBytecode&), void*),
                              asCALL_THISCALL_ASGLOBAL, this);
    const int last = e->RegisterGlobalFunction(
        "bytecode@ compileEval(const string &in)",
        asMETHODPR(CASEngine, ScriptCompileEval, (const CScriptString&), IASBytecode*), asCALL_THISCALL_ASGLOBAL,
        this);
    return last >= 0;
}

bool CASEngine::ImportNamespace(const char* name)
{
    if (!name || !m_engine)
        return false;
    CNamespaceRegistrars& registrars = Registrars();
    bool* flag = nullptr;
    NamespaceRegistrar registrar = nullptr;
    if (std::strcmp(name, "OpenGL") == 0) {
        flag = &m_openGLRegistered;
        // Copied once, so the null test and the call below use the same value even if another
        // thread changes the slot meanwhile.
        registrar = registrars.openGL;
    } else if (std::strcmp(name, "Zq::Graphics") == 0) {
        flag = &m_graphicsRegistered;
        registrar = registrars.graphics;
    } else if (std::strcmp(name, "Zq::GUI") == 0) {
        flag = &m_guiRegistered;
        registrar = registrars.gui;
    } else {
        return false;
    }
    // A set flag makes a repeated import succeed without registering twice. With no registrar the
    // flag stays unset, so a later import can still work.
    if (!*flag) {
        if (!registrar)
            return false;
        *flag = true;
        registrar(m_engine);
    }
    return true;
}

int CASEngine::RunSystemCommand(const char* command, std::string* output)
{
    return Platform::RunShellCommand(command, output);
}

void CASEngine::ScriptPrint(const CScriptString& text)
{
    // The log also receives empty text. On standard output no newline is added, and the "%s"
    // format keeps percent signs in the text literal.
    if (m_log)
        m_log->LogMessage(2, text.c_str(), 0);
    else if (!text.empty())
        std::printf("%s", text.c_str());
}

double CASEngine::ScriptRand(double min, double max)
{
    // With min 10 and max 20, a draw of 0 gives 10 and 4294967295 gives 20. Swapped bounds work
    // too, as the span is then negative.
    const double u = static_cast<double>(m_random.Next()) * kRandScale;
    return u * (max - min) + min;
}

int CASEngine::ScriptSystem(const CScriptString& command)
{
    return RunSystemCommand(command.c_str(), nullptr);
}

int CASEngine::ScriptSystemCapture(const CScriptString& command, CScriptString& output)
{
    // Passed below by raw address as a script string, so the registered string type must have the
    // layout of std::string.
    std::string captured;
    const int result = RunSystemCommand(command.c_str(), &captured);
    // An out argument may sit unaligned on the script stack: the engine's own string type
    // assigns it.
    m_engine->AssignScriptObject(&output, &captured, m_engine->GetTypeInfoById(m_stringTypeId));
    return result;
}

bool CASEngine::ScriptExec(const CScriptString& code)
{
    if (!StartModule())
        return false;
    // No return value is asked for, hence the null pointer and type 0. A compile error, exception
    // or abort all give false.
    return ExecuteString(m_engine, code.c_str(), nullptr, 0, m_module, m_context) == asEXECUTION_FINISHED;
}

bool CASEngine::ScriptExecBytecode(const IASBytecode& code)
{
    return code.Get().Execute(nullptr);
}

// A failed compile becomes a null handle, which the script has to test before use.
IASBytecode* CASEngine::ScriptCompile(const CScriptString& code)
{
    IASScript* script = CompileFunction(code.c_str(), nullptr, nullptr, 0);
    return script ? new CASBytecode(script) : nullptr;
}

void* CASEngine::ScriptEval(const CScriptString& code)
{
    if (!StartModule())
        return nullptr;
    void* any = nullptr;
    // Zero is asEXECUTION_FINISHED, so build errors and interrupted runs both return null. The
    // wrapped text is a temporary that lives until the call ends.
    if (ExecuteString(m_engine, WrapEvalText(code).c_str(), &any, m_anyTypeId, m_module, m_context) != 0)
        return nullptr;
    return any;
}

// Nothing is wrapped here: the bytecode should come from compileEval, whose function already
// returns an any.
void* CASEngine::ScriptEvalBytecode(const IASBytecode& code)
{
    void* any = nullptr;
    if (!code.Get().Evaluate(&any, m_anyTypeId, nullptr))
        return nullptr;
    return any;
}

IASBytecode* CASEngine::ScriptCompileEval(const CScriptString& code)
{
    // Wrapping happens at compile time, against the same type id that ScriptEvalBytecode later
    // asks for.
    IASScript* script = CompileFunctionReturning(WrapEvalText(code).c_str(), m_anyTypeId, nullptr);
    return script ? new CASBytecode(script) : nullptr;
}

} // namespace Corvel::AngelScriptEngine
