// The plug-in state as far as the init preset needs it, and the init preset itself.

#include "audio/plugin/AudioPluginInternals.h"

#include "audio/plugin/InputSerializers.h"
#include "core/FilePath.h"
#include "core/NamedAttributes.h"
#include "serialization/EmptyDataObject.h"
#include "serialization/XmlDataObject.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

namespace {

constexpr char kContextKey[] = "ApplicativeContext";
constexpr char kDefaultPresetFile[] = "Default.preset";
// Larger preset files are refused before they are read.
constexpr std::uintmax_t kMaxPresetFileSize = 16u * 1024u * 1024u;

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

template <class Factories>
void ResetToDescriptorDefaults(Factories& factories)
{
    for (int i = 0; i < factories.GetCount(); ++i) {
        auto* element = factories.GetElement(i);
        element->SetValue(element->GetInfo().GetDefaultValue());
    }
}

bool IsRegularFile(const char* path)
{
    std::error_code error;
    return path && *path && std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// Initialises custom property values the state reader creates.
class CCustomPropertyReadCallback
    : public TIInputObjectPostCreateCallback<IDynamicPropertyValue, IConstCustomPropertyInfo> {
public:
    using InitFunction = void (*)(void* owner, IDynamicPropertyValue& value, const IConstCustomPropertyInfo* info);
    CCustomPropertyReadCallback(void* owner, InitFunction init) : m_owner(owner), m_init(init) {}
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

bool CAudioPluginInternalsBase::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    auto* self = const_cast<CAudioPluginInternalsBase*>(this);
    bool ok = stream.WriteInt("version", kStateVersion);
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
        System::CScopedLock lock(self->m_dspStateLock);
        ok = stream.WriteObject("internalDSPState", *dspState) && ok;
    }
    ok = stream.WriteObject("model", m_model) && ok;
    return ok;
}

bool CAudioPluginInternalsBase::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    m_restoringState.store(true, std::memory_order_release);
    std::fill(m_lastOutputCCValues.begin(), m_lastOutputCCValues.end(), -1);
    m_model.SetEnabled(false);

    int version = 0;
    stream.ReadInt("version", version);
    const bool incremental = stream.IsIncremental();
    ForEachCapture(m_inputParams, m_inputStrings, m_inputCurves, m_inputSurfaces, m_inputCustomProperties, true,
                   [](Core::ICapture& capture) { capture.BeginCapture(); });

    bool dspStateRead = false;
    {
        // Blocks skip their input update while restoringState is set. The input objects lock is
        // not held here: a setter takes an object's own lock before the shared one, so holding
        // the shared one around the setters could deadlock with a setter on another thread.
        const Serialization::CEmptyDataObject empty(stream.GetContext(), incremental);
        auto readOrReset = [&](const char* name, Serialization::IDeSerialize& reader) {
            if (!stream.ReadObject(name, reader) && !incremental)
                reader.DeSerializeFrom(empty);
        };
        if (m_inputParams && m_inputParams->GetCount() > 0) {
            CInputParamsSerializer params(m_inputParams);
            readOrReset("inputParams", params);
        }
        CCustomPropertyReadCallback callback(this, [](void* owner, IDynamicPropertyValue& value,
                                                      const IConstCustomPropertyInfo* info) {
            auto* self = static_cast<CAudioPluginInternalsBase*>(owner);
            CDSPStateInfo state;
            self->FillDSPState(state);
            self->InitCustomPropertyValue(value, info, &state);
        });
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
            ResetToDescriptorDefaults(m_inputStrings);
            ResetToDescriptorDefaults(m_inputCurves);
            ResetToDescriptorDefaults(m_inputSurfaces);
            ReinitInputCustomProperties();
        }
        Serialization::ISerializable* dspState = m_filter ? m_filter->GetInternalDSPState() : nullptr;
        if (dspState && m_hasInternalDSPState && (version >= 4 || incremental)) {
            System::CScopedLock dspLock(m_dspStateLock);
            dspStateRead = stream.ReadObject("internalDSPState", *dspState);
        }
    }

    if (!stream.ReadObject("model", m_model) && !incremental)
        m_model.DeSerializeFrom(Serialization::CEmptyDataObject(stream.GetContext(), incremental));

    m_model.SetEnabled(true);
    ForEachCapture(m_inputParams, m_inputStrings, m_inputCurves, m_inputSurfaces, m_inputCustomProperties, false,
                   [](Core::ICapture& capture) { capture.EndCapture(); });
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
        IDynamicPropertyValue* value = info.GetDefaultValue().Clone();
        if (!value)
            continue;
        InitCustomPropertyValue(*value, &info, &state);
        property->AdoptValue(value);
    }
}

