#pragma once

// Skin action types that modules above the plug-in's skin GUI contribute (plug-in hosting): each
// registers, from a static object, a name and a function that makes its factory. The skin GUI makes
// one factory per name for every plug-in it is connected to, with its application lock and the
// command that reports a change of the plug-in's state.

#include "appengine/actions/CustomActions.h"
#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvel::Audio::Plugin {

// A new factory for the caller; neither argument is owned, both outlive the factory.
using SkinActionFactoryMaker = AppEngine::ICustomActionFactory* (*)(Core::ILock* appLock,
                                                                      Core::ICommand* stateChangedCommand);

// Registers the type for the life of the object (static objects: the whole process).
class CSkinActionTypeRegistration {
public:
    CSkinActionTypeRegistration(const char* name, SkinActionFactoryMaker maker);
    ~CSkinActionTypeRegistration();
    CSkinActionTypeRegistration(const CSkinActionTypeRegistration&) = delete;
    CSkinActionTypeRegistration& operator=(const CSkinActionTypeRegistration&) = delete;

private:
    std::string m_name;
    SkinActionFactoryMaker m_maker;
};

// The registered types, in registration order.
std::vector<std::pair<std::string, SkinActionFactoryMaker>> GetSkinActionTypes();

} // namespace Corvel::Audio::Plugin
