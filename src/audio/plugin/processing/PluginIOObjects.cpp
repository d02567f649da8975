// The input and output objects part of the plug-in internals.

#include "audio/plugin/processing/PluginIOObjects.h"

#include "audio/plugin/CustomPropertyContext.h"

namespace Corvel::Audio::Plugin {

using namespace DataModel::Objects;

// Grows and trims at the end only. Each parameter sits behind its own unique_ptr, so pointers to
// the ones that remain stay valid when the vector reallocates.
void CPrivateOutputParams::Resize(int count)
{
    if (count < 0)
        count = 0;
    while (GetCount() > count)
        m_params.pop_back();
    while (GetCount() < count)
        m_params.push_back(std::make_unique<CMTCaptureParam>());
}

// The factories receive the addresses of the two locks, so the locks must stay declared before
// them in the class: members are built in declaration order. The lambdas for curves, surfaces and
// custom properties name a reference return type because a deduced one would drop the reference
// and try to copy an interface.
CPluginIOObjects::CPluginIOObjects(const DSP::IFilter& filter)
    : m_hasInputObjects(filter.GetInputStringsInfo().GetCount() > 0 || filter.GetInputCurvesInfo().GetCount() > 0 ||
                        filter.GetInputSurfacesInfo().GetCount() > 0 ||
                        filter.GetInputCustomPropertiesInfo().GetCount() > 0)
    , m_inputCurves(filter.GetInputCurvesInfo(), &m_inputObjectsLock)
    , m_inputStrings(filter.GetInputStringsInfo(), &m_inputObjectsLock)
    , m_inputSurfaces(filter.GetInputSurfacesInfo(), &m_inputObjectsLock)
    , m_inputCustomProperties(filter.GetInputCustomPropertiesInfo(), &m_inputObjectsLock)
    , m_outputCurves(
          filter.GetOutputCurvesInfo(), [&filter](int i) -> const Math::IFunction& { return filter.GetOutputCurvesValues().GetValue(i); },
          &m_outputObjectsLock)
    , m_outputStrings(
          filter.GetOutputStringsInfo(), [&filter](int i) { return filter.GetOutputStringsValues().GetValue(i); },
          &m_outputObjectsLock)
    , m_outputSurfaces(
          filter.GetOutputSurfacesInfo(),
          [&filter](int i) -> const Math::IBinaryFunction& { return filter.GetOutputSurfacesValues().GetValue(i); },
          &m_outputObjectsLock)
    , m_outputCustomProperties(
          filter.GetOutputCustomPropertiesInfo(),
          [&filter](int i) -> const IDynamicPropertyValue& { return filter.GetOutputCustomPropertiesValues().GetValue(i); },
          &m_outputObjectsLock)
{
    m_privateOutputParams.Resize(filter.GetPrivateOutputParamsInfo().GetCount());
    for (int i = 0; i < m_privateOutputParams.GetCount(); ++i) {
        CMTCaptureParam* param = m_privateOutputParams.Get(i);
        // A null descriptor leaves its parameter as constructed, and the indexes still match those
        // of the filter.
        if (const IConstParamInfo* info = filter.GetPrivateOutputParamsInfo().GetItem(i)) {
            param->GetWritableInfo().CopyFrom(*info);
            param->SetValue(info->GetDefaultValue());
        }
    }
}

// Works through the strings, curves and surfaces in turn, and lets each object free its own
// retired values on the calling thread.
void CPluginIOObjects::ReleaseInputObjects(bool withCustomProperties)
{
    for (int i = 0; i < m_inputStrings.GetCount(); ++i)
        m_inputStrings.GetElement(i)->CollectRetired();
    for (int i = 0; i < m_inputCurves.GetCount(); ++i)
        m_inputCurves.GetElement(i)->CollectRetired();
    for (int i = 0; i < m_inputSurfaces.GetCount(); ++i)
        m_inputSurfaces.GetElement(i)->CollectRetired();
    if (withCustomProperties) {
        for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
            m_inputCustomProperties.GetElement(i)->CollectRetired();
    }
}

void CPluginIOObjects::SetCustomPropertiesCollectorThread()
{
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
        m_inputCustomProperties.GetElement(i)->SetCollectorThread();
}

void CPluginIOObjects::ClearCustomPropertiesCollectorThread()
{
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i)
        m_inputCustomProperties.GetElement(i)->ClearCollectorThread();
}

// Each property gets its collector thread before it collects, so the collection already runs on
// the registered thread.
void CPluginIOObjects::CollectCustomPropertiesHere()
{
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto* property = m_inputCustomProperties.GetElement(i);
        property->SetCollectorThread();
        property->CollectRetired();
    }
}

// Reaches only the values that are current at the time of the call. The side's lock is taken anew
// for each property, so other users of it wait for one value at most and not for the whole loop.
void CPluginIOObjects::DetachCustomPropertyValues()
{
    for (int i = 0; i < m_inputCustomProperties.GetCount(); ++i) {
        auto* property = m_inputCustomProperties.GetElement(i);
        System::CScopedLock lock(m_inputObjectsLock);
        if (auto* item = property->GetCurrentItem()) {
            // The item hands out a const reference, but letting go of the model and the default
            // changes the value itself, hence the cast. A value that implements neither interface
            // is left alone.
            auto& value = const_cast<IDynamicPropertyValue&>(item->Get());
            if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent))
                dependent->SetPluginModel(nullptr);
            if (auto* dependent = GetValueInterface<IDefaultValueDependent>(&value, kIDefaultValueDependent))
                dependent->SetDefaultValue(nullptr);
        }
    }
    // Output values only let go of the plug-in model. HasObject is asked first because a holder
    // may have no value to hand out.
    for (int i = 0; i < m_outputCustomProperties.GetCount(); ++i) {
        auto* property = m_outputCustomProperties.GetElement(i);
        System::CScopedLock lock(m_outputObjectsLock);
        if (property->GetValueHolder().HasObject()) {
            auto& value = const_cast<IDynamicPropertyValue&>(property->GetValueHolder().GetValue());
            if (auto* dependent = GetValueInterface<IPluginModelDependent>(&value, kIPluginModelDependent))
                dependent->SetPluginModel(nullptr);
        }
    }
}

} // namespace Corvel::Audio::Plugin
