/*
 * Forwards the calls on a plug-in model to an engine made by a registered factory, and gives a
 * fixed answer when there is none. The factory is read once, in the constructor, so registering
 * one later gives existing models no engine. SetGUIConnections then passes the engine the record
 * it works with.
 */
#include "audio/plugin/PluginModel.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

namespace {

std::atomic<PluginModelEngineFactory>& EngineFactory()
{
    // A function-local static is ready at its first use, so registration also works from another
    // file's static initialiser.
    static std::atomic<PluginModelEngineFactory> factory{nullptr};
    return factory;
}

} // namespace

PluginModelEngineFactory SetPluginModelEngineFactory(PluginModelEngineFactory factory)
{
    return EngineFactory().exchange(factory);
}

CAudioPluginModel::CAudioPluginModel(PluginModelLoadCallback loadCallback) : m_loadCallback(loadCallback)
{
    // m_engine is still null while the factory runs, so a getter called back from there answers as
    // without an engine.
    if (PluginModelEngineFactory factory = EngineFactory().load())
        m_engine.reset(factory(*this, loadCallback));
}

// The engine unloads what is still loaded before it goes.
CAudioPluginModel::~CAudioPluginModel() = default;

void CAudioPluginModel::SetGUIConnections(const IPluginGUIConnections* connections)
{
    // Stored before the engine is called, so an engine that asks GetGUIConnections during the call
    // already sees the new record, or null on unloading.
    m_connections.store(connections, std::memory_order_release);
    if (m_engine)
        m_engine->SetGUIConnections(connections);
}

const AppEngine::ISkinModel* CAudioPluginModel::GetPluginModel() const
{
    return m_engine ? m_engine->GetPluginModel() : nullptr;
}

AppEngine::ISkinModel* CAudioPluginModel::GetPluginModel()
{
    return m_engine ? m_engine->GetPluginModel() : nullptr;
}

const AppEngine::ISkinModel* CAudioPluginModel::GetSharedModel() const
{
    return m_engine ? m_engine->GetSharedModel() : nullptr;
}

AppEngine::ISkinModel* CAudioPluginModel::GetSharedModel()
{
    return m_engine ? m_engine->GetSharedModel() : nullptr;
}

const AppEngine::ISkinModel* CAudioPluginModel::GetGlobalModel() const
{
    return m_engine ? m_engine->GetGlobalModel() : nullptr;
}

AppEngine::ISkinModel* CAudioPluginModel::GetGlobalModel()
{
    return m_engine ? m_engine->GetGlobalModel() : nullptr;
}

bool CAudioPluginModel::IsEnabled() const
{
    return m_engine ? m_engine->IsEnabled() : true;
}

void CAudioPluginModel::SetEnabled(bool enabled)
{
    if (m_engine)
        m_engine->SetEnabled(enabled);
}

bool CAudioPluginModel::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // Having no engine counts as success, so it does not make saving fail.
    return m_engine ? m_engine->SerializeTo(stream) : true;
}

bool CAudioPluginModel::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    return m_engine ? m_engine->DeSerializeFrom(stream) : true;
}

} // namespace Corvel::Audio::Plugin
