#pragma once

// The one place that registers the module's window classes and remembers them, so that they are
// unregistered when the module goes (the host process outlives it). Registered names carry this
// module's address, so two loaded copies of the framework never share a class or a property.

#include "core/text/CharString.h"
#include "gui/windows/WindowTable.h"

#include <map>
#include <mutex>
#include <string>

namespace Corvel::GUI {

class CWindowClassManager {
public:
    static CWindowClassManager& Get();

    virtual ~CWindowClassManager();

    // False when the class could not be registered (also when it exists: it is then simply used).
    bool RegisterWindowClass(const Windows::CWindowClass& windowClass);
    std::size_t CountRegistered() const;

    CWindowClassManager() = default;
    CWindowClassManager(const CWindowClassManager&) = delete;
    CWindowClassManager& operator=(const CWindowClassManager&) = delete;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, const void*> m_classes;
};

// This module's instance mark: an address inside the module.
const void* GetModuleInstance();
// "%p" of the module's instance, "::" and the suffix.
Core::CCharString GetModuleScopedName(const char* suffix);

} // namespace Corvel::GUI
