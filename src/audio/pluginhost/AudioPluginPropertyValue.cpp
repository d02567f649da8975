/*
 * Implements the property value that stands for a hosted plug-in: it keeps the loaded instance,
 * the channel routing, the player's set-up and an optional adapter, and initialises the plug-in's
 * processor from them. Set-up and routing changes meet in ApplyAudioSettings, the one place here
 * that calls the processor's Init, and it reads the members, so callers store the new state first.
 * Plug-in and adapter sit in reference-counted holders shared with copies. The static functions at
 * the end load a value: they walk a module's factories, let the user choose when there are
 * several, and pass the result to a callback that may run after the call has returned.
 */
#include "audio/pluginhost/AudioPluginPropertyValue.h"

#include "audio/dsp/ProcessInfoUtils.h"
#include "core/desktop/Desktop.h"
#include "gui/dialogs/DropDownDialog.h"
#include "gui/widgets/Widget.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Corvel::Audio::PluginHost {

namespace {

// Compares the text, not the address, so an identifier matches wherever its characters are stored.
bool IsId(const char* interfaceId, const char* id)
{
    return std::strcmp(interfaceId, id) == 0;
}

int ChannelsOf(const Containers::IVector<DSP::IInputInfo>& channels)
{
    return channels.GetCount();
}

int ChannelsOf(const Containers::IVector<DSP::IOutputInfo>& channels)
{
    return channels.GetCount();
}

} // namespace

AudioInitSettings MakeDefaultAudioInitSettings()
{
    AudioInitSettings settings;
    settings.sampleRate = 0.0;
    settings.maxBlockSize = 0;
    // -1 passes unchanged through the clamp in ApplyAudioSettings: with 2 channels, min(-1, 2) is
    // -1, while 0 would ask for no channels.
    settings.connectedInputsCount = -1;
    settings.connectedOutputsCount = -1;
    settings.inputBussesCount = 0;
    settings.outputBussesCount = 0;
    return settings;
}

// SetDSPState relies on this to skip needless initialisation, so a field missing here could change
// without the processor hearing of it. The rate is compared exactly, without a tolerance.
bool AreAudioInitSettingsEqual(const AudioInitSettings& a, const AudioInitSettings& b)
{
    return a.sampleRate == b.sampleRate && a.maxBlockSize == b.maxBlockSize &&
           a.connectedInputsCount == b.connectedInputsCount && a.connectedOutputsCount == b.connectedOutputsCount &&
           a.inputBussesCount == b.inputBussesCount && a.outputBussesCount == b.outputBussesCount;
}

const IAudioPluginPropertyValue* GetLoadedPluginValue(const DataModel::Objects::IConstCaptureCustomProperty& property)
{
    // The property's own value is completed in place: loading is no change of the user's.
    auto& held = const_cast<DataModel::Objects::IDynamicPropertyValue&>(property.GetValue());
    auto* value = static_cast<IAudioPluginPropertyValue*>(held.GetInterface(Guids::kIAudioPluginPropertyValue));
    if (value && value->IsLoadPending())
        value->LoadPending();
    // Borrowed from the property, so it must not be used after the property lets this value go. A
    // non-null result does not promise a plug-in: GetPlugin may still be null.
    return value;
}

CAudioPluginPropertyValue::CAudioPluginPropertyValue()
    : m_effective(MakeDefaultAudioInitSettings()), m_requested(MakeDefaultAudioInitSettings())
{
}

CAudioPluginPropertyValue::CAudioPluginPropertyValue(const CAudioPluginPropertyValue& other)
    : m_effective(other.m_effective), m_requested(other.m_requested), m_plugin(other.m_plugin), m_ioMap(other.m_ioMap),
      m_initConfig(other.m_initConfig)
{
    // The pointers were copied as they are, so each needs a reference of its own to balance the
    // Release in the destructor.
    if (m_plugin)
        m_plugin->AddRef();
    if (m_initConfig)
        m_initConfig->AddRef();
}

CAudioPluginPropertyValue::~CAudioPluginPropertyValue()
{
    if (m_plugin)
        m_plugin->Release();
    if (m_initConfig)
        m_initConfig->Release();
}

const void* CAudioPluginPropertyValue::GetInterface(const char* interfaceId) const
{
    // Casting const away lets both overloads share one list of identifiers; the lookup itself
    // changes no member.
    return const_cast<CAudioPluginPropertyValue*>(this)->GetInterface(interfaceId);
}

