/*
 * Compiles the scripts of one loaded skin and gives them a view of its objects. Files and sections
 * go straight to the host, while inline snippets wait in a queue behind commands that have no
 * script yet; BuildScripts builds the module first and then fills those commands. PreCompileModel
 * has to come before BuildModel, because it generates the types that the proxies need. Later
 * collection changes refresh the proxies in place. Disconnect cuts the ties to the skin and allows
 * a new build, while a compile stopped at its ceiling leaves no engine, so the model calls return
 * false.
 */
#include "appengine/script/ASAppScriptEngine.h"

#include "appengine/script/ScriptMessages.h"
#include "appengine/script/ScriptModelTypes.h"
#include "scripting/compile/ScriptCompileCeiling.h"

#include <angelscript/scripthandle.h>

#include <memory>
#include <set>

#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace Corvel::AppEngineAngelScript {

using AngelScript::asIScriptEngine;
using AngelScript::asIScriptGeneric;
using AngelScript::asITypeInfo;
using AngelScriptEngine::CASCommand;
using AngelScriptEngine::IASScript;

namespace {

// Plain ASCII ranges, independent of the locale: a byte of a multi-byte character counts as the
// end of a word.
bool IsScriptIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Passes each message once: the items of a collection compile the same code, and its error is one.
class COnceLog : public Core::IMessageLog {
public:
    // The set belongs to the engine, not to this short-lived filter, so a message passed in one
    // BuildScripts call stays silent in later ones until Disconnect empties the set.
    COnceLog(Core::IMessageLog* target, std::set<std::string>& seen) : m_target(target), m_seen(seen) {}
    void LogMessage(int type, const char* text, int level) override
    {
        // The key is the type number followed by the text, so the same words pass once as a
        // warning and once as an error; level plays no part. Without a target nothing is recorded
        // as seen.
        if (m_target && m_seen.insert(std::to_string(type) + (text ? text : "")).second)
            m_target->LogMessage(type, text, level);
    }

private:
    Core::IMessageLog* m_target;
    std::set<std::string>& m_seen;
};

// Uses the generic calling convention, in which the engine that registered the function arrives as
// the auxiliary pointer.
void ScriptGetObjectById(asIScriptGeneric* generic)
{
    auto* engine = static_cast<CASAppScriptEngine*>(generic->GetAuxiliary());
    const auto* id = static_cast<const std::string*>(generic->GetArgAddress(0));
    asITypeInfo* type = nullptr;
    void* object = engine && id ? engine->GetObjectById(*id, type) : nullptr;
    // The return location is raw memory that the script engine hands over, so the handle has to be
    // constructed in it, also when nothing was found: then it is a null handle without a type.
    new (generic->GetAddressOfReturnLocation()) AngelScript::CScriptHandle(object, object ? type : nullptr);
}

} // namespace

CASAppScriptEngine::CASAppScriptEngine()
    : m_collectionChanging(this, &CASAppScriptEngine::OnCollectionChanging),
      m_collectionChanged(this, &CASAppScriptEngine::OnCollectionChanged)
{
}

CASAppScriptEngine::~CASAppScriptEngine()
{
    // The order matters: the proxies are detached from the skin first, then their holder is
    // released, and the host goes last, while the proxies' script types still exist for the steps
    // before it.
    Disconnect();
    ReleaseHolder();
    m_host.Shutdown();
    m_queue.clear();
}

void CASAppScriptEngine::ReleaseHolder()
{
    // The member is cleared before Release runs, so whatever the release calls back finds no
    // holder instead of a dying one.
    if (m_holder)
        std::exchange(m_holder, nullptr)->Release();
}

void CASAppScriptEngine::KeepAbandonedHolder()
{
    // The proxies' objects are the stopped compile's engine's: they stay with it, untouched, and
    // no longer follow the skin's objects.
    if (m_holder) {
        m_holder->DetachAll();
        // Ownership moves away with the pointer. A later ReleaseHolder finds null and does not
        // release objects that the abandoned compile may still use.
        AngelScriptEngine::KeepWithAbandonedCompiles(std::exchange(m_holder, nullptr));
    }
}

bool CASAppScriptEngine::Init()
{
    // The same teardown as in the destructor, so Init can be called again on an engine that has
    // already served a skin.
    Disconnect();
    ReleaseHolder();
    m_host.Shutdown();
    if (!m_host.Setup(nullptr))
        return false;
    m_host.SetRunTimeLimit(kSkinScriptRunTimeLimit);
    return RegisterScriptAPI();
}

