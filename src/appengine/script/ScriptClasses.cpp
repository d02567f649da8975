/*
 * Turns the dotted names of a skin's objects into script classes and into the proxies behind them.
 * BuildTree makes a tree of the names; PreCompile removes the names that scripts cannot write and
 * generates classes whose members are pointer slots right behind the proxy. Instantiate builds the
 * tree again and fills those slots, and Refresh walks a newer tree over the same proxies when
 * collections change. PreCompile must run before Instantiate, and all of them depend on walking
 * the named children in one order, as the position is the slot number. The paths remembered per
 * class let compiler messages speak of skin objects.
 */
#include "appengine/script/ScriptClasses.h"

#include "appengine/script/ScriptModelTypes.h"
#include "appengine/script/ScriptProxiesValues.h"
#include "core/events/Events.h"
#include "core/objects/DynamicObject.h"
#include "datamodel/objects/Action.h"
#include "datamodel/objects/Collection.h"
#include "datamodel/values/CaptureObjects.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace Corvel::AppEngineAngelScript {

using AngelScript::asIScriptEngine;
using AppEngine::CASObjectsHolder;
using AppEngine::CASProxyBase;
using AppEngine::ScriptObjectKind;

namespace {

// Collection items beyond this index get no proxy: an identifier of a hostile skin must not make
// the engine allocate millions of empty item holders.
constexpr long kMaxScriptCollectionItems = 1 << 16;
// Deeper identifiers are left out of the scripts' view: the classes and proxies are made by
// recursion over the pieces.
constexpr std::size_t kMaxScriptIdentifierPieces = 64;
// The paths a generated class names in a compiler's message.
constexpr std::size_t kClassPathsKept = 3;

bool IsScriptNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <class Interface>
Interface* ScriptNodeInterface(Runtime::IDynamicObject* object)
{
    // The cast is unchecked: the identifier asked for and the type cast to both come from
    // Interface, which keeps them in step. A null object gives null.
    return object ? static_cast<Interface*>(object->GetInterface(Runtime::TGuidOf<Interface>::Get())) : nullptr;
}

// The type of that name in nameSpace; the engine's default namespace is left as it was.
AngelScript::asITypeInfo* ScriptTypeInNamespace(asIScriptEngine* engine, const char* nameSpace, const char* name)
{
    const char* current = engine->GetDefaultNamespace();
    // Copied before the namespace changes, because the engine's pointer need not stay valid after
    // that.
    const std::string saved = current ? current : "";
    engine->SetDefaultNamespace(nameSpace);
    AngelScript::asITypeInfo* type = engine->GetTypeInfoByName(name);
    engine->SetDefaultNamespace(saved.c_str());
    return type;
}

// The item number of an index text ("[12]" gives 12); -1 when it names none.
long ScriptItemNumber(const std::string& indexText)
{
    const char* digits = indexText.c_str() + 1;
    // The text starts with "[", so the digits begin at the second character. strtol would also
    // accept blanks and a sign, which is why the first character is checked here.
    if (*digits < '0' || *digits > '9')
        return -1;
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    // errno catches a number too large for long, and the limit catches the rest: "[65535]" is the
    // last item accepted, while "[65536]" gives -1.
    if (errno != 0 || end == digits || number < 0 || number >= kMaxScriptCollectionItems)
        return -1;
    return number;
}

// The child of node for one piece of an identifier; null for an empty piece or a broken index.
CScriptObjectNode* GetScriptChildNode(CScriptObjectNode& node, const std::string& piece, const std::string& path,
                                const std::string& declaredClass)
{
    if (piece.empty())
        return nullptr;
    const bool index = piece.front() == '[';
    // The first "]" must also be the last character: "[3]" passes, while "[3" and "[3]x" are
    // refused.
    if (index && piece.find(']') != piece.size() - 1)
        return nullptr;
    // "default" is a keyword of the script language.
    const std::string key = !index && piece == "default" ? std::string("defaultValue") : piece;
    // Items and members live in separate maps, so the collection code can walk the items alone and
    // slot numbers count the named children alone.
    std::unique_ptr<CScriptObjectNode>& child = (index ? node.indexed : node.named)[key];
    if (!child) {
        child = std::make_unique<CScriptObjectNode>();
        // The class and the path are set once, when the node is made; further identifiers that
        // pass through it find them in place. The path keeps the skin's own spelling, so "default"
        // stays "default" there.
        child->declaredClass = declaredClass;
        child->path = path;
    }
    return child.get();
}

// The member slots start where the proxy of that kind ends. This must agree with the offsets
// RegisterClass gives to the script engine and with the extra bytes InstantiateNode asks for; if
// one of them changes alone, scripts read wrong pointers.
CASProxyBase** ProxyMemberSlots(CASProxyBase* proxy)
{
    return reinterpret_cast<CASProxyBase**>(reinterpret_cast<char*>(proxy) +
                                            AppEngine::GetProxySize(static_cast<int>(proxy->GetKind())));
}

using ScriptKindRegistrar = bool (*)(asIScriptEngine*, const char*, const char*);

// Collection is not listed because its registrar also needs the element type; RegisterClass
// handles it before it comes here.
ScriptKindRegistrar ScriptKindRegistrarOf(ScriptObjectKind kind)
{
    switch (kind) {
    case ScriptObjectKind::Param: return AppEngine::RegisterParamProxyType;
    case ScriptObjectKind::ConstParam: return AppEngine::RegisterConstParamProxyType;
    case ScriptObjectKind::String: return AppEngine::RegisterStringProxyType;
    case ScriptObjectKind::ConstString: return AppEngine::RegisterConstStringProxyType;
    case ScriptObjectKind::Curve: return AppEngine::RegisterCurveProxyType;
    case ScriptObjectKind::ConstCurve: return AppEngine::RegisterConstCurveProxyType;
    case ScriptObjectKind::Surface: return AppEngine::RegisterSurfaceProxyType;
    case ScriptObjectKind::ConstSurface: return AppEngine::RegisterConstSurfaceProxyType;
    case ScriptObjectKind::Property: return AppEngine::RegisterPropertyProxyType;
    case ScriptObjectKind::ConstProperty: return AppEngine::RegisterConstPropertyProxyType;
    case ScriptObjectKind::Group: return AppEngine::RegisterGroupProxyType;
    case ScriptObjectKind::ConstGroup: return AppEngine::RegisterConstGroupProxyType;
    case ScriptObjectKind::Action: return AppEngine::RegisterActionProxyType;
    case ScriptObjectKind::Event: return AppEngine::RegisterEventProxyType;
    default: return AppEngine::RegisterObjectProxyType;
    }
}

} // namespace

