#pragma once

// The benchmarks' way in: a bundle's module loaded, its factory read and an instance of its first
// class made, as a host does it.

#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <string>

namespace BenchSupport {

inline bool CreateFirstPlugin(const std::string& bundle, Corvel::Tools::VST3Host::CVST3Module& module,
                              Corvel::Tools::VST3Host::CPluginInstance& plugin, std::string& error)
{
    using namespace Corvel::Tools::VST3Host;
    SFactoryDescription factory;
    const SClassDescription* selected = nullptr;
    return module.Load(bundle, error) && DescribeFactory(module.GetFactory(), factory, error) &&
           (selected = SelectClass(factory, "", error)) != nullptr && plugin.Create(module, selected->classId, error);
}

} // namespace BenchSupport