void CAudioPluginInternalsBase::ResetToDefaults()
{
    for (int i = 0; m_inputParams && i < m_inputParams->GetCount(); ++i)
        if (ICaptureParam* param = m_inputParams->GetItem(i))
            param->SetValue(param->GetInfo().GetDefaultValue());
    ResetToDescriptorDefaults(m_inputStrings);
    ResetToDescriptorDefaults(m_inputCurves);
    ResetToDescriptorDefaults(m_inputSurfaces);
    ReinitInputCustomProperties();
}

void CAudioPluginInternalsBase::RescanUserPresets()
{
    System::CFilePath path(m_staticSettings.GetDataPath().GetUserPresetsFolder());
    const bool found = path.GetLength() != 0 && (path.Append(kDefaultPresetFile), IsRegularFile(path.GetString()));
    {
        System::CScopedLock lock(m_presetsLock);
        m_defaultPresetPath = found ? path.GetString() : "";
    }
}

Core::CCharString CAudioPluginInternalsBase::GetDefaultPresetPath() const
{
    System::CScopedLock lock(m_presetsLock);
    return m_defaultPresetPath;
}

bool CAudioPluginInternalsBase::LoadInitPreset()
{
    const Core::CCharString path = GetDefaultPresetPath();
    if (path.GetLength() == 0 || !LoadPresetFile(path.GetString(), "Init"))
        ResetToDefaults();
    return true;
}

bool CAudioPluginInternalsBase::LoadPresetFile(const char* path, const char* context)
{
    if (!IsRegularFile(path))
        return false;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    if (error || size > kMaxPresetFileSize)
        return false;
    Containers::CNamedAttributes attributes;
    attributes.SetAttribute(kContextKey, context ? context : "Preset");
    Serialization::CXmlDataObject document("Preset", Serialization::kXmlAttributeMode);
    document.SetContext(&attributes);
    if (!document.LoadFile(path))
        return false;
    {
        System::CScopedLock lock(m_presetsLock);
        m_currentPresetPath = path;
    }
    SetCurrentPresetIndex(-1);
    const bool ok = DeSerializeFrom(document);
    m_presetChangedEvent.Notify();
    return ok;
}

void CAudioPluginInternalsBase::SetCurrentPresetIndex(int index)
{
    {
        System::CScopedLock lock(m_presetsLock);
        m_currentPresetIndex.store(index, std::memory_order_release);
        if (index < 0 && m_currentPresetPath.GetLength() != 0) {
            std::unique_ptr<char[]> name(System::CFilePath(m_currentPresetPath).GetBaseName());
            m_currentPresetName = name ? name.get() : "";
        }
    }
    m_presetChangedEvent.Notify();
}

void CAudioPluginInternalsBase::SelectProgram(int bank, int program)
{
    // The preset lists, and so the banks' ranges, come with the presets manager: nothing lies in
    // any bank yet.
    (void)bank;
    (void)program;
}

void CAudioPluginInternalsBase::SelectPreset(int index)
{
    const int total = 0; // no preset lists yet
    if (index >= total)
        index = 0;
    else if (index < 0)
        index = total > 0 ? total - 1 : 0;
    SetCurrentPresetIndex(index);
}

} // namespace Corvel::Audio::Plugin
