#pragma once

// Turns the model part of a skin (parameters, links, connections, persistence lists ...) into the
// objects of a skin model. The factory registers one handler per model element with a skin
// parser and reads a model in up to three steps: a pre-parse pass that only collects the
// identifiers the skin refers to, the parse pass in which the handlers create objects and queue
// what has to wait for the whole model, and the build, run when the root element closes, which
// resolves the references in a fixed order of phases. A factory lives for one load, on the
// loading thread.

#include "appengine/AppScriptEngine.h"
#include "appengine/actions/CustomActions.h"
#include "appengine/model/SkinModel.h"
#include "appengine/model/SkinModelExposure.h"
#include "appengine/parser/SkinParser.h"
#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/containers/NamedAttributes.h"
#include "datamodel/links/ParamConnection.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "datamodel/descriptors/SharedMetadata.h"
#include "datamodel/descriptors/ValueInfos.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/persistence/ModelState.h"
#include "math/FormulaParametrizedFunction.h"

#include <boost/unordered_map.hpp>

#include <functional>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::AppEngine {

// A descriptor seen through its read-only interface, as value wrappers copy it.
inline const DataModel::Objects::IConstParamInfo& AsConst(const DataModel::Objects::CParamInfo& info) { return info; }
inline const DataModel::Objects::IConstStringInfo& AsConst(const DataModel::Objects::CStringInfo& info) { return info; }

class CSkinModelFactory;
class CSkinCollectionBase;
class ISkinCollectionItemFactory;

// What the build does with a collection: build its prototype item once (identifiers with "[]"),
// finish it, then remove it.
class IPreCompiledCollection {
public:
    virtual bool PreCompile() = 0;
    virtual void FinishPrototypeItem() = 0;
    virtual void RemovePrototypeItem() = 0;
    virtual ~IPreCompiledCollection() = default;
};

// One entry of a custom action type table: the type name, its factory and the skin model factory
// that registered it.
class CNamedCustomActionFactory : public Core::CCharString {
public:
    CNamedCustomActionFactory(const char* name, ICustomActionFactory* factory, bool owned, CSkinModelFactory& owner);
    ~CNamedCustomActionFactory();
    CNamedCustomActionFactory(const CNamedCustomActionFactory&) = delete;
    CNamedCustomActionFactory& operator=(const CNamedCustomActionFactory&) = delete;

    // The pre-parse pass of one ACTION of this type: every identifier the action looks up becomes
    // required. False when the factory makes no action.
    bool PreProcess(const Containers::IConstNamedAttributes& attributes);
    const ICustomActionFactory* GetFactory() const { return m_factory; }

private:
    ICustomActionFactory* m_factory;
    bool m_owned;
    CSkinModelFactory& m_owner;
};

class CSkinModelFactory : public virtual ICustomAppModel {
public:
    using Attributes = Containers::IConstNamedAttributes;
    using CommandList = std::vector<Core::TIReturnCommand<bool>*>;

    // The length of the largest value_format text taken from a skin, script or preset.
    static constexpr int kMaxValueFormatLength = 32;
    // Enumeration lists longer than this many texts are refused.
    static constexpr int kMaxEnumValues = 65536;
    // Worker models within worker models, each with a thread of its own, go no deeper.
    static constexpr int kMaxWorkerModelNesting = 4;

    // parentModel (optional): identifiers are resolved and required in it, and the build merges
    // this model's objects into its dictionary. None is owned; all must outlive the factory.
    CSkinModelFactory(Core::IMessageLog& log, CSkinParser& parser, ISkinModel& model, ISkinModel* parentModel);
    ~CSkinModelFactory() override;
    CSkinModelFactory(const CSkinModelFactory&) = delete;
    CSkinModelFactory& operator=(const CSkinModelFactory&) = delete;

