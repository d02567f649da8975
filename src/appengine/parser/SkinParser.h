#pragma once

// The skin markup parser: SAX2 reading of skin documents, the markup preprocessor (includes,
// variables, element definitions, templates, repetitions, content recording) and the dispatch of
// every element that comes out of it to the handler registered for its name.
//
// Skins are untrusted. A parse has budgets: documents nested (includes) at most kMaxReadDepth
// deep, at most kMaxOpenElements elements open at once, kMaxDispatchedElements elements
// dispatched in all (replays included) with at most kMaxExpandedTextBytes of attribute text,
// attribute values of at most kMaxReplacedTextLength once variables are replaced, definition chains of at most kMaxDefinitionChain links,
// files of at most kMaxSkinFileSize bytes, build-time scripts stopped after kScriptRunTimeLimit
// per run and kScriptParseTimeBudget per parse. Exceeding the element, depth or read budgets stops
// the whole parse with one error message; DTDs (and so every entity declaration) are refused.

#include "appengine/parser/DefineParser.h"
#include "appengine/parser/SkinSourceText.h"
#include "appengine/parser/TemplateParser.h"
#include "appengine/parser/XmlLibrary.h"
#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/text/Hash.h"
#include "core/diagnostics/MessageLog.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::AngelScriptEngine {
class CASEngine;
}

namespace Corvel::AppEngine {

inline constexpr int kMaxReadDepth = 32;
inline constexpr int kMaxOpenElements = 512;
inline constexpr std::int64_t kMaxDispatchedElements = 50000;
inline constexpr int kMaxDefinitionChain = 64;
// Attribute text (names and values) of all elements dispatched in a parse, replays included.
inline constexpr std::int64_t kMaxExpandedTextBytes = std::int64_t{16} << 20;
inline constexpr std::int64_t kMaxSkinFileSize = std::int64_t{16} << 20;
inline constexpr std::chrono::milliseconds kScriptRunTimeLimit{500};
inline constexpr std::chrono::milliseconds kScriptParseTimeBudget{1000};
// Live instances of one template beyond which instantiation is refused as recursion.
inline constexpr int kMaxTemplateInstances = 128;

using CStartHandlerCommand = Core::TIArgReturnCommand<bool, const Containers::IConstNamedAttributes&>;
using CEndHandlerCommand = Core::TIReturnCommand<bool>;

class CSkinParser : public IParserElementHandler {
public:
    class CPublicState;
    class CReader;

    // Parts of the state that CreatePublicState carries. kStateAttributeCheck: the check's mode and
    // what the pre-parse read, so that replayed content (a collection's) is checked like the rest.
    enum EStateMask {
        kStateFilePaths = 1,
        kStateVariables = 2,
        kStateTemplates = 4,
        kStateDefines = 8,
        kStateAttributeCheck = 16
    };

    // All messages go to log, which must outlive the parser.
    explicit CSkinParser(Core::IMessageLog* log);
    ~CSkinParser() override;
    CSkinParser(const CSkinParser&) = delete;
    CSkinParser& operator=(const CSkinParser&) = delete;

    bool ParseFile(const char* path);
    bool ParseString(const char* xml);
    // Whether the last parse met markup that is no well-formed XML (the reader's own errors).
    bool HadMarkupError() const { return m_markupError; }
    // One more document inside the running parse.
    bool ReadFile(const char* path);
    bool ReadString(const char* xml);

    // The parser owns the command from the call on, also when it fails (null name).
    bool RegisterElementStartHandler(const char* name, CStartHandlerCommand* command);
    bool RegisterElementEndHandler(const char* name, CEndHandlerCommand* command);
    template <class T>
    bool RegisterElementStartHandler(const char* name, T* object, bool (T::*member)(const Containers::IConstNamedAttributes&))
    {
        return RegisterElementStartHandler(
            name, new Core::TArgReturnCommand<T, bool, const Containers::IConstNamedAttributes&>(object, member));
    }
    template <class T>
    bool RegisterElementEndHandler(const char* name, T* object, bool (T::*member)())
    {
        return RegisterElementEndHandler(name, new Core::TReturnCommand<T, bool>(object, member));
    }
    void ClearElementHandlers();
    // The element names that have a start handler now, sorted: what a skin may use with the
    // handlers registered so far.
    std::vector<std::string> GetHandledElementNames() const;
    void RegisterPreprocessorElements();
    void ResetElementHandlers();