// Cuts at dots and before each opening bracket, keeping the brackets: "a.b[2][3].c" gives "a",
// "b", "[2]", "[3]", "c". A name that starts with a bracket gets an empty piece in front of it.
std::vector<std::string> SplitIdentifierPieces(std::string_view id)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The comparison includes the end, so an empty id still gives one empty piece and "a." gives
    // "a" and an empty piece. Callers can therefore take front() without a check.
    while (start <= id.size()) {
        std::size_t end = id.find('.', start);
        if (end == std::string_view::npos)
            end = id.size();
        const std::string_view component = id.substr(start, end - start);
        std::size_t bracket = component.find('[');
        pieces.emplace_back(component.substr(0, bracket));
        while (bracket != std::string_view::npos) {
            const std::size_t next = component.find('[', bracket + 1);
            pieces.emplace_back(component.substr(bracket, next == std::string_view::npos ? std::string_view::npos : next - bracket));
            bracket = next;
        }
        start = end + 1;
    }
    return pieces;
}

bool CScriptModelClasses::SetObjectClass(const std::string& path, const std::string& className)
{
    // The first declaration of a path wins and a repeated one returns false. Items are declared
    // with empty brackets, as in "list[].knob", because that is how BuildTree spells their paths.
    // Declarations must be in before PreCompile and are forgotten by Instantiate.
    return m_declaredObjectClasses.emplace(path, className).second;
}

// Each identifier walks down from the root and makes the nodes it lacks, so names with a common
// start share nodes. Nodes on the way that no identifier names by itself keep a null object.
std::unique_ptr<CScriptObjectNode> CScriptModelClasses::BuildTree(const Runtime::IConstDynamicObjectsDictionary& objects) const
{
    auto root = std::make_unique<CScriptObjectNode>();
    root->root = true;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(objects.CreateNamesIterator());
    if (!names)
        return root;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* id = names->GetValue();
        if (!id)
            continue;
        const std::vector<std::string> pieces = SplitIdentifierPieces(id);
        if (pieces.size() > kMaxScriptIdentifierPieces)
            continue;
        CScriptObjectNode* node = root.get();
        std::string path;
        for (const std::string& piece : pieces) {
            if (!piece.empty() && piece.front() == '[')
                path += "[]";
            else
                path += (path.empty() ? "" : ".") + piece;
            // Tested at each step, so a refused name takes everything below it along. This keeps
            // the trees of Instantiate and Refresh equal to the one PreCompile generated classes
            // for.
            if (m_refusedPaths.count(path) != 0) {
                node = nullptr;
                break;
            }
            const auto declared = m_declaredObjectClasses.find(path);
            node = GetScriptChildNode(*node, piece, path, declared == m_declaredObjectClasses.end() ? std::string() : declared->second);
            if (!node)
                break;
        }
        // A refused or malformed identifier arrives here with null and attaches no object.
        if (node && node != root.get())
            node->object = objects.GetObject(id);
    }
    return root;
}

