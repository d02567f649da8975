/*
 * Registers the handlers for the two passes over a model file and runs the build that follows. The
 * pre-parse handlers fill the required-objects set, and the parse handlers consult it and queue
 * commands for work that needs the whole model. Build drains those queues phase by phase when
 * MODEL closes, and Clear then drops what is left of the load. The dictionary and the required and
 * exposed sets belong to the target model, which is the parent when there is one, so the parent
 * has to be set before anything is parsed. The factory also keeps two tables of custom action
 * types, which outlast a build.
 */
#include "appengine/factory/SkinModelFactory.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/actions/PCAnalyzeAction.h"
#include "appengine/actions/PCMapActions.h"
#include "appengine/actions/ScanDirectoryAction.h"
#include "core/events/Events.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "datamodel/values/ValueWrappers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CParamInfo;

namespace {

// Every (identifier, object) of a dictionary, taken before the caller changes any dictionary.
std::vector<std::pair<std::string, Runtime::IDynamicObject*>> CollectEntries(const IAppObjectsDictionary& dictionary)
{
    // The names are copied into strings, so the entries stay valid when the dictionary changes
    // during the caller's loop.
    std::vector<std::pair<std::string, Runtime::IDynamicObject*>> entries;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(dictionary.CreateNamesIterator());
    if (!names)
        return entries;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        // A name whose lookup gives null is left out, so callers use the object without checking
        // it.
        if (Runtime::IDynamicObject* object = dictionary.GetObject(name))
            entries.emplace_back(name, object);
    }
    return entries;
}

// The largest finite double printed with "%f", and 2^53 printed with "%llu".
// Printed without the C library's locale: the host may have set one.
std::string ParamMaxText()
{
    // The largest double has 309 digits before the point; with the point and six decimals that
    // makes 316 characters, so the buffer is large enough and the error code needs no check.
    char buffer[400];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, std::numeric_limits<double>::max(),
                                       std::chars_format::fixed, 6);
    // to_chars writes no terminating zero, so the string is built from the range it returns.
    return std::string(buffer, printed.ptr);
}

std::string ParamMaxIntText()
{
    // Up to this value, 9007199254740992, a double holds every integer exactly; the next one,
    // 9007199254740993, has no double of its own.
    return std::to_string(static_cast<unsigned long long>(1) << 53);
}

// Returns false if any command failed, but runs them all: Execute() stands to the left of &&, so
// an earlier failure cannot skip it. Results of true, false, true still mean three executions and
// a false return. The list is not emptied here; Build clears it afterwards.
bool RunCommands(CSkinModelFactory::CommandList& list)
{
    bool result = true;
    // A command may queue more: walk by index.
    for (std::size_t i = 0; i < list.size(); ++i)
        result = list[i]->Execute() && result;
    return result;
}

} // namespace

CNamedCustomActionFactory::CNamedCustomActionFactory(const char* name, ICustomActionFactory* factory, bool owned,
                                                     CSkinModelFactory& owner)
    : Core::CCharString(name), m_factory(factory), m_owned(owned), m_owner(owner)
{
}

CNamedCustomActionFactory::~CNamedCustomActionFactory()
{
    // An entry that does not own its factory leaves it to whoever registered it.
    if (m_owned)
        delete m_factory;
}

namespace {

// The model as a custom action sees it in the pre-parse pass: every identifier it asks for
// becomes required, and nothing is found.
class CPreProAppModel : public IAppModelConnect {
public:
    explicit CPreProAppModel(CSkinModelFactory& factory) : m_factory(factory) {}
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        m_factory.GetRequiredObjects().AddExposedObject(id);
        return nullptr;
    }
    // Unlike the lookups, the invoker and the timer provider are the real ones of the target
    // model, so an action that asks for them while connecting gets them in this pass too.
    System::IThreadInvoker* GetThreadInvoker() override { return m_factory.GetTargetModel().GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_factory.GetTargetModel().GetTimerProvider(); }

private:
    CSkinModelFactory& m_factory;
};

} // namespace

bool CNamedCustomActionFactory::PreProcess(const IConstNamedAttributes& attributes)
{
    std::unique_ptr<ICustomAction> action(m_factory ? m_factory->CreateAction(attributes) : nullptr);
    if (!action)
        return false;
    // Every lookup in the coming Connect gives null; without a log the action cannot report those
    // objects as missing.
    Core::IMessageLog* previous = action->SetMessageLog(nullptr);
    CPreProAppModel model(m_owner);
    action->Connect(model);
    // The local model is destroyed before the action, being declared after it, so the action is
    // disconnected while the model still exists.
    action->Disconnect();
    action->SetMessageLog(previous);
    return true;
}