bool CASAppScriptEngine::RegisterScriptAPI()
{
    using namespace AppEngine;
    using Registrar = bool (*)(asIScriptEngine*, const char*, const char*);
    static constexpr Registrar kBaseTypes[] = {
        RegisterObjectProxyType,       RegisterEventProxyType,   RegisterConstParamProxyType,
        RegisterParamProxyType,        RegisterConstCurveProxyType, RegisterCurveProxyType,
        RegisterConstSurfaceProxyType, RegisterSurfaceProxyType, RegisterConstPropertyProxyType,
        RegisterPropertyProxyType,     RegisterConstGroupProxyType, RegisterGroupProxyType,
        RegisterConstStringProxyType,  RegisterStringProxyType,  RegisterActionProxyType,
    };
    asIScriptEngine* engine = m_host.GetEngine();
    bool result = true;
    // The registrar is called before result is looked at, so one failure does not keep the
    // remaining types from being registered. No name is passed, which gives the base types;
    // RegisterClass passes names for the generated ones.
    for (Registrar registrar : kBaseTypes)
        result = registrar(engine, nullptr, kModelTypesNamespace) && result;
    // The type of a collection that has no item when the classes are generated.
    result = RegisterCollectionProxyType(engine, nullptr, nullptr, kModelTypesNamespace) && result;
    engine->RegisterGlobalFunction("ref@ getObjectById(const string &in)", asFUNCTION(ScriptGetObjectById),
                                   AngelScript::asCALL_GENERIC, this);
    return result;
}

void CASAppScriptEngine::Disconnect()
{
    m_built = false;
    // Just the commands still waiting for a compile are in the queue, since BuildScripts empties
    // it; commands that were filled earlier keep their scripts.
    for (CQueuedSnippet& entry : m_queue) {
        if (entry.command)
            entry.command->Set(nullptr, 0);
    }
    m_queue.clear();
    m_reportedSnippetMessages.clear();
    // The holder itself stays until BuildModel, Init or the destructor releases it, because
    // scripts may still refer to its proxies; detached, they no longer reach the skin's objects.
    if (m_holder)
        m_holder->DetachAll();
    m_objects = nullptr;
    m_classes.Clear();
    m_catalog.reset();
    // What scripts report from now on has no skin to go to.
    m_host.SetMessageLog(nullptr);
}

bool CASAppScriptEngine::AddScriptFile(const char* path, Core::IMessageLog* log)
{
    return m_host.AddScriptFile(path, log);
}

bool CASAppScriptEngine::AddScriptSection(const char* name, const char* code, Core::IMessageLog* log, int lineOffset)
{
    return m_host.AddScriptSection(name, code, log, lineOffset);
}

bool CASAppScriptEngine::RequireNamespace(const char* name)
{
    return m_host.ImportNamespace(name);
}

// Copies the stretches between matches and puts thisName in the gaps. With thisName "knob",
// "this.v=thisv" matches at 0 and again at 7, but the second match is followed by "v" and is
// skipped, so the result is "knob.v=thisv".
std::string CASAppScriptEngine::ReplaceThis(const std::string& code, const std::string& thisName)
{
    static constexpr std::string_view kThis = "this";
    std::string result;
    result.reserve(code.size());
    std::size_t done = 0;
    for (std::size_t at = code.find(kThis); at != std::string::npos; at = code.find(kThis, at + kThis.size())) {
        const bool startsWord = at == 0 || !IsScriptIdentifierChar(code[at - 1]);
        const std::size_t after = at + kThis.size();
        const bool endsWord = after >= code.size() || !IsScriptIdentifierChar(code[after]);
        if (!startsWord || !endsWord)
            continue;
        result.append(code, done, at - done);
        result += thisName;
        done = after;
    }
    result.append(code, done, std::string::npos);
    return result;
}

Core::ICommand* CASAppScriptEngine::CreateScriptCommand(const char* code, const char* thisName, const char* sectionName,
                                                        int lineOffset, const char* description)
{
    auto* command = new CASCommand();
    const std::string text = code ? code : "";
    CQueuedSnippet entry;
    entry.code = thisName && *thisName ? ReplaceThis(text, thisName) : text;
    entry.sectionName = sectionName ? sectionName : "";
    entry.description = description ? description : "";
    entry.lineOffset = lineOffset;
    // The queue takes the plain pointer and adds no reference, so the command must stay alive
    // until BuildScripts or Disconnect has dealt with it.
    entry.command = command;
    m_queue.push_back(std::move(entry));
    return command;
}

Core::ICommand* CASAppScriptEngine::CreateSelfReportingScriptCommand(const char* code, const char* thisName,
                                                                     const char* sectionName, int lineOffset,
                                                                     const char* description,
                                                                     std::function<void(const std::string& error)> onFailed)
{
    Core::ICommand* command = CreateScriptCommand(code, thisName, sectionName, lineOffset, description);
    // The entry at the back is the one CreateScriptCommand has just pushed; nothing may be queued
    // between the two calls.
    m_queue.back().selfReporting = true;
    m_queue.back().onFailed = std::move(onFailed);
    return command;
}

