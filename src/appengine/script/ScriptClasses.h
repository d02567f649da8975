#pragma once

// The object model that skin scripts see. From the dotted identifiers of the model's objects a tree
// is built; every distinct structure of that tree becomes one script class (a copy of the proxy
// type of the node's kind with one handle member per child), the proxies are placed in blocks laid
// out like those classes, and one global variable is bound per first identifier component. A
// script then writes dsp.eq.freq as plain member accesses.

#include "appengine/script/ScriptObjectsHolder.h"
#include "appengine/script/ScriptProxiesCollections.h"
#include "appengine/script/ScriptProxiesProperties.h"
#include "core/diagnostics/MessageLog.h"
#include "core/events/Command.h"
#include "core/objects/ObjectsDictionary.h"
#include "core/text/Hash.h"

#include <angelscript.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Corvel::AppEngineAngelScript {

// The line that tells that the objects (each in quotes, "'a.b' (or 'c.b')") are read by a script
// but not in its requires.
std::string NotRequiredText(const std::string& objects);

// An identifier's pieces: every "."-separated component gives its name, then one piece per index,
// each beginning with "[" ("a.b[2]" gives "a", "b" and "[2]").
std::vector<std::string> SplitIdentifierPieces(std::string_view id);

// A node of the tree of identifiers; discarded after each use.
struct CScriptObjectNode {
    using Children = std::map<std::string, std::unique_ptr<CScriptObjectNode>>;
    Children named;
    // Keyed by the index text ("[2]"), in byte order ("[10]" before "[2]").
    Children indexed;
    Runtime::IDynamicObject* object = nullptr;
    // Names from the root joined by ".", "[]" for an index.
    std::string path;
    std::string declaredClass;
    bool root = false;
};

// What the proxies need of the engine that makes them.
struct CScriptProxyServices {
    AppEngine::IScriptObjectHandleSource* handles = nullptr;
    AppEngine::IScriptCallbackRunner* callbacks = nullptr;
    Core::ICommand* collectionChanging = nullptr;
    Core::ICommand* collectionChanged = nullptr;
};

// The classes generated for one engine and the proxies made from them.
class CScriptModelClasses {
public:
    // A path declared a second time keeps its first class (false).
    bool SetObjectClass(const std::string& path, const std::string& className);

    // The tree of the dictionary's identifiers, with the declared classes of their paths.
    std::unique_ptr<CScriptObjectNode> BuildTree(const Runtime::IConstDynamicObjectsDictionary& objects) const;

    // Generates and registers the classes of the dictionary's objects; conflicts are warned in log.
    // A name that scripts cannot take (a word of the language, the name of a registered function
    // or type, a member of the proxy types) would break every script of the skin: the objects
    // under it are left out of the scripts' view from then on, with one warning naming them.
    void PreCompile(AngelScript::asIScriptEngine* engine, const Runtime::IConstDynamicObjectsDictionary& objects,
                    Core::IMessageLog* log);
    // A new holder (the caller's reference) with the proxies of the dictionary's objects, and the
    // global variables of the top-level names bound to them. Forgets the classes of this build.
    AppEngine::CASObjectsHolder* Instantiate(AngelScript::asIScriptEngine* engine,
                                             const Runtime::IConstDynamicObjectsDictionary& objects,
                                             const CScriptProxyServices& services);
    // Gives new collection items their proxies and lets those that went go; proxies that exist
    // stay.
    void Refresh(const Runtime::IConstDynamicObjectsDictionary& objects, AppEngine::CASObjectsHolder& holder,
                 const CScriptProxyServices& services);

    // A compiler's message with the classes generated here named by the objects they stand for,
    // which the author knows: of a member that is not there ("'output0' is not a member of
    // 'Zq::_ObjectClass1'"), the object the script reads and where to ask for it.
    std::string ExplainMessage(const std::string& text) const;
    // The object such a message says the script reads ("dsp.output0"); empty for another message.
    std::string ReadObject(const std::string& text) const;

    // Forgets everything but the class counter.
    void Clear();

    std::int64_t GetProxyCount() const { return m_proxyCount; }

private:
    struct CMember {
        std::string type;
        std::string name;
        std::int64_t count = 0;
    };
    struct CGenerated {
        std::string type;
        std::int64_t count = 0;
    };

    // Why scripts cannot take name as a global (owner null) or as a member of owner; empty when
    // they can.
    std::string NameProblem(AngelScript::asIScriptEngine* engine, const std::string& name,
                            AngelScript::asITypeInfo* owner) const;
    void RefuseUnusableNames(AngelScript::asIScriptEngine* engine, CScriptObjectNode& node, Core::IMessageLog* log);
    // The paths a class named in text[at, end) ("Zq::_ObjectClass1") stands for; null for
    // another name.
    const std::vector<std::string>* PathsOf(const std::string& text, std::size_t at, std::size_t end) const;

    CGenerated GenerateType(AngelScript::asIScriptEngine* engine, CScriptObjectNode& node, Core::IMessageLog* log);
    void RegisterClass(AngelScript::asIScriptEngine* engine, AppEngine::ScriptObjectKind kind, const std::string& name,
                       const char* nameSpace, const std::vector<CMember>& members, const std::string& elementType);
    AppEngine::CASProxyBase* InstantiateNode(const CScriptObjectNode& node, AppEngine::CASObjectsHolder& holder,
                                             const CScriptProxyServices& services);
    void BuildItems(const CScriptObjectNode& node, AppEngine::CASCollectionProxy& collection, int knownItems,
                    const CScriptProxyServices& services);
    void RefreshNode(const CScriptObjectNode& node, AppEngine::CASProxyBase* proxy, const CScriptProxyServices& services);

    // The skin chooses these keys (its objects' identifiers and paths, its class names): keyed by
    // the process's secret, so that no set of identifiers can make them quadratic.
    template <class Value>
    using TSkinKeyMap = std::unordered_map<std::string, Value, Core::CKeyedStringHash>;

    int m_classCounter = 0;
    TSkinKeyMap<std::string> m_topLevelTypes;
    TSkinKeyMap<std::int64_t> m_collectionItemCounts;
    TSkinKeyMap<std::string> m_declaredObjectClasses;
    TSkinKeyMap<std::string> m_generatedClasses;
    // The paths (the first few) whose objects each generated class stands for, as long as the
    // engine knows the class.
    TSkinKeyMap<std::vector<std::string>> m_classPaths;
    TSkinKeyMap<std::string> m_declaredClasses;
    // The member slots behind each proxy made, so that a refresh against a tree that grew never
    // reads past a block.
    std::unordered_map<const AppEngine::CASProxyBase*, std::size_t> m_slotCounts;
    std::size_t m_rootSlots = 0;
    // Paths of the tree (see CScriptObjectNode) left out of the scripts' view, and the globals
    // this engine registered itself.
    std::set<std::string> m_refusedPaths;
    std::set<std::string> m_registeredGlobals;
    std::int64_t m_proxyCount = 0;
};

} // namespace Corvel::AppEngineAngelScript