CSkinModelFactory::CSkinModelFactory(Core::IMessageLog& log, CSkinParser& parser, ISkinModel& model, ISkinModel* parentModel)
    : m_log(log), m_parser(parser), m_model(model)
{
    // Sets m_objects and the two exposure pointers, which are null until now. Without a parent
    // they come from the model itself.
    SetParentModel(parentModel);
    // m_defines starts as a copy of the parser's variables and gains the two limits below;
    // CopyDefinesToParser hands the whole set back before each pass.
    ForEachAttribute(parser.GetVariables(), [this](const char* name, const char* value) { m_defines.SetAttribute(name, value); });
    m_defines.SetAttribute("_PARAM_MAX_", ParamMaxText().c_str());
    m_defines.SetAttribute("_PARAM_MAX_INT_", ParamMaxIntText().c_str());
    RegisterElementHandlers();
    RegisterBuiltInCustomActionFactory("PCAnalyze", new ModelActions::CPCAnalyzeActionFactory(), true);
    RegisterBuiltInCustomActionFactory("PCProject", new ModelActions::CPCProjectActionFactory(), true);
    RegisterBuiltInCustomActionFactory("PCSynthesize", new ModelActions::CPCSynthesizeActionFactory(), true);
    RegisterBuiltInCustomActionFactory("ScanDirectory", new ModelActions::CScanDirectoryActionFactory(), true);
}

CSkinModelFactory::~CSkinModelFactory()
{
    Clear();
    // Clear leaves the post-build commands alone, so they are deleted here. After a load that
    // never reached the build, the queued commands are destroyed without being run.
    ClearCommandList(m_postBuildCommands);
    for (auto& entry : m_registeredActionTypes)
        delete entry.second;
    for (auto& entry : m_builtInActionTypes)
        delete entry.second;
}

IAppScriptEngineFactory* CSkinModelFactory::SetScriptEngineFactory(IAppScriptEngineFactory* factory)
{
    GetTargetModel().SetScriptModelFactory(factory);
    return std::exchange(m_scriptEngineFactory, factory);
}

// May create the engine, unlike GetExistingScriptEngine. The cast gives null both when the model
// has no script model and when it has one of another kind.
IAppScriptEngine* CSkinModelFactory::GetScriptEngine()
{
    ISkinModel& target = GetTargetModel();
    // A parent model set after the factory was handed over learns it now.
    if (!target.FindScriptModel() && m_scriptEngineFactory)
        target.SetScriptModelFactory(m_scriptEngineFactory);
    return dynamic_cast<IAppScriptEngine*>(target.GetScriptModel());
}

IAppScriptEngine* CSkinModelFactory::GetExistingScriptEngine() const
{
    // Only looks the engine up. Build relies on this, so that a model without scripts does not get
    // an engine merely by being built.
    return dynamic_cast<IAppScriptEngine*>(GetTargetModel().FindScriptModel());
}

// A refused entry is destroyed, and with it an owned factory.
bool CSkinModelFactory::InsertActionType(ActionTypeTable& table, const char* name, ICustomActionFactory* factory, bool owned)
{
    if (factory)
        factory->SetMessageLog(&m_log);
    auto* entry = new CNamedCustomActionFactory(name, factory, owned, *this);
    // The name must be non-empty and new to this table. A second "PCAnalyze" among the built-in
    // types is refused and the first one stays, while "PCAnalyze" in the registered table is
    // accepted and hides the built-in one. After a false return the caller must not use a factory
    // it passed as owned.
    if (entry->GetLength() == 0 || !table.emplace(entry->GetString(), entry).second) {
        delete entry;
        return false;
    }
    return true;
}

bool CSkinModelFactory::RegisterCustomActionFactory(const char* name, ICustomActionFactory* factory, bool owned)
{
    return InsertActionType(m_registeredActionTypes, name, factory, owned);
}

bool CSkinModelFactory::RegisterBuiltInCustomActionFactory(const char* name, ICustomActionFactory* factory, bool owned)
{
    return InsertActionType(m_builtInActionTypes, name, factory, owned);
}