// Works from the leaves up, because a class can name the types of its members only once they are
// registered. It returns the type name and the number of proxies that one instance needs, which
// sizes the holders later.
CScriptModelClasses::CGenerated CScriptModelClasses::GenerateType(asIScriptEngine* engine, CScriptObjectNode& node,
                                                                  Core::IMessageLog* log)
{
    std::vector<CMember> members;
    for (auto& [name, child] : node.named) {
        const CGenerated generated = GenerateType(engine, *child, log);
        if (!generated.type.empty() && !name.empty() && generated.count != 0)
            members.push_back({generated.type, name, generated.count});
    }
    CGenerated element;
    // A collection has one element type, so the first item in map order stands for all; its type
    // and proxy count are used for the other items too.
    if (!node.indexed.empty())
        element = GenerateType(engine, *node.indexed.begin()->second, log);

    CGenerated result;
    // The root has no class of its own. Its members become global variables, and their types wait
    // in m_topLevelTypes until Instantiate has the proxies to register.
    if (node.root) {
        for (const CMember& member : members) {
            m_topLevelTypes[member.name] = member.type;
            result.count += member.count;
        }
        return result;
    }
    const ScriptObjectKind kind = AppEngine::GetScriptObjectKind(node.object);
    const std::string kindName = AppEngine::GetScriptObjectTypeName(static_cast<int>(kind));
    const bool hasElement = element.count != 0 && !element.type.empty();
    // A node without members or items adds nothing to its kind, so the base type serves. A class
    // declared for such a node is not registered.
    if (members.empty() && !hasElement)
        return {"Zq::" + kindName, 1};
    if (kind == ScriptObjectKind::Collection && hasElement && !node.path.empty())
        m_collectionItemCounts[node.path] = element.count;

    // The signature spells out the shape, for example "K{T[];A x;B y;}" for a kind K. Members come
    // in map order and their types are shared by shape as well, so equal text means an equal
    // layout.
    std::string signature = kindName + "{";
    if (hasElement)
        signature += element.type + "[];";
    for (const CMember& member : members)
        signature += member.type + " " + member.name + ";";
    signature += "}";

    // One for the node itself plus what its members need: a node with two leaves counts 3, and a
    // parent of two such nodes counts 7. Collection items are left out, since they live in holders
    // of their own.
    result.count = 1;
    for (const CMember& member : members)
        result.count += member.count;
    std::string className;
    if (const auto known = m_generatedClasses.find(signature); known != m_generatedClasses.end()) {
        className = known->second;
    } else {
        // The counter is not reset by Clear or Instantiate, so a later build on the same engine
        // cannot meet a class name that is already registered. ExplainMessage finds generated
        // names by the leading underscore.
        className = "_" + kindName + "Class" + std::to_string(++m_classCounter);
        m_generatedClasses.emplace(signature, className);
        RegisterClass(engine, kind, className, AppEngine::kModelTypesNamespace, members, element.type);
    }
    result.type = "Zq::" + className;
    std::vector<std::string>& paths = m_classPaths[className];
    // Many nodes can share one class, so a few distinct paths are kept for messages; items of one
    // collection have the same path and count once.
    if (paths.size() < kClassPathsKept && std::find(paths.begin(), paths.end(), node.path) == paths.end())
        paths.push_back(node.path);

    // A declared class is registered next to the generated one, in the global namespace, with the
    // same members at the same offsets. The first node to use the name fixes its signature; a node
    // of another shape keeps its generated class and a warning shows both signatures.
    if (!node.declaredClass.empty()) {
        const std::string& declared = node.declaredClass;
        const auto recorded = m_declaredClasses.find(declared);
        if (recorded == m_declaredClasses.end()) {
            m_declaredClasses.emplace(declared, signature);
            RegisterClass(engine, kind, declared, "", members, element.type);
            result.type = declared;
        } else if (recorded->second == signature) {
            result.type = declared;
        } else if (log) {
            log->LogMessage(Core::IMessageLog::kWarning,
                            (node.path + " is incompatible with previous definition of " + declared + ":\n" + signature +
                             "\nvs\n" + recorded->second)
                                .c_str(),
                            0);
        }
    }
    return result;
}

