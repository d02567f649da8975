#include "scripting/engine/ASEngine.h"
#include "scripting/compile/ScriptCompileCeiling.h"

#include "scripting/engine/ASEngineRunScope.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

// What the engine tells the author (compile messages, uncaught exceptions) and the scripts'
// random numbers, apart from the engine's set-up and runs.

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

void AppendNumber(std::string& text, int value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// "file:47:5: ", where editors and terminals jump to; nothing without a section.
void AppendPlace(std::string& text, const char* section, int line, int column)
{
    if (!section || !*section)
        return;
    text += ScriptFileOfSection(section);
    text += ":";
    AppendNumber(text, line);
    text += ":";
    AppendNumber(text, column);
    text += ": ";
}

} // namespace

std::string_view ScriptFileOfSection(const char* section)
{
    std::string_view file(section);
    const std::size_t hash = file.rfind('#');
    if (hash != std::string_view::npos && hash > 0 && hash + 1 < file.size() &&
        file.find_first_not_of("0123456789", hash + 1) == std::string_view::npos)
        file = file.substr(0, hash);
    return file;
}

asUINT ScriptCodeLevel(asIScriptContext* context)
{
    asUINT level = 0;
    for (; level < context->GetCallstackSize(); ++level) {
        const asIScriptFunction* function = context->GetFunction(level);
        if (function && function->GetScriptSectionName())
            break;
    }
    return level;
}

// ---------------------------------------------------------------------------------------------
// CMersenneTwister

CMersenneTwister::CMersenneTwister(std::uint32_t seed)
{
    Seed(seed);
}

void CMersenneTwister::Seed(std::uint32_t seed)
{
    m_state[0] = seed;
    for (int i = 1; i < kSize; ++i)
        m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    m_index = kSize;
}

std::uint32_t CMersenneTwister::Next()
{
    constexpr int kShift = 397;
    constexpr std::uint32_t kUpper = 0x80000000u;
    constexpr std::uint32_t kLower = 0x7fffffffu;
    constexpr std::uint32_t kMatrix = 0x9908b0dfu;
    if (m_index >= kSize) {
        for (int i = 0; i < kSize; ++i) {
            const std::uint32_t y = (m_state[i] & kUpper) | (m_state[(i + 1) % kSize] & kLower);
            m_state[i] = m_state[(i + kShift) % kSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
        }
        m_index = 0;
    }
    std::uint32_t y = m_state[m_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

// A registered function that throws stops the script with what it threw: "Out of memory" for a
// string the pool or the system could not hold.
void CASEngine::TranslateException(asIScriptContext* context, void*)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        context->SetException("Out of memory");
    } catch (const std::exception& exception) {
        context->SetException(exception.what());
    } catch (...) {
        // The engine's own text stands.
    }
}

void CASEngine::MessageCallback(const asSMessageInfo* message, void* host)
{
    // The log may lock and allocate: a compile past its ceiling is not left in here.
    CCompileCallbackScope ours;
    try {
        static_cast<CASEngine*>(host)->OnScriptMessage(message);
    } catch (...) {
        ContainCallbackException();
    }
}

void CASEngine::ExceptionCallback(asIScriptContext* context, void* host)
{
    try {
        static_cast<CASEngine*>(host)->OnScriptException(context);
    } catch (...) {
        ContainCallbackException();
    }
}

void CASEngine::OnScriptMessage(const asSMessageInfo* message)
{
    if (!m_log)
        return;
    if (!message) {
        m_log->LogMessage(2, "Unknown Error", 0);
        return;
    }
    std::string text;
    AppendPlace(text, message->section, message->row, message->col);
    // "Compiling void _LocalScript_()" tells the author nothing: the snippet has a name of its own.
    const char* said = message->message ? message->message : "";
    const bool renamed = !m_compiledDescription.empty() && std::strstr(said, kLocalScriptName);
    int type = 2;
    if (message->type == asMSGTYPE_WARNING) {
        text += "Warning: ";
        type = 1;
    } else if (message->type == asMSGTYPE_ERROR) {
        text += "Error: ";
        type = 0;
    }
    text += renamed ? "Compiling " + m_compiledDescription : std::string(said);
    m_log->LogMessage(type, text.c_str(), 0);
}

void CASEngine::OnScriptException(asIScriptContext* context)
{
    // An exception the script catches itself is its own business, not an error.
    if (!m_log || !context || context->WillExceptionBeCaught())
        return;
    // Counted by kind, without allocating: collections run on the audio thread.
    const char* exception = context->GetExceptionString();
    if (CountDestructorFault(context, exception ? exception : ""))
        return;
    std::string text;
    int column = 0;
    const char* section = nullptr;
    int line = context->GetExceptionLineNumber(&column, &section);
    const asIScriptFunction* function = context->GetExceptionFunction();
    // Raised in a stub of the library (an array's factory), it is told where the script called it.
    if (const asUINT level = ScriptCodeLevel(context); level > 0 && level < context->GetCallstackSize()) {
        function = context->GetFunction(level);
        line = context->GetLineNumber(level, &column, &section);
    }
    AppendPlace(text, section, line, column);
    text += "Exception: ";
    text += exception ? exception : "";
    // The author looks for the function first: a line alone may lie in code several call.
    if (function) {
        // The library formats it in a buffer of the thread's own that outlives every script: from
        // the system, or a real-time pool would keep that block, and with it all its pages, for
        // good.
        CSystemMemoryScope systemMemory;
        const char* declaration = function->GetDeclaration(true, true, false);
        if (const auto* description = static_cast<const std::string*>(function->GetUserData(kScriptDescriptionUserData))) {
            text += " in the " + *description;
        } else if (function->GetFuncType() == asFUNC_SCRIPT && function->GetName()[0] == '\0') {
            // The library's nameless function that makes a global: the place names the global.
            text += " in the initialisation of the global variable there";
        } else if (declaration && *declaration) {
            text += " in function '";
            text += declaration;
            text += "'";
        }
    }
    // Refused for the script's bound rather than by the system: the author learns which bound.
    if (exception && std::strcmp(exception, "Out of memory") == 0 &&
        m_memory.boundRefusals.load(std::memory_order_relaxed) != m_boundRefusalsAtRunStart) {
        text += ": past the ";
        text += std::to_string(kScriptMemoryLimit >> 20);
        text += " MB that a script's arrays, strings and files may hold";
    }
    m_log->LogMessage(0, text.c_str(), 0);
}

} // namespace Corvel::AngelScriptEngine
