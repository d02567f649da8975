#include "vst3host/ModuleLoader.h"

#include "support/WaitBound.h"

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

CVST3Module::~CVST3Module()
{
    Unload();
}

bool CVST3Module::Load(const std::string& path, std::string& error)
{
    Unload();
    if (!m_module.Acquire(path, error))
        return false;
    IPluginFactory* factory = m_module.CreateFactory();
    if (!factory) {
        error = "\"" + m_module.GetModulePath() + "\": GetPluginFactory returned no factory";
        m_module.Release();
        return false;
    }
    m_factory = factory;
    m_host = CHostApplication::Create();
    if (auto factory3 = TInterfacePtr<IPluginFactory3>::Query(factory))
        factory3->setHostContext(m_host);
    // Headway in a command's load: what the plug-in does next has the whole bound.
    CorvelTools::CWaitBound::Progressed();
    return true;
}

bool CVST3Module::Unload()
{
    if (!m_module.IsValid())
        return true;
    if (m_factory)
        m_factory->release();
    m_factory = nullptr;
    const bool exited = m_module.Release();
    // Last: a module may have kept the context without a reference.
    if (m_host)
        m_host->release();
    m_host = nullptr;
    return exited;
}

} // namespace Corvel::Tools::VST3Host