void CScriptModelClasses::RegisterClass(asIScriptEngine* engine, ScriptObjectKind kind, const std::string& name,
                                        const char* nameSpace, const std::vector<CMember>& members,
                                        const std::string& elementType)
{
    // The type has to be registered before its properties can be added to it.
    if (kind == ScriptObjectKind::Collection)
        AppEngine::RegisterCollectionProxyType(engine, name.c_str(), elementType.c_str(), nameSpace);
    else
        ScriptKindRegistrarOf(kind)(engine, name.c_str(), nameSpace);
    const std::size_t proxySize = AppEngine::GetProxySize(static_cast<int>(kind));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const char* current = engine->GetDefaultNamespace();
        const std::string saved = current ? current : "";
        // The owner's name is looked up in the default namespace, which is therefore switched
        // around the registration and put back for whoever registers next.
        engine->SetDefaultNamespace(nameSpace);
        // A const handle: a script that could reassign it would release a reference never added.
        const std::string declaration = members[i].type + "@ const " + members[i].name;
        // Member i sits i pointers behind the proxy: with a proxy of 48 bytes and 8-byte pointers,
        // member 2 is at offset 64. InstantiateNode writes the members in this same order.
        engine->RegisterObjectProperty(name.c_str(), declaration.c_str(), static_cast<int>(proxySize + i * sizeof(void*)));
        engine->SetDefaultNamespace(saved.c_str());
    }
}

// Returns the reason a script could not use the name, or an empty string when it could. With an
// owner the name is compared with the methods of that type; without one it is a future global and
// is compared with the other globals.
std::string CScriptModelClasses::NameProblem(asIScriptEngine* engine, const std::string& name,
                                             AngelScript::asITypeInfo* owner) const
{
    AngelScript::asUINT length = 0;
    const AngelScript::asETokenClass token = engine->ParseToken(name.c_str(), name.size(), &length);
    if (token == AngelScript::asTC_KEYWORD && length == name.size())
        return "'" + name + "' is a word of the script language";
    // The name must be one identifier token from end to end: for "gain 2" the token ends after 4
    // of 6 characters, so the name is refused.
    if (token != AngelScript::asTC_IDENTIFIER || length != name.size())
        return "'" + name + "' is not a name a script can write";
    if (owner) {
        const std::string getter = "get_" + name, setter = "set_" + name;
        for (AngelScript::asUINT i = 0, count = owner->GetMethodCount(); i < count; ++i) {
            const AngelScript::asIScriptFunction* method = owner->GetMethodByIndex(i);
            const char* methodName = method ? method->GetName() : nullptr;
            // The accessor forms count as well, because a method get_value already gives scripts a
            // property named value.
            if (methodName && (name == methodName || getter == methodName || setter == methodName))
                return "'" + name + "' is a member of every " + owner->GetName();
        }
        return {};
    }
    for (AngelScript::asUINT i = 0, count = engine->GetGlobalFunctionCount(); i < count; ++i) {
        const AngelScript::asIScriptFunction* function = engine->GetGlobalFunctionByIndex(i);
        const char* nameSpace = function ? function->GetNamespace() : nullptr;
        if (function && (!nameSpace || !*nameSpace) && name == function->GetName())
            return "'" + name + "' is the name of a script function";
    }
    for (AngelScript::asUINT i = 0, count = engine->GetGlobalPropertyCount(); i < count; ++i) {
        const char* propertyName = nullptr;
        const char* nameSpace = nullptr;
        // Globals registered by an earlier Instantiate are not held against the name; otherwise a
        // second PreCompile on the same engine would refuse the skin's own objects.
        if (engine->GetGlobalPropertyByIndex(i, &propertyName, &nameSpace) >= 0 && propertyName && name == propertyName &&
            (!nameSpace || !*nameSpace) && m_registeredGlobals.count(name) == 0)
            return "'" + name + "' is the name of a script variable";
    }
    const bool type = ScriptTypeInNamespace(engine, "", name.c_str()) != nullptr;
    return type ? "'" + name + "' is the name of a script type" : std::string();
}

