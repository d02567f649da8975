#pragma once

// The host's side of a plug-in's parameters where no real host holds them (tools, tests,
// benchmarks): one thread-safe capture parameter per descriptor, at its default value.

#include "audio/dsp/Filter.h"
#include "datamodel/values/MTCaptureParam.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {

class CHostParamObjects : public Containers::IVector<DataModel::Objects::ICaptureParam> {
public:
    explicit CHostParamObjects(const DSP::IConstParamInfos& infos)
    {
        for (int i = 0; i < infos.GetCount(); ++i) {
            m_params.push_back(std::make_unique<DataModel::Objects::CMTCaptureParam>());
            m_params.back()->GetWritableInfo().CopyFrom(*infos.GetItem(i));
            m_params.back()->SetValue(infos.GetItem(i)->GetDefaultValue());
        }
    }
    int GetCount() const override { return static_cast<int>(m_params.size()); }
    const DataModel::Objects::ICaptureParam* GetItem(int i) const override { return m_params[static_cast<std::size_t>(i)].get(); }
    DataModel::Objects::ICaptureParam* GetItem(int i) override { return m_params[static_cast<std::size_t>(i)].get(); }
    DataModel::Objects::CMTCaptureParam& operator[](int i) { return *m_params[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>> m_params;
};

} // namespace Corvel::Audio::Plugin
