// The handlers of the elements that hand script code to the skin's script engine.
#include "appengine/factory/SkinModelFactory.h"

#include "appengine/parser/AttributeReaders.h"
#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"
#include "platform/files/Files.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;

namespace {

// Larger script files are refused: a skin is untrusted input.
constexpr std::int64_t kMaxScriptFileSize = 16 * 1024 * 1024;

} // namespace

// These registrations must be in place before parsing reaches the elements. The parser calls back
// into this factory object, which therefore has to outlive its use by the parser.
void CSkinModelFactory::RegisterScriptHandlers()
{
    m_parser.RegisterElementStartHandler("SCRIPT", this, &CSkinModelFactory::OnScript);
    m_parser.RegisterElementStartHandler("SCRIPT_OBJECT_CLASS", this, &CSkinModelFactory::OnScriptObjectClass);
}

bool CSkinModelFactory::LoadTextFile(const char* path, std::string& text, Core::IMessageLog& log)
{
    // Clearing first keeps a caller's earlier content from passing for the file's. The wording of
    // the log tells the failures apart: "open" means there is no regular file at the path, "load"
    // covers every other outcome.
    text.clear();
    switch (Platform::ReadRegularFile(path, kMaxScriptFileSize, text)) {
    case Platform::EFileReadResult::kRead:
        return true;
    case Platform::EFileReadResult::kMissing:
    case Platform::EFileReadResult::kNotRegular:
        log.LogMessage(Core::IMessageLog::kError, (std::string("Failed to open file '") + Core::OrEmpty(path) + "'").c_str(), 0);
        return false;
    default:
        log.LogMessage(Core::IMessageLog::kError, (std::string("Failed to load file '") + Core::OrEmpty(path) + "'").c_str(), 0);
        return false;
    }
}

std::string CSkinModelFactory::ScriptAsWritten(const char* code, const char* attributeName, int& lineOffset) const
{
    // The code's first line is padded to the column where the value begins, so that the
    // compiler's columns are the file's (later lines keep theirs: line breaks are kept).
    const CSourcePlace place = m_parser.GetAttributePlace(attributeName);
    // When the parser does not know the attribute's place, the current line serves as an
    // approximation, and no padding is added below because the column is unknown too.
    const std::uint64_t line = place.line ? place.line : m_parser.GetCurrentLine();
    lineOffset = line > 0 && line <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(line - 1) : 0;
    std::string text = Core::OrEmpty(code);
    // A value starting in column 9 gets 8 spaces in front. From column 4096 on the padding is left
    // out, which bounds the text added for very long lines; the columns of the first line are then
    // not the file's.
    if (place.line && place.column > 1 && place.column < 4096)
        text.insert(0, static_cast<std::size_t>(place.column - 1), ' ');
    return text;
}

Core::ICommand* CSkinModelFactory::CreateScriptCommand(IAppScriptEngine& engine, const IConstNamedAttributes& attributes,
                                                       const char* attributeName, const char* thisName,
                                                       const std::string& description,
                                                       std::function<void(const std::string& error)> onFailed)
{
    // A null result means that there is nothing to run and is not an error, so callers have to
    // check for it before they use the command.
    const char* code = attributes.GetAttribute(attributeName);
    // A collection's prototype item only shapes the script classes; its code never runs.
    if (m_noCompile || Core::IsStringEmpty(code))
        return nullptr;
    int lineOffset = 0;
    const std::string text = ScriptAsWritten(code, attributeName, lineOffset);
    const std::string section = m_parser.GetElementFileForMessages();
    // A callback selects the command that reports its own failures through it; without one the
    // plain command is made. The text and section strings are local, so the pointers passed here
    // are valid only during the call.
    if (onFailed)
        return engine.CreateSelfReportingScriptCommand(text.c_str(), thisName, section.c_str(), lineOffset, description.c_str(),
                                                       std::move(onFailed));
    return engine.CreateScriptCommand(text.c_str(), thisName, section.c_str(), lineOffset, description.c_str());
}