bool CSkinModelFactory::UnregisterCustomActionFactory(const char* name)
{
    // Only the registered table is searched. Removing a type that hid a built-in one of the same
    // name makes the built-in one visible again.
    auto found = m_registeredActionTypes.find(Core::OrEmpty(name));
    if (found == m_registeredActionTypes.end())
        return false;
    // The entry is deleted first, because erasing invalidates the iterator that leads to it.
    delete found->second;
    m_registeredActionTypes.erase(found);
    return true;
}

CNamedCustomActionFactory* CSkinModelFactory::FindCustomActionFactory(const char* name) const
{
    // A null name becomes the empty key, which InsertActionType never lets into a table, so it
    // finds nothing.
    const std::string key(Core::OrEmpty(name));
    if (auto found = m_registeredActionTypes.find(key); found != m_registeredActionTypes.end())
        return found->second;
    if (auto found = m_builtInActionTypes.find(key); found != m_builtInActionTypes.end())
        return found->second;
    return nullptr;
}

std::string CSkinModelFactory::UnknownActionTypeMessage(const char* type) const
{
    // "Script" is in neither table unless somebody registers it, so it is put in by hand.
    std::vector<std::string> known{"Script"};
    for (const ActionTypeTable* table : {&m_registeredActionTypes, &m_builtInActionTypes})
        for (const auto& [name, factory] : *table)
            known.push_back(name);
    // unique removes only neighbouring duplicates, hence the sort before it. A type found in both
    // tables is then listed once; with the built-in types alone the list reads PCAnalyze,
    // PCProject, PCSynthesize, ScanDirectory, Script.
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    std::string text = m_parser.GetMessagePrefix() + "ACTION";
    text += Core::IsStringEmpty(type) ? std::string(": no action type (attribute \"type\")")
                                      : ": unknown action type \"" + std::string(type) + "\"";
    text += "; known types:";
    for (std::size_t i = 0; i < known.size(); ++i)
        text += (i ? ", " : " ") + known[i];
    return text;
}

void CSkinModelFactory::SetDefine(const char* name, const char* value)
{
    // Reaches the parser at the next CopyDefinesToParser, that is, at the start of the next pass
    // and not in one already running.
    m_defines.SetAttribute(name, value);
}

void CSkinModelFactory::CopyDefinesToParser()
{
    ForEachAttribute(m_defines, [this](const char* name, const char* value) { m_parser.SetDefine(name, value); });
}

void CSkinModelFactory::SetParentModel(ISkinModel* model)
{
    // The three pointers below are taken from the target model once, so they have to be refreshed
    // whenever the parent changes. The model's own objects get into a parent's dictionary only
    // when Build merges them.
    m_parentModel = model;
    ISkinModel& target = GetTargetModel();
    m_objects = &target.GetObjects();
    m_requiredObjects = target.GetRequiredObjectsFilter();
    m_exposedObjects = target.GetExposedObjectsFilter();
}

void CSkinModelFactory::Log(int type, const Core::CCharString& text) const
{
    m_log.LogMessage(type, text.GetString(), 0);
}

bool CSkinModelFactory::ParseFile(const char* path, bool withPreParse)
{
    // A pre-parse already done through PreParseFile is not repeated, whatever withPreParse says,
    // and its required set is kept.
    if (withPreParse && !m_preParsed) {
        if (!PreParseFile(path)) {
            m_log.LogMessage(Core::IMessageLog::kError, "Fatal error: model parsing failed", 0);
            return false;
        }
    } else if (!withPreParse && !m_preParsed) {
        // With no pre-parse nothing has collected the identifiers in use, so the pattern "*" makes
        // every object required. Otherwise handlers that ask IsRequired would leave objects out.
        m_requiredObjects->AddExposedObject("*");
    }
    m_log.LogMessage(Core::IMessageLog::kInfo, "Parsing the model...", 0);
    // The handlers of the pre-parse pass have to go before those of the parse pass are registered.
    m_parser.ResetElementHandlers();
    m_parser.SetRootElementName("MODEL");
    // Unknown elements are reported in this pass only, so that two passes over one file do not
    // report them twice.
    m_parser.SetReportUnknownElements(true);
    RegisterElementHandlers();
    CopyDefinesToParser();
    // Build runs inside this call, as the end handler of MODEL. Once it has run, the queues are
    // empty and m_preParsed is false again, so another ParseFile starts afresh.
    const bool result = m_parser.ParseFile(path);
    if (!result)
        m_log.LogMessage(Core::IMessageLog::kError, "Fatal error: model parsing failed", 0);
    return result;
}