void CScriptModelClasses::RefuseUnusableNames(asIScriptEngine* engine, CScriptObjectNode& node, Core::IMessageLog* log)
{
    AngelScript::asITypeInfo* owner = nullptr;
    // The base type of the node's kind is used, since the generated class does not exist yet;
    // whatever that base type has, the generated class will have too.
    if (!node.root)
        owner = ScriptTypeInNamespace(engine, AppEngine::kModelTypesNamespace,
                                      AppEngine::GetScriptObjectTypeName(static_cast<int>(AppEngine::GetScriptObjectKind(node.object))));
    for (auto it = node.named.begin(); it != node.named.end();) {
        const std::string problem = NameProblem(engine, it->first, owner);
        if (problem.empty()) {
            RefuseUnusableNames(engine, *it->second, log);
            ++it;
            continue;
        }
        // Recorded while the node still exists, as its path goes with it. Later trees leave the
        // name out because of this entry.
        m_refusedPaths.insert(it->second->path);
        if (log) {
            // The objects that go with it, for the author to find.
            std::vector<std::string> lost;
            std::vector<const CScriptObjectNode*> pending{it->second.get()};
            // Four objects are enough: three are named in the message and the fourth merely shows
            // that there are more.
            while (!pending.empty() && lost.size() < 4) {
                const CScriptObjectNode* next = pending.back();
                pending.pop_back();
                if (next->object)
                    lost.push_back(next->path);
                // The stack gives back the last entry first, so children are pushed in reverse and
                // come out in map order, named ones before items.
                for (const auto* children : {&next->indexed, &next->named})
                    for (auto child = children->rbegin(); child != children->rend(); ++child)
                        pending.push_back(child->second.get());
            }
            std::string names;
            for (std::size_t i = 0; i < lost.size() && i < 3; ++i)
                names += (i ? ", '" : "'") + lost[i] + "'";
            if (lost.size() > 3)
                names += " and more";
            log->LogMessage(Core::IMessageLog::kWarning,
                            ("Scripts cannot see " + (names.empty() ? "'" + it->second->path + "'" : names) + ": " +
                             problem + "; the other scripts run without it.")
                                .c_str(),
                            0);
        }
        // Erasing drops the whole subtree and gives the next element, which is why the loop header
        // does not advance by itself.
        it = node.named.erase(it);
    }
}

void CScriptModelClasses::PreCompile(asIScriptEngine* engine, const Runtime::IConstDynamicObjectsDictionary& objects,
                                     Core::IMessageLog* log)
{
    // Must come before BuildTree, which reads this set: the refusals of an earlier run would
    // otherwise hide names before they are judged again.
    m_refusedPaths.clear();
    std::unique_ptr<CScriptObjectNode> root = BuildTree(objects);
    if (engine)
        RefuseUnusableNames(engine, *root, log);
    // Kept for Instantiate, which sizes the main holder with it.
    m_proxyCount = GenerateType(engine, *root, log).count;
}

CASObjectsHolder* CScriptModelClasses::Instantiate(asIScriptEngine* engine,
                                                   const Runtime::IConstDynamicObjectsDictionary& objects,
                                                   const CScriptProxyServices& services)
{
    // The tree is built anew from the dictionary, so the object names must be the same as at
    // PreCompile for the slots to match the generated classes.
    std::unique_ptr<CScriptObjectNode> root = BuildTree(objects);
    m_slotCounts.clear();
    m_rootSlots = root->named.size();
    // The count is capped at 1048576, which bounds the size asked for and keeps the value within
    // an int.
    auto* holder = new CASObjectsHolder(static_cast<int>(std::min<std::int64_t>(m_proxyCount, 1 << 20)));
    holder->SetInitialized();
    if (!root->named.empty()) {
        // The array comes from the holder's own memory and so lives as long as the proxies it
        // points to.
        auto** array = static_cast<CASProxyBase**>(holder->AllocateBlock(root->named.size() * sizeof(void*)));
        std::size_t slot = 0;
        for (const auto& [name, child] : root->named) {
            CASProxyBase* proxy = InstantiateNode(*child, *holder, services);
            if (const auto type = m_topLevelTypes.find(name); type != m_topLevelTypes.end() && engine) {
                // The engine keeps the proxy's address as the variable's storage, so scripts work
                // on the proxy directly.
                engine->RegisterGlobalProperty((type->second + " " + name).c_str(), proxy);
                m_registeredGlobals.insert(name);
            }
            array[slot++] = proxy;
        }
        holder->SetRoot(array);
    }
    // These tables serve the step from PreCompile to here. Item counts, slot counts and class
    // paths stay, because Refresh and the compiler messages still need them.
    m_topLevelTypes.clear();
    m_declaredObjectClasses.clear();
    m_generatedClasses.clear();
    m_declaredClasses.clear();
    return holder;
}

