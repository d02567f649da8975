/*
 * Turns a skin document into calls of registered element handlers. ParseFile and ParseString wrap
 * one read between BeginParse and EndParse; the reader then feeds OnStartElement and OnEndElement,
 * which also receive the elements that templates and definitions replay. A start event is recorded
 * while a body is being collected; otherwise its definition is expanded, its variables are
 * replaced, and a template, the content recorder or a handler takes it. End events must mirror the
 * choices made at the start, so the depth counters, the pending instances and the instance stack
 * have to be changed in matching pairs.
 */
#include "appengine/parser/SkinParser.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/parser/SkinDocumentReader.h"
#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"
#include "platform/files/Files.h"
#include "platform/files/KnownFolders.h"
#include "scripting/engine/ASEngine.h"

#include <utf8.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

namespace Corvel::AppEngine {

namespace {

// The line of the first byte that is not valid UTF-8, 0 when all are. The reader decodes ahead of
// its line count, so it would name an earlier line.
std::uint64_t FirstInvalidUtf8Line(const char* bytes, std::size_t length)
{
    const char* invalid = utf8::find_invalid(bytes, bytes + length);
    if (invalid == bytes + length)
        return 0;
    return 1 + static_cast<std::uint64_t>(std::count(bytes, invalid, '\n'));
}

} // namespace

// ---- construction and registry ----

CSkinParser::CSkinParser(Core::IMessageLog* log)
    : m_log(log), m_defines(log), m_templates("TEMPLATE", "TEMPLATE_INNER_CONTENT", log), m_repeats("REPEAT", nullptr, log)
{
    m_fileChecks.reserve(16);
    m_startHandlers.reserve(16);
    m_endHandlers.reserve(16);
    RegisterPreprocessorElements();
}

// The keys of m_fileChecks are copies made with DuplicateString, which the map does not free, so
// they are deleted by hand.
CSkinParser::~CSkinParser()
{
    DiscardPendingInstances(0);
    ClearElementHandlers();
    for (auto& [key, value] : m_fileChecks)
        delete[] key;
    m_fileChecks.clear();
    if (m_scriptEngine)
        m_scriptEngine->Shutdown();
}

namespace {

// Registers command under name, deleting the command it replaces; the map owns the command.
template <class Command>
bool RegisterHandlerCommand(Core::TCharKeyMap<Command*>& handlers, const char* name, Command* command)
{
    // The command belongs to this function from the call on, even when it fails: after false the
    // caller must not use or delete it.
    if (!name) {
        delete command;
        return false;
    }
    // A name already present keeps its key and changes its command alone; the name is duplicated
    // just for a new entry, and ClearHandlerCommands frees that copy.
    auto found = handlers.find(name);
    if (found != handlers.end()) {
        delete found->second;
        found->second = command;
    } else {
        handlers.emplace(Core::DuplicateString(name), command);
    }
    return true;
}

template <class Command>
void ClearHandlerCommands(Core::TCharKeyMap<Command*>& handlers)
{
    for (auto& [key, command] : handlers) {
        delete command;
        delete[] key;
    }
    handlers.clear();
}

} // namespace

bool CSkinParser::RegisterElementStartHandler(const char* name, CStartHandlerCommand* command)
{
    return RegisterHandlerCommand(m_startHandlers, name, command);
}

bool CSkinParser::RegisterElementEndHandler(const char* name, CEndHandlerCommand* command)
{
    return RegisterHandlerCommand(m_endHandlers, name, command);
}

void CSkinParser::ClearElementHandlers()
{
    ClearHandlerCommands(m_startHandlers);
    ClearHandlerCommands(m_endHandlers);
}

// Lists the names that have a start handler; a name registered for its end alone does not appear.
// Sorted, because the order of the map depends on its hash.
std::vector<std::string> CSkinParser::GetHandledElementNames() const
{
    std::vector<std::string> names;
    names.reserve(m_startHandlers.size());
    for (const auto& [name, command] : m_startHandlers)
        names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Drops handlers registered from outside as well, going back to the set the constructor registers.
void CSkinParser::ResetElementHandlers()
{
    ClearElementHandlers();
    RegisterPreprocessorElements();
}

// An empty or null name turns the root check of OnStartElement off.
void CSkinParser::SetRootElementName(const char* name)
{
    m_rootElementName = Core::OrEmpty(name);
}

// EndParse removes the variables, so a define has to be set again before the next parse. The
// built-in names are written later, in BeginParse, and win over a define of the same name.
void CSkinParser::SetDefine(const char* name, const char* value)
{
    m_variables.SetAttribute(name, value);
}

// Holds for one parse, as EndParse clears it. ParseFile resolves a relative path against it and
// then replaces it with the folder of the file; ParseString uses it as it was set.
void CSkinParser::SetRootFilePath(const char* folder)
{
    m_rootFolder = Core::OrEmpty(folder);
}

void CSkinParser::SetMessageFolder(const char* folder)
{
    m_messageFolder = Core::OrEmpty(folder);
}

// The line of the element being handled goes first, since the reader may already stand further on;
// 0 when neither is known.
std::uint64_t CSkinParser::GetCurrentLine() const
{
    if (m_elementLine)
        return m_elementLine;
    return m_reader ? m_reader->GetLine() : 0;
}

// Gives a default place for a replayed element, whose attributes are not in the text the reader is
// on. A handler has to ask before it reads a nested document, because the elements of that
// document overwrite the same list of places.
CSourcePlace CSkinParser::GetAttributePlace(const char* name) const
{
    if (m_elementIsOwn && name) {
        for (const auto& [attribute, place] : m_attributePlaces)
            if (attribute == name)
                return place;
    }
    return {};
}

// The first answer for a path is kept, and neither BeginParse nor EndParse drops it: a file
// created after it was found missing still counts as missing for this parser.
bool CSkinParser::FileExists(const char* path)
{
    if (Core::IsStringEmpty(path))
        return false;
    auto found = m_fileChecks.find(path);
    if (found != m_fileChecks.end())
        return found->second;
    const bool exists = Platform::IsRegularFile(path);
    m_fileChecks.emplace(Core::DuplicateString(path), exists);
    return exists;
}

void CSkinParser::Log(int type, const std::string& text)
{
    if (m_log)
        m_log->LogMessage(type, text.c_str(), 0);
}

// Ends the parse from wherever it is called: the reader leaves its token loop and later element
// events return at once. The first call alone is logged, so the message names the cause and not
// what followed from it; later calls just mark the failure.
void CSkinParser::Stop(const std::string& message)
{
    m_success = false;
    if (m_stopped)
        return;
    m_stopped = true;
    std::string text = m_reader ? GetMessagePrefix() : m_currentFile.GetLength() ? FileForMessages() + ": " : std::string();
    text += message;
    text += ": the skin is not read further";
    Log(Core::IMessageLog::kError, text);
}

std::string CSkinParser::GetMessagePrefix() const
{
    // A replayed element is told at the line where it is written.
    if ((m_elementLine && !m_elementIsOwn && m_elementFile) || m_reader)
        return GetElementFileForMessages() + ":" + std::to_string(GetCurrentLine()) + ": ";
    return {};
}

std::string CSkinParser::GetElementFileForMessages() const
{
    if (m_elementLine && !m_elementIsOwn && m_elementFile)
        return FileForMessages(m_elementFile->c_str());
    return FileForMessages();
}

// Where the document being read caused a replayed element, such as the tag that uses a template.
// Empty for an element written in the document itself, where the message prefix already tells the
// place.
std::string CSkinParser::GetUsePlace() const
{
    if (!m_reader || m_elementIsOwn || !m_elementLine)
        return {};
    return FileForMessages() + ":" + std::to_string(m_useLine ? m_useLine : m_reader->GetLine());
}

void CSkinParser::LogAtElement(int type, const std::string& text)
{
    const std::string prefix = GetMessagePrefix();
    const std::string message = prefix + text;
    const std::string use = GetUsePlace();
    if (use.empty()) {
        Log(type, message);
        return;
    }
    if (m_reportedOnce.insert(message).second)
        Log(type, message);
    // Cuts the closing ": " off the prefix. A use place exists just when there is a reader, and
    // then the prefix is not empty, so the subtraction cannot wrap.
    if (m_reportedOnce.insert(message + "\n" + use).second)
        Log(Core::IMessageLog::kInfo, use + ": used here (" + prefix.substr(0, prefix.size() - 2) + ")");
}

std::string CSkinParser::FileForMessages() const { return FileForMessages(m_currentFile.GetString()); }

// Paths are shown relative to the message folder or, when none is set, to the root folder.
std::string CSkinParser::FileForMessages(const char* path) const
{
    if (Core::IsStringEmpty(path))
        return "<skin text>";
    System::CFilePath file(path);
    const Core::CCharString& folder = m_messageFolder.GetLength() ? m_messageFolder : m_rootFolder;
    if (folder.GetLength())
        file.MakeRelative(folder.GetString());
    return file.GetString();
}

void CSkinParser::OnReaderMessage(int type, const char* kind, std::uint64_t line, std::uint64_t column, const char* text)
{
    // "skin.xml:12:5: Fatal error: ...", the form editors jump to.
    std::string message = FileForMessages();
    message += ":" + std::to_string(line) + ":";
    // Column 0 stands for an unknown column and is left out, as for invalid UTF-8: "skin.xml:12:
    // Fatal error: ...".
    if (column > 0)
        message += std::to_string(column) + ":";
    message += " ";
    message += kind;
    message += ": ";
    message += text;
    Log(type, message);
}

// ---- parse entry points ----

void CSkinParser::BeginParse()
{
    // The counters reset below are budgets for the whole parse: included documents and replayed
    // elements draw on the same ones, and ReadDocument does not reset them.
    m_reportedOnce.clear();
    ResetRepeat();
    m_repeats.Reset();
    m_includedFiles.clear();
    m_rootSeen = m_defineMode = m_undefineMode = m_templateMode = false;
    m_depth = 0;
    m_success = true;
    m_markupError = false;
    m_stopped = false;
    m_readDepth = 0;
    m_openElements = 0;
    m_dispatchedElements = 0;
    m_expandedTextBytes = 0;
    m_definitionChain = 0;
    m_scriptEngineReady = false;
    if (m_scriptsEnabled) {
        // The engine object is kept between parses, while Setup here and Shutdown in EndParse
        // bracket each parse that has scripts enabled. If Setup fails, the parse goes on without
        // the root's script.
        if (!m_scriptEngine)
            m_scriptEngine = std::make_unique<AngelScriptEngine::CASEngine>();
        m_scriptEngineReady = m_scriptEngine->Setup(m_log);
        m_scriptEngine->SetRunTimeLimit(kScriptRunTimeLimit);
        // Counted from now, so the scripts of one parse share this limit, next to the run time
        // limit set above.
        m_scriptEngine->SetDeadline(std::chrono::steady_clock::now() + kScriptParseTimeBudget);
    }
    m_variables.SetAttribute("_SYSTEM_TYPE_", "Linux");
    const std::string programs = Platform::GetProgramsFolder();
    m_variables.SetAttribute("_PROGRAM_FILES_PATH_", programs.c_str());
    m_variables.SetAttribute("_PROGRAM_FILES_PATH_X86_", programs.c_str());
    m_variables.SetAttribute("_PROGRAM_FILES_PATH_X64_", programs.c_str());
    m_variables.SetAttribute("_USER_DOCUMENTS_PATH_", Platform::GetDocumentsFolder().c_str());
    m_variables.SetAttribute("_PROCESSOR_ARCHITECTURE_", "x64");
}

void CSkinParser::EndParse()
{
    // Stopped instances refer to templates that go now: they go first.
    DiscardPendingInstances(0);
    m_instanceStack.clear();
    m_localVariables.clear();
    m_defines.Clear();
    m_templates.Reset();
    m_repeats.Reset();
    ResetRepeat();
    // Takes the defines of the caller along with the built-in variables.
    m_variables.RemoveAllAttributes();
    m_includedFiles.clear();
    m_rootSeen = m_defineMode = m_undefineMode = m_templateMode = false;
    m_rootFolder.Clear();
    m_messageFolder.Clear();
    m_depth = 0;
    if (m_scriptEngine) {
        m_scriptEngine->ClearDeadline();
        m_scriptEngine->Shutdown();
    }
    m_scriptEngineReady = false;
}

bool CSkinParser::ParseFile(const char* path)
{
    Core::CClassicLocaleScope classicNumbers;
    BeginParse();
    // A relative path is tried against the root folder first; the current folder is used if that
    // leaves it relative.
    System::CFilePath file(Core::OrEmpty(path));
    file.Normalize();
    file.MakeAbsolute(m_rootFolder.GetString());
    if (!file.IsAbsolute()) {
        // Resolved once, against the folder current now: the skin's folder then holds for what
        // is read from it later (a nested skin, a picture), whatever the current folder is then.
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (!error)
            file.MakeAbsolute(current.c_str());
    }
    // GetFolder hands over an allocated string, which Attach takes. This has to come before
    // ReadFile, because the root element resolves its script path against m_rootFolder.
    char* folder = file.GetFolder();
    m_rootFolder.Attach(folder);
    const bool result = ReadFile(file.GetString());
    EndParse();
    return result;
}

bool CSkinParser::ParseString(const char* xml)
{
    Core::CClassicLocaleScope classicNumbers;
    BeginParse();
    const bool result = ReadString(xml);
    EndParse();
    return result;
}

// Keeps _FILE_ and _DIR_ in step with m_currentFile; to be called after each change of it, as
// ReadFile does on entry and on exit.
void CSkinParser::SetFileVariables()
{
    System::CFilePath file(m_currentFile.GetString());
    file.ToForwardSlashes();
    m_variables.SetAttribute("_FILE_", file.GetString());
    char* folder = file.GetFolder();
    m_variables.SetAttribute("_DIR_", Core::OrEmpty(folder));
    // The buffer from GetFolder is the caller's to free; here nothing takes it over.
    delete[] folder;
}

bool CSkinParser::ReadDocument(const char* bytes, std::size_t length, const char* systemId)
{
    if (m_stopped)
        return false;
    // Counts documents being read inside one another, so a file that includes itself ends here
    // rather than exhausting the stack.
    if (m_readDepth >= kMaxReadDepth) {
        Stop("Skin documents included more than " + std::to_string(kMaxReadDepth) + " levels deep (an include loop?)");
        return false;
    }
    // A document's elements are balanced: what a document that stopped early (a fatal error)
    // left open is closed here, so that it never pairs with elements of the enclosing document.
    const std::size_t pending = m_pendingInstances.size();
    // These marks tell what the enclosing documents own; whatever lies above them after the read
    // was left open by this document.
    const std::size_t instances = m_instanceStack.size();
    const int openElements = m_openElements;
    // A document in another encoding skips this check and is left to the reader's own decoding.
    if (IsUtf8Document(bytes, length)) {
        if (const std::uint64_t line = FirstInvalidUtf8Line(bytes, length)) {
            m_success = false;
            m_markupError = true;
            OnReaderMessage(Core::IMessageLog::kError, "Fatal error", line, 0, "invalid UTF-8 byte sequence");
            return false;
        }
    }
    if (!m_xerces.Ensure()) {
        m_success = false;
        Log(Core::IMessageLog::kError, CXercesGuard::IsBroken()
                                           ? "The XML reader could not be set up (out of memory): no skin document can be read"
                                           : "The XML reader could not be set up (out of memory): the skin document is not read; "
                                             "it is set up again at the next");
        return false;
    }
    // A nested document is read from within a callback of the outer reader, so that reader has to
    // be put back afterwards for lines and messages to refer to it again.
    CReader* outer = m_reader;
    CReader reader(*this);
    m_reader = &reader;
    ++m_readDepth;
    const bool read = reader.Read(bytes, length, systemId);
    --m_readDepth;
    m_reader = outer;
    // Instances left over are deleted without the second Continue that their end tag would have
    // brought, so the rest of their bodies is not replayed.
    DiscardPendingInstances(pending);
    if (m_instanceStack.size() > instances)
        m_instanceStack.resize(instances);
    m_openElements = openElements;
    // m_success covers the whole parse: an error that came before this document also makes the
    // result false.
    return read && m_success;
}

bool CSkinParser::ReadFile(const char* path)
{
    // Saved for the end of the function: elements after an include must see the file, and the
    // _FILE_ and _DIR_ values, of the document they are written in.
    const Core::CCharString outerFile = m_currentFile;
    const std::shared_ptr<const std::string> outerPath = m_currentFilePath;
    System::CFilePath file(Core::OrEmpty(path));
    file.Normalize();
    m_currentFile = file.GetString();
    m_currentFilePath = std::make_shared<const std::string>(file.GetString());
    SetFileVariables();
    bool result = false;
    if (m_stopped) {
        result = false;
    } else if (FileExists(Core::OrEmpty(path))) {
        std::string content;
        switch (Platform::ReadRegularFile(path, kMaxSkinFileSize, content)) {
        case Platform::EFileReadResult::kRead:
            result = ReadDocument(content.data(), content.size(), m_currentFile.GetString());
            break;
        case Platform::EFileReadResult::kTooLarge:
            // The shift turns bytes into megabytes: 3145728 >> 20 is 3.
            Log(Core::IMessageLog::kError, std::string(path) + ": file larger than " +
                                               std::to_string(kMaxSkinFileSize >> 20) + " MB, not read");
            break;
        default:
            Log(Core::IMessageLog::kError, std::string(path) + ": file cannot be read");
            break;
        }
    } else {
        Log(Core::IMessageLog::kError, std::string(Core::OrEmpty(path)) + ": file does not exist");
    }
    m_currentFile = outerFile;
    m_currentFilePath = outerPath;
    SetFileVariables();
    if (!result)
        m_success = false;
    return result;
}

bool CSkinParser::ReadString(const char* xml)
{
    // A null text is reported through the return value alone; m_success stays as it was.
    if (!xml)
        return false;
    // Text read from memory has no file: its elements are "<skin text>" in messages.
    const std::shared_ptr<const std::string> outerPath = std::exchange(m_currentFilePath, std::make_shared<const std::string>());
    const bool result = ReadDocument(xml, std::strlen(xml), "");
    m_currentFilePath = outerPath;
    if (!result)
        m_success = false;
    return result;
}

// ---- dispatch ----

void CSkinParser::OnReaderStart(const char* name, Containers::INamedAttributes& attributes)
{
    m_currentElementName = name;
    // Tells OnStartElement that the element comes from the document, so it takes the reader's line
    // and file and not a replay place. OnStartElement clears the flag on entry, so what the
    // element replays is not taken for the document's own.
    m_readerElementPending = true;
    OnStartElement(name, attributes);
    m_readerElementPending = false;
    m_attributePlaces.clear();
}

// Holds for one element: the next replayed start takes the place and resets it. A replay has to
// call this before each start element, or that element has no line of its own.
void CSkinParser::OnReplayPlace(const std::shared_ptr<const std::string>& file, std::uint64_t line)
{
    m_replayFile = file;
    m_replayLine = line;
}

void CSkinParser::OnReaderEnd(const char* name)
{
    m_currentElementName = name;
    OnEndElement(name);
}

void CSkinParser::DropLocalVariables()
{
    // Callers lower m_depth first: an entry of depth 3 goes once m_depth is 2. The loop looks at
    // the back alone, so entries must be added in order of depth.
    while (!m_localVariables.empty() && m_localVariables.back().depth > m_depth) {
        m_variables.RemoveAttribute(m_localVariables.back().name.c_str());
        m_localVariables.pop_back();
    }
}

// Deletes the newest instances until keep entries remain. Null entries, left by finished or
// refused instances, are popped in the same way.
void CSkinParser::DiscardPendingInstances(std::size_t keep)
{
    while (m_pendingInstances.size() > keep) {
        delete m_pendingInstances.back();
        m_pendingInstances.pop_back();
    }
}

// Returns true when the name is a definition and has been dealt with, even if that failed; result
// then tells the outcome. The base may be a definition too, so this and OnStartElement call each
// other along the chain.
bool CSkinParser::ExpandDefinition(const char* name, Containers::INamedAttributes& attributes, bool& result)
{
    const char* base = m_defines.ExpandElement(name, attributes);
    if (!base)
        return false;
    // With A defined as B and B as A the chain would not end. The element counts as dealt with at
    // the limit, so it does not go on to the handlers under its own name.
    if (m_definitionChain >= kMaxDefinitionChain) {
        Log(Core::IMessageLog::kError, std::string(name) + ": definition chain longer than " +
                                           std::to_string(kMaxDefinitionChain) + " (a definition cycle?)");
        result = false;
        return true;
    }
    // The definitions may change while the base element is dispatched. It is the same element,
    // at the same place.
    const std::string baseName = base;
    ++m_definitionChain;
    if (m_elementIsOwn) {
        m_readerElementPending = true;
    } else {
        m_replayFile = m_elementFile;
        m_replayLine = m_elementLine;
    }
    // The return value is not needed: a failure in the nested call has already cleared m_success.
    OnStartElement(baseName.c_str(), attributes);
    --m_definitionChain;
    result = true;
    return true;
}

// Adds to a total for the whole parse: width="100" costs 8 bytes, 5 for the name and 3 for the
// value. This bounds what templates can multiply even when each single value is short.
bool CSkinParser::ChargeAttributes(const Containers::IConstNamedAttributes& attributes)
{
    ForEachAttribute(attributes, [this](const char* name, const char* value) {
        m_expandedTextBytes += static_cast<std::int64_t>(std::strlen(name) + (value ? std::strlen(value) : 0));
    });
    if (m_expandedTextBytes <= kMaxExpandedTextBytes)
        return true;
    Stop("More than " + std::to_string(kMaxExpandedTextBytes >> 20) + " MB of attribute text in the skin once expanded");
    return false;
}

void CSkinParser::ReplaceVariableReferences(Containers::INamedAttributes& attributes)
{
    bool tooLong = false;
    ReplaceVariablesInAttributes(m_variables, attributes, '$', &tooLong);
    if (tooLong)
        Stop("An attribute value grows beyond " + std::to_string(kMaxReplacedTextLength >> 20) +
             " MB once its variables are replaced");
}

// Runs the template's body, which replays its elements through OnStartElement and OnEndElement. It
// leaves exactly one entry in m_pendingInstances, null or not, because the end tag of the template
// pops one.
bool CSkinParser::InstantiateTemplate(const char* name, IParsedTemplate& parsedTemplate,
                                      Containers::INamedAttributes& attributes)
{
    if (parsedTemplate.GetInstancesCount() >= kMaxTemplateInstances) {
        Log(Core::IMessageLog::kWarning, std::string("Recursion detected: '") + name +
                                             " has been recursively instantiated more than 128 times.");
        // A refused instance still needs its entry; without it the end tag would pop the instance
        // of an enclosing template.
        m_pendingInstances.push_back(nullptr);
        return false;
    }
    ++m_depth;
    IParsedTemplateInstance* instance = parsedTemplate.CreateInstance(attributes, this);
    // The null entry separates this instance from those below it, so that ReplaceVariablesInText
    // finds where the current frame begins.
    m_instanceStack.push_back(nullptr);
    m_instanceStack.push_back(instance);
    const std::size_t frame = m_instanceStack.size();
    // True means the body is finished, so the frame goes at once. Otherwise the instance waits,
    // with its frame in place, while the content of the element is read, and OnEndElement
    // continues it. The size test keeps resize from growing the stack if the frame is already
    // gone.
    if (instance->Continue()) {
        if (m_instanceStack.size() > frame - 2)
            m_instanceStack.resize(frame - 2);
        delete instance;
        instance = nullptr;
    }
    --m_depth;
    DropLocalVariables();
    // Pushed after Continue, since the templates used inside the body push and pop entries of
    // their own meanwhile.
    m_pendingInstances.push_back(instance);
    return true;
}

bool CSkinParser::OnStartElement(const char* name, Containers::INamedAttributes& attributes)
{
    // The element's own line while it is handled (its first line, or the recorded line of a
    // replayed one); what it replays in turn has lines of its own.
    const bool own = std::exchange(m_readerElementPending, false);
    const std::uint64_t line = own ? m_readerElementLine : std::exchange(m_replayLine, 0);
    std::shared_ptr<const std::string> file = own ? m_currentFilePath : std::exchange(m_replayFile, nullptr);
    // Puts the state of the enclosing element back on each of the returns below, so its handler
    // gets its own line again after replaying others.
    struct CElementScope {
        CSkinParser& parser;
        std::uint64_t line;
        std::shared_ptr<const std::string> file;
        bool own;
        std::uint64_t useLine;
        ~CElementScope()
        {
            parser.m_elementLine = line;
            parser.m_elementFile = std::move(file);
            parser.m_elementIsOwn = own;
            parser.m_useLine = useLine;
        }
    } restore{*this, m_elementLine, m_elementFile, m_elementIsOwn, m_useLine};
    m_elementLine = line;
    m_elementFile = std::move(file);
    m_elementIsOwn = own;
    if (own)
        m_useLine = line;
    if (m_stopped)
        return false;
    // A total, not a nesting depth: ten templates that each use the next one ten times stay
    // shallow but would dispatch billions of elements.
    if (++m_dispatchedElements > kMaxDispatchedElements) {
        Stop("More than " + std::to_string(kMaxDispatchedElements) + " elements in the skin once expanded");
        return false;
    }
    // Each step of a definition chain counts as well: an element defined on a base adds 2 here,
    // and its end tag takes 2 off, because OnEndElement follows the same chain.
    if (++m_openElements > kMaxOpenElements) {
        Stop("Elements nested more than " + std::to_string(kMaxOpenElements) + " levels deep");
        return false;
    }
    bool result = true;
    if (m_repeatRecording || m_templateMode || m_defineMode || m_undefineMode) {
        // Kept as written (recorded bodies, definitions): charged here; the rest once replaced.
        if (!ChargeAttributes(attributes))
            return false;
    }
    // The order of these modes matters: inside a recorded REPEAT body, even DEFINE or TEMPLATE is
    // recorded and takes effect on replay. Recording leaves m_depth alone, as the matching end
    // tags do.
    if (m_repeatRecording) {
        if (!m_repeats.RecordStartElement(name, attributes, m_elementFile, m_elementLine))
            Stop("REPEAT body nested too deep");
    } else if (m_defineMode) {
        ++m_depth;
        // A name with a start handler is refused, since definitions are looked up before handlers
        // and would hide it.
        if (m_startHandlers.find(name) != m_startHandlers.end()) {
            Log(Core::IMessageLog::kError,
                std::string(name) +
                    ": you cannot redefine reserved elements. Please choose another name for your definition");
            result = false;
        } else {
            // References are resolved now, so a definition keeps the values its variables have
            // here, whereas a recorded body resolves them on replay.
            ReplaceVariableReferences(attributes);
            if (!m_stopped)
                m_defines.DefineElement(name, attributes);
        }
    } else if (m_templateMode) {
        if (!m_templates.RecordStartElement(name, attributes, m_elementFile, m_elementLine))
            Stop("TEMPLATE body nested too deep");
    } else if (m_undefineMode) {
        ++m_depth;
        m_defines.UndefineElement(name);
    } else {
        // With a root name set, the first element to get here must carry it; while m_rootSeen
        // holds, another element of that name is refused. Both cases fail the parse but do not
        // stop the reading.
        if (m_rootElementName.GetLength()) {
            if (m_rootSeen) {
                if (m_rootElementName == name) {
                    Log(Core::IMessageLog::kError, std::string("Invalid file: '") + m_rootElementName.GetString() +
                                                       "' is reserved for root element");
                    m_success = false;
                    return false;
                }
            } else {
                m_rootSeen = true;
                if (!(m_rootElementName == name)) {
                    Log(Core::IMessageLog::kError, std::string("Invalid file: root element must be '") +
                                                       m_rootElementName.GetString() + "'");
                    m_success = false;
                    return false;
                }
                // The caller owns the returned path, hence the delete[] below. The script is built
                // before the root element is dispatched, so it is ready for the elements that
                // follow.
                char* script = GetPathAttribute(attributes, "build_time_script_include", m_rootFolder.GetString());
                if (!Core::IsStringEmpty(script) && m_scriptEngineReady) {
                    // Read here, as skin files are: a FIFO or a device named by the skin never blocks.
                    std::string source;
                    if (Platform::ReadRegularFile(script, kMaxSkinFileSize, source) == Platform::EFileReadResult::kRead)
                        m_scriptEngine->AddScriptSection(script, source.c_str(), m_log);
                    else
                        Log(Core::IMessageLog::kError, std::string(script) + ": script file cannot be read");
                    m_scriptEngine->Build(m_log);
                }
                delete[] script;
            }
        }
        // Comes before the variables are replaced: the nested dispatch of the base replaces and
        // charges the merged attributes, the defaults of the definition included.
        if (ExpandDefinition(name, attributes, result)) {
            m_success = m_success && result;
            return true;
        }
        ReplaceVariableReferences(attributes);
        if (m_stopped || !ChargeAttributes(attributes))
            return false;
        // Templates go before the recorder, so recorded content holds the elements a template
        // expands to and not the use of the template.
        if (IParsedTemplate* parsedTemplate = m_templates.GetTemplates().FindTemplate(name)) {
            result = InstantiateTemplate(name, *parsedTemplate, attributes);
        } else if (m_contentRecorder && m_recordingDepth >= 0) {
            ++m_recordingDepth;
            if (!m_contentRecorder->RecordStartElement(name, attributes, m_elementFile, m_elementLine))
                Stop("Recorded content nested too deep");
        } else {
            // Raised before the handler runs; OnEndElement lowers it after the end handler.
            ++m_depth;
            bool handled = false;
            result = RunStartHandler(name, attributes, handled);
        }
    }
    m_success = m_success && result;
    return result;
}

bool CSkinParser::OnEndElement(const char* name)
{
    if (m_stopped)
        return false;
    if (m_openElements > 0)
        --m_openElements;
    bool result = true;
    // While a REPEAT is recorded, its end tags go to the recorder. The exceptions are a node stack
    // of exactly one entry, and a REPEAT tag with no nested REPEAT counted: such a tag closes the
    // recording itself and goes on to the end handler. TEMPLATE follows the same rule below.
    if (m_repeatRecording && m_repeats.GetNodeStackSize() != 1 &&
        (std::strcmp(name, "REPEAT") != 0 || m_repeats.GetNestedDefinitions() > 0)) {
        m_repeats.RecordEndElement(name);
    } else if (m_templateMode && m_templates.GetNodeStackSize() != 1 &&
               (std::strcmp(name, "TEMPLATE") != 0 || m_templates.GetNestedDefinitions() > 0)) {
        m_templates.RecordEndElement(name);
    } else {
        const char* base = m_defines.GetBaseType(name);
        // Inside DEFINE the element has just been stored as a definition and its base was not
        // started, so the end of the base must not be dispatched either; UNDEFINE starts no base
        // either.
        if (base && !m_defineMode && !m_undefineMode) {
            if (m_definitionChain < kMaxDefinitionChain) {
                const std::string baseName = base;
                ++m_definitionChain;
                OnEndElement(baseName.c_str());
                --m_definitionChain;
            }
        } else if (m_templates.GetTemplates().FindTemplate(name)) {
            // The entry on top was pushed for this tag by InstantiateTemplate. That function has
            // already restored m_depth, so this branch does not lower it.
            if (!m_pendingInstances.empty()) {
                IParsedTemplateInstance* instance = m_pendingInstances.back();
                m_pendingInstances.pop_back();
                if (instance) {
                    instance->Continue();
                    // Its frame (a null entry, then the instance) goes with it.
                    for (std::size_t i = m_instanceStack.size(); i > 0; --i) {
                        if (m_instanceStack[i - 1] == instance) {
                            // i is one past the instance: found at index 3, i is 4 and the stack
                            // shrinks to 2, dropping the instance, the null entry before it and
                            // whatever lies above. This precedes the delete, so the stack does not
                            // keep a dangling pointer.
                            m_instanceStack.resize(i >= 2 ? i - 2 : 0);
                            break;
                        }
                    }
                    delete instance;
                }
            }
        } else if (m_contentRecorder && m_recordingDepth > 0) {
            // At depth 0 the end tag is that of the element whose content is recorded; it goes to
            // its end handler, which can finish the recording.
            --m_recordingDepth;
            m_contentRecorder->RecordEndElement(name);
        } else {
            // The children of DEFINE and UNDEFINE ran no start handler, so their end tags just
            // undo the step in m_depth.
            if ((m_defineMode && std::strcmp(name, "DEFINE") != 0) ||
                (m_undefineMode && std::strcmp(name, "UNDEFINE") != 0)) {
                result = true;
            } else {
                bool handled = false;
                result = RunEndHandler(name, handled);
            }
            --m_depth;
            // After the end handler, which can still use the variables of its element.
            DropLocalVariables();
        }
    }
    m_success = m_success && result;
    return result;
}

bool CSkinParser::RunStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes, bool& handled)
{
    const bool result = RunRegisteredStartHandler(name, attributes, handled);
    // An unknown tag is a notice and no failure: the result stays true and its children are
    // dispatched as usual.
    if (!handled && m_reportUnknownElements)
        LogAtElement(Core::IMessageLog::kInfo, std::string("Skipping '") + name + "': unknown tag");
    return result;
}

bool CSkinParser::RunRegisteredStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes,
                                            bool& handled)
{
    auto found = m_startHandlers.find(name);
    handled = found != m_startHandlers.end();
    if (!handled)
        return true;
    // With checking on, the handler is run through RunCheckedStartHandler, which also gets the
    // name.
    if (m_attributeCheck != kAttributeCheckOff)
        return RunCheckedStartHandler(name, *found->second, attributes);
    return found->second->Execute(attributes);
}

