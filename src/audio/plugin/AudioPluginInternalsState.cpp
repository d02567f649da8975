// The plug-in state chunk: what the host stores, what a preset file holds ("Preset" context),
// the user's default preset ("Init") and each undo step ("Undo"), and the reset of the inputs to
// their defaults.

#include "audio/plugin/AudioPluginInternals.h"

#include "audio/plugin/InputSerializers.h"
#include "core/FilePath.h"
#include "core/FileSystem.h"
#include "core/NamedAttributes.h"
#include "math/VectorSerializers.h"
#include "serialization/EmptyDataObject.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

// The folder inside the factory presets folder where presets named by older chunks are looked for.
constexpr char kFactoryPresetsSubFolder[] = "Factory Presets";

// Undo steps fall under kOther. The code below tests only for kPreset and kInit, so a chunk
// without a context and one with an unknown context are both handled as full state.
enum class EContext { kNone, kPreset, kInit, kOther };

EContext GetContextKind(const Containers::IConstNamedAttributes* context)
{
    // A null context and a context without the attribute end the same way, as kNone.
    const char* name = context ? context->GetAttribute(kContextKey) : nullptr;
    if (!name)
        return EContext::kNone;
    if (std::strcmp(name, "Preset") == 0)
        return EContext::kPreset;
    if (std::strcmp(name, "Init") == 0)
        return EContext::kInit;
    return EContext::kOther;
}

// A relative path whose first component climbs out of its root.
bool LeavesItsRoot(const System::CFilePath& normalized)
{
    // The test looks only at the start of the text, so the path must already be normalised. "../a"
    // and ".." match, while a folder named "..a" does not, because its third character is not a
    // slash.
    const char* text = normalized.GetString();
    return std::strcmp(text, "..") == 0 || std::strncmp(text, "../", 3) == 0;
}

void ResetTrigger(IMIDIActionTriggerSetting& trigger)
{
    // The reset values come from a default-constructed setting, so they follow that class's own
    // defaults and are not repeated here.
    const CMIDIActionTriggerSetting defaults;
    trigger.SetMIDIEnabled(defaults.IsMIDIEnabled());
    trigger.SetType(defaults.GetType());
    trigger.SetChannel(defaults.GetChannel());
    trigger.SetControlNumber(defaults.GetControlNumber());
}

// Both bounds are inclusive: -1 and 16 are accepted from a chunk, -2 and 17 are refused.
constexpr int kMinProgramChangeChannel = -1;
constexpr int kMaxProgramChangeChannel = 16;