// Makes the proxy for the node's kind, with room for its members, and then fills that room by
// recursion. The depth is bounded by the limit on identifier pieces in BuildTree.
CASProxyBase* CScriptModelClasses::InstantiateNode(const CScriptObjectNode& node, CASObjectsHolder& holder,
                                                   const CScriptProxyServices& services)
{
    using namespace DataModel::Objects;
    Runtime::IDynamicObject* object = node.object;
    // Requested together with the proxy so that the slots lie directly behind it, where
    // ProxyMemberSlots looks.
    const std::size_t slots = node.named.size() * sizeof(void*);
    CASProxyBase* proxy = nullptr;
    switch (AppEngine::GetScriptObjectKind(object)) {
    case ScriptObjectKind::Param:
        proxy = holder.CreateProxy<AppEngine::CASCaptureParamProxy>(slots, ScriptNodeInterface<ICaptureParam>(object));
        break;
    case ScriptObjectKind::ConstParam:
        proxy = holder.CreateProxy<AppEngine::CASConstCaptureParamProxy>(slots, ScriptNodeInterface<IConstCaptureParam>(object));
        break;
    case ScriptObjectKind::String:
        proxy = holder.CreateProxy<AppEngine::CASCaptureStringProxy>(slots, ScriptNodeInterface<ICaptureString>(object));
        break;
    case ScriptObjectKind::ConstString:
        proxy = holder.CreateProxy<AppEngine::CASConstCaptureStringProxy>(slots, ScriptNodeInterface<IConstCaptureString>(object));
        break;
    case ScriptObjectKind::Curve:
        proxy = holder.CreateProxy<AppEngine::CASCaptureCurveProxy>(slots, ScriptNodeInterface<ICaptureCurve>(object));
        break;
    case ScriptObjectKind::ConstCurve:
        proxy = holder.CreateProxy<AppEngine::CASConstCaptureCurveProxy>(slots, ScriptNodeInterface<IConstCaptureCurve>(object));
        break;
    case ScriptObjectKind::Surface:
        proxy = holder.CreateProxy<AppEngine::CASCaptureSurfaceProxy>(slots, ScriptNodeInterface<ICaptureSurface>(object));
        break;
    case ScriptObjectKind::ConstSurface:
        proxy = holder.CreateProxy<AppEngine::CASConstCaptureSurfaceProxy>(slots, ScriptNodeInterface<IConstCaptureSurface>(object));
        break;
    case ScriptObjectKind::Property:
        proxy = holder.CreateProxy<AppEngine::CASCaptureCustomPropertyProxy>(slots, object);
        break;
    case ScriptObjectKind::ConstProperty:
        proxy = holder.CreateProxy<AppEngine::CASConstCaptureCustomPropertyProxy>(slots, object);
        break;
    case ScriptObjectKind::Group:
        proxy = holder.CreateProxy<AppEngine::CASObjectsGroupProxy>(slots, object, services.handles);
        break;
    case ScriptObjectKind::ConstGroup:
        proxy = holder.CreateProxy<AppEngine::CASConstObjectsGroupProxy>(slots, object, services.handles);
        break;
    case ScriptObjectKind::Action:
        proxy = holder.CreateProxy<AppEngine::CASConstActionProxy>(slots, ScriptNodeInterface<IConstAction>(object));
        break;
    case ScriptObjectKind::Collection: {
        const auto count = m_collectionItemCounts.find(node.path);
        // The number of proxies one item needs, found by the path without item numbers. A
        // collection that had no items at PreCompile has no entry and gets 0.
        const int itemBlocks =
            count == m_collectionItemCounts.end() ? 0 : static_cast<int>(std::min<std::int64_t>(count->second, 1 << 20));
        auto* collection = holder.CreateProxy<AppEngine::CASCollectionProxy>(
            slots, ScriptNodeInterface<DataModel::IConstCollection>(object), itemBlocks, services.collectionChanging,
            services.collectionChanged);
        collection->Resize(static_cast<int>(node.indexed.size()));
        // With no known items, BuildItems makes new proxies for all of them.
        BuildItems(node, *collection, 0, services);
        proxy = collection;
        break;
    }
    case ScriptObjectKind::Event:
        proxy = holder.CreateProxy<AppEngine::CASEventProviderProxy>(slots, ScriptNodeInterface<Core::IEventProvider>(object),
                                                                     services.callbacks);
        break;
    default:
        proxy = holder.CreateProxy<CASProxyBase>(slots);
        break;
    }
    // RefreshNode may meet a newer node with more names than there are slots; this count is what
    // stops it from writing or reading past the end.
    m_slotCounts[proxy] = node.named.size();
    CASProxyBase** members = ProxyMemberSlots(proxy);
    std::size_t slot = 0;
    for (const auto& entry : node.named)
        members[slot++] = InstantiateNode(*entry.second, holder, services);
    return proxy;
}

