// The state-chunk part of the plug-in internals.

#include "audio/plugin/presets/PluginStateChunk.h"

#include "audio/plugin/presets/InputSerializers.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/EmptyDataObject.h"

#include <cstring>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

// Writes the plug-in state as named entries of one stream and restores it from them. The stream's
// context decides how much takes part: a "Preset" state leaves out the current-preset entries, and
// an "Init" state has them written but not read back. Read first puts the steps, GUI, model and
// inputs into a restoring phase, applies the entries, and then ends that phase for each of them.
// An entry missing from a full stream generally resets its part to defaults, while an incremental
// stream changes only what it contains.
enum class EContext { kNone, kPreset, kInit, kOther };

// The names have to match the contexts used when presets are loaded and saved. A missing context
// and an unknown name get separate values, but Write and Read treat both as a full state.
EContext GetContextKind(const Containers::IConstNamedAttributes* context)
{
    const char* name = context ? context->GetAttribute(kContextKey) : nullptr;
    if (!name)
        return EContext::kNone;
    if (std::strcmp(name, "Preset") == 0)
        return EContext::kPreset;
    if (std::strcmp(name, "Init") == 0)
        return EContext::kInit;
    return EContext::kOther;
}

// Calls f for the parameters and all input objects. The flag puts the parameters at the front or
// the back, so that a begin pass with true and an end pass with false enclose the objects'
// captures within those of the parameters.
template <class F>
void ForEachCapture(IInputParams* params, CPluginIOObjects& objects, bool paramsFirst, F&& f)
{
    CInputStringObjectFactories& strings = objects.GetInputStrings();
    CInputCurveFactories& curves = objects.GetInputCurves();
    CInputSurfaceFactories& surfaces = objects.GetInputSurfaces();
    CInputCustomPropertyFactories& customProperties = objects.GetInputCustomProperties();
    auto eachParam = [&] {
        // Both the list and single items may be null, and both are skipped.
        for (int i = 0; params && i < params->GetCount(); ++i)
            if (ICaptureParam* param = params->GetItem(i))
                f(static_cast<Core::ICapture&>(*param));
    };
    if (paramsFirst)
        eachParam();
    for (int i = 0; i < strings.GetCount(); ++i)
        f(static_cast<Core::ICapture&>(*strings.GetElement(i)));
    for (int i = 0; i < curves.GetCount(); ++i)
        f(static_cast<Core::ICapture&>(*curves.GetElement(i)));
    for (int i = 0; i < surfaces.GetCount(); ++i)
        f(static_cast<Core::ICapture&>(*surfaces.GetElement(i)));
    for (int i = 0; i < customProperties.GetCount(); ++i)
        f(static_cast<Core::ICapture&>(*customProperties.GetElement(i)));
    if (!paramsFirst)
        eachParam();
}

// Suits values that can be set directly from their descriptor. Custom properties go through
// ReinitInputCustomProperties instead, as their values must be connected first.
template <class Factories>
void ResetToDescriptorDefaults(Factories& factories)
{
    for (int i = 0; i < factories.GetCount(); ++i) {
        auto* element = factories.GetElement(i);
        element->SetValue(element->GetInfo().GetDefaultValue());
    }
}

// Initialises custom property values the state reader creates.
class CCustomPropertyReadCallback
    : public TIInputObjectPostCreateCallback<IDynamicPropertyValue, IConstCustomPropertyInfo> {
public:
    using InitFunction = void (*)(void* owner, IDynamicPropertyValue& value, const IConstCustomPropertyInfo* info);
    // Takes a plain function pointer and an untyped owner, so a lambda passed here must not
    // capture anything and gets its object through the owner argument.
    CCustomPropertyReadCallback(void* owner, InitFunction init) : m_owner(owner), m_init(init) {}
    // Only remembers the descriptor. Execute passes on the one connected last, or null if there
    // was none.
    void Connect(const IConstCustomPropertyInfo* info) override { m_info = info; }
    void Execute(IDynamicPropertyValue* value) override
    {
        if (value)
            m_init(m_owner, *value, m_info);
    }

private:
    void* m_owner;
    InitFunction m_init;
    const IConstCustomPropertyInfo* m_info = nullptr;
};

} // namespace

