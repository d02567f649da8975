#pragma once

// The compile messages of a skin's scripts as their author reads them: the classes the engine made
// for the model named by the objects they stand for, an object that names nothing told with the
// objects there are of its kind, and an object the application lacks for a reason of its own (a
// DSP whose script failed to load) told by that reason, in place of the messages that follow
// from it.

#include "appengine/model/SkinObjectsCatalog.h"
#include "appengine/script/ScriptClasses.h"
#include "core/diagnostics/MessageLog.h"

#include <string>
#include <vector>

namespace Corvel::AppEngineAngelScript {

// The code of a snippet as it was compiled, where its messages place what they tell.
struct SCompiledSnippet {
    const std::string* code = nullptr;
    // The line offset the snippet was compiled with.
    int lineOffset = 0;
};

// Keeps the messages of one compile and the first error among them, and passes them on once the
// compile's outcome is known: the errors of code that fails alone (it shows its failure itself)
// go on as warnings, since they do not fail the load they are part of. A compile that fails for a
// reason outside the script passes on that one line alone.
class CCompileMessages : public Core::IMessageLog {
public:
    // catalog may be null; snippet, when given, is the compiled code (a module's sections are not).
    CCompileMessages(Core::IMessageLog* target, const CScriptModelClasses& classes, const AppEngine::CSkinObjectsCatalog* catalog,
                     SCompiledSnippet snippet = {})
        : m_target(target), m_classes(classes), m_catalog(catalog), m_snippet(snippet)
    {
    }
    ~CCompileMessages() override { PassOn(false); }
    CCompileMessages(const CCompileMessages&) = delete;
    CCompileMessages& operator=(const CCompileMessages&) = delete;

    void LogMessage(int type, const char* text, int level) override;
    const std::string& GetFirstError() const { return m_cause.empty() ? m_firstError : m_cause; }
    void PassOn(bool errorsAsWarnings);

private:
    struct CKept {
        int type;
        std::string text;
        int level;
    };
    // The error as the author reads it; cause is set when it names a reason outside the script.
    std::string Explain(const std::string& text, bool& cause) const;
    // The dotted name the script reads at the place of a message (file:line:column) that starts
    // with name; empty when the code there does not.
    std::string ReadAt(const std::string& place, const std::string& name) const;

    Core::IMessageLog* m_target;
    const CScriptModelClasses& m_classes;
    const AppEngine::CSkinObjectsCatalog* m_catalog;
    SCompiledSnippet m_snippet;
    std::vector<CKept> m_kept;
    std::string m_firstError;
    std::string m_cause;
    bool m_causePassed = false;
};

} // namespace Corvel::AppEngineAngelScript
