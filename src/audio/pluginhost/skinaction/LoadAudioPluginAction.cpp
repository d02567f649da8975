/*
 * Connects one skin action to the model objects its attributes name. Configure stores identifiers
 * and builds the sub-actions and the shared folder menu, so it has to come before Connect, which
 * turns the identifiers into object pointers, installs listeners and brings the dependent state up
 * to date once. Disconnect undoes this in a fixed order: event sources first, then windows and
 * plug-in, then the posting target, then the pointers. RunOnModelThread takes a command from
 * another thread to the model thread, and shares the invoker and posting target with Connect and
 * Disconnect under the edit lock. Folder menus are shared between actions through a
 * reference-counted cache keyed by their load and save attributes.
 */
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "core/containers/NamedAttributes.h"
#include "core/objects/TypedObjectLookup.h"
#include "core/text/StringTokenizer.h"
#include "appengine/ui/widget/GUISkinWidget.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/windows/SystemObjectRoot.h"
#include "gui/windows/WindowRoot.h"

#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

namespace Corvel::Audio::PluginHost {

namespace {

using namespace DataModel::Objects;

// Configure strips this from attribute names before handing them to the sub-actions:
// "load_save_object_id" reaches them as "object_id".
constexpr char kLoadSavePrefix[] = "load_save_";
constexpr char kInputPropertyStem[] = "dsp.input_property";

// The process-wide cache of shared folder menus. Used on the model thread only; each entry holds
// one reference of its own, released when the module unloads.
struct LoadPluginDirectoryMenus : std::map<std::string, DirectoryMenuItem*> {
    // Has to be spelled out, since declaring the deleted copy constructor suppresses the implicit
    // default one.
    LoadPluginDirectoryMenus() = default;
    // A copy would hold the same item pointers without references of its own, and both destructors
    // would release them.
    LoadPluginDirectoryMenus(const LoadPluginDirectoryMenus&) = delete;
    LoadPluginDirectoryMenus& operator=(const LoadPluginDirectoryMenus&) = delete;
    ~LoadPluginDirectoryMenus()
    {
        for (auto& entry : *this)
            entry.second->Release();
    }
};

LoadPluginDirectoryMenus& SharedDirectoryMenus()
{
    // Built on the first call, so a process in which no action needs a folder menu never creates
    // the map.
    static LoadPluginDirectoryMenus menus;
    return menus;
}

// A missing attribute and an empty one look the same to the caller. Where the difference matters,
// Configure calls GetAttribute itself.
Core::CCharString AttributeOrEmpty(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* text = attributes.GetAttribute(name);
    return Core::CCharString(text ? text : "");
}

// One entry per ';'-separated part, empty parts included; an empty text gives none.
std::vector<Core::CCharString> SplitList(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    std::vector<Core::CCharString> entries;
    const Core::CCharString text = AttributeOrEmpty(attributes, name);
    if (text.GetLength() == 0)
        return entries;
    Core::CStringTokenizer tokens(text, ';');
    for (tokens.First(); !tokens.IsDone(); tokens.Next())
        entries.emplace_back(tokens.GetString());
    return entries;
}

// The digits left when the stem is taken out: "dsp.input_property2" gives 2; none gives -1.
int ReadInputPropertyIndex(const char* propertyId)
{
    std::string rest(propertyId ? propertyId : "");
    const size_t stemLength = std::strlen(kInputPropertyStem);
    // The search starts again from the front after each erase, so a stem formed by the joined
    // remains is taken out too. The text shrinks on each pass, which ends the loop.
    for (size_t at = rest.find(kInputPropertyStem); at != std::string::npos; at = rest.find(kInputPropertyStem))
        rest.erase(at, stemLength);
    int index = -1;
    const char* first = rest.data();
    const char* last = rest.data() + rest.size();
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    if (first != last && *first == '+')
        ++first;
    int value = 0;
    // Parsing stops at the first character that is not a digit, so "2x" still gives 2. Text that
    // starts with a letter, or a number too large for int, sets an error and leaves the index at
    // -1.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end != first)
        index = value;
    return index;
}

template <class I>
I* LookupTyped(AppEngine::IAppModelConnect& model, const Core::CCharString& id, Core::IMessageLog* log)
{
    return AppEngine::GetTypedObject<std::remove_const_t<I>>(model, id.GetString(), log, "object");
}

// The native widget that hosts the skin, which the skin widget publishes under its own identifier.
GUI::IWidget* LookupSkinWidget(AppEngine::IAppModelConnect& model, Core::IMessageLog* log)
{
    constexpr char kId[] = "corvelUI.widget";
    Runtime::IDynamicObject* object = model.GetObject(kId);
    if (!object) {
        if (log)
            AppEngine::Detail::LogUnknownIdentifier(log, kId);
        return nullptr;
    }
    // The cast is unchecked: it relies on GetInterface answering this interface identifier with an
    // IWidget pointer or null.
    auto* widget = static_cast<GUI::IWidget*>(object->GetInterface(AppEngine::kIWidgetId));
    if (!widget && log)
        AppEngine::Detail::LogWrongObjectType(log, kId, "object");
    return widget;
}

// For optional objects: an identifier the skin left empty gives null without a log message, while
// one that is given but not found goes through the logged lookup.
template <class I>
I* LookupIfNamed(AppEngine::IAppModelConnect& model, const Core::CCharString& id, Core::IMessageLog* log)
{
    return id.GetLength() == 0 ? nullptr : LookupTyped<I>(model, id, log);
}

// Accepts null, so optional objects need no test at the call. The provider gets a reference to the
// command, which therefore has to be removed again before the action goes.
template <class I>
void AddValueListener(I* object, Core::ICommand& command)
{
    if (object)
        object->GetValueChangedEventProvider().AddListener(command);
}

template <class I>
void RemoveValueListener(I* object, Core::ICommand& command)
{
    if (object)
        object->GetValueChangedEventProvider().RemoveListener(&command);
}

// Gives null for a null widget and for one that does not implement ISystemObject, so callers test
// the result.
GUI::ISystemObject* AsSystemObject(GUI::IWidget* widget) { return dynamic_cast<GUI::ISystemObject*>(widget); }

} // namespace

// A command posted to the model thread on behalf of the action: runs the action's command only while
// the action that posted it is still connected and alive.
class CLoadAudioPluginAction::CPostedCommand : public Core::ICommand {
public:
    // Keeps only a reference to the command, usually a member of the action. It may dangle by the
    // time this runs, so it must not be touched before the target has been checked.
    CPostedCommand(std::weak_ptr<CLoadAudioPluginAction*> target, Core::ICommand& command)
        : m_target(std::move(target)), m_command(command)
    {
    }
    // Locking keeps the small pointer cell alive, not the action itself. The check holds for the
    // length of the run because the target is cleared on this same thread.
    void Execute() override
    {
        // Checked on the model thread, where Disconnect and destruction clear the target.
        if (std::shared_ptr<CLoadAudioPluginAction*> target = m_target.lock(); target && *target)
            m_command.Execute();
    }

private:
    std::weak_ptr<CLoadAudioPluginAction*> m_target;
    Core::ICommand& m_command;
};

CLoadAudioPluginAction::CLoadAudioPluginAction(Core::ILock* appLock, Core::ICommand* stateChangedCommand)
    : m_noPluginString("No Plug-in"), m_appLock(appLock), m_stateChangedCommand(stateChangedCommand)
{
}

CLoadAudioPluginAction::~CLoadAudioPluginAction()
{
    m_shownMenu.reset(); // an open menu closes; its items reach this object
    m_aliveToken.reset();
    {
        // RunOnModelThread may be copying the target on another thread at this moment, so even the
        // destructor resets it under the lock.
        System::CScopedLock lock(m_editLock);
        m_postTarget.reset();
    }
    m_saveDialogAction.reset();
    ReleaseDirectoryMenu();
    m_loadObjectAction.reset();
}

// Identifiers are only stored here; no model object is touched until Connect.
void CLoadAudioPluginAction::Configure(const Containers::IConstNamedAttributes& attributes, Core::IMessageLog* factoryLog)
{
    m_pluginPropertyId = AttributeOrEmpty(attributes, "plugin_property_id");
    m_sampleRateParamId = AttributeOrEmpty(attributes, "sample_rate_param_id");
    if (m_sampleRateParamId.GetLength() == 0)
        m_sampleRateParamId = "dsp.sample_rate";
    m_maxBlockSizeParamId = AttributeOrEmpty(attributes, "max_block_size_param_id");
    if (m_maxBlockSizeParamId.GetLength() == 0)
        m_maxBlockSizeParamId = "dsp.max_block_size";
    m_pluginNameStringId = AttributeOrEmpty(attributes, "plugin_name_string_id");
    m_pluginCustomNameStringId = AttributeOrEmpty(attributes, "plugin_custom_name_string_id");
    m_pluginErrorParamId = AttributeOrEmpty(attributes, "plugin_error_param_id");
    m_pluginBypassParamId = AttributeOrEmpty(attributes, "plugin_bypass_param_id");
    m_pluginShowEditorParamId = AttributeOrEmpty(attributes, "plugin_show_editor_param_id");
    m_pluginEditorHPositionParamId = AttributeOrEmpty(attributes, "plugin_editor_h_position_param_id");
    m_pluginEditorVPositionParamId = AttributeOrEmpty(attributes, "plugin_editor_v_position_param_id");
    m_pluginLoadedParamId = AttributeOrEmpty(attributes, "plugin_loaded_param_id");
    m_trackPluginUndoParamId = AttributeOrEmpty(attributes, "track_plugin_undo_param_id");
    m_alwaysOnTopParamId = AttributeOrEmpty(attributes, "always_on_top_param_id");
    m_vstPathStringId = AttributeOrEmpty(attributes, "vst_path_string_id");
    m_messageStringId = AttributeOrEmpty(attributes, "message_string_id");
    m_paramMappingPropertyId = AttributeOrEmpty(attributes, "param_mapping_property_id");
    m_midiRoutingPropertyId = AttributeOrEmpty(attributes, "midi_routing_property_id");
    m_displayPrefix = AttributeOrEmpty(attributes, "display_prefix");
    m_genericEditorSkinPath = AttributeOrEmpty(attributes, "generic_editor_skin_path");
    const char* copyPaste = attributes.GetAttribute("enable_copy_paste");
    // Copy and paste stay on unless the value is exactly "false" or "0"; a missing attribute,
    // "False" or "no" leaves them on.
    m_enableCopyPaste = !(copyPaste && (std::strcmp(copyPaste, "false") == 0 || std::strcmp(copyPaste, "0") == 0));
    // Only a missing attribute brings the default text here. A skin that gives an empty string
    // keeps it and shows no text for an empty slot.
    if (const char* noPlugin = attributes.GetAttribute("no_plugin_string"))
        m_noPluginString = noPlugin;
    else
        m_noPluginString = "No Plug-in";

    m_mappingParametersIds = SplitList(attributes, "mapping_parameters_ids");
    m_mappingParametersNamesStringsIds = SplitList(attributes, "mapping_parameters_names_strings_ids");
    m_mappingEnabledParamIds = SplitList(attributes, "mapping_enabled_param_ids");
    m_midiInputPorts = SplitList(attributes, "midi_input_ports");
    m_midiOutputPorts = SplitList(attributes, "midi_output_ports");

    // The presence of the attribute decides, not its content.
    if (!attributes.GetAttribute("load_save_object_id"))
        return;

    // Collects the prefixed attributes under their short names; the sub-actions, the menu key and
    // the menu builder all work from this one set.
    Containers::CNamedAttributes loadSave;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    const size_t prefixLength = std::strlen(kLoadSavePrefix);
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        if (name && std::strncmp(name, kLoadSavePrefix, prefixLength) == 0)
            loadSave.SetAttribute(name + prefixLength, attributes.GetAttribute(name));
    }