// The GUI may be null and is checked before each use. The host's parameters and the connect
// command are not known here and come through SetHostConnections.
CPluginStateChunk::CPluginStateChunk(CPluginPresets& presets, CPluginMIDIControl& midi, CPluginIOObjects& objects,
                                     CPluginBlockSteps& steps, CAudioPluginModel& model, IPluginGUI* pluginGUI,
                                     const CPluginOptions& options, const char* pluginFormat)
    : m_presets(presets)
    , m_midi(midi)
    , m_io(objects)
    , m_steps(steps)
    , m_model(model)
    , m_pluginGUI(pluginGUI)
    , m_options(options)
    , m_pluginFormat(pluginFormat)
{
}

// Either pointer may be null: without parameters their entry and captures are skipped, and without
// a command a restored DSP state is not announced.
void CPluginStateChunk::SetHostConnections(IInputParams* inputParams, Core::ICommand* connectNotifyTarget)
{
    m_inputParams = inputParams;
    m_connectNotifyTarget = connectNotifyTarget;
}

// Shared by values the reader creates and by cloned defaults, so both are connected to the same
// model and to a DSP state in the same way.
void CPluginStateChunk::InitCustomPropertyValue(IDynamicPropertyValue& value, const IConstCustomPropertyInfo* info,
                                                const CDSPStateInfo* state)
{
    ConnectDynamicObject(value, info, &m_model, state);
}

bool CPluginStateChunk::Write(Serialization::IWriteDataStream& stream)
{
    DSP::IFilter* filter = m_steps.GetFilter();
    bool ok = stream.WriteInt("version", kStateVersion);
    const EContext context = GetContextKind(stream.GetContext());

    // A preset file does not record its own name and path, because LoadPresetFile sets them from
    // the file it opens.
    if (context != EContext::kPreset)
        ok = m_presets.WriteCurrentPreset(stream) && ok;

    // The call stands before "&& ok" here and below, so one failed entry does not keep the later
    // ones from being written, while the result still reports the failure.
    ok = m_midi.WriteSettings(stream, context != EContext::kPreset) && ok;

    // Empty groups write no entry at all. Read makes the same count checks, so it does not look
    // for them either.
    if (m_inputParams && m_inputParams->GetCount() > 0) {
        CInputParamsSerializer params(m_inputParams);
        ok = stream.WriteObject("inputParams", params) && ok;
    }
    if (m_io.GetInputStrings().GetCount() > 0) {
        CInputStringsSerializer strings(&m_io.GetInputStrings());
        ok = stream.WriteObject("inputStrings", strings) && ok;
    }
    if (m_io.GetInputCurves().GetCount() > 0) {
        TInputObjectsSerializer<Math::IFunction, IConstCurveInfo, CCurveInfo> curves(&m_io.GetInputCurves());
        ok = stream.WriteObject("inputCurves", curves) && ok;
    }
    if (m_io.GetInputSurfaces().GetCount() > 0) {
        TInputObjectsSerializer<Math::IBinaryFunction, IConstSurfaceInfo, CSurfaceInfo> surfaces(&m_io.GetInputSurfaces());
        ok = stream.WriteObject("inputSurfaces", surfaces) && ok;
    }
    if (m_io.GetInputCustomProperties().GetCount() > 0) {
        TInputObjectsSerializer<IDynamicPropertyValue, IConstCustomPropertyInfo, CCustomPropertyInfo> properties(
            &m_io.GetInputCustomProperties());
        ok = stream.WriteObject("inputCustomProperties", properties) && ok;
    }
    if (Serialization::ISerializable* dspState = filter ? filter->GetInternalDSPState() : nullptr;
        dspState && m_steps.HasInternalDSPState()) {
        // The DSP state lock covers this entry alone and is released before the model and the GUI
        // are written.
        System::CScopedLock lock(m_steps.GetDSPStateLock());
        ok = stream.WriteObject("internalDSPState", *dspState) && ok;
    }
    ok = stream.WriteObject("model", m_model) && ok;
    if (m_pluginGUI)
        ok = stream.WriteObject("GUI", *m_pluginGUI) && ok;
    return ok;
}