bool CSkinModelFactory::PreParseFile(const char* path)
{
    // The constructor has already registered the parse handlers, among them Build for the end of
    // MODEL. They must be dropped, or this pass would create objects and build.
    m_parser.ResetElementHandlers();
    m_parser.SetRootElementName("MODEL");
    m_log.LogMessage(Core::IMessageLog::kInfo, "Pre-Parsing the model...", 0);
    m_parser.SetReportUnknownElements(false);
    RegisterPreParseHandlers();
    CopyDefinesToParser();
    // A failed pass leaves the flag false, so a later ParseFile with pre-parsing tries again.
    m_preParsed = m_parser.ParseFile(path);
    return m_preParsed;
}

void CSkinModelFactory::RegisterElementHandlers()
{
    CSkinParser& p = m_parser;
    p.RegisterElementStartHandler("MODEL", this, &CSkinModelFactory::OnModelStart);
    p.RegisterElementEndHandler("MODEL", this, &CSkinModelFactory::Build);
    p.RegisterElementStartHandler("PARAM", this, &CSkinModelFactory::OnParam);
    p.RegisterElementStartHandler("PARAM_CONNECTION", this, &CSkinModelFactory::OnParamConnection);
    using F = CSkinModelFactory;
    // An element added here that refers to other objects also needs a line in
    // RegisterPreParseHandlers. Without one, its identifiers do not become required, and nothing
    // tells of it, since that pass does not report unknown elements.
    const std::pair<const char*, bool (F::*)(const Attributes&)> valueAndLinkHandlers[] = {
        {"FORMULA_PARAM", &F::OnFormulaParam},
        {"PARAM_ANIMATOR", &F::OnParamAnimator},
        {"CURVE", &F::OnCurve},
        {"SURFACE", &F::OnSurface},
        {"FORMULA_CURVE", &F::OnFormulaCurve},
        {"FORMULA_SURFACE", &F::OnFormulaSurface},
        {"CURVE_FROM_PARAM_OVER_TIME", &F::OnCurveFromParamOverTime},
        {"SURFACE_FROM_CURVE_OVER_TIME", &F::OnSurfaceFromCurveOverTime},
        {"CURVE_VALUE_PARAM", &F::OnCurveValueParam},
        {"SURFACE_VALUE_PARAM", &F::OnSurfaceValueParam},
        {"STRING", &F::OnString},
        {"PROPERTY", &F::OnProperty},
        {"CONST_PROPERTY_SELECTOR", &F::OnPropertySelector},
        {"PARAM_LINK", &F::OnParamLink},
        {"PARAM_ANIMATED_LINK", &F::OnParamAnimatedLink},
        {"PARAM_TO_STRING_LINK", &F::OnParamToStringLink},
        {"CURVE_LINK", &F::OnCurveLink},
        {"SURFACE_LINK", &F::OnSurfaceLink},
        {"STRING_LINK", &F::OnStringLink},
        {"PROPERTY_LINK", &F::OnPropertyLink},
        {"PARAM_MULTI_LINK", &F::OnParamMultiLink},
        {"CURVE_MULTI_LINK", &F::OnCurveMultiLink},
        {"STRING_MULTI_LINK", &F::OnStringMultiLink},
    };
    for (const auto& [name, handler] : valueAndLinkHandlers)
        p.RegisterElementStartHandler(name, this, handler);
    p.RegisterElementStartHandler("PERSISTENT_PARAMS", this, &CSkinModelFactory::OnPersistentObjects);
    p.RegisterElementStartHandler("PERSISTENT_OBJECTS", this, &CSkinModelFactory::OnPersistentObjects);
    p.RegisterElementStartHandler("EXPOSED_OBJECTS", this, &CSkinModelFactory::OnExposedObjects);
    RegisterActionHandlers();
    RegisterCollectionHandlers();
    RegisterScriptHandlers();
    p.RegisterElementStartHandler("WORKER_MODEL", this, &CSkinModelFactory::StartWorkerModel);
    // Read in the pre-parse pass only; known all the same.
    p.RegisterElementStartHandler("REQUIRED_OBJECTS", this, &CSkinModelFactory::NothingToDo);
}

