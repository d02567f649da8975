/*
 * Builds the objects of one model file in two passes of a single factory. The first pass collects
 * the identifiers the file requires, and that set is handed to ExposeDSPObjects and
 * ExposeModelObjects, which run between the passes so that the second one can refer to what they
 * expose. A failed first pass returns before anything is exposed.
 */
#include "audio/plugin/model/ModelFileLoading.h"

#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "audio/plugin/SkinDefines.h"
#include "audio/plugin/model/DSPObjectsExposure.h"
#include "core/containers/NamedAttributes.h"

#include <memory>

namespace Corvel::Audio::Plugin {

bool LoadPluginModelFile(const char* path, AppEngine::ISkinModel& model, const IPluginGUIConnections& connections,
                         Core::IMessageLog& log, Core::ICommand* firstListener, Core::ICommand* secondListener,
                         AppEngine::ISkinModel* sharedModel, AppEngine::ISkinModel* globalModel,
                         AppEngine::ModelLoadCallback callback)
{
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinModelFactory factory(log, parser, model, nullptr);
    Containers::CNamedAttributes defines;
    AddSkinDefines(connections, defines);
    if (std::unique_ptr<Containers::IConstValueIterator<const char*>> names{defines.CreateNamesIterator()}) {
        for (names->First(); !names->IsDone(); names->Next())
            factory.SetDefine(names->GetValue(), defines.GetAttribute(names->GetValue()));
    }
    // The callback gets the factory after the defines are set and before the first pass, so
    // whatever it sets up there applies to both passes.
    if (callback)
        callback(factory, path);
    if (!factory.PreParseFile(path))
        return false;
    AppEngine::ISkinModelExposure* referred = &factory.GetRequiredObjects();
    ExposeDSPObjects(connections, model, referred, firstListener, secondListener, nullptr, nullptr, false);
    for (AppEngine::ISkinModel* other : {sharedModel, globalModel})
        if (other)
            AppEngine::ExposeModelObjects(model, *other, referred);
    return factory.ParseFile(path, true);
}

} // namespace Corvel::Audio::Plugin