// Restores what the stream holds and returns true even if entries are missing. Nothing returns
// early between the opening and closing calls, and a new exit in between would leave the model
// disabled and the captures open.
bool CPluginStateChunk::Read(const Serialization::IReadDataStream& stream)
{
    m_steps.BeginStateRestore();
    m_midi.ResetOutputCCValues();
    if (m_pluginGUI)
        m_pluginGUI->BeginStateRestore();
    m_model.SetEnabled(false);

    int version = 0;
    // A stream without a version counts as 0, older than both version checks below.
    if (!stream.ReadInt("version", version))
        version = 0;
    const bool incremental = stream.IsIncremental();
    const EContext context = GetContextKind(stream.GetContext());
    ForEachCapture(m_inputParams, m_io, true, [](Core::ICapture& capture) { capture.BeginCapture(); });

    // When a preset file is loaded, LoadPresetFile has already set the current path and index.
    // Reading these entries for "Preset" or "Init" would replace them with whatever was stored in
    // the file.
    if (context != EContext::kPreset && context != EContext::kInit)
        m_presets.ReadCurrentPreset(stream, m_options.defaultPresetMode);

    // Stands in for missing entries. It carries the stream's own context, so a reader fed from it
    // sees the same conditions as with real data.
    const Serialization::CEmptyDataObject empty(stream.GetContext(), incremental);
    bool dspStateRead = false;
    {
        // Blocks skip their input update while restoringState is set. The input objects lock is
        // not held here: a setter takes an object's own lock before the shared one, so holding
        // the shared one around the setters could deadlock with a setter on another thread.
        m_midi.ReadSettings(stream, context != EContext::kPreset, std::strcmp(m_pluginFormat, "SelfBuiltin") != 0);

        // Without the reset, values of the previous state would survive the loading of a full
        // state that lacks the entry. An incremental stream leaves them as they are on purpose.
        auto readOrReset = [&](const char* name, Serialization::IDeSerialize& reader) {
            if (!stream.ReadObject(name, reader) && !incremental)
                reader.DeSerializeFrom(empty);
        };
        if (m_inputParams && m_inputParams->GetCount() > 0) {
            CInputParamsSerializer params(m_inputParams);
            readOrReset("inputParams", params);
        }
        // Captures nothing, so it converts to the function pointer the callback expects, and the
        // chunk arrives as the owner. The DSP state is filled again for each created value.
        CCustomPropertyReadCallback callback(this, [](void* owner, IDynamicPropertyValue& value,
                                                      const IConstCustomPropertyInfo* info) {
            auto* self = static_cast<CPluginStateChunk*>(owner);
            CDSPStateInfo state;
            self->m_steps.FillDSPState(state);
            self->InitCustomPropertyValue(value, info, &state);
        });
        // Full states below version 3 get default input objects instead. Incremental streams are
        // exempt, since that reset would overwrite values they do not mention.
        if (version >= 3 || incremental) {
            if (m_io.GetInputStrings().GetCount() > 0) {
                CInputStringsDeSerializer strings(&m_io.GetInputStrings());
                readOrReset("inputStrings", strings);
            }
            if (m_io.GetInputCurves().GetCount() > 0) {
                TInputObjectsDeSerializer<Math::IFunction, IConstCurveInfo, CCurveInfo> curves(&m_io.GetInputCurves());
                readOrReset("inputCurves", curves);
            }
            if (m_io.GetInputSurfaces().GetCount() > 0) {
                TInputObjectsDeSerializer<Math::IBinaryFunction, IConstSurfaceInfo, CSurfaceInfo> surfaces(&m_io.GetInputSurfaces());
                readOrReset("inputSurfaces", surfaces);
            }
            if (m_io.GetInputCustomProperties().GetCount() > 0) {
                TInputObjectsDeSerializer<IDynamicPropertyValue, IConstCustomPropertyInfo, CCustomPropertyInfo> properties(
                    &m_io.GetInputCustomProperties(), &callback);
                readOrReset("inputCustomProperties", properties);
            }
        } else {
            ResetInputObjectsToDefaults();
        }
        DSP::IFilter* filter = m_steps.GetFilter();
        Serialization::ISerializable* dspState = filter ? filter->GetInternalDSPState() : nullptr;
        // A full version 3 state restores the input objects but not the DSP state. The DSP state
        // is then left as it is, not reset, and the flag stays false.
        if (dspState && m_steps.HasInternalDSPState() && (version >= 4 || incremental)) {
            System::CScopedLock dspLock(m_steps.GetDSPStateLock());
            dspStateRead = stream.ReadObject("internalDSPState", *dspState);
        }
    }

    // Read after the inputs and the DSP state, while the model is still disabled.
    if (!stream.ReadObject("model", m_model) && !incremental)
        m_model.DeSerializeFrom(empty);
    if (m_pluginGUI && !stream.ReadObject("GUI", *m_pluginGUI) && !incremental)
        m_pluginGUI->DeSerializeFrom(empty);

    m_model.SetEnabled(true);
    if (m_pluginGUI)
        m_pluginGUI->EndStateRestore();
    // Passes false so that the parameters, whose captures were opened first, are closed last.
    ForEachCapture(m_inputParams, m_io, false, [](Core::ICapture& capture) { capture.EndCapture(); });
    // Runs only if the DSP state was really replaced, and before EndStateRestore, so the steps are
    // still in their restoring phase.
    if (dspStateRead && m_connectNotifyTarget)
        m_connectNotifyTarget->Execute();
    // The steps entered the restoring phase first and leave it last, after all the other parts are
    // finished.
    m_steps.EndStateRestore();
    return true;
}