void CSkinModelFactory::RegisterPreParseHandlers()
{
    CSkinParser& p = m_parser;
    using F = CSkinModelFactory;
    // MODEL gets a start handler but not Build as its end handler: this pass creates nothing that
    // could be built. Several elements with handlers of their own in the parse pass share one
    // here.
    p.RegisterElementStartHandler("MODEL", this, &F::PreParseModel);
    for (const char* name : {"PARAM", "CURVE", "SURFACE", "STRING", "PROPERTY"})
        p.RegisterElementStartHandler(name, this, &F::PreParseObject);
    for (const char* name : {"PARAM_ANIMATOR", "CURVE_FROM_PARAM_OVER_TIME"})
        p.RegisterElementStartHandler(name, this, &F::PreParseParamId);
    p.RegisterElementStartHandler("CURVE_VALUE_PARAM", this, &F::PreParseCurveValueParam);
    p.RegisterElementStartHandler("SURFACE_FROM_CURVE_OVER_TIME", this, &F::PreParseSurfaceFromCurve);
    p.RegisterElementStartHandler("SURFACE_VALUE_PARAM", this, &F::PreParseSurfaceValueParam);
    p.RegisterElementStartHandler("FORMULA_PARAM", this, &F::PreParseFormulaParam);
    p.RegisterElementStartHandler("FORMULA_CURVE", this, &F::PreParseFormulaCurve);
    p.RegisterElementStartHandler("FORMULA_SURFACE", this, &F::PreParseFormulaSurface);
    for (const char* name : {"PARAM_LINK", "PARAM_TO_STRING_LINK", "PARAM_ANIMATED_LINK", "CURVE_LINK", "SURFACE_LINK",
                             "STRING_LINK", "PROPERTY_LINK"})
        p.RegisterElementStartHandler(name, this, &F::PreParseLink);
    for (const char* name : {"PARAM_MULTI_LINK", "CURVE_MULTI_LINK", "STRING_MULTI_LINK"})
        p.RegisterElementStartHandler(name, this, &F::PreParseMultiLink);
    p.RegisterElementStartHandler("PARAM_CONNECTION", this, &F::PreParseConnection);
    for (const char* name :
         {"CONST_PROPERTY_SELECTOR", "PERSISTENT_PARAMS", "PERSISTENT_OBJECTS", "EXPOSED_OBJECTS", "REQUIRED_OBJECTS"})
        p.RegisterElementStartHandler(name, this, &F::PreParseIdLists);
    p.RegisterElementStartHandler("GROUP", this, &F::PreParseGroup);
    p.RegisterElementStartHandler("SCRIPT", this, &F::PreParseRequires);
    p.RegisterElementStartHandler("FUNCTION_INVOKE_ACTION", this, &F::PreParseFunctionInvoke);
    p.RegisterElementStartHandler("ACTION", this, &F::PreParseAction);
    p.RegisterElementStartHandler("ACTION_TRIGGER", this, &F::PreParseActionTrigger);
    // Elements that refer to no object the skin must publish: known, with nothing to pre-parse.
    for (const char* name : {"SCRIPT_OBJECT_CLASS", "TIMER", "WORKER_MODEL"})
        p.RegisterElementStartHandler(name, this, &F::NothingToDo);
    RegisterCollectionPreParseHandlers();
}

bool CSkinModelFactory::NothingToDo(const Attributes&) { return true; }

bool CSkinModelFactory::StartModel(const IConstNamedAttributes& attributes, bool noCompile)
{
    m_noCompile = noCompile;
    // The model stays disabled while its objects are made and linked. Build enables it as its last
    // step, unless the host switched that off or this is a no-compile build.
    m_model.SetEnabled(false);
    const int refresh = GetIntAttribute(attributes, "refresh_time_ms", -1);
    // Visits the objects that are in the model before any child element is read; those made by
    // later elements are not touched here. An object's own attribute wins over the general one:
    // with refresh_time_ms="50" and meter_refresh_time="10", the object "meter" gets 10 and the
    // others 50. The value -1 counts as not given.
    for (const auto& [id, object] : CollectEntries(m_model.GetObjects())) {
        auto* refreshTime = static_cast<System::IRefreshTime*>(object->GetInterface(kIRefreshTimeId));
        if (!refreshTime)
            continue;
        const int own = GetIntAttribute(attributes, (id + "_refresh_time").c_str(), -1);
        if (own != -1)
            refreshTime->SetRefreshTime(own);
        else if (refresh != -1)
            refreshTime->SetRefreshTime(refresh);
    }
    if (const char* id = attributes.GetAttribute("id"))
        m_model.SetId(id);
    CreateModelVariables();
    return true;
}