void* CAudioPluginPropertyValue::GetInterface(const char* interfaceId)
{
    if (interfaceId == nullptr)
        return nullptr;
    if (IsId(interfaceId, Guids::kCAudioPluginPropertyValue))
        return this;
    // The interfaces are separate bases and may lie at different addresses. The caller casts the
    // void pointer straight back to the type it asked for, so each branch must first convert to
    // exactly that type.
    if (IsId(interfaceId, Guids::kIAudioPluginPropertyValue))
        return static_cast<IAudioPluginPropertyValue*>(this);
    if (IsId(interfaceId, Plugin::kIDSPStateDependent))
        return static_cast<Plugin::IDSPStateDependent*>(this);
    if (IsId(interfaceId, Plugin::kIPluginModelDependent))
        return static_cast<Plugin::IPluginModelDependent*>(this);
    if (IsId(interfaceId, Plugin::kIDefaultValueDependent))
        return static_cast<Plugin::IDefaultValueDependent*>(this);
    // With no plug-in loaded this falls through to the null at the end, so asking for this
    // interface also tells whether a plug-in is there.
    if (IsId(interfaceId, Guids::kIAudioPlugin))
        if (Plugin::IAudioPlugin* plugin = GetPluginInstance())
            return plugin;
    if (IsId(interfaceId, Guids::kCProcessorIOMap))
        return &m_ioMap;
    return nullptr;
}

bool CAudioPluginPropertyValue::IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const
{
    // Asking for the class identifier makes the cast valid: it yields a pointer to this very
    // class, or null for another kind of value. Settings and adapter take no part in the
    // comparison.
    const auto* value = static_cast<const CAudioPluginPropertyValue*>(other.GetInterface(Guids::kCAudioPluginPropertyValue));
    if (value == nullptr)
        return false;
    // Another instance of the same plug-in is another plug-in: storing it is a change.
    return GetPluginInstance() == value->GetPluginInstance() && m_ioMap == value->m_ioMap;
}

// Changes no member, so SetDSPState can compare the outcome with the stored settings before it
// decides to store anything.
AudioInitSettings CAudioPluginPropertyValue::ComputeEffectiveSettings(const AudioInitSettings& requested) const
{
    Plugin::IAudioPlugin* plugin = GetPluginInstance();
    IAudioInitConfig* adapter = m_initConfig ? m_initConfig->Get() : nullptr;
    if (plugin == nullptr || adapter == nullptr)
        return requested;
    return adapter->GetInitConfig(plugin->GetAudioProcessor().GetProcessInfo(), requested);
}

void CAudioPluginPropertyValue::SetDSPState(const AudioInitSettings& state)
{
    const AudioInitSettings effective = ComputeEffectiveSettings(state);
    // Both pairs count: after SetDefaultValue or SetInitConfig the same request can give another
    // effective set-up, and the plug-in must then be initialised again. Without an adapter a newly
    // installed plug-in makes no difference here, so whoever installs one has to call
    // ApplyAudioSettings.
    if (AreAudioInitSettingsEqual(state, m_requested) && AreAudioInitSettingsEqual(effective, m_effective))
        return;
    m_requested = state;
    m_effective = effective;
    ApplyAudioSettings(false);
}

void CAudioPluginPropertyValue::SetDefaultValue(const DataModel::Objects::IDynamicPropertyValue* value)
{
    const auto* source =
        value ? static_cast<const CAudioPluginPropertyValue*>(value->GetInterface(Guids::kCAudioPluginPropertyValue))
              : nullptr;
    // A value passed as its own default is treated like a default without an adapter.
    AudioInitConfigItem* shared = source && source != this ? source->m_initConfig : nullptr;
    // The same holder is already counted once for this value; another AddRef would never be
    // released.
    if (shared == m_initConfig)
        return;
    if (shared)
        shared->AddRef();
    if (m_initConfig)
        m_initConfig->Release();
    m_initConfig = shared;
}

void CAudioPluginPropertyValue::SetInitConfig(IAudioInitConfig* adapter)
{
    if (m_initConfig)
        m_initConfig->Release();
    // Makes a new holder instead of changing the shared one, so copies made earlier keep the
    // former adapter.
    m_initConfig = adapter ? new AudioInitConfigItem(adapter) : nullptr;
}