// Gives each custom property a fresh, connected copy of its descriptor's default. The DSP state is
// filled once, as it serves for the whole loop.
void CPluginStateChunk::ReinitInputCustomProperties()
{
    CDSPStateInfo state;
    m_steps.FillDSPState(state);
    for (int i = 0; i < m_io.GetInputCustomProperties().GetCount(); ++i) {
        auto* property = m_io.GetInputCustomProperties().GetElement(i);
        const IConstCustomPropertyInfo& info = property->GetInfo();
        // The default belongs to the descriptor, so a clone is used. A value that cannot be cloned
        // leaves the property as it was.
        IDynamicPropertyValue* value = info.GetDefaultValue().Clone();
        if (!value)
            continue;
        // The clone is connected before the property gets it, so the property never holds an
        // unconnected value. AdoptValue takes the clone over, and nothing here deletes it.
        InitCustomPropertyValue(*value, &info, &state);
        property->AdoptValue(value);
    }
}

// Resets parameters and input objects. Read uses only the second half for old states, because the
// parameters have an entry of their own there.
void CPluginStateChunk::ResetToDefaults()
{
    for (int i = 0; m_inputParams && i < m_inputParams->GetCount(); ++i)
        if (ICaptureParam* param = m_inputParams->GetItem(i))
            param->SetValue(param->GetInfo().GetDefaultValue());
    ResetInputObjectsToDefaults();
}

void CPluginStateChunk::ResetInputObjectsToDefaults()
{
    ResetToDescriptorDefaults(m_io.GetInputStrings());
    ResetToDescriptorDefaults(m_io.GetInputCurves());
    ResetToDescriptorDefaults(m_io.GetInputSurfaces());
    ReinitInputCustomProperties();
}

} // namespace Corvel::Audio::Plugin