void CSkinModelFactory::CreateModelVariables()
{
    // A model built into a parent makes none of these, since its references are resolved in the
    // parent's dictionary.
    if (m_parentModel)
        return;
    // Made only when something requires it, and never in place of an object that already has the
    // name.
    if (IsRequired("alive") && !m_objects->GetObject("alive")) {
        CParamInfo info(DataModel::kParamTypeBoolean, 0.0, 1.0, 1.0, "alive");
        info.SetValueToText(new DataModel::Objects::CEnumToText("asleep;alive", 0), true);
        // A live view of the model's enabled state: reading calls IsEnabled, writing calls
        // SetEnabled, and the model's own event announces changes. The casts to the interface make
        // the object type match that of the member pointers.
        auto* alive = DataModel::CreateCaptureValueWrapper(static_cast<Core::IEnable*>(&m_model), AsConst(info),
                                                          &Core::IEnable::IsEnabled, &Core::IEnable::SetEnabled,
                                                          &m_model.GetEnabledChangedEventProvider());
        m_model.AddObject("alive", alive, m_requiredObjects, 1);
    }
    // The host has to set the GUI capture before the parse, or the three gui objects do not exist.
    if (!m_guiCapture)
        return;
    for (auto [id, member] : {std::pair{"gui.BeginCapture", &Core::ICapture::BeginCapture},
                              std::pair{"gui.EndCapture", &Core::ICapture::EndCapture}}) {
        if (!IsRequired(id) || m_objects->GetObject(id))
            continue;
        auto* action = new DataModel::Objects::CAction(new Core::TCommand<Core::ICapture>(m_guiCapture, member), true);
        m_model.AddObject(id, static_cast<DataModel::Objects::IConstActionWrapper*>(action), m_requiredObjects, 1);
    }
    if (IsRequired("gui.capturing") && !m_objects->GetObject("gui.capturing")) {
        // The wrapper takes a single change event, but the state changes both when a capture
        // begins and when it ends, so the two events are merged into one.
        auto* mux = new CoreUtilities::CEventProviderMux(m_guiCapture->GetBeginCaptureEventProvider(),
                                                         m_guiCapture->GetEndCaptureEventProvider());
        // The model owns the merged event, because the wrapper below is handed only a plain
        // pointer to it.
        AddOwnedObject(&m_model, mux);
        CParamInfo info(DataModel::kParamTypeBoolean, 0.0, 1.0, 0.0, "User Capture");
        info.SetComment("Reflects the state of GUI user capture");
        auto* capturing = DataModel::CreateConstCaptureValueWrapper(static_cast<Core::IConstCapture*>(m_guiCapture), AsConst(info),
                                                                   &Core::IConstCapture::IsCapturing, mux);
        m_model.AddObject("gui.capturing", capturing, m_requiredObjects, 1);
    }
}

void CSkinModelFactory::AddScriptRequires(const char* list)
{
    AddIdentifiers(list, m_exposedObjects);
    if (Core::IsStringEmpty(list))
        return;
    // Taken now, because by the time the build warns, the parser is no longer at this element.
    const std::string prefix = m_parser.GetMessagePrefix();
    Core::CCharString text(list);
    Core::CStringTokenizer token(text, ';');
    // Empty parts are skipped: "a;;b" remembers a and b.
    for (token.First(); !token.IsDone(); token.Next())
        if (const char* id = token.GetString(); !Core::IsStringEmpty(id))
            m_scriptRequires.emplace_back(prefix, id);
}

void CSkinModelFactory::WarnRequiresThatNameNothing()
{
    // Only the application's objects are made on request: a name of the skin's own is there or
    // told elsewhere.
    const std::shared_ptr<const CSkinObjectsCatalog>& catalog = m_model.GetObjectsCatalog();
    // Keyed by the whole message, prefix included: a name repeated in one requires list is told
    // once, while the same name in an element with another prefix is told again.
    std::set<std::string> told;
    for (const auto& [prefix, id] : m_scriptRequires) {
        // Patterns and items by index name what is there when it is.
        if (!catalog || id.find_first_of("*?[") != std::string::npos || !catalog->Covers(id) ||
            catalog->MissingReason(id) || (m_objects && m_objects->GetObject(id.c_str())))
            continue;
        // An empty result means the catalog has nothing to report for this identifier.
        const std::string unnamed = catalog->FirstUnnamed(id);
        if (unnamed.empty())
            continue;
        const std::string message = prefix + "in requires, " + catalog->NoObjectText(unnamed);
        if (told.insert(message).second)
            m_log.LogMessage(Core::IMessageLog::kWarning, message.c_str(), 0);
    }
    m_scriptRequires.clear();
}