    m_saveDialogAction = std::make_unique<AppEngine::GUIActions::CLaunchObjectSaveDialogAction>(loadSave);
    m_saveDialogAction->SetMessageLog(factoryLog);
    m_loadObjectAction = std::make_unique<AppEngine::GUIActions::CLoadObjectAction>(loadSave);
    m_loadObjectAction->SetMessageLog(factoryLog);

    // Actions whose stripped attributes give the same key end up with the same menu item.
    const std::string key = AppEngine::CDirectoryMenuBuilder::BuildKey(loadSave);
    LoadPluginDirectoryMenus& menus = SharedDirectoryMenus();
    DirectoryMenuItem* item = nullptr;
    if (auto found = menus.find(key); found != menus.end()) {
        item = found->second;
    } else {
        // The reference the new item starts with becomes the cache's; the action's own is added
        // below, for new and found items alike.
        auto* shared = new CSharedDirectoryMenu;
        shared->builder.Configure(loadSave);
        shared->builder.SetCheckMarking(false);
        item = new Core::RefCountItem<CSharedDirectoryMenu*, Core::OwnedPtr<CSharedDirectoryMenu>>(shared);
        menus.emplace(key, item);
    }
    // Has to come before the release of the old item. When the action is configured again with the
    // same key, the count goes from 2 to 3, so ReleaseDirectoryMenu leaves the cache entry alone
    // and brings it back to 2. In the other order it would find 2 and destroy the menu about to be
    // stored.
    item->AddRef();
    ReleaseDirectoryMenu();
    m_directoryMenu = item;
    // Set after the release, which needs the old key to find the old entry and then clears it.
    m_directoryMenuKey = key.c_str();
}

