#include "audio/plugin/gui/SkinActionTypes.h"

#include <algorithm>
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

CSkinActionTypeRegistration::CSkinActionTypeRegistration(const char* name, SkinActionFactoryMaker maker)
    : m_name(name ? name : ""), m_maker(maker)
{
    SSkinActionTypes& registry = RegisteredSkinActionTypes();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (!m_name.empty() && maker)
        registry.types.emplace_back(m_name, maker);
}

CSkinActionTypeRegistration::~CSkinActionTypeRegistration()
{
    SSkinActionTypes& registry = RegisteredSkinActionTypes();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& types = registry.types;
    auto mine = std::find(types.begin(), types.end(), std::make_pair(m_name, m_maker));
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
