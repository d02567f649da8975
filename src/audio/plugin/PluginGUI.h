#pragma once

// The one interface between the plug-in and its GUI: what the plug-in internals use (connecting
// the GUI to them, its own part of the plug-in state, the event it raises when that state changes)
// and what an editor uses to open, place, size and close it inside a host window. The editor's
// operations do nothing by default, for a plug-in whose GUI is only a state.

#include "core/events/Events.h"
#include "core/Geometry.h"
#include "serialization/DataStreams.h"

#include <cstdint>

namespace Corvel::Audio::Plugin {

class IPluginGUIConnections;

class IPluginGUI : public virtual Serialization::ISerialize, public virtual Serialization::IDeSerialize {
public:
    // The platform layer's native window handle (Platform::WindowHandle).
    using WindowHandle = void*;

    // Null lets go of the internals.
    virtual void SetConnections(const IPluginGUIConnections* connections) = 0;
    // Opens the GUI inside the parent window and loads its skin; false when parent is null or the
    // GUI could not be opened there. Opening again moves the GUI to the new parent.
    virtual bool Open(WindowHandle /*parent*/) { return false; }
    // Destroys the GUI's window; a later Open loads the skin again.
    virtual void Close() {}
    // The host's content scale (1 = 100 %); the skin is rebuilt when it changes.
    virtual bool SetScaleFactor(double /*scale*/) { return true; }
    virtual void Show(bool /*show*/) {}
    // Places the GUI inside its parent.
    virtual void SetBounds(const Core::C2DRectangle& /*bounds*/) {}
    // The size of the GUI's window in pixels: the skin's size at its zoom and the host's scale.
    virtual Core::C2DSize GetSize() const { return {}; }
    virtual const char* GetName() const { return ""; }
    // Null while the GUI has no window.
    virtual WindowHandle GetWindowHandle() const { return nullptr; }
    // Notified on the GUI thread when GetSize changed (a new skin, zoom or scale).
    virtual Core::IEventProvider& GetSizeChangedEventProvider() = 0;
    // Notified when the GUI's own part of the state changed.
    virtual Core::IEventProvider& GetModifiedEventProvider() = 0;
    // The plain colour of the skin's background, for what of the editor's window the skin does not
    // cover when the host makes it larger; false when the GUI has none.
    virtual bool GetBackgroundColor(std::uint8_t /*rgb*/[3]) const { return false; }
    // The opacity the skin asks of its top-level window, 0 to 1.
    virtual double GetWindowOpacity() const { return 1.0; }
    virtual Core::IEventProvider& GetWindowOpacityChangedEventProvider() = 0;
    // Stop and restart the skin's model updates, for instance while the host hides the editor.
    // Any thread: the work itself runs on the GUI thread, in the order of the calls.
    virtual void SuspendSkin() {}
    virtual void ResumeSkin() {}
    // The skin's zoom in percent (70 to 200); a change resizes the GUI. Values outside are refused.
    virtual double GetSkinZoomPercent() const { return 100.0; }
    virtual void SetSkinZoomPercent(double /*percent*/) {}
    // Around the reading of a plug-in state: the GUI may hold its updates in between.
    virtual void BeginStateRestore() {}
    virtual void EndStateRestore() {}

    // On the GUI thread: the open skin reads the plug-in's values now, as its refresh timers do
    // at their ticks, so that what the instance published shows without waiting for them.
    virtual void RefreshSkinValues() {}
    // The errors the GUI logged since it was made, its skins' among them (any thread).
    virtual int GetLoggedErrorCount() const { return 0; }
};

} // namespace Corvel::Audio::Plugin