void CLoadAudioPluginAction::ReleaseDirectoryMenu()
{
    // Clearing the member first makes a second call do nothing, as when the destructor runs for an
    // action that never had a menu.
    DirectoryMenuItem* item = std::exchange(m_directoryMenu, nullptr);
    if (!item)
        return;
    // This action and the cache are the last users: the menu goes with the cache's reference.
    if (item->GetRefCount() <= 2) {
        LoadPluginDirectoryMenus& menus = SharedDirectoryMenus();
        // The entry is compared as well as the key, so the cache's reference is given up only if
        // it is for this very item.
        if (auto found = menus.find(m_directoryMenuKey.GetString()); found != menus.end() && found->second == item) {
            menus.erase(found);
            item->Release();
        }
    }
    item->Release();
    m_directoryMenuKey = "";
}

// Returns the log used before, so a caller can put it back. Connect reports failed lookups to the
// log set here, so it should be set by then.
Core::IMessageLog* CLoadAudioPluginAction::SetMessageLog(Core::IMessageLog* log)
{
    if (m_saveDialogAction)
        m_saveDialogAction->SetMessageLog(log);
    if (m_loadObjectAction)
        m_loadObjectAction->SetMessageLog(log);
    return std::exchange(m_messageLog, log);
}

// A false result does not undo anything: objects that were found stay resolved and listened to
// until Disconnect.
bool CLoadAudioPluginAction::Connect(AppEngine::IAppModelConnect& model)
{
    Disconnect();
    System::IThreadInvoker* invoker = model.GetThreadInvoker();
    {
        // Done before any listener is installed, because plug-in notifications from other threads
        // may need to post from then on. Each connection gets a new target, so a command left over
        // from an earlier one finds its own target expired and cannot run in this one.
        System::CScopedLock lock(m_editLock);
        m_threadInvoker = invoker;
        m_postTarget = std::make_shared<CLoadAudioPluginAction*>(this);
    }

    // The writable interface is asked for without logging, and its absence does not make Connect
    // fail. The read-only lookup below reports a missing object and counts for the result.
    if (Runtime::IDynamicObject* object = model.GetObject(m_pluginPropertyId.GetString()))
        m_pluginProperty = static_cast<Property*>(object->GetInterface(Runtime::TGuidOf<Property>::Get()));
    m_constPluginProperty = LookupTyped<ConstProperty>(model, m_pluginPropertyId, m_messageLog);
    m_inputPropertyIndex = ReadInputPropertyIndex(m_pluginPropertyId.GetString());

    ResolveObjects(model);
    InstallListeners();

    // In both lines Connect stands before the flag, so that && cannot skip the second sub-action
    // when the first one failed.
    bool subActionsConnected = true;
    if (m_saveDialogAction)
        subActionsConnected = m_saveDialogAction->Connect(model) && subActionsConnected;
    if (m_loadObjectAction)
        subActionsConnected = m_loadObjectAction->Connect(model) && subActionsConnected;

    // The capture action gets its identifiers before its own Connect; the sample rate and block
    // size are already the defaults when the skin gave none.
    m_impulseCaptureAction.SetPluginPropertyId(m_pluginPropertyId.GetString());
    m_impulseCaptureAction.SetSampleRateParamId(m_sampleRateParamId.GetString());
    m_impulseCaptureAction.SetMaxBlockSizeParamId(m_maxBlockSizeParamId.GetString());
    const bool captureConnected = m_impulseCaptureAction.Connect(model);

    return m_constPluginProperty && m_sampleRate && m_alive && subActionsConnected && captureConnected;
}

