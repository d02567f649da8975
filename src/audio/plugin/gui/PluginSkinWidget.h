#pragma once

// What the plug-in GUI uses of the widget that shows its skin: loading in two passes (the
// pre-parse tells which identifiers the skin refers to, so that only those are published before
// the skin itself is built), its skin model, defines, window, and the notifications the GUI relays.

#include "appengine/model/SkinModel.h"
#include "appengine/actions/CustomActions.h"
#include "appengine/model/SkinModelExposure.h"
#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/Geometry.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/persistence/ModelState.h"
#include "platform/windowing/WindowMessages.h"
#include "serialization/UndoHistory.h"

#include <cstdint>
#include <string>

namespace Corvel::GUI {
class IWidget;
} // namespace Corvel::GUI

namespace Corvel::Audio::Plugin {

// What a loaded skin says of itself; empty texts where it says nothing.
struct CSkinIdentity {
    std::string name;
    std::string author;
    std::string comment;
    std::string engineVersion;
};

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
    // For the loads to come: the errors about unknown identifiers that start with prefix, which the
    // plug-in lacks for the reason given, are told in one line with the reason rather than one per
    // control. A null prefix tells each again. A widget that tells each always may ignore it.
    virtual void SetAbsentObjects(const char* /*prefix*/, const char* /*reason*/) {}
    virtual bool HasWindow() const = 0;
    // Creates the widget's window inside the parent; false when it could not.
    virtual bool OpenInWindow(Platform::WindowHandle parent) = 0;
    // Set before the pre-parse; the skin reads them as its defines.
    virtual void SetDefine(const char* name, const char* value) = 0;
    // A custom action type for the skins built from now on (not owned; null withdraws it).
    virtual void SetCustomActionFactory(const char* name, AppEngine::ICustomActionFactory* factory) = 0;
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

    // The widget's window: null while none exists.
    virtual Platform::WindowHandle GetWindowHandle() const = 0;
    virtual void DestroyWindow() = 0;
    // Moves the existing window into another parent window.
    virtual bool MoveToParent(Platform::WindowHandle parent) = 0;
    virtual void Show(bool show) = 0;
    virtual void SetBounds(const Core::C2DRectangle& bounds) = 0;
    virtual Core::C2DSize GetSize() const = 0;
    virtual Core::IEventProvider& GetSizeChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetCreateEventProvider() = 0;
    virtual Core::IEventProvider& GetDestroyEventProvider() = 0;
    // After a persistent value of the skin changed, and at the end of a gesture that changed some.
    virtual Core::IEventProvider& GetModelChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetWidgetChangedEventProvider() = 0;
    virtual double GetWindowOpacity() const = 0;
    virtual Core::IEventProvider& GetWindowOpacityChangedEventProvider() = 0;
    // The plain colour that fills the skin's root; false when it has none.
    virtual bool GetBackgroundColor(std::uint8_t /*rgb*/[3]) const { return false; }
    // Receives a step after each gesture that changed persistent values; may be null.
    virtual void SetHistoryManager(Serialization::IHistoryManager* history) = 0;
    virtual void SetPropertyInitializer(DataModel::Persistence::CModelState::CPropertyInitFactory* initializer) = 0;
    // Run on a right click of the skin's root when the skin names no action of its own; not owned.
    virtual void SetDefaultRightClickAction(Core::ICommand* action) = 0;
    // The skin's persistent values as a sub-object of the plug-in state ("version" 2, "state").
    virtual bool SerializeState(Serialization::IWriteDataStream& stream) = 0;
    virtual bool DeSerializeState(const Serialization::IReadDataStream& stream) = 0;
    // Applies a state read elsewhere, on the widget's thread; not counted as the user's change.
    virtual bool RestoreState(const DataModel::Persistence::CModelState& state) = 0;
    // The skin's persistent values (the live ones while it is open), read on the widget's thread;
    // false when that thread could not be reached.
    virtual bool SaveState(DataModel::Persistence::CModelState&) { return false; }
    virtual CSkinIdentity GetSkinIdentity() const { return {}; }
    // When the last skin could not be shown (nothing of it was built, or its markup could not be
    // parsed), a plain view of its size (or 400 x 200) with its first error in its place; true
    // when that view shows.
    virtual bool ShowErrorViewIfUnreadable(double) { return false; }
    // The same, also when the last skin was built but with a mistake of its own (an identifier
    // that names no object, say), which would leave a dead control without a word in the editor.
    // Objects absent for the reason given to SetAbsentObjects are no mistake of the skin.
    virtual bool ShowErrorViewIfFaulty(double scale) { return ShowErrorViewIfUnreadable(scale); }
    virtual ~IPluginSkinWidget() = default;
};

} // namespace Corvel::Audio::Plugin
