// The WORKER_MODEL element: a model file built into a skin model of its own that runs on its own
// message-loop thread, its exposed objects reachable from the factory's model through proxies.
#include "appengine/factory/SkinModelFactory.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/model/WorkerModelExposure.h"
#include "appengine/model/WorkerSkinModel.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "core/objects/TypedObjectLookup.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::AppEngine {

namespace {

// Enables a worker's model on its own thread once the enclosing skin is completely built.
class CWorkerModelPostBuildCommand : public Core::TIReturnCommand<bool> {
public:
    explicit CWorkerModelPostBuildCommand(CWorkerSkinModel& worker) : m_worker(worker) {}
    bool Execute() override
    {
        m_worker.Start();
        return true;
    }

private:
    CWorkerSkinModel& m_worker;
};

// Each worker model starts a thread, and a worker's file may hold WORKER_MODEL elements too: the
// files being loaded on this thread bound the nesting and catch a file that includes itself.
class CLoadingWorkerFile {
public:
    explicit CLoadingWorkerFile(const char* path) : m_path(path), m_outer(t_innermost)
    {
        t_innermost = this;
        ++t_count;
    }
    ~CLoadingWorkerFile()
    {
        t_innermost = m_outer;
        --t_count;
    }
    CLoadingWorkerFile(const CLoadingWorkerFile&) = delete;
    CLoadingWorkerFile& operator=(const CLoadingWorkerFile&) = delete;

    static bool IsLoading(const std::string& path)
    {
        for (const CLoadingWorkerFile* file = t_innermost; file; file = file->m_outer)
            if (file->m_path == path)
                return true;
        return false;
    }
    static int Count() { return t_count; }

private:
    // The files being loaded on this thread, innermost first.
    static thread_local const CLoadingWorkerFile* t_innermost;
    static thread_local int t_count;

    const std::string m_path;
    const CLoadingWorkerFile* const m_outer;
};

thread_local const CLoadingWorkerFile* CLoadingWorkerFile::t_innermost = nullptr;
thread_local int CLoadingWorkerFile::t_count = 0;

// Detaches the message log from the worker's model however the load ends.
class CWorkerLogScope {
public:
    CWorkerLogScope(CSkinModel& model, Core::IMessageLog* log) : m_model(model), m_previous(model.SetMessageLog(log)) {}
    ~CWorkerLogScope() { m_model.SetMessageLog(m_previous); }
    CWorkerLogScope(const CWorkerLogScope&) = delete;
    CWorkerLogScope& operator=(const CWorkerLogScope&) = delete;

private:
    CSkinModel& m_model;
    Core::IMessageLog* m_previous;
};

} // namespace

bool CSkinModelFactory::StartWorkerModel(const Attributes& attributes)
{
    const std::unique_ptr<char[]> srcText(GetPathAttribute(attributes, "src", m_parser.GetRootFilePath()));
    if (!srcText || Core::IsStringEmpty(attributes.GetAttribute("src"))) {
        Log(Core::IMessageLog::kError, "cannot create worker model, src field is empty");
        return false;
    }
    const std::string src = srcText.get();
    auto refuse = [this, &src](const std::string& why) {
        Log(Core::IMessageLog::kError, ("cannot create worker model '" + src + "': " + why).c_str());
        return false;
    };
    if (CLoadingWorkerFile::IsLoading(src))
        return refuse("the file is already being loaded as a worker model (a worker model cannot include itself)");
    if (CLoadingWorkerFile::Count() >= kMaxWorkerModelNesting)
        return refuse("worker models nest deeper than " + std::to_string(kMaxWorkerModelNesting));
    const CLoadingWorkerFile loading(src.c_str());

    auto worker = std::make_unique<CWorkerSkinModel>();
    if (!worker->GetLoop().Start(-1.0f))
        return refuse("its thread did not start");
    CSkinModel& model = worker->GetModel();
    {
        const CWorkerLogScope logScope(model, &m_log);
        CSkinParser parser(&m_log);
        CSkinModelFactory factory(m_log, parser, model, nullptr);
        factory.SetEnableModelAfterBuild(false);
        // The worker's scripts run in an engine of its own, on its thread.
        factory.SetScriptEngineFactory(m_scriptEngineFactory);
        if (!factory.PreParseFile(src.c_str()))
            return refuse("the file did not load");

        Core::CCharString imported(Core::OrEmpty(attributes.GetAttribute("imported_models")));
        Core::CStringTokenizer token(imported, ';');
        for (token.First(); !token.IsDone(); token.Next()) {
            const char* id = token.GetString();
            Runtime::IDynamicObject* object = m_objects->GetObject(id);
            auto* other = object ? static_cast<ISkinModel*>(object->GetInterface(Guids::kISkinModel)) : nullptr;
            if (!other) {
                if (object)
                    Detail::LogWrongObjectType(&m_log, id, TTypeWord<ISkinModel>::kWord);
                else
                    Detail::LogUnknownIdentifier(&m_log, id);
                return refuse(std::string("imported model '") + id + "' is not a model");
            }
            if (!ExposeWorkerModel(model, *other, model.GetRequiredObjectsFilter()))
                return refuse(std::string("the objects of imported model '") + id + "' could not be imported");
        }
        if (!factory.ParseFile(src.c_str(), true))
            return refuse("the model was not built");
    }

    // From here the worker belongs to the factory's model, which disconnects and deletes it.
    CWorkerSkinModel& owned = *worker.release();
    if (const char* id = attributes.GetAttribute("id"))
        model.SetModelPrefix(id);
    m_model.AddDisconnectable(&owned, 1);
    const bool exposed = ExposeWorkerModel(m_model, model, m_requiredObjects);
    AddPostBuildCommand(new CWorkerModelPostBuildCommand(owned));
    if (!exposed)
        return refuse("its objects could not all be published");
    return true;
}

} // namespace Corvel::AppEngine
