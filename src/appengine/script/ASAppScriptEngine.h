#pragma once

// The script engine of one loaded skin: it gathers the skin's script sections and the inline
// snippets of its elements, compiles them together at the end of the build, and shows the skin
// model's objects to the scripts. It is used from the one thread that loads and runs the model.

#include "appengine/AppScriptEngine.h"
#include "appengine/script/ScriptClasses.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/engine/ScriptCommand.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Corvel::AppEngineAngelScript {

// One call of a skin script (an action, a value-change script, the initialisers of the module)
// stops after this long, so that a script that loops forever never freezes the host's GUI;
// recursion and memory are bounded by the engine host itself.
inline constexpr std::chrono::milliseconds kSkinScriptRunTimeLimit{500};

class CASAppScriptEngine : public virtual AppEngine::IAppScriptEngine,
                           public AppEngine::IScriptObjectHandleSource,
                           public AppEngine::IScriptCallbackRunner {
public:
    CASAppScriptEngine();
    ~CASAppScriptEngine() override;
    CASAppScriptEngine(const CASAppScriptEngine&) = delete;
    CASAppScriptEngine& operator=(const CASAppScriptEngine&) = delete;

    // (Re)creates the script engine with the skin's script types; false when it cannot.
    bool Init();

    void Disconnect() override;

    bool AddScriptFile(const char* path, Core::IMessageLog* log) override;
    bool AddScriptSection(const char* name, const char* code, Core::IMessageLog* log, int lineOffset) override;
    bool RequireNamespace(const char* name) override;
    Core::ICommand* CreateScriptCommand(const char* code, const char* thisName, const char* sectionName,
                                        int lineOffset, const char* description = nullptr) override;
    Core::ICommand* CreateSelfReportingScriptCommand(const char* code, const char* thisName, const char* sectionName,
                                                     int lineOffset, const char* description,
                                                     std::function<void(const std::string& error)> onFailed) override;
    // The log of the first build also hears what the scripts report while they run (print, script
    // exceptions, budgets) until Disconnect.
    bool BuildScripts(Core::IMessageLog* log) override;

    bool SetObjectClass(const char* path, const char* className) override;
    bool PreCompileModel(const Runtime::IConstDynamicObjectsDictionary& objects, Core::IMessageLog* log) override;
    bool BuildModel(const Runtime::IConstDynamicObjectsDictionary& objects) override;
    void SetObjectsCatalog(std::shared_ptr<const AppEngine::CSkinObjectsCatalog> catalog) override
    {
        m_catalog = std::move(catalog);
    }

    // The script object that the identifier names (dotted names of the model's globals and their
    // members) and its type; null when there is none. No reference is added.
    void* GetObjectById(const std::string& id, AngelScript::asITypeInfo*& type) const;

    // What the proxies ask of the engine.
    AngelScript::asIScriptEngine* GetScriptEngine() const override { return m_host.GetEngine(); }
    const Runtime::IConstDynamicObjectsDictionary* GetModelObjects() const override { return m_objects; }
    AngelScript::CScriptHandle GetObjectHandle(Runtime::IDynamicObject* object) override;
    // An event's callback that fired while no script runs: run under the same budgets as a call.
    void RunCallback(AngelScript::asIScriptFunction* callback) override;

    AngelScriptEngine::CASEngine& GetHost() { return m_host; }

    // Every whole word "this" of code (not part of a longer identifier) replaced by thisName.
    static std::string ReplaceThis(const std::string& code, const std::string& thisName);

private:
    struct CQueuedSnippet {
        std::string code;
        std::string sectionName;
        std::string description;
        int lineOffset = 0;
        AngelScriptEngine::CASCommand* command = nullptr;
        // Set for code that fails alone: it hears its first error, and the build goes on.
        bool selfReporting = false;
        std::function<void(const std::string& error)> onFailed;
    };

    bool RegisterScriptAPI();
    void ReleaseHolder();
    // After a compile stopped at its ceiling: the holder's proxies belong to the engine it left.
    void KeepAbandonedHolder();
    void OnCollectionChanging();
    void OnCollectionChanged();
    CScriptProxyServices GetProxyServices();

    AngelScriptEngine::CASEngine m_host;
    CScriptModelClasses m_classes;
    AppEngine::CASObjectsHolder* m_holder = nullptr;
    Core::TCommand<CASAppScriptEngine> m_collectionChanging;
    Core::TCommand<CASAppScriptEngine> m_collectionChanged;
    int m_collectionNesting = 0;
    std::vector<CQueuedSnippet> m_queue;
    // What compiling the snippets reported: repeated snippets (collection items) report once.
    std::set<std::string> m_reportedSnippetMessages;
    const Runtime::IConstDynamicObjectsDictionary* m_objects = nullptr;
    std::shared_ptr<const AppEngine::CSkinObjectsCatalog> m_catalog;
    bool m_built = false;
};

// Makes the engine of a skin model on its first request. One static instance serves every skin.
class CASAppScriptEngineFactory : public AppEngine::IAppScriptEngineFactory {
public:
    AppEngine::IAppScriptEngine* CreateScriptEngine() override;
    static CASAppScriptEngineFactory& GetInstance();
};

} // namespace Corvel::AppEngineAngelScript
