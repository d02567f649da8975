#pragma once

// A plug-in bundle's instance made in this process to preview its skins: the package of the
// bundle's data folder played by the player, the plug-in internals with parameter objects of their
// own, and the plug-in's skin GUI opened in a window of the window table. A skin loaded there sees
// everything the plug-in gives its skins (the dsp.* objects, the presets, its defines and actions).

#include "appengine/model/SkinModel.h"
#include "core/diagnostics/MessageLog.h"
#include "platform/WindowMessages.h"

#include <memory>
#include <string>

namespace CorvelTools {

class CBundleSkin {
public:
    // Messages of the load and of the instance go to log, which must outlive this object.
    explicit CBundleSkin(Corvel::Core::IMessageLog& log);
    ~CBundleSkin();
    CBundleSkin(const CBundleSkin&) = delete;
    CBundleSkin& operator=(const CBundleSkin&) = delete;

    // Reads the bundle's package; false with the reason in error.
    bool Open(const std::string& bundle, std::string& error);
    // Shows skin (empty: the plug-in's own choice, as its editor opens) at scale pixels per skin
    // unit. False when it did not load: what was built still shows.
    bool ShowSkin(const std::string& skin, double scale);
    // Shows the plug-in's About window over its editor's skin at scale, as the editor's menu opens
    // it; the steps and the picture are the window's from then on. False without an About skin or
    // when it does not load.
    bool ShowAbout(double scale);

    Corvel::AppEngine::IAppObjectsDictionary& GetObjects();
    // Input at pixels of the skin.
    void MouseMove(int x, int y);
    void Click(int x, int y, bool right);
    void Drag(int x, int y, int toX, int toY);
    void Wheel(int x, int y, int notches);
    bool SavePNG(const char* path);

private:
    struct CInstance;
    void Inject(unsigned message, int x, int y, unsigned keyState, int wheelDelta = 0);

    Corvel::Core::IMessageLog& m_log;
    std::unique_ptr<CInstance> m_instance;
    Corvel::Platform::WindowHandle m_window = nullptr;
    // The window the steps and the picture are of: the editor's, or the About window.
    Corvel::Platform::WindowHandle m_shown = nullptr;
};

} // namespace CorvelTools
