#pragma once

// A plug-in bundle's instance made in this process to preview its skins: the package of the
// bundle's data folder played by the player, the plug-in internals with parameter objects of their
// own, and the plug-in's skin GUI opened in a window of the window table. A skin loaded there sees
// everything the plug-in gives its skins (the dsp.* objects, the presets, its defines and actions).

#include "appengine/model/SkinModel.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/objects/Action.h"
#include "platform/windowing/WindowMessages.h"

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

    // Reads the bundle's package and runs the silent block a host runs before it shows an editor;
    // false with the reason in error.
    bool Open(const std::string& bundle, std::string& error);
    // Shows skin (empty: the plug-in's own choice, as its editor opens) at scale pixels per skin
    // unit. False when it did not load: what was built still shows.
    bool ShowSkin(const std::string& skin, double scale);
    // Whether the skin file ShowSkin shows failed by a mistake of its own (markup that cannot be
    // read, an identifier that names nothing), not only for the plug-in's objects it lacks.
    bool IsSkinFaulty() const { return m_skinFaulty; }
    // Whether the plug-in's script failed to load or stopped (a call of it failed): a script that
    // failed to load gives the skin none of its objects.
    bool HasScriptFailed() const;
    // Shows the plug-in's About window over its editor's skin at scale, as the editor's menu opens
    // it; the steps and the picture are the window's from then on. False without an About skin or
    // when it does not load.
    bool ShowAbout(double scale);

    Corvel::AppEngine::IAppObjectsDictionary& GetObjects();
    // The plug-in's output parameter index (the skin's dsp.output<index>) held at value from now
    // on, for a preview of what shows it (a meter): no audio runs here but the set-up's silent
    // block, and the instance's own value no longer reaches it. The skin hears of the change as
    // of a block's (its triggers on the output's value_changed run). Returns kToolDone once the
    // skin shows it; kToolCommandLine with the reason when index names no output or value is
    // outside its range, kToolFailed when the skin did not show it.
    int SetOutputValue(int index, double value, std::string& error);
    // Runs a model action of the skin as the editor does: the plug-in's actions run later on the
    // editor's thread (a preset change, say), which is served here until the action is done.
    // False, with what was waited for in error, when it was still running at the limit.
    bool RunAction(Corvel::DataModel::Objects::IConstAction& action, const std::string& id, std::string& error);
    // Waits until the instance has run on the values set so far (its script heard them, and the
    // outputs and texts it made of them are published) and the skin shows what it published. No
    // blocks come after the set-up's: the wait runs the instance's output refreshes itself, at its
    // own pace, and has the skin read what they published. False, with what was waited for in error, when that did
    // not come within the limit.
    bool CatchUp(std::string& error);
    // Ends the instance (its last lines reach its log); nothing else may be called after.
    void Close();
    // Input at pixels of the skin.
    void MouseMove(int x, int y);
    void Click(int x, int y, bool right);
    void Drag(int x, int y, int toX, int toY);
    void Wheel(int x, int y, int notches);
    bool SavePNG(const char* path);

    // What the preview waits for comes on any machine, however busy or slow: only a hang (an
    // action's dialog nobody answers, an instance that never runs) takes this long.
    static constexpr int kWaitLimitMs = 120000;

private:
    struct CInstance;
    void Inject(unsigned message, int x, int y, unsigned keyState, int wheelDelta = 0);
    Corvel::AppEngine::ISkinModel& GetShownModel();
    // The shown skin reads the plug-in's values now, as its timers would at their next ticks.
    void RefreshShownValues();

    Corvel::Core::IMessageLog& m_log;
    std::unique_ptr<CInstance> m_instance;
    Corvel::Platform::WindowHandle m_window = nullptr;
    // The window the steps and the picture are of: the editor's, or the About window.
    Corvel::Platform::WindowHandle m_shown = nullptr;
    bool m_skinFaulty = false;
};

} // namespace CorvelTools