void CAudioPluginPropertyValue::SetIOMap(const DSP::CProcessorIOMap& map)
{
    if (map == m_ioMap)
        return;
    // Stored first, because ApplyAudioSettings reads the routing from the member. Passing false
    // means a new routing does not ask the processor for its default properties.
    m_ioMap = map;
    ApplyAudioSettings(false);
}

void CAudioPluginPropertyValue::SetPluginInstance(Plugin::IAudioPlugin* plugin)
{
    if (m_plugin)
        m_plugin->Release();
    // Copies made earlier still point to the former holder and keep their plug-in; only this value
    // changes over.
    m_plugin = plugin ? new Plugin::AudioPluginItem(plugin) : nullptr;
}

void CAudioPluginPropertyValue::ApplyAudioSettings(bool resetToDefaults)
{
    Plugin::IAudioPlugin* plugin = GetPluginInstance();
    if (plugin == nullptr)
        return;
    AudioInitSettings working = m_requested;
    if (m_initConfig) {
        // Computed afresh, since the adapter or the plug-in may have been replaced since
        // m_effective was stored.
        m_effective = ComputeEffectiveSettings(m_requested);
        working = m_effective;
    }

    int inputs = working.connectedInputsCount;
    int outputs = working.connectedOutputsCount;
    // A mapped routing overrides the player's counts side by side; a negative count leaves that
    // side alone. With 6 inputs and 2 outputs from the player, a routing of 1 and -1 gives 1 and
    // 2. Unmapped, a processor with 2 inputs cuts the 6 down to 2.
    if (m_ioMap.IsMapped()) {
        if (m_ioMap.GetInputsCount() >= 0)
            inputs = m_ioMap.GetInputsCount();
        if (m_ioMap.GetOutputsCount() >= 0)
            outputs = m_ioMap.GetOutputsCount();
    }
    Plugin::IAudioProcessor& processor = plugin->GetAudioProcessor();
    const DSP::IProcessInfo& info = processor.GetProcessInfo();
    // -1 stays -1: the processor takes it as every channel it has.
    inputs = std::min(inputs, ChannelsOf(info.GetInputs()));
    outputs = std::min(outputs, ChannelsOf(info.GetOutputs()));

    DSP::FilterInitSettings request;
    request.applyDefaultProperties = resetToDefaults;
    request.maxBlockSize = working.maxBlockSize;
    request.variationsCapacity = 2;
    // The search gets the same clamped counts as the request below, so the configuration and the
    // channel counts agree. The bus counts go in as the set-up gives them.
    request.ioConfigurationIndex =
        DSP::ProcessInfoUtils::FindIOConfiguration(info, inputs, outputs, working.inputBussesCount, working.outputBussesCount);
    request.inputChannelsCount = inputs;
    request.outputChannelsCount = outputs;
    processor.Init(working.sampleRate, request);
}

Core::CCharString CAudioPluginPropertyValue::MakeLoadErrorText(const char* pluginName, const char* formatName)
{
    Core::CCharString text("Could not load \"");
    // A null name leaves empty quotes in the message; a null format simply leaves its word out.
    text.Append(pluginName ? pluginName : "");
    text.Append("\"\n\nPlease check that this is a compatible 64-bit ");
    text.Append(formatName ? formatName : "");
    text.Append(" plug-in.");
    return text;
}

void CAudioPluginPropertyValue::ShowLoadError(GUI::IWidget* widget, const char* pluginName, const char* formatName)
{
    void* owner = widget ? widget->GetParentWindowHandle() : System::GetDialogParentWindow();
    System::ShowErrorMessage(owner, MakeLoadErrorText(pluginName, formatName).GetString(), "Error Loading the Plug-In");
}

