#pragma once

// The input and output objects part of the plug-in internals: the thread-safe objects that carry
// the filter's strings, curves, surfaces and custom properties in and out, and its private
// output parameters.
//
// Threads: any thread sets input objects (GUI, host, state chunk, presets); the audio thread
// only tries inputObjectsLock to collect their changes; the set-up thread and the idle tick
// store output objects; the input-objects tick on the shared message-loop thread collects the
// retired input values. Locks: inputObjectsLock and outputObjectsLock, each shared by the
// objects of its side (an object takes its own lock first). The block steps take
// outputObjectsLock inside the processing lock; the audio thread never takes it.

#include "audio/dsp/Filter.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "core/threads/CriticalSection.h"
#include "core/events/Events.h"
#include "datamodel/values/MTCaptureParam.h"

#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {

// The private output parameters: one thread-safe parameter object per descriptor.
class CPrivateOutputParams : public Containers::IVector<DataModel::Objects::ICaptureParam> {
public:
    int GetCount() const override { return static_cast<int>(m_params.size()); }
    const DataModel::Objects::ICaptureParam* GetItem(int index) const override { return Get(index); }
    DataModel::Objects::ICaptureParam* GetItem(int index) override { return Get(index); }
    DataModel::Objects::CMTCaptureParam* Get(int index) const
    {
        return index >= 0 && index < GetCount() ? m_params[static_cast<std::size_t>(index)].get() : nullptr;
    }
    void Resize(int count);

private:
    std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>> m_params;
};

class CPluginIOObjects {
public:
    // One object per descriptor of the filter, holding the filter's current value (outputs) or
    // the descriptor's default (private outputs).
    explicit CPluginIOObjects(const DSP::IFilter& filter);
    CPluginIOObjects(const CPluginIOObjects&) = delete;
    CPluginIOObjects& operator=(const CPluginIOObjects&) = delete;

    // True when the filter has input strings, curves, surfaces or custom properties.
    bool HasInputObjects() const { return m_hasInputObjects; }
    // The value-changed event of every input object.
    template <class F>
    void ForEachInputObject(F&& f);
    // Frees the input values no reader holds any more; custom properties only when
    // withCustomProperties (else their collector thread does it).
    void ReleaseInputObjects(bool withCustomProperties);
    // The input custom properties' retired values are freed on the calling thread from now on
    // (the owner-thread option), or by whoever collects (Clear).
    void SetCustomPropertiesCollectorThread();
    void ClearCustomPropertiesCollectorThread();
    // Sets the calling thread as collector and frees what is retired.
    void CollectCustomPropertiesHere();
    // Custom property values may outlive the internals in other hands: they let go of the
    // plug-in model and of their descriptors' defaults.
    void DetachCustomPropertyValues();

    System::CCriticalSection& GetInputObjectsLock() { return m_inputObjectsLock; }
    System::CCriticalSection& GetOutputObjectsLock() { return m_outputObjectsLock; }

    CInputStringObjectFactories& GetInputStrings() { return m_inputStrings; }
    CInputCurveFactories& GetInputCurves() { return m_inputCurves; }
    CInputSurfaceFactories& GetInputSurfaces() { return m_inputSurfaces; }
    CInputCustomPropertyFactories& GetInputCustomProperties() { return m_inputCustomProperties; }
    const CInputStringObjectFactories& GetInputStrings() const { return m_inputStrings; }
    const CInputCurveFactories& GetInputCurves() const { return m_inputCurves; }
    const CInputSurfaceFactories& GetInputSurfaces() const { return m_inputSurfaces; }
    const CInputCustomPropertyFactories& GetInputCustomProperties() const { return m_inputCustomProperties; }
    CPrivateOutputParams& GetPrivateOutputParams() { return m_privateOutputParams; }
    COutputStringFactories& GetOutputStrings() { return m_outputStrings; }
    COutputCurveFactories& GetOutputCurves() { return m_outputCurves; }
    COutputSurfaceFactories& GetOutputSurfaces() { return m_outputSurfaces; }
    COutputCustomPropertyFactories& GetOutputCustomProperties() { return m_outputCustomProperties; }

private:
    bool m_hasInputObjects;
    System::CCriticalSection m_inputObjectsLock;
    System::CCriticalSection m_outputObjectsLock;
    CInputCurveFactories m_inputCurves;
    CInputStringObjectFactories m_inputStrings;
    CInputSurfaceFactories m_inputSurfaces;
    CInputCustomPropertyFactories m_inputCustomProperties;
    CPrivateOutputParams m_privateOutputParams;
    COutputCurveFactories m_outputCurves;
    COutputStringFactories m_outputStrings;
    COutputSurfaceFactories m_outputSurfaces;
    COutputCustomPropertyFactories m_outputCustomProperties;
};

template <class F>
void CPluginIOObjects::ForEachInputObject(F&& f)
{
    for (int i = 0; i < m_inputStrings.GetCount(); ++i)
        f(m_inputStrings.GetElement(i)->GetValueChangedEventProvider());
    for (int i = 0; i < m_inputCurves.GetCount(); ++i)
        f(m_inputCurves.GetElement(i)->GetValueChangedEventProvider());
    for (int i = 0; i < m_inputSurfaces.GetCount(); ++i)
        f(m_inputSurfaces.GetElement(i)->GetValueChangedEventProvider());
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
        f(m_inputCustomProperties.GetElement(i)->GetValueChangedEventProvider());
}

} // namespace Corvel::Audio::Plugin