// The slot lists are appended to, so they must be empty on entry; the Disconnect at the start of
// Connect sees to that.
void CLoadAudioPluginAction::ResolveObjects(AppEngine::IAppModelConnect& model)
{
    Core::IMessageLog* log = m_messageLog;
    m_sampleRate = LookupTyped<ConstParam>(model, m_sampleRateParamId, log);
    m_maxBlockSize = LookupTyped<ConstParam>(model, m_maxBlockSizeParamId, log);
    m_connectedInputsCount = LookupTyped<ConstParam>(model, "dsp.connected_inputs_count", log);
    m_connectedOutputsCount = LookupTyped<ConstParam>(model, "dsp.connected_outputs_count", log);
    m_inputBussesCount = LookupTyped<ConstParam>(model, "dsp.input_busses_count", log);
    m_outputBussesCount = LookupTyped<ConstParam>(model, "dsp.output_busses_count", log);
    m_alive = LookupTyped<ConstParam>(model, "alive", log);
    m_widget = LookupSkinWidget(model, log);
    // Looked up without a log, so a model without this object passes silently.
    m_globalFactory = LookupTyped<Runtime::INamedObjectsFactory>(model, "global", nullptr);

    m_pluginName = LookupIfNamed<String>(model, m_pluginNameStringId, log);
    m_pluginCustomName = LookupIfNamed<String>(model, m_pluginCustomNameStringId, log);
    m_pluginError = LookupIfNamed<Param>(model, m_pluginErrorParamId, log);
    m_pluginLoaded = LookupIfNamed<Param>(model, m_pluginLoadedParamId, log);
    m_pluginBypass = LookupIfNamed<Param>(model, m_pluginBypassParamId, log);
    m_showEditor = LookupIfNamed<Param>(model, m_pluginShowEditorParamId, log);
    m_editorHPosition = LookupIfNamed<Param>(model, m_pluginEditorHPositionParamId, log);
    m_editorVPosition = LookupIfNamed<Param>(model, m_pluginEditorVPositionParamId, log);
    m_trackPluginUndo = LookupIfNamed<Param>(model, m_trackPluginUndoParamId, log);
    m_alwaysOnTop = LookupIfNamed<ConstParam>(model, m_alwaysOnTopParamId, log);
    m_vstPath = LookupIfNamed<String>(model, m_vstPathStringId, log);
    m_paramMappingProperty = LookupIfNamed<Property>(model, m_paramMappingPropertyId, log);
    m_midiRoutingProperty = LookupIfNamed<Property>(model, m_midiRoutingPropertyId, log);
    m_messageString = LookupIfNamed<String>(model, m_messageStringId, log);

    // Every entry is looked up, empty ones too, so that a gap in a list is reported.
    for (const Core::CCharString& id : m_mappingParametersIds)
        m_slotControls.push_back(LookupTyped<Param>(model, id, log));
    // Null results are kept, so position i in each slot list still belongs to entry i of its
    // attribute. Users of the lists have to expect null entries.
    for (const Core::CCharString& id : m_mappingParametersNamesStringsIds)
        m_slotNames.push_back(LookupTyped<String>(model, id, log));
    for (const Core::CCharString& id : m_mappingEnabledParamIds)
        m_slotEnabledParams.push_back(LookupTyped<Param>(model, id, log));
}