bool CASAppScriptEngine::BuildScripts(Core::IMessageLog* log)
{
    if (!m_built) {
        // A module that failed is not built again before Disconnect: later calls compile their
        // snippets against what exists.
        m_built = true;
        CCompileMessages messages(log, m_classes, m_catalog.get());
        const bool built = m_host.Build(log ? &messages : nullptr);
        messages.PassOn(false);
        if (!built) {
            if (!m_host.GetEngine())
                KeepAbandonedHolder();
            // The snippets stay queued on this path, and a later call goes straight to them.
            return false;
        }
        // A log that the host already has is kept, so a later call with another log does not
        // redirect what running scripts report.
        if (!m_host.GetMessageLog())
            m_host.SetMessageLog(log);
    }
    bool result = true;
    COnceLog once(log, m_reportedSnippetMessages);
    for (CQueuedSnippet& entry : m_queue) {
        if (!entry.command || entry.command->Get())
            continue;
        // Before the once-filter: every item of a collection that fails shows the error itself.
        // Without a log of its own, the compile reports to the host's.
        CCompileMessages messages(log ? &once : m_host.GetMessageLog(), m_classes, m_catalog.get(),
                                  {&entry.code, entry.lineOffset});
        IASScript* script = m_host.CompileFunction(entry.code.c_str(), &messages, entry.sectionName.c_str(), entry.lineOffset,
                                                   entry.description.empty() ? nullptr : entry.description.c_str());
        if (script) {
            messages.PassOn(false);
            entry.command->Set(script, 1);
            continue;
        }
        // A compile stopped at its ceiling leaves no engine: the load fails, whatever the code.
        if (!m_host.GetEngine()) {
            messages.PassOn(false);
            result = false;
            KeepAbandonedHolder();
            break;
        }
        messages.PassOn(entry.selfReporting);
        // An ordinary snippet that fails makes the whole call fail, but the loop goes on so that
        // the remaining snippets are compiled and report their errors too.
        if (!entry.selfReporting) {
            result = false;
        } else if (entry.onFailed) {
            const std::string& error = messages.GetFirstError();
            // The loop holds a reference into the queue, so the callback must not create script
            // commands or disconnect the engine.
            entry.onFailed(error.empty() ? "the script did not compile: see the log" : error);
        }
    }
    // After a stopped compile this also drops the snippets that were not reached; their commands
    // stay without a script.
    m_queue.clear();
    return result;
}

bool CASAppScriptEngine::SetObjectClass(const char* path, const char* className)
{
    return m_classes.SetObjectClass(path ? path : "", className ? className : "");
}

bool CASAppScriptEngine::PreCompileModel(const Runtime::IConstDynamicObjectsDictionary& objects, Core::IMessageLog* log)
{
    // Without an engine (its compile was stopped and it was abandoned) there is nothing to register.
    if (!m_host.GetEngine())
        return false;
    m_classes.PreCompile(m_host.GetEngine(), objects, log);
    return true;
}

CScriptProxyServices CASAppScriptEngine::GetProxyServices()
{
    CScriptProxyServices services;
    // The services point at this engine and its own members, so proxies made with them must be
    // detached before the engine goes, which Disconnect does.
    services.handles = this;
    services.callbacks = this;
    services.collectionChanging = &m_collectionChanging;
    services.collectionChanged = &m_collectionChanged;
    return services;
}

bool CASAppScriptEngine::BuildModel(const Runtime::IConstDynamicObjectsDictionary& objects)
{
    // Kept as a plain pointer for the proxies' questions and for later refreshes: the dictionary
    // must outlive the model or be given up through Disconnect.
    m_objects = &objects;
    ReleaseHolder();
    if (!m_host.GetEngine())
        return false;
    m_holder = m_classes.Instantiate(m_host.GetEngine(), objects, GetProxyServices());
    return true;
}

void CASAppScriptEngine::OnCollectionChanging()
{
    ++m_collectionNesting;
}

void CASAppScriptEngine::OnCollectionChanged()
{
    if (m_collectionNesting > 0)
        --m_collectionNesting;
    // Changes can nest, and the proxies are refreshed once, when the outermost one ends: changing,
    // changing, changed, changed takes the count through 1, 2, 1, 0 and refreshes at the last
    // step. An unmatched end cannot push the count below zero.
    if (m_collectionNesting == 0 && m_objects && m_holder)
        m_classes.Refresh(*m_objects, *m_holder, GetProxyServices());
}