// Calls f on each input object, with the parameters either first or last. DeSerializeFrom begins
// captures with the parameters first and ends them with the parameters last, so the parameter
// captures enclose those of the other inputs. Null parameters and a null params pointer are
// skipped.
template <class F>
void ForEachCapture(IInputParams* params, CInputStringObjectFactories& strings, CInputCurveFactories& curves,
                    CInputSurfaceFactories& surfaces, CInputCustomPropertyFactories& customProperties, bool paramsFirst,
                    F&& f)
{
    auto eachParam = [&] {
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

// Serves strings, curves and surfaces, whose default can be set as it stands. Custom properties
// need InitCustomPropertyValue on a copy first, so they go through ReinitInputCustomProperties
// instead.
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
    // The owner is passed as an untyped pointer next to a plain function pointer, so a lambda
    // given as init cannot capture anything and must cast the owner back.
    CCustomPropertyReadCallback(void* owner, InitFunction init) : m_owner(owner), m_init(init) {}
    // Remembers the descriptor for the following Execute. Without a preceding Connect, init is
    // called with a null descriptor.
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

// Writes the parts one after another and goes on after a failed write. In each "write && ok" the
// write stands first, so an earlier failure cannot short-circuit it away. The names and the
// conditions for each part must stay in step with DeSerializeFrom.
bool CAudioPluginInternalsBase::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // Needed to reach the non-const MIDI controller and the DSP state lock from this const method.
    auto* self = const_cast<CAudioPluginInternalsBase*>(this);
    bool ok = stream.WriteInt("version", kStateVersion);
    const EContext context = GetContextKind(stream.GetContext());

    // The name and path of the current preset belong to the session, not to the sound, so a preset
    // file carries neither. DeSerializeFrom skips them in that context as well.
    if (context != EContext::kPreset) {
        System::CScopedLock lock(m_presetsLock);
        ok = stream.WriteString("progName", m_currentPresetName.GetString()) && ok;
        Core::CCharString relative(m_currentPresetPath);
        // Shortens the copy, not the member, and returns the index of the root it is relative to.
        // ResolvePresetPath reads that index back as 0 for the factory folder and 1 for the user
        // folder, so the chunk can be resolved where those folders lie elsewhere.
        const int root = MakePresetPathRelative(relative);
        System::CFilePath path(relative);
        // Forward slashes keep the stored text the same on each platform, and LeavesItsRoot looks
        // for "../" in that form.
        path.ToForwardSlashes();
        stream.WriteString("currentPresetFilePath", path.GetString());
        stream.WriteInt("currentPresetFileRoot", root);
    }

    CMIDIController& midi = self->m_midiController;
    const bool inputDefault = m_useDefaultMIDIInput.GetValue();
    ok = stream.WriteBool("MIDIInputDefault", inputDefault) && ok;
    // While the default mapping is in use only the flag is stored. On reading, the mapping is then
    // taken from the default settings of that moment, which may have changed since the chunk was
    // written.
    if (!inputDefault) {
        Serialization::TVectorSerializer settings(&midi.GetInputSettingsCollection().GetStorage(), kStateCCSettingItemName);
        ok = stream.WriteObject("MIDIInputSettings", settings) && ok;
    }
    const bool outputDefault = m_useDefaultMIDIOutput.GetValue();
    ok = stream.WriteBool("MIDIOutputDefault", outputDefault) && ok;
    if (!outputDefault) {
        Serialization::TVectorSerializer settings(&midi.GetOutputSettingsCollection().GetStorage(), kStateCCSettingItemName);
        ok = stream.WriteObject("MIDIOutputSettings", settings) && ok;
    }
    if (context != EContext::kPreset) {
        stream.WriteInt("MIDIProgramChangeChannel", m_programChangeChannel.GetValue());
        stream.WriteObject("MIDINextPresetSetting", midi.GetNextPresetTriggerSetting());
        stream.WriteObject("MIDIPrevPresetSetting", midi.GetPreviousPresetTriggerSetting());
    }

    // An empty collection writes no object at all. DeSerializeFrom makes the same count tests, so
    // it does not look for one either.
    if (m_inputParams && m_inputParams->GetCount() > 0) {
        CInputParamsSerializer params(m_inputParams);
        ok = stream.WriteObject("inputParams", params) && ok;
    }
    if (m_inputStrings.GetCount() > 0) {
        CInputStringsSerializer strings(&m_inputStrings);
        ok = stream.WriteObject("inputStrings", strings) && ok;
    }
    if (m_inputCurves.GetCount() > 0) {
        TInputObjectsSerializer<Math::IFunction, IConstCurveInfo, CCurveInfo> curves(&m_inputCurves);
        ok = stream.WriteObject("inputCurves", curves) && ok;
    }
    if (m_inputSurfaces.GetCount() > 0) {
        TInputObjectsSerializer<Math::IBinaryFunction, IConstSurfaceInfo, CSurfaceInfo> surfaces(&m_inputSurfaces);
        ok = stream.WriteObject("inputSurfaces", surfaces) && ok;
    }
    if (m_inputCustomProperties.GetCount() > 0) {
        TInputObjectsSerializer<IDynamicPropertyValue, IConstCustomPropertyInfo, CCustomPropertyInfo> properties(
            &m_inputCustomProperties);
        ok = stream.WriteObject("inputCustomProperties", properties) && ok;
    }
    if (Serialization::ISerializable* dspState = m_filter ? m_filter->GetInternalDSPState() : nullptr;
        dspState && m_hasInternalDSPState) {
        // The same lock guards the read in DeSerializeFrom, so the DSP state is not written out
        // while a restore is replacing it.
        System::CScopedLock lock(self->m_dspStateLock);
        ok = stream.WriteObject("internalDSPState", *dspState) && ok;
    }
    ok = stream.WriteObject("model", m_model) && ok;
    if (m_pluginGUI)
        ok = stream.WriteObject("GUI", *m_pluginGUI) && ok;
    return ok;
}

// Takes over the stored preset name and path. A missing name keeps the current one. A missing path
// keeps the current one in an incremental stream but clears it in a full one. A path that leaves
// the presets folders is logged and ignored, though a name read before it stays in force.
bool CAudioPluginInternalsBase::ReadCurrentPreset(const Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    bool nameChanged = false;
    bool pathChanged = false;
    {
        System::CScopedLock lock(m_presetsLock);
        char* name = nullptr;
        if (stream.ReadString("progName", name) && name) {
            nameChanged = !(m_currentPresetName == name);
            m_currentPresetName = name;
        }
        // The string handed out by ReadString belongs to the caller. Deleting is harmless when the
        // pointer is still null.
        delete[] name;

        char* readPath = nullptr;
        const bool hasPath = stream.ReadString("currentPresetFilePath", readPath) && readPath;
        // Frees the string on leaving the block. The raw pointer is still used below, so the owner
        // has to live at least as long as that.
        const std::unique_ptr<char[]> readPathOwner(readPath);
        if (hasPath || incremental) {
            Core::CCharString current(m_currentPresetPath);
            // The root of the current path is the fallback for a stream that holds no root. The
            // value read goes into a separate variable, so a failed read cannot disturb it.
            int root = MakePresetPathRelative(current);
            int storedRoot = root;
            if (stream.ReadInt("currentPresetFileRoot", storedRoot))
                root = storedRoot;
            System::CFilePath path(hasPath ? readPath : m_currentPresetPath.GetString());
            // Must come before the LeavesItsRoot test, which would miss a climb hidden further
            // inside the path.
            path.Normalize();
            if (path.GetLength() != 0 && !path.IsAbsolute() && LeavesItsRoot(path)) {
                Core::CCharString message;
                message.Format("Error: the stored preset path \"%s\" leaves the presets folders; the current preset is kept.",
                               path.GetString());
                Log(Core::IMessageLog::kError, message.GetString());
            } else {
                if (path.GetLength() != 0 && !path.IsAbsolute()) {
                    // ResolvePresetPath overwrites path, so the relative form is kept for the
                    // second lookup below.
                    const System::CFilePath relative(path);
                    ResolvePresetPath(path, root);
                    // With a default preset mode set, a file missing under its root is looked for
                    // once more in the subfolder of the factory folder: "Bank/Lead" is then tried
                    // as "Factory Presets/Bank/Lead". If that fails too, the first resolved path
                    // stays, even though no file is there.
                    if (m_options.defaultPresetMode != 0 && !System::FileExists(path.GetString())) {
                        System::CFilePath factoryRoot(m_staticSettings.GetDataPath().GetFactoryPresetsFolder());
                        if (factoryRoot.GetLength() != 0) {
                            factoryRoot.Append(kFactoryPresetsSubFolder);
                            System::CRootPaths roots;
                            roots.AddPaths(factoryRoot.GetString(), '\0');
                            Core::CCharString candidate(relative);
                            if (roots.ResolvePath(candidate, true, 0) == 0)
                                path = candidate;
                        }
                    }
                }
                // The comparison has to precede the assignment, since afterwards the two would be
                // equal.
                pathChanged = !(path == m_currentPresetPath);
                m_currentPresetPath = path;
            }
        } else {
            pathChanged = m_currentPresetPath.GetLength() != 0;
            m_currentPresetPath = "";
        }
    }
    // Runs after the block above has released m_presetsLock, so neither the index update nor the
    // event's listeners are called with this scope's lock held. The event is raised here only when
    // the name alone changed.
    if (pathChanged)
        UpdateCurrentIndexFromPath();
    else if (nameChanged)
        m_presetChangedEvent.Notify();
    return true;
}

// Turns a relative path into one under the chosen root, in place. If neither folder is set, the
// path stays relative.
void CAudioPluginInternalsBase::ResolvePresetPath(Core::CCharString& path, int root) const
{
    const IAudioPluginDataPath& paths = m_staticSettings.GetDataPath();
    const char* roots[2] = {paths.GetFactoryPresetsFolder(), paths.GetUserPresetsFolder()};
    // A root counts only if its index is 0 or 1 and its folder is neither null nor empty. With
    // root 1 and no user folder, the factory folder is used; root 7 also ends there.
    const auto usable = [&](int index) { return index >= 0 && index < 2 && roots[index] && *roots[index]; };
    // An unknown root (or one this machine lacks) falls back to the roots in order.
    if (!usable(root))
        root = usable(0) ? 0 : usable(1) ? 1 : -1;
    if (root < 0)
        return;
    System::CRootPaths rootPaths;
    rootPaths.AddPaths(roots[root], '\0');
    rootPaths.ResolvePath(path, false, 0);
}

// Restores the controller mappings and, when asked, the program change channel and the preset
// triggers. DeSerializeFrom passes false for a preset file, so loading a preset leaves those last
// three alone.
void CAudioPluginInternalsBase::ReadMIDISettings(const Serialization::IReadDataStream& stream, bool withProgramChange)
{
    const bool incremental = stream.IsIncremental();
    CAudioPluginDefaultSettings& defaults = m_staticSettings.GetDefaultSettings();

    bool inputDefault = m_useDefaultMIDIInput.GetValue();
    if (!stream.ReadBool("MIDIInputDefault", inputDefault))
        inputDefault = m_useDefaultMIDIInput.GetValue();
    m_useDefaultMIDIInput.SetValue(inputDefault);
    if (inputDefault) {
        defaults.GetInputCCSettings(m_midiController.GetInputSettings());
    } else {
        Serialization::TVectorDeSerializer settings(&m_midiController.GetInputSettingsCollection().GetStorage(),
                                                    kStateCCSettingItemName);
        stream.ReadObject("MIDIInputSettings", settings);
    }
    bool outputDefault = m_useDefaultMIDIOutput.GetValue();
    if (!stream.ReadBool("MIDIOutputDefault", outputDefault))
        outputDefault = m_useDefaultMIDIOutput.GetValue();
    m_useDefaultMIDIOutput.SetValue(outputDefault);
    if (outputDefault) {
        defaults.GetOutputCCSettings(m_midiController.GetOutputSettings());
    } else {
        Serialization::TVectorDeSerializer settings(&m_midiController.GetOutputSettingsCollection().GetStorage(),
                                                    kStateCCSettingItemName);
        stream.ReadObject("MIDIOutputSettings", settings);
    }

    if (!withProgramChange)
        return;
    int channel = m_programChangeChannel.GetValue();
    if (stream.ReadInt("MIDIProgramChangeChannel", channel)) {
        // An out-of-range value such as 17 is replaced by the current channel, so the SetValue
        // below never receives it.
        if (channel < kMinProgramChangeChannel || channel > kMaxProgramChangeChannel) {
            Core::CCharString message;
            message.Format("Error: the stored program change channel %d is not a MIDI channel; the current one is kept.",
                           channel);
            Log(Core::IMessageLog::kError, message.GetString());
            channel = m_programChangeChannel.GetValue();
        }
    } else if (!incremental && std::strcmp(m_pluginFormat, "SelfBuiltin") != 0) {
        channel = defaults.GetProgramChangeChannel();
    }
    m_programChangeChannel.SetValue(channel);
    // The read is tried first in either case. Only a full chunk that lacks the trigger resets it,
    // since in an incremental one absence means unchanged.
    if (!stream.ReadObject("MIDINextPresetSetting", m_midiController.GetNextPresetTriggerSetting()) && !incremental)
        ResetTrigger(m_midiController.GetNextPresetTriggerSetting());
    if (!stream.ReadObject("MIDIPrevPresetSetting", m_midiController.GetPreviousPresetTriggerSetting()) && !incremental)
        ResetTrigger(m_midiController.GetPreviousPresetTriggerSetting());
}

// Restores the state in a fixed frame: flag set, GUI and model put on hold, captures begun, parts
// read, then all of it undone. Nothing may return early in between, or the flag, the disabled
// model and the open captures would remain. A missing part is not an error, and the result is
// always true.
bool CAudioPluginInternalsBase::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    m_restoringState.store(true, std::memory_order_release);
    // MIDI controller values start at 0, so -1 equals none of them and no value remembered from
    // before the restore can match a new one.
    std::fill(m_lastOutputCCValues.begin(), m_lastOutputCCValues.end(), -1);
    if (m_pluginGUI)
        m_pluginGUI->BeginStateRestore();
    m_model.SetEnabled(false);

    int version = 0;
    // A chunk without a readable version counts as version 0, which is older than any of the
    // version limits tested below.
    if (!stream.ReadInt("version", version))
        version = 0;
    const bool incremental = stream.IsIncremental();
    const EContext context = GetContextKind(stream.GetContext());
    ForEachCapture(m_inputParams, m_inputStrings, m_inputCurves, m_inputSurfaces, m_inputCustomProperties, true,
                   [](Core::ICapture& capture) { capture.BeginCapture(); });

    // A default preset does hold a name and path, as SerializeTo omits them only for preset files,
    // but loading it must not change which preset is current.
    if (context != EContext::kPreset && context != EContext::kInit)
        ReadCurrentPreset(stream);

    const Serialization::CEmptyDataObject empty(stream.GetContext(), incremental);
    bool dspStateRead = false;
    {
        // Blocks skip their input update while restoringState is set. The input objects lock is
        // not held here: a setter takes an object's own lock before the shared one, so holding
        // the shared one around the setters could deadlock with a setter on another thread.
        ReadMIDISettings(stream, context != EContext::kPreset);

        // Applies the common rule for input groups: read the object if present, reset it if a full
        // chunk lacks it, and leave it alone if an incremental one does.
        auto readOrReset = [&](const char* name, Serialization::IDeSerialize& reader) {
            if (!stream.ReadObject(name, reader) && !incremental)
                reader.DeSerializeFrom(empty);
        };
        if (m_inputParams && m_inputParams->GetCount() > 0) {
            CInputParamsSerializer params(m_inputParams);
            readOrReset("inputParams", params);
        }
        // A custom property value created while reading is initialised with the current DSP state,
        // just as ReinitInputCustomProperties does for default values.
        CCustomPropertyReadCallback callback(this, [](void* owner, IDynamicPropertyValue& value,
                                                      const IConstCustomPropertyInfo* info) {
            auto* self = static_cast<CAudioPluginInternalsBase*>(owner);
            CDSPStateInfo state;
            self->FillDSPState(state);
            self->InitCustomPropertyValue(value, info, &state);
        });
        // A full chunk of version 2 resets these objects, version 3 reads them but not the DSP
        // state, and version 4 reads both. Incremental streams pass regardless of version, and
        // what they lack stays unchanged.
        if (version >= 3 || incremental) {
            if (m_inputStrings.GetCount() > 0) {
                CInputStringsDeSerializer strings(&m_inputStrings);
                readOrReset("inputStrings", strings);
            }
            if (m_inputCurves.GetCount() > 0) {
                TInputObjectsDeSerializer<Math::IFunction, IConstCurveInfo, CCurveInfo> curves(&m_inputCurves);
                readOrReset("inputCurves", curves);
            }
            if (m_inputSurfaces.GetCount() > 0) {
                TInputObjectsDeSerializer<Math::IBinaryFunction, IConstSurfaceInfo, CSurfaceInfo> surfaces(&m_inputSurfaces);
                readOrReset("inputSurfaces", surfaces);
            }
            if (m_inputCustomProperties.GetCount() > 0) {
                TInputObjectsDeSerializer<IDynamicPropertyValue, IConstCustomPropertyInfo, CCustomPropertyInfo> properties(
                    &m_inputCustomProperties, &callback);
                readOrReset("inputCustomProperties", properties);
            }
        } else {
            ResetInputObjectsToDefaults();
        }
        Serialization::ISerializable* dspState = m_filter ? m_filter->GetInternalDSPState() : nullptr;
        if (dspState && m_hasInternalDSPState && (version >= 4 || incremental)) {
            System::CScopedLock dspLock(m_dspStateLock);
            // There is no reset here: without a stored DSP state the filter keeps the one it has.
            // The result decides about the notification at the end.
            dspStateRead = stream.ReadObject("internalDSPState", *dspState);
        }
    }

    if (!stream.ReadObject("model", m_model) && !incremental)
        m_model.DeSerializeFrom(empty);
    if (m_pluginGUI && !stream.ReadObject("GUI", *m_pluginGUI) && !incremental)
        m_pluginGUI->DeSerializeFrom(empty);

    // The model was disabled after the GUI had begun its restore, so it is enabled again before
    // the GUI ends it.
    m_model.SetEnabled(true);
    if (m_pluginGUI)
        m_pluginGUI->EndStateRestore();
    ForEachCapture(m_inputParams, m_inputStrings, m_inputCurves, m_inputSurfaces, m_inputCustomProperties, false,
                   [](Core::ICapture& capture) { capture.EndCapture(); });
    // Runs once and only if a DSP state was really read, after the model is enabled and the
    // captures are closed. The restoring flag is still set during this call.
    if (dspStateRead && m_connectNotifyTarget)
        m_connectNotifyTarget->Execute();
    m_restoringState.store(false, std::memory_order_release);
    return true;
}