    // Skins: a warning for each attribute no handler read (a misspelling, most likely), with its
    // line. The pre-parse pass records what its handlers read, so that the parse pass, whose
    // handlers read other attributes of the same elements, does not report those.
    enum EAttributeCheck { kAttributeCheckOff, kAttributeCheckRecord, kAttributeCheckReport };
    void SetAttributeCheck(EAttributeCheck check);
    // Elements left out of the check: those whose handlers skip reading what they do not build
    // (model objects no widget needs) or read attributes only in some cases.
    void ExcludeFromAttributeCheck(const std::vector<std::string>& elements);
    // Whether an element that no handler takes is told of ("Skipping ...: unknown tag"): a pass
    // that reads only some elements (the pre-parse) leaves that to the pass that builds them all.
    void SetReportUnknownElements(bool report) { m_reportUnknownElements = report; }
    void SetRootElementName(const char* name);
    void SetDefine(const char* name, const char* value);
    void SetRootFilePath(const char* folder);
    // The folder messages name files relative to, when it is not the skin's own: a nested skin's
    // messages name its file as the including skin names it (empty: the skin's folder).
    void SetMessageFolder(const char* folder);
    // With scripts off a VARIABLE "script" fails and "build_time_script_include" is ignored.
    void EnableScripts(bool enable) { m_scriptsEnabled = enable; }

    const char* GetCurrentFile() const { return m_currentFile.GetString(); }
    // The line of the element being handled: where its start tag begins (or the recorded line of
    // a replayed element); outside a start handler, where the reader stands.
    std::uint64_t GetCurrentLine() const;
    // Where the value of an attribute of the element being handled begins in its file; line 0
    // when unknown (a replayed element, a document that is not UTF-8).
    CSourcePlace GetAttributePlace(const char* name) const;
    // "skin.xml:12: " (the file relative to the skin's folder), for messages about the element
    // being read, in the form editors jump to; empty outside a parse.
    std::string GetMessagePrefix() const;
    // The file of the element being handled as messages name it ("skin.xml", relative to the
    // skin's folder; "<skin text>" for a skin read from memory).
    std::string GetElementFileForMessages() const;
    // "skin.xml:30" where the element being handled is used, when it is replayed (a template's
    // element, a repetition's); empty for an element of the document.
    std::string GetUsePlace() const;
    // Logs text about the element being handled after its message prefix. A replayed element's
    // message is given once, at the line where the element is written, and each place that
    // replays it adds a line of its own.
    void LogAtElement(int type, const std::string& text);
    const char* GetCurrentElementName() const { return m_currentElementName.GetString(); }
    const char* GetRootFilePath() const { return m_rootFolder.GetString(); }
    const Containers::CNamedAttributes& GetVariables() const { return m_variables; }
    // An existing regular file (never a folder, FIFO or device); answered once per path.
    bool FileExists(const char* path);
    // out: new[] text with the current template frame's parameters, then the variables, put in.
    void ReplaceVariablesInText(const char* text, char*& out);
    bool GetFormulaDoubleAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, double& value);
    bool GetFormulaIntAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, int& value);
    // A budget stopped the running or the last parse.
    bool WasStopped() const { return m_stopped; }

    bool OnStartElement(const char* name, Containers::INamedAttributes& attributes) override;
    bool OnEndElement(const char* name) override;
    void OnReplayPlace(const std::shared_ptr<const std::string>& file, std::uint64_t line) override;
    virtual bool RunStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes, bool& handled);
    virtual bool RunEndHandler(const char* name, bool& handled);

    // Records the preprocessed elements that follow instead of dispatching them; attributes are
    // kept for the caller and handed back by EndContentRecording with the recorded template
    // (both the caller's; null without a recording).
    void BeginContentRecording(Containers::CNamedAttributes* attributes);
    IParsedTemplate* EndContentRecording(Containers::CNamedAttributes** attributes);

    // A view of this parser's state for the mask (EStateMask bits); the caller deletes it.
    Serialization::ISerializable* CreatePublicState(int mask);

    // Composed path attributes, read against the root folder; new[] results or null.
    char* GetSuffixedPathAttribute(const Containers::IConstNamedAttributes& attributes, const char* name,
                                   const char* suffix, const char* insertText);
    char* GetJoinedPathAttribute(const Containers::IConstNamedAttributes& attributes,
                                 const std::vector<const char*>& parts);
    char* FindDerivedPathAttribute(const Containers::IConstNamedAttributes& attributes,
                                   const std::vector<const char*>& parts);
    char* FindPathAttributeByParts(const Containers::IConstNamedAttributes& attributes,
                                   const std::vector<const char*>& parts);
    char* FindPathAttributeVariant(const Containers::IConstNamedAttributes& attributes,
                                   const std::vector<const char*>& first, const std::vector<const char*>& second);

