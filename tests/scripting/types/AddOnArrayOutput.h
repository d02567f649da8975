#pragma once

// What the library's own array add-on does with a script: the body runs as a function after the
// prelude in a plain engine with the add-on's array, its strings and math, and print. The host's
// array<T> is held to the same output.

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptmath.h>
#include <angelscript/scriptstdstring.h>

#include <string>

namespace AddOnArrayTesting {

inline std::string& Printed()
{
    static std::string printed;
    return printed;
}

inline void Print(const std::string& text)
{
    Printed() += text;
}

inline void Note(const AngelScript::asSMessageInfo* message, std::string* output)
{
    *output += std::string(message->message) + " at line " + std::to_string(message->row) + "\n";
}

// What the body printed, or "exception <text>" when it raised one, or "build failed: <messages>".
inline std::string AddOnOutput(const std::string& prelude, const std::string& body)
{
    using namespace AngelScript;
    asIScriptEngine* engine = asCreateScriptEngine();
    std::string output;
    engine->SetMessageCallback(asFUNCTION(Note), &output, asCALL_CDECL);
    RegisterStdString(engine);
    RegisterScriptArray(engine, true);
    RegisterScriptMath(engine);
    engine->RegisterGlobalFunction("void print(const string &in)", asFUNCTION(Print), asCALL_CDECL);
    Printed().clear();
    asIScriptModule* module = engine->GetModule("addon", asGM_ALWAYS_CREATE);
    module->AddScriptSection("addon", (prelude + "void main() {" + body + "}").c_str());
    if (module->Build() >= 0) {
        asIScriptContext* context = engine->CreateContext();
        context->Prepare(module->GetFunctionByName("main"));
        output = context->Execute() == asEXECUTION_FINISHED ? Printed()
                                                             : std::string("exception ") + context->GetExceptionString();
        context->Release();
    } else {
        output = "build failed: " + output;
    }
    engine->ShutDownAndRelease();
    return output;
}

} // namespace AddOnArrayTesting
