/*
 * Hands a custom property value the surroundings it asks for: its default value, access to the
 * plug-in model or its named objects, and the DSP state. Each dependency is an optional interface,
 * and a value without it is passed over. The three connect functions share the first and last step
 * and differ in how the model is reached: directly, through a proxy, or through a given factory. A
 * separate per-thread counter tells whether a read-aside scope is open.
 */
#include "audio/plugin/CustomPropertyContext.h"

#include "datamodel/descriptors/ValueInfos.h"
#include "datamodel/proxies/ProxyFactory.h"

namespace Corvel::Audio::Plugin {

namespace {

// A counter rather than a flag, so that closing an inner scope leaves the outer one active. It is
// per thread, so a scope must be closed on the thread that opened it.
int& ReadAsideDepth()
{
    thread_local int depth = 0;
    return depth;
}

void ConnectDefaultValueOf(DataModel::Objects::IDynamicPropertyValue& value,
                         const DataModel::Objects::IConstCustomPropertyInfo* descriptor)
{
    // Without a descriptor the default is set to null, which also drops one set earlier.
    if (auto* dependent = GetValueInterface<IDefaultValueDependent>(&value, kIDefaultValueDependent))
        dependent->SetDefaultValue(descriptor ? &descriptor->GetDefaultValue() : nullptr);
}

void ConnectDSPStateOf(DataModel::Objects::IDynamicPropertyValue& value, const CDSPStateInfo* state)
{
    if (!state)
        return;
    // A value that derives its content from the rate need not rebuild it for the same rate.
    if (auto* dependent = GetValueInterface<ISampleRateDependent>(&value, kISampleRateDependent))
        if (dependent->GetSampleRate() != state->sampleRate)
            dependent->SetSampleRate(state->sampleRate);
    // Passed on even when the sample rate is unchanged, because other parts of the state may
    // differ.
    if (auto* dependent = GetValueInterface<IDSPStateDependent>(&value, kIDSPStateDependent))
        dependent->SetDSPState(*state);
}

} // namespace

CReadAsideScope::CReadAsideScope() { ++ReadAsideDepth(); }

CReadAsideScope::~CReadAsideScope() { --ReadAsideDepth(); }

bool CReadAsideScope::IsActive() { return ReadAsideDepth() > 0; }

void ConnectDynamicObject(DataModel::Objects::IDynamicPropertyValue& value,
                          const DataModel::Objects::IConstCustomPropertyInfo* descriptor, IAudioPluginModel* model,
                          const CDSPStateInfo* state)
{
    ConnectDefaultValueOf(value, descriptor);
    if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent))
        dependent->SetPluginModel(model);
    ConnectDSPStateOf(value, state);
}

void ConnectDynamicObjectThroughProxy(DataModel::Objects::IDynamicPropertyValue& value,
                                      const DataModel::Objects::IConstCustomPropertyInfo* descriptor,
                                      const INamedObjectsProxyProvider* provider, const CDSPStateInfo* state)
{
    ConnectDefaultValueOf(value, descriptor);
    if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent)) {
        if (provider) {
            // The factory exists only inside this block, so the value may use it only during the
            // call. The null call below makes it drop the pointer, and it runs without a provider
            // too.
            DataModel::Objects::CNamedObjectsMTProxyFactory proxies(provider->GetNamedObjects(),
                                                                    provider->GetNamedObjectsInvoker());
            dependent->SetNamedObjectsFactory(&proxies);
        }
        dependent->SetNamedObjectsFactory(nullptr);
    }
    ConnectDSPStateOf(value, state);
}

void ConnectDynamicObjectToNamedObjects(DataModel::Objects::IDynamicPropertyValue& value,
                                        const DataModel::Objects::IConstCustomPropertyInfo* descriptor,
                                        Runtime::INamedObjectsFactory* namedObjects, const CDSPStateInfo* state)
{
    ConnectDefaultValueOf(value, descriptor);
    if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent)) {
        // Clears any model connected earlier, so the value depends on the given factory alone.
        dependent->SetPluginModel(nullptr);
        if (namedObjects) {
            dependent->SetNamedObjectsFactory(namedObjects);
            // The factory is lent for the one call above and withdrawn at once.
            dependent->SetNamedObjectsFactory(nullptr);
        }
    }
    ConnectDSPStateOf(value, state);
}

} // namespace Corvel::Audio::Plugin
