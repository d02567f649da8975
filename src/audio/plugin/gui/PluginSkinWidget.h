#pragma once

// What the plug-in GUI uses of the widget that shows its skin: loading in two passes (the
// pre-parse tells which identifiers the skin refers to, so that only those are published before
// the skin itself is built), its skin model, defines, window, and the notifications the GUI relays.

#include "appengine/SkinModel.h"
#include "appengine/SkinModelExposure.h"
#include "core/Capture.h"
#include "core/Command.h"
#include "core/ThreadInvoker.h"
#include "platform/WindowMessages.h"

namespace Corvel::GUI {
class IWidget;
} // namespace Corvel::GUI

namespace Corvel::Audio::Plugin {

class IPluginSkinWidget {
public:
    // True when this file is shown at this scale (scales that do not compare count as equal).
    virtual bool IsSkinLoaded(const char* path, double scale) const = 0;
    virtual void UnloadSkin() = 0;
    // The identifiers the file refers to, owned by the skin model; null when the file cannot be
    // read or parsed far enough.
    virtual AppEngine::ISkinModelExposure* PreParseSkin(const char* path) = 0;
    // Builds the pre-parsed file; false on failure.
    virtual bool LoadSkin(const char* path, double scale) = 0;
    virtual bool HasWindow() const = 0;
    // Creates the widget's window inside the parent; false when it could not.
    virtual bool OpenInWindow(Platform::WindowHandle parent) = 0;
    // Set before the pre-parse; the skin reads them as its defines.
    virtual void SetDefine(const char* name, const char* value) = 0;
    virtual AppEngine::ISkinModel& GetSkinModel() = 0;
    // Where work from other threads runs: the thread of the skin's window.
    virtual System::IThreadInvoker& GetThreadInvoker() = 0;
    virtual System::ITimerProvider& GetTimerProvider() = 0;
    // The gesture state of the whole skin.
    virtual Core::ICapture& GetCapture() = 0;
    // Raise the skin's model-changed notification and count a persistent change; any thread.
    virtual Core::ICommand& GetChangeNotifier() = 0;
    virtual Core::ICommand& GetChangeCounter() = 0;
    // Where menus pop up; may be null.
    virtual GUI::IWidget* GetWidget() = 0;
    virtual ~IPluginSkinWidget() = default;
};

} // namespace Corvel::Audio::Plugin