    // The factory of the target model's script engine (the model owns the engine); worker models
    // built by this factory get it too. Returns the previous factory.
    virtual IAppScriptEngineFactory* SetScriptEngineFactory(IAppScriptEngineFactory* factory);
    IAppScriptEngineFactory* GetScriptEngineFactory() const { return m_scriptEngineFactory; }

    bool RegisterCustomActionFactory(const char* name, ICustomActionFactory* factory, bool owned) override;
    void SetDefine(const char* name, const char* value) override;

    // Reads a model file (root element MODEL); the build runs when the root element closes.
    bool ParseFile(const char* path, bool withPreParse);
    bool PreParseFile(const char* path);
    void RegisterPreParseHandlers();
    void RegisterElementHandlers();
    void CopyDefinesToParser();
    // A type of the factory's own (built-in) table; the registered table goes first in lookups.
    bool RegisterBuiltInCustomActionFactory(const char* name, ICustomActionFactory* factory, bool owned);
    bool UnregisterCustomActionFactory(const char* name);
    // The custom action type of that name: the registered table first, then the built-in one.
    CNamedCustomActionFactory* FindCustomActionFactory(const char* name) const;
    // The error for an ACTION whose type names no action type: the type, and every known one.
    std::string UnknownActionTypeMessage(const char* type) const;
    void SetParentModel(ISkinModel* model);
    void SetGUICapture(Core::ICapture* capture) { m_guiCapture = capture; }
    // Makes the item factory of each COLLECTION and FOREACH from its recorded content (taken) and
    // the parser's file paths, so that items build their user interface too; none: model items.
    using ItemFactoryMaker =
        std::function<ISkinCollectionItemFactory*(ISkinModel* parent, IParsedTemplate* content,
                                                  Serialization::ISerializable* parserState)>;
    void SetItemFactoryMaker(ItemFactoryMaker maker) { m_itemFactoryMaker = std::move(maker); }
    // The target model's engine, created on the first request by the script engine factory; none
    // without one.
    IAppScriptEngine* GetScriptEngine();
    IAppScriptEngine* GetExistingScriptEngine() const;
    // The command of the script in the element's attribute attributeName, compiled in the build;
    // none with the no-compile flag (a prototype item) or without code. Its messages point where
    // the code is written; description names it ("render script of meter"). With onFailed, code
    // that does not compile fails alone (IScriptLoader::CreateSelfReportingScriptCommand).
    Core::ICommand* CreateScriptCommand(IAppScriptEngine& engine, const Containers::IConstNamedAttributes& attributes,
                                        const char* attributeName, const char* thisName, const std::string& description,
                                        std::function<void(const std::string& error)> onFailed = {});
    bool StartModel(const Attributes& attributes, bool noCompile);
    // WORKER_MODEL: builds a model file into a worker model on a thread of its own; false, with a
    // message, when the worker cannot be made, loaded, or published.
    bool StartWorkerModel(const Attributes& attributes);
    bool Build();
    void Clear();

    // Settings a host writes before a parse.
    void SetStateToRestore(DataModel::Persistence::CModelState* state) { m_stateToRestore = state; }
    void SetEnableModelAfterBuild(bool enable) { m_enableModelAfterBuild = enable; }

    // Services of the element handlers. The lists own what they are given.
    // Remembers the line of the element being read: the command's messages name it.
    void AddConnectCommand(Core::TIReturnCommand<bool>* command);
    void AddPostBuildCommand(Core::TIReturnCommand<bool>* command) { m_postBuildCommands.push_back(command); }
    void AddPreLinkCommand(Core::TIReturnCommand<bool>* command) { m_preLinkCommands.push_back(command); }
    void AddCollectionCountCommand(Core::ICommand* command) { m_collectionCountCommands.push_back(command); }
    void AddCollectionToPreCompile(IPreCompiledCollection* collection) { m_collections.push_back(collection); }
    // Splits list at ';' into set (the required-objects set when null).
    void AddIdentifiers(const char* list, ISkinModelExposure* set = nullptr);
    // The requires of a script: the objects it reads, exposed to the scripts. The build warns,
    // at the element's line, of one that names no object the application has.
    void AddScriptRequires(const char* list);
    void AddPersistentObject(const char* id) { m_persistentObjects.AddExposedObject(id); }
    bool ApplyPersistenceAttributes(const char* id, const Attributes& attributes);
    void AddRequiredObjectFromAttribute(const Attributes& attributes, const char* name);
    bool IsRequired(const char* id) const { return id && m_requiredObjects->IsExposed(id); }