void CSkinModelFactory::ClearCommandList(CommandList& list)
{
    for (Core::TIReturnCommand<bool>* command : list)
        delete command;
    list.clear();
}

void CSkinModelFactory::Clear()
{
    // The post-build commands, the defines and the action types are kept. So are the required and
    // exposed sets, which belong to the target model.
    m_persistentObjects.Clear();
    m_preParsed = false;
    m_scriptSectionCounters.clear();
    ClearCommandList(m_preLinkCommands);
    for (Core::ICommand* command : m_collectionCountCommands)
        delete command;
    m_collectionCountCommands.clear();
    ClearCommandList(m_connectCommands);
    // Goes together with the connect commands, as the two lists are matched by index.
    m_connectPrefixes.clear();
    m_scriptRequires.clear();
}

void CSkinModelFactory::AddConnectCommand(Core::TIReturnCommand<bool>* command)
{
    // Both lists must grow together: RunConnectCommands takes the prefix for command i from
    // position i. Pushing to m_connectCommands directly would shift every later message to the
    // wrong element.
    m_connectCommands.push_back(command);
    m_connectPrefixes.push_back(m_parser.GetMessagePrefix());
}

bool CSkinModelFactory::RunConnectCommands()
{
    // The lookups log through the dictionary: while a command runs, its element's line goes first.
    class CPrefixedLog : public Core::IMessageLog {
    public:
        void LogMessage(int type, const char* text, int level) override
        {
            target->LogMessage(type, (prefix + Core::OrEmpty(text)).c_str(), level);
        }
        Core::IMessageLog* target = nullptr;
        std::string prefix;
    } prefixed;
    // A dictionary without a log is left as it is, and the commands run without prefixes.
    prefixed.target = m_objects ? m_objects->GetMessageLog() : nullptr;
    if (prefixed.target)
        m_objects->SetMessageLog(&prefixed);
    bool result = true;
    // A command may queue more: walk by index.
    for (std::size_t i = 0; i < m_connectCommands.size(); ++i) {
        // Copied rather than referenced, since a command that queues more may make the vector
        // reallocate.
        prefixed.prefix = i < m_connectPrefixes.size() ? m_connectPrefixes[i] : std::string();
        result = m_connectCommands[i]->Execute() && result;
    }
    // The prefixing log is a local object, so the dictionary must have its own log back before
    // this method returns.
    if (prefixed.target)
        m_objects->SetMessageLog(prefixed.target);
    ClearCommandList(m_connectCommands);
    m_connectPrefixes.clear();
    return result;
}

