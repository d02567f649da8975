/*
 * Loads preset files into a hosted plug-in and, when path syncing is on, keeps a model string
 * equal to the plug-in's current preset path. Connect looks up the property and the string, then
 * runs the change handlers once by hand to pick up a plug-in that is already there. After that a
 * property change swaps the held plug-in and its listener, and a preset change posts a command
 * that reads the path later. Execute asks the property for its plug-in, while syncing works on the
 * held reference. Disconnect undoes the listeners and lookups.
 */
#include "audio/pluginhost/skinaction/LoadPluginPresetAction.h"

#include "audio/plugin/gui/SkinActionTypes.h"
#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "core/threads/ThreadInvoker.h"

#include <utility>

namespace Corvel::Audio::PluginHost {

namespace {

// The held form of the hosted plug-in that the property's value names, or null.
Core::IRefCountItem<Plugin::IAudioPlugin*>* PluginHandleOf(const DataModel::Objects::IConstCaptureCustomProperty* property)
{
    const IAudioPluginPropertyValue* value = property ? GetLoadedPluginValue(*property) : nullptr;
    return value ? value->GetPlugin() : nullptr;
}

AppEngine::ICustomActionFactory* MakeLoadPluginPresetActionFactory(Core::ILock*, Core::ICommand*, Plugin::IAudioPluginDefaultSettings*)
{
    return new CLoadPluginPresetActionFactory;
}

const Plugin::CSkinActionTypeRegistration kLoadPluginPresetType("PluginHost::LoadPluginPreset",
                                                                &MakeLoadPluginPresetActionFactory);

// A missing handle, an emptied one and a plug-in without a manager all come out as null, so
// callers need a single test.
Plugin::IPresetsManager* PresetsManagerOf(Core::IRefCountItem<Plugin::IAudioPlugin*>* handle)
{
    Plugin::IAudioPlugin* plugin = handle ? handle->Get() : nullptr;
    return plugin ? plugin->GetPresetsManager() : nullptr;
}

} // namespace

// Runs on the GUI thread, unless the action went first.
class CLoadPluginPresetAction::CPostedUpdate : public Core::ICommand {
public:
    // Shares the cell that holds the action's address; the destructor writes null there, so a
    // command still queued then does nothing.
    explicit CPostedUpdate(std::shared_ptr<CLoadPluginPresetAction*> action) : m_action(std::move(action)) {}
    void Execute() override
    {
        if (CLoadPluginPresetAction* action = *m_action)
            action->UpdatePath();
    }

private:
    std::shared_ptr<CLoadPluginPresetAction*> m_action;
};

CLoadPluginPresetAction::CLoadPluginPresetAction(const Containers::IConstNamedAttributes& attributes)
    : m_pluginPropertyId(AppEngine::GUIActions::AttributeText(attributes, "plugin_property_id")),
      m_presetPathStringId(AppEngine::GUIActions::AttributeText(attributes, "preset_path_string_id")),
      m_pluginChangedCommand(this, &CLoadPluginPresetAction::OnPluginChanged),
      m_currentPresetChangedCommand(this, &CLoadPluginPresetAction::OnCurrentPresetChanged),
      m_updatePathCommand(this, &CLoadPluginPresetAction::UpdatePath),
      m_self(std::make_shared<CLoadPluginPresetAction*>(this))
{
    // The match is exact: "TRUE" or "yes" leaves syncing off.
    const std::string sync = AppEngine::GUIActions::AttributeText(attributes, "sync_path");
    m_syncPath = sync == "true" || sync == "1";
}

CLoadPluginPresetAction::~CLoadPluginPresetAction()
{
    *m_self = nullptr;
    ReleaseHeldPlugin();
}

bool CLoadPluginPresetAction::Connect(AppEngine::IAppModelConnect& model)
{
    // Starting from the disconnected state lets a second Connect run without adding the listener
    // twice.
    Disconnect();
    // Stored before any listener is added, because a preset event that finds no invoker is
    // dropped.
    m_threadInvoker.store(model.GetThreadInvoker());
    using AppEngine::GetTypedObject;
    m_pluginProperty = GetTypedObject<DataModel::Objects::IConstCaptureCustomProperty>(model, m_pluginPropertyId.c_str(),
                                                                                         GetLog(), "object");
    if (m_pluginProperty)
        m_pluginProperty->GetValueChangedEventProvider().AddListener(m_pluginChangedCommand);
    m_presetPathString =
        GetTypedObject<DataModel::Objects::ICaptureString>(model, m_presetPathStringId.c_str(), GetLog(), "object");
    // The plug-in comes first: UpdatePath reads from the held reference, which OnPluginChanged
    // sets. With syncing off nothing is held and the string stays as it is.
    m_pluginChangedCommand.Execute();
    m_updatePathCommand.Execute();
    // A false result does not undo the half that was found; Disconnect does.
    return m_pluginProperty && m_presetPathString;
}

void CLoadPluginPresetAction::Disconnect()
{
    // The listener must go while the property pointer is still set. An update already queued finds
    // no held manager afterwards and ends.
    if (m_pluginProperty)
        m_pluginProperty->GetValueChangedEventProvider().RemoveListener(&m_pluginChangedCommand);
    ReleaseHeldPlugin();
    m_pluginProperty = nullptr;
    m_presetPathString = nullptr;
    m_threadInvoker.store(nullptr);
}

void CLoadPluginPresetAction::Execute()
{
    if (!m_pluginProperty || !m_presetPathString)
        return;
    const char* path = m_presetPathString->GetValue();
    if (path == nullptr || *path == '\0')
        return;
    // The manager may write the string while it loads: it reads its own copy.
    const std::string file(path);
    // Goes by the property, not the held reference, which stays empty while syncing is off.
    if (Plugin::IPresetsManager* manager = PresetsManagerOf(PluginHandleOf(m_pluginProperty)))
        manager->LoadPresetFile(file.c_str(), nullptr);
}

void CLoadPluginPresetAction::OnPluginChanged()
{
    if (!m_pluginProperty || !m_syncPath)
        return;
    Core::IRefCountItem<Plugin::IAudioPlugin*>* handle = PluginHandleOf(m_pluginProperty);
    // The same handle again means the listener is already in place; going on would remove and
    // re-add it for nothing.
    if (handle == m_heldPlugin.GetItem())
        return;
    ReleaseHeldPlugin();
    m_heldPlugin.Assign(handle);
    if (Plugin::IPresetsManager* manager = GetHeldPresetsManager())
        manager->GetPresetChangedEventProvider().AddListener(m_currentPresetChangedCommand);
}

void CLoadPluginPresetAction::OnCurrentPresetChanged()
{
    // Atomic because this may run beside Disconnect; m_syncPath needs no such care, being set in
    // the constructor only.
    System::IThreadInvoker* invoker = m_threadInvoker.load();
    if (!m_syncPath || !invoker)
        return;
    // Never run in place: the manager may call from its own thread, and the string belongs to the
    // GUI thread.
    invoker->InvokeAsync(new CPostedUpdate(m_self), true);
}

void CLoadPluginPresetAction::UpdatePath()
{
    Plugin::IPresetsManager* manager = GetHeldPresetsManager();
    if (!manager || !m_presetPathString)
        return;
    // Read when the command runs, not when the event came, so after two quick changes both updates
    // write the later path.
    const Core::CCharString path = manager->GetCurrentPresetPath();
    m_presetPathString->SetValue(path.GetString());
}

void CLoadPluginPresetAction::ReleaseHeldPlugin()
{
    // The manager is reached through the held reference, so the listener has to leave before that
    // is reset.
    if (Plugin::IPresetsManager* manager = GetHeldPresetsManager())
        manager->GetPresetChangedEventProvider().RemoveListener(&m_currentPresetChangedCommand);
    m_heldPlugin = Plugin::AudioPluginRef();
}

Plugin::IPresetsManager* CLoadPluginPresetAction::GetHeldPresetsManager() const
{
    return PresetsManagerOf(m_heldPlugin.GetItem());
}

AppEngine::ICustomAction* CLoadPluginPresetActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes) const
{
    auto* action = new CLoadPluginPresetAction(attributes);
    action->SetMessageLog(GetLog());
    return action;
}

} // namespace Corvel::Audio::PluginHost