void CLoadAudioPluginAction::InstallListeners()
{
    // A listener hears only later changes, so the handler is also called once by hand for the
    // current value. The plug-in comes first because the mapping and the name below depend on
    // which plug-in is held.
    if (m_constPluginProperty) {
        m_constPluginProperty->GetValueChangedEventProvider().AddListener(m_pluginChangedCommand);
        OnPluginChanged();
    }
    if (m_paramMappingProperty) {
        m_paramMappingProperty->GetValueChangedEventProvider().AddListener(m_mappingChangedCommand);
        RebuildMappedParameters();
    }
    if (m_pluginCustomName) {
        m_pluginCustomName->GetValueChangedEventProvider().AddListener(m_nameChangedCommand);
        UpdatePluginName();
    }
    AddValueListener(m_alive, m_aliveChangedCommand);
    AddValueListener(m_trackPluginUndo, m_trackUndoChangedCommand);
    // Called even when the skin names no undo parameter, so the tracking flag is settled in either
    // case.
    OnTrackUndoChanged();
    AddValueListener(m_pluginBypass, m_bypassChangedCommand);
    AddValueListener(m_showEditor, m_showEditorChangedCommand);
    // Both coordinates share one command, so its handler cannot tell which of them changed.
    AddValueListener(m_editorHPosition, m_editorPositionChangedCommand);
    AddValueListener(m_editorVPosition, m_editorPositionChangedCommand);
    if (m_widget) {
        m_widget->GetTopLevelWindowChangedEventProvider().AddListener(m_topWindowChangedCommand);
        if (GUI::ISystemObject* system = AsSystemObject(m_widget)) {
            system->GetCreateEventProvider().AddListener(m_widgetCreatedCommand);
            system->GetDestroyEventProvider().AddListener(m_widgetDestroyedCommand);
        }
    }
}

