#include "audio/plugin/gui/SkinActionTypes.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace Corvel::Audio::Plugin {

namespace {

struct SSkinActionTypes {
    std::mutex mutex;
    std::vector<std::pair<std::string, SkinActionFactoryMaker>> types;
};

// Built on first use, so that registrations of any module's static objects find it.
SSkinActionTypes& RegisteredSkinActionTypes()
{
    static SSkinActionTypes types;
    return types;
}

} // namespace

CSkinActionTypeRegistration::CSkinActionTypeRegistration(const char* name, SkinActionFactoryMaker maker) : m_maker(maker)
{
    // Made as the module loads, where nothing could catch what is thrown: a type the system had no
    // memory for is missing from skins, with a line.
    try {
        m_name = name ? name : "";
        SSkinActionTypes& registry = RegisteredSkinActionTypes();
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (!m_name.empty() && maker)
            registry.types.emplace_back(m_name, maker);
    } catch (...) {
        std::fprintf(stderr, "Corvel: Error: the skin action type \"%s\" could not be registered (out of memory)\n",
                     name ? name : "");
        m_name.clear();
    }
}

CSkinActionTypeRegistration::~CSkinActionTypeRegistration()
{
    SSkinActionTypes& registry = RegisteredSkinActionTypes();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& types = registry.types;
    auto mine = std::find_if(types.begin(), types.end(),
                             [this](const auto& type) { return type.first == m_name && type.second == m_maker; });
    if (mine != types.end())
        types.erase(mine);
}

std::vector<std::pair<std::string, SkinActionFactoryMaker>> GetSkinActionTypes()
{
    SSkinActionTypes& registry = RegisteredSkinActionTypes();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.types;
}

} // namespace Corvel::Audio::Plugin
