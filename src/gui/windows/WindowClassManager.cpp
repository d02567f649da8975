/*
 * Pairs each successful class registration with its instance mark, so that the destructor can
 * unregister exactly those classes, and builds names that begin with the address of a constant
 * inside this module.
 */
#include "gui/windows/WindowClassManager.h"

#include <cstdio>

namespace Corvel::GUI {

namespace {
const char g_moduleMark = 0;
}

CWindowClassManager& CWindowClassManager::Get()
{
    static CWindowClassManager manager;
    return manager;
}

CWindowClassManager::~CWindowClassManager()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [name, instance] : m_classes)
        Windows::UnregisterWindowClass(name.c_str(), instance);
    m_classes.clear();
}

bool CWindowClassManager::RegisterWindowClass(const Windows::CWindowClass& windowClass)
{
    if (!Windows::RegisterWindowClass(windowClass))
        return false;
    // Taken only after the table has registered the class, so a refused or duplicate name never
    // enters the list the destructor unregisters.
    std::lock_guard lock(m_mutex);
    m_classes.emplace(windowClass.name, windowClass.instance);
    return true;
}

std::size_t CWindowClassManager::CountRegistered() const
{
    std::lock_guard lock(m_mutex);
    return m_classes.size();
}

const void* GetModuleInstance() { return &g_moduleMark; }

Core::CCharString GetModuleScopedName(const char* suffix)
{
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "%p::", GetModuleInstance());
    Core::CCharString name(prefix);
    name.Append(suffix != nullptr ? suffix : "");
    return name;
}

} // namespace Corvel::GUI
