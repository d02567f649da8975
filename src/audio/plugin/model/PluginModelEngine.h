#pragma once

// The skin engine's side of the plug-in model: loads the plug-in, shared and global model files
// on the process's one model thread, keeps one shared and one global model per file for all
// instances, and saves the global model's values to the user's preferences after every change.
// Linking this module registers the engine, so that every plug-in model made afterwards loads.

#include "appengine/model/SkinModel.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/PluginModel.h"
#include "core/events/Command.h"
#include "core/threads/MessageLoop.h"
#include "core/objects/Singleton.h"

#include <atomic>
#include <string>

namespace Corvel::Audio::Plugin {

class CSkinPluginModelEngine : public IPluginModelEngine {
public:
    CSkinPluginModelEngine(CAudioPluginModel& owner, PluginModelLoadCallback callback);
    ~CSkinPluginModelEngine() override;
    CSkinPluginModelEngine(const CSkinPluginModelEngine&) = delete;
    CSkinPluginModelEngine& operator=(const CSkinPluginModelEngine&) = delete;

    void SetGUIConnections(const IPluginGUIConnections* connections) override;
    // Readable from any thread: published once a load or an unload has finished.
    AppEngine::ISkinModel* GetPluginModel() const override { return m_publishedPlugin.load(std::memory_order_acquire); }
    AppEngine::ISkinModel* GetSharedModel() const override { return m_publishedShared.load(std::memory_order_acquire); }
    AppEngine::ISkinModel* GetGlobalModel() const override { return m_publishedGlobal.load(std::memory_order_acquire); }
    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    // The model files of the connections' data path; empty without one.
    std::string GetPluginModelPath() const;
    std::string GetSharedModelPath() const;
    std::string GetGlobalModelPath() const;

    // How many plug-in models use the shared or global model of that file (0: not loaded). The
    // table belongs to the model thread: ask only while no instance loads or unloads (tests).
    static int SharedModelUsers(const std::string& path);

private:
    using CModelThread = Core::TSingletonInstance<System::CMessageLoopThread, CAudioPluginModel, System::CCriticalSection>;

    template <class F>
    void RunOnModelThread(F&& body) const;
    void LoadPluginModel();
    void UnloadPluginModel();
    AppEngine::ISkinModel* LoadSharedModel(const std::string& path, bool global);
    void UnloadSharedModel(AppEngine::ISkinModel*& model, std::string& path, bool relays);
    std::string ModelObjectName() const;
    void Publish();

    CAudioPluginModel& m_owner;
    PluginModelLoadCallback m_callback;
    mutable CModelThread m_thread;
    CGUIConnections m_connections;
    AppEngine::CSkinModel* m_pluginModel = nullptr;
    AppEngine::ISkinModel* m_sharedModel = nullptr;
    AppEngine::ISkinModel* m_globalModel = nullptr;
    std::atomic<AppEngine::ISkinModel*> m_publishedPlugin{nullptr};
    std::atomic<AppEngine::ISkinModel*> m_publishedShared{nullptr};
    std::atomic<AppEngine::ISkinModel*> m_publishedGlobal{nullptr};
    std::string m_pluginModelPath;
    std::string m_sharedModelPath;
    std::string m_globalModelPath;
    Core::TCommand<CAudioPluginModel> m_stateChangedRelay;
    Core::TCommand<CAudioPluginModel> m_changedRelay;
    Core::TCommand<CAudioPluginModel> m_enabledChangedRelay;
};

} // namespace Corvel::Audio::Plugin