// Items below knownItems whose holder is built are refreshed; the others get new proxies.
void CScriptModelClasses::BuildItems(const CScriptObjectNode& node, AppEngine::CASCollectionProxy& collection,
                                     int knownItems, const CScriptProxyServices& services)
{
    for (const auto& [text, child] : node.indexed) {
        const long number = ScriptItemNumber(text);
        if (number < 0)
            continue;
        const int item = static_cast<int>(number);
        // Numbers can have gaps, so the count of items may be too small: with "[0]" and "[5]" the
        // first Resize gives 2, and item 5 raises it to 6. The holders between stay without a
        // proxy.
        if (item >= collection.GetItemCount())
            collection.Resize(item + 1);
        CASObjectsHolder* itemHolder = collection.GetItemHolder(item);
        if (!itemHolder)
            continue;
        if (item < knownItems && itemHolder->IsInitialized()) {
            // An item holder's root is the item's proxy itself, whereas the root of the main
            // holder is an array of proxies.
            RefreshNode(*child, static_cast<CASProxyBase*>(itemHolder->GetRoot()), services);
            continue;
        }
        // The mark makes the next refresh keep this item's proxies instead of building them a
        // second time.
        itemHolder->SetInitialized();
        itemHolder->SetRoot(InstantiateNode(*child, *itemHolder, services));
    }
}

void CScriptModelClasses::Refresh(const Runtime::IConstDynamicObjectsDictionary& objects, CASObjectsHolder& holder,
                                  const CScriptProxyServices& services)
{
    std::unique_ptr<CScriptObjectNode> root = BuildTree(objects);
    auto** array = static_cast<CASProxyBase**>(holder.GetRoot());
    // Instantiate sets no root when there were no top-level names, and then there is nothing to
    // refresh.
    if (!array)
        return;
    // The root array has one slot per top-level name of the build; later names have none.
    std::size_t slot = 0;
    for (const auto& entry : root->named) {
        if (slot >= m_rootSlots)
            break;
        // Nodes and proxies are paired by position, not by name, so the top-level names must come
        // in the same order as at the build.
        RefreshNode(*entry.second, array[slot++], services);
    }
}

// Existing proxies are kept and not bound to other objects; what changes is the size of the
// collections found on the way down and the items added to them.
void CScriptModelClasses::RefreshNode(const CScriptObjectNode& node, CASProxyBase* proxy, const CScriptProxyServices& services)
{
    // A different kind means another proxy type and other slot offsets, so neither the node nor
    // its members are followed.
    if (!proxy || proxy->GetKind() != AppEngine::GetScriptObjectKind(node.object))
        return;
    if (proxy->GetKind() == ScriptObjectKind::Collection) {
        auto* collection = static_cast<AppEngine::CASCollectionProxy*>(proxy);
        // Read before Resize, because it separates old items from new ones: growing from 2 to 4
        // refreshes items 0 and 1 and builds 2 and 3.
        const int known = collection->GetItemCount();
        collection->Resize(static_cast<int>(node.indexed.size()));
        BuildItems(node, *collection, known, services);
    }
    const auto recorded = m_slotCounts.find(proxy);
    // A proxy without a recorded count is treated as having no slots.
    const std::size_t slots = recorded == m_slotCounts.end() ? 0 : recorded->second;
    CASProxyBase** members = ProxyMemberSlots(proxy);
    std::size_t slot = 0;
    for (const auto& entry : node.named) {
        if (slot >= slots)
            break;
        RefreshNode(*entry.second, members[slot++], services);
    }
}

