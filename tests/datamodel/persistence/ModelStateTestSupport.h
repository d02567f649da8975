#pragma once

// A small live model for persistence tests: parameters and strings published through the model
// dynamic-object factory, each optionally with its own shared metadata.

#include "core/objects/ObjectsDictionary.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/ModelDynamicObject.h"
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "datamodel/descriptors/SharedMetadata.h"

#include <memory>
#include <vector>

namespace Corvel::TestSupport {

using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

class CTestModel {
public:
    CTestModel() : m_factory(&GetDataModelPersistencyPolicy(), nullptr) {}

    // A metadata object owned by the model, shared by the descriptor it is attached to.
    CMTSharedMetadata& NewMetadata()
    {
        m_metadata.push_back(std::make_unique<CMTSharedMetadata>());
        return *m_metadata.back();
    }

    CCaptureParam& AddParam(const char* name, double defaultValue, CMTSharedMetadata* metadata = nullptr,
                            double min = 0, double max = 10)
    {
        auto* param = new CCaptureParam();
        CParamInfo& info = param->GetWritableInfo();
        info.SetMin(min);
        info.SetMax(max);
        info.SetDefaultValue(defaultValue);
        info.SetName(name);
        if (metadata)
            info.AttachNamedObjectsFactory(metadata, false);
        param->SetValue(defaultValue);
        objects.AddObject(name, m_factory.CreateForParam(param, 1), 1);
        return *param;
    }

    CCaptureString& AddString(const char* name, const char* defaultValue, CMTSharedMetadata* metadata = nullptr)
    {
        auto* text = new CCaptureString(defaultValue);
        text->GetWritableInfo().SetDefaultValue(defaultValue);
        if (metadata)
            text->GetWritableInfo().AttachNamedObjectsFactory(metadata, false);
        objects.AddObject(name, m_factory.CreateForString(text, 1), 1);
        return *text;
    }

    CModelDynamicObjectFactory& GetFactory() { return m_factory; }

private:
    std::vector<std::unique_ptr<CMTSharedMetadata>> m_metadata;
    CModelDynamicObjectFactory m_factory;

public:
    Runtime::CDynamicObjectsDictionary objects;
};

// An applicative context holding only "ApplicativeContext".
class CContext : public Containers::CNamedAttributes {
public:
    explicit CContext(const char* context) { SetAttribute("ApplicativeContext", context); }
};

} // namespace Corvel::TestSupport