// Needs the resolved pointers, so it has to run before Disconnect clears them. Null ones are
// skipped, which lets Disconnect run on an action that was never connected. The widget's listeners
// are removed by Disconnect itself.
void CLoadAudioPluginAction::RemoveListeners()
{
    RemoveValueListener(m_constPluginProperty, m_pluginChangedCommand);
    RemoveValueListener(m_paramMappingProperty, m_mappingChangedCommand);
    RemoveValueListener(m_pluginCustomName, m_nameChangedCommand);
    RemoveValueListener(m_trackPluginUndo, m_trackUndoChangedCommand);
    RemoveValueListener(m_pluginBypass, m_bypassChangedCommand);
    RemoveValueListener(m_showEditor, m_showEditorChangedCommand);
    RemoveValueListener(m_editorHPosition, m_editorPositionChangedCommand);
    RemoveValueListener(m_editorVPosition, m_editorPositionChangedCommand);
    RemoveValueListener(m_alive, m_aliveChangedCommand);
}

// Safe to repeat: each step tests for null or resets something already empty, and Connect relies
// on this by calling it first.
void CLoadAudioPluginAction::Disconnect()
{
    if (m_widget) {
        m_widget->GetTopLevelWindowChangedEventProvider().RemoveListener(&m_topWindowChangedCommand);
        if (GUI::ISystemObject* system = AsSystemObject(m_widget)) {
            system->GetCreateEventProvider().RemoveListener(&m_widgetCreatedCommand);
            system->GetDestroyEventProvider().RemoveListener(&m_widgetDestroyedCommand);
        }
    }
    if (m_saveDialogAction)
        m_saveDialogAction->Disconnect();
    if (m_loadObjectAction)
        m_loadObjectAction->Disconnect();
    m_impulseCaptureAction.Disconnect();
    // Listeners go before the windows and the plug-in are torn down, so changes made to model
    // values on the way do not call back into the handlers.
    RemoveListeners();
    m_nameEditDialog.reset();
    m_ioEdit.reset();
    if (m_editorWindow) {
        m_editorWindow->Destroy();
        m_editorWindow.reset();
    }
    // Runs while the resolved objects and the invoker are still set; they are cleared only
    // afterwards.
    UnloadPlugin();

    // Work posted before this point belongs to the objects just released: it is dropped.
    {
        // RunOnModelThread reads both members under this lock. Once they are cleared, a call from
        // another thread finds no invoker and returns without posting.
        System::CScopedLock lock(m_editLock);
        m_postTarget.reset();
        m_threadInvoker = nullptr;
    }
    // The objects belong to the model, so the pointers are only forgotten. Later calls such as
    // UpdatePluginName test them for null and do nothing.
    m_pluginProperty = nullptr;
    m_constPluginProperty = nullptr;
    m_sampleRate = nullptr;
    m_maxBlockSize = nullptr;
    m_connectedInputsCount = nullptr;
    m_connectedOutputsCount = nullptr;
    m_inputBussesCount = nullptr;
    m_outputBussesCount = nullptr;
    m_pluginName = nullptr;
    m_pluginCustomName = nullptr;
    m_pluginError = nullptr;
    m_pluginLoaded = nullptr;
    m_pluginBypass = nullptr;
    m_showEditor = nullptr;
    m_editorHPosition = nullptr;
    m_editorVPosition = nullptr;
    m_trackPluginUndo = nullptr;
    m_alwaysOnTop = nullptr;
    m_vstPath = nullptr;
    m_alive = nullptr;
    m_paramMappingProperty = nullptr;
    m_midiRoutingProperty = nullptr;
    m_messageString = nullptr;
    m_widget = nullptr;
    m_globalFactory = nullptr;
    m_slotControls.clear();
    m_slotEnabledParams.clear();
    m_slotNames.clear();
}