void CAudioPluginInternalsBase::ReinitInputCustomProperties()
{
    CDSPStateInfo state;
    FillDSPState(state);
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto* property = m_inputCustomProperties.GetElement(i);
        const IConstCustomPropertyInfo& info = property->GetInfo();
        // The descriptor's default is shared, so a copy is initialised and handed over. AdoptValue
        // takes ownership, hence no delete here. If the clone is null, the property keeps its
        // present value.
        IDynamicPropertyValue* value = info.GetDefaultValue().Clone();
        if (!value)
            continue;
        InitCustomPropertyValue(*value, &info, &state);
        property->AdoptValue(value);
    }
}

// Covers the inputs only; MIDI settings, model, GUI and current preset are untouched.
void CAudioPluginInternalsBase::ResetToDefaults()
{
    for (int i = 0; m_inputParams && i < m_inputParams->GetCount(); ++i)
        if (ICaptureParam* param = m_inputParams->GetItem(i))
            param->SetValue(param->GetInfo().GetDefaultValue());
    ResetInputObjectsToDefaults();
}

// Shared by ResetToDefaults and by the restore of full chunks older than version 3.
void CAudioPluginInternalsBase::ResetInputObjectsToDefaults()
{
    ResetToDescriptorDefaults(m_inputStrings);
    ResetToDescriptorDefaults(m_inputCurves);
    ResetToDescriptorDefaults(m_inputSurfaces);
    ReinitInputCustomProperties();
}

} // namespace Corvel::Audio::Plugin
