#include "audio/plugin/CustomPropertyContext.h"

#include "datamodel/descriptors/ValueInfos.h"

namespace Corvel::Audio::Plugin {

void ConnectDynamicObject(DataModel::Objects::IDynamicPropertyValue& value,
                          const DataModel::Objects::IConstCustomPropertyInfo* descriptor, IAudioPluginModel* model,
                          const CDSPStateInfo* state)
{
    if (auto* dependent = GetValueInterface<IDefaultValueDependent>(&value, kIDefaultValueDependent))
        dependent->SetDefaultValue(descriptor ? &descriptor->GetDefaultValue() : nullptr);
    if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent))
        dependent->SetPluginModel(model);
    if (!state)
        return;
    // A value that derives its content from the rate need not rebuild it for the same rate.
    if (auto* dependent = GetValueInterface<ISampleRateDependent>(&value, kISampleRateDependent))
        if (dependent->GetSampleRate() != state->sampleRate)
            dependent->SetSampleRate(state->sampleRate);
    if (auto* dependent = GetValueInterface<IDSPStateDependent>(&value, kIDSPStateDependent))
        dependent->SetDSPState(*state);
}

} // namespace Corvel::Audio::Plugin
