#pragma once

// The model actions that use a principal-component analysis held by a custom property: "PCProject"
// places the current parameter values on the analysis' plane (an x and a y parameter), and
// "PCSynthesize" turns a point of the plane back into parameter values.

#include "appengine/actions/CustomActions.h"
#include "core/events/Command.h"
#include "datamodel/values/CaptureObjects.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvel::AppEngine::ModelActions {

class CPCADataPropertyValue;

class CPCProjectAction : public ICustomAction {
public:
    explicit CPCProjectAction(const Containers::IConstNamedAttributes& attributes);

    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    // True when the property, both coordinate parameters and every listed parameter were found.
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    Core::IMessageLog* m_log = nullptr;
    std::string m_propertyId;
    std::vector<std::string> m_paramIds;
    std::string m_xId;
    std::string m_yId;
    const DataModel::Objects::IConstCaptureCustomProperty* m_property = nullptr;
    DataModel::Objects::ICaptureParam* m_x = nullptr;
    DataModel::Objects::ICaptureParam* m_y = nullptr;
    std::vector<DataModel::Objects::ICaptureParam*> m_params;
};

class CPCSynthesizeAction : public ICustomAction {
public:
    explicit CPCSynthesizeAction(const Containers::IConstNamedAttributes& attributes);
    ~CPCSynthesizeAction() override { Disconnect(); }
    CPCSynthesizeAction(const CPCSynthesizeAction&) = delete;
    CPCSynthesizeAction& operator=(const CPCSynthesizeAction&) = delete;

    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    // True when the property, both coordinate parameters and every listed parameter were found.
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

    // A gesture on the point opens one capture on every target parameter for its whole length.
    void BeginParamsCapture();
    void EndParamsCapture();

private:
    void Listen(const DataModel::Objects::IConstCaptureParam* param);
    void StopListening(const DataModel::Objects::IConstCaptureParam*& param);

    Core::IMessageLog* m_log = nullptr;
    std::string m_propertyId;
    std::string m_xId;
    std::string m_yId;
    std::vector<std::string> m_paramIds;
    std::string m_closestId;
    bool m_ignoreLocked;
    Core::TCommand<CPCSynthesizeAction> m_beginCommand;
    Core::TCommand<CPCSynthesizeAction> m_endCommand;
    int m_captureNesting = 0;
    const DataModel::Objects::IConstCaptureCustomProperty* m_property = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_x = nullptr;
    const DataModel::Objects::IConstCaptureParam* m_y = nullptr;
    std::vector<DataModel::Objects::ICaptureParam*> m_params;
    DataModel::Objects::ICaptureParam* m_closest = nullptr;
};

class CPCProjectActionFactory : public ICustomActionFactory {
public:
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override
    {
        return new CPCProjectAction(attributes);
    }

private:
    Core::IMessageLog* m_log = nullptr;
};

class CPCSynthesizeActionFactory : public ICustomActionFactory {
public:
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override
    {
        return new CPCSynthesizeAction(attributes);
    }

private:
    Core::IMessageLog* m_log = nullptr;
};

} // namespace Corvel::AppEngine::ModelActions
