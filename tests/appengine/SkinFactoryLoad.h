#pragma once

// A model file loaded into a fresh skin model by a skin model factory, as the model file loader
// does it, with the load's messages kept for the tests to read.

#include "SkinTestSupport.h"

#include "appengine/factory/ConnectCommands.h"
#include "appengine/model/SkinModel.h"
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/values/CaptureObjects.h"

#include <memory>
#include <string>

namespace SkinTest {

// A model file loaded into a fresh model, the way the model file loader does it.
class CLoad {
public:
    explicit CLoad(const std::string& markup) : m_path(m_folder.Write("model.xml", markup)) {}

    bool Parse(bool withPreParse = true) { return Factory().ParseFile(m_path.c_str(), withPreParse); }
    Corvel::AppEngine::CSkinModelFactory& Factory()
    {
        if (!m_factory)
            m_factory = std::make_unique<Corvel::AppEngine::CSkinModelFactory>(log, parser, model, nullptr);
        return *m_factory;
    }
    const std::string& Path() const { return m_path; }
    // The messages of one type, one a line.
    std::string Messages(int type) const
    {
        std::string text;
        for (const auto& message : log.GetMessages()) {
            if (message.type == type)
                text += std::string(message.text.GetString()) + "\n";
        }
        return text;
    }
    Corvel::DataModel::Objects::ICaptureParam* Param(const char* id) const
    {
        return Corvel::AppEngine::GetTypedObject<Corvel::DataModel::Objects::ICaptureParam>(model.GetObjects(), id, false);
    }
    // The object published under id seen as I, or null.
    template <class I>
    I* Get(const char* id) const
    {
        return Corvel::AppEngine::GetTypedObject<I>(model.GetObjects(), id, false);
    }
    bool Required(const char* id) { return model.GetRequiredObjectsFilter()->IsExposed(id); }

    CTempSkinFolder m_folder;
    Corvel::CoreUtilities::CMemMessageLog log;
    Corvel::AppEngine::CSkinModel model{nullptr, nullptr, nullptr, &log};
    Corvel::AppEngine::CSkinParser parser{&log};

private:
    std::string m_path;
    std::unique_ptr<Corvel::AppEngine::CSkinModelFactory> m_factory;
};

} // namespace SkinTest