bool CSkinModelFactory::Build()
{
    auto info = [this](const char* text) { m_log.LogMessage(Core::IMessageLog::kInfo, text, 0); };
    bool result = true;

    // Merging comes first because the later phases look objects up in the parent's dictionary. A
    // refused object makes the build return false but does not stop it, and the same holds for
    // failures further down.
    if (m_parentModel) {
        IAppObjectsDictionary& parent = m_parentModel->GetObjects();
        for (const auto& [id, object] : CollectEntries(m_model.GetObjects()))
            result = parent.AddObject(id.c_str(), object, 0) && result;
    }

    if (!m_parentModel)
        WarnRequiresThatNameNothing();

    info("Pre-Linking objects (managing dynamic collections)...");
    result = RunCommands(m_preLinkCommands) && result;
    ClearCommandList(m_preLinkCommands);

    // Collections are pre-compiled for a top-level model and for a no-compile build, but not when
    // a model is compiled into a parent.
    if (!m_parentModel || m_noCompile) {
        info("Pre-Compiling Collections...");
        // All collections come before the script engine, so that objects their prototype items add
        // to the dictionary are there when it is read below.
        for (IPreCompiledCollection* collection : m_collections)
            result = collection->PreCompile() && result;
        IAppScriptEngine* engine = GetExistingScriptEngine();
        if (engine && !m_parentModel) {
            info("Pre-Compiling Script Model...");
            // A temporary dictionary for the engine: the exposed objects of the target dictionary,
            // then those the target has already exposed. An identifier found in both is offered
            // twice, and the outcome of AddObject does not affect the result.
            CAppObjectsDictionary scriptObjects;
            for (const auto& [id, object] : CollectEntries(*m_objects)) {
                if (m_exposedObjects->IsExposed(id.c_str()))
                    scriptObjects.AddObject(id.c_str(), object, 0);
            }
            for (const auto& [id, object] : CollectEntries(GetTargetModel().GetExposedObjects()))
                scriptObjects.AddObject(id.c_str(), object, 0);
            result = engine->PreCompileModel(scriptObjects, &m_log) && result;
        }
        if (!m_noCompile) {
            // The prototypes have to last until the engine has seen their objects, and all of them
            // are finished before the first is removed. A no-compile build does neither.
            for (IPreCompiledCollection* collection : m_collections)
                collection->FinishPrototypeItem();
            for (IPreCompiledCollection* collection : m_collections)
                collection->RemovePrototypeItem();
        }
        // The pointers are dropped, not deleted.
        m_collections.clear();
    }

    if (!m_noCompile) {
        info("Storing objects information...");
        ISkinModel& target = GetTargetModel();
        // Must precede BuildModel, which is given the target's exposed objects. The objects are
        // this model's, but they are recorded in the target, so a child's objects are exposed and
        // persisted by its parent.
        for (const auto& [id, object] : CollectEntries(m_model.GetObjects())) {
            if (m_persistentObjects.IsExposed(id.c_str()))
                target.AddPersistentObject(id.c_str(), object, true);
            if (m_exposedObjects->IsExposed(id.c_str()))
                target.ExposeObject(id.c_str(), object);
        }
        if (IAppScriptEngine* engine = GetExistingScriptEngine()) {
            // The engine belongs to the target model, so a child does not rebuild the script
            // model; it only compiles the scripts it added.
            if (!m_parentModel) {
                info("Building Script Model...");
                result = engine->BuildModel(target.GetExposedObjects()) && result;
                engine->SetObjectsCatalog(m_model.GetObjectsCatalog());
            }
            info("Compiling Scripts...");
            result = engine->BuildScripts(&m_log) && result;
        }
    }

    info("Setting up collections count...");
    // Counts are set only when everything so far succeeded; otherwise the commands are deleted
    // unused. This stands before the linking, so that references are resolved in the dictionary as
    // the counts have left it. The index loop allows a command to queue more.
    if (!m_noCompile && result) {
        for (std::size_t i = 0; i < m_collectionCountCommands.size(); ++i)
            m_collectionCountCommands[i]->Execute();
    }
    for (Core::ICommand* command : m_collectionCountCommands)
        delete command;
    m_collectionCountCommands.clear();

    info("Linking objects...");
    // Runs even when the result is already false, so every reference that cannot be resolved is
    // still tried. The post-build commands come next and find the links in place.
    result = RunConnectCommands() && result;

    info("Executing Post Build Commands");
    result = RunCommands(m_postBuildCommands) && result;
    ClearCommandList(m_postBuildCommands);

    info("Cleaning...");
    Clear();

    // The state is restored after linking, when all objects exist, and before enabling, so the
    // model starts with the restored values.
    if (m_stateToRestore && !m_noCompile)
        m_model.LoadState(*m_stateToRestore);
    if (m_enableModelAfterBuild && !m_noCompile)
        m_model.SetEnabled(true);
    return result;
}

void CSkinModelFactory::AddIdentifiers(const char* list, ISkinModelExposure* set)
{
    if (Core::IsStringEmpty(list))
        return;
    // The set itself handles patterns, so each part goes in as it was written.
    ISkinModelExposure& target = set ? *set : *m_requiredObjects;
    Core::CCharString text(list);
    Core::CStringTokenizer token(text, ';');
    for (token.First(); !token.IsDone(); token.Next())
        target.AddExposedObject(token.GetString());
}

// Only records the wish: Build compares the objects' identifiers with both sets after the parse,
// so this may be called before the object exists.
bool CSkinModelFactory::ApplyPersistenceAttributes(const char* id, const IConstNamedAttributes& attributes)
{
    if (IsAttributeTrue(attributes, "persistent"))
        m_persistentObjects.AddExposedObject(id);
    if (IsAttributeTrue(attributes, "exposed"))
        m_exposedObjects->AddExposedObject(id);
    return true;
}

void CSkinModelFactory::AddRequiredObjectFromAttribute(const IConstNamedAttributes& attributes, const char* name)
{
    // The whole value is taken as one identifier and not split at ';' as in AddIdentifiers. A
    // missing attribute adds nothing.
    if (const char* value = attributes.GetAttribute(name))
        m_requiredObjects->AddExposedObject(value);
}

} // namespace Corvel::AppEngine
