#pragma once

// The data models a plug-in may carry beside its filter (the plug-in model of this instance, the
// shared and the global model of the process). Until the skin model subsystem exists this holds
// no model: it has the interface the internals and the GUI side bind to, loads nothing and
// answers as a plug-in without model files does.

#include "core/Enable.h"
#include "core/MTEventProvider.h"
#include "serialization/DataStreams.h"

#include <atomic>

namespace Corvel::AppEngine {
class ISkinModel;
}

namespace Corvel::Audio::Plugin {

class IPluginGUIConnections;

// Handed unchanged to the model loaders.
using PluginModelLoadCallback = void (*)(void* context);

class IAudioPluginModel {
public:
    virtual const AppEngine::ISkinModel* GetPluginModel() const = 0;
    virtual AppEngine::ISkinModel* GetPluginModel() = 0;
    virtual const AppEngine::ISkinModel* GetSharedModel() const = 0;
    virtual AppEngine::ISkinModel* GetSharedModel() = 0;
    virtual const AppEngine::ISkinModel* GetGlobalModel() const = 0;
    virtual AppEngine::ISkinModel* GetGlobalModel() = 0;
    virtual Core::IEventProvider& GetStateChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual ~IAudioPluginModel() = default;
};

class CAudioPluginModel : public virtual IAudioPluginModel,
                          public virtual Core::IEnable,
                          public virtual Serialization::ISerializable {
public:
    explicit CAudioPluginModel(PluginModelLoadCallback loadCallback = nullptr) : m_loadCallback(loadCallback) {}
    CAudioPluginModel(const CAudioPluginModel&) = delete;
    CAudioPluginModel& operator=(const CAudioPluginModel&) = delete;
    ~CAudioPluginModel() override = default;

    // With a record the models would load, with null unload; here only the record is kept.
    void SetGUIConnections(const IPluginGUIConnections* connections)
    {
        m_connections.store(connections, std::memory_order_release);
    }
    const IPluginGUIConnections* GetGUIConnections() const { return m_connections.load(std::memory_order_acquire); }
    PluginModelLoadCallback GetLoadCallback() const { return m_loadCallback; }

    const AppEngine::ISkinModel* GetPluginModel() const override { return nullptr; }
    AppEngine::ISkinModel* GetPluginModel() override { return nullptr; }
    const AppEngine::ISkinModel* GetSharedModel() const override { return nullptr; }
    AppEngine::ISkinModel* GetSharedModel() override { return nullptr; }
    const AppEngine::ISkinModel* GetGlobalModel() const override { return nullptr; }
    AppEngine::ISkinModel* GetGlobalModel() override { return nullptr; }
    Core::IEventProvider& GetStateChangedEventProvider() override { return m_stateChanged; }
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }

    // Without a plug-in model: always enabled, and setting changes nothing.
    bool IsEnabled() const override { return true; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool) override {}

    // Without a plug-in model there is nothing to write or read.
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }

private:
    std::atomic<const IPluginGUIConnections*> m_connections{nullptr};
    System::CMTEventProvider m_stateChanged;
    System::CMTEventProvider m_changed;
    mutable System::CMTEventProvider m_enabledChanged;
    PluginModelLoadCallback m_loadCallback;
};

} // namespace Corvel::Audio::Plugin