protected:
    Core::IMessageLog* GetLog() const { return m_log; }
    // The element's handler, when one is registered (handled tells), without a word about others.
    bool RunRegisteredStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes, bool& handled);

private:
    friend class CReader;

    struct CLocalVariable {
        int depth;
        std::string name;
    };

    void BeginParse();
    void EndParse();
    bool ReadDocument(const char* bytes, std::size_t length, const char* systemId);
    void Stop(const std::string& message);
    void DropLocalVariables();
    void DiscardPendingInstances(std::size_t keep);
    void Log(int type, const std::string& text);
    // The file relative to the skin's folder; "<skin text>" for none (a skin read from memory).
    std::string FileForMessages() const;
    std::string FileForMessages(const char* path) const;
    void SetFileVariables();
    bool ExpandDefinition(const char* name, Containers::INamedAttributes& attributes, bool& result);
    bool ChargeAttributes(const Containers::IConstNamedAttributes& attributes);
    void ReplaceVariableReferences(Containers::INamedAttributes& attributes);
    bool InstantiateTemplate(const char* name, IParsedTemplate& parsedTemplate,
                             Containers::INamedAttributes& attributes);

    // SAX2 events of the current reader.
    void OnReaderStart(const char* name, Containers::INamedAttributes& attributes);
    void OnReaderEnd(const char* name);
    void OnReaderMessage(int type, const char* kind, std::uint64_t line, std::uint64_t column, const char* text);

    // Preprocessor elements.
    bool OnInclude(const Containers::IConstNamedAttributes& attributes);
    bool OnIncludeOnce(const Containers::IConstNamedAttributes& attributes);
    bool IncludeFile(const Containers::IConstNamedAttributes& attributes, const char* path);
    bool OnDefineStart(const Containers::IConstNamedAttributes& attributes);
    bool OnDefineEnd();
    bool OnUndefineStart(const Containers::IConstNamedAttributes& attributes);
    bool OnUndefineEnd();
    bool OnTemplateStart(const Containers::IConstNamedAttributes& attributes);
    bool OnTemplateEnd();
    bool OnVariable(const Containers::IConstNamedAttributes& attributes);
    bool OnLocalVariable(const Containers::IConstNamedAttributes& attributes);
    bool OnRepeatStart(const Containers::IConstNamedAttributes& attributes);
    bool OnRepeatEnd();
    bool OnReturnTrue();
    bool RunCheckedStartHandler(const char* name, CStartHandlerCommand& handler,
                                const Containers::IConstNamedAttributes& attributes);
    bool EvaluateScript(const char* script, Core::CCharString& value);
    void ResetRepeat();

    CXercesGuard m_xerces;
    Core::TStoredNameMap<bool> m_fileChecks; // paths the skin names
    // Element names the code registers: a skin looks them up but adds none.
    Core::TCharKeyMap<CStartHandlerCommand*> m_startHandlers;
    Core::TCharKeyMap<CEndHandlerCommand*> m_endHandlers;
    Core::IMessageLog* m_log;
    bool m_success = true;
    bool m_markupError = false;
    Core::CCharString m_currentElementName;
    bool m_rootSeen = false;
    CDefineParser m_defines;
    CTemplateParser m_templates;
    CTemplateParser m_repeats;
    int m_repeatCount = 0;
    int m_repeatStart = 0;
    Core::CCharString m_repeatIndexList;
    Core::CCharString m_repeatIndexName;
    bool m_repeatRecording = false;
    std::unique_ptr<CTemplateParser> m_contentRecorder;
    Containers::CNamedAttributes* m_contentAttributes = nullptr;
    int m_recordingDepth = 0;
    bool m_defineMode = false;
    bool m_undefineMode = false;
    bool m_templateMode = false;
    CReader* m_reader = nullptr;
    // The reader's element: its first line and where its attributes' values begin.
    std::uint64_t m_readerElementLine = 0;
    std::vector<std::pair<std::string, CSourcePlace>> m_attributePlaces;
    bool m_readerElementPending = false;
    std::shared_ptr<const std::string> m_replayFile;
    std::uint64_t m_replayLine = 0;
    // The element being handled, and the line of the document's element that replays it.
    std::uint64_t m_elementLine = 0;
    std::shared_ptr<const std::string> m_elementFile;
    bool m_elementIsOwn = false;
    std::uint64_t m_useLine = 0;
    std::shared_ptr<const std::string> m_currentFilePath;
    // Messages about replayed elements already given, so that each is given once.
    std::set<std::string> m_reportedOnce;
    Containers::CNamedAttributes m_variables;
    Core::CCharString m_rootElementName;
    Core::CCharString m_currentFile;
    Core::CCharString m_rootFolder;
    Core::CCharString m_messageFolder;
    std::set<std::string> m_includedFiles;
    std::vector<IParsedTemplateInstance*> m_pendingInstances; // owned entries, null allowed
    std::vector<IParsedTemplateInstance*> m_instanceStack;    // not owned; null opens a frame
    std::vector<CLocalVariable> m_localVariables;
    int m_depth = 0;
    std::unique_ptr<AngelScriptEngine::CASEngine> m_scriptEngine;
    bool m_scriptsEnabled = true;
    bool m_reportUnknownElements = true;
    bool m_scriptEngineReady = false;

    // Budgets of the running parse.
    int m_readDepth = 0;
    int m_openElements = 0;
    std::int64_t m_dispatchedElements = 0;
    std::int64_t m_expandedTextBytes = 0;
    int m_definitionChain = 0;
    bool m_stopped = false;

    static constexpr std::size_t kMaxRecordedAttributeNames = 256;
    EAttributeCheck m_attributeCheck = kAttributeCheckOff;
    std::map<std::string, std::set<std::string>> m_preParseReads;
    std::set<std::string> m_uncheckedElements;
};

// A parser that writes every element it has no handler for back out as XML text.
class CSkinParserToXmlString : public CSkinParser {
public:
    explicit CSkinParserToXmlString(Core::IMessageLog* log) : CSkinParser(log) {}

    bool RunStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes, bool& handled) override;
    bool RunEndHandler(const char* name, bool& handled) override;

    const char* GetText() const { return m_text.c_str(); }
    const std::string& GetTextString() const { return m_text; }

private:
    std::string m_text;
};

// XML escaping of attribute values and names: control characters as "&#xNN;", the five markup
// characters as entities; a character reference "&#x...;" already in the text is copied as it is.
void AppendEscapedXml(std::string& out, const char* text);

} // namespace Corvel::AppEngine