AngelScript::CScriptHandle CASAppScriptEngine::GetObjectHandle(Runtime::IDynamicObject* object)
{
    AngelScript::CScriptHandle handle;
    if (!object || !m_objects)
        return handle;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(m_objects->CreateNamesIterator());
    if (!names)
        return handle;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* id = names->GetValue();
        // The dictionary is searched by object identity, one name after another, so the cost grows
        // with the number of names.
        if (!id || m_objects->GetObject(id) != object)
            continue;
        asITypeInfo* type = nullptr;
        if (void* found = GetObjectById(id, type))
            handle.Set(found, type);
        // The search ends at the first name of the object, even when no script object answers to
        // that name.
        break;
    }
    return handle;
}

void CASAppScriptEngine::RunCallback(AngelScript::asIScriptFunction* callback)
{
    // A callback that belongs to another engine than the present one, such as one created before
    // Init ran again, is dropped.
    if (!callback || callback->GetEngine() != m_host.GetEngine())
        return;
    // The added reference keeps the function alive during the call, even when the callback removes
    // itself from its event.
    callback->AddRef();
    AngelScriptEngine::CASEngine::CASScript script(callback, m_host);
    script.Execute(nullptr);
}

// Resolves the first piece among the engine's global properties and then follows one handle member
// per piece. For "osc.gain" it finds the global osc, then reads the pointer stored in its gain
// member. Index pieces such as "[2]" match no property name, so identifiers of collection items
// give null.
void* CASAppScriptEngine::GetObjectById(const std::string& id, asITypeInfo*& type) const
{
    type = nullptr;
    asIScriptEngine* engine = m_host.GetEngine();
    if (!engine || !m_host.GetModule())
        return nullptr;
    const std::vector<std::string> pieces = SplitIdentifierPieces(id);
    void* current = nullptr;
    int typeId = 0;
    bool found = false;
    // These are the properties registered with the engine; variables that the scripts declare
    // themselves are not among them.
    for (AngelScript::asUINT i = 0, count = engine->GetGlobalPropertyCount(); i < count && !found; ++i) {
        const char* name = nullptr;
        const char* nameSpace = nullptr;
        void* address = nullptr;
        if (engine->GetGlobalPropertyByIndex(i, &name, &nameSpace, &typeId, nullptr, nullptr, &address) < 0)
            continue;
        if ((nameSpace && *nameSpace) || !name || pieces.front() != name)
            continue;
        found = true;
        // For a handle the address is that of a variable holding the pointer, so it is read once
        // more; for a plain object property it is the object itself.
        current = (typeId & AngelScript::asTYPEID_OBJHANDLE) && address ? *static_cast<void**>(address) : address;
    }
    if (!found)
        return nullptr;
    for (std::size_t p = 1; p < pieces.size(); ++p) {
        asITypeInfo* info = current ? engine->GetTypeInfoById(typeId) : nullptr;
        if (!info)
            return nullptr;
        bool member = false;
        for (AngelScript::asUINT m = 0, count = info->GetPropertyCount(); m < count && !member; ++m) {
            const char* name = nullptr;
            int memberTypeId = 0;
            int offset = 0;
            if (info->GetProperty(m, &name, &memberTypeId, nullptr, nullptr, &offset) < 0 || !name || pieces[p] != name)
                continue;
            // Only the handles that the generated classes carry lead on.
            if (!(memberTypeId & AngelScript::asTYPEID_OBJHANDLE))
                return nullptr;
            member = true;
            typeId = memberTypeId;
            // The offset was registered by RegisterClass and leads to a slot behind the proxy,
            // which holds the member's proxy pointer.
            current = *reinterpret_cast<void**>(static_cast<char*>(current) + offset);
        }
        if (!member)
            return nullptr;
    }
    // A primitive global has an address too, but it is no object and gets no handle.
    if (!current || !(typeId & AngelScript::asTYPEID_MASK_OBJECT))
        return nullptr;
    type = engine->GetTypeInfoById(typeId);
    return type ? current : nullptr;
}

AppEngine::IAppScriptEngine* CASAppScriptEngineFactory::CreateScriptEngine()
{
    auto* engine = new CASAppScriptEngine();
    if (!engine->Init()) {
        delete engine;
        return nullptr;
    }
    // The namespace is imported after Init, since Init shuts the host down and sets it up afresh.
    engine->RequireNamespace("Zq::GUI");
    return engine;
}

CASAppScriptEngineFactory& CASAppScriptEngineFactory::GetInstance()
{
    static CASAppScriptEngineFactory factory;
    return factory;
}

} // namespace Corvel::AppEngineAngelScript