    // Readers of the attributes that model elements share. prefix (may be null) goes before
    // every attribute name.
    bool ApplyObjectInfoAttributes(DataModel::IObjectInfo& info, const Attributes& attributes, const char* prefix);
    static void AddFileLoader(DataModel::Objects::CMTSharedMetadata& metadata, const char* name, const char* classId);
    bool ApplySubObjectInfoAttributes(DataModel::IObjectInfo& info, const Attributes& attributes, const char* name);
    bool ApplyRangeAttributes(DataModel::Objects::IParamInfo& info, const Attributes& attributes, const char* name);
    bool ApplyParamInfoAttributes(DataModel::Objects::IParamInfo& info, const Attributes& attributes, const char* prefix);
    bool ApplyValueFormatAttributes(DataModel::Objects::CParamValueToText& converter, const Attributes& attributes,
                                    const char* prefix);
    bool ApplyStringInfoAttributes(DataModel::Objects::IStringInfo& info, const Attributes& attributes, const char* prefix);
    bool ApplyEnabledAttribute(Core::IEnable& object, const Attributes& attributes, const char* prefix);
    bool ApplyReverseAttribute(DataModel::IReverse& object, const Attributes& attributes, const char* prefix);
    bool ApplyRefreshTimeAttribute(System::IRefreshTime& object, const Attributes& attributes, const char* name);
    // False (with a message) when the formula did not compile; else its names become required.
    bool RequireFormulaObjects(const char* id, Math::TIParametrizedFunction<Math::IConstant>* formula);
    bool RequireFormulaObjects(const char* id, Math::TIParametrizedFunction<Math::IFunction>* formula);
    bool RequireFormulaObjects(const char* id, Math::TIParametrizedFunction<Math::IBinaryFunction>* formula);
    bool ReadConnectionIds(const Attributes& attributes, Core::CCharString& first, Core::CCharString& second);
    // The whole content of a text file; false with a message when it cannot be read. An empty
    // file gives an empty text.
    static bool LoadTextFile(const char* path, std::string& text, Core::IMessageLog& log);

    Core::IMessageLog& GetLog() const { return m_log; }
    CSkinParser& GetParser() const { return m_parser; }
    ISkinModel& GetModel() const { return m_model; }
    ISkinModel* GetParentModel() const { return m_parentModel; }
    ISkinModel& GetTargetModel() const { return m_parentModel ? *m_parentModel : m_model; }
    IAppObjectsDictionary& GetObjectsDictionary() const { return *m_objects; }
    ISkinModelExposure& GetRequiredObjects() const { return *m_requiredObjects; }
    ISkinModelExposure& GetExposedObjects() const { return *m_exposedObjects; }
    const CSkinModelExposure& GetPersistentObjects() const { return m_persistentObjects; }
    bool IsPreParsed() const { return m_preParsed; }
    bool IsNoCompile() const { return m_noCompile; }
    Core::ICapture* GetGUICapture() const { return m_guiCapture; }

private:
    // The code of an attribute as its file has it: lineOffset is its first line, counted from 0.
    std::string ScriptAsWritten(const char* code, const char* attributeName, int& lineOffset) const;
    // Pre-parse handlers.
    bool PreParseModel(const Attributes& attributes);
    bool PreParseObject(const Attributes& attributes);
    bool PreParseParamId(const Attributes& attributes);
    bool PreParseCurveValueParam(const Attributes& attributes);
    bool PreParseSurfaceFromCurve(const Attributes& attributes);
    bool PreParseSurfaceValueParam(const Attributes& attributes);
    bool PreParseFormulaParam(const Attributes& attributes);
    bool PreParseFormulaCurve(const Attributes& attributes);
    bool PreParseFormulaSurface(const Attributes& attributes);
    bool PreParseLink(const Attributes& attributes);
    bool PreParseMultiLink(const Attributes& attributes);
    bool PreParseConnection(const Attributes& attributes);
    bool PreParseIdLists(const Attributes& attributes);
    bool NothingToDo(const Attributes& attributes);
    bool PreParseGroup(const Attributes& attributes);
    bool PreParseRequires(const Attributes& attributes);
    bool PreParseFunctionInvoke(const Attributes& attributes);
    bool PreParseAction(const Attributes& attributes);
    bool PreParseActionTrigger(const Attributes& attributes);
    void DeclareOwnIdentifier(const Attributes& attributes);
    bool ReadLinkIds(const Attributes& attributes, Core::CCharString& from, Core::CCharString& to);
    bool ReadIdPair(const Attributes& attributes, const char* firstName, const char* secondName, const char* kind,
                    Core::CCharString& first, Core::CCharString& second);

