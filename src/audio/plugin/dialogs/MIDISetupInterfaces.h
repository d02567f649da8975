#pragma once

// What the skin GUI's MIDI menus hold while they run: a learner that maps the next control change
// onto a setting as long as it lives, and a control's MIDI setup window, whose event tells the menu
// that the user edited the setting there.

#include "core/events/Events.h"

namespace Corvel::Audio::Plugin {

class IMIDILearner {
public:
    virtual ~IMIDILearner() = default;
};

class IMIDISetupDialog {
public:
    virtual Core::IEventProvider& GetEventProvider() = 0;
    virtual ~IMIDISetupDialog() = default;
};

} // namespace Corvel::Audio::Plugin
