// The engine host's messages: compiler messages and script exceptions, placed where editors and
// terminals jump to.

#include "scripting/ASEngine.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

void AppendNumber(std::string& text, int value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// "file:47:5: ", where editors and terminals jump to; nothing without a section. A section
// "file#3" (the third script of a skin file, each compiled on its own) is a place in file.
void AppendPlace(std::string& text, const char* section, int line, int column)
{
    if (!section || !*section)
        return;
    std::string_view file(section);
    const std::size_t hash = file.rfind('#');
    if (hash != std::string_view::npos && hash > 0 && hash + 1 < file.size() &&
        file.find_first_not_of("0123456789", hash + 1) == std::string_view::npos)
        file = file.substr(0, hash);
    text += file;
    text += ":";
    AppendNumber(text, line);
    text += ":";
    AppendNumber(text, column);
    text += ": ";
}

} // namespace

void CASEngine::MessageCallback(const asSMessageInfo* message, void* host)
{
    static_cast<CASEngine*>(host)->OnScriptMessage(message);
}

void CASEngine::ExceptionCallback(asIScriptContext* context, void* host)
{
    static_cast<CASEngine*>(host)->OnScriptException(context);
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
    const bool renamed = !m_compiledDescription.empty() && std::strstr(said, kLocalScriptFunctionName);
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
    std::string text;
    int column = 0;
    const char* section = nullptr;
    const int line = context->GetExceptionLineNumber(&column, &section);
    AppendPlace(text, section, line, column);
    text += "Exception: ";
    const char* exception = context->GetExceptionString();
    text += exception ? exception : "";
    // The author looks for the function first: a line alone may lie in code several call.
    if (const asIScriptFunction* function = context->GetExceptionFunction()) {
        const char* declaration = function->GetDeclaration(true, true, false);
        if (const auto* description = static_cast<const std::string*>(function->GetUserData(kScriptDescriptionUserData))) {
            text += " in the " + *description;
        } else if (declaration && *declaration) {
            text += " in function '";
            text += declaration;
            text += "'";
        }
    }
    m_log->LogMessage(0, text.c_str(), 0);
}

} // namespace Corvel::AngelScriptEngine
