/*
 * Fills a skin's model in a fixed order: DSP objects first, then the named actions with their
 * enabled states, then the objects of the other models. The exposure set is handed to each step,
 * so identifiers the skin does not use can be left out.
 */
#include "audio/plugin/gui/PluginObjectsExposure.h"

#include "appengine/model/ModelObjectsExposure.h"
#include "audio/plugin/model/DSPObjectsExposure.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"

namespace Corvel::Audio::Plugin {

using DataModel::Objects::CParamInfo;
using DataModel::Objects::IConstAction;
using DataModel::Objects::IConstParamInfo;

namespace {


// Without an exposure set, every identifier counts as exposed.
bool IsExposed(AppEngine::ISkinModelExposure* exposure, const std::string& id)
{
    return !exposure || exposure->IsExposed(id.c_str());
}

} // namespace

bool ExposeActionEnabled(AppEngine::ISkinModel& model, const std::string& id, IConstAction& action,
                         AppEngine::ISkinModelExposure* exposure)
{
    const std::string enabledId = id + ".enabled";
    CParamInfo info(DataModel::kParamTypeReal, 0, 0, 0);
    info.SetName(enabledId.c_str());
    info.SetMin(0);
    info.SetMax(1);
    info.SetValueToText(new DataModel::Objects::CEnumToText("disabled;enabled", 0), true);
    // A snapshot for the description only; the live state comes from the wrapper below.
    info.SetDefaultValue(action.IsEnabled() ? 1 : 0);
    info.SetType(kBooleanParamType);
    // Reads IsEnabled through the action's enable interface and passes on its changed event, so
    // the skin follows later changes. The action must therefore outlive the value.
    auto* value = DataModel::CreateConstCaptureValueWrapper(static_cast<Core::IConstEnable*>(&action),
                                                            static_cast<const IConstParamInfo&>(info),
                                                            &Core::IConstEnable::IsEnabled,
                                                            &action.GetEnabledChangedEventProvider());
    // The final 1 gives the new wrapper to the model, whereas the actions below are added with 0
    // and stay the caller's.
    return model.AddObject(enabledId.c_str(), value, exposure, 1);
}

void ExposePluginObjects(AppEngine::ISkinModel& model, const IPluginGUIConnections& connections,
                         AppEngine::ISkinModelExposure* exposure, const SkinModels& models, const NamedActions& actions,
                         Core::ICommand* changeNotifier, Core::ICommand* changeCounter, Core::ICommand* clearMIDIInputDefault,
                         Core::ICommand* clearMIDIOutputDefault, bool alwaysPoll)
{
    ExposeDSPObjects(connections, model, exposure, changeNotifier, changeCounter, clearMIDIInputDefault, clearMIDIOutputDefault,
                     alwaysPoll);
    for (const auto& [id, action] : actions) {
        model.AddObject(id.c_str(), action, exposure, 0);
        // Checked before the call so that no description or wrapper is built for an unused
        // companion: for an action "Next" the identifier tested is "Next.enabled".
        if (IsExposed(exposure, id + ".enabled"))
            ExposeActionEnabled(model, id, *action, exposure);
    }
    for (AppEngine::ISkinModel* source : models)
        AppEngine::ExposeModelObjects(model, *source, exposure);
}

} // namespace Corvel::Audio::Plugin
