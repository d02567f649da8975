#pragma once

// Skin action types that modules above the plug-in's skin GUI contribute (plug-in hosting): each
// registers, from a static object, a name and a function that makes its factory. The skin GUI makes
// one factory per name for every plug-in it is connected to, with its application lock, the
// command that reports a change of the plug-in's state and the plug-in's default settings.

#include "appengine/actions/CustomActions.h"
#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvel::Audio::Plugin {

class IAudioPluginDefaultSettings;

// A new factory for the caller; no argument is owned, all outlive the factory; settings may be
// null.
using SkinActionFactoryMaker = AppEngine::ICustomActionFactory* (*)(Core::ILock* appLock,
                                                                      Core::ICommand* stateChangedCommand,
                                                                      IAudioPluginDefaultSettings* settings);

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