    // Parse handlers.
    bool OnModelStart(const Attributes& attributes) { return StartModel(attributes, false); }
    bool OnParam(const Attributes& attributes);
    bool OnParamConnection(const Attributes& attributes);
    bool OnPersistentObjects(const Attributes& attributes);
    bool OnFormulaParam(const Attributes& attributes);
    bool OnParamAnimator(const Attributes& attributes);
    bool OnCurve(const Attributes& attributes);
    bool OnSurface(const Attributes& attributes);
    bool OnFormulaCurve(const Attributes& attributes);
    bool OnFormulaSurface(const Attributes& attributes);
    bool OnCurveFromParamOverTime(const Attributes& attributes);
    bool OnSurfaceFromCurveOverTime(const Attributes& attributes);
    bool OnCurveValueParam(const Attributes& attributes);
    bool OnSurfaceValueParam(const Attributes& attributes);
    bool OnString(const Attributes& attributes);
    bool OnProperty(const Attributes& attributes);
    bool OnPropertySelector(const Attributes& attributes);
    bool OnParamLink(const Attributes& attributes);
    bool OnParamAnimatedLink(const Attributes& attributes);
    bool OnParamToStringLink(const Attributes& attributes);
    bool OnCurveLink(const Attributes& attributes);
    bool OnSurfaceLink(const Attributes& attributes);
    bool OnStringLink(const Attributes& attributes);
    bool OnPropertyLink(const Attributes& attributes);
    bool OnParamMultiLink(const Attributes& attributes);
    bool OnCurveMultiLink(const Attributes& attributes);
    bool OnStringMultiLink(const Attributes& attributes);
    void RegisterActionHandlers();
    bool OnAction(const Attributes& attributes);
    bool CreateCustomAction(CNamedCustomActionFactory& entry, const Attributes& attributes);
    bool OnFunctionInvokeAction(const Attributes& attributes);
    bool OnActionTrigger(const Attributes& attributes);
    bool OnTimer(const Attributes& attributes);
    void RegisterCollectionHandlers();
    void RegisterCollectionPreParseHandlers();
    bool OnCollectionStart(const Attributes& attributes);
    bool OnForEachStart(const Attributes& attributes);
    bool OnCollectionEnd();
    bool PreParseCollectionStart(const Attributes& attributes);
    bool PreParseCollectionEnd();
    bool OnGroup(const Attributes& attributes);
    void RegisterScriptHandlers();
    bool OnScript(const Attributes& attributes);
    bool OnScriptObjectClass(const Attributes& attributes);
    // The section name for text: text, '#' and how many sections it has named so far.
    std::string NextScriptSectionName(const char* text);