bool CSkinParser::RunEndHandler(const char* name, bool& handled)
{
    // A missing end handler is not reported, as an element may need its start handler alone.
    auto found = m_endHandlers.find(name);
    if (found != m_endHandlers.end()) {
        handled = true;
        return found->second->Execute();
    }
    handled = false;
    return true;
}

void CSkinParser::ReplaceVariablesInText(const char* text, char*& out)
{
    Core::CCharString value(Core::OrEmpty(text));
    // Walks back to the nearest null entry, where the current frame begins. With null, A, null, B
    // on the stack first becomes 3, so the parameters of B apply and those of A do not.
    std::size_t first = m_instanceStack.size();
    while (first > 0 && m_instanceStack[first - 1])
        --first;
    for (std::size_t i = first; i < m_instanceStack.size(); ++i) {
        char* replaced = nullptr;
        m_instanceStack[i]->ReplaceParameters(value.GetString(), replaced);
        value.Attach(replaced);
    }
    // Comes after the template parameters, so a $ reference inside a parameter's value is replaced
    // too.
    ReplaceVariables(m_variables, value, '$');
    out = value.Duplicate();
}

// ---- content recording ----

void CSkinParser::BeginContentRecording(Containers::CNamedAttributes* attributes)
{
    // Recordings do not nest: a second call is ignored, its attributes included, and the first
    // recording goes on.
    if (m_contentRecorder)
        return;
    m_contentRecorder = std::make_unique<CTemplateParser>(nullptr, nullptr, nullptr);
    // EndContentRecording detaches the template under this same id, so the two strings must match.
    Containers::CNamedAttributes id;
    id.SetAttribute("id", "RecordedContent");
    m_contentRecorder->BeginTemplate(id);
    m_contentAttributes = attributes;
    // Counts the recorded elements still open. The element that starts the recording is not among
    // them, so its own end tag arrives at 0.
    m_recordingDepth = 0;
}

IParsedTemplate* CSkinParser::EndContentRecording(Containers::CNamedAttributes** attributes)
{
    // Set first, so that the caller gets null and not a stale pointer when nothing was being
    // recorded.
    if (attributes)
        *attributes = nullptr;
    if (!m_contentRecorder)
        return nullptr;
    m_contentRecorder->EndTemplate();
    // Detached before the recorder is destroyed, so the template outlives it and passes to the
    // caller. The attributes pointer given at the start is handed back unread.
    IParsedTemplate* recorded = m_contentRecorder->GetTemplates().DetachTemplate("RecordedContent");
    m_contentRecorder.reset();
    if (attributes)
        *attributes = m_contentAttributes;
    m_contentAttributes = nullptr;
    m_recordingDepth = 0;
    return recorded;
}

} // namespace Corvel::AppEngine