namespace {

// Where a message of a member that is not there names the member and the class: the quote before
// the member, the class's first character and the quote after it; npos when it is no such message.
struct SNotMemberMessage {
    std::size_t nameStart = std::string::npos;
    std::size_t notMember = std::string::npos;
    std::size_t classStart = std::string::npos;
    std::size_t classEnd = std::string::npos;
};

// Finds the fixed wording and then the quotes around it. For "'gain' is not a member of 'Zq::_C'"
// the result is 0, 5, 27 and 33.
SNotMemberMessage FindNotMember(const std::string& text)
{
    constexpr std::string_view kNotMember = "' is not a member of '";
    SNotMemberMessage found;
    const std::size_t notMember = text.find(kNotMember);
    // At position 0 there is no room for a quoted name before the wording, and the subtraction
    // below would wrap around.
    if (notMember == std::string::npos || notMember == 0)
        return found;
    const std::size_t nameStart = text.rfind('\'', notMember - 1);
    const std::size_t classStart = notMember + kNotMember.size();
    const std::size_t classEnd = text.find('\'', classStart);
    if (nameStart == std::string::npos || classEnd == std::string::npos)
        return found;
    return {nameStart, notMember, classStart, classEnd};
}

} // namespace

std::string NotRequiredText(const std::string& objects)
{
    return objects + " is read but not required: list it in the requires of the script that reads it";
}

// Looks up the class name in the range from at to end, which must start with the model types'
// namespace. Null means that no path is known, as for the base types, so a result can be used with
// front() directly.
const std::vector<std::string>* CScriptModelClasses::PathsOf(const std::string& text, std::size_t at, std::size_t end) const
{
    const std::string prefix = std::string(AppEngine::kModelTypesNamespace) + "::";
    if (text.compare(at, prefix.size(), prefix) != 0)
        return nullptr;
    const auto found = m_classPaths.find(text.substr(at + prefix.size(), end - at - prefix.size()));
    return found == m_classPaths.end() || found->second.empty() ? nullptr : &found->second;
}

std::string CScriptModelClasses::ReadObject(const std::string& text) const
{
    const SNotMemberMessage found = FindNotMember(text);
    const std::vector<std::string>* paths =
        found.classEnd == std::string::npos ? nullptr : PathsOf(text, found.classStart, found.classEnd);
    if (!paths)
        return {};
    // Uses the first path alone: member "gain" of a class first seen at "osc" gives "osc.gain".
    // The result is empty when the message is of another sort or the class is unknown.
    return paths->front() + "." + text.substr(found.nameStart + 1, found.notMember - found.nameStart - 1);
}

std::string CScriptModelClasses::ExplainMessage(const std::string& text) const
{
    if (m_classPaths.empty())
        return text;
    // A member the script reads of an object that has none of that name: the object is one the
    // skin has not asked for, or no object at all (which the application's catalog may tell).
    const SNotMemberMessage found = FindNotMember(text);
    if (const std::vector<std::string>* paths =
            found.classEnd == std::string::npos ? nullptr : PathsOf(text, found.classStart, found.classEnd)) {
        const std::string member = text.substr(found.nameStart + 1, found.notMember - found.nameStart - 1);
        // Any object that shares the class may be the one meant, so the others follow as
        // alternatives: "'osc.gain' (or 'lfo.gain')".
        std::string objects = "'" + paths->front() + "." + member + "'";
        for (std::size_t i = 1; i < paths->size(); ++i)
            objects += " (or '" + (*paths)[i] + "." + member + "')";
        // The part from the quote before the member to the quote after the class is replaced; the
        // text on both sides is kept.
        return text.substr(0, found.nameStart) + NotRequiredText(objects) + text.substr(found.classEnd + 1);
    }
    // Elsewhere a class is named by the object it stands for.
    const std::string prefix = std::string(AppEngine::kModelTypesNamespace) + "::";
    std::string explained;
    std::size_t from = 0;
    for (std::size_t at = text.find(prefix + "_"); at != std::string::npos; at = text.find(prefix + "_", from)) {
        std::size_t end = at + prefix.size();
        while (end < text.size() && IsScriptNameChar(text[end]))
            ++end;
        const std::vector<std::string>* paths = PathsOf(text, at, end);
        // A name without known paths is copied as it stands. The search goes on behind the name in
        // the original text, so an inserted path is not searched again.
        explained += text.substr(from, at - from) + (paths ? paths->front() : text.substr(at, end - at));
        from = end;
    }
    return explained + text.substr(from);
}

// Forgets the model but leaves m_classCounter and m_registeredGlobals alone: the script engine may
// still hold those classes and variables, and the next PreCompile has to take them into account.
void CScriptModelClasses::Clear()
{
    m_classPaths.clear();
    m_topLevelTypes.clear();
    m_collectionItemCounts.clear();
    m_declaredObjectClasses.clear();
    m_generatedClasses.clear();
    m_declaredClasses.clear();
    m_slotCounts.clear();
    m_rootSlots = 0;
    m_proxyCount = 0;
    m_refusedPaths.clear();
}

} // namespace Corvel::AppEngineAngelScript
