#pragma once

// What corvel-skinrender waits for, in the words of the line that a wait past its bound ends the
// run with: "corvel-skinrender: waited 120 s for <what>; failed, exit 1" (support/WaitBound.h).
// With a plug-in, a step and the picture wait for its instance to run its script on what changed,
// each with a limit of its own first (CBundleSkin's); a skin alone runs only its own scripts.

#include "skinrender/BundleSkin.h"
#include "support/WaitBound.h"

#include <chrono>
#include <string>

namespace CorvelTools::RenderWaits {

inline void ForLoad()
{
    CWaitBound::Waiting("the plug-in's instance to load its package and its script");
}

// skin empty: the plug-in's own.
inline void ForSkin(const std::string& skin, bool plugin)
{
    if (skin.empty())
        CWaitBound::Waiting("the plug-in's editor to open its skin");
    else
        CWaitBound::Waiting("the skin " + skin + " to load" + (plugin ? " in the plug-in's editor" : ""));
}

inline void ForAbout()
{
    CWaitBound::Waiting("the plug-in's About window to open");
}

// A catch-up waits for the instance's publish and then for the skin's refresh, each up to the limit.
inline std::chrono::milliseconds OwnLimits(bool plugin, int count)
{
    return std::chrono::milliseconds(plugin ? count * CBundleSkin::kWaitLimitMs : 0);
}

inline void ForStep(const std::string& option, const std::string& value, bool plugin)
{
    const std::string step = option + (value.empty() ? "" : " " + value);
    if (option == "--get" && plugin)
        CWaitBound::Waiting("the plug-in's instance to run its script on the values set and the skin to show what it made of "
                            "them, for " + step,
                            OwnLimits(plugin, 2));
    else if (option == "--get")
        CWaitBound::Waiting(step + " to be read");
    else if (option == "--run-action")
        CWaitBound::Waiting("the action '" + value + "' to run", OwnLimits(plugin, 1));
    else if (option == "--set")
        CWaitBound::Waiting(step + " to be taken by the skin" + (plugin ? " and the plug-in" : ""), OwnLimits(plugin, 1));
    else
        CWaitBound::Waiting("the skin to take " + step);
}

inline void ForPicture(const std::string& out, bool plugin)
{
    if (plugin)
        CWaitBound::Waiting("the plug-in's instance to run its script on the values set and the skin to show what it made of "
                            "them, for the picture " + out,
                            OwnLimits(plugin, 2));
    else
        CWaitBound::Waiting("the picture " + out + " to be drawn");
}

inline std::string End(bool plugin)
{
    return plugin ? "the plug-in's instance and its editor to end" : "the skin to close";
}

} // namespace CorvelTools::RenderWaits
