#pragma once

// The data models a plug-in may carry beside its filter: the plug-in model of this instance, and
// the shared and the global model of the process. Loading them needs the skin engine, which the
// plug-in module itself does not link: a program that links the plug-in model module (the skin
// GUI, the tests) registers its model engine at start-up, and the models load through it. Without
// an engine the plug-in model holds no model and answers as a plug-in without model files.

#include "core/events/Enable.h"
#include "core/events/MTEventProvider.h"
#include "serialization/DataStreams.h"

#include <atomic>
#include <memory>

namespace Corvel::AppEngine {
class ICustomAppModel;
class ISkinModel;
} // namespace Corvel::AppEngine

namespace Corvel::Audio::Plugin {

class IPluginGUIConnections;
class CAudioPluginModel;

// Handed unchanged to the model loaders: receives a model file's factory before the file is read.
using PluginModelLoadCallback = void (*)(AppEngine::ICustomAppModel& model, const char* path);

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

// The model work of one CAudioPluginModel, done by the skin engine on the process's model thread.
class IPluginModelEngine {
public:
    // With a record: the global, the shared, then the plug-in model; null unloads them in reverse.
    virtual void SetGUIConnections(const IPluginGUIConnections* connections) = 0;
    virtual AppEngine::ISkinModel* GetPluginModel() const = 0;
    virtual AppEngine::ISkinModel* GetSharedModel() const = 0;
    virtual AppEngine::ISkinModel* GetGlobalModel() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool SerializeTo(Serialization::IWriteDataStream& stream) const = 0;
    virtual bool DeSerializeFrom(const Serialization::IReadDataStream& stream) = 0;
    virtual ~IPluginModelEngine() = default;
};

// Makes the engine of one plug-in model; it notifies the owner's events (NotifyStateChanged, ...).
using PluginModelEngineFactory = IPluginModelEngine* (*)(CAudioPluginModel& owner, PluginModelLoadCallback callback);

// Registered once at start-up by the module that loads models; returns the previous factory.
PluginModelEngineFactory SetPluginModelEngineFactory(PluginModelEngineFactory factory);

class CAudioPluginModel : public virtual IAudioPluginModel,
                          public virtual Core::IEnable,
                          public virtual Serialization::ISerializable {
public:
    explicit CAudioPluginModel(PluginModelLoadCallback loadCallback = nullptr);
    CAudioPluginModel(const CAudioPluginModel&) = delete;
    CAudioPluginModel& operator=(const CAudioPluginModel&) = delete;
    ~CAudioPluginModel() override;

    // With a record the models load, with null they unload (on the model thread; waits).
    void SetGUIConnections(const IPluginGUIConnections* connections);
    // The record last handed in (null after a reset).
    const IPluginGUIConnections* GetGUIConnections() const { return m_connections.load(std::memory_order_acquire); }
    PluginModelLoadCallback GetLoadCallback() const { return m_loadCallback; }

    const AppEngine::ISkinModel* GetPluginModel() const override;
    AppEngine::ISkinModel* GetPluginModel() override;
    const AppEngine::ISkinModel* GetSharedModel() const override;
    AppEngine::ISkinModel* GetSharedModel() override;
    const AppEngine::ISkinModel* GetGlobalModel() const override;
    AppEngine::ISkinModel* GetGlobalModel() override;
    Core::IEventProvider& GetStateChangedEventProvider() override { return m_stateChanged; }
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }

    // The plug-in model's; always enabled without one, and setting then changes nothing.
    bool IsEnabled() const override;
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;

    // The plug-in model as one object named after it; without one nothing is written or read.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    // The engine's relays: the models' first and second change events and the enabled change.
    void NotifyStateChanged() { m_stateChanged.Notify(); }
    void NotifyChanged() { m_changed.Notify(); }
    void NotifyEnabledChanged() { m_enabledChanged.Notify(); }

private:
    System::CMTEventProvider m_stateChanged;
    System::CMTEventProvider m_changed;
    mutable System::CMTEventProvider m_enabledChanged;
    PluginModelLoadCallback m_loadCallback;
    std::atomic<const IPluginGUIConnections*> m_connections{nullptr};
    std::unique_ptr<IPluginModelEngine> m_engine; // null without a registered engine
};

} // namespace Corvel::Audio::Plugin
