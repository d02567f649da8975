#pragma once

// What a factory says about itself and its classes, read once into plain values.

#include "vst3/interfaces/IPluginFactory.h"

#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

struct SClassDescription {
    int index = 0;
    CorvelExt::VST3Interfaces::CUniqueID classId;
    CorvelExt::VST3Interfaces::int32 cardinality = 0;
    std::string category;
    std::string name;
    // The rest comes from the second and third generation of factories only.
    bool hasExtendedInfo = false;
    CorvelExt::VST3Interfaces::uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

struct SFactoryDescription {
    std::string vendor;
    std::string url;
    std::string email;
    CorvelExt::VST3Interfaces::int32 flags = 0;
    std::vector<SClassDescription> classes;
};

// False when the factory refuses its own information or the count of its classes.
bool DescribeFactory(CorvelExt::VST3Interfaces::IPluginFactory* factory, SFactoryDescription& description,
                     std::string& error);

// The class a selector names: its index, its 32-digit class id, or its name. An empty selector
// picks the first audio effect class. Null when none matches (error says why).
const SClassDescription* SelectClass(const SFactoryDescription& description, const std::string& selector,
                                     std::string& error);

} // namespace Corvel::Tools::VST3Host