    // Shared steps of the value and link handlers.
    // The identifier of an element whose object is to be made; else null, with result false (and
    // a message) when it is missing, true when nothing requires it.
    const char* ReadObjectId(const Attributes& attributes, const char* kind, bool& result);
    template <class TInfo>
    bool ApplyAxisAttributes(TInfo& info, const Attributes& attributes);
    template <class TObject, class Builder>
    bool OnFormulaObject(const Attributes& attributes, Builder& builder, const char* kind);
    template <class TObject, class TConstant>
    bool OnFunctionObject(const Attributes& attributes, const char* kind);
    template <class TObject, class Source>
    bool OnValueOverTime(const Attributes& attributes, const char* kind, const char* sourceAttribute);
    // Registers a 1-to-1 link with the model and queues its two connections.
    template <class ISource, class ITarget, class TLink>
    void QueueLink(TLink* link, const Core::CCharString& from, const Core::CCharString& to, const Attributes& attributes);
    template <class ISource, class ITarget, class TLink>
    bool OnPlainLink(const Attributes& attributes);
    template <class ISource, class ITarget, class TLink>
    bool SetUpMultipleLink(const Attributes& attributes, TLink& link);
    template <class TLink>
    bool ApplyLinkCurve(TLink& link, const Attributes& attributes);
    bool OnExposedObjects(const Attributes& attributes);

    using ActionTypeTable = boost::unordered_map<std::string, CNamedCustomActionFactory*>;
    bool InsertActionType(ActionTypeTable& table, const char* name, ICustomActionFactory* factory, bool owned);
    void CreateModelVariables();
    // The identifier, a point and name when the element has an identifier and the result is
    // required; else empty.
    std::string RequiredSettingId(const Attributes& attributes, const char* name) const;
    // Publishes a boolean wrapper setting (enabled, reverse) of an element's object.
    template <class TObject, class Getter, class Setter>
    bool PublishFlag(TObject& object, const Attributes& attributes, const char* name, const char* texts, bool value,
                     Getter getter, Setter setter, Core::IEventProvider* changed);
    void Log(int type, const Core::CCharString& text) const;
    static void ClearCommandList(CommandList& list);
    bool RunConnectCommands();
    void WarnRequiresThatNameNothing();

    DataModel::Persistence::CModelState* m_stateToRestore = nullptr;
    CommandList m_preLinkCommands;
    std::vector<IPreCompiledCollection*> m_collections;
    std::vector<Core::ICommand*> m_collectionCountCommands;
    CommandList m_connectCommands;
    std::vector<std::string> m_connectPrefixes; // one per connect command
    // Each identifier of a script's requires, after the message prefix of its element.
    std::vector<std::pair<std::string, std::string>> m_scriptRequires;
    CommandList m_postBuildCommands;
    CSkinModelExposure m_persistentObjects;
    Core::IMessageLog& m_log;
    CSkinParser& m_parser;
    ISkinModel& m_model;
    ISkinModel* m_parentModel = nullptr;
    IAppObjectsDictionary* m_objects = nullptr;
    ISkinModelExposure* m_requiredObjects = nullptr;
    ISkinModelExposure* m_exposedObjects = nullptr;
    bool m_preParsed = false;
    Containers::CNamedAttributes m_defines;
    std::map<Core::CCharString, int> m_scriptSectionCounters;
    ActionTypeTable m_registeredActionTypes;
    ActionTypeTable m_builtInActionTypes;
    bool m_enableModelAfterBuild = true;
    Core::ICapture* m_guiCapture = nullptr;
    bool m_noCompile = false;
    // The COLLECTION or FOREACH whose content is being recorded.
    CSkinCollectionBase* m_recordedCollection = nullptr;
    IAppScriptEngineFactory* m_scriptEngineFactory = nullptr;
    ItemFactoryMaker m_itemFactoryMaker;
};

} // namespace Corvel::AppEngine