bool CAudioPluginPropertyValue::SelectShellPlugin(GUI::IWidget* widget, IAudioPluginPropertyValueFactoryIterator& plugins,
                                                  const char* formatName, ShellChoice chosen)
{
    // Shared, because the dialog's answer needs the list after this function has returned, and
    // because std::function must be copyable, which a captured vector of unique_ptr is not.
    auto factories = std::make_shared<std::vector<std::unique_ptr<IAudioPluginPropertyValueFactory>>>();
    // Clones are kept because the iterator is moved on and ended before the choice is made. Null
    // entries and failed clones are skipped.
    for (plugins.First(); !plugins.IsDone(); plugins.Next())
        if (const IAudioPluginPropertyValueFactory* factory = plugins.GetValue())
            if (IAudioPluginPropertyValueFactory* copy = factory->Clone())
                factories->emplace_back(copy);
    // The walk's own hold on the module goes before a chosen plug-in takes its own.
    plugins.MoveToEnd();
    if (factories->empty())
        return false;
    if (factories->size() == 1) {
        chosen(std::move(factories->front()));
        return true;
    }

    auto dialog = std::make_unique<GUI::Dialogs::CDropDownDialog>();
    Core::CCharString title(formatName ? formatName : "");
    title.Append(" Plug-In Shell - Select");
    dialog->SetTitle(title.GetString());
    dialog->SetLabelText("Please select the plug-in to insert:");
    // Items go in the order of the list, so the index the dialog returns is also the index of the
    // factory. A factory without a name gets an empty entry, since leaving it out would shift
    // those after it.
    for (const auto& factory : *factories)
        dialog->AddItem(factory->GetName() ? factory->GetName() : "");
    const bool created = widget ? dialog->CreateInWidget(*widget) : dialog->Create(System::GetDialogParentWindow());
    // The dialog answers from the thread's queue once it closed, and goes there; nothing waits.
    GUI::Dialogs::CDropDownDialog* shown = dialog.get();
    const auto answer = [shown, factories, chosen](bool accepted, int index) {
        // Takes over the dialog released below and deletes it when the answer ends, after chosen
        // has run.
        const std::unique_ptr<GUI::Dialogs::CDropDownDialog> closed(shown);
        // With 3 factories only 0 to 2 are accepted; an index of -1 gives null even when the
        // dialog was accepted.
        const bool valid = accepted && index >= 0 && index < static_cast<int>(factories->size());
        chosen(valid ? std::move((*factories)[static_cast<std::size_t>(index)]) : nullptr);
    };
    // On failure the unique_ptr still owns the dialog and deletes it on return. The result is true
    // because chosen has been called.
    if (!created || !dialog->ShowModal(answer)) {
        chosen(nullptr);
        return true;
    }
    dialog.release();
    return true;
}

void CAudioPluginPropertyValue::LoadChosenPlugin(IAudioPluginPropertyValueFactoryIterator& plugins, const std::string& pluginName,
                                                 const char* formatName,
                                                 std::function<void(DataModel::Objects::IDynamicPropertyValue*)> loaded)
{
    // Copied to a string, because the lambda may run after this call, when the caller's pointer
    // may no longer be valid.
    const std::string format = formatName ? formatName : "";
    const auto make = [pluginName, format, loaded](std::unique_ptr<IAudioPluginPropertyValueFactory> chosen) {
        // No choice was made, so no error box appears; loaded is still told.
        if (!chosen) {
            loaded(nullptr);
            return;
        }
        IAudioPluginPropertyValue* value = chosen->CreatePropertyValue();
        // The factory is let go before an error box opens or loaded runs.
        chosen.reset();
        if (!value)
            ShowLoadError(nullptr, pluginName.c_str(), format.c_str());
        loaded(value);
    };
    const bool any = SelectShellPlugin(nullptr, plugins, formatName, make);
    // The lambda never ran in this case, so the error and the null are delivered here instead.
    if (!any) {
        ShowLoadError(nullptr, pluginName.c_str(), formatName);
        loaded(nullptr);
    }
}

DataModel::Objects::IDynamicPropertyValue* CAudioPluginPropertyValue::LoadNow(DataModel::Objects::IDynamicPropertyValueLoader& loader,
                                                                            const char* path)
{
    DataModel::Objects::IDynamicPropertyValue* direct = nullptr;
    // A later value finds this call over: it is dropped, and direct is not touched.
    DataModel::Objects::LoadValueThen(loader, path, [&direct](DataModel::Objects::IDynamicPropertyValue* value, bool later) {
        // Owned from the start, so a value that comes too late is deleted on return.
        std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> owned(value);
        if (later)
            return false;
        // Ownership passes through direct to the caller of LoadNow.
        direct = owned.release();
        return direct != nullptr;
    });
    return direct;
}

} // namespace Corvel::Audio::PluginHost