std::string CSkinModelFactory::NextScriptSectionName(const char* text)
{
    // Each text has its own counter, raised before use, so repeated sections of one file get
    // different names such as "skin.xml#1" and "skin.xml#2".
    const int count = ++m_scriptSectionCounters[Core::CCharString(Core::OrEmpty(text))];
    return std::string(Core::OrEmpty(text)) + "#" + std::to_string(count);
}

bool CSkinModelFactory::OnScript(const IConstNamedAttributes& attributes)
{
    const char* src = attributes.GetAttribute("src");
    const char* script = attributes.GetAttribute("script");
    if (!src && !script) {
        Log(Core::IMessageLog::kError, "SCRIPT: missing mandatory src attribute.");
        return false;
    }
    // A missing engine and a SCRIPT inside a collection both end the handler here, before the
    // requirements are recorded or any code is added.
    IAppScriptEngine* engine = GetScriptEngine();
    if (!engine) {
        Log(Core::IMessageLog::kWarning, "SCRIPT: current engine does not supports scripts.");
        return false;
    }
    if (m_parentModel) {
        Log(Core::IMessageLog::kError, "cannot use SCRIPT tag inside of a collection - tag is ignored.");
        return false;
    }
    AddScriptRequires(attributes.GetAttribute("requires"));
    // Inline code wins over src. An empty script attribute falls through to src, and when that is
    // empty as well the element is accepted without adding anything.
    if (!Core::IsStringEmpty(script)) {
        int lineOffset = 0;
        const std::string text = ScriptAsWritten(script, "script", lineOffset);
        return engine->AddScriptSection(NextScriptSectionName(m_parser.GetElementFileForMessages().c_str()).c_str(), text.c_str(), &m_log,
                                        lineOffset);
    }
    if (Core::IsStringEmpty(src))
        return true;
    System::CFilePath path(src);
    path.MakeAbsolute(m_parser.GetRootFilePath());
    // Without preprocessing the engine is given the path and loads the file itself. With it the
    // text is loaded here, because the parser's variables must be replaced before the engine sees
    // the code.
    if (!IsAttributeTrue(attributes, "preprocess"))
        return engine->AddScriptFile(path.GetString(), &m_log);
    std::string text;
    // LoadTextFile has already logged the reason. The handler still returns true, so an unreadable
    // file is not reported as a failed element on this path.
    if (!LoadTextFile(path.GetString(), text, m_log))
        return true;
    if (text.empty()) {
        Log(Core::IMessageLog::kWarning, (std::string("SCRIPT: '") + path.GetString() + "' is empty.").c_str());
        return true;
    }
    char* processed = nullptr;
    m_parser.ReplaceVariablesInText(text.c_str(), processed);
    // The parser hands back an array that the caller must free; the unique_ptr releases it on
    // return. A null result is passed to the engine as an empty section.
    std::unique_ptr<char[]> owned(processed);
    return engine->AddScriptSection(NextScriptSectionName(path.GetString()).c_str(), owned ? owned.get() : "", &m_log, 0);
}

bool CSkinModelFactory::OnScriptObjectClass(const IConstNamedAttributes& attributes)
{
    IAppScriptEngine* engine = GetScriptEngine();
    if (!engine) {
        Log(Core::IMessageLog::kError, "SCRIPT_OBJECT_CLASS: no script engine available, cannot set object class.");
        return false;
    }
    const char* path = Core::OrEmpty(attributes.GetAttribute("object_id"));
    const char* className = Core::OrEmpty(attributes.GetAttribute("class_name"));
    // A refusal means the object already has a class: the first declaration stands and the later
    // one is logged with both names. Missing attributes reach the engine as empty strings.
    if (engine->SetObjectClass(path, className))
        return true;
    m_parser.LogAtElement(Core::IMessageLog::kError, std::string("SCRIPT_OBJECT_CLASS: '") + path +
                                                         "' has a class already; the class '" + className +
                                                         "' is refused.");
    return false;
}

} // namespace Corvel::AppEngine
