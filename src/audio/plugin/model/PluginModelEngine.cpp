/*
 * Gives a plug-in model its engine: SetGUIConnections copies the connections, loads the files they
 * name on the model thread and publishes the resulting pointers for the getters. Shared and global
 * models come from a process-wide table of counted records, while the plug-in model belongs to one
 * engine. Loading goes global, shared, plug-in and unloading goes the other way, because the
 * plug-in model is built with the other two passed in. Changes of the plug-in and shared models
 * reach the owner through relay commands; a global model is not relayed.
 */
#include "audio/plugin/model/PluginModelEngine.h"

#include "appengine/model/ModelObjectsExposure.h"
#include "audio/plugin/model/ModelFileLoading.h"
#include "core/diagnostics/MessageLog.h"
#include "core/events/Command.h"
#include "serialization/XmlDataObject.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace Corvel::Audio::Plugin {

using AppEngine::CSkinModel;
using AppEngine::ISkinModel;

namespace {

// An empty path, a missing file and a directory all give false.
bool IsModelFile(const std::string& path)
{
    // With an error code the check reports a file system failure as false instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// The load's errors reach the user's terminal; a model with errors is not used.
bool LoadedWithoutErrors(const CoreUtilities::CMemMessageLog& log, const std::string& path)
{
    // Only messages of type 0 reject a model; a log that holds just other types still passes and
    // nothing is printed.
    if (log.GetMessagesCount(0) == 0)
        return true;
    std::fprintf(stderr, "Model %s was not loaded:\n", path.c_str());
    for (const auto& message : log.GetMessages())
        if (message.type == 0)
            std::fprintf(stderr, "  %s\n", message.text.GetString());
    return false;
}

// Saves the values of a global model to the user's preferences after every change.
class CGlobalModelAutoSave {
public:
    // Stored values are read before the listener is added, so restoring them does not trigger a
    // save. If the file cannot be loaded, the model keeps the values it already has.
    CGlobalModelAutoSave(ISkinModel& model, std::string file, std::string objectName)
        : m_model(model), m_file(std::move(file)), m_objectName(std::move(objectName)),
          m_changed(this, &CGlobalModelAutoSave::OnChanged)
    {
        Serialization::CXmlDataObject stored("Global", Serialization::kXmlAttributeMode);
        if (stored.LoadFile(m_file.c_str()))
            stored.ReadObject(m_objectName.c_str(), m_model);
        m_model.GetStateChangedEventProvider().AddListener(&m_changed);
    }
    // The provider holds a pointer to m_changed, a member of this object, so the model must still
    // exist here.
    ~CGlobalModelAutoSave() { m_model.GetStateChangedEventProvider().RemoveListener(&m_changed); }
    // Copying is ruled out because the model's provider is given the address of this object's own
    // command.
    CGlobalModelAutoSave(const CGlobalModelAutoSave&) = delete;
    CGlobalModelAutoSave& operator=(const CGlobalModelAutoSave&) = delete;

private:
    void OnChanged()
    {
        m_dirty = true;
        Save();
    }
    // A failed write waits for the next change.
    void Save()
    {
        if (!m_dirty)
            return;
        m_dirty = false;
        Serialization::CXmlDataObject document("Global", Serialization::kXmlAttributeMode);
        if (document.WriteObject(m_objectName.c_str(), m_model))
            document.SaveFile(m_file.c_str());
    }

    ISkinModel& m_model;
    std::string m_file;
    std::string m_objectName;
    bool m_dirty = false;
    Core::TCommand<CGlobalModelAutoSave> m_changed;
};

// One shared or global model per file for the whole process; used on the model thread only.
struct CSharedModelRecord {
    std::unique_ptr<CSkinModel> model;
    std::unique_ptr<CoreUtilities::CMemMessageLog> log;
    std::unique_ptr<CGlobalModelAutoSave> autoSave; // global models only; goes before the model
    int users = 0;

    ~CSharedModelRecord() { autoSave.reset(); }
};

// The key is the path text as given, so two spellings of the same file would make two records.
// Being a function-local static, the table is created on first use.
std::unordered_map<std::string, std::unique_ptr<CSharedModelRecord>>& SharedModels()
{
    static std::unordered_map<std::string, std::unique_ptr<CSharedModelRecord>> models;
    return models;
}

// A null or empty id gives the fallback. The name must come out the same when saving and loading,
// since it is the key under which the values are stored.
std::string NameOf(const ISkinModel& model, const char* fallback)
{
    const char* id = model.GetId();
    return id && *id ? id : fallback;
}

IPluginModelEngine* MakeSkinPluginModelEngine(CAudioPluginModel& owner, PluginModelLoadCallback callback)
{
    return new CSkinPluginModelEngine(owner, callback);
}

// Linking this module makes plug-in models load their files.
const bool kEngineRegistered = (SetPluginModelEngineFactory(&MakeSkinPluginModelEngine), true);

} // namespace

CSkinPluginModelEngine::CSkinPluginModelEngine(CAudioPluginModel& owner, PluginModelLoadCallback callback)
    : m_owner(owner), m_callback(callback), m_stateChangedRelay(&owner, &CAudioPluginModel::NotifyStateChanged),
      m_changedRelay(&owner, &CAudioPluginModel::NotifyChanged), m_enabledChangedRelay(&owner, &CAudioPluginModel::NotifyEnabledChanged)
{
    (void)kEngineRegistered;
}

// Unloading through SetGUIConnections takes the relays, which are members of this object, off the
// models and gives back the use counts. Without it a shared model would keep pointers to destroyed
// commands.
CSkinPluginModelEngine::~CSkinPluginModelEngine()
{
    if (m_pluginModel || m_sharedModel || m_globalModel)
        SetGUIConnections(nullptr);
}

// The callers capture locals by reference and read results straight afterwards, so they rely on
// Invoke returning only once the body has run. Get() also acquires the thread, which is why
// callers first check that there is work for it.
template <class F>
void CSkinPluginModelEngine::RunOnModelThread(F&& body) const
{
    Core::CFunctionCommand run(std::forward<F>(body));
    m_thread.Get()->Invoke(&run, false);
}

// No data path or a null file name becomes an empty string, which IsModelFile then rejects, so
// callers need no null checks of their own.
std::string CSkinPluginModelEngine::GetPluginModelPath() const
{
    const IAudioPluginDataPath* path = m_connections.GetDataPath();
    return path && path->GetModelFile() ? path->GetModelFile() : "";
}

std::string CSkinPluginModelEngine::GetSharedModelPath() const
{
    const IAudioPluginDataPath* path = m_connections.GetDataPath();
    return path && path->GetSharedModelFile() ? path->GetSharedModelFile() : "";
}

std::string CSkinPluginModelEngine::GetGlobalModelPath() const
{
    const IAudioPluginDataPath* path = m_connections.GetDataPath();
    return path && path->GetGlobalModelFile() ? path->GetGlobalModelFile() : "";
}

int CSkinPluginModelEngine::SharedModelUsers(const std::string& path)
{
    auto found = SharedModels().find(path);
    return found == SharedModels().end() ? 0 : found->second->users;
}

void CSkinPluginModelEngine::SetGUIConnections(const IPluginGUIConnections* connections)
{
    if (connections) {
        m_connections.CopyFrom(connections);
        // The model thread is started only for a plug-in that has model files.
        if (!IsModelFile(GetGlobalModelPath()) && !IsModelFile(GetSharedModelPath()) && !IsModelFile(GetPluginModelPath()) &&
            !m_pluginModel && !m_sharedModel && !m_globalModel)
            return;
        // Shared and global models that are already loaded are kept, so a second call with new
        // connections does not count this engine twice. The plug-in model is loaded afresh on each
        // call.
        RunOnModelThread([this] {
            if (!m_globalModel)
                m_globalModel = LoadSharedModel(GetGlobalModelPath(), true);
            if (!m_sharedModel)
                m_sharedModel = LoadSharedModel(GetSharedModelPath(), false);
            LoadPluginModel();
        });
        Publish();
        return;
    }
    // Without this test, an engine that never loaded a model would acquire the thread only to
    // unload nothing.
    if (m_thread.GetAcquired() || m_pluginModel || m_sharedModel || m_globalModel) {
        RunOnModelThread([this] {
            UnloadPluginModel();
            UnloadSharedModel(m_sharedModel, m_sharedModelPath, true);
            UnloadSharedModel(m_globalModel, m_globalModelPath, false);
        });
    }
    // The members are null by now, so this clears the published pointers. The connections are
    // dropped last, after the models made with them are gone.
    Publish();
    m_connections.CopyFrom(nullptr);
}

// Each release store pairs with the acquire load in its getter, so a thread that sees a pointer
// also sees the finished model behind it. It must run after RunOnModelThread has returned.
void CSkinPluginModelEngine::Publish()
{
    m_publishedPlugin.store(m_pluginModel, std::memory_order_release);
    m_publishedShared.store(m_sharedModel, std::memory_order_release);
    m_publishedGlobal.store(m_globalModel, std::memory_order_release);
}

// Runs on the model thread, after the shared and global models are set. The old model goes first,
// so a path without a file, or a load with errors, leaves the engine with no plug-in model.
void CSkinPluginModelEngine::LoadPluginModel()
{
    UnloadPluginModel();
    const std::string path = GetPluginModelPath();
    if (!IsModelFile(path))
        return;
    System::CMessageLoopThread* thread = m_thread.GetAcquired();
    auto model = std::make_unique<CSkinModel>(thread, thread, m_connections.GetCustomPropertyInitFactory(), nullptr);
    // The log is a local variable, so the model must be detached from it below before this method
    // returns.
    CoreUtilities::CMemMessageLog log;
    model->SetMessageLog(&log);
    LoadPluginModelFile(path.c_str(), *model, m_connections, log, &m_stateChangedRelay, &m_changedRelay, m_sharedModel, m_globalModel,
                        m_callback);
    thread->GetTimerSerializer().ResetCounters();
    model->SetMessageLog(nullptr);
    if (!LoadedWithoutErrors(log, path)) {
        // The model goes on the model thread, where its objects live.
        model.reset();
        return;
    }
    m_pluginModel = model.release();
    m_pluginModelPath = path;
    // These listeners are added only once the model is accepted, so a rejected one has none to
    // remove. UnloadPluginModel must take off the same three.
    m_pluginModel->GetMarkedStateChangedEventProvider().AddListener(&m_changedRelay);
    m_pluginModel->GetStateChangedEventProvider().AddListener(&m_stateChangedRelay);
    m_pluginModel->GetEnabledChangedEventProvider().AddListener(&m_enabledChangedRelay);
}

void CSkinPluginModelEngine::UnloadPluginModel()
{
    if (!m_pluginModel)
        return;
    m_pluginModel->GetStateChangedEventProvider().RemoveListener(&m_stateChangedRelay);
    m_pluginModel->GetEnabledChangedEventProvider().RemoveListener(&m_enabledChangedRelay);
    m_pluginModel->GetMarkedStateChangedEventProvider().RemoveListener(&m_changedRelay);
    delete m_pluginModel;
    m_pluginModel = nullptr;
    m_pluginModelPath.clear();
}

// Returns the record's model and adds one to its users; the record keeps ownership. For example,
// two engines naming the same path share one record with users at 2. A load with errors returns
// null and leaves no record behind, so the next engine tries the file again.
ISkinModel* CSkinPluginModelEngine::LoadSharedModel(const std::string& path, bool global)
{
    if (!IsModelFile(path))
        return nullptr;
    auto& models = SharedModels();
    auto found = models.find(path);
    CSharedModelRecord* record = found == models.end() ? nullptr : found->second.get();
    if (!record) {
        System::CMessageLoopThread* thread = m_thread.GetAcquired();
        auto created = std::make_unique<CSharedModelRecord>();
        created->model = std::make_unique<CSkinModel>(thread, thread, nullptr, nullptr);
        CoreUtilities::CMemMessageLog log;
        created->model->SetMessageLog(&log);
        AppEngine::LoadModelFile(path.c_str(), *created->model, log, m_callback);
        thread->GetTimerSerializer().ResetCounters();
        created->model->SetMessageLog(nullptr);
        if (!LoadedWithoutErrors(log, path))
            return nullptr;
        const IAudioPluginDataPath* dataPath = m_connections.GetDataPath();
        // Values are saved only for a global model and only when a preferences folder is given. A
        // model without an id in "Main.xml" is named "Main.xml", and its values go to
        // "Main.xml.xml" in that folder.
        if (global && dataPath && dataPath->GetUserPreferencesFolder() && *dataPath->GetUserPreferencesFolder()) {
            const std::filesystem::path folder = std::filesystem::u8path(dataPath->GetUserPreferencesFolder());
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            const std::string name = NameOf(*created->model, std::filesystem::u8path(path).filename().string().c_str());
            created->autoSave = std::make_unique<CGlobalModelAutoSave>(*created->model, (folder / (name + ".xml")).string(), name);
        }
        record = created.get();
        models.emplace(path, std::move(created));
    }
    ++record->users;
    (global ? m_globalModelPath : m_sharedModelPath) = path;
    // The relays belong to each engine, so they are added for every user of a shared record, not
    // just for the one that loaded it.
    if (!global) {
        record->model->GetStateChangedEventProvider().AddListener(&m_stateChangedRelay);
        record->model->GetMarkedStateChangedEventProvider().AddListener(&m_changedRelay);
    }
    return record->model.get();
}

// The relays argument must mirror the load: true for the shared model, false for the global one.
// Both references are the engine's members, and the path is needed to find the record, so it is
// cleared last.
void CSkinPluginModelEngine::UnloadSharedModel(ISkinModel*& model, std::string& path, bool relays)
{
    if (!model)
        return;
    if (relays) {
        model->GetStateChangedEventProvider().RemoveListener(&m_stateChangedRelay);
        model->GetMarkedStateChangedEventProvider().RemoveListener(&m_changedRelay);
    }
    model = nullptr;
    auto& models = SharedModels();
    auto found = models.find(path);
    // With two users the count drops to 1 and the model stays; the next unload brings it to 0 and
    // erasing the record destroys the model.
    if (found != models.end() && --found->second->users == 0)
        models.erase(found);
    path.clear();
}

// Needs a loaded plug-in model, and is called inside model thread bodies because it reads the
// model.
std::string CSkinPluginModelEngine::ModelObjectName() const
{
    return NameOf(*m_pluginModel, "model");
}

// No plug-in model counts as enabled. The published pointer is checked first to avoid a trip to
// the model thread, and the member is checked again once there.
bool CSkinPluginModelEngine::IsEnabled() const
{
    bool enabled = true;
    if (!GetPluginModel())
        return true;
    RunOnModelThread([&] { enabled = !m_pluginModel || m_pluginModel->IsEnabled(); });
    return enabled;
}

void CSkinPluginModelEngine::SetEnabled(bool enabled)
{
    if (!GetPluginModel())
        return;
    RunOnModelThread([&] {
        if (m_pluginModel)
            m_pluginModel->SetEnabled(enabled);
    });
}

// Without a plug-in model nothing is written, and that counts as success.
bool CSkinPluginModelEngine::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (!GetPluginModel())
        return true;
    RunOnModelThread([&] { stream.WriteObject(ModelObjectName().c_str(), *m_pluginModel); });
    return true;
}

bool CSkinPluginModelEngine::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    if (!GetPluginModel())
        return true;
    // An incremental stream that lacks the object leaves the model's values alone.
    RunOnModelThread([&] {
        if (stream.ReadObject(ModelObjectName().c_str(), *m_pluginModel) || stream.IsIncremental())
            return;
        // A complete state without the model's object sets its values back to their defaults.
        Serialization::CXmlDataObject empty("Root", Serialization::kXmlAttributeMode);
        m_pluginModel->DeSerializeFrom(empty);
    });
    return true;
}

} // namespace Corvel::Audio::Plugin