void CLoadAudioPluginAction::RunOnModelThread(Core::ICommand& command)
{
    System::IThreadInvoker* invoker = nullptr;
    std::weak_ptr<CLoadAudioPluginAction*> target;
    {
        // Only the copies are made under the lock. The command runs or is posted after it is
        // released, so the lock is not held during the command's work.
        System::CScopedLock lock(m_editLock);
        invoker = m_threadInvoker;
        target = m_postTarget;
    }
    // Not connected: the command is dropped without notice.
    if (!invoker)
        return;
    // On the model thread the command has finished when this returns; from any other thread it
    // runs later, wrapped so that a Disconnect in between cancels it. A posted command must stay
    // valid until it has run or the action has disconnected.
    if (invoker->IsCurrentThread())
        command.Execute();
    else
        invoker->InvokeAsync(new CPostedCommand(std::move(target), command), true);
}

// No reference is added for the caller, so the pointer is good only as long as the action keeps
// its holder.
Plugin::IAudioPlugin* CLoadAudioPluginAction::GetLoadedPlugin() const
{
    return m_pluginHolder ? m_pluginHolder->Get() : nullptr;
}

void CLoadAudioPluginAction::UpdatePluginName()
{
    if (!m_pluginName)
        return;
    const char* customName = m_pluginCustomName ? m_pluginCustomName->GetValue() : nullptr;
    // A null and an empty custom name both count as none.
    const bool hasCustomName = customName && *customName;
    if (Plugin::IAudioPlugin* plugin = GetLoadedPlugin()) {
        Core::CCharString shown = hasCustomName ? Core::CCharString(customName)
                                                : Core::CCharString(plugin->GetProductInfo().GetName());
        // With the custom name "Lead" and the product name "Synth", the name string shows "Lead"
        // and the window prefix is the display prefix followed by "Lead / ". Without a custom name
        // the string shows "Synth" and the prefix is the display prefix alone.
        Core::CCharString prefix = m_displayPrefix;
        if (hasCustomName) {
            prefix.Append(customName);
            prefix.Append(" / ");
        }
        m_pluginName->SetValue(shown.GetString());
        if (m_editorWindow)
            m_editorWindow->SetTitlePrefix(prefix.GetString());
        return;
    }
    // With no plug-in loaded, a value in the property means one was chosen but is not there;
    // without a value the slot is simply empty.
    m_pluginName->SetValue(GetPluginPropertyValue() ? "Plug-In Missing!" : m_noPluginString.GetString());
}

void CLoadAudioPluginAction::CenterEditor()
{
    // Opens the editor if needed. This may still leave no window, hence the second test before it
    // is used.
    if (!m_editorWindow || !m_editorWindow->IsCreated())
        SetEditorShown(true, true);
    if (!m_editorWindow)
        return;
    GUI::CenterWindow(*m_editorWindow);
    if (m_alwaysOnTop && m_alwaysOnTop->GetValue() != 0)
        m_editorWindow->SetTopMost();
    else
        m_editorWindow->BringToFront();
}

// The caller keeps currentPage between calls and must set it to null before filling another menu,
// or items would go on into a page of the previous one.
void CLoadAudioPluginAction::AddItemWithOverflow(GUI::IMenu& menu, DataModel::Objects::IConstAction& item, bool owned,
                                                 GUI::CMenu*& currentPage, int pageSize)
{
    // No paging: the item goes straight into the menu, and the page is cleared so that a later
    // paged call starts a new one.
    if (pageSize <= 0) {
        currentPage = nullptr;
        menu.AddActionItem(item, owned, nullptr);
        return;
    }
    // With a page size of 2 and the items A, B and C, A opens the page "A ...", B fills it, and C
    // finds it full and opens "C ...". A new page is made only when there is an item to put in it,
    // so none stays empty.
    if (currentPage && currentPage->GetItemCount() >= pageSize)
        currentPage = nullptr;
    if (!currentPage) {
        // The page is titled after its first item; a null name leaves only the dots.
        const char* name = item.GetInfo().GetName();
        std::string title(name ? name : "");
        title += " ...";
        auto* page = new GUI::CMenu(title.c_str());
        menu.AddSubMenu(*page, true);
        currentPage = page;
    }
    currentPage->AddActionItem(item, owned, nullptr);
}

} // namespace Corvel::Audio::PluginHost
